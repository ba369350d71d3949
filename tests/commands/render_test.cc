// Rendering of the list and get commands' results.
#include "commands/render.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "base/files.h"

namespace addon::commands {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Builds a row whose name, release and paused flag follow from the add-on's name: "b" is the
// paused one. `internal` is text and not a flag, so tests can pass odd spellings.
client::InstalledAddonInfo Installed(const std::string& addon, const std::string& internal) {
  client::InstalledAddonInfo i;
  i.Name = "c1-" + addon;
  i.Namespace = "ns";
  i.AddonName = addon;
  i.Paused = addon == "b";
  i.Ready = "True";
  i.DeleteOrUpgrade = "Allowed";
  i.AddonReleaseName = addon + "-1.0.0";
  i.Internal = internal;
  return i;
}

// Calls the renderer without its last argument, so this helper shows the normal, not wide, output.
std::string Render(const std::vector<client::InstalledAddonInfo>& records, const std::string& format,
                   bool show_internal) {
  std::ostringstream out;
  RenderInstalledAddons(records, format, show_internal, out);
  return out.str();
}

// The internal mark is compared as text: only "true" hides a row, while "True", "yes" and
// "unknown" stay visible. With show_internal the hidden row returns and the table gains the
// INTERNAL column.
TEST(RenderTest, OnlyExactTrueIsInternal) {
  std::vector<client::InstalledAddonInfo> records = {Installed("a", "true"), Installed("b", "True"),
                                                     Installed("c", "yes"), Installed("d", "unknown")};
  std::string json = Render(records, "json", false);
  EXPECT_THAT(json, Not(HasSubstr("\"addonName\": \"a\"")));
  for (const char* kept : {"b", "c", "d"}) EXPECT_THAT(json, HasSubstr(std::string("\"addonName\": \"") + kept + "\""));
  EXPECT_THAT(Render(records, "yaml", true), HasSubstr("addonName: a\n"));
  EXPECT_THAT(Render(records, "table", true), HasSubstr("INTERNAL"));
  EXPECT_THAT(Render(records, "table", false), Not(HasSubstr("INTERNAL")));
}

// The text of a table row under one column of the header; columns are aligned to the header.
std::string Cell(const std::string& header, const std::string& row, const std::string& column) {
  // A cell runs from where its column's title starts to where the next title starts. In the header
  // "  KEY   TYPE" KEY starts at 2 and TYPE at 8, so the row "  a.b   string" yields "a.b   ",
  // trimmed to "a.b".
  size_t start = header.find(column);
  if (start == std::string::npos) return "<no column " + column + ">";
  // For the last column there is no next title; the search gives npos and the cell takes the rest
  // of the row.
  size_t next = header.find_first_not_of(' ', header.find(' ', start));
  // std::min keeps substr from throwing when a row ends before this column, which then reads as
  // empty.
  std::string cell =
      row.substr(std::min(start, row.size()), next == std::string::npos ? std::string::npos : next - start);
  // For a cell of blanks only, find_last_not_of returns npos, and adding 1 wraps it to 0, giving
  // an empty string.
  return cell.substr(0, cell.find_last_not_of(' ') + 1);
}

TEST(RenderTest, InstalledTableColumnsAndCells) {
  // "b" is paused and not internal, "a" the other way round: each cell shows its own flag.
  std::string table = Render({Installed("b", "false"), Installed("a", "true")}, "", true);
  std::istringstream lines(table);
  std::string header, first, second;
  std::getline(lines, header);
  std::getline(lines, first);
  std::getline(lines, second);
  EXPECT_THAT(header, HasSubstr("ADDONNAME"));
  // INTERNAL comes after DELETE/UPGRADE; PAUSED shows the flag as text.
  EXPECT_LT(header.find("DELETE/UPGRADE"), header.find("INTERNAL"));
  EXPECT_LT(header.find("ADDONRELEASENAME"), header.find("PAUSED"));
  EXPECT_EQ(Cell(header, first, "ADDONNAME"), "b") << table;
  EXPECT_EQ(Cell(header, first, "PAUSED"), "true") << table;
  EXPECT_EQ(Cell(header, first, "INTERNAL"), "false") << table;
  EXPECT_EQ(Cell(header, second, "ADDONNAME"), "a") << table;
  EXPECT_EQ(Cell(header, second, "PAUSED"), "false") << table;
  EXPECT_EQ(Cell(header, second, "INTERNAL"), "true") << table;
}

TEST(RenderTest, WideTableAddsReasonAndMessageBeforeInternal) {
  client::InstalledAddonInfo failing = Installed("b", "false");
  failing.Ready = "False";
  failing.Reason = "ReconcileFailed";
  // The line break inside the message must become a blank, or the row would spill onto a second
  // line.
  failing.Message = "image pull\nback-off";
  client::InstalledAddonInfo pending = Installed("p", "false");
  pending.Ready = "Pending";
  std::ostringstream out;
  RenderInstalledAddons({failing, pending}, "wide", true, out, /*wide=*/true);
  std::istringstream lines(out.str());
  std::string header, first, second, extra;
  std::getline(lines, header);
  std::getline(lines, first);
  std::getline(lines, second);
  EXPECT_FALSE(std::getline(lines, extra)) << "a message spanning lines stays on its row";
  EXPECT_LT(header.find("DELETE/UPGRADE"), header.find("REASON"));
  EXPECT_LT(header.find("REASON"), header.find("MESSAGE"));
  EXPECT_LT(header.find("MESSAGE"), header.find("INTERNAL"));
  EXPECT_EQ(Cell(header, first, "REASON"), "ReconcileFailed") << out.str();
  EXPECT_EQ(Cell(header, first, "MESSAGE"), "image pull back-off") << out.str();
  EXPECT_EQ(Cell(header, second, "READY"), "Pending") << out.str();

  // Without wide, and in JSON whatever is asked, the columns and records are the usual ones.
  EXPECT_THAT(Render({failing}, "", false), Not(HasSubstr("REASON")));
  // Asking for wide must not change the JSON: it equals the normal output, and the reason does not
  // appear in it.
  std::ostringstream json;
  RenderInstalledAddons({failing}, "json", false, json, true);
  EXPECT_EQ(json.str(), Render({failing}, "json", false));
  EXPECT_THAT(json.str(), Not(HasSubstr("ReconcileFailed")));
}

// A list whose rows were all filtered out prints as an empty list. The YAML form ends in a
// newline, the JSON form does not.
TEST(RenderTest, EmptyAfterFilteringIsAnEmptyList) {
  EXPECT_EQ(Render({Installed("a", "true")}, "json", false), "[]");
  EXPECT_EQ(Render({}, "yaml", false), "[]\n");
}

// This format turns the table round: one line per column, with the values of all rows joined by
// commas. The version is not among the lines, although the YAML output has it.
TEST(RenderTest, ListTableJoinsEachColumn) {
  std::ostringstream out;
  RenderAddonRepositories({{"r1", "ns", "1.0", "u1"}, {"r2", "ns", "2.0", "u2"}}, "listtable", out);
  // The key field is as wide as the longest key and its colon plus one (11 here), then three blanks.
  EXPECT_EQ(out.str(), "  NAME:         r1, r2\n  NAMESPACE:    ns, ns\n  SOURCE:       u1, u2\n");
}

// The version is quoted because a plain 1.0 would be read back as a number.
TEST(RenderTest, RepositoryYAMLHasEveryField) {
  std::ostringstream out;
  RenderAddonRepositories({{"r1", "ns", "1.0", "u1"}}, "yaml", out);
  EXPECT_EQ(out.str(), "- name: r1\n  namespace: ns\n  version: \"1.0\"\n  url: u1\n");
}

// The slash depends on the package name alone: without a name the cell is empty, and with a name
// but no version the slash stays at the end.
TEST(RenderTest, PackageCell) {
  client::AvailableAddonInfo info;
  EXPECT_EQ(PackageCell(info), "");
  info.PackageName = "p.example.com";
  info.PackageVersion = "1.2.3";
  EXPECT_EQ(PackageCell(info), "p.example.com/1.2.3");
  info.PackageVersion = "";
  EXPECT_EQ(PackageCell(info), "p.example.com/");
}

// The same record is printed by both commands with the two name columns swapped. It has no
// package, so no lone slash may appear either.
TEST(RenderTest, AvailableColumnsInTheirOrder) {
  client::AvailableAddonInfo info{"web", "pub", "1.0", "web-1.0", "", "", "", ""};
  std::ostringstream addons, releases;
  RenderAvailableAddons({info}, "", addons);
  RenderAvailableReleases({info}, "", releases);
  EXPECT_LT(addons.str().find("ADDONNAME"), addons.str().find("ADDON-RELEASE-NAME"));
  EXPECT_LT(releases.str().find("ADDON-RELEASE-NAME"), releases.str().find("ADDONNAME"));
  EXPECT_THAT(addons.str(), Not(HasSubstr("/")));
}

// Schema fields come from the cluster: every table cell is one line, control characters
// cannot reach the terminal, long descriptions are cut by characters (not bytes), and defaults
// read as JSON a person can copy.
TEST(RenderTest, ValuesSchemaTableCells) {
  auto field = [](std::string key, std::string type, std::optional<codec::Json> value, bool required,
                  std::string description) {
    return schema::Field{std::move(key), std::move(type), std::move(value), required, std::move(description)};
  };
  std::string words;
  // 14 times 5 characters make 70, over the limit of 60. The expected cell keeps 57 characters and
  // adds three dots, which makes 60 again; the field of exactly 60 is left whole.
  for (int i = 0; i < 14; ++i) words += "word ";
  std::string accents;
  // Each accented letter takes two bytes in UTF-8, so keeping 57 characters means keeping 114
  // bytes. Cutting by bytes could split a letter.
  for (int i = 0; i < 70; ++i) accents += "\u00e9";
  // The "ctl" description is written as two literals because the digits 3 and 1 would otherwise be
  // read as part of the hexadecimal escape. The bytes c2 9b encode the control character U+009B,
  // which must come out as visible text.
  const std::vector<schema::Field> fields = {
      field("a.b", "string", codec::Json("<none> & co"), true, "Line one.\n\tLine   two.  "),
      field("long", "string", std::nullopt, false, words),
      field("exact", "string", std::nullopt, false, std::string(60, 'x')),
      field("accents", "string", std::nullopt, false, accents),
      field("ctl", "str\x1b[31m", codec::Json("a\\u003cb"), false,
            "bell\x07here \xc2\x9b"
            "31m"),
      field("obj", "object", codec::Json::parse(R"({"k":[1,2.5,true,null]})"), false, ""),
  };
  std::ostringstream out;
  RenderValuesSchema(fields, "table", out);
  std::istringstream lines(out.str());
  std::string header;
  std::getline(lines, header);
  EXPECT_THAT(header, StartsWith("  KEY ")) << out.str();
  std::vector<std::string> rows;
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  // As many rows as fields means that no line break or tab in a description started a new line.
  ASSERT_EQ(rows.size(), fields.size()) << out.str();
  struct Want {
    const char* column;
    std::string cell;
  };
  const std::vector<std::vector<Want>> want = {
      {{"KEY", "a.b"}, {"DEFAULT", "\"<none> & co\""}, {"REQUIRED", "true"}, {"DESCRIPTION", "Line one. Line two."}},
      {{"REQUIRED", "false"}, {"DESCRIPTION", words.substr(0, 57) + "..."}},
      {{"DESCRIPTION", std::string(60, 'x')}},
      {{"DESCRIPTION", accents.substr(0, 57 * 2) + "..."}},
      {{"TYPE", R"(str\x1b[31m)"}, {"DEFAULT", R"("a\\u003cb")"}, {"DESCRIPTION", R"(bell\x07here \u009b31m)"}},
      {{"DEFAULT", R"({"k":[1,2.5,true,null]})"}, {"DESCRIPTION", ""}},
  };
  for (size_t i = 0; i < want.size(); ++i) {
    for (const Want& w : want[i]) EXPECT_EQ(Cell(header, rows[i], w.column), w.cell) << rows[i];
  }
  // A raw escape character anywhere in the output could still steer the terminal, so the whole
  // text is searched and not just the cells above.
  EXPECT_EQ(out.str().find('\x1b'), std::string::npos) << out.str();
}

TEST(RenderTest, PrintResourceIndentsByFourBlanksAndEscapes) {
  std::ostringstream out;
  codec::Json value = {{"a", "<&>"}, {"b", {{"c", 1}}}};
  ASSERT_FALSE(PrintResource(value, out));
  EXPECT_EQ(out.str(), "{\n    \"a\": \"\\u003c\\u0026\\u003e\",\n    \"b\": {\n        \"c\": 1\n    }\n}\n");
}

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/render-test-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  static int Mode(const std::string& path) {
    struct stat st;
    // Keeps only the permission bits. The -1 for a file that cannot be examined equals no real
    // mode, so a missing file fails the comparison.
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
  }
  std::string dir_;
};

