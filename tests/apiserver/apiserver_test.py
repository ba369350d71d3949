#!/usr/bin/env python3
"""Storage, error-wording, fault and simulation rules of the test API server, checked over
real HTTPS against a server process started once for the whole test class."""

import base64
import http.client
import json
import os
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
GROUP = "addons.quib.dev"
AV = GROUP + "/v1alpha1"
ADDONS = f"/apis/{GROUP}/v1alpha1/namespaces/default/addons"


def read(path):
    with open(path) as f:
        return f.read()


def wait_for(predicate, timeout=5.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.01)
    return predicate()


class ServerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="apiserver-test-")
        cls.run_dir = os.path.join(cls.tmp, "run")
        seed = os.path.join(cls.tmp, "seed.json")
        with open(seed, "w") as f:
            json.dump({"apiVersion": "v1", "kind": "List", "items": [
                {"apiVersion": "v1", "kind": "Namespace", "metadata": {"name": "seeded"}},
                {"apiVersion": "v1", "kind": "ConfigMap",
                 "metadata": {"name": "from-seed", "namespace": "seeded"}, "data": {"k": "v"}},
            ]}, f)
        cls.proc = subprocess.Popen(
            [sys.executable, "-B", os.path.join(HERE, "apiserver.py"), "--dir", cls.run_dir,
             "--seed", seed, "--token", "static-token,static-user",
             "--basic-auth", "alice:wonder"],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        env_file = os.path.join(cls.run_dir, "server.env")
        if not wait_for(lambda: os.path.exists(env_file), 30):
            cls.proc.kill()
            raise RuntimeError("server did not start: " + cls.proc.stderr.read().decode())
        info = dict(line.split("=", 1) for line in read(env_file).splitlines())
        cls.port = int(info["port"])
        cls.control_port = int(info["controlPort"])
        cls.control_token = read(info["controlTokenFile"]).strip()
        cls.ctx = ssl.create_default_context(cafile=os.path.join(cls.run_dir, "ca.crt"))
        cls.ctx.load_cert_chain(os.path.join(cls.run_dir, "client.crt"),
                                os.path.join(cls.run_dir, "client.key"))
        cls.anon_ctx = ssl.create_default_context(cafile=os.path.join(cls.run_dir, "ca.crt"))

    def setUp(self):
        self.started = time.monotonic()

    def tearDown(self):
        if os.environ.get("APISERVER_TEST_TIMES"):
            print(f"{self.id()}: {time.monotonic() - self.started:.2f}s", file=sys.stderr)

    @classmethod
    def tearDownClass(cls):
        cls.proc.terminate()
        cls.proc.wait(10)
        cls.proc.stderr.close()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    # -- helpers --------------------------------------------------------------------------------

    def request(self, method, path, body=None, ctype="application/json", headers=None,
                ctx=None, conn=None):
        own = conn is None
        if own:
            conn = http.client.HTTPSConnection("127.0.0.1", self.port, context=ctx or self.ctx,
                                               timeout=10)
        hdrs = {"Accept": "application/json"}
        if body is not None:
            if not isinstance(body, (bytes, str)):
                body = json.dumps(body)
            hdrs["Content-Type"] = ctype
        hdrs.update(headers or {})
        conn.request(method, path, body=body, headers=hdrs)
        resp = conn.getresponse()
        data = resp.read()
        if own:
            conn.close()
        return resp.status, data, resp

    def api(self, method, path, body=None, ctype="application/json", **kw):
        code, data, resp = self.request(method, path, body, ctype, **kw)
        parsed = json.loads(data) if resp.getheader("Content-Type") == "application/json" \
            else data.decode()
        return code, parsed

    def control(self, method, path, body=None):
        conn = http.client.HTTPConnection("127.0.0.1", self.control_port, timeout=10)
        conn.request(method, "/_test" + path,
                     body=json.dumps(body) if body is not None else None,
                     headers={"Authorization": f"Bearer {self.control_token}"})
        resp = conn.getresponse()
        data = resp.read()
        conn.close()
        if resp.getheader("Content-Type", "").startswith("application/json"):
            return resp.status, json.loads(data)
        return resp.status, data.decode()

    def create_addon(self, name, labels=None, finalizers=None, ns="default"):
        meta = {"name": name}
        if labels:
            meta["labels"] = labels
        if finalizers:
            meta["finalizers"] = finalizers
        code, obj = self.api("POST", f"/apis/{GROUP}/v1alpha1/namespaces/{ns}/addons",
                             {"apiVersion": AV, "kind": "Addon", "metadata": meta,
                              "spec": {"description": name}})
        self.assertEqual(code, 201, obj)
        return obj

    # -- tests ----------------------------------------------------------------------------------

    def test_status_bodies_are_worded_like_the_real_server(self):
        self.create_addon("dup")
        cases = [
            ("GET", "/api/v1/namespaces/default/secrets/x", None, 404,
             b'{"kind":"Status","apiVersion":"v1","metadata":{},"status":"Failure","message":'
             b'"secrets \\"x\\" not found","reason":"NotFound","details":{"name":"x","kind":'
             b'"secrets"},"code":404}\n'),
            ("GET", ADDONS + "/x", None, 404,
             b'{"kind":"Status","apiVersion":"v1","metadata":{},"status":"Failure","message":'
             b'"addons.addons.quib.dev \\"x\\" not found","reason":"NotFound","details":{"name"'
             b':"x","group":"addons.quib.dev","kind":"addons"},"code":404}\n'),
            ("POST", ADDONS, {"apiVersion": AV, "kind": "Addon", "metadata": {"name": "dup"}},
             409,
             b'{"kind":"Status","apiVersion":"v1","metadata":{},"status":"Failure","message":'
             b'"addons.addons.quib.dev \\"dup\\" already exists","reason":"AlreadyExists",'
             b'"details":{"name":"dup","group":"addons.quib.dev","kind":"addons"},"code":409}\n'),
            ("PUT", ADDONS + "/dup", {"apiVersion": AV, "kind": "Addon",
                                      "metadata": {"name": "dup"}}, 422,
             b'{"kind":"Status","apiVersion":"v1","metadata":{},"status":"Failure","message":'
             b'"addons.addons.quib.dev \\"dup\\" is invalid: metadata.resourceVersion: Invalid '
             b'value: 0: must be specified for an update","reason":"Invalid","details":{"name"'
             b':"dup","group":"addons.quib.dev","kind":"addons","causes":[{"reason":'
             b'"FieldValueInvalid","message":"Invalid value: 0: must be specified for an '
             b'update","field":"metadata.resourceVersion"}]},"code":422}\n'),
            ("POST", ADDONS, {"apiVersion": AV, "kind": "Addon", "metadata": {}}, 422,
             b'{"kind":"Status","apiVersion":"v1","metadata":{},"status":"Failure","message":'
             b'"Addon.addons.quib.dev \\"\\" is invalid: metadata.name: Required value: name or '
             b'generateName is required","reason":"Invalid","details":{"group":'
             b'"addons.quib.dev","kind":"Addon","causes":[{"reason":"FieldValueRequired",'
             b'"message":"Required value: name or generateName is required","field":'
             b'"metadata.name"}]},"code":422}\n'),
            ("POST", f"/apis/{GROUP}/v1alpha1/namespaces/nowhere/addons",
             {"apiVersion": AV, "kind": "Addon", "metadata": {"name": "a"}}, 404,
             b'{"kind":"Status","apiVersion":"v1","metadata":{},"status":"Failure","message":'
             b'"namespaces \\"nowhere\\" not found","reason":"NotFound","details":{"name":'
             b'"nowhere","kind":"namespaces"},"code":404}\n'),
            # A custom resource's kind is validated like a field, and a kind without a status
            # subresource answers its status path with the object's not-found.
            ("POST", ADDONS, {"apiVersion": AV, "kind": "AddonRelease", "metadata": {"name": "one"}},
             422,
             b'{"kind":"Status","apiVersion":"v1","metadata":{},"status":"Failure","message":'
             b'"AddonRelease.addons.quib.dev \\"one\\" is invalid: kind: Invalid value: '
             b'\\"AddonRelease\\": must be Addon","reason":"Invalid","details":{"name":"one",'
             b'"group":"addons.quib.dev","kind":"AddonRelease","causes":[{"reason":'
             b'"FieldValueInvalid","message":"Invalid value: \\"AddonRelease\\": must be Addon",'
             b'"field":"kind"}]},"code":422}\n'),
            ("GET", ADDONS + "/dup/status", None, 404,
             b'{"kind":"Status","apiVersion":"v1","metadata":{},"status":"Failure","message":'
             b'"addons.addons.quib.dev \\"dup\\" not found","reason":"NotFound","details":{"name"'
             b':"dup","group":"addons.quib.dev","kind":"addons"},"code":404}\n'),
            ("GET", "/apis/unknown.example.com/v1/things", None, 404, b"404 page not found\n"),
            ("GET", f"/apis/{GROUP}/v1alpha1/addons/x", None, 404, b"404 page not found\n"),
            ("GET", "/api/v1/foos", None, 404,
             b'{"kind":"Status","apiVersion":"v1","metadata":{},"status":"Failure","message":'
             b'"the server could not find the requested resource","reason":"NotFound",'
             b'"details":{},"code":404}\n'),
            ("POST", ADDONS + "/dup", {}, 405,
             b'{"kind":"Status","apiVersion":"v1","metadata":{},"status":"Failure","message":'
             b'"the server does not allow this method on the requested resource","reason":'
             b'"MethodNotAllowed","details":{},"code":405}\n'),
            ("PATCH", ADDONS + "/dup", {}, 415, None),
        ]
        for method, path, body, code, want in cases:
            with self.subTest(method=method, path=path):
                ctype = "application/strategic-merge-patch+json" if method == "PATCH" \
                    else "application/json"
                got_code, data, _ = self.request(method, path, body, ctype)
                self.assertEqual(got_code, code, data)
                if want is not None:
                    self.assertEqual(data, want)
        _, data, _ = self.request("PATCH", ADDONS + "/dup", {},
                                  "application/strategic-merge-patch+json")
        self.assertEqual(json.loads(data)["message"],
                         "the body of the request was in an unknown format - accepted media "
                         "types include: application/json-patch+json, "
                         "application/merge-patch+json, application/apply-patch+yaml")

    def test_strict_field_validation_refuses_undeclared_fields(self):
        repos = f"/apis/{GROUP}/v1alpha1/namespaces/default/addonrepositories"

        def repository(name, spec, **meta):
            return {"apiVersion": AV, "kind": "AddonRepository",
                    "metadata": {"name": name, **meta}, "spec": spec}

        misspelt = repository("typo", {"fetch": {"imgpkgBundle": {"imageUrl": "reg/x:1"}}})
        code, data, _ = self.request("POST", repos + "?fieldValidation=Strict", misspelt)
        self.assertEqual(code, 400)
        self.assertEqual(data, b'{"kind":"Status","apiVersion":"v1","metadata":{},"status":"Failure",'
                               b'"message":"AddonRepository in version \\"v1alpha1\\" cannot be handled '
                               b'as a AddonRepository: strict decoding error: unknown field '
                               b'\\"spec.fetch.imgpkgBundle.imageUrl\\"","reason":"BadRequest","code":400}\n')
        # Every undeclared field, metadata and list items included, in one message.
        several = repository("several", {"addonFilters": [{"name": "a", "extra": 1}], "zz": 1},
                             bogus="x")
        code, status = self.api("POST", repos + "?fieldValidation=Strict", several)
        self.assertEqual(code, 400)
        self.assertTrue(status["message"].endswith(
            'strict decoding error: unknown field "metadata.bogus", unknown field '
            '"spec.addonFilters[0].extra", unknown field "spec.zz"'), status["message"])
        # Declared fields pass; free-form parts of a schema take anything; without Strict the
        # server does not refuse.
        declared = repository("declared", {"fetch": {"imgpkgBundle": {"imageURL": "reg/x:1"}}},
                              labels={"a": "b"})
        code, obj = self.api("POST", repos + "?fieldValidation=Strict", declared)
        self.assertEqual(code, 201, obj)
        code, obj = self.api("POST", f"/apis/{GROUP}/v1alpha1/namespaces/default/addonconfigs"
                                     "?fieldValidation=Strict",
                             {"apiVersion": AV, "kind": "AddonConfig", "metadata": {"name": "free"},
                              "spec": {"values": {"anything": {"goes": 1}}}})
        self.assertEqual(code, 201, obj)
        code, obj = self.api("POST", repos, misspelt)
        self.assertEqual(code, 201, obj)

    def test_authentication(self):
        unauthorized = (b'{"kind":"Status","apiVersion":"v1","metadata":{},"status":"Failure",'
                        b'"message":"Unauthorized","reason":"Unauthorized","code":401}\n')
        token = read(os.path.join(self.run_dir, "token")).strip()
        password = read(os.path.join(self.run_dir, "basic-password")).strip()

        def basic(user, pw):
            return "Basic " + base64.b64encode(f"{user}:{pw}".encode()).decode()
        cases = [
            ("run token", {"Authorization": f"Bearer {token}"}, 200),
            ("command-line token", {"Authorization": "Bearer static-token"}, 200),
            ("wrong token", {"Authorization": "Bearer nope"}, 401),
            ("command-line basic", {"Authorization": basic("alice", "wonder")}, 200),
            ("run basic", {"Authorization": basic("apiserver-test-basic-user", password)}, 200),
            ("wrong password", {"Authorization": basic("alice", "nope")}, 401),
            ("nothing", {}, 401),
        ]
        for name, headers, code in cases:
            with self.subTest(name):
                got, data, _ = self.request("GET", "/api/v1/namespaces", headers=headers,
                                            ctx=self.anon_ctx)
                self.assertEqual(got, code)
                if code == 401:
                    self.assertEqual(data, unauthorized)
        # A certificate from another CA does not get through the handshake at all.
        other = os.path.join(self.tmp, "other")
        os.makedirs(other, exist_ok=True)
        subprocess.run(["openssl", "req", "-x509", "-new", "-newkey", "ec", "-pkeyopt",
                        "ec_paramgen_curve:prime256v1", "-nodes", "-days", "1", "-subj",
                        "/CN=intruder", "-keyout", os.path.join(other, "k"), "-out",
                        os.path.join(other, "c")], check=True, capture_output=True)
        ctx = ssl.create_default_context(cafile=os.path.join(self.run_dir, "ca.crt"))
        ctx.load_cert_chain(os.path.join(other, "c"), os.path.join(other, "k"))
        conn = http.client.HTTPSConnection("127.0.0.1", self.port, context=ctx, timeout=10)
        with self.assertRaises((ssl.SSLError, ConnectionError, OSError)):
            conn.request("GET", "/api/v1/namespaces")
            conn.getresponse().read()
        conn.close()

    def test_metadata_maintained_on_create_and_update(self):
        code, obj = self.api("POST", f"/apis/{GROUP}/v1alpha1/namespaces/default/addoninstalls",
                             {"apiVersion": AV, "kind": "AddonInstall",
                              "metadata": {"generateName": "gen-", "uid": "mine",
                                           "generation": 7},
                              "spec": {"addonRef": {"name": "a"}},
                              "status": {"conditions": [{"type": "Reconciled"}]}})
        self.assertEqual(code, 201)
        meta = obj["metadata"]
        self.assertRegex(meta["name"], r"^gen-[bcdfghjklmnpqrstvwxz2456789]{5}$")
        self.assertNotEqual(meta["uid"], "mine")
        self.assertEqual(meta["generation"], 1)
        self.assertRegex(meta["creationTimestamp"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
        self.assertNotIn("status", obj, "status goes through the status subresource")
        path = f"/apis/{GROUP}/v1alpha1/namespaces/default/addoninstalls/{meta['name']}"

        # A label change leaves the generation; a spec change bumps it; neither touches uid.
        obj["metadata"]["labels"] = {"x": "y"}
        code, after_label = self.api("PUT", path, obj)
        self.assertEqual(code, 200)
        self.assertEqual(after_label["metadata"]["generation"], 1)
        self.assertNotEqual(after_label["metadata"]["resourceVersion"], meta["resourceVersion"])
        after_label["spec"]["paused"] = True
        after_label["metadata"]["creationTimestamp"] = "2000-01-01T00:00:00Z"
        code, after_spec = self.api("PUT", path, after_label)
        self.assertEqual(after_spec["metadata"]["generation"], 2)
        self.assertEqual(after_spec["metadata"]["uid"], meta["uid"])
        self.assertEqual(after_spec["metadata"]["creationTimestamp"], meta["creationTimestamp"])
        # Writing the same content again is no write at all.
        code, same = self.api("PUT", path, after_spec)
        self.assertEqual(same["metadata"]["resourceVersion"],
                         after_spec["metadata"]["resourceVersion"])
        # The status subresource writes status only, without a generation bump.
        after_spec["status"] = {"conditions": [{"type": "Reconciled", "status": "True"}]}
        after_spec["spec"]["paused"] = False
        code, with_status = self.api("PUT", path + "/status", after_spec)
        self.assertEqual(code, 200, with_status)
        self.assertEqual(with_status["metadata"]["generation"], 2)
        self.assertTrue(with_status["spec"]["paused"])
        self.assertEqual(with_status["status"]["conditions"][0]["status"], "True")

    def test_managed_fields_record_every_writer(self):
        # The forms kube-apiserver 1.35 gives for the same writes.
        base = f"/apis/{GROUP}/v1alpha1/namespaces/default/addonrepositories"
        ua = {"User-Agent": "addon/v0.3.0 (linux/amd64) plenx"}
        code, obj = self.api("POST", base, {
            "apiVersion": AV, "kind": "AddonRepository",
            "metadata": {"name": "mf", "labels": {"a": "b"}, "finalizers": ["x.test/f"]},
            "spec": {"url": "oci://example/repo"}, "status": {"ignored": True}}, headers=ua)
        self.assertEqual(code, 201, obj)
        entry = obj["metadata"]["managedFields"]
        self.assertEqual(len(entry), 1)
        self.assertRegex(entry[0].pop("time"), r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
        self.assertEqual(entry[0], {
            "apiVersion": AV, "fieldsType": "FieldsV1",
            "fieldsV1": {"f:metadata": {"f:finalizers": {".": {}, 'v:"x.test/f"': {}},
                                        "f:labels": {".": {}, "f:a": {}}},
                         "f:spec": {".": {}, "f:url": {}}},
            "manager": "addon", "operation": "Update"})
        path = base + "/mf"
        # Another writer (fieldManager wins over the User-Agent); a status write is an entry of
        # its own; the entries come by operation, time and manager.
        code, obj = self.api("PATCH", path + "?fieldManager=other-tool",
                             {"metadata": {"annotations": {"n": "1"}},
                              "spec": {"url": "oci://example/other"}},
                             "application/merge-patch+json", headers=ua)
        self.assertEqual(code, 200, obj)
        obj["status"] = {"conditions": [{"type": "Ready", "status": "True"}]}
        code, obj = self.api("PUT", path + "/status", obj,
                             headers={"User-Agent": "addon-test-controller/v0.0.0"})
        self.assertEqual(code, 200, obj)
        got = [(e["manager"], e.get("subresource"), e["fieldsV1"])
               for e in obj["metadata"]["managedFields"]]
        self.assertEqual(sorted(got, key=str), sorted([
            ("addon", None, {"f:metadata": {"f:finalizers": {".": {}, 'v:"x.test/f"': {}},
                                            "f:labels": {".": {}, "f:a": {}}},
                             "f:spec": {}}),
            ("other-tool", None, {"f:metadata": {"f:annotations": {".": {}, "f:n": {}}},
                                  "f:spec": {"f:url": {}}}),
            ("addon-test-controller", "status", {"f:status": {".": {}, "f:conditions": {}}}),
        ], key=str))
        # A write that changes nothing keeps them; removing a field takes it from its writer.
        code, same = self.api("PUT", path, obj, headers=ua)
        self.assertEqual(same["metadata"], obj["metadata"])
        obj["metadata"]["labels"] = {}
        obj["metadata"]["annotations"] = {}
        code, obj = self.api("PUT", path, obj, headers=ua)
        self.assertEqual(code, 200, obj)
        self.assertEqual([(e["manager"], e["fieldsV1"]) for e in obj["metadata"]["managedFields"]
                          if e.get("subresource") is None], [
            ("addon", {"f:metadata": {"f:finalizers": {".": {}, 'v:"x.test/f"': {}}},
                       "f:spec": {}}),
            ("other-tool", {"f:spec": {"f:url": {}}})])

    def test_optimistic_concurrency(self):
        obj = self.create_addon("occ")
        stale = json.loads(json.dumps(obj))
        obj["spec"]["description"] = "first writer"
        code, _ = self.api("PUT", ADDONS + "/occ", obj)
        self.assertEqual(code, 200)
        stale["spec"]["description"] = "second writer"
        code, body = self.api("PUT", ADDONS + "/occ", stale)
        self.assertEqual(code, 409)
        self.assertEqual(body["message"],
                         'Operation cannot be fulfilled on addons.addons.quib.dev "occ": the '
                         "object has been modified; please apply your changes to the latest "
                         "version and try again")
        self.assertEqual(body["reason"], "Conflict")
        # A ConfigMap accepts an update without resourceVersion (last writer wins) ...
        cm_path = "/api/v1/namespaces/default/configmaps"
        code, _ = self.api("POST", cm_path, {"apiVersion": "v1", "kind": "ConfigMap",
                                             "metadata": {"name": "lww"}, "data": {"a": "1"}})
        self.assertEqual(code, 201)
        code, cm = self.api("PUT", cm_path + "/lww", {"apiVersion": "v1", "kind": "ConfigMap",
                                                      "metadata": {"name": "lww"},
                                                      "data": {"a": "2"}})
        self.assertEqual((code, cm["data"]), (200, {"a": "2"}))
        # ... but not a stale one, and names must agree with the URL.
        code, body = self.api("PUT", cm_path + "/lww", {"metadata": {"name": "lww",
                                                                     "resourceVersion": "1"}})
        self.assertEqual((code, body["message"]), (409, 'Operation cannot be fulfilled on '
                         'configmaps "lww": the object has been modified; please apply your '
                         'changes to the latest version and try again'))
        code, body = self.api("PUT", cm_path + "/lww", {"metadata": {"name": "other"}})
        self.assertEqual((code, body["message"]), (400, "the name of the object (other) does "
                                                        "not match the name on the URL (lww)"))

    def test_finalizers_and_deletion(self):
        obj = self.create_addon("fin", finalizers=["test/a", "test/b"])
        code, deleting = self.api("DELETE", ADDONS + "/fin")
        self.assertEqual(code, 200)
        self.assertEqual(deleting["kind"], "Addon")
        stamp = deleting["metadata"]["deletionTimestamp"]
        self.assertEqual(deleting["metadata"]["deletionGracePeriodSeconds"], 0)
        self.assertEqual(deleting["metadata"]["generation"], obj["metadata"]["generation"] + 1)
        code, again = self.api("DELETE", ADDONS + "/fin")
        self.assertEqual((code, again["metadata"]["deletionTimestamp"]), (200, stamp))
        self.assertEqual(again["metadata"]["resourceVersion"],
                         deleting["metadata"]["resourceVersion"])
        # No new finalizers while deleting.
        code, body = self.api("PATCH", ADDONS + "/fin",
                              {"metadata": {"finalizers": ["test/a", "test/b", "test/c"]}},
                              "application/merge-patch+json")
        self.assertEqual(code, 422)
        self.assertEqual(body["message"],
                         'Addon.addons.quib.dev "fin" is invalid: metadata.finalizers: '
                         "Forbidden: no new finalizers can be added if the object is being "
                         'deleted, found new finalizers []string{"test/c"}')
        # Dropping one keeps it; dropping the last removes it.
        code, _ = self.api("PATCH", ADDONS + "/fin", {"metadata": {"finalizers": ["test/b"]}},
                           "application/merge-patch+json")
        self.assertEqual(code, 200)
        self.assertEqual(self.api("GET", ADDONS + "/fin")[0], 200)
        code, last = self.api("PATCH", ADDONS + "/fin", {"metadata": {"finalizers": None}},
                              "application/merge-patch+json")
        self.assertEqual(code, 200)
        self.assertNotIn("finalizers", last["metadata"])
        self.assertEqual(self.api("GET", ADDONS + "/fin")[0], 404)
        # Without finalizers: a success Status naming the plural resource and the uid.
        plain = self.create_addon("plain")
        code, data, _ = self.request("DELETE", ADDONS + "/plain")
        self.assertEqual(code, 200)
        self.assertEqual(data, (
            '{"kind":"Status","apiVersion":"v1","metadata":{},"status":"Success","details":'
            '{"name":"plain","group":"addons.quib.dev","kind":"addons","uid":"%s"}}\n'
            % plain["metadata"]["uid"]).encode())
        # Preconditions.
        self.create_addon("pre")
        code, body = self.api("DELETE", ADDONS + "/pre",
                              {"kind": "DeleteOptions", "apiVersion": "v1",
                               "preconditions": {"uid": "not-it"}})
        self.assertEqual(code, 409, body)

    def test_dry_run_answers_as_a_write_and_stores_nothing(self):
        dry = "?dryRun=All"
        # Create: checked, defaulted and answered, not stored.
        code, made = self.api("POST", ADDONS + dry, {"apiVersion": AV, "kind": "Addon",
                                                     "metadata": {"name": "dry-new"},
                                                     "spec": {"description": "d"}})
        self.assertEqual(code, 201, made)
        self.assertTrue(made["metadata"]["uid"])
        self.assertTrue(made["metadata"]["creationTimestamp"])
        self.assertEqual(made["metadata"]["generation"], 1)
        self.assertTrue(made["metadata"]["managedFields"])
        self.assertEqual(self.api("GET", ADDONS + "/dry-new")[0], 404)
        # The same checks as a real create.
        code, body = self.api("POST", ADDONS + dry, {"apiVersion": AV, "kind": "Addon",
                                                     "metadata": {"name": "Not_Valid"}})
        self.assertEqual(code, 422, body)
        self.create_addon("dry-old")
        code, body = self.api("POST", ADDONS + dry, {"apiVersion": AV, "kind": "Addon",
                                                     "metadata": {"name": "dry-old"}})
        self.assertEqual(code, 409, body)
        _, stored = self.api("GET", ADDONS + "/dry-old")
        # Update and patch: the changed object comes back; the stored one stays.
        changed = json.loads(json.dumps(stored))
        changed["spec"]["description"] = "changed"
        code, updated = self.api("PUT", ADDONS + "/dry-old" + dry, changed)
        self.assertEqual(code, 200, updated)
        self.assertEqual(updated["spec"]["description"], "changed")
        self.assertEqual(updated["metadata"]["generation"], 2)
        code, patched = self.api("PATCH", ADDONS + "/dry-old" + dry,
                                 {"metadata": {"labels": {"team": "blue"}}},
                                 "application/merge-patch+json")
        self.assertEqual(code, 200, patched)
        self.assertEqual(patched["metadata"]["labels"], {"team": "blue"})
        # Delete: answered, the object stays.
        code, _ = self.api("DELETE", ADDONS + "/dry-old" + dry)
        self.assertEqual(code, 200)
        self.assertEqual(self.api("GET", ADDONS + "/dry-old"), (200, stored))
        code, body = self.api("DELETE", ADDONS + "/dry-missing" + dry)
        self.assertEqual(code, 404, body)
        # Nothing written moved the store on.
        _, after = self.api("GET", ADDONS)
        self.assertEqual(int(after["metadata"]["resourceVersion"]),
                         int(stored["metadata"]["resourceVersion"]))
        self.assertNotIn("dry-new", [i["metadata"]["name"] for i in after["items"]])

    def test_deletion_delay(self):
        self.create_addon("slow")
        self.create_addon("forever")
        self.control("POST", "/deletion-delays", {"resource": "addons", "name": "slow",
                                                  "seconds": 0.3})
        self.control("POST", "/deletion-delays", {"resource": "addons", "name": "forever",
                                                  "seconds": -1})
        start = time.monotonic()
        code, obj = self.api("DELETE", ADDONS + "/slow")
        self.assertEqual(code, 200)
        self.assertIn("deletionTimestamp", obj["metadata"])
        self.assertEqual(self.api("GET", ADDONS + "/slow")[0], 200)
        self.assertTrue(wait_for(lambda: self.api("GET", ADDONS + "/slow")[0] == 404, 5))
        self.assertGreaterEqual(time.monotonic() - start, 0.3)
        self.api("DELETE", ADDONS + "/forever")
        time.sleep(0.4)
        self.assertEqual(self.api("GET", ADDONS + "/forever")[0], 200)
        code, _ = self.control("DELETE", f"/objects?apiVersion={AV}&kind=Addon"
                                         "&namespace=default&name=forever")
        self.assertEqual(code, 200)
        self.assertEqual(self.api("GET", ADDONS + "/forever")[0], 404)
        self.control("DELETE", "/deletion-delays")

    def test_label_and_field_selectors(self):
        ns = "selectors"
        self.control("POST", "/seed", {"apiVersion": "v1", "kind": "Namespace",
                                       "metadata": {"name": ns}})
        for name, labels in [("a", {"env": "prod", "tier": "web", "n": "5"}),
                             ("b", {"env": "dev", "tier": "web"}),
                             ("c", {"env": "qa"}),
                             ("d", {})]:
            self.create_addon(name, labels=labels, ns=ns)
        cases = [
            ("env=prod", ["a"]), ("env==prod", ["a"]), ("env!=prod", ["b", "c", "d"]),
            ("env in (prod,dev)", ["a", "b"]), ("env notin (prod, dev)", ["c", "d"]),
            ("tier", ["a", "b"]), ("!tier", ["c", "d"]), ("tier=web,env!=dev", ["a"]),
            ("n>4", ["a"]), ("n<5", []), ("", ["a", "b", "c", "d"]),
        ]
        path = f"/apis/{GROUP}/v1alpha1/namespaces/{ns}/addons"
        for selector, want in cases:
            with self.subTest(selector=selector):
                q = urllib.parse.urlencode({"labelSelector": selector})
                code, body = self.api("GET", f"{path}?{q}")
                self.assertEqual(code, 200, body)
                self.assertEqual([i["metadata"]["name"] for i in body["items"]], want)
        for bad in ("env in prod", "env=(", "=x"):
            with self.subTest(bad=bad):
                q = urllib.parse.urlencode({"labelSelector": bad})
                code, body = self.api("GET", f"{path}?{q}")
                self.assertEqual((code, body["reason"]), (400, "BadRequest"))
        code, body = self.api("GET", f"{path}?fieldSelector=metadata.name%3Db")
        self.assertEqual([i["metadata"]["name"] for i in body["items"]], ["b"])
        code, body = self.api("GET", f"{path}?fieldSelector=spec.x%3Db")
        self.assertEqual((code, body["message"]), (400, '"spec.x" is not a known field '
                         'selector: only "metadata.name", "metadata.namespace"'))
        # Paging hands out every item exactly once.
        code, page1 = self.api("GET", f"{path}?limit=3")
        self.assertEqual(len(page1["items"]), 3)
        self.assertEqual(page1["metadata"]["remainingItemCount"], 1)
        q = urllib.parse.urlencode({"limit": 3, "continue": page1["metadata"]["continue"]})
        code, page2 = self.api("GET", f"{path}?{q}")
        self.assertEqual([i["metadata"]["name"] for i in page2["items"]], ["d"])
        self.assertEqual(page2["metadata"]["continue"], "")

    def test_list_shapes_and_version(self):
        code, data, resp = self.request("GET", "/api/v1/namespaces/seeded/configmaps")
        self.assertEqual(resp.getheader("Content-Type"), "application/json")
        body = json.loads(data)
        self.assertEqual(list(body), ["kind", "apiVersion", "metadata", "items"])
        self.assertEqual(body["kind"], "ConfigMapList")
        item = body["items"][0]
        self.assertNotIn("kind", item, "built-in list items carry no kind")
        self.assertEqual(list(item), ["metadata", "data"])
        self.assertEqual(list(item["metadata"])[:3], ["name", "namespace", "uid"])
        code, data, _ = self.request("GET", f"/apis/{GROUP}/v1alpha1/namespaces/seeded/addons")
        self.assertEqual(data, (b'{"apiVersion":"addons.quib.dev/v1alpha1","items":[],"kind":'
                                b'"AddonList","metadata":{"continue":"","resourceVersion":"'
                                + json.loads(data)["metadata"]["resourceVersion"].encode()
                                + b'"}}\n'))
        code, data, _ = self.request("GET", "/version")
        self.assertTrue(data.startswith(b'{\n  "major": "1",\n  "minor": "32",'))
        self.assertFalse(data.endswith(b"\n"))
        code, data, _ = self.request("GET", "/apis")
        groups = [g["name"] for g in json.loads(data)["groups"]]
        for g in (GROUP, "cluster.x-k8s.io", "packaging.carvel.dev",
                  "data.packaging.carvel.dev", "rbac.authorization.k8s.io"):
            self.assertIn(g, groups)

    def test_patches(self):
        path = f"/apis/{GROUP}/v1alpha1/namespaces/default/addoninstalls"
        code, obj = self.api("POST", path, {
            "apiVersion": AV, "kind": "AddonInstall",
            "metadata": {"name": "p", "labels": {"keep": "1", "drop": "1"}},
            "spec": {"addonRef": {"name": "a"},
                     "clusters": [{"selector": {"matchLabels": {"x": "1"}}}],
                     "releaseFilter": {"selector": {"matchLabels": {"v": "1"},
                                                    "matchExpressions": [{"key": "k"}]}}}})
        self.assertEqual(code, 201)
        code, patched = self.api("PATCH", path + "/p", {
            "metadata": {"labels": {"drop": None}},
            "spec": {"clusters": [{"selector": {"matchLabels": {"y": "2"}}}],
                     "releaseFilter": {"selector": {"matchLabels": {"v": "2"}},
                                       "ref": {"name": "r", "namespace": "n", "gone": None}}},
            "status": {"ignored": True}}, "application/merge-patch+json")
        self.assertEqual(code, 200, patched)
        self.assertEqual(patched["metadata"]["labels"], {"keep": "1"})
        self.assertEqual(patched["spec"]["clusters"], [{"selector": {"matchLabels": {"y": "2"}}}])
        self.assertEqual(patched["spec"]["releaseFilter"], {
            "ref": {"name": "r", "namespace": "n"},
            "selector": {"matchExpressions": [{"key": "k"}], "matchLabels": {"v": "2"}}})
        self.assertNotIn("status", patched)
        self.assertEqual(patched["metadata"]["generation"], 2)
        code, body = self.api("PATCH", path + "/p", {"metadata": {"resourceVersion": "1"}},
                              "application/merge-patch+json")
        self.assertEqual((code, body["reason"]), (409, "Conflict"))
        code, body = self.api("PATCH", path + "/p", "{not json", "application/merge-patch+json")
        self.assertEqual(code, 400)
        code, body = self.api("PATCH", path + "/missing", {}, "application/merge-patch+json")
        self.assertEqual((code, body["message"]),
                         (404, 'addoninstalls.addons.quib.dev "missing" not found'))
        code, body = self.api("PATCH", path + "/p",
                              [{"op": "replace", "path": "/spec/addonRef/name", "value": "b"}],
                              "application/json-patch+json")
        self.assertEqual((code, body["spec"]["addonRef"]["name"]), (200, "b"))
        code, body = self.api("PATCH", path + "/p",
                              [{"op": "test", "path": "/spec/addonRef/name", "value": "zzz"}],
                              "application/json-patch+json")
        self.assertEqual((code, body["reason"]), (422, "Invalid"))

    def test_faults(self):
        path = "/api/v1/namespaces/default/configmaps"
        self.control("POST", "/faults", {"verb": "list", "path": path, "action": "status",
                                         "count": 2, "code": 503, "reason":
                                         "ServiceUnavailable", "message": "try later",
                                         "retryAfter": 1})
        for _ in range(2):
            code, data, resp = self.request("GET", path)
            self.assertEqual(code, 503)
            self.assertEqual(resp.getheader("Retry-After"), "1")
            self.assertEqual(json.loads(data)["details"], {"retryAfterSeconds": 1})
        self.assertEqual(self.request("GET", path)[0], 200)

        self.control("POST", "/faults", {"verb": "create", "path": "/apis/*/addons",
                                         "action": "admission", "name": "vaddon.example.com",
                                         "message": "spec.version is not allowed"})
        code, data, _ = self.request("POST", ADDONS, {"apiVersion": AV, "kind": "Addon",
                                                      "metadata": {"name": "denied"}})
        self.assertEqual(data, b'{"kind":"Status","apiVersion":"v1","metadata":{},"status":'
                               b'"Failure","message":"admission webhook \\"vaddon.example.com\\" '
                               b'denied the request: spec.version is not allowed","reason":'
                               b'"Forbidden","code":403}\n')
        self.assertEqual(self.api("GET", ADDONS + "/denied")[0], 404, "denied before storing")

        self.control("POST", "/faults", {"verb": "get", "path": path + "/*", "action": "drop"})
        conn = http.client.HTTPSConnection("127.0.0.1", self.port, context=self.ctx, timeout=10)
        with self.assertRaises((http.client.HTTPException, ConnectionError, OSError)):
            conn.request("GET", path + "/x")
            conn.getresponse().read()
        conn.close()

        self.control("POST", "/faults", {"method": "GET", "path": path, "action": "delay",
                                         "seconds": 0.3})
        start = time.monotonic()
        self.assertEqual(self.request("GET", path)[0], 200)
        self.assertGreaterEqual(time.monotonic() - start, 0.3)
        code, rules = self.control("GET", "/faults")
        self.assertEqual(rules, [])

    def test_one_tls_connection_for_many_calls(self):
        self.control("POST", "/stats/reset")
        conn = http.client.HTTPSConnection("127.0.0.1", self.port, context=self.ctx, timeout=10)
        for _ in range(5):
            self.assertEqual(self.request("GET", "/api/v1/namespaces", conn=conn)[0], 200)
        conn.close()
        self.assertEqual(self.control("GET", "/stats/tls-connections")[1], "1\n")
        self.assertEqual(self.control(
            "GET", "/stats/requests?method=GET&path=/api/v1/namespaces")[1], "5\n")
        self.request("GET", "/version")
        self.assertEqual(self.control("GET", "/stats/tls-connections")[1], "2\n")

    def test_control_port_needs_its_token(self):
        conn = http.client.HTTPConnection("127.0.0.1", self.control_port, timeout=10)
        conn.request("GET", "/_test/stats", headers={"Authorization": "Bearer wrong"})
        self.assertEqual(conn.getresponse().status, 401)
        conn.close()

    def test_namespace_deletion_removes_contents(self):
        self.control("POST", "/seed", [
            {"apiVersion": "v1", "kind": "ConfigMap",
             "metadata": {"name": "c", "namespace": "doomed"}},
            {"apiVersion": AV, "kind": "Addon", "metadata": {"name": "a", "namespace": "doomed"}},
        ])
        code, ns = self.api("DELETE", "/api/v1/namespaces/doomed")
        self.assertEqual((code, ns["status"]["phase"]), (200, "Terminating"))
        code, body = self.api("POST", "/api/v1/namespaces/doomed/configmaps",
                              {"metadata": {"name": "late"}})
        # Either still terminating (403) or already gone (404): never created.
        self.assertIn(code, (403, 404))
        if code == 403:
            self.assertEqual(body["message"], 'configmaps "late" is forbidden: unable to create '
                             "new content in namespace doomed because it is being terminated")
        self.assertTrue(wait_for(
            lambda: self.api("GET", "/api/v1/namespaces/doomed")[0] == 404))

    def test_watch_reports_changes(self):
        code, lst = self.api("GET", "/api/v1/namespaces/default/configmaps")
        rv = lst["metadata"]["resourceVersion"]
        conn = http.client.HTTPSConnection("127.0.0.1", self.port, context=self.ctx, timeout=10)
        conn.request("GET", "/api/v1/namespaces/default/configmaps?watch=1&timeoutSeconds=5&"
                            f"resourceVersion={rv}&fieldSelector=metadata.name%3Dwatched")
        resp = conn.getresponse()
        self.api("POST", "/api/v1/namespaces/default/configmaps",
                 {"metadata": {"name": "watched"}})
        self.api("DELETE", "/api/v1/namespaces/default/configmaps/watched")
        events = [json.loads(resp.readline()) for _ in range(2)]
        conn.close()
        self.assertEqual([e["type"] for e in events], ["ADDED", "DELETED"])
        self.assertEqual(events[0]["object"]["metadata"]["name"], "watched")

    def test_settle_checkpoint_and_rollback(self):
        ns = "settle"
        pub = "halvex-system-ruvo-public"
        base = f"/apis/{GROUP}/v1alpha1/namespaces/{ns}"
        cluster = f"/apis/cluster.x-k8s.io/v1beta2/namespaces/{ns}/clusters/prod"
        self.control("POST", "/seed", [
            {"apiVersion": "cluster.x-k8s.io/v1beta2", "kind": "Cluster",
             "metadata": {"name": "prod", "namespace": ns, "labels": {"tier": "gold"}}},
            {"apiVersion": AV, "kind": "AddonRelease",
             "metadata": {"name": "web-1.0.0", "namespace": pub},
             "spec": {"addonRef": {"name": "web"}, "version": "1.0.0"}},
        ])
        self.assertEqual(self.control("POST", "/checkpoint")[0], 200)
        self.control("POST", "/simulation", {"enabled": True})
        code, _ = self.api("POST", base + "/addoninstalls", {
            "apiVersion": AV, "kind": "AddonInstall", "metadata": {"name": "web-prod"},
            "spec": {"addonRef": {"name": "web"}, "clusters": [{"selector": {"matchLabels": {
                "cluster.x-k8s.io/cluster-name": "prod"}}}]}})
        self.assertEqual(code, 201)
        # Once settled, the simulation has acted: nothing to wait for.
        self.assertEqual(self.control("POST", "/settle"), (200, "ok\n"))
        self.assertEqual(self.api("GET", base + "/clusteraddons/prod-web")[0], 200)
        # A read that settles first finds the ClusterAddon gone with its install.
        self.control("POST", "/faults", {"verb": "get", "path": "*/clusteraddons/*",
                                         "action": "settle", "count": -1})
        self.assertEqual(self.api("DELETE", base + "/addoninstalls/web-prod")[0], 200)
        self.assertEqual(self.api("GET", base + "/clusteraddons/prod-web")[0], 404)

        # Rollback: what was made since the checkpoint is gone, what changed is back, and
        # faults, simulation settings and the request log are as they were.
        self.api("PATCH", cluster, {"metadata": {"labels": {"tier": "tin"}}},
                 "application/merge-patch+json")
        self.control("POST", "/faults", {"verb": "get", "path": "/version", "action": "status",
                                         "code": 500, "count": -1})
        self.assertEqual(self.control("POST", "/rollback"), (200, "ok\n"))
        self.assertEqual(self.api("GET", cluster)[1]["metadata"]["labels"], {"tier": "gold"})
        self.assertEqual(self.api("GET", base + "/addoninstalls")[1]["items"], [])
        self.assertEqual(self.api("GET", base + "/clusteraddons")[1]["items"], [])
        self.assertEqual(self.control("GET", "/faults")[1], [])
        self.assertFalse(self.control("GET", "/simulation")[1]["enabled"])
        self.assertEqual(self.api("GET", "/version")[0], 200)
        self.assertEqual(self.control("GET", "/stats/requests?path=/version")[1], "1\n")

    def test_controller_simulation(self):
        ns = "sim"
        pub = "halvex-system-ruvo-public"
        self.control("POST", "/seed", [
            {"apiVersion": "cluster.x-k8s.io/v1beta2", "kind": "Cluster",
             "metadata": {"name": "prod", "namespace": ns}},
            {"apiVersion": AV, "kind": "AddonRelease",
             "metadata": {"name": "metrics-1.2.0", "namespace": pub},
             "spec": {"addonRef": {"name": "metrics"}, "version": "1.2.0"}},
            {"apiVersion": AV, "kind": "AddonRelease",
             "metadata": {"name": "metrics-1.10.0", "namespace": pub},
             "spec": {"addonRef": {"name": "metrics"}, "version": "1.10.0"}},
            {"apiVersion": "packaging.carvel.dev/v1alpha1", "kind": "PackageInstall",
             "metadata": {"name": "old", "namespace": ns}, "spec": {"noopDelete": False}},
        ])
        self.control("POST", "/simulation", {"enabled": True})
        try:
            base = f"/apis/{GROUP}/v1alpha1/namespaces/{ns}"
            code, _ = self.api("POST", base + "/addonconfigs", {
                "apiVersion": AV, "kind": "AddonConfig", "metadata": {"name": "prod-metrics"},
                "spec": {"values": {"a": 1}}})
            self.assertEqual(code, 201)
            code, _ = self.api("POST", base + "/addoninstalls", {
                "apiVersion": AV, "kind": "AddonInstall", "metadata": {"name": "metrics-prod"},
                "spec": {"addonRef": {"name": "metrics"}, "addonConfigNameTemplate":
                         "prod-metrics", "crossNamespaceSelection": "Blocked",
                         "clusters": [{"selector": {"matchLabels": {
                             "cluster.x-k8s.io/cluster-name": "prod"}}}]}})
            self.assertEqual(code, 201)

            def cluster_addons():
                return self.api("GET", base + "/clusteraddons")[1]["items"]
            items = wait_for(cluster_addons)
            self.assertEqual(len(items), 1)
            ca = items[0]
            self.assertEqual(ca["spec"], {"addonRef": {"name": "metrics"}, "clusterName": "prod"})
            self.assertEqual(ca["status"]["activeAddonInstall"],
                             {"name": "metrics-prod", "namespace": ns})
            self.assertEqual(ca["status"]["releaseRef"],
                             {"name": "metrics-1.10.0", "namespace": pub})
            self.assertEqual(ca["status"]["addonConfigName"], "prod-metrics")
            self.assertEqual([(c["type"], c["status"]) for c in ca["status"]["conditions"]],
                             [("Ready", "True")])
            install = self.api("GET", base + "/addoninstalls/metrics-prod")[1]
            self.assertEqual(install["status"]["conditions"][0]["type"], "Reconciled")
            self.assertTrue(wait_for(lambda: (self.api("GET", base + "/addonconfigs/prod-metrics")
                                              [1].get("status") or {}).get("conditions")))
            # An upgrade through the release filter moves the release in effect.
            self.api("PATCH", base + "/addoninstalls/metrics-prod", {"spec": {"releaseFilter": {
                "ref": {"name": "metrics-1.2.0", "namespace": pub}}}},
                "application/merge-patch+json")
            self.assertTrue(wait_for(lambda: cluster_addons()[0]["status"]["releaseRef"]["name"]
                                     == "metrics-1.2.0"))
            # Deleting the install takes the ClusterAddon with it.
            self.api("DELETE", base + "/addoninstalls/metrics-prod")
            self.assertTrue(wait_for(lambda: cluster_addons() == []))

            code, _ = self.api("POST", f"/apis/{GROUP}/v1alpha1/namespaces/{pub}/"
                                       "addonrepositoryinstalls", {
                "apiVersion": AV, "kind": "AddonRepositoryInstall", "metadata": {"name": "r"},
                "spec": {"addonRepositoryRef": {"name": "repo", "namespace": pub}}})
            self.assertEqual(code, 201)
            self.assertTrue(wait_for(lambda: (self.api(
                "GET", f"/apis/{GROUP}/v1alpha1/namespaces/{pub}/addonrepositoryinstalls/r")[1]
                .get("status") or {}).get("conditions")))

            # kapp-controller: the finalizer holds a PackageInstall until it is deleted.
            pkgi = f"/apis/packaging.carvel.dev/v1alpha1/namespaces/{ns}/packageinstalls/old"
            self.assertTrue(wait_for(lambda: self.api("GET", pkgi)[1]["metadata"]
                                     .get("finalizers")))
            self.api("PATCH", pkgi, {"spec": {"noopDelete": True}},
                     "application/merge-patch+json")
            self.api("DELETE", pkgi)
            self.assertTrue(wait_for(lambda: self.api("GET", pkgi)[0] == 404))
            events = self.control("GET", "/simulation")[1]["events"]
            self.assertIn(f"PackageInstall {ns}/old deleted (noopDelete=true)", events)
        finally:
            self.control("POST", "/simulation", {"enabled": False})


if __name__ == "__main__":
    unittest.main(verbosity=2)
