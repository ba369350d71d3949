"""Discovery documents: /version, /api, /apis, their resource lists and a minimal OpenAPI v3."""

import base64
import hashlib


VERSION_INFO = {
    "major": "1",
    "minor": "32",
    "gitVersion": "v1.32.4",
    "gitCommit": "59526cd4867447956156ae3a602fcbac10a2c335",
    "gitTreeState": "clean",
    "buildDate": "2025-04-22T16:02:27Z",
    "goVersion": "go1.23.6",
    "compiler": "gc",
    "platform": "linux/amd64",
}


def discovery_resources(api, group, version):
    out = []
    for k in api.kinds:
        if k.group != group or k.version != version:
            continue
        entry = {"name": k.plural, "singularName": k.kind.lower(), "namespaced": k.namespaced,
                 "kind": k.kind,
                 "verbs": ["create", "delete", "deletecollection", "get", "list", "patch",
                           "update", "watch"]}
        if k.short_names:
            entry["shortNames"] = k.short_names
        entry["storageVersionHash"] = base64.b64encode(
            hashlib.sha256(f"{k.group}/{k.version}/{k.kind}".encode()).digest()[:8]).decode()
        out.append(entry)
        if k.status:
            out.append({"name": k.plural + "/status", "singularName": "",
                        "namespaced": k.namespaced, "kind": k.kind,
                        "verbs": ["get", "patch", "update"]})
    return {"kind": "APIResourceList", "apiVersion": "v1",
            "groupVersion": version if not group else f"{group}/{version}", "resources": out}


def openapi_root(api):
    paths = {}
    for g, v in sorted(api.groups.items()):
        key = "api/v1" if not g else f"apis/{g}/{v}"
        digest = hashlib.sha256(key.encode()).hexdigest()[:32].upper()
        paths[key] = {"serverRelativeURL": f"/openapi/v3/{key}?hash={digest}"}
    return {"paths": paths}


def openapi_group_version(api, group, version):
    """Just enough of an OpenAPI v3 document for kubectl to see that the server validates
    fields itself (the fieldValidation parameter), so that it skips client-side validation."""
    prefix = "/api/v1" if not group else f"/apis/{group}/{version}"
    param = {"name": "fieldValidation", "in": "query", "description": "field validation",
             "schema": {"type": "string", "uniqueItems": True}}
    paths = {}
    for k in api.kinds:
        if k.group != group or k.version != version:
            continue
        gvk = {"group": group, "version": version, "kind": k.kind}
        obj = f"{prefix}/namespaces/{{namespace}}/{k.plural}/{{name}}" if k.namespaced else \
            f"{prefix}/{k.plural}/{{name}}"
        coll = f"{prefix}/namespaces/{{namespace}}/{k.plural}" if k.namespaced else \
            f"{prefix}/{k.plural}"
        op = {"x-kubernetes-group-version-kind": gvk, "parameters": [param],
              "responses": {"200": {"description": "OK"}}}
        paths[obj] = {"put": {**op, "operationId": f"replace{k.kind}"},
                      "patch": {**op, "operationId": f"patch{k.kind}"}}
        paths[coll] = {"post": {**op, "operationId": f"create{k.kind}"}}
    return {"openapi": "3.0.0",
            "info": {"title": "Kubernetes", "version": VERSION_INFO["gitVersion"]},
            "paths": paths, "components": {"schemas": {}}}


def api_group(group, version):
    gv = {"groupVersion": f"{group}/{version}", "version": version}
    return {"name": group, "versions": [gv], "preferredVersion": gv}
