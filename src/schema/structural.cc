/*
 * Turns the JSON of a schema into a tree of Structural nodes, or fails with the first problem met.
 * NewStructural starts Convert at depth 0; for each object node Convert first looks for refused
 * keywords on the node itself, then sends the node's junctor branches through CheckJunctors and
 * CheckBranch, which call each other, and last copies the keywords it keeps and recurses into
 * items, properties and additionalProperties. The junctor checks give back an error or nothing, so
 * what a branch declares does not reach the tree. An error from any depth ends the build and is
 * handed up unchanged.
 */
#include "schema/structural.h"

namespace addon::schema {

namespace {

// Null, "", [] and {} count as not set; any number or boolean, even 0 or false, counts as set.
bool NonEmpty(const Json& node, const char* key) {
  auto it = node.find(key);
  if (it == node.end() || it->is_null()) return false;
  if (it->is_string() || it->is_array() || it->is_object()) return !it->empty();
  return true;
}

// Keywords a structural schema cannot hold, in the order the builder checks them.
base::Error CheckUnsupported(const Json& node) {
  struct Keyword {
    const char* key;
    const char* name;
  };
  // A null name marks a keyword refused for any value but null, so "additionalItems": false fails
  // while "definitions": {} goes through NonEmpty and counts as unset.
  static const Keyword kKeywords[] = {
      {"id", "id"},
      {"$schema", "schema"},
      {"$ref", "$ref"},
      {"patternProperties", "patternProperties"},
      {"dependencies", "dependencies"},
      {"additionalItems", nullptr},
      {"definitions", "definitions"},
  };
  for (const Keyword& k : kKeywords) {
    bool set = k.name == nullptr ? node.contains(k.key) && !node[k.key].is_null() : NonEmpty(node, k.key);
    if (set) {
      std::string name = k.name == nullptr ? k.key : k.name;
      return base::Error("OpenAPIV3Schema '" + name + "' is not supported");
    }
  }
  if (node.contains("items") && node["items"].is_array())
    return base::Error("OpenAPIV3Schema 'items' must be a schema, but is an array");
  return base::Ok();
}

base::Error CheckJunctors(const Json& node, int depth);

// Junctor branches (allOf, anyOf, oneOf, not) only carry value validations, but the builder
// still refuses the unsupported keywords anywhere inside them.
base::Error CheckBranch(const Json& branch, int depth) {
  if (depth > 256) return base::Error("OpenAPIV3Schema is nested too deeply");
  if (!branch.is_object()) return base::Ok();
  if (base::Error err = CheckUnsupported(branch)) return err;
  // Same depth here, as this is still the same node; CheckJunctors adds one for each branch it
  // enters.
  if (base::Error err = CheckJunctors(branch, depth)) return err;
  if (auto it = branch.find("properties"); it != branch.end() && it->is_object()) {
    for (const auto& [name, sub] : it->items())
      if (base::Error err = CheckBranch(sub, depth + 1)) return err;
  }
  if (auto it = branch.find("items"); it != branch.end() && it->is_object()) return CheckBranch(*it, depth + 1);
  return base::Ok();
}

base::Error CheckJunctors(const Json& node, int depth) {
  if (auto it = node.find("not"); it != node.end())
    if (base::Error err = CheckBranch(*it, depth + 1)) return err;
  for (const char* junctor : {"allOf", "anyOf", "oneOf"}) {
    auto it = node.find(junctor);
    if (it == node.end() || !it->is_array()) continue;
    for (const Json& branch : *it)
      if (base::Error err = CheckBranch(branch, depth + 1)) return err;
  }
  return base::Ok();
}

base::Result<Structural> Convert(const Json& node, int depth) {
  if (depth > 256) return base::Fail(base::Error("OpenAPIV3Schema is nested too deeply"));
  // A node that is not an object, such as true, becomes an empty node: no type, no default, no
  // children.
  if (!node.is_object()) return Structural{};
  if (base::Error err = CheckUnsupported(node)) return base::Fail(err);
  if (base::Error err = CheckJunctors(node, depth)) return base::Fail(err);

  Structural s;
  if (auto it = node.find("type"); it != node.end() && it->is_string()) s.type = *it;
  if (auto it = node.find("nullable"); it != node.end() && it->is_boolean()) s.nullable = *it;
  if (auto it = node.find("default"); it != node.end() && !it->is_null()) s.default_value = *it;
  if (auto it = node.find("required"); it != node.end() && it->is_array()) {
    for (const Json& name : *it)
      if (name.is_string()) s.required.insert(name.get<std::string>());
  }
  if (auto it = node.find("x-kubernetes-preserve-unknown-fields"); it != node.end() && it->is_boolean()) {
    // False is refused rather than read as absent.
    if (!it->get<bool>())
      return base::Fail(
          base::Error("internal error: 'x-kubernetes-preserve-unknown-fields' must be true or undefined"));
    s.x_preserve_unknown_fields = true;
  }
  if (auto it = node.find("x-kubernetes-embedded-resource"); it != node.end() && it->is_boolean())
    s.x_embedded_resource = *it;
  if (auto it = node.find("x-kubernetes-int-or-string"); it != node.end() && it->is_boolean()) s.x_int_or_string = *it;

  if (auto it = node.find("items"); it != node.end() && it->is_object()) {
    auto items = Convert(*it, depth + 1);
    if (!items) return base::Fail(items.error());
    // The child is moved onto the heap because a Structural cannot hold another by value in a
    // plain member.
    s.items = std::make_shared<Structural>(std::move(*items));
  }
  if (auto it = node.find("properties"); it != node.end() && it->is_object()) {
    for (const auto& [name, sub] : it->items()) {
      auto prop = Convert(sub, depth + 1);
      if (!prop) return base::Fail(prop.error());
      s.properties.emplace(name, std::move(*prop));
    }
  }
  if (auto it = node.find("additionalProperties"); it != node.end()) {
    // additional_properties ends up in three states: without value for an absent or null keyword,
    // with allows alone for true or false, and with structural set for a schema. UnknownFieldPaths
    // reports keys for the first state and not for false, so the two must stay apart.
    StructuralOrBool extra;
    if (it->is_boolean()) {
      extra.allows = *it;
    } else if (it->is_object()) {
      auto sub = Convert(*it, depth + 1);
      if (!sub) return base::Fail(sub.error());
      extra.structural = std::make_shared<Structural>(std::move(*sub));
      extra.allows = true;
    } else if (!it->is_null()) {
      return base::Fail(base::Error("boolean or JSON schema expected"));
    }
    if (!it->is_null()) s.additional_properties = std::move(extra);
  }
  return s;
}

}  // namespace

base::Result<Structural> NewStructural(const Json& schema) { return Convert(schema, 0); }

}  // namespace addon::schema
