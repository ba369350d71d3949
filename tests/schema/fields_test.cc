/*
 * Checks how a schema is flattened into a list of fields, each with a path, type, default,
 * required flag and description. Rows turns that list into text, one field after another, and the
 * table compares the text as a whole, so a field that is missing, extra or out of order fails its
 * case. A second test covers schemas that Fields must refuse, calling it directly because there
 * the error is the result of interest.
 */
#include "schema/fields.h"

#include <gtest/gtest.h>

#include <sstream>

#include "common/error_matchers.h"

namespace addon::schema {
namespace {

using testenv::ErrorIs;

// One line per field: key|type|default|required|description, the default in compact JSON.
std::string Rows(const char* schema_json) {
  // Takes the schema as JSON text, so each table row can show its input next to the rows expected
  // from it.
  auto fields = Fields(codec::Json::parse(schema_json));
  EXPECT_TRUE(fields.has_value()) << (fields ? "" : fields.error().Text());
  // The expectation above does not stop the function, and the loop below would dereference a
  // failed result.
  if (!fields) return "";
  std::ostringstream out;
  // Keeps the order Fields returned; sorting here would hide an ordering mistake.
  for (const Field& f : *fields) {
    // dump() keeps the quotes of a string, so a default of "" prints as two quote marks while an
    // absent default leaves the column blank. The "z" and "u" rows of the defaults case depend on
    // that difference.
    out << f.key << "|" << f.type << "|" << (f.default_value ? f.default_value->dump() : "") << "|"
        << (f.required ? "true" : "false") << "|" << f.description << "\n";
  }
  return out.str();
}

// Paths gain "[]" per array level and ".*" for map values: "matrix", an array of arrays of
// objects, has type [][]object, and its property "x" is listed as matrix[][].x. The value schema
// of a map gets no row of its own; its type joins the map's, and its description serves "labels",
// which has none. Sorting uses the bare names, before quoting: annotations.plain stands between
// two quoted names, where sorting the quoted forms would put it last.
TEST(FieldsTest, SchemasToRows) {
  struct {
    const char* name;
    const char* schema;
    const char* rows;
  } cases[] = {
      {"properties in ascending name order, each object before its own properties",
       R"({"type":"object","properties":{
           "replicas":{"type":"integer","default":1,"description":"How many pods"},
           "image":{"type":"object","required":["tag"],"description":"The image","properties":{
               "tag":{"type":"string"},
               "repository":{"type":"string","default":"x"}}},
           "a-b":{"type":"string"}}})",
       "a-b|string||false|\n"
       "image|object||false|The image\n"
       "image.repository|string|\"x\"|false|\n"
       "image.tag|string||true|\n"
       "replicas|integer|1|false|How many pods\n"},
      {"required comes from the parent's list, at every depth",
       R"({"type":"object","required":["db"],"properties":{
           "db":{"type":"object","required":["host"],"properties":{
               "host":{"type":"string"},"port":{"type":"integer"}}},
           "host":{"type":"string"}}})",
       "db|object||true|\n"
       "db.host|string||true|\n"
       "db.port|integer||false|\n"
       "host|string||false|\n"},
      {"arrays of objects: the elements' properties under []",
       R"({"type":"object","properties":{"ingress":{"type":"object","properties":{
           "hosts":{"type":"array","description":"Hosts to serve","items":{"type":"object","required":["name"],
               "properties":{"name":{"type":"string"},"paths":{"type":"array","items":{"type":"string"}}}}}}}}})",
       "ingress|object||false|\n"
       "ingress.hosts|[]object||false|Hosts to serve\n"
       "ingress.hosts[].name|string||true|\n"
       "ingress.hosts[].paths|[]string||false|\n"},
      {"arrays of arrays, and an array without items",
       R"({"type":"object","properties":{
           "matrix":{"type":"array","items":{"type":"array","items":{"type":"object","properties":{
               "x":{"type":"number"}}}}},
           "loose":{"type":"array"}}})",
       "loose|array||false|\n"
       "matrix|[][]object||false|\n"
       "matrix[][].x|number||false|\n"},
      {"defaults of each type, null counting as none",
       R"({"type":"object","properties":{
           "b":{"type":"boolean","default":false},
           "i":{"type":"integer","default":-3},
           "l":{"type":"array","items":{"type":"string"},"default":["a","b"]},
           "n":{"type":"number","default":1.5},
           "o":{"type":"object","default":{"k":"v","z":[1]}},
           "s":{"type":"string","default":"<&>"},
           "u":{"type":"string","default":null},
           "z":{"type":"string","default":""}}})",
       "b|boolean|false|false|\n"
       "i|integer|-3|false|\n"
       "l|[]string|[\"a\",\"b\"]|false|\n"
       "n|number|1.5|false|\n"
       "o|object|{\"k\":\"v\",\"z\":[1]}|false|\n"
       "s|string|\"<&>\"|false|\n"
       "u|string||false|\n"
       "z|string|\"\"|false|\n"},
      {"maps: the values' type and properties under *",
       R"({"type":"object","properties":{
           "labels":{"type":"object","additionalProperties":{"type":"string","description":"A label value"}},
           "limits":{"type":"object","additionalProperties":{"type":"object","properties":{
               "cpu":{"type":"string","default":"1"}}}},
           "open":{"type":"object","additionalProperties":true}}})",
       "labels|map[string]string||false|A label value\n"
       "limits|map[string]object||false|\n"
       "limits.*.cpu|string|\"1\"|false|\n"
       "open|object||false|\n"},
      {"descriptions are kept whole, line breaks included; none stays empty",
       R"({"type":"object","properties":{
           "long":{"type":"string","description":"First line.\nSecond line that goes on and on and on and on and on."},
           "none":{"type":"string"}}})",
       "long|string||false|First line.\nSecond line that goes on and on and on and on and on.\n"
       "none|string||false|\n"},
      {"int-or-string and an untyped field",
       R"({"type":"object","properties":{
           "port":{"x-kubernetes-int-or-string":true,"default":8080},
           "raw":{"x-kubernetes-preserve-unknown-fields":true}}})",
       "port|int-or-string|8080|false|\n"
       "raw|||false|\n"},
      {"names that could be read as part of a path are quoted",
       R"({"type":"object","properties":{"annotations":{"type":"object","properties":{
           "app.kubernetes.io/name":{"type":"string"},"*":{"type":"string"},"":{"type":"string"},
           "a b":{"type":"string"},"x[0]":{"type":"string"},"bad\nname":{"type":"string"},"plain":{"type":"string"}}}}})",
       "annotations|object||false|\n"
       "annotations.\"\"|string||false|\n"
       "annotations.\"*\"|string||false|\n"
       "annotations.\"a b\"|string||false|\n"
       "annotations.\"app.kubernetes.io/name\"|string||false|\n"
       "annotations.\"bad\\nname\"|string||false|\n"
       "annotations.plain|string||false|\n"
       "annotations.\"x[0]\"|string||false|\n"},
      {"a root without properties has no fields", R"({"type":"object"})", ""},
  };
  // A description with a line break spreads over two lines here, because Rows does not escape it;
  // the line break in the "bad\nname" key shows as \n because Fields has already quoted that name.
  for (const auto& c : cases) EXPECT_EQ(Rows(c.schema), c.rows) << c.name;
}

TEST(FieldsTest, SchemasThatAreNotStructuralFail) {
  // The bad "$ref" sits on property "a", not on the root, so this also shows that an error from a
  // nested schema fails the whole call instead of dropping one field.
  EXPECT_THAT(Fields(codec::Json::parse(R"({"type":"object","properties":{"a":{"$ref":"#/x"}}})")),
              ErrorIs("OpenAPIV3Schema '$ref' is not supported"));
  // Deep nesting fails with the builder's bound instead of exhausting the stack.
  codec::Json deep = codec::Json::object();
  // Points into the tree under construction, so each round extends the same document in place.
  codec::Json* node = &deep;
  // Each round adds one object schema holding a single property "a", which gives 300 nested
  // schemas.
  for (int i = 0; i < 300; ++i) {
    (*node)["type"] = "object";
    // Indexing creates the missing "properties" and "a" entries, and the next round fills in the
    // new node.
    node = &(*node)["properties"]["a"];
  }
  EXPECT_THAT(Fields(deep), ErrorIs("OpenAPIV3Schema is nested too deeply"));
}

}  // namespace
}  // namespace addon::schema
