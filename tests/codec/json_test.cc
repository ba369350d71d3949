#include "codec/json.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>

#include "common/cpu_clock.h"
#include "common/error_matchers.h"

namespace addon::codec {
namespace {

using testenv::ErrorIs;
using testenv::IsOk;

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::StartsWith;

std::string Encoded(const Json& v) {
  auto r = EncodeJSON(v);
  EXPECT_THAT(r, IsOk());
  return r.value_or("<error>");
}

std::string ErrorText(const base::Result<Json>& r) {
  EXPECT_FALSE(r.has_value());
  return r ? std::string("<no error>") : r.error().Text();
}

TEST(EncodeJSONTest, StringEscaping) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"a<b&c", R"("a\u003cb\u0026c")"},
      {"x>y", R"("x\u003ey")"},
      {"tab\tx", R"("tab\tx")"},
      {std::string("\x01", 1), R"("\u0001")"},
      {std::string("\0", 1), R"("\u0000")"},
      {"\x1b[1m", R"("\u001b[1m")"},
      {"\b\f\n\r", R"("\b\f\n\r")"},
      {"q\"b\\", R"("q\"b\\")"},
      {"del\x7f", "\"del\x7f\""},
      {"é", "\"é\""},
      {"日本", "\"日本\""},
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
      {"\xFF"
       "A",
       R"("\ufffdA")"},
      {"\xE2\x82", R"("\ufffd\ufffd")"},            // truncated sequence: one \ufffd per byte
      {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},  // encoded surrogate
      {"\xC0\xAF", R"("\ufffd\ufffd")"},            // overlong
      {"\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},         // a real U+FFFD stays raw
      {"a\xE2\x80\xA8"
       "b\xE2\x80\xA9",
       R"("a\u2028b\u2029")"},
      {"", R"("")"},
  };
  for (const auto& c : cases) EXPECT_EQ(Encoded(Json(c.in)), c.out) << c.in;
}

TEST(EncodeJSONTest, KeysAreEscapedAndKeepTheirOrder) {
  Json v = Json::object();
  v["z<"] = 1;
  v["a"] = 2;
  EXPECT_EQ(Encoded(v), R"({"z\u003c":1,"a":2})");
}

TEST(EncodeJSONTest, Numbers) {
  struct Case {
    double in;
    std::string out;
  };
  const Case cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {1.0, "1"},
      {1.5, "1.5"},
      {-2.25, "-2.25"},
      {0.1 + 0.2, "0.30000000000000004"},
      {0.000001, "0.000001"},
      {0.0000001, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {1e-10, "1e-10"},
      {-1e-10, "-1e-10"},
      {123456789.5, "123456789.5"},
      {1e20, "100000000000000000000"},
      {18446744073709551616.0, "18446744073709552000"},
      {1e21, "1e+21"},
      {1.2345e21, "1.2345e+21"},
      {1e100, "1e+100"},
      {5e-324, "5e-324"},
      {static_cast<double>(0.1f), "0.10000000149011612"},
      {1e6, "1000000"},
      {0.5, "0.5"},
  };
  for (const auto& c : cases) EXPECT_EQ(Encoded(Json(c.in)), c.out) << c.out;

  EXPECT_EQ(Encoded(Json(std::numeric_limits<int64_t>::min())), "-9223372036854775808");
  EXPECT_EQ(Encoded(Json(std::numeric_limits<uint64_t>::max())), "18446744073709551615");
  EXPECT_EQ(Encoded(Json(true)), "true");
  EXPECT_EQ(Encoded(Json(nullptr)), "null");
  EXPECT_EQ(Encoded(Json::array()), "[]");
  EXPECT_EQ(Encoded(Json::object()), "{}");
  EXPECT_EQ(Encoded(Json::binary({'h', 'i', '!', '?'})), R"("aGkhPw==")");
}

TEST(EncodeJSONTest, NonFiniteFloatsFail) {
  struct Case {
    double in;
    std::string message;
  };
  const Case cases[] = {
      {std::nan(""), "json: unsupported value: NaN"},
      {std::numeric_limits<double>::infinity(), "json: unsupported value: +Inf"},
      {-std::numeric_limits<double>::infinity(), "json: unsupported value: -Inf"},
  };
  for (const auto& c : cases) {
    Json v = {{"a", {1, c.in}}};
    auto r = EncodeJSON(v);
    ASSERT_THAT(r, ErrorIs(c.message));
    auto ri = EncodeJSONIndent(v, "", "  ");
    ASSERT_THAT(ri, ErrorIs(c.message));
  }
}

// The worked example of the Go encoder: HTML escaping, exponent form, null, nested values
// and empty containers, compact and indented.
Json WorkedExample() {
  Json v = Json::object();
  v["name"] = "a<b&c";
  v["ratio"] = 1e21;
  v["tags"] = nullptr;
  v["labels"] = Json::object();
  v["labels"]["a"] = "1";
  v["labels"]["b"] = "2";
  v["raw"] = *ParseJSON(R"({ "z": [1, 2], "y": {} })");
  return v;
}

TEST(EncodeJSONTest, WorkedExample) {
  EXPECT_EQ(Encoded(WorkedExample()),
            R"({"name":"a\u003cb\u0026c","ratio":1e+21,"tags":null,"labels":{"a":"1","b":"2"},)"
            R"("raw":{"z":[1,2],"y":{}}})");
  auto indented = EncodeJSONIndent(WorkedExample(), "", "  ");
  ASSERT_TRUE(indented.has_value());
  EXPECT_EQ(*indented,
            "{\n"
            "  \"name\": \"a\\u003cb\\u0026c\",\n"
            "  \"ratio\": 1e+21,\n"
            "  \"tags\": null,\n"
            "  \"labels\": {\n"
            "    \"a\": \"1\",\n"
            "    \"b\": \"2\"\n"
            "  },\n"
            "  \"raw\": {\n"
            "    \"z\": [\n"
            "      1,\n"
            "      2\n"
            "    ],\n"
            "    \"y\": {}\n"
            "  }\n"
            "}");
}

TEST(EncodeJSONTest, IndentWithPrefixAndScalars) {
  Json v = {{"a", Json::array()}, {"b", {Json::object(), "x"}}};
  EXPECT_EQ(*EncodeJSONIndent(v, ">", "\t"), "{\n>\t\"a\": [],\n>\t\"b\": [\n>\t\t{},\n>\t\t\"x\"\n>\t]\n>}");
  EXPECT_EQ(*EncodeJSONIndent(Json("a:b,{c}"), "", "    "), R"("a:b,{c}")");
  EXPECT_EQ(*EncodeJSONIndent(Json::array(), "", "  "), "[]");
  EXPECT_EQ(*EncodeJSONIndent(Json(nullptr), "", "  "), "null");
}

TEST(IndentJSONTest, CopiesStringsAndNumbersVerbatim) {
  // Numbers keep their spelling, escapes stay escaped, raw "<" stays raw, blanks between
  // tokens go, blanks after the value stay.
  auto r = IndentJSON(" {\"n\" : 1.50E+3 , \"s\":\"\\u00e9<\\\" ,\" ,\"e\":[ ] }\n", "", "  ");
  ASSERT_THAT(r, IsOk());
  EXPECT_EQ(*r, "{\n  \"n\": 1.50E+3,\n  \"s\": \"\\u00e9<\\\" ,\",\n  \"e\": []\n}\n");
  EXPECT_EQ(*IndentJSON("5", "", "  "), "5");
  EXPECT_EQ(*IndentJSON("[[1],[]]", "#", "-"), "[\n#-[\n#--1\n#-],\n#-[]\n#]");
}

TEST(IndentJSONTest, RejectsInvalidText) {
  struct Case {
    std::string in;
    std::string expected;
  };
  const Case cases[] = {
      {"", "invalid JSON at line 1, column 0:"},
      {"{\"a\":1,}", "invalid JSON at line 1, column 8:"},
      {"[1,\n2,\nx]", "invalid JSON at line 3, column 1:"},
      {"[1] [2]", "invalid JSON at line 1, column 5:"},
  };
  for (const auto& c : cases) {
    auto r = IndentJSON(c.in, "", "  ");
    ASSERT_FALSE(r.has_value()) << c.in;
    EXPECT_THAT(r.error().Text(), StartsWith(c.expected)) << c.in;
  }
}

TEST(ParseJSONTest, KeepsKeyOrderAndTypes) {
  auto r = ParseJSON(R"({"z":1,"a":-2,"m":[1.5,"x",true,null],"big":1e400000000})");
  // an overflowing number is an error, not an infinity that could not be written back
  ASSERT_THAT(r, ErrorIs(AllOf(StartsWith("invalid JSON at line 1, column "), HasSubstr("number overflow"))));

  r = ParseJSON(" {\"z\":1,\"a\":-2,\"m\":[1.5,\"x\",true,null],\"u\":18446744073709551615} ");
  ASSERT_THAT(r, IsOk());
  EXPECT_EQ(Encoded(*r), R"({"z":1,"a":-2,"m":[1.5,"x",true,null],"u":18446744073709551615})");
  EXPECT_TRUE((*r)["a"].is_number_integer());
  EXPECT_TRUE((*r)["m"][0].is_number_float());
}

TEST(ParseJSONTest, RepeatedKeysKeepTheFirstPlaceAndTheLastValue) {
  // Small objects are searched key by key, larger ones through their index: both ways here.
  auto small = ParseJSON(R"({"b":1,"a":2,"b":3,"c":{"x":1,"x":[2]},"b":4})");
  ASSERT_THAT(small, IsOk());
  EXPECT_EQ(Encoded(*small), R"({"b":4,"a":2,"c":{"x":[2]}})");

  // Keys k0..k24, then k0..k14 again with new values, then k3 a third time.
  std::string text = "{";
  for (int i = 0; i < 40; ++i) text += "\"k" + std::to_string(i % 25) + "\":" + std::to_string(i) + ",";
  text += R"("k3":"last"})";
  auto large = ParseJSON(text);
  ASSERT_THAT(large, IsOk());
  ASSERT_EQ(large->size(), 25u);
  int position = 0;
  for (const auto& [key, value] : large->items()) {
    EXPECT_EQ(key, "k" + std::to_string(position));
    if (position == 3) {
      EXPECT_EQ(value, "last");
    } else {
      EXPECT_EQ(value, position < 15 ? position + 25 : position) << key;
    }
    ++position;
  }
}

TEST(ParseJSONTest, LoneSurrogatesBecomeTheReplacementCharacter) {
  const std::string kFFFD = "\xEF\xBF\xBD";
  struct Case {
    std::string in;  // one JSON string
    std::string value;
  };
  const Case cases[] = {
      {R"("\ud800")", kFFFD},
      {R"("\udc00x")", kFFFD + "x"},                            // a low half alone
      {R"("\ud800\u0041")", kFFFD + "A"},                       // a high half before a non-surrogate
      {R"("\uD800\uD800\uDC00")", kFFFD + "\xF0\x90\x80\x80"},  // the second high half pairs
      {R"("\ud800\n")", kFFFD + "\n"},
      {R"("x\udbff")", "x" + kFFFD},              // at the very end
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},  // a pair stays a pair
      {R"("a\\ud800")", "a\\ud800"},              // an escaped backslash, no escape
  };
  for (const auto& c : cases) {
    auto r = ParseJSON("[" + c.in + "]");
    ASSERT_TRUE(r.has_value()) << c.in << ": " << r.error().Text();
    EXPECT_EQ((*r)[0], c.value) << c.in;
  }
  // Keys as well as values.
  auto object = ParseJSON(R"({"\ud800":"\udfff"})");
  ASSERT_TRUE(object.has_value());
  EXPECT_EQ((*object)[kFFFD], kFFFD);
  // Re-indenting accepts such text and copies it as it is.
  auto indented = IndentJSON(R"(["\ud800"])", "", "");
  ASSERT_TRUE(indented.has_value());
  EXPECT_EQ(*indented, "[\n\"\\ud800\"\n]");
}

