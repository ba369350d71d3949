#!/usr/bin/env python3
"""Sends the same requests to the real control plane and to the look-alike test API server
(tests/apiserver) and prints where their answers differ: status code, body (values that differ by
nature, such as UIDs and times, masked) and key order.

    tests/cluster/compare_lookalike.py CLUSTER_DIR [GROUP]

CLUSTER_DIR is a folder in which `tests/cluster/run start` runs a control plane; the look-alike
is started here and stopped at the end."""

import json
import os
import signal
import ssl
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
LOOKALIKE = os.path.join(HERE, "..", "apiserver", "apiserver.py")
VOLATILE = {"uid", "resourceVersion", "creationTimestamp", "time", "deletionTimestamp",
            "lastTransitionTime", "generation", "continue", "remainingItemCount"}


def read_env(path):
    out = {}
    with open(path) as f:
        for line in f:
            key, _, value = line.strip().partition("=")
            out[key] = value
    return out


class Server:
    def __init__(self, url, token, ca):
        self.url, self.token = url, token
        self.ctx = ssl.create_default_context(cafile=ca)

    def call(self, method, path, body=None, content_type="application/json", token=None):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.url + path, data=data, method=method)
        req.add_header("Authorization", "Bearer " + (token or self.token))
        if data is not None:
            req.add_header("Content-Type", content_type)
        try:
            with urllib.request.urlopen(req, context=self.ctx, timeout=30) as r:
                return r.status, r.read().decode()
        except urllib.error.HTTPError as e:
            return e.code, e.read().decode()


def mask(value):
    if isinstance(value, dict):
        return {k: ("<masked>" if k in VOLATILE else mask(v)) for k, v in value.items()}
    if isinstance(value, list):
        return [mask(v) for v in value]
    return value


def keys_in_order(value, path=""):
    """The key order of every object in value, as "path: k1,k2,..." lines."""
    out = []
    if isinstance(value, dict):
        out.append(f"{path or '.'}: {','.join(value.keys())}")
        for k, v in value.items():
            out += keys_in_order(v, f"{path}.{k}")
    elif isinstance(value, list) and value:
        out += keys_in_order(value[0], f"{path}[0]")
    return out


