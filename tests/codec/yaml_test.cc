/*
 * Checks a YAML codec in both directions: text to a node tree, the tree to JSON under two sets of
 * scalar rules, and JSON back to text in several layouts. Small helpers turn a result, good or
 * failed, into one string, so that tables of cases can hold values and error texts in the same
 * column. The kube helper calls the one-step conversion, while the config helper parses first and
 * then converts the first document's tree. The emitter tests compare exact text and, for strings
 * that are hard to quote, read the text back and expect the same value. Limits on depth, size,
 * aliases and number length are tested with generated input, some of it under a bound on CPU time.
 */
#include "codec/yaml.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/strings.h"
#include "common/cpu_clock.h"
#include "common/error_matchers.h"

namespace addon::codec::yaml {
namespace {

using testenv::ErrorIs;
using testenv::IsOk;

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Compact text of a value that tells integers from floats ("1" vs "1.0") and shows
// non-finite floats.
std::string Dump(const Json& v) {
  // The dump of nlohmann's JSON writes NaN and both infinities as null, so without this branch a
  // test could not tell them from a real null.
  if (v.is_number_float() && !std::isfinite(v.get<double>())) {
    double f = v.get<double>();
    // NaN has to be tested first: every ordered comparison with it is false, so f > 0 alone would
    // report it as "-Infinity".
    return std::isnan(f) ? "NaN" : f > 0 ? "Infinity" : "-Infinity";
  }
  return v.dump();
}

// Goes through YAMLToJSON, which resolves scalars by the kube rules, sorts the keys and reads only
// the first document. An error comes back as "error: " plus its text, so a table's expected column
// can hold either outcome. An empty stream gives "null" here, not an error.
std::string KubeValue(const std::string& text, bool strict = false) {
  auto v = YAMLToJSON(text, strict);
  if (!v) return "error: " + v.error().Text();
  return Dump(*v);
}

// Takes the two steps separately: the whole stream is parsed, then the first tree is converted in
// config mode. A syntax error in a later document therefore shows up here, although KubeValue
// would not see it. Keys stay in document order, since nothing on this path sorts them.
std::string ConfigValue(const std::string& text) {
  auto docs = ParseDocuments(text);
  if (!docs) return "error: " + docs.error().Text();
  // A stream without documents parses successfully into an empty list, and front() on an empty
  // vector is undefined.
  if (docs->empty()) return "no document";
  auto v = NodeToJSON(docs->front(), Mode::kConfig, false);
  if (!v) return "error: " + v.error().Text();
  return Dump(*v);
}

// Returns the bare message, without the "error: " prefix of the helpers above. Input that parses
// gives "no error", so a case that wrongly succeeds fails with a readable difference. The position
// is filled in by ParseDocuments and may be left out.
std::string ParseError(const std::string& text, ErrorPosition* where = nullptr) {
  auto docs = ParseDocuments(text, where);
  if (docs) return "no error";
  return docs.error().Text();
}

// --- scalar resolution --------------------------------------------------------------------

struct ScalarCase {
  // Placed unquoted after "v: ", so the empty string tests a key with no value at all.
  std::string plain;
  std::string kube;    // JSON of the value in kube mode (or "error: ...")
  std::string config;  // JSON of the value in config mode; empty = same as kube
};

// Each row is read twice from the document "v: <plain>": once through YAMLToJSON for the kube
// column, and once by converting the value's node directly for the config column.
TEST(YAMLResolve, PlainScalars) {
  // Some rows mark a boundary. "017" is octal, 1*8 + 7 = 15, while "08" has no octal reading and
  // becomes the float 8.0. 9007199254740993 is 2^53 + 1, which a double cannot hold, so it proves
  // that integers do not pass through one. 18446744073709551615 is the largest unsigned 64-bit
  // value; one more turns into a float. "1e400" is beyond the range of a double and stays text.
  const std::vector<ScalarCase> cases = {
      // YAML 1.1 booleans are booleans only in kube mode.
      {"y", "true", R"("y")"},
      {"Y", "true", R"("Y")"},
      {"yes", "true", R"("yes")"},
      {"Yes", "true", R"("Yes")"},
      {"YES", "true", R"("YES")"},
      {"on", "true", R"("on")"},
      {"On", "true", R"("On")"},
      {"ON", "true", R"("ON")"},
      {"true", "true", ""},
      {"True", "true", ""},
      {"TRUE", "true", ""},
      {"n", "false", R"("n")"},
      {"N", "false", R"("N")"},
      {"no", "false", R"("no")"},
      {"No", "false", R"("No")"},
      {"NO", "false", R"("NO")"},
      {"off", "false", R"("off")"},
      {"Off", "false", R"("Off")"},
      {"OFF", "false", R"("OFF")"},
      {"false", "false", ""},
      {"False", "false", ""},
      {"FALSE", "false", ""},
      {"tRUE", R"("tRUE")", ""},
      {"", "null", ""},
      {"~", "null", ""},
      {"null", "null", ""},
      {"Null", "null", ""},
      {"NULL", "null", ""},
      {"nULL", R"("nULL")", ""},
      {"12", "12", ""},
      {"+12", "12", ""},
      {"-12", "-12", ""},
      {"0", "0", ""},
      {"-0", "0", ""},
      {"00", "0", ""},
      {"0x1F", "31", ""},
      {"0X1F", "31", ""},
      {"017", "15", ""},
      {"0o17", "15", ""},
      {"0O17", "15", ""},
      {"0b101", "5", ""},
      {"-0b101", "-5", ""},
      {"1_000", "1000", ""},
      {"08", "8.0", ""},
      {"09", "9.0", ""},
      {"1.0", "1.0", ""},
      {"1.", "1.0", ""},
      {"1e3", "1000.0", ""},
      {"1E+3", "1000.0", ""},
      {".5", "0.5", ""},
      {"+.5", "0.5", ""},
      {"3.14", "3.14", ""},
      {"9007199254740993", "9007199254740993", ""},
      {"-9223372036854775808", "-9223372036854775808", ""},
      {"18446744073709551615", "18446744073709551615", ""},
      {"1000000000000000000000000000000000000", "1e+36", ""},
      {"18446744073709551616", "1.8446744073709552e+19", ""},
      {"1e400", R"("1e400")", ""},
      {".inf", "error: json: unsupported value: +Inf", "Infinity"},
      {".Inf", "error: json: unsupported value: +Inf", "Infinity"},
      {".INF", "error: json: unsupported value: +Inf", "Infinity"},
      {"+.inf", "error: json: unsupported value: +Inf", "Infinity"},
      {"-.inf", "error: json: unsupported value: -Inf", "-Infinity"},
      {".nan", "error: json: unsupported value: NaN", "NaN"},
      {".NaN", "error: json: unsupported value: NaN", "NaN"},
      {".NAN", "error: json: unsupported value: NaN", "NaN"},
      // Timestamps and base-60 numbers stay text.
      {"2024-01-02", R"("2024-01-02")", ""},
      {"2024-1-2", R"("2024-1-2")", ""},
      {"2001-12-14T21:59:43.10-05:00", R"("2001-12-14T21:59:43.10-05:00")", ""},
      {"2001-12-14 21:59:43.10", R"("2001-12-14 21:59:43.10")", ""},
      {"12:30:00", R"("12:30:00")", ""},
      {"inf", R"("inf")", ""},
      {"nan", R"("nan")", ""},
      {"0x", R"("0x")", ""},
      {"1e", R"("1e")", ""},
      {"1.2.3", R"("1.2.3")", ""},
      {"=", R"("=")", ""},
      {"<<", R"("<<")", ""},
      {"hello world", R"("hello world")", ""},
  };
  for (const ScalarCase& c : cases) {
    SCOPED_TRACE("plain scalar: '" + c.plain + "'");
    std::string doc = "v: " + c.plain + "\n";
    std::string kube = KubeValue(doc);
    // Cuts the wrapper off to leave the value: 5 characters of {"v": in front and one closing
    // brace, 6 in all. For {"v":12}, 8 characters long, this is substr(5, 2), or "12". Error texts
    // do not start that way and stay whole.
    if (kube.starts_with("{\"v\":")) kube = kube.substr(5, kube.size() - 6);
    EXPECT_EQ(kube, c.kube);

    auto docs = ParseDocuments(doc);
    ASSERT_TRUE(docs.has_value());
    // A mapping node holds keys and values in turn, so one pair makes two items and the value is
    // items[1]. A missing value still has a node, an empty scalar.
    ASSERT_EQ(docs->front().items.size(), 2u);
    auto config = NodeToJSON(docs->front().items[1], Mode::kConfig, false);
    // Config mode has to succeed on every row, including the infinities and NaN that kube mode
    // refuses.
    ASSERT_THAT(config, IsOk());
    // An empty config column means that both modes agree, so the kube text is expected here as
    // well.
    EXPECT_EQ(Dump(*config), c.config.empty() ? c.kube : c.config);
  }
}

// --- map keys, duplicates, merges (kube mode) ------------------------------------------------

struct DocCase {
  std::string name;
  std::string yaml;
  std::string want;  // JSON, or "error: <text>"
};

// Kube mode resolves a key like any other scalar and then turns the result into a string: no
// becomes "false" and 1e6 becomes "1e+06". Keys that resolve to null, to an integer above the
// signed range or to a sequence are errors.
TEST(YAMLResolve, KubeMapKeysAndDuplicates) {
  // The expected objects are in sorted order, not document order: "-.inf" comes before ".inf"
  // because '-' has a lower byte value than '.'. In the merge list row, x is in both maps and
  // comes from the first, giving 1, while w is only in the second and gives 2.
  const std::vector<DocCase> cases = {
      {"int key", "1: a\n", R"({"1":"a"})"},
      {"bool keys", "no: a\nyes: b\n", R"({"false":"a","true":"b"})"},
      {"float keys as float32", "1.2: a\n1e6: b\n1.0: c\n1e36: d\n", R"({"1":"c","1.2":"a","1e+06":"b","1e+36":"d"})"},
      {"infinite key", ".inf: a\n-.inf: b\n.nan: c\n", R"({"-.inf":"b",".inf":"a",".nan":"c"})"},
      {"timestamp key", "2024-01-02: a\n", R"({"2024-01-02":"a"})"},
      {"null key", "~: a\n", R"(error: unsupported map key of type: %!s(<nil>), key: <nil>, value: "a")"},
      {"uint64 key", "18446744073709551615: a\n",
       R"(error: unsupported map key of type: uint64, key: 0xffffffffffffffff, value: "a")"},
      {"sequence key", "? [a, 1]\n: b\n", R"(error: yaml: invalid map key: []interface {}{"a", 1})"},
      {"last duplicate wins", "foo: bar\nfoo: baz\n", R"({"foo":"baz"})"},
      {"keys sorted at every level", "b: {d: 1, c: 2}\na: [{z: 1, w: 2}]\n",
       R"({"a":[{"w":2,"z":1}],"b":{"c":2,"d":1}})"},
      // "y" is a YAML 1.1 boolean, also as a key.
      {"y key", "y: 1\nx: 2\n", R"({"true":1,"x":2})"},
      {"anchors and aliases", "base: &b {x: 1}\nuse: *b\nlist: [*b, *b]\n",
       R"({"base":{"x":1},"list":[{"x":1},{"x":1}],"use":{"x":1}})"},
      {"merge key", "base: &b {x: 1, w: 2}\nuse:\n  <<: *b\n  w: 3\n", R"({"base":{"w":2,"x":1},"use":{"w":3,"x":1}})"},
      {"merge list, first map wins", "a: &a {x: 1}\nb: &b {x: 2, w: 2}\nc:\n  <<: [*a, *b]\n",
       R"({"a":{"x":1},"b":{"w":2,"x":2},"c":{"w":2,"x":1}})"},
      {"merge of a scalar", "a:\n  <<: 1\n", "error: yaml: map merge requires map or sequence of maps as the value"},
      {"quoted << is a key", "'<<': 1\n", R"({"<<":1})"},
      {"explicit tags", "a: !!str 12\nb: !!int \"12\"\nc: !!float 1\nd: !!bool yes\n",
       R"({"a":"12","b":12,"c":1.0,"d":true})"},
      {"bad tagged value", "x: !!int abc\n", "error: yaml: cannot decode !!str `abc` as a !!int"},
      {"custom tag is text", "x: !thing 12\n", R"({"x":"12"})"},
      {"binary", "b: !!binary gIGC\n", "{\"b\":\"\uFFFD\uFFFD\uFFFD\"}"},
      {"binary text", "b: !!binary aGVsbG8=\n", R"({"b":"hello"})"},
      {"bad binary", "b: !!binary '!!'\n", "error: yaml: !!binary value contains invalid base64 data"},
      {"quoted scalars are text", "a: 'true'\nb: \"12\"\nc: |\n  1\n", R"({"a":"true","b":"12","c":"1\n"})"},
      {"empty stream", "", "null"},
      {"comments only", "# nothing\n\n", "null"},
      {"document marker only", "---\n", "null"},
      {"first document only", "a: 1\n---\nb: 2\n", R"({"a":1})"},
  };
  for (const DocCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(KubeValue(c.yaml), c.want);
  }
}

// With strict set, a repeated key is an error, and all of them are gathered into one message with
// a line each. Keys are compared by resolved value and type: yes and on are both true and clash,
// while 1 and '1' are an integer and a string and do not, although both end up as "1" in the JSON,
// where the later one wins.
TEST(YAMLResolve, StrictDuplicateKeys) {
  const std::vector<DocCase> cases = {
      {"string key", "foo: bar\nfoo: baz\n",
       "error: yaml: unmarshal errors:\n  line 2: key \"foo\" already set in map"},
      {"line of a block mapping value is its first key", "a:\n  x: 1\na:\n\n  y: 2\n",
       "error: yaml: unmarshal errors:\n  line 5: key \"a\" already set in map"},
      {"int key, two problems, nested", "1: a\n1: b\nm:\n  k: 1\n  k: 2\n",
       "error: yaml: unmarshal errors:\n  line 2: key 1 already set in map\n"
       "  line 5: key \"k\" already set in map"},
      {"same bool spelled twice", "yes: 1\non: 2\n",
       "error: yaml: unmarshal errors:\n  line 2: key true already set in map"},
      {"int and string keys differ", "1: a\n'1': b\n", R"({"1":"b"})"},
      {"no duplicates", "a: 1\nb: 2\n", R"({"a":1,"b":2})"},
  };
  for (const DocCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(KubeValue(c.yaml, true), c.want);
  }
  // Without strict the same documents convert.
  EXPECT_EQ(KubeValue("foo: bar\nfoo: baz\n", false), R"({"foo":"baz"})");
}

// The sorting seen in the kube tables is done by YAMLToJSON. NodeToJSON leaves members in document
// order even in the same mode, so a caller that needs sorted output cannot rely on it for that.
TEST(YAMLResolve, NodeToJSONKeepsDocumentOrder) {
  auto docs = ParseDocuments("z: 1\na: {w: 1, b: 2}\n");
  ASSERT_TRUE(docs.has_value());
  auto v = NodeToJSON(docs->front(), Mode::kKube, true);
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(Dump(*v), R"({"z":1,"a":{"w":1,"b":2}})");
}

// Config mode keeps each key as its text, so true and 1.0 stay "true" and "1.0". Repeated keys are
// an error here even though ConfigValue passes false for strict, and they are compared by text, so
// x and "x" clash.
TEST(YAMLResolve, ConfigMode) {
  // In the merge row y is written before the merge and keeps its 3, while x, found only in the
  // merged map, is added after it.
  const std::vector<DocCase> cases = {
      {"words", "a: yes\nb: on\nc: true\nd: ~\ne: 0x1F\nf: 2024-01-02\n",
       R"({"a":"yes","b":"on","c":true,"d":null,"e":31,"f":"2024-01-02"})"},
      {"keys are their text", "1: a\ntrue: b\n1.0: c\n", R"({"1":"a","true":"b","1.0":"c"})"},
      {"duplicate key", "x: 1\ny: 2\nx: 3\n",
       "error: yaml: unmarshal errors:\n  line 3: mapping key \"x\" already defined at line 1"},
      {"quoted duplicate", "x: 1\n\"x\": 2\n",
       "error: yaml: unmarshal errors:\n  line 2: mapping key \"x\" already defined at line 1"},
      {"nested duplicates", "a:\n  k: 1\n  k: 2\nb:\n  k: 1\n  k: 2\n",
       "error: yaml: unmarshal errors:\n  line 3: mapping key \"k\" already defined at line 2\n"
       "  line 6: mapping key \"k\" already defined at line 5"},
      {"merge: explicit keys win", "b: &b {x: 1, y: 2}\nu:\n  y: 3\n  <<: *b\n",
       R"({"b":{"x":1,"y":2},"u":{"y":3,"x":1}})"},
  };
  for (const DocCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ConfigValue(c.yaml), c.want);
  }
}

// --- parsing --------------------------------------------------------------------------------

TEST(YAMLParse, NodeTree) {
  auto docs = ParseDocuments("# head\nkey: value\nlist:\n  - 'one'\n  - \"two\"\ntext: |\n  a\n");
  ASSERT_THAT(docs, IsOk());
  ASSERT_EQ(docs->size(), 1u);
  const Node& root = docs->front();
  EXPECT_EQ(root.kind, NodeKind::kMapping);
  ASSERT_EQ(root.items.size(), 6u);
  EXPECT_EQ(root.items[0].value, "key");
  EXPECT_EQ(root.items[0].line, 2);
  EXPECT_EQ(root.items[0].column, 1);
  EXPECT_EQ(root.items[1].value, "value");
  EXPECT_EQ(root.items[1].column, 6);
  const Node& list = root.items[3];
  EXPECT_EQ(list.kind, NodeKind::kSequence);
  ASSERT_EQ(list.items.size(), 2u);
  EXPECT_EQ(list.items[0].style, ScalarStyle::kSingleQuoted);
  EXPECT_EQ(list.items[1].style, ScalarStyle::kDoubleQuoted);
  EXPECT_EQ(list.items[1].line, 5);
  // A quoted scalar's position is that of its opening quote, here after the four characters "  -
  // ".
  EXPECT_EQ(list.items[1].column, 5);
  EXPECT_EQ(root.items[5].style, ScalarStyle::kLiteral);
  EXPECT_EQ(root.items[5].value, "a\n");

  auto tagged = ParseDocuments("a: !!binary gIGC\nb: !custom x\n");
  ASSERT_TRUE(tagged.has_value());
  // Tags stay in the short form in which they were written; "!!binary" is not expanded.
  EXPECT_EQ(tagged->front().items[1].tag, "!!binary");
  EXPECT_EQ(tagged->front().items[3].tag, "!custom");
}

TEST(YAMLParse, MultipleDocuments) {
  // The four documents are "a: 1", an empty one between the two markers, "b: 2" and "x". The empty
  // one is a scalar with no text, not a gap in the list.
  auto docs = ParseDocuments("a: 1\n---\n---\nb: 2\n...\n--- x\n");
  ASSERT_THAT(docs, IsOk());
  ASSERT_EQ(docs->size(), 4u);
  EXPECT_EQ(docs->at(1).kind, NodeKind::kScalar);
  EXPECT_EQ(docs->at(1).value, "");
  EXPECT_EQ(docs->at(3).value, "x");
  EXPECT_EQ(docs->at(2).line, 4);

  // Blank or comment-only text gives no documents, whereas a bare "---" does count as one.
  for (const char* empty : {"", "   \n", "# only a comment\n"}) {
    auto none = ParseDocuments(empty);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty()) << empty;
  }
  // An empty view may carry no data pointer at all (a default-constructed one, or an empty
  // std::string's view on some libraries): still no documents, not libyaml's assertion.
  auto none = ParseDocuments(std::string_view{});
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
  auto no_first = ParseFirstDocument(std::string_view{});
  // There are two layers to check: the outer one says that reading did not fail, the inner one
  // whether a document was found.
  ASSERT_TRUE(no_first.has_value());
  EXPECT_FALSE(no_first->has_value());

