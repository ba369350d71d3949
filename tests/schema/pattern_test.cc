#include "schema/pattern.h"

#include <gtest/gtest.h>

#include "schema/validate.h"

namespace addon::schema {
namespace {

TEST(PatternTest, SearchesLikeTheServer) {
  struct {
    const char* pattern;
    const char* text;
    bool found;
  } cases[] = {
      {"^v[0-9]+$", "v12", true},       {"^v[0-9]+$", "xv12", false},  {"^v[0-9]+$", "v12\n", false},
      {"[0-9]", "abc1def", true},       {"b|^c", "abc", true},          {"^a|^c", "bc", false},
      {"c$|x", "abc", true},            {"a$", "ab", false},            {"(?:ab){2}", "xxababyy", true},
      {"", "", true},                   {"\\d{2,}", "a1b22", true},     {"[^\\]]", "]", false},
  };
  for (const auto& c : cases) {
    auto found = SearchPattern(c.pattern, c.text);
    ASSERT_TRUE(found.has_value()) << c.pattern << ": " << found.error().Text();
    EXPECT_EQ(*found, c.found) << c.pattern << " on " << c.text;
  }
}

TEST(PatternTest, RefusesInvalidAndOversizedPatterns) {
  std::string nested(kMaxPatternNesting + 1, '(');
  nested += "a" + std::string(kMaxPatternNesting + 1, ')');
  struct {
    std::string pattern;
    std::string error;  // empty: any text
  } cases[] = {
      {"a)(b", ""},
      {"(a", ""},
      {"(a)\\1", ""},  // back-references: not in the server's dialect, and not linear
      {"a{1001}", "invalid repeat count: `{1001}`"},
      {"a{2,1001}", "invalid repeat count: `{2,1001}`"},
      {"(a{1000}){1000}", "expression too large"},
      {"((ab{100}){100}){100}", "expression too large"},
      {nested, "expression nests too deeply"},
  };
  for (const auto& c : cases) {
    auto found = SearchPattern(c.pattern, "aaa");
    ASSERT_FALSE(found.has_value()) << c.pattern.substr(0, 40);
    if (!c.error.empty()) {
      EXPECT_EQ(found.error().Text(), c.error);
    }
  }
  EXPECT_TRUE(SearchPattern("(a{100}){100}", "a").has_value());  // 10,100 units: allowed
}

// Values are long (certificates, scripts) and patterns come from the cluster: neither a long
// text nor a pattern that backtracks exponentially may crash or stall validation.
TEST(PatternTest, LongTextsAndBacktrackingPatterns) {
  const std::string long_name(300000, 'a');
  EXPECT_EQ(SearchPattern("^[a-z0-9]([-a-z0-9]*[a-z0-9])?$", long_name).value(), true);
  EXPECT_EQ(SearchPattern("^[a-z0-9]([-a-z0-9]*[a-z0-9])?$", long_name + "-").value(), false);
  EXPECT_EQ(SearchPattern(".*", long_name).value(), true);
  EXPECT_EQ(SearchPattern("^(a|a)*$", std::string(5000, 'a') + "b").value(), false);
  EXPECT_EQ(SearchPattern("(a*)*b", std::string(20000, 'a')).value(), false);

  Json schema = Json::parse(R"({"type":"object","properties":{"name":{"type":"string",
      "pattern":"^[a-z0-9]([-a-z0-9]*[a-z0-9])?$"},"when":{"type":"string","format":"date-time"}}})");
  Json value = Json::object();
  value["name"] = long_name + "_";
  value["when"] = "2026-05-01T10:00:00" + std::string(100000, '0');
  auto errors = ValidateValue(schema, value);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_NE(errors[0].text.find("should match '^[a-z0-9]([-a-z0-9]*[a-z0-9])?$'"), std::string::npos);
}

}  // namespace
}  // namespace addon::schema
