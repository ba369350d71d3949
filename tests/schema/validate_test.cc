#include "schema/validate.h"

#include <gtest/gtest.h>

namespace addon::schema {
namespace {

std::string Check(const char* properties, const char* value, const char* extra = "") {
  Json schema = Json::parse(std::string(R"({"type":"object",)") + extra + R"("properties":)" + properties + "}");
  return AggregateText(ValidateValue(schema, Json::parse(value)));
}

TEST(ValidateTest, ServerWording) {
  struct {
    const char* properties;
    const char* extra;
    const char* value;
    const char* text;
  } cases[] = {
      {R"({"name":{"type":"string"}})", R"("required":["name"],)", "{}", "name: Required value"},
      {R"({"name":{"type":"string"},"replicas":{"type":"integer"}})", R"("required":["name","replicas"],)", "{}",
       "[name: Required value, replicas: Required value]"},
      {R"({"replicas":{"type":"integer"}})", "", R"({"replicas":"3"})",
       R"(replicas: Invalid value: "string": replicas in body must be of type integer: "string")"},
      {R"({"mode":{"type":"string","enum":["fast","slow"]}})", "", R"({"mode":"medium"})",
       R"(mode: Unsupported value: "medium": supported values: "fast", "slow")"},
      {R"({"level":{"type":"integer","enum":[1,2]}})", "", R"({"level":"x"})",
       R"([level: Invalid value: "string": level in body must be of type integer: "string", level: Unsupported value: "x": supported values: "1", "2"])"},
      {R"({"replicas":{"type":"integer","maximum":10}})", "", R"({"replicas":11})",
       "replicas: Invalid value: 11: replicas in body should be less than or equal to 10"},
      {R"({"ratio":{"type":"number","maximum":1,"exclusiveMaximum":true}})", "", R"({"ratio":1.5})",
       "ratio: Invalid value: 1.5: ratio in body should be less than 1"},
      {R"({"port":{"type":"integer","minimum":1}})", "", R"({"port":0})",
       "port: Invalid value: 0: port in body should be greater than or equal to 1"},
      {R"({"name":{"type":"string","minLength":3}})", "", R"({"name":"ab"})",
       R"(name: Invalid value: "ab": name in body should be at least 3 chars long)"},
      {R"({"name":{"type":"string","maxLength":2}})", "", R"({"name":"abc"})",
       "name: Too long: may not be more than 2 bytes"},
      {R"({"tag":{"type":"string","pattern":"^v[0-9]+$"}})", "", R"({"tag":"latest"})",
       R"(tag: Invalid value: "latest": tag in body should match '^v[0-9]+$')"},
      {R"({"spec":{"type":"object","required":["image"],"properties":{"image":{"type":"string"}}}})", "",
       R"({"spec":{}})", "spec.image: Required value"},
      {R"({"ports":{"type":"array","items":{"type":"integer"}}})", "", R"({"ports":[80,"http"]})",
       R"(ports[1]: Invalid value: "string": ports[1] in body must be of type integer: "string")"},
      {R"({"ports":{"type":"array","maxItems":2,"items":{"type":"integer"}}})", "", R"({"ports":[1,2,3]})",
       "ports: Too many: 3: must have at most 2 items"},
      {R"({"strict":{"type":"object","additionalProperties":false,"properties":{"a":{"type":"string"}}}})", "",
       R"({"strict":{"a":"x","b":1}})", R"(strict: Invalid value: "b": strict.b in body is a forbidden property)"},
      {R"({"name":{"type":"string"}})", R"("additionalProperties":false,)", R"({"name":"x","extra":1})",
       R"(<nil>: Invalid value: "extra": .extra in body is a forbidden property)"},
      {R"({"labels":{"type":"object","additionalProperties":{"type":"string"}}})", "", R"({"labels":{"app":5}})",
       R"(labels.app: Invalid value: "integer": labels.app in body must be of type string: "integer")"},
      {R"({"spec":{"type":"object"}})", "", R"({"spec":null})",
       R"(spec: Invalid value: "null": spec in body must be of type object: "null")"},
      {R"({"replicas":{"type":"integer"}})", R"("required":["name"],)", R"({"replicas":"x"})",
       R"([replicas: Invalid value: "string": replicas in body must be of type integer: "string", name: Required value])"},
      {R"({"x":{"type":"integer","anyOf":[{"minimum":10},{"maximum":0}]}})", "", R"({"x":5})",
       R"([<nil>: Invalid value: "": "x" must validate at least one schema (anyOf), x: Invalid value: 5: x in body should be greater than or equal to 10])"},
      {R"({"step":{"type":"integer","multipleOf":5}})", "", R"({"step":7})",
       "step: Invalid value: 7: step in body should be a multiple of 5"},
      {R"({"tags":{"type":"array","uniqueItems":true,"items":{"type":"string"}}})", "", R"({"tags":["a","a"]})",
       R"(tags: Invalid value: "": tags in body shouldn't contain duplicates)"},
      {R"({"labels":{"type":"object","minProperties":1}})", "", R"({"labels":{}})",
       "labels: Invalid value: 0: labels in body should have at least 1 properties"},
      {R"({"cfg":{"type":"object","enum":[{"a":1}]}})", "", R"({"cfg":{"a":2}})",
       R"(cfg: Unsupported value: {"a":2}: supported values: "{\"a\":1}")"},
      {R"({"mode":{"type":"string","nullable":true,"enum":["a","b"]}})", "", R"({"mode":null})",
       R"(mode: Unsupported value: null: supported values: "a", "b")"},
      {R"({"n":{"type":"integer"}})", "", R"({"n":1.5})",
       R"(n: Invalid value: "number": n in body must be of type integer: "number")"},
      {R"({"f":{"x-kubernetes-int-or-string":true}})", "", R"({"f":true})",
       R"(f: Invalid value: "boolean": f in body must be of type integer,string: "boolean")"},
      {R"({"a":{"type":"integer"},"b":{"type":"string"}})", "", R"({"a":"x","b":1})",
       R"([a: Invalid value: "string": a in body must be of type integer: "string", b: Invalid value: "integer": b in body must be of type string: "integer"])"},
      {R"({"when":{"type":"string","format":"date-time"}})", "", R"({"when":5})",
       R"(when: Invalid value: "int64": when in body must be of type date-time: "int64")"},
      {R"({"n":{"type":"integer"}})", "", R"({"n":2.0})", ""},
      {R"({"f":{"x-kubernetes-int-or-string":true}})", "", R"({"f":"80%"})", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Check(c.properties, c.value, c.extra), c.text) << c.properties;
}

TEST(ValidateAgainstSchemaTest, MessagesAroundTheFindings) {
  Json schema = Json::parse(R"({"type":"object","required":["name"],"properties":{"name":{"type":"string"}}})");
  EXPECT_EQ(ValidateAgainstSchema("", schema).Text(), "validation failed: name: Required value");
  EXPECT_TRUE(ValidateAgainstSchema(R"({"name":"x"})", schema).ok());
  EXPECT_EQ(ValidateAgainstSchema("x", std::nullopt).Text(), "schema is nil or incomplete");
  base::Error bad = ValidateAgainstSchema("{not json", schema);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.message(), "failed to decode JSON");
  EXPECT_NE(bad.cause(), nullptr);
}

// Schemas come from the cluster: a node that is not an object, or a keyword of the wrong type,
// is ignored instead of ending the program.
TEST(ValidateTest, MalformedSchemaNodesAreIgnored) {
  EXPECT_EQ(AggregateText(ValidateValue(Json("patternProperties"), Json::object())), "");
  Json schema = Json::parse(R"({"type":"object","nullable":"yes","properties":{"a":"x",
      "b":{"type":"integer","exclusiveMinimum":"no","minimum":1,"uniqueItems":1}}})");
  EXPECT_EQ(AggregateText(ValidateValue(schema, Json::parse(R"({"a":null,"b":0})"))),
            "b: Invalid value: 0: b in body should be greater than or equal to 1");
}

}  // namespace
}  // namespace addon::schema