  // Only the first document is read: a broken second one does not matter.
  auto first = ParseFirstDocument("a: 1\n---\nb: [\n");
  ASSERT_THAT(first, IsOk());
  ASSERT_TRUE(first->has_value());
  EXPECT_EQ((*first)->items[0].value, "a");
  // The same text fails when all documents are wanted, which shows that the success above comes
  // from stopping early.
  EXPECT_FALSE(ParseDocuments("a: 1\n---\nb: [\n").has_value());
}

struct ErrorCase {
  std::string name;
  std::string yaml;
  std::string error;
  int line;  // position where the parser reports the problem, 0 = not checked
  int column;
};

// Each text has to fail with the same message from ParseDocuments and from YAMLToJSON, apart from
// the last row, whose problem lies past the first document. The NUL row gives its length of 8,
// because a string built from the literal alone would end at the NUL and lose the part under test.
TEST(YAMLParse, SyntaxErrors) {
  const std::vector<ErrorCase> cases = {
      {"unterminated single quote", "a: 'unterminated\n", "yaml: line 2: found unexpected end of stream", 2, 1},
      {"unterminated double quote", "a: \"x\nb: c\n", "yaml: line 3: found unexpected end of stream", 3, 1},
      {"bad indentation", "a: b\n c: d\n", "yaml: line 2: mapping values are not allowed in this context", 2, 3},
      {"dedent into nothing", "a:\n  b: c\n d: e\n", "yaml: line 2: did not find expected key", 3, 2},
      {"tab indentation", "a:\n\tb: c\n", "yaml: line 2: found character that cannot start any token", 2, 1},
      // A problem on the first line has no line number, as the Go decoders print it.
      {"first line", "a: b: c\n", "yaml: mapping values are not allowed in this context", 1, 5},
      {"reserved character", "a: @b\n", "yaml: found character that cannot start any token", 1, 4},
      {"unclosed flow sequence", "key: [a, b\n", "yaml: line 1: did not find expected ',' or ']'", 2, 1},
      {"unclosed flow mapping", "{a: 1", "yaml: line 1: did not find expected ',' or '}'", 2, 1},
      {"sequence after mapping", "a: b\n- c\n", "yaml: line 1: did not find expected key", 2, 1},
      {"invalid UTF-8", "a: b\nc: \xc3\x28\n", "yaml: invalid trailing UTF-8 octet", 2, 5},
      {"invalid leading byte", "a: \xff\n", "yaml: invalid leading UTF-8 octet", 1, 4},
      {"control characters", "a: b\n\x01\x02\x03\n", "yaml: control characters are not allowed", 2, 1},
      {"NUL byte", std::string("a: b\x00 c\n", 8), "yaml: control characters are not allowed", 1, 5},
      {"undefined alias", "a: *unknown\n", "yaml: unknown anchor 'unknown' referenced", 1, 4},
      {"recursive alias", "a: &x [*x]\n", "yaml: anchor 'x' value contains itself", 1, 8},
      {"error in a later document", "---\na: 1\n...\n---\nb: 'x\n", "yaml: line 6: found unexpected end of stream", 6,
       1},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    ErrorPosition where;
    // Expectations and not assertions, so one wrong message does not hide the position check or
    // the rows after it.
    EXPECT_EQ(ParseError(c.yaml, &where), c.error);
    if (c.line != 0) {
      EXPECT_EQ(where.line, c.line);
      EXPECT_EQ(where.column, c.column);
    }
    auto json = YAMLToJSON(c.yaml, true);
    if (c.name == "error in a later document") {
      EXPECT_TRUE(json.has_value());  // only the first document is read
      continue;
    }
    ASSERT_THAT(json, ErrorIs(c.error));
  }
}

