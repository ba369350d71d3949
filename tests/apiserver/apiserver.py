#!/usr/bin/env python3
"""A small Kubernetes API server look-alike for tests and the demo.

One process, one thread per connection: HTTPS on 127.0.0.1 with a CA, server and client
certificate made per run by the openssl command, client-certificate, bearer-token and basic
authentication, discovery, generic storage of the kinds the addon plugin uses, Status error
bodies worded like the real server's, fault injection, and a switchable simulation of the
platform's controllers. A plain-HTTP loopback control port (guarded by a per-run token) lets
tests seed objects, inject faults and read counters; the same control API is also served under
/_test/ on the HTTPS port for authenticated clients.

Run `apiserver.py --help` for the options; tests/apiserver/README.md describes the control API.
"""

import argparse
import base64
import bisect
import copy
import datetime
import fnmatch
import gzip
import hashlib
import http.server
import json
import os
import re
import secrets
import shutil
import signal
import socket
import socketserver
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import uuid

PUBLIC_NAMESPACE = "halvex-system-ruvo-public"
CLUSTER_NAME_LABEL = "cluster.x-k8s.io/cluster-name"
KAPP_FINALIZER = "finalizers.packageinstall.packaging.carvel.dev/delete"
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

# ---------------------------------------------------------------------------------------------
# Kinds served

META_ORDER = ["name", "generateName", "namespace", "selfLink", "uid", "resourceVersion",
              "generation", "creationTimestamp", "deletionTimestamp",
              "deletionGracePeriodSeconds", "labels", "annotations", "ownerReferences",
              "finalizers", "managedFields"]


class Kind:
    def __init__(self, group, version, kind, plural, namespaced, builtin=False, status=False,
                 short_names=(), fields=(), name_rule="subdomain"):
        self.group = group
        self.version = version
        self.kind = kind
        self.plural = plural
        self.namespaced = namespaced
        self.builtin = builtin        # struct-ordered JSON, lists without item kinds
        self.status = status          # has a status subresource
        self.short_names = list(short_names)
        self.fields = list(fields)    # field order after metadata for built-ins
        self.name_rule = name_rule

    @property
    def api_version(self):
        return self.version if not self.group else self.group + "/" + self.version

    @property
    def group_resource(self):
        return self.plural if not self.group else self.plural + "." + self.group

    @property
    def group_kind(self):
        return self.kind if not self.group else self.kind + "." + self.group

    @property
    def is_custom(self):
        return not self.builtin

    # Built-in kinds in this set accept an update without resourceVersion (last writer wins);
    # custom resources insist on one.
    @property
    def unconditional_update(self):
        return self.builtin


def make_kinds(addon_group):
    kinds = [
        Kind("", "v1", "Namespace", "namespaces", False, builtin=True, status=True,
             short_names=["ns"], fields=["spec", "status"], name_rule="label"),
        Kind("", "v1", "ConfigMap", "configmaps", True, builtin=True, short_names=["cm"],
             fields=["immutable", "data", "binaryData"]),
        Kind("", "v1", "Secret", "secrets", True, builtin=True,
             fields=["immutable", "data", "stringData", "type"]),
        Kind("", "v1", "ServiceAccount", "serviceaccounts", True, builtin=True,
             short_names=["sa"],
             fields=["secrets", "imagePullSecrets", "automountServiceAccountToken"]),
        Kind("rbac.authorization.k8s.io", "v1", "ClusterRole", "clusterroles", False,
             builtin=True, fields=["rules", "aggregationRule"], name_rule="path"),
        Kind("rbac.authorization.k8s.io", "v1", "ClusterRoleBinding", "clusterrolebindings",
             False, builtin=True, fields=["subjects", "roleRef"], name_rule="path"),
        Kind("cluster.x-k8s.io", "v1beta2", "Cluster", "clusters", True, status=True,
             short_names=["cl"]),
        Kind("packaging.carvel.dev", "v1alpha1", "PackageInstall", "packageinstalls", True,
             status=True, short_names=["pkgi"]),
        Kind("data.packaging.carvel.dev", "v1alpha1", "Package", "packages", True,
             short_names=["pkg"]),
    ]
    for kind, plural, status in [
            ("Addon", "addons", False),
            ("AddonRelease", "addonreleases", False),
            ("AddonConfigDefinition", "addonconfigdefinitions", False),
            ("AddonInstall", "addoninstalls", True),
            ("AddonConfig", "addonconfigs", True),
            ("ClusterAddon", "clusteraddons", True),
            ("AddonRepository", "addonrepositories", True),
            ("AddonRepositoryInstall", "addonrepositoryinstalls", True),
            ("CertificateExport", "certificateexports", True),
            ("ConfigExport", "configexports", True),
            ("ServiceAccountExport", "serviceaccountexports", True)]:
        kinds.append(Kind(addon_group, "v1alpha1", kind, plural, True, status=status))
    return kinds


# ---------------------------------------------------------------------------------------------
# Helpers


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


class ApiError(Exception):
    def __init__(self, code, body, content_type="application/json", headers=None):
        super().__init__(body if isinstance(body, str) else body.get("message", ""))
        self.code = code
        self.body = body
        self.content_type = content_type
        self.headers = headers or {}


def status_failure(code, reason, message, details=None):
    body = {"kind": "Status", "apiVersion": "v1", "metadata": {}, "status": "Failure"}
    if message:
        body["message"] = message
    if reason:
        body["reason"] = reason
    if details is not None:
        body["details"] = details
    if code:
        body["code"] = code
    return body


def res_details(kind, name, uid=None, causes=None, use_kind=False):
    d = {}
    if name:
        d["name"] = name
    if kind.group:
        d["group"] = kind.group
    d["kind"] = kind.kind if use_kind else kind.plural
    if uid:
        d["uid"] = uid
    if causes:
        d["causes"] = causes
    return d


# Groups served by the API server itself rather than by custom resource definitions.
BUILTIN_GROUPS = ("", "rbac.authorization.k8s.io")


def err_not_found(kind, name):
    return ApiError(404, status_failure(404, "NotFound", f'{kind.group_resource} "{name}" not found',
                                        res_details(kind, name)))


def err_already_exists(kind, name, generated=False):
    msg = f'{kind.group_resource} "{name}" already exists'
    if generated:
        msg += ", the server was not able to generate a unique name for the object"
    return ApiError(409, status_failure(409, "AlreadyExists", msg, res_details(kind, name)))


def err_conflict(kind, name, why):
    return ApiError(409, status_failure(
        409, "Conflict", f'Operation cannot be fulfilled on {kind.group_resource} "{name}": {why}',
        res_details(kind, name)))


MODIFIED_WHY = ("the object has been modified; please apply your changes to the latest version "
                "and try again")


def err_invalid(kind, name, field_errors, resource_slot=False):
    """field_errors: list of (cause reason, field, body)."""
    rendered = []
    for _, field, body in field_errors:
        text = f"{field}: {body}"
        if text not in rendered:
            rendered.append(text)
    what = rendered[0] if len(rendered) == 1 else "[" + ", ".join(rendered) + "]"
    label = kind.group_resource if resource_slot else kind.group_kind
    causes = [{"reason": r, "message": b, "field": f} for r, f, b in field_errors]
    details = res_details(kind, name, causes=causes, use_kind=not resource_slot)
    return ApiError(422, status_failure(422, "Invalid", f'{label} "{name}" is invalid: {what}',
                                        details))


def err_bad_request(message):
    return ApiError(400, status_failure(400, "BadRequest", message))


def err_method_not_allowed():
    return ApiError(405, status_failure(405, "MethodNotAllowed",
                                        "the server does not allow this method on the requested "
                                        "resource", {}))


def err_plain_not_found():
    return ApiError(404, "404 page not found\n", "text/plain; charset=utf-8",
                    {"X-Content-Type-Options": "nosniff"})


def err_resource_not_found():
    return ApiError(404, status_failure(404, "NotFound",
                                        "the server could not find the requested resource", {}))


DNS1123_SUBDOMAIN = re.compile(r"^[a-z0-9]([-a-z0-9]*[a-z0-9])?(\.[a-z0-9]([-a-z0-9]*[a-z0-9])?)*$")
DNS1123_LABEL = re.compile(r"^[a-z0-9]([-a-z0-9]*[a-z0-9])?$")
SUBDOMAIN_MSG = ("a lowercase RFC 1123 subdomain must consist of lower case alphanumeric "
                 "characters, '-' or '.', and must start and end with an alphanumeric character "
                 "(e.g. 'example.com', regex used for validation is "
                 "'[a-z0-9]([-a-z0-9]*[a-z0-9])?(\\.[a-z0-9]([-a-z0-9]*[a-z0-9])?)*')")
