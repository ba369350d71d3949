// The fields of a configuration schema as a flat list, one entry per property at any depth,
// for people who want to see what an add-on can be configured with before writing a values
// file.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "codec/json.h"

namespace addon::schema {

// Marks in a field's key: the elements of an array and the values of a map (an object whose
// keys the schema leaves open through additionalProperties).
inline constexpr char kArrayItemsMark[] = "[]";
inline constexpr char kMapValuesMark[] = "*";

struct Field {
  // Dotted path of property names from the root. The elements of an array add "[]" to the
  // array's key, the values of a map ".*": ingress.hosts[].name, podLabels.*. A name that
  // could be read as part of the path (a dot, bracket, quote, blank or control character, an
  // empty name or "*") is written as a double-quoted Go string.
  std::string key;
  // The schema's type. An array is "[]" and its elements' type ("[]string", "[][]integer");
  // a map is "map[string]" and its values' type; "int-or-string" for
  // x-kubernetes-int-or-string; empty when the schema names none.
  std::string type;
  std::optional<codec::Json> default_value;  // absent when the schema gives none (or null)
  bool required = false;                     // named in the parent object's required list
  // As the schema gives it, whole; an array or map without one shows its elements'.
  std::string description;
};

// The fields of a schema (a JSONSchemaProps document), depth first with the properties of each
// object in ascending name order: an object's own entry comes right before its properties'.
// The properties of an array's elements and of a map's values follow the array or map. The
// root itself has no entry. A schema that is not structural fails with the builder's error
// (see NewStructural).
base::Result<std::vector<Field>> Fields(const codec::Json& schema);

}  // namespace addon::schema
