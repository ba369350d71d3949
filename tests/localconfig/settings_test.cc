/*
 * Exercises the settings store and the client built on top of it. A store is created, given a file
 * or an empty path through Init, and then asked for values that may come from run-time Set calls,
 * environment variables or YAML. The tests pin down the precedence between those sources, how keys
 * map to variables, how files are merged and how bad files are reported. Environment variables are
 * shared by the whole process, so the fixture clears the ones used here before each test.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/files.h"
#include "common/test_env.h"
#include "localconfig/settings_client.h"
#include "localconfig/settings_store.h"

namespace addon::localconfig {
namespace {

using testenv::ScopedEnv;
using testenv::TempDir;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The key appears exactly as the caller spelled it, so a lookup of "empty" reports "empty" and not
// EMPTY.
std::string MissingMessage(const std::string& key) {
  return "Failed to get value for variable \"" + key +
         "\". Please set the variable value using os env variables or using the config file";
}

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A variable inherited from the shell would win over the file values and break the
    // expectations, so these names are cleared first. A test that relies on another key being
    // absent from the environment should add its variable here.
    for (const char* name : {"CLUSTER_PLAN", "INFRA_NAME", "ONLY_FILE", "NESTED.KEY", "MISSING_KEY"}) env_.Unset(name);
  }
  std::string Write(const std::string& name, const std::string& text) {
    std::string path = dir_.Join(name);
    // EXPECT is used because ASSERT macros return without a value and so cannot be used in a
    // function that returns a string.
    EXPECT_FALSE(base::WriteFile(path, text, 0600));
    return path;
  }
  ScopedEnv env_;
  TempDir dir_;
};

TEST_F(SettingsTest, EnvironmentNameOfAKey) {
  EXPECT_EQ(EnvVariableForKey("cluster-plan"), "CLUSTER_PLAN");
  EXPECT_EQ(EnvVariableForKey("Infra_Name"), "INFRA_NAME");
}

TEST_F(SettingsTest, RunTimeBeatsEnvironmentBeatsFile) {
  // The file mixes key spellings and value types on purpose: an integer, a boolean, a fraction, a
  // nested mapping and a null.
  std::string file = Write("settings.yaml",
                           "CLUSTER_PLAN: from-file\ninfra-name: file-infra\nONLY_FILE: 42\n"
                           "nested:\n  key: deep\nflag: true\nratio: 0.5\nempty: ~\n");
  auto store = newQUIBConfigReaderWriter();
  ASSERT_FALSE(store->Init(file));

  EXPECT_EQ(store->Get("CLUSTER_PLAN").value(), "from-file");
  env_.Set("CLUSTER_PLAN", "from-env");
  // The variable is set after Init and still takes effect, so the environment is consulted at
  // lookup time and not copied when the file is loaded.
  EXPECT_EQ(store->Get("CLUSTER_PLAN").value(), "from-env");
  store->Set("CLUSTER_PLAN", "from-set");
  EXPECT_EQ(store->Get("CLUSTER_PLAN").value(), "from-set");

  // "-" in a key becomes "_" in its variable; keys ignore case.
  env_.Set("INFRA_NAME", "env-infra");
  // The file also has infra-name: file-infra, so this shows the environment winning for a key
  // written with a dash.
  EXPECT_EQ(store->Get("infra-name").value(), "env-infra");
  EXPECT_EQ(store->Get("only_file").value(), "42");
  // A dot steps into a nested mapping: "nested.key" finds key below nested. Scalars come back as
  // text, so 42 reads as "42" and true as "true".
  EXPECT_EQ(store->Get("nested.key").value(), "deep");
  EXPECT_EQ(store->Get("flag").value(), "true");
  EXPECT_EQ(store->Get("ratio").value(), "0.5");
  // A YAML null counts as not set and gives the same error as a key that is nowhere in the file.
  EXPECT_EQ(store->Get("empty").error().Text(), MissingMessage("empty"));
}

TEST_F(SettingsTest, EmptyVariableCountsAsSetAndMissingKeysFail) {
  auto store = newQUIBConfigReaderWriter();
  // An empty path means no configuration file, and Init succeeds without one.
  ASSERT_FALSE(store->Init(""));
  env_.Set("CLUSTER_PLAN", "");
  auto value = store->Get("CLUSTER_PLAN");
  // Presence decides, not content: a variable set to "" yields an empty string, while an unset one
  // is an error.
  ASSERT_TRUE(value.has_value()) << value.error().Text();
  EXPECT_EQ(*value, "");
  EXPECT_EQ(store->Get("MISSING_KEY").error().Text(), MissingMessage("MISSING_KEY"));
}

TEST_F(SettingsTest, InitStartsAFreshStore) {
  auto store = newQUIBConfigReaderWriter();
  ASSERT_FALSE(store->Init(Write("a.yaml", "ONLY_FILE: a\n")));
  store->SetMap({{"INFRA_NAME", "set"}, {"CLUSTER_PLAN", "dev"}});
  EXPECT_EQ(store->Get("INFRA_NAME").value(), "set");
  // The second Init drops both the values given through SetMap and those of the earlier file, so
  // run-time settings must be applied after Init.
  ASSERT_FALSE(store->Init(""));
  EXPECT_EQ(store->Get("INFRA_NAME").error().Text(), MissingMessage("INFRA_NAME"));
  EXPECT_EQ(store->Get("ONLY_FILE").error().Text(), MissingMessage("ONLY_FILE"));
}

TEST_F(SettingsTest, MergeInConfigLaysKeysOverTheFile) {
  auto store = newQUIBConfigReaderWriter();
  ASSERT_FALSE(store->Init(Write("a.yaml", "ONLY_FILE: a\nnested:\n  key: a\n  other: kept\n")));
  // Merging works key by key inside nested mappings. nested.key changes from a to b, while
  // nested.other and ONLY_FILE, which the second file does not mention, stay as they were.
  ASSERT_FALSE(store->MergeInConfig(Write("b.yaml", "nested:\n  key: b\nINFRA_NAME: b\n")));
  EXPECT_EQ(store->Get("ONLY_FILE").value(), "a");
  EXPECT_EQ(store->Get("nested.key").value(), "b");
  EXPECT_EQ(store->Get("nested.other").value(), "kept");
  EXPECT_EQ(store->Get("INFRA_NAME").value(), "b");

  codec::Json nested;
  ASSERT_FALSE(store->UnmarshalKey("nested", nested));
  EXPECT_EQ(nested, codec::Json::parse(R"({"key":"b","other":"kept"})"));
  codec::Json untouched = "before";
  // A missing key is not an error here, unlike with Get, and the output keeps its earlier value.
  // Callers can therefore fill in defaults beforehand.
  ASSERT_FALSE(store->UnmarshalKey("MISSING_KEY", untouched));
  EXPECT_EQ(untouched, "before");
}

TEST_F(SettingsTest, BadFilesAreReported) {
  struct Case {
    std::string path;
    const char* detail;
  };
  std::string folder = dir_.Join("folder");
  ASSERT_FALSE(base::MkdirAll(folder, 0700));
  // The cases cover a file that cannot be opened, a path that cannot be read as a file, text that
  // is not valid YAML, and valid YAML whose top level is a list.
  const Case cases[] = {
      {dir_.Join("absent.yaml"), "no such file or directory"},
      {folder, "is a directory"},
      {Write("bad.yaml", "a: [\n"), "yaml: line"},
      {Write("list.yaml", "- a\n- b\n"), "not a mapping"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto store = newQUIBConfigReaderWriter();
    base::Error err = store->Init(c.path);
    EXPECT_THAT(err.Text(), StartsWith("Error reading configuration file \"" + c.path + "\": "));
    EXPECT_THAT(err.Text(), HasSubstr(c.detail));
    // MergeInConfig is called on the store whose Init just failed, and must report the same path
    // and prefix.
    err = store->MergeInConfig(c.path);
    EXPECT_THAT(err.Text(), StartsWith("Error reading configuration file \"" + c.path + "\": "));
  }
  // Empty and comment-only files hold no settings but are fine.
  auto store = newQUIBConfigReaderWriter();
  EXPECT_FALSE(store->Init(Write("empty.yaml", "")));
  EXPECT_FALSE(store->Init(Write("comment.yaml", "# nothing\n")));
}

TEST_F(SettingsTest, SettingsClientSharesItsStore) {
  auto client = quibconfigreaderwriter::New("");
  ASSERT_TRUE(client.has_value()) << client.error().Text();
  ASSERT_TRUE(client->QUIBConfigReaderWriter());
  ASSERT_TRUE(client->ClusterConfigClient());
  // A value set through the reader-writer is visible through the cluster configuration client,
  // which shows that both work on one store.
  client->QUIBConfigReaderWriter()->Set("CLUSTER_PLAN", "prod");
  EXPECT_EQ(client->ClusterConfigClient()->GetVariable("CLUSTER_PLAN").value(), "prod");

  auto bad = quibconfigreaderwriter::New(dir_.Join("absent.yaml"));
  ASSERT_FALSE(bad.has_value());
  // The store's own message is kept behind a prefix, so the cause of the failure still reaches the
  // caller.
  EXPECT_THAT(bad.error().Text(), StartsWith("unable to initialize reader writer: Error reading configuration file"));

  // A null reader-writer is reported as an error result.
  auto none = quibconfigreaderwriter::NewWithReaderWriter(nullptr);
  ASSERT_FALSE(none.has_value());
  EXPECT_THAT(none.error().Text(), StartsWith("unable to create clusterctl config Client: "));
}

}  // namespace
}  // namespace addon::localconfig