def requests(group):
    api = f"/apis/{group}/v1alpha1/namespaces/cmp"
    addon = {"apiVersion": f"{group}/v1alpha1", "kind": "Addon",
             "metadata": {"name": "one", "namespace": "cmp", "labels": {"a": "b"}},
             "spec": {"description": "first", "displayName": "One"}}
    no_name = {"apiVersion": f"{group}/v1alpha1", "kind": "Addon", "metadata": {"namespace": "cmp"}}
    bad_name = dict(addon, metadata={"name": "Bad_Name", "namespace": "cmp"})
    wrong_kind = dict(addon, kind="AddonRelease")
    cm = {"apiVersion": "v1", "kind": "ConfigMap", "metadata": {"name": "cm", "namespace": "cmp"},
          "data": {"k": "v"}}
    ai = {"apiVersion": f"{group}/v1alpha1", "kind": "AddonInstall",
          "metadata": {"name": "ai", "namespace": "cmp", "finalizers": ["example.com/hold"]},
          "spec": {"addonRef": {"name": "one"}, "clusters": []}, "status": {"conditions": []}}
    return [
        ("create namespace", "POST", "/api/v1/namespaces",
         {"apiVersion": "v1", "kind": "Namespace", "metadata": {"name": "cmp"}}),
        ("create addon", "POST", f"{api}/addons", addon),
        ("create addon again", "POST", f"{api}/addons", addon),
        ("create without name", "POST", f"{api}/addons", no_name),
        ("create with invalid name", "POST", f"{api}/addons", bad_name),
        ("create with another kind in the body", "POST", f"{api}/addons", wrong_kind),
        ("create with undeclared fields, fieldValidation=Strict", "POST",
         f"{api}/addons?fieldValidation=Strict",
         dict(addon, metadata={"name": "strict", "namespace": "cmp", "bogus": "x"},
              spec={"description": "d", "zz": 1, "icons": [{"x": 1}]})),
        ("create with a resourceVersion", "POST", f"{api}/addons",
         dict(addon, metadata={"name": "rv", "namespace": "cmp", "resourceVersion": "7"})),
        ("create in a missing namespace", "POST", f"/apis/{group}/v1alpha1/namespaces/nowhere/addons",
         dict(addon, metadata={"name": "x", "namespace": "nowhere"})),
        ("get addon", "GET", f"{api}/addons/one", None),
        ("get missing addon", "GET", f"{api}/addons/nope", None),
        ("get missing configmap", "GET", "/api/v1/namespaces/cmp/configmaps/nope", None),
        ("get missing namespace", "GET", "/api/v1/namespaces/nope", None),
        ("get unknown resource", "GET", f"{api}/nothings/x", None),
        ("list addons", "GET", f"{api}/addons", None),
        ("list addons, bad selector", "GET", f"{api}/addons?labelSelector=a%3D%3D%3Db", None),
        ("list addons, all namespaces", "GET", f"/apis/{group}/v1alpha1/addons?labelSelector=a%3Db", None),
        ("update without resourceVersion", "PUT", f"{api}/addons/one", addon),
        ("update with a stale resourceVersion", "PUT", f"{api}/addons/one",
         dict(addon, metadata=dict(addon["metadata"], resourceVersion="1"))),
        ("merge patch", "PATCH:merge", f"{api}/addons/one", {"spec": {"description": "patched"}}),
        ("merge patch of a missing object", "PATCH:merge", f"{api}/addons/nope", {"spec": {}}),
        ("create configmap", "POST", "/api/v1/namespaces/cmp/configmaps", cm),
        ("list configmaps", "GET", "/api/v1/namespaces/cmp/configmaps", None),
        ("create addoninstall with status and finalizer", "POST", f"{api}/addoninstalls", ai),
        ("delete addoninstall with a finalizer", "DELETE", f"{api}/addoninstalls/ai", None),
        ("status of a kind without status subresource", "GET", f"{api}/addons/one/status", None),
        ("merge patch of status", "PATCH:merge", f"{api}/addoninstalls/ai/status",
         {"status": {"conditions": [{"type": "Ready", "status": "True"}]}}),
        ("json patch", "PATCH:json", f"{api}/addons/one",
         [{"op": "replace", "path": "/spec/description", "value": "json"}]),
        ("list with limit", "GET", f"{api}/addons?limit=1", None),
        ("delete addon", "DELETE", f"{api}/addons/one", None),
        ("delete missing addon", "DELETE", f"{api}/addons/one", None),
        ("delete configmap", "DELETE", "/api/v1/namespaces/cmp/configmaps/cm", None),
        ("bad token", "GET:badtoken", f"{api}/addons", None),
    ]


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    env = read_env(os.path.join(sys.argv[1], "env"))
    group = sys.argv[2] if len(sys.argv) > 2 else env["ADDON_GROUP"]
    real = Server(env["KUBE_API_URL"], env["KUBE_TOKEN"], env["KUBE_CA_FILE"])

    run = tempfile.mkdtemp(prefix="lookalike-")
    token = "compare-token"
    proc = subprocess.Popen([sys.executable, LOOKALIKE, "--dir", run, "--group", group,
                             "--token", token + ",admin", "--ready-file", run + "/ready",
                             "--control-port", "-1"],
                            stdout=subprocess.DEVNULL, stderr=open(run + "/log", "w"))
    try:
        for _ in range(100):
            if os.path.exists(run + "/ready") and os.path.getsize(run + "/ready"):
                break
            time.sleep(0.1)
        info = read_env(run + "/ready")
        fake = Server(info.get("url"), token, info.get("ca"))
        for title, method, path, body in requests(group):
            results = []
            for server in (real, fake):
                verb, _, mode = method.partition(":")
                kwargs = {}
                if mode == "merge":
                    kwargs["content_type"] = "application/merge-patch+json"
                if mode == "json":
                    kwargs["content_type"] = "application/json-patch+json"
                if mode == "badtoken":
                    kwargs["token"] = "wrong"
                results.append(server.call(verb, path, body, **kwargs))
            (rc, rb), (fc, fb) = results
            try:
                rj, fj = json.loads(rb), json.loads(fb)
            except ValueError:
                rj, fj = rb, fb
            notes = []
            if rc != fc:
                notes.append(f"code: real {rc}, look-alike {fc}")
            if mask(rj) != mask(fj):
                notes.append(f"body:\n    real:       {json.dumps(mask(rj))}\n"
                             f"    look-alike: {json.dumps(mask(fj))}")
            elif keys_in_order(mask(rj)) != keys_in_order(mask(fj)):
                real_keys, fake_keys = keys_in_order(mask(rj)), keys_in_order(mask(fj))
                for a, b in zip(real_keys, fake_keys):
                    if a != b:
                        notes.append(f"key order: real {a} / look-alike {b}")
            print(f"{'SAME' if not notes else 'DIFF'} {title} ({method} {path})")
            for n in notes:
                print("  " + n)
    finally:
        proc.send_signal(signal.SIGTERM)
        proc.wait(timeout=10)
        # The real server keeps what was made: a fresh control plane is the clean state.
    return 0


if __name__ == "__main__":
    sys.exit(main())
