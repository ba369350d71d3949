// The configuration schema of a release (--values-schema on the two get commands of the
// catalogue), with the built binary: the table a person reads, JSON and YAML, the -o file, and
// the releases that have no schema to show.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e/harness.h"

namespace addon::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// The seed holds three releases, one for each outcome: portal-1.0.0 refers to a definition with a
// full schema, portal-0.9.0 to a definition whose schema is empty, and plain-1.0.0 to no
// definition at all. The properties are deliberately out of order here (replicas comes first),
// while the expected table is sorted by name at each level, with children below their parent. In
// this raw literal the \n inside the tag description is a JSON escape, so the newline only appears
// once the JSON is parsed.
const char kSeed[] = R"([
  {"apiVersion": "@ADDON_GROUP@/v1alpha1", "kind": "AddonConfigDefinition",
   "metadata": {"name": "portal-config", "namespace": "halvex-system-ruvo-public"},
   "spec": {"schema": {"openAPIV3Schema": {"type": "object", "required": ["image"], "properties": {
     "replicas": {"type": "integer", "default": 2, "description": "Number of portal pods"},
     "image": {"type": "object", "required": ["tag"], "description": "Container image of the portal",
       "properties": {
         "repository": {"type": "string", "default": "registry.example.com/portal"},
         "tag": {"type": "string", "description":
           "Tag of the image to run.\nPick one of the tags that the registry publishes for this release."}}},
     "ingress": {"type": "object", "properties": {
       "enabled": {"type": "boolean", "default": false},
       "hosts": {"type": "array", "description": "Host names to serve", "items": {"type": "object",
         "required": ["name"], "properties": {
           "name": {"type": "string"},
           "paths": {"type": "array", "items": {"type": "string"}, "default": ["/"]}}}}}},
     "podLabels": {"type": "object", "additionalProperties": {"type": "string"},
       "description": "Labels added to every pod <app>"}}}}}},
  {"apiVersion": "@ADDON_GROUP@/v1alpha1", "kind": "AddonConfigDefinition",
   "metadata": {"name": "empty-config", "namespace": "halvex-system-ruvo-public"},
   "spec": {"schema": {}}},
  {"apiVersion": "@ADDON_GROUP@/v1alpha1", "kind": "AddonRelease",
   "metadata": {"name": "portal-1.0.0", "namespace": "halvex-system-ruvo-public"},
   "spec": {"addonRef": {"name": "portal"}, "version": "1.0.0",
            "addonConfigDefinitionRef": {"name": "portal-config", "namespace": "halvex-system-ruvo-public"}}},
  {"apiVersion": "@ADDON_GROUP@/v1alpha1", "kind": "AddonRelease",
   "metadata": {"name": "portal-0.9.0", "namespace": "halvex-system-ruvo-public"},
   "spec": {"addonRef": {"name": "portal"}, "version": "0.9.0",
            "addonConfigDefinitionRef": {"name": "empty-config", "namespace": "halvex-system-ruvo-public"}}},
  {"apiVersion": "@ADDON_GROUP@/v1alpha1", "kind": "AddonRelease",
   "metadata": {"name": "plain-1.0.0", "namespace": "halvex-system-ruvo-public"},
   "spec": {"addonRef": {"name": "plain"}, "version": "1.0.0"}}
])";

// Columns are as wide as their widest cell; the description is cut to one line of 60 characters.
const char kTable[] =
    "  KEY                     TYPE                DEFAULT                         REQUIRED   DESCRIPTION              "
    "                                     \n"
    "  image                   object                                              true       Container image of the "
    "portal                                 \n"
    "  image.repository        string              \"registry.example.com/portal\"   false                             "
    "                                       \n"
    "  image.tag               string                                              true       Tag of the image to run. "
    "Pick one of the tags that the re...  \n"
    "  ingress                 object                                              false                               "
    "                                     \n"
    "  ingress.enabled         boolean             false                           false                               "
    "                                     \n"
    "  ingress.hosts           []object                                            false      Host names to serve      "
    "                                     \n"
    "  ingress.hosts[].name    string                                              true                                "
    "                                     \n"
    "  ingress.hosts[].paths   []string            [\"/\"]                           false                             "
    "                                       \n"
    "  podLabels               map[string]string                                   false      Labels added to every "
    "pod <app>                               \n"
    "  replicas                integer             2                               false      Number of portal pods    "
    "                                     \n";

// The server and the home are shared by the whole suite, so the tests depend on two rules: they
// only read from the server, and each one that writes into the work folder uses its own file name
// (schema.txt, yaml, none.txt). A file left by one test is still there for the next.
class ValuesSchemaTest : public ::testing::Test {
 protected:
  // release() hands the server to a raw static pointer, so from here on TearDownTestSuite must
  // delete it. The null check has to come before the Home is made, because that line dereferences
  // the pointer.
  static void SetUpTestSuite() {
    server_ = StartServer({kSeed}).release();
    ASSERT_NE(server_, nullptr);
    home_ = new Home(*server_, "team-a");
  }
  // The home was built from a reference to the server, so it goes first. If the start failed, both
  // pointers are null and deleting them does nothing.
  static void TearDownTestSuite() {
    delete home_;
    delete server_;
  }
  static testapiserver::TestApiServer* server_;
  static Home* home_;
};

testapiserver::TestApiServer* ValuesSchemaTest::server_ = nullptr;
Home* ValuesSchemaTest::home_ = nullptr;

