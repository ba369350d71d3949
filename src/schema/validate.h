// Validation of configuration values against an OpenAPI v3 schema, giving the same findings,
// in the same words, as the Kubernetes API server gives for a custom resource, so that a user
// sees one text whether the check runs here or on the server.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "codec/json.h"

namespace addon::schema {

using codec::Json;

// One finding in the API server's "field: body" form, e.g.
// "replicas: Invalid value: 11: replicas in body should be less than or equal to 10".
struct FieldError {
  std::string text;
};

// All findings for value against schema (the JSON form of a JSONSchemaProps), field paths
// starting at the value's top-level keys; empty when the value is valid.
std::vector<FieldError> ValidateValue(const Json& schema, const Json& value);

// The aggregate text of findings: repeats dropped, one finding alone, several joined by ", "
// between "[" and "]". Empty when there are none.
std::string AggregateText(const std::vector<FieldError>& errors);

// Checks raw JSON values (empty text = no values, checked as an empty object) against a
// schema; fails with "validation failed: <aggregate>" when the values break it.
base::Error ValidateAgainstSchema(std::string_view values, const std::optional<Json>& schema);

}  // namespace addon::schema