// Go's decoder turns every byte of a string that is not part of valid UTF-8 into U+FFFD (one
// each, as utf8.DecodeRune reads it: an invalid sequence is one byte wide), where a strict
// parser would refuse the whole reply.
TEST(ParseJSONTest, InvalidUTF8InStringsBecomesTheReplacementCharacter) {
  const std::string kFFFD = "\xEF\xBF\xBD";
  struct Case {
    std::string in;  // the bytes between the quotes of one JSON string
    std::string value;
  };
  const Case cases[] = {
      {"a\xFF", "a" + kFFFD},
      {"\x80x", kFFFD + "x"},       // a stray continuation byte
      {"\xE2\x82", kFFFD + kFFFD},  // truncated at the end of the string
      {"\xE2\x82"
       "A",
       kFFFD + kFFFD + "A"},                                // truncated before another character
      {"\xED\xA0\x80", kFFFD + kFFFD + kFFFD},              // a surrogate half encoded in UTF-8
      {"\xED\xBF\xBF", kFFFD + kFFFD + kFFFD},              // the last surrogate
      {"\xC0\xAF", kFFFD + kFFFD},                          // overlong
      {"\xE0\x80\xAF", kFFFD + kFFFD + kFFFD},              // overlong, three bytes
      {"\xF4\x90\x80\x80", kFFFD + kFFFD + kFFFD + kFFFD},  // beyond U+10FFFF
      {"\xF5", kFFFD},
      {"\xF0\x9F\x98\x80\xFF", "\xF0\x9F\x98\x80" + kFFFD},  // valid text around stays
      {kFFFD, kFFFD},                                        // a real U+FFFD stays
      {"\xED\x9F\xBF", "\xED\x9F\xBF"},                      // U+D7FF, just below the surrogates
      {"\\\\\\\"\xFF", "\\\"" + kFFFD},                      // after escapes
      {"\xFF\\u0041", kFFFD + "A"},
  };
  for (const auto& c : cases) {
    auto r = ParseJSON("[\"" + c.in + "\"]");
    ASSERT_TRUE(r.has_value()) << testing::PrintToString(c.in) << ": " << r.error().Text();
    EXPECT_EQ((*r)[0], c.value) << testing::PrintToString(c.in);
  }
  // Keys as well, and the value writes back as valid UTF-8.
  auto object = ParseJSON("{\"k\xFF\":\"\xC3\",\"n\":1}");
  ASSERT_THAT(object, IsOk());
  EXPECT_EQ(Encoded(*object), "{\"k" + kFFFD + "\":\"" + kFFFD + "\",\"n\":1}");
  // Re-indenting copies strings as they are, as json.Indent does.
  auto indented = IndentJSON("[\"\xFF\"]", "", " ");
  ASSERT_THAT(indented, IsOk());
  EXPECT_EQ(*indented, "[\n \"\xFF\"\n]");
}

