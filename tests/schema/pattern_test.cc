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
      {"^v[0-9]+$", "v12", true},      {"^v[0-9]+$", "xv12", false},
      {"^v[0-9]+$", "v12\n", false},   {"[0-9]", "abc1def", true},
      {"b|^c", "abc", true},           {"^a|^c", "bc", false},
      {"c$|x", "abc", true},           {"a$", "ab", false},
      {"(?:ab){2}", "xxababyy", true}, {"", "", true},
      {"\\d{2,}", "a1b22", true},      {"[^\\]]", "]", false},
  };
  for (const auto& c : cases) {
    auto found = SearchPattern(c.pattern, c.text);
    ASSERT_TRUE(found.has_value()) << c.pattern << ": " << found.error().Text();
    EXPECT_EQ(*found, c.found) << c.pattern << " on " << c.text;
  }
}

// Where Go's dialect (the server's) and ECMAScript part ways, the server's reading holds.
TEST(PatternTest, ReadsGoDialectNotECMAScript) {
  struct {
    const char* pattern;
    const char* text;
    bool found;
  } cases[] = {
      {"^.{2}$", "\u00e9\u00e9", true},  // "." is one rune, not one byte
      {"^[^\u00e4]$", "\u00e9", true},   // so is a negated class
      {"^.{3}$", "\u00e9\u00e9", false},
      {"^\\p{L}+$", "h\u00e9llo", true},  // Unicode classes
      {"^\\pL$", "1", false},
      {"(?i)^abc$", "ABC", true},           // flags
      {"^(?P<major>[0-9]+)$", "12", true},  // named groups
      {"^abc\\z", "abc", true},             // end of text
      {"\\Aabc", "xabc", false},            // start of text
      {"^a\\sb$", "a\vb", false},           // "\s" is [\t\n\f\r ]
      {"^a\\sb$", "a\fb", true},
      {"^a.b$", "a\rb", true},  // "." takes "\r", not "\n"
      {"^a.b$", "a\nb", false},
      {"^a{,2}$", "a{,2}", true},         // "{,n}" is no repeat
      {"^\\d+$", "\u0661\u0662", false},  // "\d" and "\w" stay ASCII
      {"^\\w+$", "h\u00e9llo", false},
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
      {"a)(b", "unexpected ): `a)(b`"},
      {"(a", "missing closing ): `(a`"},
      {"a**", "invalid nested repetition operator: `**`"},
      // Not in the server's dialect, which words the refusal the same way.
      {"(a)\\1", "invalid escape sequence: `\\1`"},
      {"^\\u0041$", "invalid escape sequence: `\\u`"},
      {"^(?=.*[0-9]).+$", "invalid or unsupported Perl syntax: `(?=`"},
      {"a{1001}", "invalid repeat count: `{1001}`"},
      {"a{2,1001}", "invalid repeat count: `{2,1001}`"},
      {"(a{100}){100}", "invalid repeat count: `{100}`"},  // nested counts multiply, up to 1000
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
  EXPECT_TRUE(SearchPattern("((a{10}){10}){10}", "a").has_value());  // 1,000 copies: allowed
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
