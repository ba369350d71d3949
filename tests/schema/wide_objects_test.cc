// Every walk over values and schemas with 200,000 keys in one object, under a bound of CPU time
// far above what they take (a fraction of a second each) and far below what a search of the
// object per key would cost (tens of seconds or more).
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "common/cpu_clock.h"
#include "schema/defaults.h"
#include "schema/fields.h"
#include "schema/structural.h"
#include "schema/unknown_fields.h"
#include "schema/validate.h"

namespace addon::schema {
namespace {

constexpr int kKeys = 200'000;
constexpr int64_t kBoundMs = 4000;

std::string Key(int i) { return "app.example.com/key-" + std::to_string(i); }

// {"app.example.com/key-0": "value", ...} with kKeys keys.
Json WideValues() {
  Json values = Json::object();
  for (int i = 0; i < kKeys; ++i) values[Key(i)] = "value";
  return values;
}

// An object schema declaring every other key of WideValues (each a string with a default), all
// of them required.
Json WideSchema() {
  Json properties = Json::object();
  Json required = Json::array();
  for (int i = 0; i < kKeys; i += 2) {
    properties[Key(i)] = Json{{"type", "string"}, {"default", "value"}};
    required.push_back(Key(i));
  }
  return Json{{"type", "object"}, {"properties", std::move(properties)}, {"required", std::move(required)}};
}

// Runs f and checks that it took less than the bound of CPU time.
template <typename F>
void WithinBound(const char* what, F f) {
  auto start = testenv::ThreadCPUClock::now();
  f();
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(testenv::ThreadCPUClock::now() - start);
  if (!testenv::kUnderSanitizer) {
    EXPECT_LT(elapsed.count(), kBoundMs) << what;
  }
}

TEST(WideObjectsTest, ValidationFindsEachKeyOnce) {
  const Json schema = WideSchema();
  const Json values = WideValues();
  WithinBound("declared keys", [&] { EXPECT_TRUE(ValidateValue(schema, values).empty()); });

  // No key at all: every declared one is missing.
  std::vector<FieldError> missing;
  WithinBound("missing keys", [&] { missing = ValidateValue(schema, Json::object()); });
  ASSERT_EQ(missing.size(), static_cast<size_t>(kKeys / 2));
  EXPECT_EQ(missing[1].text, Key(2) + ": Required value");
  std::string text;
  WithinBound("aggregate", [&] { text = AggregateText(missing); });
  EXPECT_TRUE(text.starts_with("[" + Key(0) + ": Required value, ")) << text.substr(0, 100);

  // No key allowed: every key is a finding of its own.
  const Json closed = {{"type", "object"}, {"additionalProperties", false}};
  std::vector<FieldError> forbidden;
  WithinBound("forbidden keys", [&] { forbidden = ValidateValue(closed, values); });
  EXPECT_EQ(forbidden.size(), static_cast<size_t>(kKeys));
}

TEST(WideObjectsTest, UnknownFieldWalk) {
  auto structural = NewStructural(WideSchema());
  ASSERT_TRUE(structural.has_value());
  const Json values = WideValues();
  std::vector<std::string> paths;
  WithinBound("unknown fields", [&] { paths = UnknownFieldPaths(values, *structural); });
  ASSERT_EQ(paths.size(), static_cast<size_t>(kKeys / 2));
  EXPECT_EQ(paths[0], Key(1));
}

TEST(WideObjectsTest, DefaultValuesAndFieldList) {
  const Json schema = WideSchema();
  base::Result<std::string> defaults;
  WithinBound("default values", [&] { defaults = DefaultValuesOf(schema); });
  ASSERT_TRUE(defaults.has_value()) << defaults.error().Text();
  EXPECT_TRUE(defaults->starts_with("# " + Key(0) + ": value\n# " + Key(2) + ": value\n")) << defaults->substr(0, 200);

  base::Result<std::vector<Field>> fields;
  WithinBound("field list", [&] { fields = Fields(schema); });
  ASSERT_TRUE(fields.has_value()) << fields.error().Text();
  ASSERT_EQ(fields->size(), static_cast<size_t>(kKeys / 2));
  EXPECT_TRUE((*fields)[0].required);
}

}  // namespace
}  // namespace addon::schema
