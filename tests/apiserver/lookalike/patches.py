"""JSON merge patch, strategic merge patch (as the built-in kinds here need it), JSON patch."""

import copy


def merge_patch(target, patch):
    if not isinstance(patch, dict):
        return copy.deepcopy(patch)
    result = copy.deepcopy(target) if isinstance(target, dict) else {}
    for key, val in patch.items():
        if val is None:
            result.pop(key, None)
        else:
            result[key] = merge_patch(result.get(key), val)
    return result


def strategic_merge_patch(target, patch):
    """Merge patch plus the map directives; lists are replaced whole, which is what the kinds
    served here (ConfigMap, Secret, ServiceAccount, Namespace, RBAC) mostly declare anyway."""
    if not isinstance(patch, dict):
        return copy.deepcopy(patch)
    if patch.get("$patch") == "replace":
        return {k: v for k, v in patch.items() if k != "$patch"}
    if patch.get("$patch") == "delete":
        return None
    result = copy.deepcopy(target) if isinstance(target, dict) else {}
    for key, val in patch.items():
        if key.startswith("$"):
            continue
        if val is None:
            result.pop(key, None)
            continue
        merged = strategic_merge_patch(result.get(key), val)
        if merged is None:
            result.pop(key, None)
        else:
            result[key] = merged
    return result


class JSONPatchError(Exception):
    pass


def _pointer(path):
    if path == "":
        return []
    if not path.startswith("/"):
        raise JSONPatchError(f"invalid path {path}")
    return [p.replace("~1", "/").replace("~0", "~") for p in path[1:].split("/")]


def _resolve(doc, parts):
    cur = doc
    for p in parts:
        if isinstance(cur, dict):
            if p not in cur:
                raise JSONPatchError("missing path")
            cur = cur[p]
        elif isinstance(cur, list):
            try:
                cur = cur[int(p)]
            except (ValueError, IndexError):
                raise JSONPatchError("bad index")
        else:
            raise JSONPatchError("missing path")
    return cur


def _add(doc, parts, value, replace=False):
    if not parts:
        return value
    parent = _resolve(doc, parts[:-1])
    last = parts[-1]
    if isinstance(parent, dict):
        if replace and last not in parent:
            raise JSONPatchError("missing path")
        parent[last] = value
    elif isinstance(parent, list):
        if last == "-" and not replace:
            parent.append(value)
        else:
            try:
                idx = int(last)
            except ValueError:
                raise JSONPatchError("bad index")
            if replace:
                if not 0 <= idx < len(parent):
                    raise JSONPatchError("bad index")
                parent[idx] = value
            else:
                if not 0 <= idx <= len(parent):
                    raise JSONPatchError("bad index")
                parent.insert(idx, value)
    else:
        raise JSONPatchError("missing path")
    return doc


def _remove(doc, parts):
    if not parts:
        raise JSONPatchError("cannot remove root")
    parent = _resolve(doc, parts[:-1])
    last = parts[-1]
    if isinstance(parent, dict):
        if last not in parent:
            raise JSONPatchError("missing path")
        return parent.pop(last)
    if isinstance(parent, list):
        try:
            return parent.pop(int(last))
        except (ValueError, IndexError):
            raise JSONPatchError("bad index")
    raise JSONPatchError("missing path")


def json_patch(doc, ops):
    doc = copy.deepcopy(doc)
    for op in ops:
        if not isinstance(op, dict) or "op" not in op or "path" not in op:
            raise JSONPatchError("bad operation")
        kind = op["op"]
        parts = _pointer(op["path"])
        if kind == "add":
            doc = _add(doc, parts, copy.deepcopy(op.get("value")))
        elif kind == "remove":
            _remove(doc, parts)
        elif kind == "replace":
            doc = _add(doc, parts, copy.deepcopy(op.get("value")), replace=True)
        elif kind in ("move", "copy"):
            src = _pointer(op.get("from", ""))
            value = copy.deepcopy(_resolve(doc, src))
            if kind == "move":
                _remove(doc, src)
            doc = _add(doc, parts, value)
        elif kind == "test":
            if _resolve(doc, parts) != op.get("value"):
                raise JSONPatchError("test failed")
        else:
            raise JSONPatchError("unknown op")
    return doc