TEST(ParseJSONTest, LargeObjectsDecodeInLinearTime) {
  // With a search of the earlier keys per key, 100,000 keys cost seconds; the bound leaves a
  // wide margin over the tens of milliseconds this takes.
  std::string text = "{";
  for (int i = 0; i < 100000; ++i) {
    if (i > 0) text += ',';
    text += "\"app.example.com/label-" + std::to_string(i) + "\":\"value\"";
  }
  text += ",\"app.example.com/label-7\":\"again\"}";
  auto start = testenv::ThreadCPUClock::now();
  auto parsed = ParseJSON(text);
  auto elapsed = testenv::ThreadCPUClock::now() - start;
  ASSERT_THAT(parsed, IsOk());
  EXPECT_EQ(parsed->size(), 100000u);
  EXPECT_EQ((*parsed)["app.example.com/label-7"], "again");
  EXPECT_EQ(parsed->begin().key(), "app.example.com/label-0");
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(), 800);
}

TEST(ParseJSONTest, BadInputGivesPositionedErrors) {
  struct Case {
    std::string name;
    std::string in;
    std::string prefix;
    std::string part;
  };
  const Case cases[] = {
      {"empty", "", "invalid JSON at line 1, column 0:", "unexpected end of input"},
      {"blank", "  \n ", "invalid JSON at line 2, column 1:", "unexpected end of input"},
      {"unterminated string", "{\"a\": \"abc", "invalid JSON at line 1, column 7:", "unterminated string"},
      {"unterminated after an escaped quote", "[\n \"ab\\\"",
       "invalid JSON at line 2, column 2:", "unterminated string"},
      {"error before an unterminated string", "[x, \"abc", "invalid JSON at line 1, column 2:", "invalid literal"},
      {"invalid UTF-8 outside a string", "[1,\xFF]", "invalid JSON at line 1, column 4:", "invalid literal"},
      {"error after replaced bytes", "[\"\xFF\xFE\", x]", "invalid JSON at line 1, column 8:", "invalid literal"},
      {"depth after replaced bytes", "[\"\xFF\"," + std::string(10000, '[') + std::string(10000, ']') + "]",
       "invalid JSON at line 1, column 10005:", "exceeded max depth 10000"},
      {"unterminated after replaced bytes", "{\"\xC0\":1, \"abc",
       "invalid JSON at line 1, column 9:", "unterminated string"},
      {"control character", "[\"a\x01\"]", "invalid JSON at line 1, column 4:", "U+0001"},
      {"binary garbage", "\x9f\xff\x01", "invalid JSON at line 1, column 1:", "invalid literal"},
      {"NUL byte", std::string("\x00\x9f", 2), "invalid JSON at line 1, column 1:", "invalid character '\\x00'"},
      {"NUL after a value", std::string("{}\x00junk", 7),
       "invalid JSON at line 1, column 3:", "invalid character '\\x00'"},
      {"error before a NUL", std::string("[x\x00", 3), "invalid JSON at line 1, column 2:", "invalid literal"},
      {"trailing garbage", "{}\n}", "invalid JSON at line 2, column 1:", "expected end of input"},
      {"missing colon", "{\"a\" 1}", "invalid JSON at line 1, column 6:", "expected ':'"},
      {"comment", "[1 // x\n]", "invalid JSON at line 1, column 4:", "invalid literal"},
      {"leading zero", "01", "invalid JSON at line 1, column 2:", "expected end of input"},
      {"bad escape after a lone surrogate", R"(["\ud800\x"])", "invalid JSON at line 1, column 10:", "invalid string"},
  };
  for (const auto& c : cases) {
    auto r = ParseJSON(c.in);
    std::string text = ErrorText(r);
    EXPECT_THAT(text, AllOf(StartsWith(c.prefix), HasSubstr(c.part))) << c.name;
    // the quoted input in the message is printable: no raw control or invalid bytes
    for (unsigned char ch : text) EXPECT_FALSE(ch < 0x20 || ch == 0xFF || ch == 0x9F) << c.name;
  }
}