LABEL_MSG = ("a lowercase RFC 1123 label must consist of lower case alphanumeric characters or "
             "'-', and must start and end with an alphanumeric character (e.g. 'my-name',  or "
             "'123-abc', regex used for validation is '[a-z0-9]([-a-z0-9]*[a-z0-9])?')")


def name_problems(kind, name):
    if kind.name_rule == "path":
        for bad in ("/", "%"):
            if bad in name:
                return [f"may not contain '{bad}'"]
        if name in (".", ".."):
            return [f"may not be '{name}'"]
        return []
    if kind.name_rule == "label":
        problems = []
        if len(name) > 63:
            problems.append("must be no more than 63 characters")
        if not DNS1123_LABEL.match(name):
            problems.append(LABEL_MSG)
        return problems
    problems = []
    if len(name) > 253:
        problems.append("must be no more than 253 characters")
    if not DNS1123_SUBDOMAIN.match(name):
        problems.append(SUBDOMAIN_MSG)
    return problems


# ---------------------------------------------------------------------------------------------
# Label and field selectors

LABEL_NAME = re.compile(r"^([A-Za-z0-9][-A-Za-z0-9_.]*)?[A-Za-z0-9]$")
SPECIAL = "=!(),<>"


def lex_selector(text):
    tokens = []
    i = 0
    while i < len(text):
        c = text[i]
        if c in " \t":
            i += 1
            continue
        if c in SPECIAL:
            two = text[i:i + 2]
            if two in ("!=", "=="):
                tokens.append(("op", two))
                i += 2
            else:
                tokens.append(("op", c))
                i += 1
            continue
        j = i
        while j < len(text) and text[j] not in SPECIAL and text[j] not in " \t":
            j += 1
        word = text[i:j]
        tokens.append(("id", word))
        i = j
    tokens.append(("end", ""))
    return tokens


def check_label_key(key):
    parts = key.split("/")
    if len(parts) > 2 or not key:
        raise err_bad_request(f'unable to parse requirement: invalid label key "{key}": a '
                              "qualified name must consist of alphanumeric characters, '-', '_' "
                              "or '.', and must start and end with an alphanumeric character")
    name = parts[-1]
    if len(name) > 63 or not LABEL_NAME.match(name) or (
            len(parts) == 2 and not DNS1123_SUBDOMAIN.match(parts[0])):
        raise err_bad_request(f'unable to parse requirement: invalid label key "{key}": name '
                              "part must consist of alphanumeric characters, '-', '_' or '.', "
                              "and must start and end with an alphanumeric character")


def check_label_value(value):
    if value and (len(value) > 63 or not LABEL_NAME.match(value)):
        raise err_bad_request(f'unable to parse requirement: invalid label value: "{value}": '
                              "a valid label must be an empty string or consist of alphanumeric "
                              "characters, '-', '_' or '.', and must start and end with an "
                              "alphanumeric character")


def parse_label_selector(text):
    """Returns a list of (key, operator, values)."""
    tokens = lex_selector(text)
    reqs = []
    pos = 0

    def peek():
        return tokens[pos]

    def expect_value():
        nonlocal pos
        kind, val = tokens[pos]
        if kind == "id":
            pos += 1
            return val
        if kind == "end" or val == ",":
            return ""
        raise err_bad_request(f"unable to parse requirement: found '{val}', expected: "
                              "identifier")

    if tokens[0][0] == "end":
        return reqs
    while True:
        kind, val = peek()
        if kind == "op" and val == "!":
            pos += 1
            kind, key = peek()
            if kind != "id":
                raise err_bad_request(f"unable to parse requirement: found '{key}', expected: "
                                      "identifier")
            pos += 1
            check_label_key(key)
            reqs.append((key, "!", []))
        elif kind == "id":
            key = val
            pos += 1
            check_label_key(key)
            kind, val = peek()
            if kind in ("end",) or (kind == "op" and val == ","):
                reqs.append((key, "exists", []))
            elif kind == "op" and val in ("=", "==", "!="):
                pos += 1
                value = expect_value()
                check_label_value(value)
                reqs.append((key, "!=" if val == "!=" else "=", [value]))
            elif kind == "op" and val in (">", "<"):
                pos += 1
                value = expect_value()
                try:
                    int(value)
                except ValueError:
                    raise err_bad_request(f"unable to parse requirement: for 'Gt', 'Lt' "
                                          f"operators, the value must be an integer")
                reqs.append((key, val, [value]))
            elif kind == "id" and val in ("in", "notin"):
                pos += 1
                if peek() != ("op", "("):
                    raise err_bad_request(f"unable to parse requirement: found "
                                          f"'{peek()[1]}', expected: '('")
                pos += 1
                values = []
                while True:
                    values.append(expect_value())
                    check_label_value(values[-1])
                    kind2, val2 = peek()
                    if (kind2, val2) == ("op", ","):
                        pos += 1
                        continue
                    if (kind2, val2) == ("op", ")"):
                        pos += 1
                        break
                    raise err_bad_request(f"unable to parse requirement: found '{val2}', "
                                          "expected: ',' or ')'")
                reqs.append((key, val, values))
            else:
                raise err_bad_request(f"unable to parse requirement: found '{val}', expected: "
                                      "in, notin, =, ==, !=, gt, lt")
        else:
            raise err_bad_request(f"unable to parse requirement: found '{val}', expected: "
                                  "!, identifier")
        kind, val = peek()
        if kind == "end":
            return reqs
        if (kind, val) != ("op", ","):
            raise err_bad_request(f"found '{val}', expected: ',' or 'end of string'")
        pos += 1


def labels_match(reqs, labels):
    labels = labels or {}
    for key, op, values in reqs:
        has = key in labels
        val = labels.get(key)
        if op == "exists" and not has:
            return False
        if op == "!" and has:
            return False
        if op == "=" and (not has or val != values[0]):
            return False
        if op == "!=" and has and val == values[0]:
            return False
        if op == "in" and (not has or val not in values):
            return False
        if op == "notin" and has and val in values:
            return False
        if op in (">", "<"):
            if not has:
                return False
            try:
                n = int(val)
            except ValueError:
                return False
            if (op == ">" and not n > int(values[0])) or (op == "<" and not n < int(values[0])):
                return False
    return True


def split_unescaped(text, sep):
    parts, cur, i = [], "", 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            cur += c + text[i + 1]
            i += 2
            continue
        if c == sep:
            parts.append(cur)
            cur = ""
        else:
            cur += c
        i += 1
    parts.append(cur)
    return parts


def unescape_field_value(v):
    return re.sub(r"\\(.)", r"\1", v)


def field_getters(kind):
    getters = {
        "metadata.name": lambda o: o["metadata"].get("name", ""),
        "metadata.namespace": lambda o: o["metadata"].get("namespace", ""),
    }
    if kind.kind == "Secret":
        getters["type"] = lambda o: o.get("type", "")
    if kind.kind == "Namespace":
        getters["status.phase"] = lambda o: (o.get("status") or {}).get("phase", "")
    return getters


def parse_field_selector(kind, text):
    reqs = []
    if not text:
        return reqs
    getters = field_getters(kind)
    for part in split_unescaped(text, ","):
        if not part:
            continue
        m = None
        for op in ("!=", "==", "="):
            idx = part.find(op)
            if idx > 0:
                m = (part[:idx], op, part[idx + len(op):])
                break
        if m is None:
            raise err_bad_request(f"invalid selector: '{text}'; can't understand '{part}'")
        field, op, value = m
        if field not in getters:
            known = ", ".join(go_quote(k) for k in getters)
            raise err_bad_request(f'"{field}" is not a known field selector: only {known}')
        reqs.append((getters[field], op, unescape_field_value(value)))
    return reqs


def fields_match(reqs, obj):
    for getter, op, value in reqs:
        actual = getter(obj)
        if op == "!=" and actual == value:
            return False
        if op != "!=" and actual != value:
            return False
    return True


# ---------------------------------------------------------------------------------------------
# Patches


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


# ---------------------------------------------------------------------------------------------
# Managed fields: the server's record of who wrote which field (metadata.managedFields)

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