// The noise comes from a linear congruential generator with a fixed seed, so a failing round can
// be repeated exactly. The arithmetic is on uint32_t, where overflow wraps by definition.
TEST(YAMLParse, BinaryGarbageNeverCrashes) {
  uint32_t seed = 12345;
  for (int round = 0; round < 300; ++round) {
    std::string text;
    // Multiplication and remainder go before the addition, so lengths run from 1 to 400: round 58
    // gives 406 % 400 = 6, and then 7.
    int len = 1 + round * 7 % 400;
    for (int i = 0; i < len; ++i) {
      seed = seed * 1103515245u + 12345u;
      // Mix YAML punctuation into the noise so that the parser gets past the first token.
      static const char kPunct[] = "-:[]{}&*!|>'\"%@` \n\t#?,";
      // Takes bits 16 to 23, because the low bits of such a generator repeat after short periods.
      uint32_t r = (seed >> 16) & 0xFF;
      // Half of the 256 values pick a punctuation character, and the others become bytes from 128
      // to 255, which are seldom valid UTF-8 in a row. The "- 1" leaves out the literal's closing
      // NUL.
      text.push_back(r < 128 ? kPunct[r % (sizeof kPunct - 1)] : static_cast<char>(r));
    }
    auto docs = ParseDocuments(text);
    // Noise may happen to parse, and then both conversions have to return; whether they succeed
    // does not matter. If it fails, the message has to carry the usual prefix.
    if (docs) {
      for (const Node& doc : *docs) {
        (void)NodeToJSON(doc, Mode::kKube, true);
        (void)NodeToJSON(doc, Mode::kConfig, false);
      }
    } else {
      EXPECT_THAT(docs.error().Text(), StartsWith("yaml: "));
    }
  }
}

