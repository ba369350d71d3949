// The list and get commands against a seeded management cluster: every output format, the
// hiding of internal add-ons, the resources printed by the get commands and the files they
// export.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "e2e/harness.h"

namespace addon::e2e {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Splits at each line feed and drops it. A closing line feed adds no empty entry, while a blank
// line inside is kept: "a\n\nb\n" gives "a", "" and "b". Empty text gives an empty list, so the
// line counts asserted below are the same with or without a final line feed.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // Unterminated last line: end becomes the text's size, so start moves one past it and the loop
    // stops.
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The cells of a table line (columns are separated by blanks only; no cell here holds one).
std::vector<std::string> Cells(const std::string& line) {
  // Runs of blanks count as one separator because an empty cell is never stored. A column left
  // empty in the table therefore vanishes from the result and any later cells move left, so
  // expected rows leave such a cell out.
  std::vector<std::string> cells;
  std::string cell;
  for (char c : line) {
    if (c == ' ') {
      if (!cell.empty()) cells.push_back(cell);
      cell.clear();
    } else {
      cell += c;
    }
  }
  // The last cell has no blank after it to trigger the push in the loop.
  if (!cell.empty()) cells.push_back(cell);
  return cells;
}

// The table row whose cells include all of want, or an empty list.
std::vector<std::string> RowWith(const std::string& table, const std::vector<std::string>& want) {
  // The first matching line wins and the header is searched too, so want should hold values that
  // single out the row meant.
  for (const std::string& line : Lines(table)) {
    std::vector<std::string> cells = Cells(line);
    bool all = true;
    // Compares whole cells, in any column: "db" matches the add-on's own cell but not a cell
    // reading "db-0.1.0".
    for (const std::string& w : want) all = all && std::find(cells.begin(), cells.end(), w) != cells.end();
    if (all) return cells;
  }
  return {};
}

// Collects the text stored under key from each item, in list order, so that one comparison checks
// both content and sorting. An item without the key still takes its place, as an empty string;
// anything but an array gives an empty list.
std::vector<std::string> Names(const codec::Json& list, const char* key) {
  std::vector<std::string> names;
  if (!list.is_array()) return names;
  for (const codec::Json& item : list) names.push_back(item.value(key, ""));
  return names;
}

// Compared byte for byte with the files exported for web 2.0.0 and cache-3.0.0, so a change of
// indentation, comment marks or the final line feed here fails both tests.
const char kDefaultValues[] =
    "# image:\n"
    "#   repository: registry.example.com/web\n"
    "#   tag:\n"
    "# replicas: 1\n";

// One server and one home serve the whole suite, since the installs are too much to repeat for
// each test. The suite setup seeds the server, installs, waits and takes a checkpoint; TearDown
// then rolls the server back to it. The home is not recreated between tests, so files that one
// test exports stay in the working folder: give a new test its own file names.
class CatalogueTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The static member takes over the raw pointer; TearDownTestSuite deletes it.
    server_ = StartServer({ReadFileOr(ADDON_SOURCE_DIR "/tests/e2e/catalogue.json")}).release();
    ASSERT_NE(server_, nullptr);
    home_ = new Home(*server_, "team-a");
    // The quotes keep the tag a string; a bare 1.0 would be a YAML number, and the export test
    // expects "1.0" in quotes. The file must exist before the loop below, whose first install
    // names it relative to the working folder.
    WriteText(home_->WorkPath("web-values.yaml"), "replicas: 3\nimage:\n  tag: \"1.0\"\n");
    // Add-ons installed on c1 (web with values, the internal agent, db and cache) and on c2,
    // which carries the internal agent only.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"install", "create", "web", "--cluster-name", "c1", "-v", "1.0.0", "-f", "web-values.yaml", "--yes"},
             {"install", "create", "agent", "--cluster-name", "c1", "--yes"},
             {"install", "create", "db", "--cluster-name", "c1", "--addon-release-name", "db-0.1.0", "--yes"},
             {"install", "create", "cache", "--cluster-name", "c1", "--yes"},
             {"install", "create", "agent", "--cluster-name", "c2", "-n", "team-b", "--yes"}}) {
      // Stops at the first install that fails, with the program's error text in the report,
      // instead of running into a wait for an object that will not come.
      Outcome r = home_->Exec(args);
      ASSERT_EQ(r.code, 0) << r.err;
    }
    // A finished install command does not mean the ClusterAddon exists yet. Each object is awaited
    // before the checkpoint, or the state that every test returns to could lack some of them.
    // Their names join cluster and add-on, as in c1-web.
    for (const char* name : {"c1-web", "c1-agent", "c1-db", "c1-cache"}) {
      ASSERT_TRUE(WaitForObject(*server_, AddonAPI(), "ClusterAddon", "team-a", name)) << name;
    }
    ASSERT_TRUE(WaitForObject(*server_, AddonAPI(), "ClusterAddon", "team-b", "c2-agent"));
    // The call yields an error if it fails, so false is the good outcome, as with Rollback in
    // TearDown.
    ASSERT_FALSE(server_->Checkpoint());
  }
  static void TearDownTestSuite() {
    // The home was built from the server, so it goes first.
    delete home_;
    delete server_;
  }
  // The tests share the server: each leaves it as it found it.
  void TearDown() override { ASSERT_FALSE(server_->Rollback()); }

  // Static because googletest makes a new fixture object for each test, while these must outlive
  // them all.
  static testapiserver::TestApiServer* server_;
  static Home* home_;
};

