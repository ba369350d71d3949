// The OpenAPI v3 schema record of custom resources (apiextensions.k8s.io/v1 JSONSchemaProps)
// and the validation holder that carries it, with the JSON forms of the union-typed members.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "apis/json_form.h"
#include "codec/json.h"

namespace addon::apis::apiextensions {

struct JSONSchemaProps;

// `items`: one schema, or a list of schemas (the tuple form, which the server rejects later).
// Written as the list when it is not empty, else as the schema.
struct JSONSchemaPropsOrArray {
  Box<JSONSchemaProps> schema;
  std::vector<JSONSchemaProps> json_schemas;
};

// `additionalProperties` / `additionalItems`: a flag or a schema (a schema means "allows").
struct JSONSchemaPropsOrBool {
  bool allows = false;
  Box<JSONSchemaProps> schema;
};

// A `dependencies` value: a schema or a list of property names.
struct JSONSchemaPropsOrStringArray {
  Box<JSONSchemaProps> schema;
  std::vector<std::string> property;
};

struct ExternalDocumentation {
  std::string description;
  std::string url;
  codec::Json unknown_fields;
};

struct ValidationRule {
  std::string rule;
  std::string message;
  std::string message_expression;
  std::string reason;
  std::string field_path;
  std::optional<bool> optional_old_self;
  codec::Json unknown_fields;
};

struct JSONSchemaProps {
  std::string id;
  std::string schema;              // "$schema"
  std::optional<std::string> ref;  // "$ref"
  std::string description;
  std::string type;
  std::string format;
  std::string title;
  std::optional<codec::Json> default_;
  std::optional<double> maximum;
  bool exclusive_maximum = false;
  std::optional<double> minimum;
  bool exclusive_minimum = false;
  std::optional<int64_t> max_length;
  std::optional<int64_t> min_length;
  std::string pattern;
  std::optional<int64_t> max_items;
  std::optional<int64_t> min_items;
  bool unique_items = false;
  std::optional<double> multiple_of;
  std::vector<codec::Json> enum_;
  std::optional<int64_t> max_properties;
  std::optional<int64_t> min_properties;
  std::vector<std::string> required;
  Box<JSONSchemaPropsOrArray> items;
  std::vector<JSONSchemaProps> all_of;
  std::vector<JSONSchemaProps> one_of;
  std::vector<JSONSchemaProps> any_of;
  Box<JSONSchemaProps> not_;
  std::map<std::string, JSONSchemaProps> properties;
  Box<JSONSchemaPropsOrBool> additional_properties;
  std::map<std::string, JSONSchemaProps> pattern_properties;
  std::map<std::string, JSONSchemaPropsOrStringArray> dependencies;
  Box<JSONSchemaPropsOrBool> additional_items;
  std::map<std::string, JSONSchemaProps> definitions;
  std::optional<ExternalDocumentation> external_docs;
  std::optional<codec::Json> example;
  bool nullable = false;
  std::optional<bool> x_preserve_unknown_fields;
  bool x_embedded_resource = false;
  bool x_int_or_string = false;
  std::vector<std::string> x_list_map_keys;
  std::optional<std::string> x_list_type;
  std::optional<std::string> x_map_type;
  std::vector<ValidationRule> x_validations;
  codec::Json unknown_fields;
};

// The schema holder of a custom resource version: the single key `openAPIV3Schema`.
struct CustomResourceValidation {
  std::optional<JSONSchemaProps> open_api_v3_schema;
  codec::Json unknown_fields;
};

ADDON_APIS_JSON_FORM(ExternalDocumentation);
ADDON_APIS_JSON_FORM(ValidationRule);
ADDON_APIS_JSON_FORM(JSONSchemaProps);
ADDON_APIS_JSON_FORM(CustomResourceValidation);

}  // namespace addon::apis::apiextensions