TEST(ParseJSONTest, HugeUnterminatedStringGivesAShortError) {
  std::string text = "[\"" + std::string(50 << 20, 'a');
  std::string message = ErrorText(ParseJSON(text, text.size()));
  EXPECT_EQ(message, "invalid JSON at line 1, column 2: unterminated string (missing closing quote)");
}

TEST(ParseJSONTest, LargeDocument) {
  // about 50 MB: one long string and many small values
  std::string text = "{\"s\":\"" + std::string(30 << 20, 'x') + "\",\"l\":[";
  for (int i = 0; i < 2'000'000; ++i) text += i == 0 ? "123456789" : ",123456789";
  text += "]}";
  // larger than a file may be: read as a reply from an API server is
  auto r = ParseJSON(text, text.size());
  ASSERT_THAT(r, IsOk());
  EXPECT_EQ((*r)["s"].get_ref<const std::string&>().size(), 30u << 20);
  EXPECT_EQ((*r)["l"].size(), 2'000'000u);
  auto again = EncodeJSON(*r);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, text);
}

std::string Nested(size_t depth, char open, char close, const std::string& inner) {
  return std::string(depth, open) + inner + std::string(depth, close);
}

TEST(ParseJSONTest, DeepNesting) {
  // 10000 levels are accepted and go through every function without exhausting the stack
  const std::string arrays = Nested(10000, '[', ']', "");
  auto r = ParseJSON(arrays);
  ASSERT_THAT(r, IsOk());
  EXPECT_EQ(Encoded(*r), arrays);
  auto indented = EncodeJSONIndent(*r, "", "");
  ASSERT_TRUE(indented.has_value());
  EXPECT_EQ(indented->size(), arrays.size() + 9999 * 2);
  EXPECT_TRUE(IndentJSON(arrays, "", "").has_value());

  std::string objects;
  for (int i = 0; i < 10000; ++i) objects += "{\"k\":";
  objects += "1" + std::string(10000, '}');
  r = ParseJSON(objects);
  ASSERT_THAT(r, IsOk());
  EXPECT_EQ(Encoded(*r), objects);

  // one more level is refused, with the position of the offending bracket
  EXPECT_EQ(ErrorText(ParseJSON(Nested(10001, '[', ']', ""))),
            "invalid JSON at line 1, column 10001: exceeded max depth 10000");
  auto ri = IndentJSON("\n" + Nested(10001, '[', ']', ""), "", " ");
  ASSERT_THAT(ri, ErrorIs("invalid JSON at line 2, column 10001: exceeded max depth 10000"));
  // an absurdly deep document fails quickly, without building the value
  EXPECT_THAT(ErrorText(ParseJSON(std::string(5'000'000, '['))), HasSubstr("exceeded max depth"));
}

