"""JSON as the real server writes it: field order, Go's escapes, timestamps."""

import datetime
import json


META_ORDER = ["name", "generateName", "namespace", "selfLink", "uid", "resourceVersion",
              "generation", "creationTimestamp", "deletionTimestamp",
              "deletionGracePeriodSeconds", "labels", "annotations", "ownerReferences",
              "finalizers", "managedFields"]


def now_rfc3339():
    return datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


def sorted_json(value):
    """Custom resources are stored as free-form maps, which the server writes sorted."""
    if isinstance(value, dict):
        return {k: sorted_json(value[k]) for k in sorted(value)}
    if isinstance(value, list):
        return [sorted_json(v) for v in value]
    return value


def struct_order(kind, obj, with_type=True):
    out = {}
    if with_type:
        for key in ("kind", "apiVersion"):
            if key in obj:
                out[key] = obj[key]
    if "metadata" in obj:
        meta = obj["metadata"]
        ordered = {k: meta[k] for k in META_ORDER if k in meta}
        ordered.update({k: v for k, v in meta.items() if k not in ordered})
        out["metadata"] = ordered
    for key in kind.fields:
        if key in obj:
            out[key] = obj[key]
    for key, val in obj.items():
        if key not in out and key not in ("kind", "apiVersion"):
            out[key] = val
    return out


def encode_json(value, pretty=False, newline=True):
    if pretty:
        text = json.dumps(value, indent=2, ensure_ascii=False)
    else:
        text = json.dumps(value, separators=(",", ":"), ensure_ascii=False)
    # Go's encoder escapes these; they can only occur inside strings.
    text = (text.replace("<", "\\u003c").replace(">", "\\u003e").replace("&", "\\u0026")
            .replace("\u2028", "\\u2028").replace("\u2029", "\\u2029"))
    if newline:
        text += "\n"
    return text.encode("utf-8")


def go_quote(s):
    return json.dumps(s, ensure_ascii=False)
