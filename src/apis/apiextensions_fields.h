// Internal to the apis module: JSON forms of the schema records, including the union-typed
// members whose JSON shape decides what they hold.
#pragma once

#include "apis/apiextensions.h"
#include "apis/json_form_impl.h"

namespace addon::apis::jsonform {

// Compile-time field tables through which the shared walker encodes and decodes a validation
// schema. Records get their TypeOps from their own table, while the three union-typed members are
// routed to TypeOps defined in apiextensions.cc. A member's TypeOps are looked up when the table
// that holds it is built, so the descriptions run from the parts to the schema, and then to the
// record that wraps it.
ADDON_APIS_RECORD_DESC(apiextensions::ExternalDocumentation, "v1.ExternalDocumentation",
                       Omit<&T::description>("description"), Omit<&T::url>("url"))

ADDON_APIS_RECORD_DESC(apiextensions::ValidationRule, "v1.ValidationRule", F<&T::rule>("rule"),
                       Omit<&T::message>("message"), Omit<&T::message_expression>("messageExpression"),
                       Omit<&T::reason>("reason"), Omit<&T::field_path>("fieldPath"),
                       Omit<&T::optional_old_self>("optionalOldSelf"))

// The union-typed members (apiextensions.cc), named before the schema record that holds them.
extern const TypeOps kSchemaOrArrayOps;
extern const TypeOps kSchemaOrBoolOps;
extern const TypeOps kSchemaOrStringArrayOps;
// The primary TypeOpsOf is declared but has no body, so a schema table built without this
// specialisation in view would not compile.
template <>
struct TypeOpsOf<apiextensions::JSONSchemaPropsOrArray> {
  // Binds only the address, which is a constant expression although the object is defined in a .cc
  // file. Its contents cannot be read at compile time.
  static constexpr const TypeOps& kOps = kSchemaOrArrayOps;
};
template <>
struct TypeOpsOf<apiextensions::JSONSchemaPropsOrBool> {
  static constexpr const TypeOps& kOps = kSchemaOrBoolOps;
};
template <>
struct TypeOpsOf<apiextensions::JSONSchemaPropsOrStringArray> {
  static constexpr const TypeOps& kOps = kSchemaOrStringArrayOps;
};

// Keys are written in this order, and empty members are left out. For a member held by a
// reference, empty means absent or holding a list with no items, so a held 0 or false is still
// written. A key not listed here does not fail decoding; it is treated as unknown. The build stops
// if two entries share a key or the record answers to more than 128.
ADDON_APIS_RECORD_DESC(
    apiextensions::JSONSchemaProps, "v1.JSONSchemaProps", Omit<&T::id>("id"), Omit<&T::schema>("$schema"),
    Omit<&T::ref>("$ref"), Omit<&T::description>("description"), Omit<&T::type>("type"), Omit<&T::format>("format"),
    Omit<&T::title>("title"), Omit<&T::default_>("default"), Omit<&T::maximum>("maximum"),
    Omit<&T::exclusive_maximum>("exclusiveMaximum"), Omit<&T::minimum>("minimum"),
    Omit<&T::exclusive_minimum>("exclusiveMinimum"), Omit<&T::max_length>("maxLength"),
    Omit<&T::min_length>("minLength"), Omit<&T::pattern>("pattern"), Omit<&T::max_items>("maxItems"),
    Omit<&T::min_items>("minItems"), Omit<&T::unique_items>("uniqueItems"), Omit<&T::multiple_of>("multipleOf"),
    Omit<&T::enum_>("enum"), Omit<&T::max_properties>("maxProperties"), Omit<&T::min_properties>("minProperties"),
    Omit<&T::required>("required"), Omit<&T::items>("items"), Omit<&T::all_of>("allOf"), Omit<&T::one_of>("oneOf"),
    Omit<&T::any_of>("anyOf"), Omit<&T::not_>("not"), Omit<&T::properties>("properties"),
    Omit<&T::additional_properties>("additionalProperties"), Omit<&T::pattern_properties>("patternProperties"),
    Omit<&T::dependencies>("dependencies"), Omit<&T::additional_items>("additionalItems"),
    Omit<&T::definitions>("definitions"), Omit<&T::external_docs>("externalDocs"), Omit<&T::example>("example"),
    Omit<&T::nullable>("nullable"), Omit<&T::x_preserve_unknown_fields>("x-kubernetes-preserve-unknown-fields"),
    Omit<&T::x_embedded_resource>("x-kubernetes-embedded-resource"),
    Omit<&T::x_int_or_string>("x-kubernetes-int-or-string"), Omit<&T::x_list_map_keys>("x-kubernetes-list-map-keys"),
    Omit<&T::x_list_type>("x-kubernetes-list-type"), Omit<&T::x_map_type>("x-kubernetes-map-type"),
    Omit<&T::x_validations>("x-kubernetes-validations"))

ADDON_APIS_RECORD_DESC(apiextensions::CustomResourceValidation, "v1.CustomResourceValidation",
                       Omit<&T::open_api_v3_schema>("openAPIV3Schema"))

}  // namespace addon::apis::jsonform
