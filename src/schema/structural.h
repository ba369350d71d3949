// Structural form of an OpenAPI v3 schema (the JSON form of a custom resource's
// JSONSchemaProps): the tree of types, properties, items, additional properties, defaults and
// nullability that the defaulting walk steers by.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/error.h"
#include "codec/json.h"

namespace addon::schema {

using codec::Json;

struct Structural;

struct StructuralOrBool {
  std::shared_ptr<Structural> structural;  // the schema of extra keys, when one is given
  bool allows = false;
};

struct Structural {
  std::shared_ptr<Structural> items;
  std::map<std::string, Structural> properties;  // sorted by name: walks are deterministic
  std::optional<StructuralOrBool> additional_properties;
  std::string type;
  std::optional<Json> default_value;  // absent when the schema gives no default (or null)
  bool nullable = false;
  std::set<std::string> required;
  bool x_preserve_unknown_fields = false;
  bool x_embedded_resource = false;
  bool x_int_or_string = false;
};

// Builds the structural form of a schema. Schemas that use keywords a structural schema
// cannot carry fail with the builder's messages, e.g.
// "OpenAPIV3Schema '$ref' is not supported".
base::Result<Structural> NewStructural(const Json& schema);

}  // namespace addon::schema
