/*
 * Compares the output of Sprintf, Quote and FormatFloatG with literal texts that follow the
 * conventions of Go's fmt and strconv. The tests share no state. The two table tests print the
 * input when a case fails.
 */
#include "base/format.h"

#include <gtest/gtest.h>

namespace addon::base {
namespace {

TEST(SprintfTest, GoVerbs) {
  EXPECT_EQ(Sprintf("%s under %s", "a", std::string("b")), "a under b");
  EXPECT_EQ(Sprintf("plugin %q: version %q", "addon", "1.2.3"), "plugin \"addon\": version \"1.2.3\"");
  EXPECT_EQ(Sprintf("%d %v %v", 42, -7, true), "42 -7 true");
  // The width includes the minus sign, so -42 under %06d gets three zeros to reach six characters.
  // It is a minimum: 123 under %02d is not cut.
  EXPECT_EQ(Sprintf("%02d|%02d|%06d|%06d|%6d", 5, 123, 42, -42, 42), "05|123|000042|-00042|    42");
  EXPECT_EQ(Sprintf("%c%02d%02d", 'I', 3, 9), "I0309");
  EXPECT_EQ(Sprintf("%-5s|", "ab"), "ab   |");
  EXPECT_EQ(Sprintf("%v", std::vector<std::string>{"a", "b", "c"}), "[a b c]");
  EXPECT_EQ(Sprintf("%q", std::vector<std::string>{"a", "b"}), "[\"a\" \"b\"]");
  EXPECT_EQ(Sprintf("%v", std::vector<std::string>{}), "[]");
  EXPECT_EQ(Sprintf("100%%"), "100%");
  EXPECT_EQ(Sprintf("%v", Error("boom")), "boom");
  // A default-constructed Error means no error and prints as Go's nil does.
  EXPECT_EQ(Sprintf("%v", Error()), "<nil>");
  EXPECT_EQ(Sprintf("%q", 'o'), "'o'");
  EXPECT_EQ(Sprintf("%x", std::string("hi")), "6869");
}

TEST(SprintfTest, OperandMistakesPrintLikeGo) {
  EXPECT_EQ(Sprintf("%d", "x"), "%!d(string=x)");
  EXPECT_EQ(Sprintf("%s", 5), "%!s(int=5)");
  EXPECT_EQ(Sprintf("%s and %s", "a"), "a and %!s(MISSING)");
  // A surplus operand is reported at the end of the text rather than dropped.
  EXPECT_EQ(Sprintf("%s", "a", 1), "a%!(EXTRA int=1)");
}

TEST(QuoteTest, MatchesStrconvQuote) {
  struct {
    std::string in, out;
  } cases[] = {
      {"say \"hi\"", R"("say \"hi\"")"},
      {"C:\\dir", R"("C:\\dir")"},
      {"a\tb\n", R"("a\tb\n")"},
      {"日本😀", "\"日本😀\""},
      {"\xe2\x82", R"("\xe2\x82")"},
      {std::string("\x00\x1b\x7f", 3), R"("\x00\x1b\u007f")"},
      {"\xc2\xa0|\xe2\x80\xa8|\xef\xbb\xbf", R"("\u00a0|\u2028|\ufeff")"},
      {"it's", "\"it's\""},
      {"", "\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.out) << c.in;
}

// The exponent form begins at 1e6 and below 0.0001, whatever the number of digits: 100000.5 stays
// plain, 1234567.5 does not. The exponent has at least two digits.
TEST(FormatFloatTest, ShortestWithGoThresholds) {
  struct {
    double in;
    const char* out;
  } cases[] = {{1e6, "1e+06"},
               {123456789.0, "1.23456789e+08"},
               {1234567.5, "1.2345675e+06"},
               {100000, "100000"},
               {100000.5, "100000.5"},
               {3.14, "3.14"},
               {1.0, "1"},
               {0.0001, "0.0001"},
               {0.00001, "1e-05"},
               {1e-7, "1e-07"},
               {1e21, "1e+21"},
               {-2.5, "-2.5"},
               {0.0, "0"}};
  for (const auto& c : cases) EXPECT_EQ(FormatFloatG(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace addon::base
