// Completion of names through the hidden __complete request that the shell scripts send: what
// each argument and flag offers from the management cluster, how the flags already typed narrow
// it, that an unanswering server cannot hold the shell, and that completing writes no file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "base/strings.h"
#include "e2e/harness.h"

namespace addon::e2e {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// The candidates (without descriptions), sorted, and the directive of one completion request.
struct Completion {
  std::vector<std::string> names;
  std::string directive;
  int code = -1;
  double seconds = 0;
};

Completion Parse(const Outcome& r) {
  Completion c;
  c.code = r.code;
  c.seconds = r.seconds;
  for (const std::string& line : base::Split(r.out, "\n")) {
    if (line.empty()) continue;
    if (line[0] == ':') {
      c.directive = line;
    } else {
      c.names.push_back(line.substr(0, line.find('\t')));
    }
  }
  std::sort(c.names.begin(), c.names.end());
  return c;
}

class CompletionNamesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ =
        StartServer({ReadFileOr(ADDON_SOURCE_DIR "/tests/e2e/catalogue.json"), InstalledAddonsSeed("team-c", "c3", 2)})
            .release();
    ASSERT_NE(server_, nullptr);
  }
  static void TearDownTestSuite() { delete server_; }
  void SetUp() override { home_ = std::make_unique<Home>(*server_, "team-a"); }
  void TearDown() override {
    ASSERT_FALSE(server_->ClearFaults());
    ASSERT_FALSE(server_->Rollback());
  }

  Completion Complete(std::vector<std::string> words) const {
    words.insert(words.begin(), "__completeNoDesc");
    Outcome r = home_->Exec(words);
    EXPECT_EQ(r.code, 0) << r.err;
    return Parse(r);
  }

  static testapiserver::TestApiServer* server_;
  std::unique_ptr<Home> home_;
};

testapiserver::TestApiServer* CompletionNamesTest::server_ = nullptr;