# ---------------------------------------------------------------------------------------------
# Storage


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


# Fault actions on one request, and on a new connection before its TLS handshake.
REQUEST_ACTIONS = ("status", "admission", "delay", "settle", "drop", "hang", "gzipBomb",
                   "endlessBody")
CONNECTION_ACTIONS = ("stallHandshake",)


def wait_for_close(sock, seconds):
    """Holds a connection open without answering until the peer closes it or time runs out."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        sock.settimeout(min(1.0, max(0.01, deadline - time.monotonic())))
        try:
            if not sock.recv(65536):
                return
        except socket.timeout:
            continue
        except (OSError, ssl.SSLError):
            return


GZIP_BOMBS = {}
GZIP_BOMBS_LOCK = threading.Lock()


def gzip_bomb(size):
    """A gzip stream that inflates to size zero bytes (made once per size)."""
    with GZIP_BOMBS_LOCK:
        if size not in GZIP_BOMBS:
            import zlib
            comp = zlib.compressobj(9, zlib.DEFLATED, 31)
            block = bytes(1 << 20)
            parts, left = [], size
            while left > 0:
                parts.append(comp.compress(block[:min(left, len(block))]))
                left -= min(left, len(block))
            parts.append(comp.flush())
            GZIP_BOMBS[size] = b"".join(parts)
        return GZIP_BOMBS[size]


class Faults:
    def __init__(self):
        self.lock = threading.Lock()
        self.rules = []
        self.next_id = 1

    def add(self, rule):
        if not isinstance(rule, dict):
            raise err_bad_request("a fault rule must be a JSON object")
        rule = dict(rule)
        rule.setdefault("verb", "*")
        rule.setdefault("path", "*")
        rule.setdefault("count", 1)
        action = rule.get("action")
        if action not in REQUEST_ACTIONS + CONNECTION_ACTIONS:
            raise err_bad_request('fault "action" must be one of ' +
                                  ", ".join(REQUEST_ACTIONS + CONNECTION_ACTIONS))
        with self.lock:
            rule["id"] = self.next_id
            self.next_id += 1
            rule["hits"] = 0
            self.rules.append(rule)
        return rule

    def take_connection(self):
        """The first connection rule, consuming one of its count (path and verb do not apply:
        nothing of the request is known yet)."""
        with self.lock:
            for rule in list(self.rules):
                if rule["action"] not in CONNECTION_ACTIONS:
                    continue
                rule["hits"] += 1
                if rule["count"] >= 0:
                    rule["count"] -= 1
                    if rule["count"] <= 0:
                        self.rules.remove(rule)
                return rule
        return None

    def take(self, method, verb, path):
        """The matching rules for this request, each consuming one of its count."""
        taken = []
        with self.lock:
            for rule in list(self.rules):
                if rule["action"] in CONNECTION_ACTIONS:
                    continue
                want = str(rule["verb"]).lower()
                if want not in ("*", verb, method.lower()):
                    continue
                if str(rule.get("method", "*")).upper() not in ("*", method):
                    continue
                if not fnmatch.fnmatchcase(path, rule["path"]):
                    continue
                rule["hits"] += 1
                if rule["count"] >= 0:
                    rule["count"] -= 1
                    if rule["count"] <= 0:
                        self.rules.remove(rule)
                taken.append(rule)
        return taken


class Stats:
    def __init__(self):
        self.lock = threading.Lock()
        self.tls_connections = 0
        self.log = []

    def reset(self):
        with self.lock:
            self.tls_connections = 0
            self.log = []


# ---------------------------------------------------------------------------------------------
# The API


class Api:
    def __init__(self, kinds, sim_options):
        self.kinds = kinds
        self.by_path = {}
        self.by_gvk = {}
        self.groups = {}
        for k in kinds:
            self.by_path[(k.group, k.version, k.plural)] = k
            self.by_gvk[(k.api_version, k.kind)] = k
            self.groups.setdefault(k.group, k.version)
        self.store = Store()
        self.faults = Faults()
        self.stats = Stats()
        self.sim = dict(sim_options)
        self.sim_lock = threading.Lock()
        self.sim_events = []
        self.deletion_delays = []     # rules: group, resource, namespace, name, seconds
        self.pending_removal = {}     # key -> monotonic deadline (None = never)
        self.reconciled = {}          # simulation: install key -> resourceVersion handled
        self.passes = 0               # passes of the controllers (tick) completed
        self.passes_cond = threading.Condition()
        self.checkpoint = None        # what rollback restores
        self.tokens = {}              # bearer token -> user
        self.basic = {}               # user -> password
        for ns in ("default", "kube-system", "kube-public", "kube-node-lease"):
            self.seed_object({"apiVersion": "v1", "kind": "Namespace", "metadata": {"name": ns}})

    # -- lookup ---------------------------------------------------------------------------------

    def kind_for(self, api_version, kind_name):
        k = self.by_gvk.get((api_version, kind_name))
        if k is None:
            raise err_bad_request(f'no kind "{kind_name}" is registered for version '
                                  f'"{api_version}"')
        return k

    def kind_by_resource(self, resource, group=None):
        for k in self.kinds:
            if k.plural == resource and (group is None or k.group == group):
                return k
        raise err_bad_request(f'unknown resource "{resource}"')

    # -- encoding -------------------------------------------------------------------------------

    def render(self, kind, obj):
        return struct_order(kind, obj) if kind.builtin else sorted_json(obj)

    def render_list(self, kind, items, rv, cont="", remaining=None):
        if kind.builtin:
            meta = {"resourceVersion": rv}
            if cont:
                meta["continue"] = cont
            if remaining is not None:
                meta["remainingItemCount"] = remaining
            return {"kind": kind.kind + "List", "apiVersion": kind.api_version, "metadata": meta,
                    "items": [struct_order(kind, o, with_type=False) for o in
                              ({k: v for k, v in i.items() if k not in ("kind", "apiVersion")}
                               for i in items)]}
        meta = {"continue": cont, "resourceVersion": rv}
        if remaining is not None:
            meta["remainingItemCount"] = remaining
        return sorted_json({"apiVersion": kind.api_version, "items": items,
                            "kind": kind.kind + "List", "metadata": meta})

    # -- checks ---------------------------------------------------------------------------------

    def namespace_checks(self, kind, ns, name):
        if not kind.namespaced:
            return
        nsobj = self.store.objects.get(("", "namespaces", "", ns))
        if nsobj is None:
            raise ApiError(404, status_failure(404, "NotFound", f'namespaces "{ns}" not found',
                                               {"name": ns, "kind": "namespaces"}))
        if nsobj["metadata"].get("deletionTimestamp"):
            label = f'{kind.group_resource} "{name}"' if name else kind.group_resource
            details = res_details(kind, name, causes=[{
                "reason": "NamespaceTerminating",
                "message": f"namespace {ns} is being terminated",
                "field": "metadata.namespace"}])
            raise ApiError(403, status_failure(
                403, "Forbidden",
                f"{label} is forbidden: unable to create new content in namespace {ns} because "
                "it is being terminated", details))

    def decode_body(self, raw):
        if not raw:
            raise err_bad_request("the request body is empty")
        try:
            return json.loads(raw)
        except (ValueError, UnicodeDecodeError) as e:
            raise err_bad_request(f"the body of the request could not be decoded as JSON: {e}")

    def check_type(self, kind, obj):
        if not isinstance(obj, dict):
            raise err_bad_request("the body of the request must be a JSON object")
        av, kd = obj.get("apiVersion"), obj.get("kind")
        if kd and kd != kind.kind and (not av or av == kind.api_version) and \
                kind.group not in BUILTIN_GROUPS and isinstance(kd, str):
            # A custom resource's endpoint validates the kind like any other field.
            meta = obj.get("metadata") if isinstance(obj.get("metadata"), dict) else {}
            name = meta.get("name") or ""
            body = f'Invalid value: "{kd}": must be {kind.kind}'
            details = {"name": name, "group": kind.group, "kind": kd,
                       "causes": [{"reason": "FieldValueInvalid", "message": body,
                                   "field": "kind"}]}
            if not name:
                del details["name"]
            raise ApiError(422, status_failure(422, "Invalid",
                                               f'{kd}.{kind.group} "{name}" is invalid: kind: {body}',
                                               details))
        if (av and av != kind.api_version) or (kd and kd != kind.kind):
            raise err_bad_request(f"the API version in the data ({av}) does not match the "
                                  f"expected API version ({kind.api_version})" if av and
                                  av != kind.api_version else
                                  f"the kind in the data ({kd}) does not match the expected kind "
                                  f"({kind.kind})")
        obj["apiVersion"] = kind.api_version
        obj["kind"] = kind.kind
        meta = obj.get("metadata")
        if meta is None:
            obj["metadata"] = meta = {}
        if not isinstance(meta, dict):
            raise err_bad_request("metadata must be a JSON object")
        return obj

    # -- create ---------------------------------------------------------------------------------

    def create(self, kind, ns, raw, query, dry_run=False, manager=SIM_MANAGER):
        obj = self.check_type(kind, self.decode_body(raw))
        with self.store.lock:
            return 201, self.render(kind, self._create(kind, ns, obj, dry_run, manager))

    def _create(self, kind, ns, obj, dry_run, manager=SIM_MANAGER, operation="Update"):
        meta = obj["metadata"]
        if kind.namespaced:
            body_ns = meta.get("namespace") or ""
            if body_ns and body_ns != ns:
                raise err_bad_request("the namespace of the provided object does not match the "
                                      "namespace sent on the request")
            meta["namespace"] = ns
        else:
            meta.pop("namespace", None)
        if meta.get("resourceVersion"):
            raise ApiError(500, status_failure(500, "", "resourceVersion should not be set on "
                                                        "objects to be created"))
        generated = False
        if not meta.get("name"):
            if meta.get("generateName"):
                prefix = meta["generateName"][:58]
                alphabet = "bcdfghjklmnpqrstvwxz2456789"
                meta["name"] = prefix + "".join(secrets.choice(alphabet) for _ in range(5))
                generated = True
            else:
                raise err_invalid(kind, "", [("FieldValueRequired", "metadata.name",
                                              "Required value: name or generateName is "
                                              "required")])
        name = meta["name"]
        problems = name_problems(kind, name)
        if problems:
            raise err_invalid(kind, name, [("FieldValueInvalid", "metadata.name",
                                            f"Invalid value: {go_quote(name)}: {p}")
                                           for p in problems])
        self.namespace_checks(kind, ns, name)
        key = (kind.group, kind.plural, meta.get("namespace", ""), name)
        if key in self.store.objects:
            raise err_already_exists(kind, name, generated)
        for field in ("uid", "generation", "creationTimestamp", "deletionTimestamp",
                      "deletionGracePeriodSeconds", "selfLink", "managedFields"):
            meta.pop(field, None)
        meta["uid"] = str(uuid.uuid4())
        meta["creationTimestamp"] = now_rfc3339()
        if kind.is_custom:
            meta["generation"] = 1
            if kind.status:
                obj.pop("status", None)
        self.kind_defaults(kind, obj, None)
        record_managed_fields(kind, None, obj, manager, operation)
        if dry_run:
            meta["resourceVersion"] = str(self.store.rv)
            return obj
        meta["resourceVersion"] = self.store.next_rv()
        self.store.put(kind, obj, "ADDED")
        return obj

    def kind_defaults(self, kind, obj, old):
        if kind.kind == "Namespace":
            obj["metadata"].setdefault("labels", {})["kubernetes.io/metadata.name"] = \
                obj["metadata"]["name"]
            if old is None:
                obj["spec"] = {"finalizers": ["kubernetes"]}
                obj["status"] = {"phase": "Active"}
            else:
                obj["spec"] = old.get("spec", {})
                obj["status"] = old.get("status", {})
        elif kind.kind == "Secret":
            string_data = obj.pop("stringData", None)
            if isinstance(string_data, dict):
                data = obj.setdefault("data", {})
                for k, v in string_data.items():
                    data[k] = base64.b64encode(str(v).encode()).decode()
            if not obj.get("type"):
                obj["type"] = "Opaque"

    # -- read -----------------------------------------------------------------------------------

    def get(self, kind, ns, name):
        with self.store.lock:
            obj = self.store.objects.get((kind.group, kind.plural, ns, name))
            if obj is None:
                raise err_not_found(kind, name)
            return 200, self.render(kind, copy.deepcopy(obj))

    def select(self, kind, ns, query):
        lsel = parse_label_selector(query.get("labelSelector", ""))
        fsel = parse_field_selector(kind, query.get("fieldSelector", ""))
        return lambda o: (labels_match(lsel, o["metadata"].get("labels")) and
                          fields_match(fsel, o) and
                          (ns is None or o["metadata"].get("namespace", "") == ns))

    def list(self, kind, ns, query):
        match = self.select(kind, ns, query)
        limit = 0
        if query.get("limit"):
            try:
                limit = int(query["limit"])
            except ValueError:
                raise err_bad_request(f'invalid limit "{query["limit"]}"')
        start_after = None
        if query.get("continue"):
            try:
                token = json.loads(base64.urlsafe_b64decode(query["continue"].encode()))
                start_after = tuple(token["after"])
            except (ValueError, KeyError, TypeError):
                raise ApiError(400, status_failure(400, "BadRequest",
                                                   "continue key is not valid: incorrect "
                                                   "encoded start resourceVersion (version "
                                                   "meta.k8s.io/v1)"))
        with self.store.lock:
            items = [o for o in self.store.items(kind, ns) if match(o)]
            if start_after is not None:
                items = [o for o in items if (o["metadata"].get("namespace", ""),
                                              o["metadata"]["name"]) > start_after]
            cont, remaining = "", None
            if limit > 0 and len(items) > limit:
                last = items[limit - 1]["metadata"]
                cont = base64.urlsafe_b64encode(json.dumps(
                    {"after": [last.get("namespace", ""), last["name"]]}).encode()).decode()
                if not query.get("labelSelector") and not query.get("fieldSelector"):
                    remaining = len(items) - limit
                items = items[:limit]
            items = copy.deepcopy(items)
            return 200, self.render_list(kind, items, str(self.store.rv), cont, remaining)

    # -- update and patch -----------------------------------------------------------------------

    def update(self, kind, ns, name, raw, subresource, dry_run=False, manager=SIM_MANAGER):
        obj = self.check_type(kind, self.decode_body(raw))
        meta = obj["metadata"]
        if meta.get("name") and meta["name"] != name:
            raise err_bad_request(f"the name of the object ({meta['name']}) does not match the "
                                  f"name on the URL ({name})")
        if kind.namespaced and meta.get("namespace") and meta["namespace"] != ns:
            raise err_bad_request(f"the namespace of the object ({meta['namespace']}) does not "
                                  f"match the namespace on the request ({ns})")
        with self.store.lock:
            key = (kind.group, kind.plural, ns, name)
            old = self.store.objects.get(key)
            if old is None:
                raise err_not_found(kind, name)
            rv = meta.get("resourceVersion") or ""
            if not rv and not kind.unconditional_update:
                raise err_invalid(kind, name, [("FieldValueInvalid", "metadata.resourceVersion",
                                                "Invalid value: 0: must be specified for an "
                                                "update")], resource_slot=True)
            if rv and rv != old["metadata"]["resourceVersion"]:
                raise err_conflict(kind, name, MODIFIED_WHY)
            meta["name"] = name
            if kind.namespaced:
                meta["namespace"] = ns
            return 200, self.render(kind, self._write(kind, key, old, obj, subresource, dry_run,
                                                      manager))

    def patch(self, kind, ns, name, raw, content_type, subresource, query, dry_run=False,
              manager=SIM_MANAGER):
        ctype = content_type.split(";")[0].strip().lower()
        operation = "Apply" if ctype == "application/apply-patch+yaml" else "Update"
        accepted = ("application/json-patch+json, application/merge-patch+json, "
                    "application/apply-patch+yaml")
        if kind.builtin:
            accepted = ("application/json-patch+json, application/merge-patch+json, "
                        "application/strategic-merge-patch+json, application/apply-patch+yaml")
        if ctype not in ("application/merge-patch+json", "application/json-patch+json",
                         "application/apply-patch+yaml") and not (
                ctype == "application/strategic-merge-patch+json" and kind.builtin):
            raise ApiError(415, status_failure(
                415, "UnsupportedMediaType",
                f"the body of the request was in an unknown format - accepted media types "
                f"include: {accepted}"))
        patch = self.decode_body(raw)
        with self.store.lock:
            key = (kind.group, kind.plural, ns, name)
            old = self.store.objects.get(key)
            if old is None:
                if ctype == "application/apply-patch+yaml" and not subresource:
                    obj = self.check_type(kind, patch)
                    obj["metadata"].setdefault("name", name)
                    return 201, self.render(kind, self._create(kind, ns, obj, dry_run, manager,
                                                               operation))
                raise err_not_found(kind, name)
            current = copy.deepcopy(old)
            if ctype == "application/json-patch+json":
                if not isinstance(patch, list):
                    raise err_bad_request("the JSON patch must be a list of operations")
                try:
                    new = json_patch(current, patch)
                except JSONPatchError:
                    raise ApiError(422, status_failure(
                        422, "Invalid", "the server rejected our request due to an error in our "
                                        "request"))
            else:
                if not isinstance(patch, dict):
                    raise err_bad_request("the patch must be a JSON object")
                want_rv = (patch.get("metadata") or {}).get("resourceVersion") \
                    if isinstance(patch.get("metadata"), dict) else None
                if want_rv and want_rv != old["metadata"]["resourceVersion"]:
                    raise err_conflict(kind, name, MODIFIED_WHY)
                if ctype == "application/strategic-merge-patch+json":
                    new = strategic_merge_patch(current, patch)
                else:
                    new = merge_patch(current, patch)
            if not isinstance(new, dict):
                raise err_bad_request("the patched object is not a JSON object")
            new = self.check_type(kind, new)
            meta = new["metadata"]
            if meta.get("name") != name:
                raise err_bad_request(f"the name of the object ({meta.get('name')}) does not "
                                      f"match the name on the URL ({name})")
            if kind.namespaced and meta.get("namespace") != ns:
                raise err_bad_request(f"the namespace of the object ({meta.get('namespace')}) "
                                      f"does not match the namespace on the request ({ns})")
            return 200, self.render(kind, self._write(kind, key, old, new, subresource, dry_run,
                                                      manager, operation))

    def _write(self, kind, key, old, new, subresource, dry_run, manager=SIM_MANAGER,
               operation="Update"):
        """The common update pipeline: server-owned fields, status handling, finalizers,
        generation, no-op detection and removal when the last finalizer goes."""
        name = key[3]
        meta = new["metadata"]
        old_meta = old["metadata"]
        if meta.get("uid") and meta["uid"] != old_meta["uid"]:
            raise err_conflict(kind, name, f"Precondition failed: UID in precondition: "
                                           f"{meta['uid']}, UID in object meta: {old_meta['uid']}")
        if subresource == "status":
            status = new.get("status")
            new = copy.deepcopy(old)
            if status is None:
                new.pop("status", None)
            else:
                new["status"] = status
            meta = new["metadata"]
        elif kind.status and kind.is_custom:
            if "status" in old:
                new["status"] = copy.deepcopy(old["status"])
            else:
                new.pop("status", None)
        for field in ("uid", "creationTimestamp", "deletionTimestamp",
                      "deletionGracePeriodSeconds", "generation"):
            if field in old_meta:
                meta[field] = old_meta[field]
            else:
                meta.pop(field, None)
        meta.pop("selfLink", None)
        meta.pop("managedFields", None)
        if "managedFields" in old_meta:
            meta["managedFields"] = copy.deepcopy(old_meta["managedFields"])
        meta["resourceVersion"] = old_meta["resourceVersion"]
        if kind.namespaced:
            meta["namespace"] = key[2]
        if subresource != "status":
            self.kind_defaults(kind, new, old)
        deleting = bool(old_meta.get("deletionTimestamp"))
        if deleting:
            added = [f for f in meta.get("finalizers") or []
                     if f not in (old_meta.get("finalizers") or [])]
            if added:
                quoted = ", ".join(go_quote(f) for f in added)
                raise err_invalid(kind, name, [(
                    "FieldValueForbidden", "metadata.finalizers",
                    "Forbidden: no new finalizers can be added if the object is being deleted, "
                    f"found new finalizers []string{{{quoted}}}")])
        if not meta.get("finalizers"):
            meta.pop("finalizers", None)
        if new == old:
            return copy.deepcopy(old)
        record_managed_fields(kind, old, new, manager, operation, subresource)
        if kind.is_custom and "generation" in meta:
            def outside_meta(o):
                return {k: v for k, v in o.items()
                        if k not in ("metadata", "status" if kind.status else "")}
            if outside_meta(new) != outside_meta(old):
                meta["generation"] = old_meta.get("generation", 0) + 1
        if dry_run:
            return new
        meta["resourceVersion"] = self.store.next_rv()
        if deleting and not meta.get("finalizers") and not self.removal_pending(key):
            self.store.objects[key] = new
            self.store.remove(kind, key)
            return new
        self.store.put(kind, new, "MODIFIED")
        return new

    def removal_pending(self, key):
        if key not in self.pending_removal:
            return False
        deadline = self.pending_removal[key]
        return deadline is None or time.monotonic() < deadline

    # -- delete ---------------------------------------------------------------------------------

    def delete(self, kind, ns, name, raw, query, dry_run=False):
        options = {}
        if raw:
            options = self.decode_body(raw)
            if not isinstance(options, dict):
                raise err_bad_request("the delete options must be a JSON object")
            if options.get("dryRun") == ["All"]:
                dry_run = True
        with self.store.lock:
            key = (kind.group, kind.plural, ns, name)
            obj = self.store.objects.get(key)
            if obj is None:
                raise err_not_found(kind, name)
            pre = options.get("preconditions") or {}
            meta = obj["metadata"]
            if pre.get("uid") and pre["uid"] != meta["uid"]:
                raise err_conflict(kind, name, f"Precondition failed: UID in precondition: "
                                               f"{pre['uid']}, UID in object meta: {meta['uid']}")
            if pre.get("resourceVersion") and pre["resourceVersion"] != meta["resourceVersion"]:
                raise err_conflict(kind, name, f"Precondition failed: ResourceVersion in "
                                               f"precondition: {pre['resourceVersion']}, "
                                               f"ResourceVersion in object meta: "
                                               f"{meta['resourceVersion']}")
            if dry_run:
                return 200, self.render(kind, copy.deepcopy(obj))
            return self._delete(kind, key, obj)

    def _delete(self, kind, key, obj):
        meta = obj["metadata"]
        delay = self.deletion_delay(kind, key)
        keep = bool(meta.get("finalizers")) or kind.kind == "Namespace" or (
            delay is not None and delay != 0)
        if keep:
            if not meta.get("deletionTimestamp"):
                new = copy.deepcopy(obj)
                nmeta = new["metadata"]
                nmeta["deletionTimestamp"] = now_rfc3339()
                nmeta["deletionGracePeriodSeconds"] = 0
                if nmeta.get("generation"):
                    nmeta["generation"] += 1
                if kind.kind == "Namespace":
                    new.setdefault("status", {})["phase"] = "Terminating"
                nmeta["resourceVersion"] = self.store.next_rv()
                if delay is not None and delay != 0:
                    self.pending_removal[key] = None if delay < 0 else time.monotonic() + delay
                self.store.put(kind, new, "MODIFIED")
                obj = new
            return 200, self.render(kind, copy.deepcopy(obj))
        self.store.remove(kind, key)
        self.pending_removal.pop(key, None)
        details = res_details(kind, meta["name"], uid=meta.get("uid"))
        return 200, {"kind": "Status", "apiVersion": "v1", "metadata": {}, "status": "Success",
                     "details": details}

    def deletion_delay(self, kind, key):
        for rule in reversed(self.deletion_delays):
            if rule.get("resource", "*") not in ("*", kind.plural):
                continue
            if rule.get("group", "*") not in ("*", kind.group):
                continue
            if rule.get("namespace", "*") not in ("*", key[2]):
                continue
            if rule.get("name", "*") not in ("*", key[3]):
                continue
            return float(rule.get("seconds", 0))
        return None

    def delete_collection(self, kind, ns, query):
        match = self.select(kind, ns, query)
        with self.store.lock:
            deleted = []
            for obj in list(self.store.items(kind, ns)):
                if not match(obj):
                    continue
                meta = obj["metadata"]
                key = (kind.group, kind.plural, meta.get("namespace", ""), meta["name"])
                self._delete(kind, key, obj)
                deleted.append(copy.deepcopy(obj))
            return 200, self.render_list(kind, deleted, str(self.store.rv))

    # -- direct access for seeding and tests ------------------------------------------------------

    def seed_object(self, obj):
        if not isinstance(obj, dict) or not obj.get("apiVersion") or not obj.get("kind"):
            raise err_bad_request("every seeded object needs apiVersion and kind")
        kind = self.kind_for(obj["apiVersion"], obj["kind"])
        obj = copy.deepcopy(obj)
        meta = obj.setdefault("metadata", {})
        if not meta.get("name"):
            raise err_bad_request("every seeded object needs metadata.name")
        with self.store.lock:
            if kind.namespaced:
                ns = meta.setdefault("namespace", "default") or "default"
                meta["namespace"] = ns
                if ("", "namespaces", "", ns) not in self.store.objects:
                    self.seed_object({"apiVersion": "v1", "kind": "Namespace",
                                      "metadata": {"name": ns}})
            else:
                meta.pop("namespace", None)
            key = (kind.group, kind.plural, meta.get("namespace", ""), meta["name"])
            old = self.store.objects.get(key)
            meta.setdefault("uid", old["metadata"]["uid"] if old else str(uuid.uuid4()))
            meta.setdefault("creationTimestamp", now_rfc3339())
            if kind.is_custom:
                meta.setdefault("generation", 1)
            if kind.kind == "Namespace":
                meta.setdefault("labels", {})["kubernetes.io/metadata.name"] = meta["name"]
                obj.setdefault("spec", {"finalizers": ["kubernetes"]})
                obj.setdefault("status", {"phase": "Active"})
            if kind.kind == "Secret":
                self.kind_defaults(kind, obj, None)
            meta["resourceVersion"] = self.store.next_rv()
            self.store.put(kind, obj, "MODIFIED" if old else "ADDED")
            return self.render(kind, copy.deepcopy(obj))

    def seed_document(self, doc):
        if isinstance(doc, list):
            return [r for d in doc for r in self.seed_document(d)]
        if isinstance(doc, dict) and isinstance(doc.get("items"), list) and \
                str(doc.get("kind", "")).endswith("List"):
            return self.seed_document(doc["items"])
        return [self.seed_object(doc)]

    # -- controllers ----------------------------------------------------------------------------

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

    def take_checkpoint(self):
        self.settle()
        with self.store.lock:
            self.checkpoint = (copy.deepcopy(self.store.objects), dict(self.sim),
                               dict(self.tokens))

    def rollback(self):
        """Puts objects, simulation settings and tokens back as they were at the checkpoint;
        faults, deletion delays and the request log are cleared. Objects made since are
        removed, changed ones stored again (with a new resourceVersion), as watchers see it."""
        if self.checkpoint is None:
            raise err_bad_request("no checkpoint was taken")
        objects, sim, tokens = self.checkpoint
        self.settle()
        with self.faults.lock:
            self.faults.rules = []
        with self.store.lock:
            self.deletion_delays = []
            self.pending_removal.clear()
            for key in [k for k in self.store.objects if k not in objects]:
                self.store.remove(self.by_path_key(key), key)
            for key, obj in objects.items():
                if self.store.objects.get(key) != obj:
                    new = copy.deepcopy(obj)
                    new["metadata"]["resourceVersion"] = self.store.next_rv()
                    self.store.put(self.by_path_key(key), new,
                                   "MODIFIED" if key in self.store.objects else "ADDED")
            self.sim = dict(sim)
            self.reconciled.clear()
            self.tokens = dict(tokens)
        self.settle()
        self.stats.reset()

    def by_path_key(self, key):
        for k in self.kinds:
            if k.group == key[0] and k.plural == key[1]:
                return k
        raise KeyError(key)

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
                                              ready_status, ready_message)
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
                              ready_status, ready_message):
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
            if release is None:
                cond = self.condition("Ready", "False", "ReleaseNotFound", message, 1, prev)
            else:
                cond = self.condition("Ready", ready_status,
                                      "Ready" if ready_status == "True" else "NotReady",
                                      ready_message, 1, prev)
            cstatus["conditions"] = [cond]
            cstatus["activeAddonInstall"] = {"name": m["name"], "namespace": ns}
            if release is not None:
                cstatus["releaseRef"] = {"name": release["metadata"]["name"],
                                         "namespace": release["metadata"]["namespace"]}
            if spec.get("addonConfigNameTemplate"):
                cstatus["addonConfigName"] = spec["addonConfigNameTemplate"]
            cspec = {"addonRef": {"name": addon}, "clusterName": cname}
            if spec.get("paused"):
                cspec["paused"] = True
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


# ---------------------------------------------------------------------------------------------
# Discovery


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


# ---------------------------------------------------------------------------------------------
# HTTP


class Request:
    pass


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "apiserver-test"
    sys_version = ""
    timeout = 300

    # Everything goes through one dispatcher.
    def do_GET(self):
        self.dispatch()

    do_POST = do_PUT = do_PATCH = do_DELETE = do_HEAD = do_OPTIONS = do_GET

    def log_message(self, fmt, *args):
        if self.server.state.verbose:
            sys.stderr.write("%s %s\n" % (self.address_string(), fmt % args))

    @property
    def api(self):
        return self.server.state.api

    def read_body(self):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            data = b""
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return data
                data += self.rfile.read(size)
                self.rfile.readline()
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def record_pending(self, code):
        """Logs the request being answered, before its answer leaves: a client that has read the
        answer must find the request in the log."""
        entry, self.pending_entry = getattr(self, "pending_entry", None), None
        if entry is None:
            return
        entry["code"] = code
        entry["seconds"] = round(time.monotonic() - self.pending_started, 4)
        with self.server.state.api.stats.lock:
            self.server.state.api.stats.log.append(entry)

    def send_bytes(self, code, body, content_type="application/json", headers=None):
        self.record_pending(code)
        if self.command == "HEAD":
            body_out = b""
        else:
            body_out = body
        accept_enc = self.headers.get("Accept-Encoding", "")
        extra = dict(headers or {})
        if len(body_out) > 128 * 1024 and "gzip" in accept_enc:
            body_out = gzip.compress(body_out)
            extra["Content-Encoding"] = "gzip"
        self.send_response(code)
        self.send_header("Content-Type", content_type)
        self.send_header("Cache-Control", "no-cache, private")
        for k, v in extra.items():
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body_out)))
        self.end_headers()
        self.wfile.write(body_out)

    def pretty(self, query):
        ua = self.headers.get("User-Agent", "")
        return query.get("pretty") in ("true", "1") or ua.startswith(("curl", "Wget",
                                                                     "Mozilla/5.0"))

    def drop_connection(self):
        self.close_connection = True
        try:
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                       b"\x01\x00\x00\x00\x00\x00\x00\x00")
        except OSError:
            pass
        try:
            socket.socket.shutdown(self.connection, socket.SHUT_RDWR)
        except OSError:
            pass

    def authenticate(self):
        """The user name, or None. Any one valid credential is enough, as with the real
        server's union of authenticators."""
        state = self.server.state
        if self.server.control:
            auth = self.headers.get("Authorization", "")
            if secrets.compare_digest(auth.encode(), f"Bearer {state.control_token}".encode()):
                return "control", "control"
            return None, None
        try:
            cert = self.connection.getpeercert()
        except (AttributeError, ValueError):
            cert = None
        if cert:
            cn = ""
            for rdn in cert.get("subject", ()):
                for k, v in rdn:
                    if k == "commonName":
                        cn = v
            return cn or "x509", "x509"
        auth = self.headers.get("Authorization", "")
        if auth.startswith("Bearer "):
            token = auth[len("Bearer "):].strip()
            with state.auth_lock:
                for known, user in self.api.tokens.items():
                    if secrets.compare_digest(known.encode(), token.encode()):
                        return user, "token"
        elif auth.startswith("Basic "):
            try:
                user, _, password = base64.b64decode(auth[6:].strip()).decode().partition(":")
            except (ValueError, UnicodeDecodeError):
                return None, None
            with state.auth_lock:
                known = self.api.basic.get(user)
            if known is not None and secrets.compare_digest(known.encode(), password.encode()):
                return user, "basic"
        return None, None

    def dispatch(self):
        state = self.server.state
        started = time.monotonic()
        split = urllib.parse.urlsplit(self.path)
        path = split.path
        query = {k: v[-1] for k, v in urllib.parse.parse_qs(split.query,
                                                            keep_blank_values=True).items()}
        body = self.read_body()
        user, method = self.authenticate()
        is_control = self.server.control or path.startswith("/_test/")
        entry = None
        if not is_control:
            entry = {"method": self.command, "path": path, "query": split.query,
                     "verb": "", "user": user or "", "auth": method or "",
                     "userAgent": self.headers.get("User-Agent", ""),
                     "contentType": self.headers.get("Content-Type", ""),
                     "accept": self.headers.get("Accept", ""),
                     "acceptEncoding": self.headers.get("Accept-Encoding", ""),
                     "impersonate": [[k, v] for k, v in self.headers.items()
                                     if k.lower().startswith("impersonate-")],
                     "body": body.decode("utf-8", "replace")[:65536], "code": 0}
        self.pending_entry, self.pending_started = entry, started
        try:
            if user is None:
                raise ApiError(401, status_failure(401, "Unauthorized", "Unauthorized"))
            if is_control:
                code, payload, ctype = self.control(path, query, body)
                self.send_bytes(code, payload, ctype)
                return
            verb = self.verb_for(path, query)
            entry["verb"] = verb
            after_drop = False
            for rule in self.api.faults.take(self.command, verb, path):
                action = rule["action"]
                if action == "delay":
                    time.sleep(float(rule.get("seconds", 1)))
                elif action == "settle":
                    self.api.settle()
                elif action == "drop":
                    if rule.get("afterProcessing"):
                        after_drop = True
                        continue
                    # Logged before the connection goes: a client that sees it closed finds
                    # the request in the log.
                    self.record_pending(-1)
                    self.drop_connection()
                    return
                elif action == "status":
                    code = int(rule.get("code", 500))
                    headers = {}
                    if rule.get("retryAfter") is not None:
                        headers["Retry-After"] = str(rule["retryAfter"])
                    if "raw" in rule:
                        raise ApiError(code, rule["raw"],
                                       rule.get("contentType", "text/plain; charset=utf-8"),
                                       headers)
                    details = rule.get("details")
                    if rule.get("retryAfter") is not None:
                        details = dict(details or {})
                        details["retryAfterSeconds"] = int(rule["retryAfter"])
                    raise ApiError(code, status_failure(code, rule.get("reason", ""),
                                                        rule.get("message", ""), details),
                                   headers=headers)
                elif action == "hang":
                    # Reads the request and never answers; the connection stays open.
                    entry["code"] = -1
                    self.close_connection = True
                    self.record_pending(-1)
                    wait_for_close(self.connection, float(rule.get("seconds", 600)))
                    return
                elif action == "gzipBomb":
                    # A small compressed answer that inflates to "bytes" zero bytes.
                    payload = gzip_bomb(int(rule.get("bytes", 1 << 30)))
                    entry["code"] = 200
                    self.record_pending(200)
                    self.send_response(200)
                    self.send_header("Content-Type", "application/json")
                    self.send_header("Content-Encoding", "gzip")
                    self.send_header("Content-Length", str(len(payload)))
                    self.end_headers()
                    self.wfile.write(payload)
                    return
                elif action == "endlessBody":
                    # A chunked answer that never ends, "chunkBytes" at a time, until the
                    # client goes away; with "pauseSeconds" the headers come, then nothing.
                    entry["code"] = 200
                    self.close_connection = True
                    self.record_pending(200)
                    self.send_response(200)
                    self.send_header("Content-Type", "application/json")
                    self.send_header("Transfer-Encoding", "chunked")
                    self.end_headers()
                    if rule.get("pauseSeconds"):
                        self.wfile.flush()
                        wait_for_close(self.connection, float(rule["pauseSeconds"]))
                        return
                    chunk = b" " * int(rule.get("chunkBytes", 65536))
                    frame = b"%x\r\n" % len(chunk) + chunk + b"\r\n"
                    # With "dropAfterBytes" the connection is cut once that much has gone out.
                    left = int(rule.get("dropAfterBytes", -1))
                    try:
                        while left != 0:
                            self.wfile.write(frame if left < 0 else frame[:min(left, len(frame))])
                            left = -1 if left < 0 else max(0, left - len(frame))
                        self.wfile.flush()
                        self.drop_connection()
                    except (OSError, ssl.SSLError):
                        pass
                    return
                elif action == "admission":
                    code = max(int(rule.get("code", 403)), 400)
                    name = rule.get("name", "validate.example.com")
                    if rule.get("message"):
                        msg = f'admission webhook "{name}" denied the request: {rule["message"]}'
                    elif rule.get("reason"):
                        msg = f'admission webhook "{name}" denied the request: {rule["reason"]}'
                    else:
                        msg = f'admission webhook "{name}" denied the request without explanation'
                    raise ApiError(code, status_failure(code, rule.get("reason", "Forbidden"),
                                                        msg, rule.get("details")))
            code, payload = self.route(path, query, body, verb)
            if after_drop:
                self.record_pending(-1)
                self.drop_connection()
                return
            if payload is None:  # streamed (watch)
                entry["code"] = code
                return
            if isinstance(payload, bytes):
                self.send_bytes(code, payload, "text/plain; charset=utf-8")
            elif path == "/version":
                self.send_bytes(code, encode_json(payload, pretty=True, newline=False))
            else:
                self.send_bytes(code, encode_json(payload, pretty=self.pretty(query)))
            entry["code"] = code
        except ApiError as e:
            if entry is not None:
                entry["code"] = e.code
            if isinstance(e.body, str):
                self.send_bytes(e.code, e.body.encode(), e.content_type, e.headers)
            else:
                self.send_bytes(e.code, encode_json(e.body, pretty=self.pretty(query)),
                                e.content_type, e.headers)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            self.close_connection = True
        except Exception as e:  # a fault of this server: say so, keep serving
            if entry is not None:
                entry["code"] = 500
            import traceback
            traceback.print_exc()
            self.send_bytes(500, encode_json(status_failure(
                500, "InternalError", f"Internal error occurred: {e}",
                {"causes": [{"message": str(e)}]})))
        finally:
            # Dropped connections and watches send no single answer; they are logged now.
            if entry is not None:
                self.record_pending(entry["code"])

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
        # The writer the server records in managedFields.
        manager = query.get("fieldManager") or self.headers.get("User-Agent", "").split("/")[0][:128]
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

    # -- control API ----------------------------------------------------------------------------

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
                              "clusterAddonMessage"):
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


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64

    def __init__(self, address, state, sslctx, control):
        self.state = state
        self.sslctx = sslctx
        self.control = control
        super().__init__(address, Handler)

    def process_request_thread(self, request, client_address):
        try:
            # Headers and body go out in separate writes; without TCP_NODELAY every reply
            # waits for the client's delayed acknowledgement (about 40 ms a request).
            try:
                request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            except OSError:
                pass
            stall = self.state.api.faults.take_connection() if self.sslctx is not None else None
            if stall is not None:
                # Accepts the connection and never answers the TLS handshake.
                wait_for_close(request, float(stall.get("seconds", 600)))
                return
            if self.sslctx is not None:
                request.settimeout(10)
                try:
                    tls = self.sslctx.wrap_socket(request, server_side=True,
                                                  do_handshake_on_connect=False)
                    tls.do_handshake()
                except (ssl.SSLError, OSError):
                    request.close()
                    return
                with self.state.api.stats.lock:
                    self.state.api.stats.tls_connections += 1
                tls.settimeout(None)
                request = tls
            self.finish_request(request, client_address)
        except Exception:
            self.handle_error(request, client_address)
        finally:
            self.shutdown_request(request)

    def handle_error(self, request, client_address):
        if self.state.verbose:
            super().handle_error(request, client_address)


