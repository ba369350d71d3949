// Internal to the apis module: JSON forms of the schema records, including the union-typed
// members whose JSON shape decides what they hold.
#pragma once

#include "apis/apiextensions.h"
#include "apis/json_form_impl.h"

namespace addon::apis::jsonform {

ADDON_APIS_RECORD_DESC(apiextensions::ExternalDocumentation, "v1.ExternalDocumentation",
                       Omit("description", &T::description), Omit("url", &T::url))

ADDON_APIS_RECORD_DESC(apiextensions::ValidationRule, "v1.ValidationRule", F("rule", &T::rule),
                       Omit("message", &T::message), Omit("messageExpression", &T::message_expression),
                       Omit("reason", &T::reason), Omit("fieldPath", &T::field_path),
                       Omit("optionalOldSelf", &T::optional_old_self))

ADDON_APIS_RECORD_DESC(
    apiextensions::JSONSchemaProps, "v1.JSONSchemaProps", Omit("id", &T::id), Omit("$schema", &T::schema),
    Omit("$ref", &T::ref), Omit("description", &T::description), Omit("type", &T::type), Omit("format", &T::format),
    Omit("title", &T::title), Omit("default", &T::default_), Omit("maximum", &T::maximum),
    Omit("exclusiveMaximum", &T::exclusive_maximum), Omit("minimum", &T::minimum),
    Omit("exclusiveMinimum", &T::exclusive_minimum), Omit("maxLength", &T::max_length),
    Omit("minLength", &T::min_length), Omit("pattern", &T::pattern), Omit("maxItems", &T::max_items),
    Omit("minItems", &T::min_items), Omit("uniqueItems", &T::unique_items), Omit("multipleOf", &T::multiple_of),
    Omit("enum", &T::enum_), Omit("maxProperties", &T::max_properties), Omit("minProperties", &T::min_properties),
    Omit("required", &T::required), Omit("items", &T::items), Omit("allOf", &T::all_of), Omit("oneOf", &T::one_of),
    Omit("anyOf", &T::any_of), Omit("not", &T::not_), Omit("properties", &T::properties),
    Omit("additionalProperties", &T::additional_properties), Omit("patternProperties", &T::pattern_properties),
    Omit("dependencies", &T::dependencies), Omit("additionalItems", &T::additional_items),
    Omit("definitions", &T::definitions), Omit("externalDocs", &T::external_docs), Omit("example", &T::example),
    Omit("nullable", &T::nullable), Omit("x-kubernetes-preserve-unknown-fields", &T::x_preserve_unknown_fields),
    Omit("x-kubernetes-embedded-resource", &T::x_embedded_resource),
    Omit("x-kubernetes-int-or-string", &T::x_int_or_string), Omit("x-kubernetes-list-map-keys", &T::x_list_map_keys),
    Omit("x-kubernetes-list-type", &T::x_list_type), Omit("x-kubernetes-map-type", &T::x_map_type),
    Omit("x-kubernetes-validations", &T::x_validations))

ADDON_APIS_RECORD_DESC(apiextensions::CustomResourceValidation, "v1.CustomResourceValidation",
                       Omit("openAPIV3Schema", &T::open_api_v3_schema))

template <>
struct Codec<apiextensions::JSONSchemaPropsOrArray> {
  using T = apiextensions::JSONSchemaPropsOrArray;
  using Props = apiextensions::JSONSchemaProps;
  static std::string GoName() { return "v1.JSONSchemaPropsOrArray"; }
  static bool IsZero(const T& v) { return !v.schema && v.json_schemas.empty(); }
  static Json Encode(const T& v) {
    if (!v.json_schemas.empty()) return Codec<std::vector<Props>>::Encode(v.json_schemas);
    return Codec<Box<Props>>::Encode(v.schema);
  }
  // An object is one schema, an array the tuple form; anything else gives an empty record.
  static bool Decode(const Json& j, T& v, Ctx& ctx) {
    v = T{};
    if (j.is_object()) return Codec<Props>::Decode(j, v.schema.emplace(), ctx);
    if (j.is_array()) return Codec<std::vector<Props>>::Decode(j, v.json_schemas, ctx);
    return true;
  }
};

template <>
struct Codec<apiextensions::JSONSchemaPropsOrBool> {
  using T = apiextensions::JSONSchemaPropsOrBool;
  using Props = apiextensions::JSONSchemaProps;
  static std::string GoName() { return "v1.JSONSchemaPropsOrBool"; }
  static bool IsZero(const T& v) { return !v.allows && !v.schema; }
  static Json Encode(const T& v) { return v.schema ? Codec<Props>::Encode(*v.schema) : Json(v.allows); }
  static bool Decode(const Json& j, T& v, Ctx& ctx) {
    v = T{};
    if (j.is_object()) {
      v.allows = true;
      return Codec<Props>::Decode(j, v.schema.emplace(), ctx);
    }
    if (j.is_boolean()) {
      v.allows = j.get<bool>();
      return true;
    }
    return ctx.Fail("boolean or JSON schema expected");
  }
};

template <>
struct Codec<apiextensions::JSONSchemaPropsOrStringArray> {
  using T = apiextensions::JSONSchemaPropsOrStringArray;
  using Props = apiextensions::JSONSchemaProps;
  static std::string GoName() { return "v1.JSONSchemaPropsOrStringArray"; }
  static bool IsZero(const T& v) { return !v.schema && v.property.empty(); }
  static Json Encode(const T& v) {
    if (!v.property.empty()) return Codec<std::vector<std::string>>::Encode(v.property);
    if (v.schema) return Codec<Props>::Encode(*v.schema);
    return Json(nullptr);
  }
  static bool Decode(const Json& j, T& v, Ctx& ctx) {
    v = T{};
    if (j.is_object()) return Codec<Props>::Decode(j, v.schema.emplace(), ctx);
    if (j.is_array()) return Codec<std::vector<std::string>>::Decode(j, v.property, ctx);
    return true;
  }
};

}  // namespace addon::apis::jsonform
