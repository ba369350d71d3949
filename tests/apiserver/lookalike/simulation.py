"""A switchable simulation of the platform's controllers (add-on installs, cluster add-ons,
configs, repositories, kapp-controller PackageInstalls)."""

import copy
import re
import time
import uuid

from .encoding import now_rfc3339
from .managedfields import SIM_MANAGER, record_managed_fields


PUBLIC_NAMESPACE = "halvex-system-ruvo-public"
CLUSTER_NAME_LABEL = "cluster.x-k8s.io/cluster-name"
KAPP_FINALIZER = "finalizers.packageinstall.packaging.carvel.dev/delete"


class Simulation:
    """Mixin of Api: one pass of the simulated platform controllers (simulate)."""

    def sim_note(self, text):
        with self.sim_lock:
            self.sim_events.append(text)

    def sim_write_status(self, kind, obj, status):
        if obj.get("status") == status:
            return obj
        new = copy.deepcopy(obj)
        new["status"] = status
        record_managed_fields(kind, obj, new, SIM_MANAGER, subresource="status")
        new["metadata"]["resourceVersion"] = self.store.next_rv()
        self.store.put(kind, new, "MODIFIED")
        return new

    def condition(self, ctype, status, reason, message, generation, previous):
        for c in previous or []:
            if c.get("type") == ctype and c.get("status") == status and \
                    c.get("reason") == reason and c.get("message") == message:
                when = c.get("lastTransitionTime")
                break
        else:
            when = now_rfc3339()
        return {"lastTransitionTime": when, "message": message, "observedGeneration": generation,
                "reason": reason, "status": status, "type": ctype}

    def ready_after_delay(self, key):
        delay = float(self.sim.get("delaySeconds", 0) or 0)
        return time.monotonic() - self.store.changed_at.get(key, 0) >= delay

    def simulate(self):
        group = self.sim["group"]
        k_install = self.by_path[(group, "v1alpha1", "addoninstalls")]
        k_caddon = self.by_path[(group, "v1alpha1", "clusteraddons")]
        k_config = self.by_path[(group, "v1alpha1", "addonconfigs")]
        k_release = self.by_path[(group, "v1alpha1", "addonreleases")]
        k_cluster = self.by_path[("cluster.x-k8s.io", "v1beta2", "clusters")]
        k_repo = self.by_path[(group, "v1alpha1", "addonrepositories")]
        k_ari = self.by_path[(group, "v1alpha1", "addonrepositoryinstalls")]
        k_pkgi = self.by_path[("packaging.carvel.dev", "v1alpha1", "packageinstalls")]
        ready_status = self.sim.get("clusterAddonReady", "True")
        ready_message = self.sim.get("clusterAddonMessage", "")
        ready_reason = self.sim.get("clusterAddonReason", "")

        installs = {}
        for inst in self.store.items(k_install):
            m = inst["metadata"]
            key = (group, "addoninstalls", m["namespace"], m["name"])
            installs[(m["namespace"], m["name"])] = inst
            if m.get("deletionTimestamp") or not self.ready_after_delay(key):
                continue
            if self.reconciled.get(key) == m["resourceVersion"]:
                continue
            inst = self.sim_reconcile_install(inst, k_install, k_caddon, k_release, k_cluster,
                                              ready_status, ready_message, ready_reason)
            self.reconciled[key] = inst["metadata"]["resourceVersion"]

        # A ClusterAddon lives as long as its active install.
        for ca in self.store.items(k_caddon):
            ref = (ca.get("status") or {}).get("activeAddonInstall") or {}
            if not ref.get("name"):
                continue
            inst = installs.get((ref.get("namespace", ""), ref["name"]))
            if inst is None or inst["metadata"].get("deletionTimestamp"):
                m = ca["metadata"]
                key = (group, "clusteraddons", m["namespace"], m["name"])
                if not m.get("deletionTimestamp"):
                    self.sim_note(f"ClusterAddon {m['namespace']}/{m['name']} removed")
                    self._delete(k_caddon, key, ca)

        for kind in (k_config, k_repo, k_ari):
            for obj in self.store.items(kind):
                m = obj["metadata"]
                key = (group, kind.plural, m["namespace"], m["name"])
                if m.get("deletionTimestamp") or not self.ready_after_delay(key):
                    continue
                status = copy.deepcopy(obj.get("status") or {})
                conds = status.get("conditions") or []
                have = [c for c in conds if c.get("type") == "Ready"]
                if have and have[0].get("observedGeneration") == m.get("generation"):
                    continue
                rest = [c for c in conds if c.get("type") != "Ready"]
                status["conditions"] = [self.condition("Ready", "True", "Ready", "",
                                                       m.get("generation"), conds)] + rest
                if kind is k_config:
                    status["observedGeneration"] = m.get("generation")
                self.sim_write_status(kind, obj, status)

        for pkgi in self.store.items(k_pkgi):
            m = pkgi["metadata"]
            key = ("packaging.carvel.dev", "packageinstalls", m["namespace"], m["name"])
            if m.get("deletionTimestamp"):
                if KAPP_FINALIZER in (m.get("finalizers") or []):
                    noop = bool((pkgi.get("spec") or {}).get("noopDelete"))
                    self.sim_note(f"PackageInstall {m['namespace']}/{m['name']} deleted "
                                  f"(noopDelete={'true' if noop else 'false'})")
                    new = copy.deepcopy(pkgi)
                    new["metadata"]["finalizers"] = [f for f in m["finalizers"]
                                                     if f != KAPP_FINALIZER]
                    self._write(k_pkgi, key, pkgi, new, None, False)
            elif KAPP_FINALIZER not in (m.get("finalizers") or []):
                new = copy.deepcopy(pkgi)
                new["metadata"].setdefault("finalizers", []).append(KAPP_FINALIZER)
                self._write(k_pkgi, key, pkgi, new, None, False)

    def sim_reconcile_install(self, inst, k_install, k_caddon, k_release, k_cluster,
                              ready_status, ready_message, ready_reason=""):
        m = inst["metadata"]
        ns = m["namespace"]
        spec = inst.get("spec") or {}
        addon = (spec.get("addonRef") or {}).get("name", "")
        release = self.sim_find_release(spec, addon, ns, k_release)
        clusters = []
        for sel in spec.get("clusters") or []:
            for cl in self.store.items(k_cluster, ns):
                labels = dict(cl["metadata"].get("labels") or {})
                labels.setdefault(CLUSTER_NAME_LABEL, cl["metadata"]["name"])
                if self.sim_selector_matches((sel or {}).get("selector"), labels) and \
                        cl not in clusters:
                    clusters.append(cl)
        if release is None:
            reason, status, message = "ReleaseNotFound", "False", \
                f"no AddonRelease found for addon {addon}"
        else:
            reason, status, message = "Reconciled", "True", ""
        istatus = copy.deepcopy(inst.get("status") or {})
        istatus["conditions"] = [self.condition("Reconciled", status, reason, message,
                                                m.get("generation"), istatus.get("conditions"))]
        if release is not None:
            istatus["availableAddonReleases"] = [{
                "name": release["metadata"]["name"],
                "namespace": release["metadata"]["namespace"],
                "observedGeneration": release["metadata"].get("generation", 1)}]
        inst = self.sim_write_status(k_install, inst, istatus)
        for cl in clusters:
            cname = cl["metadata"]["name"]
            name = f"{cname}-{addon}"
            key = (k_caddon.group, "clusteraddons", ns, name)
            old = self.store.objects.get(key)
            cstatus = {}
            prev = ((old or {}).get("status") or {}).get("conditions")
            cspec = {"addonRef": {"name": addon}, "clusterName": cname}
            if spec.get("paused"):
                cspec["paused"] = True
            # The verdict names the generation the ClusterAddon has once the fields below are written, as the platform's does.
            generation = 1 if old is None else old["metadata"].get("generation", 1) + \
                (1 if old.get("spec") != cspec else 0)
            if release is None:
                cond = self.condition("Ready", "False", "ReleaseNotFound", message, generation, prev)
            else:
                reason = ready_reason or ("Ready" if ready_status == "True" else "NotReady")
                cond = self.condition("Ready", ready_status, reason, ready_message, generation, prev)
            cstatus["conditions"] = [cond]
            cstatus["activeAddonInstall"] = {"name": m["name"], "namespace": ns}
            if release is not None:
                cstatus["releaseRef"] = {"name": release["metadata"]["name"],
                                         "namespace": release["metadata"]["namespace"]}
            if spec.get("addonConfigNameTemplate"):
                cstatus["addonConfigName"] = spec["addonConfigNameTemplate"]
            if old is None:
                obj = {"apiVersion": k_caddon.api_version, "kind": "ClusterAddon",
                       "metadata": {"name": name, "namespace": ns, "uid": str(uuid.uuid4()),
                                    "generation": 1, "creationTimestamp": now_rfc3339(),
                                    "resourceVersion": self.store.next_rv()},
                       "spec": cspec}
                record_managed_fields(k_caddon, None, obj, SIM_MANAGER)
                created = copy.deepcopy(obj)
                obj["status"] = cstatus
                record_managed_fields(k_caddon, created, obj, SIM_MANAGER, subresource="status")
                self.store.put(k_caddon, obj, "ADDED")
                self.sim_note(f"ClusterAddon {ns}/{name} created for AddonInstall "
                              f"{ns}/{m['name']}")
            elif old.get("spec") != cspec or old.get("status") != cstatus:
                new = copy.deepcopy(old)
                if new.get("spec") != cspec:
                    new["spec"] = cspec
                    new["metadata"]["generation"] = new["metadata"].get("generation", 1) + 1
                    record_managed_fields(k_caddon, old, new, SIM_MANAGER)
                written = copy.deepcopy(new)
                new["status"] = cstatus
                record_managed_fields(k_caddon, written, new, SIM_MANAGER, subresource="status")
                new["metadata"]["resourceVersion"] = self.store.next_rv()
                self.store.put(k_caddon, new, "MODIFIED")
        return inst

    def sim_selector_matches(self, selector, labels):
        if not isinstance(selector, dict):
            return False
        for k, v in (selector.get("matchLabels") or {}).items():
            if labels.get(k) != v:
                return False
        for expr in selector.get("matchExpressions") or []:
            key, op, values = expr.get("key"), expr.get("operator"), expr.get("values") or []
            if op == "In" and labels.get(key) not in values:
                return False
            if op == "NotIn" and key in labels and labels[key] in values:
                return False
            if op == "Exists" and key not in labels:
                return False
            if op == "DoesNotExist" and key in labels:
                return False
        return bool(selector.get("matchLabels") or selector.get("matchExpressions"))

    def sim_find_release(self, spec, addon, ns, k_release):
        flt = spec.get("releaseFilter") or {}
        ref = flt.get("ref") or {}
        if ref.get("name"):
            rel = self.store.objects.get((k_release.group, "addonreleases",
                                          ref.get("namespace") or PUBLIC_NAMESPACE, ref["name"]))
            return rel
        candidates = [r for r in self.store.items(k_release)
                      if ((r.get("spec") or {}).get("addonRef") or {}).get("name") == addon]
        if flt.get("selector"):
            candidates = [r for r in candidates if self.sim_selector_matches(
                flt["selector"], r["metadata"].get("labels") or {})]
        if not candidates:
            return None

        def version_key(r):
            v = str((r.get("spec") or {}).get("version", "")).lstrip("v")
            return [(0, int(p)) if p.isdigit() else (1, p) for p in re.split(r"[.+-]", v)]
        return max(candidates, key=version_key)
