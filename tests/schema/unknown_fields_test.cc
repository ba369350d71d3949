/*
 * Checks which keys of a value its schema does not declare, and how they are reported. Unknown
 * builds the structural schema, walks the value against it and returns the paths found; the table
 * compares these lists exactly, order included. Rows with an empty list matter as much as the
 * others, since they fix the cases where an undeclared key must not be reported.
 */
#include "schema/unknown_fields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace addon::schema {
namespace {

std::vector<std::string> Unknown(const char* schema, const char* value) {
  auto s = NewStructural(Json::parse(schema));
  EXPECT_TRUE(s.has_value());
  // Returning an empty list could match a row that wants no paths, but the expectation above has
  // already failed the test by then.
  if (!s) return {};
  return UnknownFieldPaths(Json::parse(value), *s);
}

using Paths = std::vector<std::string>;

// An unknown key is reported once and not entered: "beta" holds {"c":1}, yet only "beta" is
// listed. List positions count from zero, so in [[{"a":1}],[{"a":2,"b":3}]] the stray "b" is
// m[1][0].b. Preserving unknown fields spares only the keys at that level: "free.other" passes,
// while "b" inside the declared "known" is still reported.
TEST(UnknownFieldsTest, Walk) {
  struct {
    const char* name;
    const char* schema;
    const char* value;
    Paths want;
  } cases[] = {
      {"declared keys only", R"({"type":"object","properties":{"a":{"type":"string"}}})", R"({"a":"x"})", {}},
      {"top-level keys, sorted",
       R"({"type":"object","properties":{"a":{"type":"string"}}})",
       R"({"zeta":1,"a":"x","beta":{"c":1}})",
       {"beta", "zeta"}},
      {"nested objects",
       R"({"type":"object","properties":{"image":{"type":"object","properties":{"tag":{"type":"string"}}}}})",
       R"({"image":{"tag":"v1","pullPolicy":"Always","registry":{"host":"x"}}})",
       {"image.pullPolicy", "image.registry"}},
      {"list elements",
       R"({"type":"object","properties":{"ports":{"type":"array","items":{"type":"object","properties":{"port":{"type":"integer"}}}}}})",
       R"({"ports":[{"port":80},{"port":81,"name":"web"}]})",
       {"ports[1].name"}},
      {"lists of lists",
       R"({"type":"object","properties":{"m":{"type":"array","items":{"type":"array","items":{"type":"object","properties":{"a":{"type":"integer"}}}}}}})",
       R"({"m":[[{"a":1}],[{"a":2,"b":3}]]})",
       {"m[1][0].b"}},
      {"object without properties keeps nothing",
       R"({"type":"object","properties":{"o":{"type":"object"}}})",
       R"({"o":{"x":1}})",
       {"o.x"}},
      {"preserve-unknown-fields keeps undeclared keys",
       R"({"type":"object","properties":{"free":{"type":"object","x-kubernetes-preserve-unknown-fields":true}}})",
       R"({"free":{"anything":{"deep":1}}})",
       {}},
      {"preserve-unknown-fields still walks declared properties",
       R"({"type":"object","properties":{"free":{"type":"object","x-kubernetes-preserve-unknown-fields":true,
           "properties":{"known":{"type":"object","properties":{"a":{"type":"integer"}}}}}}})",
       R"({"free":{"other":1,"known":{"a":1,"b":2}}})",
       {"free.known.b"}},
      {"preserve-unknown-fields at the root",
       R"({"type":"object","x-kubernetes-preserve-unknown-fields":true})",
       R"({"a":{"b":1}})",
       {}},
      {"additionalProperties schema is walked",
       R"({"type":"object","properties":{"labels":{"type":"object","additionalProperties":{"type":"object","properties":{"v":{"type":"string"}}}}}})",
       R"({"labels":{"one":{"v":"x"},"two":{"v":"y","w":"z"}}})",
       {"labels.two.w"}},
      {"additionalProperties true allows anything",
       R"({"type":"object","properties":{"any":{"type":"object","additionalProperties":true}}})",
       R"({"any":{"x":{"y":1}}})",
       {}},
      {"additionalProperties false is left to the validator",
       R"({"type":"object","properties":{"strict":{"type":"object","additionalProperties":false,"properties":{"a":{"type":"string"}}}}})",
       R"({"strict":{"a":"x","b":1}})",
       {}},
      {"embedded resources keep apiVersion, kind and metadata",
       R"({"type":"object","properties":{"obj":{"type":"object","x-kubernetes-embedded-resource":true,"properties":{"spec":{"type":"object"}}}}})",
       R"({"obj":{"apiVersion":"v1","kind":"ConfigMap","metadata":{"name":"x"},"spec":{},"data":{}}})",
       {"obj.data"}},
      {"scalars and null are not walked",
       R"({"type":"object","properties":{"a":{"type":"string"}}})",
       R"({"a":null})",
       {}},
  };
  // EXPECT_EQ lets the remaining rows run after a mismatch, and the name tells which row failed.
  for (const auto& c : cases) EXPECT_EQ(Unknown(c.schema, c.value), c.want) << c.name;
}

// The path is put in quotes and a quote inside it is escaped. The expected texts are raw strings,
// so the backslash in the second one is a real character of the output.
TEST(UnknownFieldsTest, ServerWording) {
  EXPECT_EQ(UnknownFieldText("image.pullPolicy"), R"(unknown field "image.pullPolicy")");
  EXPECT_EQ(UnknownFieldText("a\"b"), R"(unknown field "a\"b")");
}

}  // namespace
}  // namespace addon::schema
