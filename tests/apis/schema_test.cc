/*
 * Exercises the JSON schema records of custom resource definitions: decoding, the members that
 * accept more than one JSON shape, and copying. Text is parsed with J, decoded into
 * JSONSchemaProps, encoded again and compared as compact text. A schema contains further schemas,
 * so the tests also look at nested nodes, both for their output and for their independence after a
 * copy.
 */
#include <gtest/gtest.h>

#include "apis/apiextensions.h"
#include "test_util.h"

namespace addon::apis::apiextensions {
namespace {

using testing::J;
using testing::Text;

// The input is deliberately not in output order everywhere: properties go in as b, a and come out
// as a, b, while the object under default keeps b before a because it is carried as plain JSON.
// The minimum of 1 returns as 1.0, as a floating-point number. Zero minLength, zero example and
// the null inside enum must all survive.
TEST(JSONSchemaPropsTest, RoundTripKeepsDeclaredOrder) {
  const char* text = R"({"$schema":"s","description":"d","type":"object","default":{"b":1,"a":null},
    "maximum":10.5,"exclusiveMaximum":true,"minLength":0,"enum":["a",1,null],"required":["a"],
    "items":{"type":"string"},"allOf":[{"minimum":1}],"not":{"type":"null"},
    "properties":{"b":{"type":"integer","x-kubernetes-int-or-string":true},"a":{"nullable":true}},
    "additionalProperties":false,"dependencies":{"a":["b"],"c":{"required":["d"]}},
    "externalDocs":{"url":"u"},"example":0,"x-kubernetes-preserve-unknown-fields":true,
    "x-kubernetes-list-type":"map","x-kubernetes-list-map-keys":["k"],
    "x-kubernetes-validations":[{"rule":"self.a > 0","optionalOldSelf":false}],"x-unknown":1})";
  JSONSchemaProps s;
  ASSERT_FALSE(FromJSON(J(text), s));
  ASSERT_TRUE(s.min_length.has_value());
  EXPECT_EQ(*s.min_length, 0);
  ASSERT_TRUE(s.not_);
  EXPECT_EQ(s.not_->type, "null");
  ASSERT_TRUE(s.additional_properties);
  EXPECT_FALSE(s.additional_properties->allows);
  // Properties come back in byte order of their names; list-map-keys precede list-type.
  EXPECT_EQ(
      Text(ToJSON(s)),
      R"({"$schema":"s","description":"d","type":"object","default":{"b":1,"a":null},"maximum":10.5,)"
      R"("exclusiveMaximum":true,"minLength":0,"enum":["a",1,null],"required":["a"],"items":{"type":"string"},)"
      R"("allOf":[{"minimum":1.0}],"not":{"type":"null"},"properties":{"a":{"nullable":true},)"
      R"("b":{"type":"integer","x-kubernetes-int-or-string":true}},"additionalProperties":false,)"
      R"("dependencies":{"a":["b"],"c":{"required":["d"]}},"externalDocs":{"url":"u"},"example":0,)"
      R"("x-kubernetes-preserve-unknown-fields":true,"x-kubernetes-list-map-keys":["k"],)"
      R"("x-kubernetes-list-type":"map","x-kubernetes-validations":[{"rule":"self.a > 0","optionalOldSelf":false}],)"
      R"("x-unknown":1})");
}

// Items takes a schema or an array of them, additionalProperties a boolean or a schema, and
// dependencies a schema or a list of names. An unsuitable value is not treated alike everywhere:
// the string "yes" fails, but 5 under dependencies is accepted and written back as null. An empty
// schema stays {} and does not turn into true.
TEST(JSONSchemaPropsTest, UnionMembers) {
  struct Case {
    std::string in;
    std::string out;  // "" = decode error
  };
  const Case cases[] = {
      {R"({"items":[{"type":"a"},{"type":"b"}]})", R"({"items":[{"type":"a"},{"type":"b"}]})"},
      {R"({"items":true})", R"({"items":null})"},  // accepted, holds nothing
      {R"({"additionalProperties":{"type":"string"}})", R"({"additionalProperties":{"type":"string"}})"},
      {R"({"additionalProperties":true})", R"({"additionalProperties":true})"},
      {R"({"additionalItems":{}})", R"({"additionalItems":{}})"},
      {R"({"additionalProperties":"yes"})", ""},
      {R"({"dependencies":{"a":5}})", R"({"dependencies":{"a":null}})"},
      {R"({"default":null,"example":null})", "{}"},  // null is no default
      {R"({"$ref":"","x-kubernetes-map-type":""})", R"({"$ref":"","x-kubernetes-map-type":""})"},
  };
  for (const auto& c : cases) {
    JSONSchemaProps s;
    base::Error err = FromJSON(J(c.in), s);
    // The error text is fixed here, so a new failing case must produce this same message.
    if (c.out.empty()) {
      ASSERT_TRUE(err) << c.in;
      EXPECT_EQ(err.Text(), "boolean or JSON schema expected");
      continue;
    }
    ASSERT_FALSE(err) << c.in << ": " << err.Text();
    EXPECT_EQ(Text(ToJSON(s)), c.out) << c.in;
  }
}

// Nested schemas are reached through pointer-like holders. If a copy shared those nodes, both
// edits would show up in the original's text.
TEST(JSONSchemaPropsTest, CopyIsDeep) {
  JSONSchemaProps s;
  ASSERT_FALSE(FromJSON(J(R"({"not":{"type":"a"},"items":{"type":"b"}})"), s));
  JSONSchemaProps copy = s;
  copy.not_->type = "changed";
  copy.items->schema->type = "changed";
  EXPECT_EQ(Text(ToJSON(s)), R"({"items":{"type":"b"},"not":{"type":"a"}})");
}

TEST(CustomResourceValidationTest, SchemaHolder) {
  CustomResourceValidation v;
  EXPECT_EQ(Text(ToJSON(v)), "{}");
  ASSERT_FALSE(FromJSON(J(R"({"openAPIV3Schema":{"type":"object"}})"), v));
  ASSERT_TRUE(v.open_api_v3_schema.has_value());
  EXPECT_EQ(v.open_api_v3_schema->type, "object");
}

}  // namespace
}  // namespace addon::apis::apiextensions