// Three shapes are nested 10,000 deep: flow sequences, flow mappings and block sequences. A reader
// that recursed without a limit could run out of stack on any of them, so each has to end in an
// ordinary error.
TEST(YAMLParse, DeepNestingIsAnError) {
  const int kLevels = 10000;
  std::string flow(kLevels, '[');
  flow += std::string(kLevels, ']');
  std::string flow_map;
  for (int i = 0; i < kLevels; ++i) flow_map += "{a: ";
  flow_map += "1" + std::string(kLevels, '}');
  std::string block;
  for (int i = 0; i < kLevels; ++i) block += "- ";
  block += "x\n";
  for (const std::string& text : {flow, flow_map, block}) {
    ErrorPosition where;
    auto docs = ParseDocuments(text, &where);
    ASSERT_THAT(docs, ErrorIs(HasSubstr("exceeded max depth of 1000")));
    EXPECT_EQ(where.line, 1);
    // The whole text is on one line, and a level takes at least one character, so the first level
    // past 1000 cannot start before column 1001.
    EXPECT_GT(where.column, 1000);
    EXPECT_FALSE(YAMLToJSON(text, false).has_value());
  }
  // Up to the limit the document reads.
  std::string ok(kMaxDepth, '[');
  ok += std::string(kMaxDepth, ']');
  auto docs = ParseDocuments(ok);
  ASSERT_THAT(docs, IsOk());
  // A document at the parser's limit has to pass the later stages as well: conversion to JSON and
  // writing it out again.
  EXPECT_TRUE(NodeToJSON(docs->front(), Mode::kKube, false).has_value());
  EXPECT_TRUE(Emit(*NodeToJSON(docs->front(), Mode::kKube, false), EmitOptions{}).has_value());
}

TEST(YAMLParse, AliasesAreBounded) {
  // Nine levels of nine references: hundreds of millions of nodes once expanded.
  std::string bomb = "a: &a [x, x, x, x, x, x, x, x, x]\n";
  // Each line from b to j is a list of nine aliases to the line before it. The expanded size grows
  // ninefold per line: a holds 9 scalars, b 81, c 729. The input itself stays around a few hundred
  // bytes, so a limit on input size would not catch it.
  for (char c = 'b'; c <= 'j'; ++c) {
    std::string prev(1, static_cast<char>(c - 1));
    bomb += std::string(1, c) + ": &" + c + " [";
    for (int i = 0; i < 9; ++i) bomb += (i ? ", *" : "*") + prev;
    bomb += "]\n";
  }
  auto docs = ParseDocuments(bomb);
  ASSERT_THAT(docs, ErrorIs("yaml: document contains excessive aliasing"));

  // A large string repeated many times counts by its size.
  std::string big = "s: &s " + std::string(100000, 'x') + "\nl: [";
  // 2,000 references to a 100,000-character string would expand to 200 million characters from
  // about 108,000 bytes of input. Counting nodes alone would see only some 2,000 scalars.
  for (int i = 0; i < 2000; ++i) big += (i ? ", *s" : "*s");
  big += "]\n";
  EXPECT_FALSE(ParseDocuments(big).has_value());

  // Aliases that only multiply depth are refused too.
  std::string deep = "a: &a " + std::string(600, '[') + std::string(600, ']') + "\nb: [[*a]]\n" +
                     "c: " + std::string(500, '[') + "*a" + std::string(500, ']') + "\n";
  // No nesting written out in this text reaches 1000 levels. Only the value of c does once its
  // alias is followed: 500 levels around the 600 of a make 1,100, so depth has to be counted
  // through aliases.
  auto deep_docs = ParseDocuments(deep);
  ASSERT_THAT(deep_docs, ErrorIs(HasSubstr("exceeded max depth")));

  // Ordinary reuse is fine.
  std::string reuse = "base: &b {a: 1, b: [1, 2, 3]}\n";
  // A hundred references to a small mapping are normal use and must stay below the alias limit.
  for (int i = 0; i < 100; ++i) reuse += "k" + std::to_string(i) + ": *b\n";
  EXPECT_TRUE(ParseDocuments(reuse).has_value());
}

