"""The API's state and its resource operations: create, get, list, update, patch, delete and
deletecollection over the store, seeding, checkpoints."""

import base64
import copy
import json
import secrets
import threading
import time
import uuid

from .controllers import Controllers
from .encoding import go_quote, now_rfc3339, sorted_json, struct_order
from .errors import (ApiError, MODIFIED_WHY, err_already_exists, err_bad_request,
                     err_conflict, err_invalid, err_not_found, res_details, status_failure)
from .faults import Faults
from .fieldvalidation import Schemas, strict_decoding_message, unknown_fields
from .kinds import BUILTIN_GROUPS
from .managedfields import SIM_MANAGER, record_managed_fields
from .names import name_problems
from .patches import JSONPatchError, json_patch, merge_patch, strategic_merge_patch
from .selection import fields_match, labels_match, parse_field_selector, parse_label_selector
from .simulation import Simulation
from .stats import Stats
from .storage import Store


class Api(Controllers, Simulation):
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
        self.schemas = Schemas(self.sim.get("group", ""))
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

    def by_path_key(self, key):
        for k in self.kinds:
            if k.group == key[0] and k.plural == key[1]:
                return k
        raise KeyError(key)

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
        if query.get("fieldValidation") == "Strict":
            self.refuse_unknown_fields(kind, obj)
        with self.store.lock:
            return 201, self.render(kind, self._create(kind, ns, obj, dry_run, manager))

    def refuse_unknown_fields(self, kind, obj):
        """fieldValidation=Strict: a field the kind's schema does not declare fails the request.
        Built-in kinds are not checked here."""
        schema = self.schemas.schema(kind) if kind.is_custom else None
        paths = unknown_fields(obj, schema) if schema is not None else []
        if paths:
            raise err_bad_request(strict_decoding_message(kind, paths))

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

    # -- checkpoints ----------------------------------------------------------------------------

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