# ---------------------------------------------------------------------------------------------
# Certificates and process set-up

OPENSSL_CONFIG = """
[req]
distinguished_name = dn
prompt = no
[dn]
CN = unused
[ca_ext]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign,digitalSignature
subjectKeyIdentifier = hash
[server_ext]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1,DNS:localhost
authorityKeyIdentifier = keyid
[client_ext]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = clientAuth
authorityKeyIdentifier = keyid
"""


def make_certificates(folder, client_subject):
    cnf = os.path.join(folder, "openssl.cnf")
    with open(cnf, "w") as f:
        f.write(OPENSSL_CONFIG)
    base = ["openssl", "req", "-x509", "-new", "-newkey", "ec", "-pkeyopt",
            "ec_paramgen_curve:prime256v1", "-nodes", "-days", "3", "-config", cnf]
    p = lambda n: os.path.join(folder, n)  # noqa: E731
    commands = [
        base + ["-keyout", p("ca.key"), "-out", p("ca.crt"), "-subj", "/CN=apiserver-test-ca",
                "-extensions", "ca_ext"],
        base + ["-keyout", p("server.key"), "-out", p("server.crt"), "-subj", "/CN=127.0.0.1",
                "-extensions", "server_ext", "-CA", p("ca.crt"), "-CAkey", p("ca.key")],
        base + ["-keyout", p("client.key"), "-out", p("client.crt"), "-subj", client_subject,
                "-extensions", "client_ext", "-CA", p("ca.crt"), "-CAkey", p("ca.key")],
    ]
    for i, cmd in enumerate(commands):
        if i == 0:
            run = subprocess.run(cmd, capture_output=True, text=True)
            if run.returncode != 0:
                raise SystemExit(f"openssl failed: {run.stderr.strip()}")
            procs = []
        else:
            procs.append(subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                          text=True))
    for proc in procs:
        _, err = proc.communicate()
        if proc.returncode != 0:
            raise SystemExit(f"openssl failed: {err.strip()}")
    for key in ("ca.key", "server.key", "client.key"):
        os.chmod(p(key), 0o600)