// What a large values file costs on its way to the JSON the add-on configuration holds:
// converted, written as text and read back. Bounded by CPU time with a wide margin over what it
// takes (well under a second each); a step that searched the earlier keys per key took minutes.
TEST(YAMLToJSONCost, LargeMappingsAndManyAliasesStayLinear) {
  // Converts with strict set, so the search for repeated keys is part of the measured cost, then
  // encodes and parses the result. Thread CPU time is used because wall time would also count
  // waiting for other work on the machine.
  auto round_trip = [](const std::string& text) {
    auto start = testenv::ThreadCPUClock::now();
    auto json = YAMLToJSON(text, true);
    EXPECT_THAT(json, IsOk());
    // After a failed conversion there is no value to encode. The empty result then fails the
    // caller's size check as well.
    if (!json) return std::make_pair(Json(), std::chrono::milliseconds(0));
    auto encoded = EncodeJSON(*json);
    auto parsed = ParseJSON(*encoded);
    EXPECT_TRUE(parsed.has_value());
    // Taken before the result is copied into the pair, so that copy is not part of the cost.
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(testenv::ThreadCPUClock::now() - start);
    return std::make_pair(parsed.value_or(Json()), elapsed);
  };

  std::string keys;
  for (int i = 0; i < 200000; ++i) keys += "key-" + std::to_string(i) + ": value\n";
  auto [many_keys, keys_cost] = round_trip(keys);
  EXPECT_EQ(many_keys.size(), 200000u);
  EXPECT_LT(keys_cost.count(), 5000);

  // Each of the 100,000 aliases expands to a mapping of two members. With base itself the result
  // has 100,001 members, and this volume has to stay within the alias limits tested above.
  std::string aliases = "base: &b {replicas: 3, image: web}\n";
  for (int i = 0; i < 100000; ++i) aliases += "svc-" + std::to_string(i) + ": *b\n";
  auto [many_aliases, aliases_cost] = round_trip(aliases);
  EXPECT_EQ(many_aliases.size(), 100001u);
  EXPECT_EQ(many_aliases["svc-99999"]["image"], "web");
  EXPECT_LT(aliases_cost.count(), 5000);
}

TEST(YAMLParse, OversizedInputIsAnError) {
  std::string huge;
  // 50u << 20 is 52,428,800 bytes. The loop adds whole lines of 36 bytes until that is reached, so
  // the text ends less than one line beyond it.
  huge.reserve(50u << 20);
  while (huge.size() < (50u << 20)) huge += "key: some value that is long enough\n";
  auto docs = ParseDocuments(huge);
  ASSERT_THAT(docs, ErrorIs(HasSubstr("larger than the limit")));
  EXPECT_FALSE(YAMLToJSON(huge, false).has_value());
}

// Scalars that have the form of a number are bounded in length in both modes; anything else
// (quoted, tagged as text, or not shaped like a number) is a string of any length.
TEST(YAMLResolve, OverlongNumbersAreErrors) {
  // "0." takes two characters and the zeros fill up the rest, so the number is exactly as long as
  // allowed. The next string is one character too long.
  const std::string at_limit = "0." + std::string(kMaxNumberLength - 2, '0');
  const std::string over = std::string(kMaxNumberLength + 1, '9');
  // The tested value belongs to b on the second line, so the message also proves that the line is
  // taken from the scalar and not from the start of the document.
  const std::string error = "error: yaml: line 2: number exceeds the limit of 4096 characters";
  struct Case {
    std::string name;
    std::string text;
    std::string value;  // the value of key b (or the error), in both modes
  };
  // A sign, a prefix and an exponent all count towards the length: "0x" with 4,096 digits is 4,098
  // characters. The row that ends in x shows that length alone is no error, since the extra letter
  // stops the text from being a number.
  const Case cases[] = {
      {"float at the limit", "a: 1\nb: " + at_limit + "\n", "0.0"},
      {"digits", "a: 1\nb: " + over + "\n", error},
      {"negative with underscores", "a: 1\nb: -1_" + over + "\n", error},
      {"hexadecimal", "a: 1\nb: 0x" + std::string(kMaxNumberLength, 'f') + "\n", error},
      {"long exponent", "a: 1\nb: 1e" + over + "\n", error},
      {"tagged as a float", "a: 1\nb: !!float " + over + "\n", error},
      {"quoted", "a: 1\nb: '" + over + "'\n", "\"" + over + "\""},
      {"tagged as text", "a: 1\nb: !!str " + over + "\n", "\"" + over + "\""},
      {"text after the digits", "a: 1\nb: " + over + "x\n", "\"" + over + "x\""},
  };
  for (const auto& c : cases) {
    std::string kube = KubeValue(c.text);
    std::string config = ConfigValue(c.text);
    // Error rows are the same in both modes. The other rows go on to a comparison of b alone,
    // without a in the way.
    if (c.value.starts_with("error: ")) {
      EXPECT_EQ(kube, c.value) << c.name;
      EXPECT_EQ(config, c.value) << c.name << " (config mode)";
      continue;
    }
    auto kube_value = YAMLToJSON(c.text, false);
    ASSERT_TRUE(kube_value.has_value()) << c.name << ": " << kube_value.error().Text();
    EXPECT_EQ(Dump((*kube_value)["b"]), c.value) << c.name;
  }

  // Kube mode resolves mapping keys too; config mode keeps every key as its text.
  const std::string long_key = "a: 1\n? " + over + "\n: x\n";
  // The key is written with "? " because YAML allows an implicit key no more than 1,024
  // characters; without it the text would fail as syntax before the number rule was reached.
  EXPECT_EQ(KubeValue(long_key), error);
  EXPECT_EQ(ConfigValue(long_key), "{\"a\":1,\"" + over + "\":\"x\"}");

  // A string of that form is quoted on output, so that it reads back as the same string.
  EXPECT_TRUE(PlainIsNonString(over));
  // The reader refuses an unquoted number of this length, so the emitter has to recognise its form
  // without being able to convert it. Written plain, the string would come back as an error.
  auto emitted = Emit(Json{{"b", over}}, EmitOptions{});
  ASSERT_TRUE(emitted.has_value());
  EXPECT_EQ(KubeValue(*emitted), "{\"b\":\"" + over + "\"}");
}

// Ten million digits have to be refused for their length before any costly work on them. The bound
// is on CPU time, and only the message is checked in sanitizer builds, where instrumentation slows
// the code.
TEST(YAMLResolve, TenMegabyteNumberFailsFast) {
  const std::string text = "a: " + std::string(10'000'000, '7') + "\n";
  auto start = testenv::ThreadCPUClock::now();
  std::string value = KubeValue(text);
  auto elapsed = testenv::ThreadCPUClock::now() - start;
  EXPECT_EQ(value, "error: yaml: line 1: number exceeds the limit of 4096 characters");
  if (!testenv::kUnderSanitizer) {
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(), 1000);
  }
}

