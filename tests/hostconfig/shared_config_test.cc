/*
 * Loads the client configuration from real files under a temporary HOME and checks where the files
 * and locks are looked for, how the main and next-generation YAML are merged, when the metadata
 * file turns merging off, and what malformed content reports. Tests put files and variables in
 * place first and then call Load, which takes fresh locks, runs GetClientConfig and checks that no
 * lock is left held, whether loading worked or not. Lock failures are recorded in the fixture, so
 * tests can tell them from errors about content.
 */
#include "hostconfig/shared_config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "common/test_env.h"

namespace addon::hostconfig {
namespace {

using testenv::ScopedEnv;
using testenv::TempDir;
using testenv::WriteText;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class SharedConfigTest : public ::testing::Test {
 protected:
  // Nothing is created under Dir() here, so a test that starts without files also shows that
  // loading makes the directory itself.
  void SetUp() override {
    env_.Set("HOME", home_.path());
    for (const char* name : {"DORVIK_CONFIG", "DORVIK_CONFIG_NEXT_GEN", "DORVIK_CONFIG_METADATA"}) env_.Unset(name);
  }
  std::string Dir() const { return home_.Join(".config/dorvik"); }
  std::string MainPath() const { return Dir() + "/config.yaml"; }
  std::string NextGenPath() const { return Dir() + "/config-ng.yaml"; }
  std::string MetadataPath() const { return Dir() + "/.config-metadata.yaml"; }

  // Locks with short time-outs whose failures are recorded instead of ending the process.
  LockOptions Options() {
    LockOptions options;
    options.default_timeout = LockDuration(300);
    options.retry_interval = LockDuration(10);
    options.on_failure = [this](const base::Error& err) { failures_.push_back(err.Text()); };
    return options;
  }

  // Builds new locks on each call because a ConfigLocks keeps the lock path it first computed;
  // variables changed between two loads would otherwise not move the locks. The checks are EXPECT
  // and not ASSERT, since ASSERT cannot be used in a function that returns a value.
  base::Result<SharedClientConfig> Load() {
    ConfigLocks locks(Options());
    auto config = GetClientConfig(locks);
    // Whatever happened, nothing stays locked.
    EXPECT_FALSE(locks.main_lock().Held());
    EXPECT_FALSE(locks.next_gen_lock().Held());
    EXPECT_FALSE(locks.metadata_lock().Held());
    return config;
  }

  ScopedEnv env_;
  TempDir home_;
  std::vector<std::string> failures_;
};

TEST_F(SharedConfigTest, PathsAndVariables) {
  EXPECT_EQ(DorvikLocalDir().value(), Dir());
  EXPECT_EQ(DorvikConfigPath().value(), MainPath());
  EXPECT_EQ(DorvikConfigNextGenPath().value(), NextGenPath());
  EXPECT_EQ(DorvikConfigMetadataPath().value(), MetadataPath());
  env_.Set("DORVIK_CONFIG", "/x/main.yaml");
  // Set but empty is different from unset: the empty path is returned as it is, with no fall back
  // to the default.
  env_.Set("DORVIK_CONFIG_NEXT_GEN", "");
  env_.Set("DORVIK_CONFIG_METADATA", "/z/meta.yaml");
  EXPECT_EQ(DorvikConfigPath().value(), "/x/main.yaml");
  EXPECT_EQ(DorvikConfigNextGenPath().value(), "");
  EXPECT_EQ(DorvikConfigMetadataPath().value(), "/z/meta.yaml");
}

TEST_F(SharedConfigTest, NoHomeDirectoryIsAnError) {
  // An unset and an empty HOME must give the same error.
  for (bool unset : {true, false}) {
    if (unset) {
      env_.Unset("HOME");
    } else {
      env_.Set("HOME", "");
    }
    EXPECT_EQ(DorvikLocalDir().error().Text(), "could not locate local dorvik dir: $HOME is not defined");
    EXPECT_FALSE(DorvikConfigPath().has_value());
    // A variable that names the file needs no home directory.
    env_.Set("DORVIK_CONFIG", "/x/main.yaml");
    EXPECT_EQ(DorvikConfigPath().value(), "/x/main.yaml");
    // The second pass has to start without the variable, or its check that DorvikConfigPath fails
    // would not hold.
    env_.Unset("DORVIK_CONFIG");
  }
}

TEST_F(SharedConfigTest, EndlessFileIsAnError) {
  // The device never reaches an end, so the limit has to stop the reading itself. 33554432 bytes
  // is 32 * 1024 * 1024.
  env_.Set("DORVIK_CONFIG", "/dev/zero");
  auto config = Load();
  ASSERT_FALSE(config.has_value());
  EXPECT_THAT(config.error().Text(), HasSubstr("read /dev/zero: file is larger than the limit of 33554432 bytes"));
}

TEST_F(SharedConfigTest, NoFilesGiveAnEmptyConfigurationAndCreateTheLockFiles) {
  auto config = Load();
  ASSERT_TRUE(config.has_value()) << config.error().Text();
  EXPECT_TRUE(config->known_contexts.empty());
  EXPECT_TRUE(config->current.empty());
  EXPECT_TRUE(failures_.empty());
  for (const char* name : {".dorvik.lock", ".dorvik-config-ng.lock", ".dorvik-metadata.lock"})
    EXPECT_TRUE(base::PathExists(Dir() + "/" + name)) << name;
  struct stat st;
  ASSERT_EQ(::stat(Dir().c_str(), &st), 0);
  // The mask keeps the group and other bits: 0700 & 0077 is 0, while 0755 & 0077 would leave 0055.
  EXPECT_EQ(st.st_mode & 0077, 0u) << "the lock directory is private to its user";
}

// The keys stand in a different order from the merged result, and contexts and unrelated are there
// to be dropped by the merge.
constexpr const char* kMainFile = R"(current: old-server
contexts:
  - name: from-main
    target: kubernetes
servers:
  - name: old-server
kind: ClientConfig
unrelated: dropped
clientOptions:
  cli:
    edition: x
apiVersion: config.dorvik.io/v1alpha1
)";

// The first context has no contextType, so it must be filled from target; the second has one that
// differs from its target and must survive.
constexpr const char* kNextGenFile = R"(contexts:
  - name: from-ng
    target: kubernetes
    clusterOpts:
      path: /kube/config
      context: admin@mgmt
  - name: tmc
    target: mission-control
    contextType: mervane
currentContext:
  kubernetes: from-ng
)";

