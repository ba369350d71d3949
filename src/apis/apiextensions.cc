/*
 * Supplies the JSON forms of the schema records, with hand-written zero tests, encoders and
 * decoders for three members whose JSON may take more than one shape. Each decoder picks the
 * alternative from the kind of the JSON value, and the matching encoder picks it back from which
 * field is filled. The functions take untyped pointers and are reached through the TypeOps tables
 * at the end, so a table must only be used with the record type its functions cast to.
 */
#include "apis/apiextensions.h"

#include "apis/apiextensions_fields.h"

namespace addon::apis::apiextensions {

ADDON_APIS_DEFINE_JSON_FORM(ExternalDocumentation)
ADDON_APIS_DEFINE_JSON_FORM(ValidationRule)
ADDON_APIS_DEFINE_JSON_FORM(JSONSchemaProps)
ADDON_APIS_DEFINE_JSON_FORM(CustomResourceValidation)

}  // namespace addon::apis::apiextensions

namespace addon::apis::jsonform {

namespace {

using apiextensions::JSONSchemaPropsOrArray;
using apiextensions::JSONSchemaPropsOrBool;
using apiextensions::JSONSchemaPropsOrStringArray;

// `items`: written as the list when it is not empty, else as the schema.
bool SchemaOrArrayIsZero(const TypeOps&, const void* value) {
  const auto& v = *static_cast<const JSONSchemaPropsOrArray*>(value);
  return !v.schema && v.json_schemas.empty();
}
Json SchemaOrArrayEncode(const TypeOps&, const void* value) {
  const auto& v = *static_cast<const JSONSchemaPropsOrArray*>(value);
  if (!v.json_schemas.empty()) return EncodeValue(v.json_schemas);
  // The holder itself is passed, not its content, so an unset schema is left to EncodeValue.
  return EncodeValue(v.schema);
}
// An object is one schema, an array the tuple form; anything else gives an empty record.
bool SchemaOrArrayDecode(const TypeOps&, const Json& j, void* value, Ctx& ctx) {
  auto& v = *static_cast<JSONSchemaPropsOrArray*>(value);
  // Clearing first keeps a reused record from holding both alternatives, where a stale list would
  // win on encoding.
  v = JSONSchemaPropsOrArray{};
  // The schema is created before decoding, so `{}` gives a present but empty schema and the record
  // is not zero.
  if (j.is_object()) return DecodeValue(j, v.schema.emplace(), ctx);
  if (j.is_array()) return DecodeValue(j, v.json_schemas, ctx);
  return true;
}

// `additionalProperties` / `additionalItems`: a flag, or a schema (which means "allows").
bool SchemaOrBoolIsZero(const TypeOps&, const void* value) {
  const auto& v = *static_cast<const JSONSchemaPropsOrBool*>(value);
  // An explicit `false` is zero too; only the Box around this record in JSONSchemaProps can tell
  // it from an absent key.
  return !v.allows && !v.schema;
}
Json SchemaOrBoolEncode(const TypeOps&, const void* value) {
  const auto& v = *static_cast<const JSONSchemaPropsOrBool*>(value);
  // A schema wins whatever the flag says, so allows=false beside a schema is not written.
  return v.schema ? EncodeValue(*v.schema) : Json(v.allows);
}
bool SchemaOrBoolDecode(const TypeOps&, const Json& j, void* value, Ctx& ctx) {
  auto& v = *static_cast<JSONSchemaPropsOrBool*>(value);
  v = JSONSchemaPropsOrBool{};
  if (j.is_object()) {
    v.allows = true;
    return DecodeValue(j, v.schema.emplace(), ctx);
  }
  if (j.is_boolean()) {
    v.allows = j.get<bool>();
    return true;
  }
  // Stricter than the other two decoders: null, numbers, strings and arrays are errors here.
  return ctx.Fail("boolean or JSON schema expected");
}

// A `dependencies` value: a schema or a list of property names.
bool SchemaOrStringArrayIsZero(const TypeOps&, const void* value) {
  const auto& v = *static_cast<const JSONSchemaPropsOrStringArray*>(value);
  return !v.schema && v.property.empty();
}
Json SchemaOrStringArrayEncode(const TypeOps&, const void* value) {
  const auto& v = *static_cast<const JSONSchemaPropsOrStringArray*>(value);
  // A non-empty list wins over a schema. `[]` decodes to neither alternative, so it encodes as
  // null.
  if (!v.property.empty()) return EncodeValue(v.property);
  if (v.schema) return EncodeValue(*v.schema);
  return Json(nullptr);
}
bool SchemaOrStringArrayDecode(const TypeOps&, const Json& j, void* value, Ctx& ctx) {
  auto& v = *static_cast<JSONSchemaPropsOrStringArray*>(value);
  v = JSONSchemaPropsOrStringArray{};
  if (j.is_object()) return DecodeValue(j, v.schema.emplace(), ctx);
  if (j.is_array()) return DecodeValue(j, v.property, ctx);
  // Other kinds are accepted and leave the record zero.
  return true;
}

}  // namespace

const TypeOps kSchemaOrArrayOps{.is_zero = &SchemaOrArrayIsZero,
                                .encode = &SchemaOrArrayEncode,
                                .decode = &SchemaOrArrayDecode,
                                .go_name = "v1.JSONSchemaPropsOrArray"};
const TypeOps kSchemaOrBoolOps{.is_zero = &SchemaOrBoolIsZero,
                               .encode = &SchemaOrBoolEncode,
                               .decode = &SchemaOrBoolDecode,
                               .go_name = "v1.JSONSchemaPropsOrBool"};
const TypeOps kSchemaOrStringArrayOps{.is_zero = &SchemaOrStringArrayIsZero,
                                      .encode = &SchemaOrStringArrayEncode,
                                      .decode = &SchemaOrStringArrayDecode,
                                      .go_name = "v1.JSONSchemaPropsOrStringArray"};

}  // namespace addon::apis::jsonform
