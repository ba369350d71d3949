"""fieldValidation=Strict: the fields of a custom resource that its definition's schema does not
declare, found and worded as the real server finds them. The schemas are those of the
CustomResourceDefinitions the cluster tier installs in a real server (tests/cluster/crds), read
on first use."""

import os
import threading

CRD_DIR = os.path.normpath(os.path.join(os.path.dirname(__file__), "..", "..", "cluster", "crds"))

# The keys of ObjectMeta and of its owner references; the server decodes metadata strictly
# against them.
OBJECT_META_FIELDS = {
    "name", "generateName", "namespace", "selfLink", "uid", "resourceVersion", "generation",
    "creationTimestamp", "deletionTimestamp", "deletionGracePeriodSeconds", "labels",
    "annotations", "ownerReferences", "finalizers", "managedFields"}
OWNER_REFERENCE_FIELDS = {"apiVersion", "kind", "name", "uid", "controller", "blockOwnerDeletion"}


class Schemas:
    """The openAPIV3Schema of each custom kind, by (apiVersion, kind), for one API group."""

    def __init__(self, group):
        self.group = group
        self.lock = threading.Lock()
        self.by_kind = None

    def schema(self, kind):
        with self.lock:
            if self.by_kind is None:
                self.by_kind = self._load()
            return self.by_kind.get((kind.api_version, kind.kind))

    def _load(self):
        import yaml  # only a Strict request needs it
        found = {}
        for name in sorted(os.listdir(CRD_DIR)):
            if not name.endswith(".yaml"):
                continue
            with open(os.path.join(CRD_DIR, name), encoding="utf-8") as f:
                text = f.read().replace("@ADDON_GROUP@", self.group)
            for doc in yaml.safe_load_all(text):
                if not isinstance(doc, dict) or doc.get("kind") != "CustomResourceDefinition":
                    continue
                spec = doc["spec"]
                for version in spec.get("versions", []):
                    schema = (version.get("schema") or {}).get("openAPIV3Schema")
                    if schema is not None:
                        found[(spec["group"] + "/" + version["name"], spec["names"]["kind"])] = \
                            schema
        return found


def _key(path, key):
    return key if not path else path + "." + key


def _walk(value, schema, path, found, resource_root=False):
    """Appends the paths of value's keys that schema does not declare, as pruning names them."""
    if schema is not None and schema.get("x-kubernetes-preserve-unknown-fields"):
        # Kept as they are; declared properties below are still walked.
        if isinstance(value, dict):
            for k, v in value.items():
                if k in schema.get("properties", {}):
                    _walk(v, schema["properties"][k], _key(path, k), found)
        elif isinstance(value, list) and isinstance(schema.get("items"), dict):
            for i, v in enumerate(value):
                _walk(v, schema["items"], f"{path}[{i}]", found)
        return
    if isinstance(value, dict):
        embedded = resource_root or (schema or {}).get("x-kubernetes-embedded-resource")
        properties = (schema or {}).get("properties", {})
        additional = (schema or {}).get("additionalProperties")
        for k, v in value.items():
            if embedded and k in ("apiVersion", "kind", "metadata"):
                continue
            if k in properties:
                _walk(v, properties[k], _key(path, k), found)
            elif isinstance(additional, dict):
                _walk(v, additional, _key(path, k), found)
            elif additional is not True:
                found.append(_key(path, k))
    elif isinstance(value, list):
        items = (schema or {}).get("items")
        for i, v in enumerate(value):
            _walk(v, items if isinstance(items, dict) else None, f"{path}[{i}]", found)


def unknown_fields(obj, schema):
    """The paths of the fields of obj that schema and ObjectMeta do not declare, sorted."""
    found = []
    _walk(obj, schema, "", found, resource_root=True)
    meta = obj.get("metadata")
    if isinstance(meta, dict):
        for k, v in meta.items():
            if k not in OBJECT_META_FIELDS:
                found.append("metadata." + k)
            elif k == "ownerReferences" and isinstance(v, list):
                for i, ref in enumerate(v):
                    if isinstance(ref, dict):
                        found += [f"metadata.ownerReferences[{i}].{r}" for r in ref
                                  if r not in OWNER_REFERENCE_FIELDS]
    return sorted(found)


def strict_decoding_message(kind, paths):
    """The message of the 400 answer to a Strict request with unknown fields."""
    fields = ", ".join(f'unknown field "{p}"' for p in paths)
    return (f'{kind.kind} in version "{kind.version}" cannot be handled as a {kind.kind}: '
            f'strict decoding error: {fields}')
