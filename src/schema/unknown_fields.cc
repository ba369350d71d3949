/*
 * Walks a value and its schema tree side by side and collects the paths of keys the schema does
 * not declare. UnknownFieldPaths starts Walk at the root with an empty path; Walk hands a node
 * that preserves unknown fields to WalkPreserved, which goes back to Walk for each key that has a
 * schema of its own. Both append to one shared vector, so the paths come out in visiting order.
 */
#include "schema/unknown_fields.h"

#include <algorithm>

#include "base/format.h"

namespace addon::schema {

namespace {

// Keys the server keeps in an embedded resource whatever its schema says.
bool IsEmbeddedMetaField(const std::string& key) { return key == "apiVersion" || key == "kind" || key == "metadata"; }

std::string Child(const std::string& path, const std::string& key) { return path.empty() ? key : path + "." + key; }

std::vector<std::string> SortedKeys(const Json& object) {
  std::vector<std::string> keys;
  keys.reserve(object.size());
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  std::sort(keys.begin(), keys.end());
  return keys;
}

void Walk(const Json& value, const Structural* s, const std::string& path, std::vector<std::string>& out);

// Under x-kubernetes-preserve-unknown-fields: unknown keys stay, declared ones are walked.
void WalkPreserved(const Json& value, const Structural* s, const std::string& path, std::vector<std::string>& out) {
  // No schema means nothing to report here, whereas Walk takes a null schema to mean that each key
  // is undeclared.
  if (s == nullptr) return;
  if (value.is_object()) {
    for (const std::string& key : SortedKeys(value)) {
      if (s->x_embedded_resource && IsEmbeddedMetaField(key)) continue;
      const Json& child = value.at(key);
      if (auto prop = s->properties.find(key); prop != s->properties.end()) {
        Walk(child, &prop->second, Child(path, key), out);
      } else if (s->additional_properties && s->additional_properties->structural) {
        Walk(child, s->additional_properties->structural.get(), Child(path, key), out);
      }
    }
  } else if (value.is_array()) {
    for (size_t i = 0; i < value.size(); ++i) {
      // Elements stay in preserving mode whatever their own node says; a declared property, by
      // contrast, is judged by its own flag in Walk.
      WalkPreserved(value[i], s->items.get(), path + "[" + std::to_string(i) + "]", out);
    }
  }
}

void Walk(const Json& value, const Structural* s, const std::string& path, std::vector<std::string>& out) {
  if (s != nullptr && s->x_preserve_unknown_fields) {
    WalkPreserved(value, s, path, out);
    return;
  }
  if (value.is_object()) {
    for (const std::string& key : SortedKeys(value)) {
      const Json& child = value.at(key);
      if (s == nullptr) {
        // A key is reported without going below it: for {"a": {"b": 1}} with no schema the result
        // is "a", not "a.b".
        out.push_back(Child(path, key));
        continue;
      }
      if (s->x_embedded_resource && IsEmbeddedMetaField(key)) continue;
      if (auto prop = s->properties.find(key); prop != s->properties.end()) {
        Walk(child, &prop->second, Child(path, key), out);
      } else if (s->additional_properties) {
        const StructuralOrBool& extra = *s->additional_properties;
        if (extra.structural) Walk(child, extra.structural.get(), Child(path, key), out);
        // true: anything goes; false: the validator reports the key as forbidden.
      } else {
        out.push_back(Child(path, key));
      }
    }
  } else if (value.is_array()) {
    // An array without an items schema passes null down, so the keys of objects in it are
    // reported, e.g. "ports[0].name".
    const Structural* items = s == nullptr ? nullptr : s->items.get();
    for (size_t i = 0; i < value.size(); ++i) Walk(value[i], items, path + "[" + std::to_string(i) + "]", out);
  }
}

}  // namespace

std::vector<std::string> UnknownFieldPaths(const Json& value, const Structural& s) {
  std::vector<std::string> out;
  Walk(value, &s, "", out);
  return out;
}

std::string UnknownFieldText(const std::string& path) { return base::Sprintf("unknown field %q", path); }

}  // namespace addon::schema
