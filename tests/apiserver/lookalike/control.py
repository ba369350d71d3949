"""The control API under /_test/ (and on the control port): seeding, objects, faults, the
simulation's settings, checkpoints, tokens, counters and the request log."""

import copy
import fnmatch

from .encoding import encode_json
from .errors import ApiError, err_bad_request, err_method_not_allowed, err_not_found, status_failure


class ControlApi:
    """Mixin of Handler: answers control calls."""

    def control(self, path, query, body):
        state = self.server.state
        api = state.api
        sub = path[len("/_test"):] if path.startswith("/_test") else path
        m = self.command

        def js(value, code=200):
            return code, encode_json(value, pretty=True), "application/json"

        def text(value):
            return 200, f"{value}\n".encode(), "text/plain; charset=utf-8"

        def payload():
            return api.decode_body(body)

        if sub == "/healthz":
            return text("ok")
        if sub == "/info" and m == "GET":
            return js(state.info())
        if sub == "/seed" and m == "POST":
            return js(api.seed_document(payload()))
        if sub == "/objects":
            if query.get("apiVersion") and query.get("kind"):
                kind = api.kind_for(query["apiVersion"], query["kind"])
            else:
                kind = api.kind_by_resource(query.get("resource", ""), query.get("group"))
            ns = query.get("namespace", "") if kind.namespaced else ""
            name = query.get("name")
            with api.store.lock:
                if m == "GET":
                    if name:
                        obj = api.store.objects.get((kind.group, kind.plural, ns, name))
                        if obj is None:
                            raise err_not_found(kind, name)
                        return js(api.render(kind, copy.deepcopy(obj)))
                    items = api.store.items(kind, ns if "namespace" in query else None)
                    return js([api.render(kind, copy.deepcopy(o)) for o in items])
                if m == "DELETE" and name:
                    key = (kind.group, kind.plural, ns, name)
                    if api.store.remove(kind, key) is None:
                        raise err_not_found(kind, name)
                    api.pending_removal.pop(key, None)
                    return js({"removed": name})
            raise err_method_not_allowed()
        if sub == "/faults":
            if m == "POST":
                doc = payload()
                rules = doc if isinstance(doc, list) else [doc]
                return js([api.faults.add(r) for r in rules])
            if m == "GET":
                with api.faults.lock:
                    return js(list(api.faults.rules))
            if m == "DELETE":
                with api.faults.lock:
                    api.faults.rules = []
                return js([])
        if sub == "/simulation":
            if m in ("POST", "PUT"):
                doc = payload()
                if not isinstance(doc, dict):
                    raise err_bad_request("simulation settings must be a JSON object")
                with api.store.lock:
                    for k in ("enabled", "delaySeconds", "clusterAddonReady",
                              "clusterAddonMessage", "clusterAddonReason"):
                        if k in doc:
                            api.sim[k] = doc[k]
                    api.reconciled.clear()
                    api.store.cond.notify_all()
            with api.sim_lock:
                return js({**{k: v for k, v in api.sim.items()}, "events": list(api.sim_events)})
        if sub == "/checkpoint" and m == "POST":
            api.take_checkpoint()
            return text("ok")
        if sub == "/rollback" and m == "POST":
            api.rollback()
            return text("ok")
        if sub == "/settle" and m == "POST":
            if not api.settle():
                raise ApiError(504, status_failure(504, "Timeout",
                                                   "the controllers made no pass in 10 s"))
            return text("ok")
        if sub == "/deletion-delays":
            with api.store.lock:
                if m == "POST":
                    rule = payload()
                    if not isinstance(rule, dict) or "seconds" not in rule:
                        raise err_bad_request('a deletion delay needs "seconds"')
                    api.deletion_delays.append(rule)
                elif m == "DELETE":
                    api.deletion_delays = []
                return js(api.deletion_delays)
        if sub == "/tokens":
            with state.auth_lock:
                if m == "POST":
                    doc = payload()
                    api.tokens[doc["token"]] = doc.get("user", "token-user")
                    return js({"added": True})
                if m == "DELETE":
                    removed = api.tokens.pop(query.get("token", ""), None) is not None
                    return js({"removed": removed})
        if sub == "/stats" and m == "GET":
            with api.stats.lock:
                return js({"tlsConnections": api.stats.tls_connections,
                           "requests": len(api.stats.log)})
        if sub == "/stats/tls-connections" and m == "GET":
            with api.stats.lock:
                return text(api.stats.tls_connections)
        if sub == "/stats/requests" and m == "GET":
            with api.stats.lock:
                n = sum(1 for e in api.stats.log
                        if query.get("method", e["method"]).upper() == e["method"]
                        and query.get("verb", e["verb"]) == e["verb"]
                        and fnmatch.fnmatchcase(e["path"], query.get("path", "*")))
            return text(n)
        if sub == "/stats/reset" and m == "POST":
            api.stats.reset()
            return js({"reset": True})
        if sub == "/requests":
            with api.stats.lock:
                if m == "DELETE":
                    api.stats.log = []
                    return js([])
                return js(list(api.stats.log))
        raise ApiError(404, status_failure(404, "NotFound", f"no control endpoint {path}", {}))