// --- emitting -------------------------------------------------------------------------------

std::string EmitText(const Json& v, const EmitOptions& options) {
  // Like the reading helpers, puts a failure into the returned text, so a comparison shows the
  // message.
  auto out = Emit(v, options);
  if (!out) return "error: " + out.error().Text();
  return *out;
}

// Changes two settings, the indentation and the sorting of keys, and leaves the other defaults
// alone. V3() and V3(2) differ only in the width of a level.
EmitOptions V3(int indent = 4) {
  EmitOptions o;
  o.indent = indent;
  o.sort_keys = true;
  return o;
}

// Covers the choices a writer has to make: strings that look like a number or a boolean, strings
// with syntax in them, padding, line breaks with and without one at the end, empty containers and
// null. The members are not in sorted order, so the expected text also depends on sorting.
const char* kExampleMap = R"({"name":"demo","replicas":3,"enabled":true,"ratio":0.5,"empty":"",
  "version":"1.20","flag":"yes","note":"a: b","comment":"#hash","spaces":" padded ",
  "multi":"line1\nline2\n","multiNoEnd":"line1\nline2","list":["a","b"],"emptyList":[],
  "emptyMap":{},"nothing":null})";

TEST(YAMLEmit, ExampleMapInAllStyles) {
  Json m = Json::parse(kExampleMap);
  const std::string v3 =
      "comment: '#hash'\n"
      "empty: \"\"\n"
      "emptyList: []\n"
      "emptyMap: {}\n"
      "enabled: true\n"
      "flag: \"yes\"\n"
      "list:\n"
      "    - a\n"
      "    - b\n"
      "multi: |\n"
      "    line1\n"
      "    line2\n"
      "multiNoEnd: |-\n"
      "    line1\n"
      "    line2\n"
      "name: demo\n"
      "note: 'a: b'\n"
      "nothing: null\n"
      "ratio: 0.5\n"
      "replicas: 3\n"
      "spaces: ' padded '\n"
      "version: \"1.20\"\n";
  EXPECT_EQ(EmitText(m, V3()), v3);
  // The two-space text is derived from the four-space one. That works because no value in the
  // example contains four spaces in a row, so only indentation is replaced.
  std::string v3_2 = base::ReplaceAll(v3, "    ", "  ");
  EXPECT_EQ(EmitText(m, V3(2)), v3_2);
  // KubeStyle writes a sequence's dashes in the column of its parent key, so "  - a" becomes "-
  // a".
  EXPECT_EQ(EmitText(m, KubeStyle()), base::ReplaceAll(v3_2, "  - ", "- "));
}

TEST(YAMLEmit, Nesting) {
  Json v = Json::parse(
      R"({"spec":{"containers":[{"name":"app","ports":[{"containerPort":80}],"resources":{"limits":{"cpu":"1"}}}]}})");
  // Inside a sequence item the first key shares the line of the dash, and the others line up two
  // columns after it, whatever the indentation: here the dash is in column 9 and the keys are in
  // column 11.
  EXPECT_EQ(EmitText(v, V3()),
            "spec:\n"
            "    containers:\n"
            "        - name: app\n"
            "          ports:\n"
            "            - containerPort: 80\n"
            "          resources:\n"
            "            limits:\n"
            "                cpu: \"1\"\n");
  EXPECT_EQ(EmitText(v, V3(2)),
            "spec:\n"
            "  containers:\n"
            "    - name: app\n"
            "      ports:\n"
            "        - containerPort: 80\n"
            "      resources:\n"
            "        limits:\n"
            "          cpu: \"1\"\n");
  EXPECT_EQ(EmitText(v, KubeStyle()),
            "spec:\n"
            "  containers:\n"
            "  - name: app\n"
            "    ports:\n"
            "    - containerPort: 80\n"
            "    resources:\n"
            "      limits:\n"
            "        cpu: \"1\"\n");
  // A sequence directly inside a sequence starts on the same line, which gives "- - 1".
  EXPECT_EQ(EmitText(Json::parse(R"([[1,2],[3,[4]],{"a":[]},[]])"), V3()),
            "- - 1\n  - 2\n- - 3\n  - - 4\n- a: []\n- []\n");
}

