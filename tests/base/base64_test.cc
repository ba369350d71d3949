#include "base/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace addon::base {
namespace {

constexpr Base64Alphabet kStd = Base64Alphabet::kStandard;
constexpr Base64Alphabet kURL = Base64Alphabet::kURL;

TEST(Base64Test, EncodesWithPaddingInEitherAlphabet) {
  struct Case {
    std::string data;
    Base64Alphabet alphabet;
    std::string text;
  };
  const Case cases[] = {
      {"", kStd, ""},
      {"a", kStd, "YQ=="},
      {"ab", kStd, "YWI="},
      {"abc", kStd, "YWJj"},
      {"abcd", kStd, "YWJjZA=="},
      {std::string("\0\x01\x02\xff", 4), kStd, "AAEC/w=="},
      {"\xfb\xff\xbf", kStd, "+/+/"},
      {"\xfb\xff\xbf", kURL, "-_-_"},
      {"\xff", kURL, "_w=="},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Base64Encode(c.data, c.alphabet), c.text) << c.text;
    auto back = Base64Decode(c.text, c.alphabet);
    ASSERT_TRUE(back) << c.text << ": " << back.error().Text();
    EXPECT_EQ(*back, c.data) << c.text;
  }
}

TEST(Base64Test, DecodeSkipsLineBreaks) {
  EXPECT_EQ(*Base64Decode("YW\nJj\r\n"), "abc");
  EXPECT_EQ(*Base64Decode("YQ\n=\r\n=\n"), "a");
  EXPECT_EQ(*Base64Decode("\n\n"), "");
}

// The offsets are the ones Go's base64 decoder names for the same input.
TEST(Base64Test, DecodeErrorsNameGosOffset) {
  struct Case {
    std::string text;
    Base64Alphabet alphabet;
    size_t offset;
  };
  const Case cases[] = {
      {"YWJ", kStd, 0},                             // short last group
      {"YWJjYQ", kStd, 4},                          // short last group after a full one
      {"YWJj*", kStd, 4},                           // not in the alphabet
      {"not base64!", kStd, 3}, {"-_-_", kStd, 0},  // URL symbols in standard text
      {"+/+/", kURL, 0},                            // standard symbols in URL text
      {"=AAA", kStd, 0},                            // padding first
      {"Y===", kStd, 1},                            // padding second
      {"YQ=", kStd, 3},                             // one '=' where two are due
      {"YQ=A", kStd, 2},                            // '=' followed by a symbol
      {"YQ==YQ==", kStd, 4},                        // anything after the padding
      {"YWI=\nx", kStd, 5},
  };
  for (const Case& c : cases) {
    auto got = Base64Decode(c.text, c.alphabet);
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error().Text(), "illegal base64 data at input byte " + std::to_string(c.offset)) << c.text;
  }
}

}  // namespace
}  // namespace addon::base