TEST_F(CompletionNamesTest, OffersTheNamesOnTheManagementCluster) {
  const std::vector<std::string> addons = {"addon-0000", "addon-0001", "agent", "cache", "db", "web"};
  struct Case {
    std::vector<std::string> line;  // the last word is the one being completed
    std::vector<std::string> names;
  } cases[] = {
      {{"available", "get", ""}, addons},
      {{"available", "get", "w"}, {"web"}},
      {{"available", "get", "web", ""}, {}},  // one add-on only
      {{"available", "list", "a"}, {"addon-0000", "addon-0001", "agent"}},
      {{"install", "create", "c"}, {"cache"}},
      {{"available-releases", "get", "web"}, {"web-1.0.0", "web-2.0.0"}},
      {{"available-releases", "list", "--addon-name", "d"}, {"db"}},
      // Add-ons that have the version on the line.
      {{"available", "get", "--version", "3.0.0", ""}, {"cache"}},
      {{"install", "migrate", "p", "-v", "1.0.0", "--addon-name", ""}, {"agent", "web"}},
      // Versions and releases of the add-on the line names.
      {{"available", "get", "web", "--version", ""}, {"1.0.0", "2.0.0"}},
      {{"install", "create", "web", "--cluster-name", "c1", "-v", ""}, {"1.0.0", "2.0.0"}},
      {{"install", "update", "db", "--cluster-name", "c1", "--addon-release-name", ""}, {"db-0.1.0"}},
      {{"install", "migrate", "p", "--addon-name", "cache", "--version="}, {"3.0.0"}},
      // Clusters of the namespace given with -n, else of the context's (team-a).
      {{"install", "list", "--cluster-name", ""}, {"c1"}},
      {{"install", "list", "-n", "team-b", "--cluster-name", ""}, {"c2"}},
      {{"install", "get", "--cluster-name", "c3", "-n", "team-c", ""}, {"addon-0000", "addon-0001"}},
      {{"install", "delete", "--cluster-name", "c3", "-n", "team-c", "addon-0001"}, {"addon-0001"}},
      {{"install", "get", ""}, {"--cluster-name"}},  // which cluster is not known yet
      {{"install", "list", "-n", "team-"}, {"team-a", "team-b", "team-c"}},
      {{"repository", "delete", ""}, {"extra-addons", "standard-addons"}},
      {{"repository-install", "reset", ""}, {"standard-addons-install"}},
      {{"repository-install", "create", "x", "--addon-repository-name", "s"}, {"standard-addons"}},
      {{"repository-install", "create", ""}, {"--addon-repository-name"}},  // a new name
      {{"install", "migrate", ""}, {"--addon-name", "--cluster-name"}},
      {{"repository", "list", ""}, {}},
      {{"install", "list", "--cluster-name", "c1", ""}, {}},
      {{"install", "list", "--cluster-name", "c1", "-o", ""}, {"json", "listtable", "table", "wide", "yaml"}},
      {{"repository", "list", "--output", "j"}, {"json"}},
      {{"--context", ""}, {"mgmt-admin@mgmt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(base::Join(c.line, " "));
    Completion got = Complete(c.line);
    EXPECT_THAT(got.names, ElementsAreArray(c.names));
    // Names are never files: the shell must not offer file names instead.
    EXPECT_EQ(got.directive, ":4");
  }
}

TEST_F(CompletionNamesTest, DescriptionsComeWithTheNames) {
  Outcome r = home_->Exec({"__complete", "available", "get", "w"});
  EXPECT_EQ(r.out, "web\tWeb server <fast> & small\n:4\n");
}

TEST_F(CompletionNamesTest, GetCommandsStillCompleteFilesForTheirValuesFile) {
  // -o of a get command names a file: the shell's file completion stays in charge.
  Completion got = Complete({"install", "get", "web", "--cluster-name", "c1", "-o", ""});
  EXPECT_THAT(got.names, ElementsAreArray(std::vector<std::string>{}));
  EXPECT_EQ(got.directive, ":0");
}

TEST_F(CompletionNamesTest, AServerThatNeverAnswersIsGivenUpWithinTwoSeconds) {
  struct Case {
    const char* name;
    std::string fault;
  } cases[] = {
      {"list never answered", R"({"path":"/apis/*/addons","action":"hang","seconds":30,"count":-1})"},
      {"connection probe never answered", R"({"path":"/version","action":"hang","seconds":30,"count":-1})"},
      {"TLS handshake stalls", R"({"action":"stallHandshake","seconds":30,"count":-1})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(server_->ClearFaults());
    ASSERT_FALSE(server_->InjectFault(c.fault));
    Completion got = Complete({"available", "get", ""});
    EXPECT_THAT(got.names, ElementsAreArray(std::vector<std::string>{}));
    EXPECT_EQ(got.directive, ":4");
    EXPECT_LT(got.seconds, 2.0);
  }
}

TEST_F(CompletionNamesTest, AnUnreachableClusterOffersNothingQuickly) {
  testapiserver::KubeconfigOptions kc;
  const std::string kubeconfig = home_->WorkPath("gone.kubeconfig");
  ASSERT_TRUE(server_->WriteKubeconfig(kubeconfig, kc));
  // Nothing listens on port 1 of the loopback address.
  std::string text = ReadFileOr(kubeconfig);
  const std::string url = server_->url();
  text.replace(text.find(url), url.size(), "https://127.0.0.1:1");
  WriteText(kubeconfig, text);
  home_->UseKubeconfig(kubeconfig, kc.context);
  Completion got = Complete({"repository", "get", ""});
  EXPECT_THAT(got.names, ElementsAreArray(std::vector<std::string>{}));
  EXPECT_EQ(got.directive, ":4");
  EXPECT_LT(got.seconds, 2.0);
}

TEST_F(CompletionNamesTest, CompletingWritesNoFile) {
  const std::string log_file = home_->WorkPath("completion.log");
  for (const auto& line : std::vector<std::vector<std::string>>{
           {"--log-file", log_file, "available", "get", ""},
           {"--log-file", log_file, "install", "create", "web", "--cluster-name", "c1", "--version", ""},
           {"--log-file", log_file, "install", "delete", "--cluster-name", "c3", "-n", "team-c", ""},
       }) {
    SCOPED_TRACE(base::Join(line, " "));
    EXPECT_FALSE(Complete(line).names.empty());
  }
  EXPECT_FALSE(Exists(log_file));
  EXPECT_FALSE(Exists(home_->ConfigDir()));
  // Nothing below the home folder but what the test wrote itself.
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home_->home()))
    if (entry.is_regular_file()) files.push_back(entry.path().string());
  EXPECT_THAT(files, ::testing::Each(::testing::Not(HasSubstr("/.config/plenx/quib"))));
  EXPECT_THAT(files, ::testing::Each(::testing::Not(HasSubstr("/.config/dorvik"))));
}

TEST_F(CompletionNamesTest, FollowsTheTargetingFlagsTyped) {
  auto other = StartServer({R"([{"apiVersion":"@ADDON_GROUP@/v1alpha1","kind":"AddonRepository",
      "metadata":{"name":"elsewhere","namespace":"halvex-system-ruvo-public"},
      "spec":{"url":"oci://example.com/else","version":"1.0.0"}}])"});
  ASSERT_NE(other, nullptr);
  testapiserver::KubeconfigOptions kc;
  kc.context = "other";
  const std::string kubeconfig = home_->WorkPath("other.kubeconfig");
  ASSERT_TRUE(other->WriteKubeconfig(kubeconfig, kc));
  EXPECT_THAT(Complete({"--kubeconfig", kubeconfig, "repository", "get", ""}).names,
              ElementsAreArray(std::vector<std::string>{"elsewhere"}));
  EXPECT_THAT(Complete({"--kubeconfig", kubeconfig, "--context", ""}).names,
              ElementsAreArray(std::vector<std::string>{"other"}));
  // A context the file lacks: nothing, and no error for the shell to show.
  Completion bad = Complete({"--kubeconfig", kubeconfig, "--context", "nosuch", "repository", "get", ""});
  EXPECT_THAT(bad.names, ElementsAreArray(std::vector<std::string>{}));
  EXPECT_EQ(bad.directive, ":4");
}

}  // namespace
}  // namespace addon::e2e