testapiserver::TestApiServer* CatalogueTest::server_ = nullptr;
Home* CatalogueTest::home_ = nullptr;

TEST_F(CatalogueTest, AvailableListTableHidesInternalAddonsUnlessAsked) {
  Outcome r = home_->Exec({"available", "list"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::vector<std::string> lines = Lines(r.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(Cells(lines[0]), (std::vector<std::string>{"NAMESPACE", "ADDONNAME", "DESCRIPTION"}));
  // The table prints the characters <, > and & as they are; the JSON test below expects them
  // escaped. The search for "agent" covers the whole output, so a description that mentions it
  // would fail here too.
  EXPECT_THAT(r.out, AllOf(HasSubstr("Web server <fast> & small"), Not(HasSubstr("agent"))));
  // Only the exact text "true" marks an add-on internal.
  EXPECT_FALSE(RowWith(r.out, {"db"}).empty());
  EXPECT_FALSE(RowWith(r.out, {"cache"}).empty());
  EXPECT_EQ(r.err, "");

  Outcome all = home_->Exec({"available", "list", "--show-internal"});
  ASSERT_EQ(all.code, 0) << all.err;
  // The extra column comes last, which is why the checks below read it with back().
  EXPECT_EQ(Cells(Lines(all.out)[0]), (std::vector<std::string>{"NAMESPACE", "ADDONNAME", "DESCRIPTION", "INTERNAL"}));
  EXPECT_EQ(RowWith(all.out, {"agent"}).back(), "true");
  EXPECT_EQ(RowWith(all.out, {"db"}).back(), "false");
}

TEST_F(CatalogueTest, AvailableListOutputFormats) {
  Outcome json = home_->Exec({"available", "list", "-o", "json"});
  ASSERT_EQ(json.code, 0) << json.err;
  codec::Json list = ParseOrNull(json.out);
  ASSERT_TRUE(list.is_array()) << json.out;
  // Sorted by namespace, then name; internal add-ons filtered out of JSON too.
  EXPECT_EQ(Names(list, "addonName"), (std::vector<std::string>{"cache", "db", "web"}));
  // Comparing the dumped text pins the order of the fields as well as their values, and shows that
  // internal is a string, not a boolean.
  EXPECT_EQ(
      list[0].dump(),
      R"({"addonName":"cache","namespace":"halvex-system-ruvo-public","description":"Cache","internal":"false"})");
  // JSON lists end without a line feed, whereas the YAML output below ends with one.
  EXPECT_NE(json.out.back(), '\n');
  EXPECT_THAT(json.out, HasSubstr("Web server \\u003cfast\\u003e \\u0026 small"));
  EXPECT_THAT(json.out, HasSubstr("\n  {\n    \"addonName\""));

  Outcome yaml = home_->Exec({"available", "list", "-o", "yaml", "--show-internal"});
  ASSERT_EQ(yaml.code, 0) << yaml.err;
  // With --show-internal the agent sorts first. The quotes around true keep it a string for YAML
  // readers.
  EXPECT_THAT(yaml.out, AllOf(StartsWith("- addonName: agent\n"), HasSubstr("  internal: \"true\"\n")));
  EXPECT_EQ(yaml.out.back(), '\n');

  Outcome listtable = home_->Exec({"available", "list", "-o", "listtable"});
  ASSERT_EQ(listtable.code, 0) << listtable.err;
  // One line for each column, with the values of all rows joined by commas. The values line up
  // four blanks after the longest heading: "DESCRIPTION:" has 12 characters plus 4 blanks,
  // "NAMESPACE:" has 10 plus 6, both 16.
  EXPECT_EQ(Lines(listtable.out), (std::vector<std::string>{"  NAMESPACE:" + std::string(6, ' ') +
                                                                "halvex-system-ruvo-public, halvex-system-ruvo-public, "
                                                                "halvex-system-ruvo-public",
                                                            "  ADDONNAME:" + std::string(6, ' ') + "cache, db, web",
                                                            "  DESCRIPTION:" + std::string(4, ' ') +
                                                                "Cache, Database, Web server <fast> & small"}));

  // Anything but the exact lower-case names is a table.
  Outcome table = home_->Exec({"available", "list"});
  for (const char* format : {"table", "TABLE", "JSON", "whatever"}) {
    Outcome other = home_->Exec({"available", "list", "--output", format});
    EXPECT_EQ(other.code, 0) << other.err;
    EXPECT_EQ(other.out, table.out) << format;
  }
}

TEST_F(CatalogueTest, AvailableListOfOneAddonShowsItsReleasesAndIgnoresShowInternal) {
  Outcome r = home_->Exec({"available", "list", "web", "--show-internal"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The warning goes to the error stream only, so the table on standard output stays parseable,
  // and the exit code is still 0.
  EXPECT_EQ(r.err, "Warning: --show-internal flag is ignored when specifying an add-on name.\n");
  std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 3u) << r.out;
  EXPECT_EQ(Cells(lines[0]),
            (std::vector<std::string>{"NAMESPACE", "ADDONNAME", "VERSION", "ADDON-RELEASE-NAME", "PACKAGE"}));
  EXPECT_EQ(Cells(lines[1]),
            (std::vector<std::string>{kPublicNamespace, "web", "1.0.0", "web-1.0.0", "web.example.com/1.0.0"}));
  EXPECT_EQ(Cells(lines[2]),
            (std::vector<std::string>{kPublicNamespace, "web", "2.0.0", "web-2.0.0", "web.example.com/2.0.0"}));

  // A release without a package shows an empty PACKAGE cell, not "/".
  Outcome agent = home_->Exec({"available", "list", "agent"});
  ASSERT_EQ(agent.code, 0) << agent.err;
  // Four cells under five headings: Cells drops the empty PACKAGE column.
  EXPECT_EQ(RowWith(agent.out, {"agent-1.0.0"}),
            (std::vector<std::string>{kPublicNamespace, "agent", "1.0.0", "agent-1.0.0"}));
  EXPECT_THAT(agent.out, Not(HasSubstr("/")));

  // An unknown add-on name is no error for a list: exit code 0 and an empty array, not null.
  Outcome none = home_->Exec({"available", "list", "nothing", "-o", "json"});
  ASSERT_EQ(none.code, 0) << none.err;
  EXPECT_EQ(none.out, "[]");
}

TEST_F(CatalogueTest, AvailableReleasesList) {
  Outcome r = home_->Exec({"available-releases", "list"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::vector<std::string> lines = Lines(r.out);
  // The heading and five releases: one each of agent, cache and db, and two of web.
  ASSERT_EQ(lines.size(), 6u) << r.out;
  EXPECT_EQ(Cells(lines[0]),
            (std::vector<std::string>{"NAMESPACE", "ADDON-RELEASE-NAME", "ADDONNAME", "VERSION", "PACKAGE"}));
  // Internal add-ons are not hidden from this list, even without a flag.
  EXPECT_EQ(Cells(lines[1]), (std::vector<std::string>{kPublicNamespace, "agent-1.0.0", "agent", "1.0.0"}));
  EXPECT_EQ(Cells(lines[5]),
            (std::vector<std::string>{kPublicNamespace, "web-2.0.0", "web", "2.0.0", "web.example.com/2.0.0"}));

  Outcome json = home_->Exec({"available-releases", "list", "--addon-name", "web", "-o", "json"});
  ASSERT_EQ(json.code, 0) << json.err;
  codec::Json list = ParseOrNull(json.out);
  ASSERT_EQ(list.size(), 2u) << json.out;
  EXPECT_EQ(
      list[1].dump(),
      R"({"addonName":"web","namespace":"halvex-system-ruvo-public","version":"2.0.0","addonReleaseName":"web-2.0.0",)"
      R"("packageName":"web.example.com","packageVersion":"2.0.0","addonConfigDefinitionName":"web-config",)"
      R"("addonConfigDefinitionNamespace":"halvex-system-ruvo-public"})");
}

TEST_F(CatalogueTest, AvailableGetPrintsTheReleaseAndExportsDefaultValues) {
  Outcome r = home_->Exec({"available", "get", "web", "-v", "1.0.0"});
  ASSERT_EQ(r.code, 0) << r.err;
  // A single object is indented by four blanks, unlike the two used for lists, but <, > and & are
  // escaped in the same way.
  EXPECT_THAT(
      r.out,
      AllOf(StartsWith("{\n    \"apiVersion\": \"" + AddonAPI() + "\",\n    \"kind\": \"AddonRelease\",\n"),
            HasSubstr("\n        \"name\": \"web-1.0.0\",\n"), HasSubstr("\\u003cb\\u003e\\u0026\\u003c/b\\u003e")));
  EXPECT_EQ(r.out.substr(r.out.size() - 2), "}\n");
  EXPECT_EQ(ParseOrNull(r.out)["spec"]["version"], "1.0.0");

  // For the get commands -o names a file to export to, not an output format; the release itself
  // still goes to standard output.
  Outcome exported = home_->Exec({"available", "get", "web", "-v", "2.0.0", "-o", "defaults.yaml"});
  ASSERT_EQ(exported.code, 0) << exported.err;
  EXPECT_EQ(ParseOrNull(exported.out)["metadata"]["name"], "web-2.0.0");
  EXPECT_EQ(ReadFileOr(home_->WorkPath("defaults.yaml")), kDefaultValues);
  // Readable and writable by the owner only.
  EXPECT_EQ(ModeOf(home_->WorkPath("defaults.yaml")), 0600);

  // Without a version only a release with an empty version would match.
  Outcome no_version = home_->Exec({"available", "get", "web"});
  EXPECT_EQ(no_version.code, 1);
  EXPECT_EQ(no_version.out, "");
  EXPECT_EQ(no_version.err, "Error: can not get the addon web with version \n");

  // The release is printed before the file fails.
  Outcome bad_dir = home_->Exec({"available", "get", "web", "-v", "1.0.0", "-o", "missing/defaults.yaml"});
  EXPECT_EQ(bad_dir.code, 1);
  EXPECT_EQ(ParseOrNull(bad_dir.out)["metadata"]["name"], "web-1.0.0");
  EXPECT_THAT(bad_dir.err, StartsWith("Error: exporting package default values: open missing/defaults.yaml: "
                                      "no such file or directory"));

  // A release without configuration definition has no defaults to export.
  Outcome db = home_->Exec({"available", "get", "db", "-v", "0.1.0", "-o", "db.yaml"});
  EXPECT_EQ(db.code, 1);
  EXPECT_THAT(db.err, HasSubstr("can not get default config values for the addon"));
  // The failure comes before the file is opened, so not even an empty one is left.
  EXPECT_FALSE(Exists(home_->WorkPath("db.yaml")));
}

TEST_F(CatalogueTest, AvailableReleasesGet) {
  Outcome r = home_->Exec({"available-releases", "get", "cache-3.0.0", "-o", "cache.yaml"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ParseOrNull(r.out)["spec"]["addonRef"]["name"], "cache");
  EXPECT_EQ(ReadFileOr(home_->WorkPath("cache.yaml")), kDefaultValues);

  Outcome bad_dir = home_->Exec({"available-releases", "get", "web-1.0.0", "-o", "missing/x.yaml"});
  EXPECT_EQ(bad_dir.code, 1);
  EXPECT_FALSE(bad_dir.out.empty());
  // The wording before "open" differs from that of "available get", which says "exporting package
  // default values".
  EXPECT_THAT(bad_dir.err, StartsWith("Error: writing default values: open missing/x.yaml: "));

  Outcome missing = home_->Exec({"available-releases", "get", "nope-1.0.0"});
  EXPECT_EQ(missing.code, 1);
  EXPECT_THAT(missing.err, HasSubstr("nope-1.0.0"));
}

TEST_F(CatalogueTest, InstallListTableAndInternalColumn) {
  Outcome r = home_->Exec({"install", "list", "--cluster-name", "c1"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::vector<std::string> lines = Lines(r.out);
  // The heading and three of the four add-ons installed on c1. No -n is given, so the namespace is
  // the home's, team-a.
  ASSERT_EQ(lines.size(), 4u) << r.out;
  EXPECT_EQ(Cells(lines[0]), (std::vector<std::string>{"ADDONNAME", "NAMESPACE", "ADDONRELEASENAME", "PAUSED", "READY",
                                                       "DELETE/UPGRADE"}));
  // Sorted by add-on name; the internal agent is left out.
  EXPECT_EQ(Cells(lines[1]), (std::vector<std::string>{"cache", "team-a", "cache-3.0.0", "false", "True", "Allowed"}));
  EXPECT_EQ(Cells(lines[2]), (std::vector<std::string>{"db", "team-a", "db-0.1.0", "false", "True", "Allowed"}));
  EXPECT_EQ(Cells(lines[3]), (std::vector<std::string>{"web", "team-a", "web-1.0.0", "false", "True", "Allowed"}));

  // Also covers the short names of the command: i for install and ls for list.
  Outcome all = home_->Exec({"i", "ls", "--cluster-name", "c1", "--show-internal"});
  ASSERT_EQ(all.code, 0) << all.err;
  EXPECT_EQ(Cells(Lines(all.out)[0]).back(), "INTERNAL");
  EXPECT_EQ(RowWith(all.out, {"agent"}),
            (std::vector<std::string>{"agent", "team-a", "agent-1.0.0", "false", "True", "Allowed", "true"}));
  EXPECT_EQ(RowWith(all.out, {"db"}).back(), "false");
}

TEST_F(CatalogueTest, InstallListJSONYAMLAndListTable) {
  Outcome json = home_->Exec({"install", "list", "--cluster-name", "c1", "-n", "team-a", "-o", "json"});
  ASSERT_EQ(json.code, 0) << json.err;
  codec::Json list = ParseOrNull(json.out);
  EXPECT_EQ(Names(list, "addonName"), (std::vector<std::string>{"cache", "db", "web"}));
  ASSERT_EQ(list.size(), 3u);
  // Only paused is a real boolean; ready and internal are strings.
  EXPECT_EQ(list[2].dump(), R"({"name":"c1-web","namespace":"team-a","addonName":"web","paused":false,"ready":"True",)"
                            R"("deleteOrUpgrade":"Allowed","addonReleaseName":"web-1.0.0","internal":"false"})");

  Outcome yaml = home_->Exec({"install", "list", "--cluster-name", "c1", "-o", "yaml", "--show-internal"});
  ASSERT_EQ(yaml.code, 0) << yaml.err;
  EXPECT_THAT(yaml.out, AllOf(StartsWith("- name: c1-agent\n"), HasSubstr("  paused: false\n"),
                              HasSubstr("  internal: \"true\"\n")));

  Outcome listtable = home_->Exec({"install", "list", "--cluster-name", "c1", "-o", "listtable"});
  ASSERT_EQ(listtable.code, 0) << listtable.err;
  // Here the longest heading is ADDONRELEASENAME: 17 characters with its colon plus 4 blanks make
  // 21, hence 10 plus 11 for ADDONNAME and 7 plus 14 for PAUSED.
  EXPECT_THAT(listtable.out, AllOf(HasSubstr("  ADDONNAME:" + std::string(11, ' ') + "cache, db, web\n"),
                                   HasSubstr("  PAUSED:" + std::string(14, ' ') + "false, false, false\n")));

  // Every add-on of c2 is internal.
  Outcome only_internal = home_->Exec({"install", "list", "--cluster-name", "c2", "-n", "team-b", "-o", "json"});
  ASSERT_EQ(only_internal.code, 0) << only_internal.err;
  EXPECT_EQ(only_internal.out, "[]");
}

TEST_F(CatalogueTest, InstallGetPrintsTheClusterAddonAndExportsItsValues) {
  Outcome r = home_->Exec({"install", "get", "web", "--cluster-name", "c1"});
  ASSERT_EQ(r.code, 0) << r.err;
  codec::Json ca = ParseOrNull(r.out);
  EXPECT_EQ(ca["metadata"]["name"], "c1-web");
  EXPECT_EQ(ca["spec"]["clusterName"], "c1");
  EXPECT_THAT(r.out, HasSubstr("\n    \"metadata\": {\n        \"name\": \"c1-web\",\n"));
  EXPECT_EQ(r.out.back(), '\n');
  EXPECT_EQ(r.err, "");
  // The object is printed as the server gave it, with the server's record of its writers (the
  // controller wrote the object's desired state, and then its status through the status
  // subresource).
  auto stored = server_->GetObject(AddonAPI(), "ClusterAddon", "team-a", "c1-web");
  ASSERT_TRUE(stored) << stored.error().Text();
  // Both sides are parsed again as nlohmann::json, which keeps object keys sorted, so the
  // comparison below does not depend on key order.
  const nlohmann::json managed = nlohmann::json::parse(ParseOrNull(*stored)["metadata"]["managedFields"].dump());
  ASSERT_EQ(managed.size(), 2u) << managed.dump();
  EXPECT_EQ(managed[1]["subresource"], "status");
  EXPECT_EQ(nlohmann::json::parse(ca["metadata"]["managedFields"].dump()), managed);

  Outcome exported = home_->Exec({"install", "get", "web", "--cluster-name", "c1", "-o", "web-values.json"});
  ASSERT_EQ(exported.code, 0) << exported.err;
  // Exporting changes nothing on standard output.
  EXPECT_EQ(exported.out, r.out);
  // The values given at install come back as JSON with sorted keys (replicas came first in the
  // YAML), four blanks of indentation and no final line feed.
  EXPECT_EQ(ReadFileOr(home_->WorkPath("web-values.json")),
            "{\n    \"image\": {\n        \"tag\": \"1.0\"\n    },\n    \"replicas\": 3\n}");
  EXPECT_EQ(ModeOf(home_->WorkPath("web-values.json")), 0600);

  // No configuration in effect: the file holds null.
  Outcome db = home_->Exec({"install", "get", "db", "--cluster-name", "c1", "-o", "db-values.json"});
  ASSERT_EQ(db.code, 0) << db.err;
  // db was installed without -f, unlike web.
  EXPECT_EQ(ReadFileOr(home_->WorkPath("db-values.json")), "null");

  Outcome bad_dir = home_->Exec({"install", "get", "web", "--cluster-name", "c1", "-o", "missing/v.json"});
  EXPECT_EQ(bad_dir.code, 1);
  // The object is printed in full before the export fails, so a script must look at the exit code
  // and not at the output.
  EXPECT_EQ(bad_dir.out, r.out);
  EXPECT_THAT(bad_dir.err, StartsWith("Error: error storing config values for the addon web of the cluster c1: open "
                                      "missing/v.json: "));

  Outcome missing = home_->Exec({"install", "get", "nope", "--cluster-name", "c1"});
  EXPECT_EQ(missing.code, 1);
  // Unlike list, get treats a missing add-on as an error, and the message names the cluster and
  // namespace searched.
  EXPECT_EQ(missing.err, "Error: 0 Addon with name nope found in the cluster c1 under namespace team-a\n");
}

}  // namespace
}  // namespace addon::e2e