TEST(ParseJSONTest, NumberLengthAndInputSizeAreBounded) {
  const std::string at_limit = "1." + std::string(kMaxNumberLength - 2, '0');
  const std::string over = at_limit + "0";
  struct Case {
    std::string name;
    std::string text;
    size_t max_bytes;
    std::string error;  // empty: the text reads
  };
  const Case cases[] = {
      {"number at the limit", "[" + at_limit + "]", kMaxJSONInputBytes, ""},
      {"number over the limit", "[1,\n " + over + "]", kMaxJSONInputBytes,
       "invalid JSON at line 2, column 2: number exceeds the limit of 4096 characters"},
      {"negative number with a long exponent", "{\"a\":-1e" + std::string(kMaxNumberLength, '0') + "}",
       kMaxJSONInputBytes, "invalid JSON at line 1, column 6: number exceeds the limit of 4096 characters"},
      {"digits in a string are text", "[\"" + std::string(100000, '9') + "\"]", kMaxJSONInputBytes, ""},
      {"text at the size bound", "[1, 2]", 6, ""},
      {"text over the size bound", "[1, 2] ", 6, "invalid JSON: input of 7 bytes is larger than the limit of 6 bytes"},
  };
  for (const auto& c : cases) {
    auto r = ParseJSON(c.text, c.max_bytes);
    if (c.error.empty()) {
      EXPECT_TRUE(r.has_value()) << c.name << ": " << r.error().Text();
    } else {
      EXPECT_EQ(ErrorText(r), c.error) << c.name;
    }
    if (c.max_bytes == kMaxJSONInputBytes) {
      auto indented = IndentJSON(c.text, "", " ");
      EXPECT_EQ(indented ? "" : indented.error().Text(), c.error) << c.name << " (IndentJSON)";
    }
  }

  // Without a bound of its own, a text may be as large as a file may be.
  std::string spaces = "0" + std::string(kMaxJSONInputBytes, ' ');
  EXPECT_EQ(ErrorText(ParseJSON(spaces)),
            "invalid JSON: input of 33554433 bytes is larger than the limit of 33554432 bytes");
  EXPECT_TRUE(ParseJSON(spaces, spaces.size()).has_value());
  EXPECT_FALSE(IndentJSON(spaces, "", " ").has_value());
}