TEST_F(SharedConfigTest, MergeTakesSixKeysFromMainThenAllOfNextGen) {
  auto main = codec::yaml::ParseDocuments(kMainFile);
  auto next_gen = codec::yaml::ParseDocuments(kNextGenFile);
  // front() on a failed parse would be undefined, so both results are checked first.
  ASSERT_TRUE(main.has_value() && next_gen.has_value());
  codec::yaml::Node merged = MergeConfigNodes(main->front(), next_gen->front());
  std::vector<std::string> keys;
  // A mapping node stores keys and values alternately in items, so the keys are at 0, 2, 4 and so
  // on.
  for (size_t i = 0; i < merged.items.size(); i += 2) keys.push_back(merged.items[i].value);
  // The merge sets the order, not the file: current comes first in kMainFile but fifth here. The
  // last two keys come from the next-generation file.
  EXPECT_THAT(keys,
              ElementsAre("apiVersion", "kind", "clientOptions", "servers", "current", "contexts", "currentContext"));
}

// No metadata file is written, which leaves loading in its merging mode.
TEST_F(SharedConfigTest, MultiFileModeMergesMainAndNextGen) {
  WriteText(MainPath(), kMainFile);
  WriteText(NextGenPath(), kNextGenFile);
  auto config = Load();
  ASSERT_TRUE(config.has_value()) << config.error().Text();
  EXPECT_EQ(config->api_version, "config.dorvik.io/v1alpha1");
  EXPECT_EQ(config->kind, "ClientConfig");
  EXPECT_EQ(config->current, "old-server");
  EXPECT_EQ(config->client_options["cli"]["edition"], "x");
  // contexts is not taken from the main file.
  ASSERT_EQ(config->known_contexts.size(), 2u);
  EXPECT_EQ(config->known_contexts[0]->name, "from-ng");
  EXPECT_EQ(config->known_contexts[0]->context_type, "kubernetes") << "filled from target";
  EXPECT_EQ(config->known_contexts[0]->cluster_opts->context, "admin@mgmt");
  EXPECT_EQ(config->known_contexts[1]->context_type, "mervane") << "an explicit type is kept";
  EXPECT_EQ(config->current_context.at("kubernetes"), "from-ng");
}

// The merge takes current from the main file too, so this settles which value wins when both files
// have the key.
TEST_F(SharedConfigTest, KeysInBothFilesResolveToTheNextGenValue) {
  WriteText(MainPath(), "current: main\n");
  WriteText(NextGenPath(), "current: ng\n");
  auto config = Load();
  ASSERT_TRUE(config.has_value()) << config.error().Text();
  EXPECT_EQ(config->current, "ng");
}

TEST_F(SharedConfigTest, UnifiedModeReadsOnlyTheNextGenFile) {
  struct Case {
    const char* metadata;
    bool unified;
  };
  // The setting counts whether quoted or not and in capitals as well. Metadata that is malformed
  // or lacks the setting means merging, not an error.
  const Case cases[] = {
      {"configMetadata:\n  settings:\n    useUnifiedConfig: \"TRUE\"\n", true},
      {"configMetadata:\n  settings:\n    useUnifiedConfig: true\n", true},
      {"configMetadata:\n  settings:\n    useUnifiedConfig: \"false\"\n", false},
      {"configMetadata:\n  settings:\n    other: \"true\"\n", false},
      {"configMetadata:\n  settings: [useUnifiedConfig]\n", false},    // wrong shape: multi-file
      {"configMetadata: {settings: {useUnifiedConfig: tru\n", false},  // not YAML: multi-file
      {"", false},
  };
  // The two files share no key, so the result shows the mode: the single context appears either
  // way, but current is "main-server" only if the main file was merged in.
  WriteText(MainPath(), "current: main-server\n");
  WriteText(NextGenPath(), "contexts:\n- name: a\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.metadata);
    WriteText(MetadataPath(), c.metadata);
    auto config = Load();
    ASSERT_TRUE(config.has_value()) << config.error().Text();
    EXPECT_EQ(config->known_contexts.size(), 1u);
    EXPECT_EQ(config->current, c.unified ? "" : "main-server");
  }
  // In unified mode a broken main file is never even read.
  WriteText(MetadataPath(), cases[0].metadata);
  // The same text makes a load fail in merging mode, so success here shows that the main file was
  // left out.
  WriteText(MainPath(), "a: [\n");
  EXPECT_TRUE(Load().has_value());
}

