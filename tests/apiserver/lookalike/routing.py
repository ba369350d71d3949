"""The API's paths: discovery, resource paths and their verbs, and watches."""

import bisect
import copy
import ssl
import time
import urllib.parse

from .discovery import (VERSION_INFO, api_group, discovery_resources, openapi_group_version,
                        openapi_root)
from .encoding import encode_json
from .errors import (ApiError, err_method_not_allowed, err_not_found, err_plain_not_found,
                     err_resource_not_found, status_failure)


class Routing:
    """Mixin of Handler: from a request's path to the Api's operations."""

    # -- routing --------------------------------------------------------------------------------

    def parse_resource_path(self, path):
        """(kind, namespace, name, subresource, builtin_group) or raises the 404 the real
        server gives for that path."""
        parts = [urllib.parse.unquote(p) for p in path.strip("/").split("/")] \
            if path.strip("/") else []
        api = self.api
        if len(parts) >= 2 and parts[0] == "api" and parts[1] == "v1":
            group, version, rest, builtin = "", "v1", parts[2:], True
        elif len(parts) >= 3 and parts[0] == "apis":
            group, version, rest = parts[1], parts[2], parts[3:]
            if api.groups.get(group) != version:
                raise err_plain_not_found()
            builtin = group in ("rbac.authorization.k8s.io",)
        else:
            raise err_plain_not_found()
        not_found = err_resource_not_found if builtin else err_plain_not_found

        def kind_of(resource):
            return api.by_path.get((group, version, resource))

        ns = None
        if len(rest) >= 3 and rest[0] == "namespaces" and kind_of(rest[2]) is not None and \
                kind_of(rest[2]).namespaced:
            ns = rest[1]
            rest = rest[2:]
        if not rest:
            raise not_found()
        kind = kind_of(rest[0])
        if kind is None:
            raise not_found()
        name = rest[1] if len(rest) >= 2 else None
        sub = rest[2] if len(rest) >= 3 else None
        if len(rest) > 3:
            raise not_found()
        if kind.namespaced and ns is None and name is not None:
            raise not_found()
        if sub == "status" and not kind.status and not builtin and len(rest) == 3:
            # A custom resource without a status subresource: the object's own not-found.
            raise err_not_found(kind, name)
        if sub is not None and not (sub == "status" and kind.status) and not (
                kind.kind == "Namespace" and sub == "finalize"):
            raise not_found()
        return kind, ns, name, sub

    def verb_for(self, path, query):
        try:
            kind, ns, name, sub = self.parse_resource_path(path)
        except ApiError:
            return self.command.lower()
        m = self.command
        if name is None:
            if m == "GET":
                return "watch" if query.get("watch") in ("1", "true") else "list"
            return {"POST": "create", "DELETE": "deletecollection"}.get(m, m.lower())
        return {"GET": "get", "PUT": "update", "PATCH": "patch", "DELETE": "delete"}.get(
            m, m.lower())

    def route(self, path, query, body, verb):
        api = self.api
        clean = path.rstrip("/") or "/"
        if self.command in ("GET", "HEAD"):
            if clean == "/version":
                return 200, VERSION_INFO
            if clean in ("/healthz", "/livez", "/readyz"):
                return 200, b"ok"
            if clean == "/":
                paths = ["/api", "/api/v1", "/apis", "/healthz", "/livez", "/readyz",
                         "/version"]
                for g, v in sorted(api.groups.items()):
                    if g:
                        paths += [f"/apis/{g}", f"/apis/{g}/{v}"]
                return 200, {"paths": sorted(paths)}
            if clean == "/openapi/v3":
                return 200, openapi_root(api)
            if clean.startswith("/openapi/v3/"):
                parts = clean[len("/openapi/v3/"):].split("/")
                if parts == ["api", "v1"]:
                    return 200, openapi_group_version(api, "", "v1")
                if len(parts) == 3 and parts[0] == "apis" and api.groups.get(parts[1]) == \
                        parts[2] and parts[1]:
                    return 200, openapi_group_version(api, parts[1], parts[2])
                raise err_plain_not_found()
            if clean == "/api":
                return 200, {"kind": "APIVersions", "versions": ["v1"],
                             "serverAddressByClientCIDRs": [{
                                 "clientCIDR": "0.0.0.0/0",
                                 "serverAddress": f"127.0.0.1:{self.server.state.port}"}]}
            if clean == "/api/v1":
                return 200, discovery_resources(api, "", "v1")
            if clean == "/apis":
                return 200, {"kind": "APIGroupList", "apiVersion": "v1",
                             "groups": [api_group(g, v) for g, v in sorted(api.groups.items())
                                        if g]}
            parts = clean.strip("/").split("/")
            if len(parts) == 2 and parts[0] == "apis":
                if parts[1] in api.groups and parts[1]:
                    g = api_group(parts[1], api.groups[parts[1]])
                    g = {"kind": "APIGroup", "apiVersion": "v1", **g}
                    return 200, g
                raise err_plain_not_found()
            if len(parts) == 3 and parts[0] == "apis":
                if api.groups.get(parts[1]) == parts[2]:
                    return 200, discovery_resources(api, parts[1], parts[2])
                raise err_plain_not_found()
        if clean in ("/version", "/api", "/apis", "/api/v1", "/healthz", "/livez", "/readyz"):
            raise err_method_not_allowed()
        kind, ns, name, sub = self.parse_resource_path(path)
        dry = query.get("dryRun") == "All"
        ctype = self.headers.get("Content-Type", "").split(";")[0].strip().lower()
        if self.command in ("POST", "PUT") and body and ctype not in ("", "application/json"):
            # JSON only (no protobuf, no YAML): clients fall back to JSON on this answer.
            raise ApiError(415, status_failure(
                415, "UnsupportedMediaType",
                "the body of the request was in an unknown format - accepted media types "
                "include: application/json"))
        m = self.command
        # The writer the server records in managedFields.
        manager = query.get("fieldManager") or self.headers.get("User-Agent", "").split("/")[0][:128]
        if name is None:
            if m == "GET":
                if verb == "watch":
                    self.watch(kind, ns, query)
                    return 200, None
                return api.list(kind, ns, query)
            if m == "POST":
                if kind.namespaced and ns is None:
                    raise err_method_not_allowed()
                return api.create(kind, ns or "", body, query, dry, manager)
            if m == "DELETE":
                return api.delete_collection(kind, ns, query)
            raise err_method_not_allowed()
        ns = ns or ""
        if sub == "finalize":
            if m != "PUT":
                raise err_method_not_allowed()
            return api.update(kind, ns, name, body, None, dry, manager)
        if m == "GET":
            return api.get(kind, ns, name)
        if m == "PUT":
            return api.update(kind, ns, name, body, sub, dry, manager)
        if m == "PATCH":
            return api.patch(kind, ns, name, body, self.headers.get("Content-Type", ""), sub,
                             query, dry, manager)
        if m == "DELETE" and sub is None:
            return api.delete(kind, ns, name, body, query, dry)
        raise err_method_not_allowed()

    # -- watch ----------------------------------------------------------------------------------

    def write_chunk(self, data):
        self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))
        self.wfile.flush()

    def watch(self, kind, ns, query):
        api = self.api
        store = api.store
        match = api.select(kind, ns, query)
        timeout = float(query.get("timeoutSeconds") or 1800)
        deadline = time.monotonic() + timeout
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Cache-Control", "no-cache, private")
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        self.close_connection = False
        rv = query.get("resourceVersion", "")
        with store.lock:
            initial = []
            if rv in ("", "0"):
                initial = [copy.deepcopy(o) for o in store.items(kind, ns) if match(o)]
                last = store.rv
            else:
                try:
                    last = int(rv)
                except ValueError:
                    last = store.rv
        try:
            for obj in initial:
                self.write_chunk(encode_json({"type": "ADDED", "object": api.render(kind, obj)}))
            while not self.server.state.stopping:
                with store.cond:
                    idx = bisect.bisect_right(store.event_rvs, last)
                    if idx >= len(store.events):
                        remaining = deadline - time.monotonic()
                        if remaining <= 0:
                            break
                        store.cond.wait(min(remaining, 0.5))
                        idx = bisect.bisect_right(store.event_rvs, last)
                    batch = store.events[idx:]
                if batch:
                    last = batch[-1][0]
                for erv, etype, ekind, obj in batch:
                    if ekind is not kind or not match(obj):
                        continue
                    self.write_chunk(encode_json({"type": etype,
                                                  "object": api.render(kind, obj)}))
                if time.monotonic() >= deadline:
                    break
            self.wfile.write(b"0\r\n\r\n")
            self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
            self.close_connection = True