TEST(ParseJSONTest, TenMegabyteNumberFailsFast) {
  const std::string text = "[" + std::string(10'000'000, '7') + "]";
  auto start = testenv::ThreadCPUClock::now();
  std::string message = ErrorText(ParseJSON(text));
  auto elapsed = testenv::ThreadCPUClock::now() - start;
  EXPECT_EQ(message, "invalid JSON at line 1, column 2: number exceeds the limit of 4096 characters");
  if (!testenv::kUnderSanitizer) {
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(), 200);
  }
}

// Go reads every JSON number into a float64 when the target is any value, so "-0" is the
// float -0 and writes back as "-0": the text is stable from the first round on.
TEST(ParseJSONTest, NegativeZeroKeepsItsSignThroughRoundTrips) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"-0E+2", "-0"}, {"-0", "-0"}, {"-0.0", "-0"},
      {"0", "0"},      {"-1", "-1"}, {R"([-0,0,{"a":-0e-5}])", R"([-0,0,{"a":-0}])"},
  };
  for (const auto& c : cases) {
    auto first = ParseJSON(c.in);
    ASSERT_TRUE(first.has_value()) << c.in;
    std::string once = Encoded(*first);
    EXPECT_EQ(once, c.out) << c.in;
    auto second = ParseJSON(once);
    ASSERT_TRUE(second.has_value()) << once;
    EXPECT_EQ(Encoded(*second), once) << c.in;
  }
}