TEST_F(FileTest, ValuesFileIsOwnerOnlyJSONAndNullWhenAbsent) {
  const std::string path = dir_ + "/v.json";
  ASSERT_FALSE(WriteValuesJSON(codec::Json{{"x", {1, 2}}}, path));
  EXPECT_EQ(*base::ReadFile(path), "{\n    \"x\": [\n        1,\n        2\n    ]\n}");
  EXPECT_EQ(Mode(path), 0600);
  // The second write goes to the same path with shorter content. Reading back exactly "null" shows
  // that the old text was replaced and not partly overwritten.
  ASSERT_FALSE(WriteValuesJSON(std::nullopt, path));
  EXPECT_EQ(*base::ReadFile(path), "null");
}

// The text consists of YAML comments, which parsing and printing again would lose, so it has to be
// written as it is. A missing parent folder is reported and not created.
TEST_F(FileTest, ExportWritesBytesUnchangedAndFailsForAMissingFolder) {
  const std::string path = dir_ + "/d.yaml";
  ASSERT_FALSE(WriteExport("# a:\n#   b: 1\n", path));
  EXPECT_EQ(*base::ReadFile(path), "# a:\n#   b: 1\n");
  EXPECT_EQ(Mode(path), 0600);
  base::Error err = WriteExport("x", dir_ + "/missing/d.yaml");
  ASSERT_TRUE(err);
  EXPECT_THAT(err.Text(), HasSubstr("no such file or directory"));
}

}  // namespace
}  // namespace addon::commands