def write_private(path, text):
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "w") as f:
        f.write(text)


def b64file(path):
    with open(path, "rb") as f:
        return base64.b64encode(f.read()).decode()


class State:
    def __init__(self, args):
        self.args = args
        self.verbose = args.verbose
        self.stopping = False
        self.auth_lock = threading.Lock()
        self.port = 0
        self.control_port = 0
        self.control_token = secrets.token_hex(24)
        self.api = Api(make_kinds(args.group), {
            "enabled": args.simulate, "group": args.group, "delaySeconds": args.sim_delay,
            "clusterAddonReady": "True", "clusterAddonMessage": ""})

    def info(self):
        d = self.args.dir
        return {"url": f"https://127.0.0.1:{self.port}", "port": self.port,
                "controlPort": self.control_port, "dir": d, "group": self.args.group,
                "ca": os.path.join(d, "ca.crt"), "clientCert": os.path.join(d, "client.crt"),
                "clientKey": os.path.join(d, "client.key"),
                "tokenFile": os.path.join(d, "token"),
                "basicUser": self.basic_user, "basicPasswordFile": os.path.join(
                    d, "basic-password"),
                "controlTokenFile": os.path.join(d, "control-token"),
                "pid": os.getpid()}


def write_kubeconfig(path, state):
    d = state.args.dir
    text = f"""apiVersion: v1
clusters:
- cluster:
    certificate-authority-data: {b64file(os.path.join(d, "ca.crt"))}
    server: https://127.0.0.1:{state.port}
  name: apiserver-test
contexts:
- context:
    cluster: apiserver-test
    namespace: default
    user: apiserver-test-admin
  name: apiserver-test
current-context: apiserver-test
kind: Config
preferences: {{}}
users:
- name: apiserver-test-admin
  user:
    client-certificate-data: {b64file(os.path.join(d, "client.crt"))}
    client-key-data: {b64file(os.path.join(d, "client.key"))}
"""
    write_private(path, text)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--port", type=int, default=0, help="HTTPS port (0 = pick a free one)")
    ap.add_argument("--control-port", type=int, default=0,
                    help="plain-HTTP control port on 127.0.0.1 (0 = pick a free one, "
                         "-1 = none)")
    ap.add_argument("--dir", help="run folder for certificates and credentials "
                                  "(default: a new temporary folder, removed on exit)")
    ap.add_argument("--group", default="addons.quib.dev", help="API group of the addon kinds")
    ap.add_argument("--token", action="append", default=[],
                    help="accepted bearer token, as TOKEN or TOKEN,USER (repeatable)")
    ap.add_argument("--token-file", action="append", default=[],
                    help="file of accepted tokens, one TOKEN[,USER[,...]] per line")
    ap.add_argument("--basic-auth", action="append", default=[],
                    help="accepted USER:PASSWORD for basic authentication (repeatable)")
    ap.add_argument("--client-subject", default="/O=system:masters/CN=apiserver-test-admin",
                    help="subject of the client certificate made for this run")
    ap.add_argument("--seed", action="append", default=[],
                    help="JSON file with objects to load (an object, an array or a List)")
    ap.add_argument("--simulate", action="store_true",
                    help="start with the platform controller simulation switched on")
    ap.add_argument("--sim-delay", type=float, default=0.0,
                    help="seconds the simulation waits after a change before it reacts")
    ap.add_argument("--kubeconfig", help="also write a kubeconfig (client certificate) here")
    ap.add_argument("--ready-file", help="write KEY=VALUE lines describing the server here "
                                         "once it accepts connections (default DIR/server.env)")
    ap.add_argument("--verbose", action="store_true", help="log every request on stderr")
    args = ap.parse_args(argv)

    own_dir = False
    if not args.dir:
        args.dir = tempfile.mkdtemp(prefix="apiserver-")
        own_dir = True
    os.makedirs(args.dir, exist_ok=True)
    os.chmod(args.dir, 0o700)
    args.dir = os.path.abspath(args.dir)

    state = State(args)
    api = state.api
    make_certificates(args.dir, args.client_subject)

    for spec in args.token:
        token, _, user = spec.partition(",")
        api.tokens[token] = user or "token-user"
    for path in args.token_file:
        with open(path) as f:
            for line in f:
                fields = [x.strip() for x in line.strip().split(",")]
                if fields and fields[0]:
                    api.tokens[fields[0]] = fields[1] if len(fields) > 1 and fields[1] \
                        else "token-user"
    for spec in args.basic_auth:
        user, sep, password = spec.partition(":")
        if not sep:
            ap.error("--basic-auth takes USER:PASSWORD")
        api.basic[user] = password
    # Credentials of this run, for the fixture and for manual use; kept in files with mode 0600.
    run_token = secrets.token_hex(20)
    api.tokens[run_token] = "apiserver-test-token-user"
    write_private(os.path.join(args.dir, "token"), run_token + "\n")
    state.basic_user = "apiserver-test-basic-user"
    run_password = secrets.token_hex(16)
    api.basic[state.basic_user] = run_password
    write_private(os.path.join(args.dir, "basic-password"), run_password + "\n")
    write_private(os.path.join(args.dir, "control-token"), state.control_token + "\n")

    for path in args.seed:
        with open(path) as f:
            try:
                api.seed_document(json.load(f))
            except ApiError as e:
                raise SystemExit(f"seed file {path}: {e}")

    sslctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    sslctx.minimum_version = ssl.TLSVersion.TLSv1_2
    sslctx.load_cert_chain(os.path.join(args.dir, "server.crt"),
                           os.path.join(args.dir, "server.key"))
    sslctx.load_verify_locations(os.path.join(args.dir, "ca.crt"))
    sslctx.verify_mode = ssl.CERT_OPTIONAL
    sslctx.set_alpn_protocols(["http/1.1"])

    httpd = Server(("127.0.0.1", args.port), state, sslctx, control=False)
    state.port = httpd.server_address[1]
    servers = [httpd]
    if args.control_port >= 0:
        ctl = Server(("127.0.0.1", args.control_port), state, None, control=True)
        state.control_port = ctl.server_address[1]
        servers.append(ctl)

    threads = [threading.Thread(target=s.serve_forever, kwargs={"poll_interval": 0.1},
                                daemon=True) for s in servers]
    for t in threads:
        t.start()

    def controller_loop():
        while not state.stopping:
            with api.store.cond:
                api.store.cond.wait(0.02)
            try:
                api.tick()
            except Exception:
                import traceback
                traceback.print_exc()
            api.count_pass()
    threading.Thread(target=controller_loop, daemon=True).start()

    if args.kubeconfig:
        write_kubeconfig(args.kubeconfig, state)
    info = state.info()
    ready = args.ready_file or os.path.join(args.dir, "server.env")
    tmp = ready + ".tmp"
    with open(tmp, "w") as f:
        for k, v in info.items():
            f.write(f"{k}={v}\n")
    os.replace(tmp, ready)
    print(json.dumps(info), flush=True)

    done = threading.Event()

    def stop(*_):
        done.set()
    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    while not done.wait(0.5):
        pass
    state.stopping = True
    for s in servers:
        s.shutdown()
        s.server_close()
    if own_dir:
        shutil.rmtree(args.dir, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
