"""metadata.managedFields: the server's record of who wrote which field, in FieldsV1 form."""

import copy
import json

from .encoding import now_rfc3339


# The writer the platform controller simulation records, named as the cluster tier's controller.
SIM_MANAGER = "addon-test-controller"

# Paths that are never anyone's: type, identity and the server's own bookkeeping.
MANAGED_STRIPPED = {("f:apiVersion",), ("f:kind",), ("f:metadata",)} | {
    ("f:metadata", "f:" + f) for f in ("name", "namespace", "creationTimestamp", "selfLink",
                                       "uid", "clusterName", "generation", "managedFields",
                                       "resourceVersion")}

_MAP = object()  # the value recorded for a path to a map: its children are paths of their own


def _compact(value):
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False)


def field_paths(value, path=(), out=None):
    """Every path of an object's field set, with the value found there. Maps are walked; lists
    are atomic (one leaf), except metadata.finalizers (a set: "v:" items) and
    metadata.ownerReferences (a map keyed by uid: "k:" items)."""
    if out is None:
        out = {}
    for k, v in value.items():
        p = path + ("f:" + k,)
        if path == ("f:metadata",) and v in ({}, [], None, ""):
            continue  # empty metadata fields are omitted, as if absent
        if p == ("f:metadata", "f:finalizers") and isinstance(v, list):
            out[p] = _MAP
            for item in v:
                out[p + ("v:" + _compact(item),)] = item
        elif p == ("f:metadata", "f:ownerReferences") and isinstance(v, list):
            out[p] = _MAP
            for item in v:
                uid = item.get("uid") if isinstance(item, dict) else None
                out[p + ("k:" + _compact({"uid": uid}),)] = item
        elif isinstance(v, dict):
            out[p] = _MAP
            field_paths(v, p, out)
        else:
            out[p] = v
    return out


def fields_v1(paths):
    """The FieldsV1 form of a set of paths: a path that is itself in the set and has children
    gets ".", children in order."""
    tree = {}
    for p in paths:
        node = tree
        for pe in p:
            node = node.setdefault(pe, {})
        node["."] = {}

    def render(node):
        children = sorted(k for k in node if k != ".")
        if not children:
            return {}
        out = {".": {}} if "." in node else {}
        for k in children:
            out[k] = render(node[k])
        return out
    return render(tree)


def parse_fields_v1(tree, path=()):
    out = set()
    if not isinstance(tree, dict):
        return out
    for k, v in tree.items():
        if k == ".":
            out.add(path)
        elif isinstance(v, dict) and v:
            out |= parse_fields_v1(v, path + (k,))
        else:
            out.add(path + (k,))
    return out


def record_managed_fields(kind, old, new, manager, operation="Update", subresource=None):
    """Updates new's metadata.managedFields for a write of new over old (None for a create):
    the fields this write added or changed become the writer's (one entry per manager,
    operation, apiVersion and subresource), and leave every other entry; removed fields leave
    all entries; entries left empty go. A status write owns only status fields, a write of
    the main resource of a kind with a status subresource none of them."""
    old_paths = field_paths(old or {})
    new_paths = field_paths(new)

    def owned(p):
        if p in MANAGED_STRIPPED:
            return False
        if kind.kind == "Namespace" and p[0] == "f:spec":
            return False  # set by the server
        if subresource == "status":
            return p[0] == "f:status"
        return not (kind.status and p[0] == "f:status")
    def same(a, b):
        return a is b or (a is not _MAP and b is not _MAP and _compact(a) == _compact(b))
    changed = {p for p, v in new_paths.items()
               if owned(p) and (p not in old_paths or not same(old_paths[p], v))}
    removed = {p for p in old_paths if p not in new_paths and owned(p)}
    identity = (manager, operation, kind.api_version, subresource)
    entries = []
    mine = set()
    for entry in (old or {}).get("metadata", {}).get("managedFields") or []:
        paths = parse_fields_v1(entry.get("fieldsV1")) - removed
        if (entry.get("manager"), entry.get("operation"), entry.get("apiVersion"),
                entry.get("subresource")) == identity and changed:
            mine = paths
            continue
        paths -= changed
        if paths:
            entry = copy.deepcopy(entry)
            entry["fieldsV1"] = fields_v1(paths)
            entries.append(entry)
    if changed:
        entry = {"manager": manager, "operation": operation, "apiVersion": kind.api_version,
                 "time": now_rfc3339(), "fieldsType": "FieldsV1",
                 "fieldsV1": fields_v1(mine | changed)}
        if subresource:
            entry["subresource"] = subresource
        entries.append(entry)
    entries.sort(key=lambda e: (e.get("operation", ""), e.get("time", ""), e.get("manager", ""),
                                e.get("apiVersion", ""), e.get("subresource", "")))
    if entries:
        new["metadata"]["managedFields"] = entries
    else:
        new["metadata"].pop("managedFields", None)
