"""The object store: objects under one lock, the resourceVersion counter and the event log
that watches read."""

import copy
import threading
import time


class Store:
    """All objects under one lock. Objects are plain dicts; keys are
    (group, plural, namespace, name) with "" as the namespace of cluster-scoped kinds."""

    def __init__(self):
        self.lock = threading.RLock()
        self.cond = threading.Condition(self.lock)
        self.objects = {}
        self.rv = 1000
        self.events = []      # (rv, type, kind, object snapshot)
        self.event_rvs = []
        self.changed_at = {}  # key -> monotonic time of the last write

    def next_rv(self):
        self.rv += 1
        return str(self.rv)

    def record(self, etype, kind, obj):
        rv = int(obj["metadata"]["resourceVersion"])
        self.events.append((rv, etype, kind, copy.deepcopy(obj)))
        self.event_rvs.append(rv)
        if len(self.events) > 20000:
            del self.events[:10000]
            del self.event_rvs[:10000]
        self.cond.notify_all()

    def put(self, kind, obj, etype):
        meta = obj["metadata"]
        key = (kind.group, kind.plural, meta.get("namespace", ""), meta["name"])
        self.objects[key] = obj
        self.changed_at[key] = time.monotonic()
        self.record(etype, kind, obj)

    def remove(self, kind, key):
        obj = self.objects.pop(key, None)
        if obj is None:
            return None
        self.changed_at.pop(key, None)
        gone = copy.deepcopy(obj)
        gone["metadata"]["resourceVersion"] = self.next_rv()
        self.record("DELETED", kind, gone)
        return obj

    def items(self, kind, namespace=None):
        out = []
        for (g, p, ns, _), obj in self.objects.items():
            if g == kind.group and p == kind.plural and (namespace is None or ns == namespace):
                out.append(obj)
        out.sort(key=lambda o: (o["metadata"].get("namespace", ""), o["metadata"]["name"]))
        return out