// The header after "k: " tells a reader how to restore the text. "|" stands for one final line
// break, "|-" for none and "|+" for keeping several. A digit gives the indentation and is needed
// when the text starts with a space or an empty line, since a reader would otherwise work it out
// wrongly.
TEST(YAMLEmit, Blocks) {
  struct Case {
    std::string value;
    std::string v3;    // as the value of key k, indent 4
    std::string kube;  // KubeStyle; empty = not checked
  };
  // Not every text with line breaks becomes a block. A space before a break or a carriage return
  // forces double quotes in both layouts, and a tab inside a line does so only in KubeStyle.
  const std::vector<Case> cases = {
      {"line1\n\n", "k: |+\n    line1\n\n", "k: |+\n  line1\n\n"},
      {" indented\nx", "k: |4-\n     indented\n    x\n", "k: |2-\n   indented\n  x\n"},
      {"trailing \nx", "k: \"trailing \\nx\"\n", "k: \"trailing \\nx\"\n"},
      {"a\tb\nc", "k: |-\n    a\tb\n    c\n", "k: \"a\\tb\\nc\"\n"},
      // The leading empty line is kept (yaml.v3 drops it, and the text would change).
      {"\nfoo\n", "k: |4\n\n    foo\n", ""},
      {"\n", "k: |4+\n\n", ""},
      {"a\n\nb\n", "k: |\n    a\n\n    b\n", ""},
      {"a\r\nb\n", "k: \"a\\r\\nb\\n\"\n", ""},
      // A tab that starts the first line cannot start a block: a reader takes the block's
      // indentation from that line. After an indicator, or on a later line, it can.
      {"\t\nwelcome", "k: \"\\t\\nwelcome\"\n", "k: \"\\t\\nwelcome\"\n"},
      {"\tx\n", "k: \"\\tx\\n\"\n", ""},
      {" \tx\ny", "k: |4-\n     \tx\n    y\n", ""},
      {"\n\tx", "k: |4-\n\n    \tx\n", ""},
      {"x\n\ty", "k: |-\n    x\n    \ty\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(base::Quote(c.value));
    Json v = Json::object({{"k", c.value}});
    EXPECT_EQ(EmitText(v, V3()), c.v3);
    if (!c.kube.empty()) {
      EXPECT_EQ(EmitText(v, KubeStyle()), c.kube);
    }
    // Reading back in both layouts also covers the rows that have no expected KubeStyle text.
    for (const EmitOptions& o : {V3(), KubeStyle()}) {
      auto back = YAMLToJSON(EmitText(v, o), true);
      ASSERT_TRUE(back.has_value());
      EXPECT_EQ((*back)["k"], Json(c.value));
    }
  }
  // Even a block that is the whole document is indented by one step of the layout.
  EXPECT_EQ(EmitText(Json("x\n"), V3()), "|\n    x\n");
  EXPECT_EQ(EmitText(Json("x\n"), KubeStyle()), "|\n  x\n");
  // A block in a sequence item is indented past "- " and its indicator is relative to it.
  EXPECT_EQ(EmitText(Json::parse(R"([" a\nb"])"), V3()), "- |2-\n   a\n  b\n");
  // The 2 counts from the column of the dash. Two spaces are removed from each line, so "   a"
  // keeps one and gives " a".
  EXPECT_EQ(*YAMLToJSON("- |2-\n   a\n  b\n", true), Json::parse(R"([" a\nb"])"));
}

// Every text made of a few blanks, tabs, line breaks and letters reads back as written, as a
// document, a mapping value and a sequence item, in each layout.
TEST(YAMLEmit, BlanksTabsAndBreaksReadBackAsWritten) {
  // The two-space piece lets runs of blanks grow longer than the number of pieces.
  const std::vector<std::string> pieces = {" ", "\t", "\n", "x", "  "};
  std::vector<std::string> texts = {""};
  // Each pass extends every text found so far by each of the five pieces, so the list grows
  // sixfold: 1, 6, 36, 216 and at last 1,296 texts of up to four pieces. Some are equal, as two
  // single spaces match the double one, which costs only time.
  for (size_t length = 0; length < 4; ++length) {
    std::vector<std::string> longer;
    for (const std::string& text : texts) {
      for (const std::string& piece : pieces) longer.push_back(text + piece);
    }
    // Added after the loop, because growing the vector while it is being walked would invalidate
    // the iteration.
    texts.insert(texts.end(), longer.begin(), longer.end());
  }
  for (const std::string& text : texts) {
    // The four shapes put the text at different depths, because the indentation a block needs
    // depends on what surrounds it. With three layouts this makes 1,296 * 4 * 3 = 15,552 round
    // trips.
    for (const Json& v : {Json(text), Json::object({{"k", text}}), Json::array({text}),
                          Json::object({{"k", Json::array({Json::object({{"k", text}})})}})}) {
      for (const EmitOptions& o : {V3(), V3(2), KubeStyle()}) {
        std::string written = EmitText(v, o);
        auto back = YAMLToJSON(written, true);
        ASSERT_TRUE(back.has_value()) << base::Quote(written) << ": " << back.error().Text();
        EXPECT_EQ(*back, v) << base::Quote(written);
      }
    }
  }
}

// Four outcomes are expected. Text that can only be read as itself stays plain; text that would
// resolve to another type, or to a merge key, takes double quotes; text that would be taken for
// syntax takes single quotes, with an inner quote doubled; and characters that need an escape take
// double quotes.
TEST(YAMLEmit, StringStyles) {
  // The last two rows look like a number and a date but stay plain, because 1e400 is out of range
  // and there is no month 13, so neither would be read as anything but text. The literal with \x01
  // is split in two because a hex escape would otherwise take the following b as another digit.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"hello", "hello"},
      {"café", "café"},
      {"a:b", "a:b"},
      {"a#b", "a#b"},
      {"x]", "x]"},
      {"?x", "?x"},
      {"-x", "-x"},
      {"it's", "it's"},
      {"<b>", "<b>"},
      {"v1.20", "v1.20"},
      {"", "\"\""},
      {"true", "\"true\""},
      {"yes", "\"yes\""},
      {"on", "\"on\""},
      {"n", "\"n\""},
      {"null", "\"null\""},
      {"~", "\"~\""},
      {"123", "\"123\""},
      {"0x1F", "\"0x1F\""},
      {"1_000", "\"1_000\""},
      {"08", "\"08\""},
      {"1e3", "\"1e3\""},
      {"1.20", "\"1.20\""},
      {".inf", "\".inf\""},
      {"<<", "\"<<\""},
      {"2024-01-02", "\"2024-01-02\""},
      {"2024-01-02T03:04:05Z", "\"2024-01-02T03:04:05Z\""},
      {"12:30", "\"12:30\""},
      {"a: b", "'a: b'"},
      {"key:", "'key:'"},
      {"#x", "'#x'"},
      {"a #x", "'a #x'"},
      {"- x", "'- x'"},
      {"-", "'-'"},
      {"---", "'---'"},
      {"*x", "'*x'"},
      {"&x", "'&x'"},
      {"!x", "'!x'"},
      {"%x", "'%x'"},
      {"@x", "'@x'"},
      {"`x", "'`x'"},
      {"|x", "'|x'"},
      {">x", "'>x'"},
      {"[x", "'[x'"},
      {"{x", "'{x'"},
      {",x", "',x'"},
      {"? x", "'? x'"},
      {"'x", "'''x'"},
      {"\"x", "'\"x'"},
      {" lead", "' lead'"},
      {"trail ", "'trail '"},
      {"a\tb", "\"a\\tb\""},
      {"😀", "\"\\U0001F600\""},
      {std::string("a\x01"
                   "b"),
       "\"a\\x01b\""},
      {"a\\b\"", "a\\b\""},
      {"\xef\xbb\xbfx", "\"\\uFEFFx\""},
      {"a\u2028b", "\"a\\Lb\""},
      {"1e400", "1e400"},
      {"2024-13-01", "2024-13-01"},
  };
  for (const auto& [value, want] : cases) {
    SCOPED_TRACE(base::Quote(value));
    EXPECT_EQ(EmitText(Json::object({{"k", value}}), V3()), "k: " + want + "\n");
    // Keys use the same styles.
    // (A key with a line break takes the "? " form.)
    if (!value.empty() && value != "a\u2028b") {
      EXPECT_EQ(EmitText(Json::object({{value, 1}}), V3()), want + ": 1\n");
    }
    // And every one of them reads back as the same string, in both modes.
    for (const EmitOptions& o : {V3(), KubeStyle()}) {
      std::string text = EmitText(Json::object({{"k", value}}), o);
      auto docs = ParseDocuments(text);
      ASSERT_TRUE(docs.has_value()) << text;
      // One tree serves both modes, since plain words are resolved in NodeToJSON and not by the
      // parser.
      for (Mode mode : {Mode::kKube, Mode::kConfig}) {
        auto back = NodeToJSON(docs->front(), mode, true);
        ASSERT_THAT(back, IsOk());
        EXPECT_EQ((*back)["k"], Json(value)) << text;
      }
    }
  }
}

TEST(YAMLEmit, ScalarsAndEmpties) {
  EXPECT_EQ(EmitText(Json(nullptr), V3()), "null\n");
  EXPECT_EQ(EmitText(Json::object(), V3()), "{}\n");
  EXPECT_EQ(EmitText(Json::array(), V3()), "[]\n");
  EXPECT_EQ(EmitText(Json(""), V3()), "\"\"\n");
  // Default options keep the order of the members. A float with a whole value loses its fraction,
  // so 1.0 is written as 1 and would read back as an integer.
  EXPECT_EQ(EmitText(Json::parse(
                         R"({"i":-5,"u":18446744073709551615,"f":1e6,"g":1.5e-7,"h":123456789.5,"one":1.0,"b":false})"),
                     EmitOptions{}),
            "i: -5\nu: 18446744073709551615\nf: 1e+06\ng: 1.5e-07\nh: 1.234567895e+08\none: 1\nb: false\n");
  // JSON text has no way to write these values, so they are built from doubles instead of being
  // parsed.
  Json special =
      Json::array({std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), std::nan("")});
  EXPECT_EQ(EmitText(special, V3()), "- .inf\n- -.inf\n- .nan\n");
  // Bytes that are not UTF-8 are written as !!binary.
  EXPECT_EQ(EmitText(Json::object({{"b", std::string("\x80\x81\x82")}}), V3()), "b: !!binary gIGC\n");
}

