#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "output/output.h"

namespace addon::output {
namespace {

using codec::Json;
using ::testing::ElementsAre;

struct Rendered {
  std::string text;
  std::vector<std::string> keys;
  std::vector<std::vector<Json>> values;
};

Rendered RenderRows(const OutputType& format, const std::vector<std::string>& keys,
                    const std::vector<std::vector<Json>>& rows, const std::vector<std::string>& dynamic = {},
                    bool stringify = false) {
  std::ostringstream out;
  std::vector<OutputWriterOption> options;
  if (stringify) options.push_back(WithAutoStringify());
  auto writer = NewOutputWriterWithOptions(out, format, options, keys);
  writer->MarkDynamicKeys(dynamic);
  for (const auto& row : rows) writer->AddRow(row);
  writer->Render();
  auto& row_writer = static_cast<RowWriter&>(*writer);
  return {out.str(), row_writer.keys(), row_writer.values()};
}

TEST(RowWriterTest, TableFormatsAndCellTexts) {
  // Every format other than the exact lower-case json, yaml and listtable draws a table.
  for (const OutputType format : {"table", "", "JSON", "Yaml", "list-table", "wide"}) {
    auto r = RenderRows(format, {"name", "Ready", "count", "ratio", "note", "list", "map"},
                        {{"a", true, 3, 1e6, nullptr, {"x", 2}, {{"b", Json::array()}, {"a", 1}}}});
    EXPECT_EQ(r.text,
              "  NAME   READY   COUNT   RATIO   NOTE    LIST    MAP            \n"
              "  a      true    3       1e+06   <nil>   [x 2]   map[a:1 b:[]]  \n")
        << format;
  }
}

TEST(RowWriterTest, DynamicColumnsAreDroppedWhenEmptyEverywhere) {
  auto r = RenderRows("table", {"NAME", "EXTRA", "NOTE", "READY"}, {{"a", "", "", "True"}, {"bb", "", "n", "False"}},
                      {"EXTRA", "NOTE"});
  EXPECT_EQ(r.text,
            "  NAME   NOTE   READY  \n"
            "  a             True   \n"
            "  bb     n      False  \n");
  EXPECT_THAT(r.keys, ElementsAre("NAME", "NOTE", "READY"));
  ASSERT_EQ(r.values.size(), 2u);
  EXPECT_EQ(r.values[1], (std::vector<Json>{"bb", "n", "False"}));

  // Only empty text counts as empty: null or false keep the column. Cells beyond the last
  // key are dropped; a row too short to reach a dynamic column counts as empty there.
  r = RenderRows("", {"A", "D"}, {{"x", nullptr, "beyond"}}, {"D"});
  EXPECT_EQ(r.text, "  A   D      \n  x   <nil>  \n");
  EXPECT_EQ(r.values[0], (std::vector<Json>{"x", nullptr}));
  r = RenderRows("", {"A", "D"}, {{"x"}, {"y", ""}}, {"D"});
  EXPECT_EQ(r.text, "  A  \n  x  \n  y  \n");

  // Without rows every dynamic column goes.
  r = RenderRows("", {"A", "D"}, {}, {"D"});
  EXPECT_EQ(r.text, "  A  \n");
}

TEST(RowWriterTest, LongCellWrapsInsideItsRow) {
  // twelve words, 169 characters: at most five fit in 82 columns, and five, five, two is the
  // least ragged way to break them
  std::string text;
  for (int i = 0; i < 12; ++i) text += "word" + std::to_string(i) + "xxxxxxxx ";
  auto r = RenderRows("table", {"NAME", "DESCRIPTION"}, {{"n", text}, {"m", "short"}});
  auto pad = [](std::string s) { return s + std::string(82 + 2 - s.size(), ' ') + "\n"; };
  EXPECT_EQ(r.text, "  NAME   " + pad("DESCRIPTION") + "  n      " +
                        pad("word0xxxxxxxx word1xxxxxxxx word2xxxxxxxx word3xxxxxxxx word4xxxxxxxx") + "         " +
                        pad("word5xxxxxxxx word6xxxxxxxx word7xxxxxxxx word8xxxxxxxx word9xxxxxxxx") + "         " +
                        pad("word10xxxxxxxx word11xxxxxxxx") + "  m      " + pad("short"));
}

TEST(RowWriterTest, JSONRecords) {
  auto r = RenderRows("json", {"ADDON NAME", "Ready", "a b c"}, {{"m<1>", true, 2, "beyond"}, {"x"}});
  EXPECT_EQ(r.text,
            "[\n"
            "  {\n"
            "    \"a_b_c\": 2,\n"
            "    \"addon_name\": \"m\\u003c1\\u003e\",\n"
            "    \"ready\": true\n"
            "  },\n"
            "  {\n"
            "    \"addon_name\": \"x\"\n"
            "  }\n"
            "]");
  // the keys stay rewritten
  EXPECT_THAT(r.keys, ElementsAre("addon_name", "ready", "a_b_c"));

  EXPECT_EQ(RenderRows("json", {"A"}, {}).text, "[]");
  // two keys that read the same after the rewrite: the later cell wins
  EXPECT_EQ(RenderRows("json", {"A B", "a_b"}, {{1, 2}}).text, "[\n  {\n    \"a_b\": 2\n  }\n]");
  // an encoding failure is written instead, without a line break
  EXPECT_EQ(RenderRows("json", {"A"}, {{std::nan("")}}).text, "json: unsupported value: NaN");
}

TEST(RowWriterTest, AutoStringifyAndCopiedRows) {
  std::ostringstream out;
  auto writer = NewOutputWriterWithOptions(out, "json", {WithAutoStringify()}, {"b", "i", "n", "l"});
  std::vector<Json> cells = {false, 42, nullptr, {"x", 1.5}};
  writer->AddRow(cells);
  cells[0] = "changed";
  writer->Render();
  EXPECT_EQ(out.str(),
            "[\n  {\n    \"b\": \"false\",\n    \"i\": \"42\",\n    \"l\": \"[x 1.5]\",\n"
            "    \"n\": \"\\u003cnil\\u003e\"\n  }\n]");
}

TEST(RowWriterTest, SetKeysReplacesTheKeys) {
  std::ostringstream out;
  auto writer = NewOutputWriterWithOptions(out, "listtable", {}, {"OLD"});
  writer->SetKeys({"NAME", "NAMESPACE"});
  writer->AddRow({"a", "ns1"});
  writer->AddRow({"b"});
  writer->Render();
  // width 11: the longest key and two
  EXPECT_EQ(out.str(),
            "  NAME:         a, b\n"
            "  NAMESPACE:    ns1\n");
}

TEST(RowWriterTest, ListTable) {
  auto r = RenderRows("listtable", {"NAME", "READY"}, {{"a", true}, {"b", "False"}});
  EXPECT_EQ(r.text,
            "  NAME:        a, b\n"
            "  READY:       true, False\n");
  EXPECT_EQ(RenderRows("listtable", {"N"}, {}).text, "  N:" + std::string(8 + 3, ' ') + "\n");
}

// Text from a server that would steer the terminal: an OSC that sets the title, a CSI that
// clears the screen, a carriage return and line feed that start a forged line, a bidi override,
// a CSI in its C1 form. Tables and key-value lists show it escaped; JSON and YAML leave it to
// their encoders.
TEST(RowWriterTest, ControlCharactersInCellsAreShownAsEscapes) {
  struct Case {
    std::string cell;
    std::string table;  // the table with the columns NAME and DESCRIPTION and one row "n"
    std::string list;   // the cell in the DESCRIPTION line of the key-value list
  } cases[] = {
      {"\x1b]0;TITLE\x07",
       "  NAME   DESCRIPTION       \n"
       "  n      \\x1b]0;TITLE\\x07  \n",
       R"(\x1b]0;TITLE\x07)"},
      {"\x1b[2J\x1b[H",
       "  NAME   DESCRIPTION    \n"
       "  n      \\x1b[2J\\x1b[H  \n",
       R"(\x1b[2J\x1b[H)"},
      // A line feed inside a cell starts one of the cell's lines, drawn inside its column.
      {"ok\r\nfake line",
       "  NAME   DESCRIPTION  \n"
       "  n      ok\\x0d       \n"
       "         fake line    \n",
       R"(ok\x0d\x0afake line)"},
      {"evil\u202Egnp.exe",
       "  NAME   DESCRIPTION        \n"
       "  n      evil\\u202egnp.exe  \n",
       R"(evil\u202egnp.exe)"},
      {"\u009B2J",
       "  NAME   DESCRIPTION  \n"
       "  n      \\u009b2J     \n",
       R"(\u009b2J)"},
      // Ordinary text, tabs included, is drawn as it is.
      {"日本 😀\tÅ",
       "  NAME   DESCRIPTION  \n"
       "  n      日本 😀\tÅ     \n",
       "日本 😀\tÅ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell);
    Rendered table = RenderRows("table", {"NAME", "DESCRIPTION"}, {{"n", c.cell}});
    EXPECT_EQ(table.text, c.table);
    EXPECT_EQ(table.values[0][1], c.cell);  // the writer keeps the cell as it was given
    EXPECT_EQ(RenderRows("listtable", {"NAME", "DESCRIPTION"}, {{"n", c.cell}, {"m", "two"}}).text,
              "  NAME:           n, m\n  DESCRIPTION:    " + c.list + ", two\n");
  }
}

TEST(RowWriterTest, JSONAndYAMLKeepTheirEncodersEscapes) {
  const std::string cell = "\x1b[2J\r\nfake \u202E\u009B";
  EXPECT_EQ(RenderRows("json", {"D"}, {{cell}}).text,
            "[\n  {\n    \"d\": \"\\u001b[2J\\r\\nfake \u202E\u009B\"\n  }\n]");
  EXPECT_EQ(RenderRows("yaml", {"D"}, {{cell}}).text, "- d: \"\\e[2J\\r\\nfake \u202E\\x9B\"\n");
}

TEST(ObjectWriterTest, JSON) {
  Json record = Json::object();
  record["zeta"] = "a<b";
  record["alpha"] = Json::array({1, 2.5});
  record["empty"] = Json::object();
  std::ostringstream out;
  NewObjectWriter(out, "json", Json::array({record}))->Render();
  // declared order, two blanks per level, HTML characters escaped, no line break at the end
  EXPECT_EQ(out.str(),
            "[\n"
            "  {\n"
            "    \"zeta\": \"a\\u003cb\",\n"
            "    \"alpha\": [\n"
            "      1,\n"
            "      2.5\n"
            "    ],\n"
            "    \"empty\": {}\n"
            "  }\n"
            "]");

  struct Case {
    Json value;
    std::string text;
  };
  const Case cases[] = {
      {Json::array(), "[]"},
      {Json(nullptr), "null"},
      {Json(std::nan("")), "json: unsupported value: NaN"},
  };
  for (const auto& c : cases) {
    std::ostringstream o;
    NewObjectWriter(o, "json", c.value)->Render();
    EXPECT_EQ(o.str(), c.text);
  }
}

TEST(ObjectWriterTest, OtherFormatsAndMisuse) {
  std::ostringstream out;
  auto writer = NewObjectWriter(out, "JSON", Json::array());
  writer->SetKeys({"A"});
  writer->MarkDynamicKeys({"A"});
  writer->AddRow({"x"});
  writer->Render();
  EXPECT_EQ(out.str(),
            "Programming error, attempt to add headers to object output\n"
            "Programming error, attempt to mark dynamic headers to object output\n"
            "Programming error, attempt to add rows to object output\n"
            "Invalid output format: JSON\n");
  std::ostringstream table;
  NewObjectWriter(table, "", Json::array())->Render();
  EXPECT_EQ(table.str(), "Invalid output format: \n");
}

// YAML goes through the codec's block writer with four blanks per level.
TEST(YAMLOutputTest, ObjectAndRowWriters) {
  std::ostringstream empty;
  NewObjectWriter(empty, "yaml", Json::array())->Render();
  EXPECT_EQ(empty.str(), "[]\n");

  Json record = Json::object();
  record["name"] = "a";
  record["labels"] = {{"k", "v"}};
  record["list"] = {"x"};
  std::ostringstream out;
  NewObjectWriter(out, "yaml", record)->Render();
  EXPECT_EQ(out.str(),
            "name: a\n"
            "labels:\n"
            "    k: v\n"
            "list:\n"
            "    - x\n");

  // the rows' keys in the YAML writer's natural order: numbers inside keys by value
  auto r = RenderRows("yaml", {"item10", "item9", "Name"}, {{"a", "b", "c"}});
  EXPECT_EQ(r.text,
            "- item9: b\n"
            "  item10: a\n"
            "  name: c\n");
}

}  // namespace
}  // namespace addon::output