TEST_F(SharedConfigTest, MetadataSettingLookup) {
  ConfigMetadata metadata;
  metadata.settings["useUnifiedConfig"] = "true";
  EXPECT_EQ(GetConfigMetadataSetting(metadata, "useUnifiedConfig").value(), "true");
  // An empty key is refused with its own message and is not reported as a missing setting.
  EXPECT_EQ(GetConfigMetadataSetting(metadata, "").error().Text(), "key cannot be empty");
  EXPECT_EQ(GetConfigMetadataSetting(metadata, "other").error().Text(), "not found");
}

TEST_F(SharedConfigTest, EmptyCommentOnlyAndDirectoryFilesAreEmpty) {
  WriteText(MainPath(), "");
  WriteText(NextGenPath(), "# only a comment\n");
  EXPECT_TRUE(Load().has_value());
  // The regular file has to go first, because a directory cannot be created over it. A directory
  // at the config path then counts as an empty file.
  std::filesystem::remove(MainPath());
  std::filesystem::create_directories(MainPath());
  auto config = Load();
  ASSERT_TRUE(config.has_value()) << config.error().Text();
  EXPECT_TRUE(config->known_contexts.empty());
}

TEST_F(SharedConfigTest, BadFilesFailWithTheirMessages) {
  // prefix must open the message and shows the stage that failed: parsing the main file, parsing
  // the next-generation file, or converting the merged node. detail may stand anywhere, and an
  // empty one matches any message.
  struct Case {
    const char* main;
    const char* next_gen;
    const char* prefix;
    const char* detail;
  };
  const Case cases[] = {
      {"a: [\n", "", "getClientConfigNodeNoLock: failed to construct struct from config data: yaml: ", ""},
      {"", "b: {\n", "failed to construct struct from config ng data: yaml: ", ""},
      {"", "contexts: 5\n", "failed to convert node to ClientConfig: yaml: unmarshal errors:\n  line 1: ",
       "cannot unmarshal !!int `5` into []*Context"},
      {"", "contexts:\n- name: a\n  clusterOpts: [x]\n",
       "failed to convert node to ClientConfig: ", "line 3: cannot unmarshal !!seq into ClusterServer"},
      {"", "currentContext: text\n", "failed to convert node to ClientConfig: ", "into map[string]string"},
      {"just text\n", "",
       "failed to convert node to ClientConfig: ", "cannot unmarshal !!str `just text` into ClientConfig"},
      {"", "- a\n", "failed to convert node to ClientConfig: ", "cannot unmarshal !!seq into ClientConfig"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.main) + "|" + c.next_gen);
    // Both files are rewritten for each row, so the bad content of one row cannot reach the next.
    WriteText(MainPath(), c.main);
    WriteText(NextGenPath(), c.next_gen);
    auto config = Load();
    ASSERT_FALSE(config.has_value());
    EXPECT_THAT(config.error().Text(), StartsWith(c.prefix));
    EXPECT_THAT(config.error().Text(), HasSubstr(c.detail));
  }
  EXPECT_TRUE(failures_.empty()) << "bad content is not a lock failure";
}

TEST_F(SharedConfigTest, VariablesMoveFilesAndTheirLocks) {
  std::string other = home_.Join("elsewhere");
  env_.Set("DORVIK_CONFIG", other + "/main.yaml");
  // The ng directory is not created by the test, and next.yaml is never written: taking the lock
  // has to make the directory, and the missing file counts as empty.
  env_.Set("DORVIK_CONFIG_NEXT_GEN", other + "/ng/next.yaml");
  WriteText(other + "/main.yaml", "current: moved\n");
  auto config = Load();
  ASSERT_TRUE(config.has_value()) << config.error().Text();
  EXPECT_EQ(config->current, "moved");
  // A lock file sits beside the file it guards under a fixed name, whatever that file is called.
  // The metadata variable is not set, so the metadata lock stays in the default directory.
  EXPECT_TRUE(base::PathExists(other + "/.dorvik.lock"));
  EXPECT_TRUE(base::PathExists(other + "/ng/.dorvik-config-ng.lock"));
  EXPECT_TRUE(base::PathExists(Dir() + "/.dorvik-metadata.lock"));
}

}  // namespace
}  // namespace addon::hostconfig