TEST(YAMLEmit, KeyOrder) {
  // Returns the keys in the order in which they were written. Each member has the value 1, so the
  // part of a line before ": 1" is its key.
  auto order = [](const std::vector<std::string>& keys, const EmitOptions& o) {
    Json obj = Json::object();
    // Inserted in reverse, so the expected order can only come from the emitter's sorting.
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) obj[*it] = 1;
    std::string text = EmitText(obj, o);
    std::vector<std::string> got;
    for (const std::string& line : base::Split(text, "\n")) {
      if (!line.empty()) got.push_back(line.substr(0, line.find(": 1")));
    }
    return got;
  };
  using Keys = std::vector<std::string>;
  for (const EmitOptions& o : {V3(), KubeStyle()}) {
    // Runs of digits compare as numbers: a2 comes before a10, although byte order would put a10
    // first.
    EXPECT_EQ(order({"A", "a", "a2", "a10", "b"}, o), (Keys{"A", "a", "a2", "a10", "b"}));
    EXPECT_EQ(order({"foo-bar", "foo.bar", "foo_bar", "foobar"}, o), (Keys{"foo-bar", "foo.bar", "foo_bar", "foobar"}));
    EXPECT_EQ(order({"a1", "ab"}, o), (Keys{"a1", "ab"}));
    EXPECT_EQ(order({"item9", "item10", "item100"}, o), (Keys{"item9", "item10", "item100"}));
  }
  // The two layouts disagree on a letter against a punctuation mark after a digit, so this pair is
  // kept out of the shared loop.
  EXPECT_EQ(order({"1a", "1-"}, V3()), (Keys{"1a", "1-"}));
  EXPECT_EQ(order({"1-", "1a"}, KubeStyle()), (Keys{"1-", "1a"}));
  // Without sort_keys, record fields keep their order.
  EXPECT_EQ(EmitText(Json::parse(R"({"z":1,"a":2})"), EmitOptions{}), "z: 1\na: 2\n");
}

TEST(YAMLEmit, KubeStyleFoldsLongLines) {
  Json t = Json::parse(
      R"({"t":"this is very long line with spaces and it must be longer than 80 so we will repeat that it must be longer that 80"})");
  // The break falls at the first space past column 80, not at the last one before it. Up to "will"
  // the line has 78 characters, so "repeat" still goes on it and makes it 85.
  EXPECT_EQ(EmitText(t, KubeStyle()),
            "t: this is very long line with spaces and it must be longer than 80 so we will repeat\n"
            "  that it must be longer that 80\n");
  std::string words;
  for (int i = 0; i < 20; ++i) words += i ? " word" : "word";
  EXPECT_EQ(EmitText(Json::object({{"description", words}}), KubeStyle()),
            "description: word word word word word word word word word word word word word word\n"
            "  word word word word word word\n");
  // yaml.v3 style never folds.
  EXPECT_EQ(EmitText(t, V3()), "t: " + t["t"].get<std::string>() + "\n");
  // Folded quoted strings read back unchanged.
  for (std::string s : {words + ": x", words + "  two  spaces  " + words + " ", "'" + words + "\t"}) {
    // Each text is longer than 80 columns and holds something that folding could damage: a colon
    // that needs quotes, double and trailing spaces, or a quote and a tab. A folded break reads
    // back as a single space, so a break inside a run of spaces would change the text.
    std::string text = EmitText(Json::object({{"k", s}}), KubeStyle());
    auto back = YAMLToJSON(text, true);
    ASSERT_TRUE(back.has_value()) << text;
    EXPECT_EQ((*back)["k"], Json(s)) << text;
  }
}

TEST(YAMLEmit, KubeObject) {
  Json obj = Json::parse(R"({"kind":"Widget","apiVersion":"x/v1","metadata":{"name":"a","creationTimestamp":null,
    "labels":{"a":"1","b":"2"}},"spec":{"replicas":3,"note":"<b>","created":"2024-01-02T03:04:05Z","ports":[80,443],"flags":[]}})");
  // Sorting applies at each level, so apiVersion comes before kind and creationTimestamp before
  // labels. The label values and the time are strings and need quotes to stay so, while <b> needs
  // none.
  EXPECT_EQ(EmitText(obj, KubeStyle()),
            "apiVersion: x/v1\n"
            "kind: Widget\n"
            "metadata:\n"
            "  creationTimestamp: null\n"
            "  labels:\n"
            "    a: \"1\"\n"
            "    b: \"2\"\n"
            "  name: a\n"
            "spec:\n"
            "  created: \"2024-01-02T03:04:05Z\"\n"
            "  flags: []\n"
            "  note: <b>\n"
            "  ports:\n"
            "  - 80\n"
            "  - 443\n"
            "  replicas: 3\n");
}

TEST(YAMLEmit, Documents) {
  std::vector<Json> docs = {Json::parse(R"({"a":1})"), Json::parse(R"({"b":2})")};
  // The marker goes between documents only, so the first one has none in front of it.
  EXPECT_EQ(*EmitDocuments(docs, EmitOptions{}), "a: 1\n---\nb: 2\n");
  // An empty sequence fits on the line of the marker, but a block sequence has to start on the
  // next one.
  EXPECT_EQ(*EmitDocuments({Json("foo"), Json::array(), Json::parse(R"([1])")}, KubeStyle()),
            "foo\n--- []\n---\n- 1\n");
}

TEST(YAMLEmit, RoundTrip) {
  Json v = Json::parse(R"({"z":{"list":[1,"two",{"three":[3.5,null,true]}],"empty":{}},
    "text":"multi\nline\n","quote":"it's \"quoted\"",
    "long":"A long sentence that goes on and on, well past the eighty columns of a terminal window, to fold"})");
  std::string long_key(200, 'k');
  v[long_key] = "long key";
  v["multi\nline key"] = 1;
  // The first options keep the members in order and the other two sort them, so the text differs
  // while the content must not.
  for (const EmitOptions& o : {EmitOptions{}, V3(2), KubeStyle()}) {
    std::string text = EmitText(v, o);
    auto docs = ParseDocuments(text);
    ASSERT_TRUE(docs.has_value()) << text;
    auto back = NodeToJSON(docs->front(), Mode::kKube, true);
    ASSERT_TRUE(back.has_value());
    // Compared without regard to key order (sorted output reorders them).
    EXPECT_EQ(nlohmann::json::parse(back->dump()), nlohmann::json::parse(v.dump())) << text;
  }
}

TEST(YAMLEmit, TooDeep) {
  Json v = Json::array();
  // Each pass wraps the earlier value in a new array, which makes 10,001 levels with the innermost
  // one. The value is built in memory because the parser would refuse such a text, so the emitter
  // has to check the depth on its own.
  for (int i = 0; i < 10000; ++i) v = Json::array({std::move(v), 1});
  auto out = Emit(v, EmitOptions{});
  ASSERT_THAT(out, ErrorIs(HasSubstr("exceeded max depth")));
}

}  // namespace
}  // namespace addon::codec::yaml
