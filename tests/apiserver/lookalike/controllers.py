"""The background work: delayed removals, the namespace controller, and the passes of the
controller loop that settle waits for."""

import time


class Controllers:
    """Mixin of Api: the controllers' pass (tick) and the waits on it."""

    def tick(self):
        """One pass of the background work: delayed removals, namespace termination and, when
        switched on, the platform controller simulation."""
        with self.store.lock:
            now = time.monotonic()
            for key, deadline in list(self.pending_removal.items()):
                obj = self.store.objects.get(key)
                if obj is None:
                    self.pending_removal.pop(key, None)
                    continue
                if deadline is not None and now >= deadline:
                    self.pending_removal.pop(key, None)
                    if not obj["metadata"].get("finalizers") and key[1] != "namespaces":
                        self.store.remove(self.by_path_key(key), key)
            for nsobj in self.store.items(self.by_path_key(("", "namespaces"))):
                if nsobj["metadata"].get("deletionTimestamp"):
                    self.finish_namespace(nsobj["metadata"]["name"])
            if self.sim.get("enabled"):
                self.simulate()

    def count_pass(self):
        with self.passes_cond:
            self.passes += 1
            self.passes_cond.notify_all()

    def settle(self, timeout=10):
        """Waits until the controllers have made a whole pass that began after the call, so
        that they have reacted to every change made before it. False after timeout seconds."""
        with self.passes_cond:
            target = self.passes + 2  # the pass under way may have begun before the call
        with self.store.cond:
            self.store.cond.notify_all()
        with self.passes_cond:
            return self.passes_cond.wait_for(lambda: self.passes >= target, timeout)

    def finish_namespace(self, ns):
        left = False
        for key, obj in list(self.store.objects.items()):
            if key[2] != ns or key[1] == "namespaces":
                continue
            left = True
            if not obj["metadata"].get("deletionTimestamp"):
                self._delete(self.by_path_key(key), key, obj)
        if not left and not self.removal_pending(("", "namespaces", "", ns)):
            self.pending_removal.pop(("", "namespaces", "", ns), None)
            self.store.remove(self.by_path_key(("", "namespaces")), ("", "namespaces", "", ns))
