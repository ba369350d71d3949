/*
 * Checks how the defaults in a schema become commented-out YAML. Most cases send schema JSON
 * through Defaults and compare the whole text, so key order, indentation and quoting count as much
 * as the values. The rest call single steps directly: NewStructural to build or refuse a schema,
 * SchemaDefault to fill a value tree, and the two text helpers that shape the output. No state
 * passes between tests.
 */
#include "schema/defaults.h"

#include <gtest/gtest.h>

namespace addon::schema {
namespace {

Json Parse(const char* text) { return Json::parse(text); }

// EXPECT_TRUE records a failure but lets the function run on, so the last line must test the
// result again before dereferencing it.
std::string Defaults(const char* schema_json) {
  auto out = DefaultValuesOf(Parse(schema_json));
  EXPECT_TRUE(out.has_value()) << (out ? "" : out.error().Text());
  return out ? *out : "";
}

// "image" has no default of its own but stays, because "repository" has one and "tag" is required;
// "tag" has no value to show, so only its key appears. "extra" offers neither and is dropped.
TEST(DefaultValuesTest, WorkedExample) {
  EXPECT_EQ(Defaults(R"({"type":"object","properties":{
      "replicas":{"type":"integer","default":1},
      "image":{"type":"object","required":["tag"],"properties":{
          "repository":{"type":"string","default":"x"},
          "tag":{"type":"string"}}},
      "extra":{"type":"object"}}})"),
            "# image:\n#   repository: x\n#   tag:\n# replicas: 1\n");
}

TEST(DefaultValuesTest, Shapes) {
  struct {
    const char* name;
    const char* schema;
    const char* out;
  } cases[] = {
      {"no defaults and no required names", R"({"type":"object","properties":{"a":{"type":"string"}}})", "# {}\n"},
      {"required object without defaults below", R"({"type":"object","required":["cfg"],
          "properties":{"cfg":{"type":"object","properties":{"x":{"type":"string"}}}}})",
       "# cfg:\n"},
      {"nullable object left out even with a default", R"({"type":"object","properties":{
          "opt":{"type":"object","nullable":true,"default":{"a":1}},"num":{"type":"integer","default":2}}})",
       "# num: 2\n"},
      {"object default copied and filled", R"({"type":"object","properties":{
          "db":{"type":"object","default":{"host":"h"},"properties":{
              "host":{"type":"string"},"port":{"type":"integer","default":5432}}}}})",
       "# db:\n#   host: h\n#   port: 5432\n"},
      {"null list elements take the item default", R"({"type":"object","properties":{
          "l":{"type":"array","default":[null,"b"],"items":{"type":"string","default":"a"}}}})",
       "# l:\n#   - a\n#   - b\n"},
      {"required text without default shows as an empty key", R"({"type":"object","required":["name"],
          "properties":{"name":{"type":"string"}}})",
       "# name:\n"},
      {"strings that read as other types stay quoted", R"({"type":"object","properties":{
          "v":{"type":"string","default":"1.20"},"b":{"type":"string","default":"yes"}}})",
       "# b: \"yes\"\n# v: \"1.20\"\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Defaults(c.schema), c.out) << c.name;
}

// The filled "db" starts from the schema's own default and then gains port 1. That must happen on
// a copy: writing into the stored default would leak the port into every later use of the schema.
TEST(DefaultValuesTest, SchemaDefaultNeverChangesTheSchema) {
  auto s = NewStructural(Parse(R"({"type":"object","properties":{
      "db":{"type":"object","default":{"host":"h"},"properties":{"port":{"type":"integer","default":1}}}}})"));
  ASSERT_TRUE(s.has_value());
  Json values = Json::object();
  SchemaDefault(values, &*s);
  EXPECT_EQ(values, Parse(R"({"db":{"host":"h","port":1}})"));
  EXPECT_EQ(*s->properties.at("db").default_value, Parse(R"({"host":"h"})"));
}

// A root without properties gives empty text, whereas a root whose properties merely lack defaults
// gives "# {}" in the Shapes cases.
TEST(DefaultValuesTest, EmptyDocumentAndRootWithoutProperties) {
  auto empty = DefaultValues("");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(*empty, "");
  auto bare = DefaultValues("type: object\n");
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(*bare, "");
  auto yaml = DefaultValues("type: object\nproperties:\n  a:\n    type: integer\n    default: 3\n");
  ASSERT_TRUE(yaml.has_value());
  EXPECT_EQ(*yaml, "# a: 3\n");
}

TEST(StructuralTest, BuilderRefusesWhatAStructuralSchemaCannotHold) {
  struct {
    const char* schema;
    const char* message;
  } cases[] = {
      {R"({"type":"object","properties":{"a":{"$ref":"#/x"}}})", "OpenAPIV3Schema '$ref' is not supported"},
      {R"({"$schema":"x"})", "OpenAPIV3Schema 'schema' is not supported"},
      {R"({"additionalItems":true})", "OpenAPIV3Schema 'additionalItems' is not supported"},
      {R"({"type":"array","items":[{"type":"string"}]})", "OpenAPIV3Schema 'items' must be a schema, but is an array"},
      {R"({"allOf":[{"definitions":{"a":{}}}]})", "OpenAPIV3Schema 'definitions' is not supported"},
      {R"({"x-kubernetes-preserve-unknown-fields":false})",
       "internal error: 'x-kubernetes-preserve-unknown-fields' must be true or undefined"},
  };
  for (const auto& c : cases) {
    auto s = NewStructural(Parse(c.schema));
    // Must be an ASSERT, since error() is read next; one schema wrongly accepted therefore ends
    // the loop and leaves later rows unchecked.
    ASSERT_FALSE(s.has_value()) << c.schema;
    EXPECT_EQ(s.error().Text(), c.message);
  }
}

// Both helpers work on finished YAML text, and "{}" goes at any depth, as "c" under "b" shows.
TEST(OutputShapingTest, RemoveEmptyMapsAndComment) {
  EXPECT_EQ(removeEmptyMaps("a: {}\nb:\n  c: {}\n"), "a:\nb:\n  c:\n");
  EXPECT_EQ(commentDefaultValues("a: 1\nb: 2\n"), "# a: 1\n# b: 2\n");
}

}  // namespace
}  // namespace addon::schema
