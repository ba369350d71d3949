/*
 * Pins down the exact text that ValidateValue and AggregateText produce for a JSON schema and a
 * value. Most cases are rows of tables: Check builds an object schema from a row's fragments,
 * validates the row's value and returns the aggregated findings, which must equal the expected
 * string character for character. An empty string stands for an accepted value.
 * ValidateAgainstSchema is tested apart from the tables, because it takes the value as raw text
 * and wraps the findings in a base::Error. Rows share no state, so their order does not matter.
 */
#include "schema/validate.h"

#include <gtest/gtest.h>

namespace addon::schema {
namespace {

// Builds the schema by joining text, so extra must be empty or hold complete members followed by a
// comma. With extra "required":["name"], and properties {"name":{"type":"string"}} the result is
// {"type":"object","required":["name"],"properties":{"name":{"type":"string"}}}. Both properties
// and value must be whole JSON objects.
std::string Check(const char* properties, const char* value, const char* extra = "") {
  Json schema = Json::parse(std::string(R"({"type":"object",)") + extra + R"("properties":)" + properties + "}");
  // No findings give an empty string, a single finding stands bare, and two or more are joined
  // with a comma and a space inside square brackets.
  return AggregateText(ValidateValue(schema, Json::parse(value)));
}

// The order of findings is part of what is compared: a wrongly typed replicas is expected before a
// missing name, although required precedes properties in that schema. A type mismatch reports the
// name of the type found, such as "string", while range, length and pattern findings report the
// value itself. One finding does not stop the next check: "x" for an integer enum fails both on
// type and on enum. A finding on the root object has no path, so it starts with <nil> and its
// field is written .extra.
TEST(ValidateTest, ServerWording) {
  // Some rows mark edges of the rules. 2.0 passes as an integer while 1.5 is reported as "number".
  // A nullable null gets past the type check but must still be listed in the enum. An
  // int-or-string field accepts "80%" and refuses true. A number in a date-time field is reported
  // as "int64" against the format's name instead of the type string.
  struct {
    const char* properties;
    // Pasted in front of "properties" at the root of the schema, hence the trailing comma in rows
    // that use it.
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
  // EXPECT_EQ lets the loop go on after a mismatch, so one run shows every failing row.
  for (const auto& c : cases) EXPECT_EQ(Check(c.properties, c.value, c.extra), c.text) << c.properties;
}

// Combinators and the bounds of lists, objects and numbers, worded as the server words them.
TEST(ValidateTest, CombinatorsAndBounds) {
  // The combinator's own finding carries <nil> as its path and names the field inside the message.
  // For allOf, 7 passes minimum 1 and fails maximum 5, so the branch's finding comes first and the
  // allOf line second. For oneOf, 15 satisfies both minimum 10 and maximum 20 and is refused for
  // two matches. With minimum 10 and maximum 0, 5 satisfies neither; there the oneOf line comes
  // first, followed by the finding of the first branch only.
  struct {
    const char* properties;
    const char* value;
    // The noun after an upper bound follows the number, "1 item" here against "2 items" for
    // maxItems, whereas the lower bound keeps its plural even in "at least 1 properties".
    const char* text;
  } cases[] = {
      {R"({"x":{"type":"integer","allOf":[{"minimum":1},{"maximum":5}]}})", R"({"x":7})",
       R"([x: Invalid value: 7: x in body should be less than or equal to 5, <nil>: Invalid value: "": "x" must validate all the schemas (allOf)])"},
      {R"({"x":{"type":"integer","allOf":[{"minimum":1},{"maximum":5}]}})", R"({"x":3})", ""},
      {R"({"x":{"type":"integer","oneOf":[{"minimum":10},{"maximum":20}]}})", R"({"x":15})",
       R"(<nil>: Invalid value: "": "x" must validate one and only one schema (oneOf). Found 2 valid alternatives)"},
      {R"({"x":{"type":"integer","oneOf":[{"minimum":10},{"maximum":0}]}})", R"({"x":5})",
       R"([<nil>: Invalid value: "": "x" must validate one and only one schema (oneOf). Found none valid, x: Invalid value: 5: x in body should be greater than or equal to 10])"},
      {R"({"x":{"type":"integer","oneOf":[{"minimum":10},{"maximum":0}]}})", R"({"x":11})", ""},
      {R"({"x":{"type":"string","not":{"enum":["bad"]}}})", R"({"x":"bad"})",
       R"(<nil>: Invalid value: "": "x" must not validate the schema (not))"},
      {R"({"x":{"type":"string","not":{"enum":["bad"]}}})", R"({"x":"good"})", ""},
      {R"({"ports":{"type":"array","minItems":2,"items":{"type":"integer"}}})", R"({"ports":[1]})",
       R"(ports: Invalid value: 1: ports in body should have at least 2 items)"},
      {R"({"ports":{"type":"array","minItems":2,"items":{"type":"integer"}}})", R"({"ports":[1,2]})", ""},
      {R"({"labels":{"type":"object","maxProperties":1}})", R"({"labels":{"a":"1","b":"2"}})",
       R"(labels: Too many: 2: must have at most 1 item)"},
      {R"({"labels":{"type":"object","maxProperties":1}})", R"({"labels":{"a":"1"}})", ""},
      {R"({"ratio":{"type":"number","minimum":0,"exclusiveMinimum":true}})", R"({"ratio":0})",
       R"(ratio: Invalid value: 0: ratio in body should be greater than 0)"},
      {R"({"ratio":{"type":"number","minimum":0,"exclusiveMinimum":true}})", R"({"ratio":0.001})", ""},
      {R"({"ratio":{"type":"number","minimum":0}})", R"({"ratio":0})", ""},
      // Bounds beyond int64's range compare integers as doubles (converting them was undefined).
      {R"({"port":{"type":"integer","minimum":7.7e112}})", R"({"port":0})",
       R"(port: Invalid value: 0: port in body should be greater than or equal to 7.7e+112)"},
      {R"({"port":{"type":"integer","maximum":-1e30}})", R"({"port":0})",
       R"(port: Invalid value: 0: port in body should be less than or equal to -1e+30)"},
      {R"({"port":{"type":"integer","maximum":1e30,"minimum":-1e30}})", R"({"port":9223372036854775807})", ""},
      {R"({"port":{"type":"integer","multipleOf":1e30}})", R"({"port":0})", ""},
      {R"({"port":{"type":"number","enum":[1]}})", R"({"port":1e300})",
       R"(port: Unsupported value: 1e+300: supported values: "1")"},
      // A pattern outside the server's dialect (a CRD would be refused with it).
      {R"({"v":{"type":"string","pattern":"^(a)\\1$"}})", R"({"v":"aa"})",
       R"(v: Invalid value: "aa": v in body should match '^(a)\1$, but pattern is invalid: error parsing regexp: invalid escape sequence: `\1`')"},
      // Keys matching a pattern get its schema; the others stay unchecked, unless
      // additionalProperties says otherwise.
      {R"({"labels":{"type":"object","patternProperties":{"^x-":{"type":"integer"}}}})",
       R"({"labels":{"x-a":"s","y":"s"}})",
       R"(labels.x-a: Invalid value: "string": labels.x-a in body must be of type integer: "string")"},
      {R"({"labels":{"type":"object","additionalProperties":false,"patternProperties":{"^x-":{"type":"integer"}}}})",
       R"({"labels":{"x-a":1,"y":"s"}})", R"(labels: Invalid value: "y": labels.y in body is a forbidden property)"},
  };
  // The value is printed too, because several rows share one schema and differ only in the value,
  // such as 7 and 3 under the same allOf.
  for (const auto& c : cases) EXPECT_EQ(Check(c.properties, c.value), c.text) << c.properties << " " << c.value;
}

// Every string format the validator checks, with a value the server accepts and one it refuses.
TEST(ValidateTest, StringFormats) {
  // Many bad values sit just past a limit: /33 for an IPv4 prefix, /129 for IPv6, February 29 in a
  // year that is not a leap year, hour 24, or a duration whose number does not fit in 64 bits.
  struct {
    const char* format;
    // Both good and bad are pasted between JSON quotes without escaping, so a new row must not
    // contain a quote or a backslash.
    const char* good;
    const char* bad;  // nullptr: the server accepts anything of this format
  } cases[] = {
      {"date", "2026-02-28", "2026-13-01"},
      {"date", "2024-02-29", "2026-02-29"},
      {"date-time", "2026-05-01T10:00:00.5+02:00", "2026-05-01 10:00"},
      {"date-time", "2026-05-01t23:59:59z", "2026-05-01 10:00:00Z"},
      {"date-time", "2026-05-01T10:00:00Z", "2026-05-01T24:00:00Z"},
      {"uuid", "123e4567-e89b-12d3-a456-426614174000", "not-a-uuid"},
      {"ipv4", "10.0.0.1", "256.1.1.1"},
      {"ipv4", "010.000.0.01", "1.2.3"},  // leading zeros are decimal, as the server reads them
      {"ipv6", "fe80::1", "1::2::3"},
      {"ipv6", "::ffff:10.0.0.1", "fe80::1%eth0"},
      {"cidr", "10.0.0.0/8", "10.0.0.0/33"},
      {"cidr", "fd00::/128", "fd00::/129"},
      {"cidr", "::ffff:010.0.0.0/104", "10.0.0.0/"},
      {"mac", "00:11:22:33:44:55", "00:11:22:33:44"},
      {"hostname", "a.example.com", "-bad.example.com"},
      {"email", "a@example.com", "no-at-sign"},
      {"byte", "aGVsbG8=", "not base64!"},
      {"hexcolor", "#a0b1c2", "#12345"},
      {"hexcolor", "a0b", "#a0b1"},
      {"duration", "1h30m", "soon"},
      {"duration", "5 minutes", "5 fortnights"},
      {"duration", "-1.5s", "99999999999999999999s"},
      {"no-such-format", "anything", nullptr},
  };
  for (const auto& c : cases) {
    // Both checks below look alike for every row, so the trace tells which row failed. It uses
    // good because bad may be null.
    SCOPED_TRACE(std::string(c.format) + " " + c.good);
    // Held in a variable because both calls to Check take a pointer into it.
    std::string properties = std::string(R"({"v":{"type":"string","format":")") + c.format + R"("}})";
    // The temporary string behind c_str() lives until the end of the full expression, so the
    // pointer stays valid throughout the call to Check.
    EXPECT_EQ(Check(properties.c_str(), (std::string(R"({"v":")") + c.good + "\"}").c_str()), "");
    // Has to come before the next check, since appending a null pointer to a std::string is
    // undefined.
    if (c.bad == nullptr) continue;
    // A format failure quotes the offending text twice and puts the format's name where a type
    // would stand. For date and 2026-13-01 the expected text is v: Invalid value: "2026-13-01": v
    // in body must be of type date: "2026-13-01".
    EXPECT_EQ(Check(properties.c_str(), (std::string(R"({"v":")") + c.bad + "\"}").c_str()),
              std::string(R"(v: Invalid value: ")") + c.bad + R"(": v in body must be of type )" + c.format + R"(: ")" +
                  c.bad + "\"");
  }
}

TEST(ValidateAgainstSchemaTest, MessagesAroundTheFindings) {
  Json schema = Json::parse(R"({"type":"object","required":["name"],"properties":{"name":{"type":"string"}}})");
  // Empty text counts as an object without keys, so the result is a missing name and not a
  // decoding error.
  EXPECT_EQ(ValidateAgainstSchema("", schema).Text(), "validation failed: name: Required value");
  EXPECT_TRUE(ValidateAgainstSchema(R"({"name":"x"})", schema).ok());
  // The text x is not valid JSON either, yet the absent schema is what gets reported, so the
  // schema must be checked before the text is decoded.
  EXPECT_EQ(ValidateAgainstSchema("x", std::nullopt).Text(), "schema is nil or incomplete");
  base::Error bad = ValidateAgainstSchema("{not json", schema);
  // Stops the test here on success, because the message and cause below only make sense for a
  // failure.
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.message(), "failed to decode JSON");
  // Only the presence of a cause is checked, which leaves the wording of the parse error free to
  // change.
  EXPECT_NE(bad.cause(), nullptr);
}

// Schemas come from the cluster: a node that is not an object, or a keyword of the wrong type,
// is ignored instead of ending the program.
TEST(ValidateTest, MalformedSchemaNodesAreIgnored) {
  // The schema here is a bare JSON string that happens to spell a keyword; it must not be searched
  // as if it were an object.
  EXPECT_EQ(AggregateText(ValidateValue(Json("patternProperties"), Json::object())), "");
  // Four parts are malformed: nullable, the whole schema of a, exclusiveMinimum and uniqueItems.
  // The type and minimum of b are well formed and must still apply.
  Json schema = Json::parse(R"({"type":"object","nullable":"yes","properties":{"a":"x",
      "b":{"type":"integer","exclusiveMinimum":"no","minimum":1,"uniqueItems":1}}})");
  // The null in a brings no finding because its schema is ignored. For b, 0 is below 1, and the
  // words "or equal to" show that "no" was not taken as a true exclusiveMinimum.
  EXPECT_EQ(AggregateText(ValidateValue(schema, Json::parse(R"({"a":null,"b":0})"))),
            "b: Invalid value: 0: b in body should be greater than or equal to 1");
}

}  // namespace
}  // namespace addon::schema
