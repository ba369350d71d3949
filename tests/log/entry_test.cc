/*
 * Pins down how a log entry becomes one line of text. Flatten takes a prefix and a flat list of
 * alternating keys and values, lifts out "msg" and "error" to form the start of the line, and
 * writes the remaining pairs after it as key=JSON. A list it cannot render gives an error instead
 * of a line. CollectPairs builds such a list from carried values, call values, message and error,
 * and relies on Flatten letting the latest value of a key win.
 */
#include "log/entry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace addon::log {
namespace {

// Used for success and failure alike: want is the whole line, with its line end, or the text of
// the error.
struct FlattenCase {
  const char* name;
  std::string prefix;
  Pairs pairs;
  std::string want;
};

TEST(FlattenTest, AssemblesMessageErrorAndPairs) {
  // A repeated key keeps its first place but takes its last value: a=1, b=2, a=3 gives "a=3 b=2".
  // The ": " appears only between a non-empty message and an error, while the blanks after a
  // prefix and before a pair stay even when the message is empty. Floats switch to an exponent at
  // 1e21 and below 1e-6, so 1e20 is written out in full and 1e-7 is not.
  const FlattenCase cases[] = {
      {"message only", "", {"msg", "hello"}, "hello\n"},
      {"number pair", "", {"k", 3, "msg", "hello"}, "hello k=3\n"},
      {"text pair quoted", "", {"k", "v", "msg", "hello"}, "hello k=\"v\"\n"},
      {"html and control characters escaped",
       "",
       {"k", "<a&b>\t\"q\"\x01", "msg", "m"},
       "m k=\"\\u003ca\\u0026b\\u003e\\t\\\"q\\\"\\u0001\"\n"},
      {"non-ASCII kept, invalid byte replaced", "", {"k", "\xc3\xa9\xff", "msg", "m"}, "m k=\"\xc3\xa9\\ufffd\"\n"},
      {"line end not doubled", "", {"msg", "done\n"}, "done\n"},
      {"empty entry is one line end", "", {"msg", ""}, "\n"},
      {"message and error", "", {"msg", "cannot read", "error", base::Error("boom")}, "cannot read: boom\n"},
      {"error alone", "", {"msg", "", "error", base::Error("boom")}, "boom\n"},
      {"prefix in brackets", "a/b", {"msg", "m"}, "[a/b] m\n"},
      {"prefix with empty message", "p", {"msg", ""}, "[p] \n"},
      {"first appearance order, latest value", "", {"a", 1, "b", 2, "a", 3, "msg", "m"}, "m a=3 b=2\n"},
      {"later msg and error replace earlier ones",
       "",
       {"msg", "old", "error", base::Error("old"), "msg", "new", "error", base::Error("new")},
       "new: new\n"},
      {"scalars",
       "",
       {"t", true, "n", nullptr, "f", 1.5, "i", std::numeric_limits<int64_t>::min(), "u",
        std::numeric_limits<uint64_t>::max(), "msg", "m"},
       "m t=true n=null f=1.5 i=-9223372036854775808 u=18446744073709551615\n"},
      {"floats in Go's JSON form",
       "",
       {"a", 1e21, "b", 1e-7, "c", 1e20, "d", 0.000001, "msg", ""},
       " a=1e+21 b=1e-7 c=100000000000000000000 d=0.000001\n"},
      {"records and lists compact",
       "",
       {"obj", Value::Object{{"name", "x"}, {"n", 2}}, "list", std::vector<std::string>{"a", "b"}, "raw",
        RawJSON{"{\"z\":1}"}, "msg", "m"},
       "m obj={\"name\":\"x\",\"n\":2} list=[\"a\",\"b\"] raw={\"z\":1}\n"},
      {"error under another key shows its text", "", {"cause", base::Error("x"), "msg", "m"}, "m cause=\"x\"\n"},
  };
  for (const auto& c : cases) {
    auto got = Flatten(c.prefix, c.pairs);
    // Has to stop the test on failure, because the comparison below reads a value that exists only
    // on success.
    ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().Text();
    EXPECT_EQ(*got, c.want) << c.name;
  }
}

TEST(FlattenTest, ReportsMalformedPairs) {
  // Values that are not text are quoted in the style of Go's %s applied to a wrong type, as in
  // %!s(int=5). NaN and the infinities have no JSON form; inside a list, the message shows the
  // whole list and then names the element that failed.
  const FlattenCase cases[] = {
      {"odd list", "", {"k", 1, "msg"}, "log entry cannot have odd number off keyAndValues"},
      {"key not text", "", {5, 1, "msg", "m"}, "WARNING: key is not a string: %!s(int=5)"},
      {"msg not text", "", {"msg", 3}, "WARNING: the msg value is not of type string: %!s(int=3)"},
      {"error not an error", "", {"msg", "m", "error", "text"}, "WARNING: the error value is not of type error: text"},
      {"value JSON cannot hold",
       "",
       {"k", std::nan(""), "msg", "m"},
       "Failed to marshal %!s(float64=NaN): json: unsupported value: NaN"},
      {"infinity inside a list",
       "",
       {"k", Value::Array{1, -std::numeric_limits<double>::infinity()}, "msg", "m"},
       "Failed to marshal [%!s(int=1) %!s(float64=-Inf)]: json: unsupported value: -Inf"},
  };
  for (const auto& c : cases) {
    auto got = Flatten(c.prefix, c.pairs);
    ASSERT_FALSE(got.has_value()) << c.name << ": " << *got;
    EXPECT_EQ(got.error().Text(), c.want) << c.name;
  }
}

TEST(CollectPairsTest, CallMessageAndErrorComeLastSoTheyWin) {
  Pairs values = {"msg", "carried", "a", 1};
  Pairs call = {"b", 2};
  // "carried" loses to "own" because the call's message is added after the carried values; a and b
  // keep their order.
  auto text = Flatten("", CollectPairs(values, call, "own", base::Error("cause")));
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, "own: cause a=1 b=2\n");

  // No error given: no "error" key at all.
  Pairs collected = CollectPairs({}, {}, "m", base::Error());
  // The two items are the "msg" key and its text.
  ASSERT_EQ(collected.size(), 2u);
}

}  // namespace
}  // namespace addon::log