TEST(ParseJSONTest, EncodingDeepValuesBuiltInCodeDoesNotRecurse) {
  Json root = Json::array();
  Json* cur = &root;
  for (int i = 0; i < 200000; ++i) {
    cur->push_back(Json::object());
    cur = &(*cur)[0];
    (*cur)["a"] = Json::array();
    cur = &(*cur)["a"];
  }
  auto r = EncodeJSON(root);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->size(), 2 + 200000 * 8u);  // [ then {"a":[ ]} per level
}

TEST(ParseJSONTest, ParseAndEncodeTenMegabytesQuickly) {
  std::string text = "[";
  for (int i = 0; i < 10000; ++i) {
    if (i > 0) text += ',';
    text += R"({"name":"item-)" + std::to_string(i) + R"(","namespace":"default","ready":true,"count":)" +
            std::to_string(i * 7) + R"(,"ratio":0.25,"tags":["a","b<c"],"description":")" + std::string(900, 'd') +
            R"("})";
  }
  text += "]";
  ASSERT_GT(text.size(), 9u << 20);
  auto start = testenv::ThreadCPUClock::now();
  auto parsed = ParseJSON(text);
  ASSERT_TRUE(parsed.has_value());
  auto encoded = EncodeJSON(*parsed);
  auto indented = EncodeJSONIndent(*parsed, "", "  ");
  auto elapsed = testenv::ThreadCPUClock::now() - start;
  ASSERT_TRUE(encoded.has_value());
  ASSERT_TRUE(indented.has_value());
  EXPECT_EQ(encoded->size(), text.size() + 10000 * 5);  // "<" became "\u003c"
  if (!testenv::kUnderSanitizer) {
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(), 500);
  }
}

}  // namespace
}  // namespace addon::codec