TEST_F(ValuesSchemaTest, TableOnStandardOutput) {
  Outcome r = home_->Exec({"available", "get", "portal", "--version", "1.0.0", "--values-schema"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The whole text is compared, including the padding at the end of each row. The image.tag row
  // shows the cut: the newline in the description becomes a space, then 57 characters and "..."
  // make up the 60.
  EXPECT_EQ(r.out, kTable);
  EXPECT_EQ(r.err, "");
  // The release named directly shows the same; "table" is the format the flag alone means.
  Outcome by_release = home_->Exec({"available-releases", "get", "portal-1.0.0", "--values-schema=table"});
  ASSERT_EQ(by_release.code, 0) << by_release.err;
  EXPECT_EQ(by_release.out, kTable);
}

// Unlike the table, the structured formats keep the full description and the default as a real
// value, so a script loses nothing.
TEST_F(ValuesSchemaTest, JSONAndYAMLCarryTheWholeRows) {
  Outcome json = home_->Exec({"available-releases", "get", "portal-1.0.0", "--values-schema=json"});
  ASSERT_EQ(json.code, 0) << json.err;
  codec::Json rows = ParseOrNull(json.out);
  ASSERT_TRUE(rows.is_array()) << json.out;
  // Ten rows: image with 2 children, ingress with 4 below it, podLabels and replicas. The object
  // inside the hosts array gets no row of its own; its properties appear as ingress.hosts[].name
  // and ingress.hosts[].paths. The size is asserted first because the indexes below rely on it.
  ASSERT_EQ(rows.size(), 10u) << json.out;
  // Index 2 is image.tag, after image and image.repository. Comparing the dumped text also fixes
  // the order of the keys, and shows that a missing default is null here where the table leaves
  // the cell blank.
  EXPECT_EQ(
      rows[2].dump(),
      R"({"key":"image.tag","type":"string","default":null,"required":true,)"
      R"("description":"Tag of the image to run.\nPick one of the tags that the registry publishes for this release."})");
  // Index 7 is ingress.hosts[].paths. Its default must remain an array, not a string that contains
  // the array's text.
  EXPECT_EQ(rows[7]["default"].dump(), R"(["/"])");

  Outcome yaml = home_->Exec({"available", "get", "portal", "-v", "1.0.0", "--values-schema=yaml"});
  ASSERT_EQ(yaml.code, 0) << yaml.err;
  // One row is enough for YAML, since the content of the rows is checked through JSON above.
  EXPECT_THAT(yaml.out, HasSubstr("key: podLabels\n"));
}

// With -o the schema goes to the file and standard output stays empty. The file must match, byte
// for byte, what the terminal would have shown.
TEST_F(ValuesSchemaTest, OutputFileTakesTheSchemaInstead) {
  Outcome r = home_->Exec({"available", "get", "portal", "-v", "1.0.0", "--values-schema", "-o", "schema.txt"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadFileOr(home_->WorkPath("schema.txt")), kTable);
  // Only the owner may read or write the exported file.
  EXPECT_EQ(ModeOf(home_->WorkPath("schema.txt")), 0600);

  // A file named like a format is still a file, and the warning says what went into it.
  Outcome named = home_->Exec({"available-releases", "get", "portal-1.0.0", "--values-schema=json", "-o", "yaml"});
  ASSERT_EQ(named.code, 0) << named.err;
  EXPECT_EQ(named.out, "");
  EXPECT_THAT(named.err, HasSubstr("the configuration schema was written to the file \"yaml\""));
  EXPECT_TRUE(ParseOrNull(ReadFileOr(home_->WorkPath("yaml"))).is_array());

  // The folder "no" does not exist and is not created for the user: the command fails with the
  // system's reason and prints no schema.
  Outcome bad_dir = home_->Exec({"available", "get", "portal", "-v", "1.0.0", "--values-schema", "-o", "no/x.txt"});
  EXPECT_EQ(bad_dir.code, 1);
  EXPECT_EQ(bad_dir.out, "");
  EXPECT_THAT(bad_dir.err, StartsWith("Error: exporting the configuration schema: open no/x.txt: no such file"));
}

// Each case must exit with 1, print nothing on standard output and give exactly the expected
// error. The first two differ in their cause: plain-1.0.0 has no reference to a definition, while
// portal-0.9.0 has one, so its message also names the definition that is empty.
TEST_F(ValuesSchemaTest, ReleasesWithoutASchemaAndBadFormats) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"available", "get", "plain", "-v", "1.0.0", "--values-schema"},
       "Error: the add-on release plain-1.0.0 declares no configuration schema\n"},
      {{"available-releases", "get", "portal-0.9.0", "--values-schema", "-o", "none.txt"},
       "Error: the add-on release portal-0.9.0 declares no configuration schema: AddonConfigDefinition "
       "halvex-system-ruvo-public/empty-config has no schema\n"},
      // The release is found as without the flag: no version matches only an empty one.
      {{"available", "get", "portal", "--values-schema"}, "Error: can not get the addon portal with version \n"},
      {{"available", "get", "portal", "-v", "1.0.0", "--values-schema=xml"},
       "Error: invalid argument \"xml\" for \"--values-schema\" flag: the formats are table, json, yaml\n"},
      {{"available", "get", "portal", "-v", "1.0.0", "--values-schema="},
       "Error: invalid argument \"\" for \"--values-schema\" flag: the formats are table, json, yaml\n"},
  };
  // The expected error doubles as the label of the exit code and output checks, which would not
  // otherwise tell which case failed.
  for (const Case& c : cases) {
    Outcome r = home_->Exec(c.args);
    EXPECT_EQ(r.code, 1) << c.err;
    EXPECT_EQ(r.out, "") << c.err;
    EXPECT_EQ(r.err, c.err);
  }
  // The portal-0.9.0 case asked for this file. A release without a schema must fail without
  // leaving an empty file behind.
  EXPECT_FALSE(Exists(home_->WorkPath("none.txt")));
}

}  // namespace
}  // namespace addon::e2e
