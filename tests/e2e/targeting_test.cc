// Aiming one command at another management cluster with --kubeconfig and --context, and the
// warnings about -o values and cluster names that would otherwise pass unnoticed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e/harness.h"

namespace addon::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// The tests aim commands at one of two API servers and check which one answers or changes, and
// then check the warnings that list and get commands print. The Home's own configuration leads to
// server_; other_ is reached only through the kubeconfig that SetUp writes into the Home's work
// folder. Both servers last for the whole suite, so TearDown rolls both back after each test.
// Warnings go to standard error and leave the exit code at 0, while a target that cannot be used
// ends the command with 1.
class TargetingTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = StartServer({ReadFileOr(ADDON_SOURCE_DIR "/tests/e2e/catalogue.json")}).release();
    ASSERT_NE(server_, nullptr);
    // The seed holds a repository named "elsewhere", so a listing shows by its names which of the
    // two servers answered.
    other_ = StartServer({R"([{"apiVersion":"@ADDON_GROUP@/v1alpha1","kind":"AddonRepository",
        "metadata":{"name":"elsewhere","namespace":"halvex-system-ruvo-public"},
        "spec":{"url":"oci://example.com/else","version":"1.0.0"}}])"})
                 .release();
    ASSERT_NE(other_, nullptr);
  }
  static void TearDownTestSuite() {
    delete server_;
    delete other_;
  }
  void SetUp() override {
    home_ = std::make_unique<Home>(*server_, "team-a");
    testapiserver::KubeconfigOptions kc;
    // Differs from the context name of the Home's own kubeconfig, "mgmt-admin@mgmt", so the
    // messages show which context was taken.
    kc.context = "other";
    other_kubeconfig_ = home_->WorkPath("other.kubeconfig");
    ASSERT_TRUE(other_->WriteKubeconfig(other_kubeconfig_, kc));
  }
  void TearDown() override {
    ASSERT_FALSE(server_->Rollback());
    ASSERT_FALSE(other_->Rollback());
  }

  static testapiserver::TestApiServer* server_;
  static testapiserver::TestApiServer* other_;
  std::unique_ptr<Home> home_;
  std::string other_kubeconfig_;
};

testapiserver::TestApiServer* TargetingTest::server_ = nullptr;
testapiserver::TestApiServer* TargetingTest::other_ = nullptr;

TEST_F(TargetingTest, KubeconfigFlagAimsOneCommandAtAnotherCluster) {
  Outcome here = home_->Exec({"repository", "list", "-o", "json"});
  ASSERT_EQ(here.code, 0) << here.err;
  EXPECT_THAT(here.out, HasSubstr("standard-addons"));

  // Both checks on the output matter: the other server's repository has to appear, and the first
  // server's must not be mixed in.
  Outcome there = home_->Exec({"repository", "list", "-o", "json", "--kubeconfig", other_kubeconfig_});
  ASSERT_EQ(there.code, 0) << there.err;
  EXPECT_THAT(there.out, HasSubstr("\"elsewhere\""));
  EXPECT_THAT(there.out, ::testing::Not(HasSubstr("standard-addons")));
  EXPECT_EQ(there.err, "");  // a query says nothing about the target

  // The host configuration is not needed when the kubeconfig is given.
  home_->WriteHostConfig("contexts: [\n");
  // The configuration just written is broken YAML, a list that is never closed, so reading it
  // would fail. The flag is also given in its "=" form and before the subcommand.
  Outcome without_config = home_->Exec({"--kubeconfig=" + other_kubeconfig_, "repository", "get", "elsewhere"});
  EXPECT_EQ(without_config.code, 0) << without_config.err;
}

TEST_F(TargetingTest, AChangingCommandFirstSaysWhichClusterItChanges) {
  Outcome r = home_->Exec(
      {"repository", "delete", "elsewhere", "--yes", "--kubeconfig", other_kubeconfig_, "--context", "other"});
  ASSERT_EQ(r.code, 0) << r.err;
  // --yes skips the question but not this line, which has to come before anything else on standard
  // error.
  EXPECT_THAT(r.err, StartsWith("Management cluster: " + other_->url() + " (context \"other\" of the kubeconfig \"" +
                                other_kubeconfig_ + "\")\n"));
  EXPECT_TRUE(WaitForObjectGone(*other_, AddonAPI(), "AddonRepository", kPublicNamespace, "elsewhere"));
  EXPECT_FALSE(GetObject(*server_, AddonAPI(), "AddonRepository", kPublicNamespace, "standard-addons").is_null());

  // --context alone keeps the active context's kubeconfig file.
  Outcome same = home_->Exec({"repository-install", "delete", "nosuch", "--yes", "--context", "mgmt-admin@mgmt"});
  // There is no install named "nosuch", so the deletion fails; the target line still comes first
  // because it is printed before the attempt.
  EXPECT_EQ(same.code, 1);
  EXPECT_THAT(same.err, StartsWith("Management cluster: " + server_->url() + " (context \"mgmt-admin@mgmt\""));

  // Without the flags nothing is added.
  Outcome plain = home_->Exec({"repository-install", "delete", "nosuch", "--yes"});
  EXPECT_EQ(plain.code, 1);
  EXPECT_THAT(plain.err, StartsWith("Error: "));
}

TEST_F(TargetingTest, ABadKubeconfigOrContextIsRefusedBeforeAnythingHappens) {
  // A kubeconfig without a current context needs --context.
  const std::string no_current = home_->WorkPath("no-current.kubeconfig");
  std::string text = ReadFileOr(other_kubeconfig_);
  const size_t line = text.find("current-context:");
  ASSERT_NE(line, std::string::npos);
  // Erases from the key through the newline: a line starting at offset 100 with its newline at 122
  // loses 122 + 1 - 100 = 23 characters. On a last line without a newline, npos + 1 wraps to 0 and
  // the huge count is cut at the end of the text.
  text.erase(line, text.find('\n', line) + 1 - line);
  WriteText(no_current, text);
  // Each err is a prefix; the one for the missing file stops before the reason. The last case
  // gives no --kubeconfig, so its error has to name the Home's own file.
  struct Case {
    std::vector<std::string> flags;
    std::string err;
  } cases[] = {
      {{"--kubeconfig", no_current},
       "Error: the kubeconfig \"" + no_current + "\" has no current context; name one with --context\n"},
      {{"--kubeconfig", "/nonexistent/kubeconfig"}, "Error: cannot use the kubeconfig \"/nonexistent/kubeconfig\": "},
      {{"--kubeconfig", other_kubeconfig_, "--context", "nosuch"},
       "Error: context \"nosuch\" not found in the kubeconfig \"" + other_kubeconfig_ + "\"\n"},
      {{"--context", "nosuch"},
       "Error: context \"nosuch\" not found in the kubeconfig \"" + home_->kubeconfig() + "\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    // The repository exists on the first server, so a command that ignored its bad flags and fell
    // back to the default target would really delete it. The check after the loop would notice.
    std::vector<std::string> args = {"repository", "delete", "standard-addons", "--yes"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    Outcome r = home_->Exec(args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, StartsWith(c.err));
  }
  EXPECT_FALSE(GetObject(*server_, AddonAPI(), "AddonRepository", kPublicNamespace, "standard-addons").is_null());
}

TEST_F(TargetingTest, ListFormatsThatPrintATableByAccidentAreWarnedAbout) {
  Outcome table = home_->Exec({"repository", "list"});
  ASSERT_EQ(table.code, 0) << table.err;
  // Case matters here: "JSON" is unknown and falls back to the table, whereas "TABLE" is accepted
  // silently below.
  for (const char* format : {"jsn", "wide", "jsonpath={.items}", "JSON"}) {
    SCOPED_TRACE(format);
    Outcome r = home_->Exec({"repository", "list", "-o", format});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, table.out);
    EXPECT_EQ(r.err, std::string("Warning: unknown output format \"") + format +
                         "\", printing a table; the formats are table, json, yaml, listtable\n");
  }
  for (const char* format : {"table", "TABLE", "json", "yaml", "listtable"}) {
    SCOPED_TRACE(format);
    EXPECT_EQ(home_->Exec({"repository", "list", "-o", format}).err, "");
  }
}

TEST_F(TargetingTest, AValuesFileNamedLikeAFormatIsWarnedAbout) {
  Outcome r = home_->Exec({"available", "get", "web", "-v", "1.0.0", "-o", "yaml"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_THAT(r.out, StartsWith("{\n"));
  // For this command -o is a file name, so "yaml" creates a file of that name in the work folder
  // while the object is still printed as JSON.
  EXPECT_EQ(r.err,
            "Warning: -o names the values file to write, not an output format: the values were written to the file "
            "\"yaml\"\n");
  EXPECT_TRUE(Exists(home_->WorkPath("yaml")));

  // Only a name that equals a format is suspicious; one that merely ends in ".yaml" gets no
  // warning.
  Outcome named = home_->Exec({"available", "get", "web", "-v", "1.0.0", "-o", "web-values.yaml"});
  ASSERT_EQ(named.code, 0) << named.err;
  EXPECT_EQ(named.err, "");
}

TEST_F(TargetingTest, ListingAClusterThatDoesNotExistIsWarnedAbout) {
  Outcome missing = home_->Exec({"install", "list", "--cluster-name", "nosuch"});
  EXPECT_EQ(missing.code, 0);
  EXPECT_EQ(missing.err, "Warning: there is no cluster \"nosuch\" in the namespace \"team-a\"\n");
  Outcome existing = home_->Exec({"install", "list", "--cluster-name", "c1"});
  EXPECT_EQ(existing.code, 0);
  // Both listings print the same, so standard output cannot tell a mistyped name from a cluster
  // without add-ons. The warning is the only difference.
  EXPECT_EQ(existing.out, missing.out);
  EXPECT_EQ(existing.err, "");
  // c1 exists in team-a only as far as this check goes: -n moves the lookup to team-b, where the
  // name is missing. The JSON output stays a valid empty array.
  Outcome other_namespace = home_->Exec({"install", "list", "--cluster-name", "c1", "-n", "team-b", "-o", "json"});
  EXPECT_EQ(other_namespace.out, "[]");
  EXPECT_EQ(other_namespace.err, "Warning: there is no cluster \"c1\" in the namespace \"team-b\"\n");
}

// Without the Cluster API no cluster has any name: the warning says why the name could not be
// checked instead of calling it missing.
TEST_F(TargetingTest, ListingWithoutTheClusterAPISaysSo) {
  // Answers reads of a single cluster with a plain-text 404, as an API server does for a path it
  // does not serve. A cluster that is merely absent would get a 404 with a Status object instead,
  // and the command has to tell the two apart.
  ASSERT_FALSE(server_->InjectFault(R"({"path":"*/clusters/*","action":"status","code":404,
                                        "raw":"404 page not found\n","count":-1})"));
  Outcome r = home_->Exec({"install", "list", "--cluster-name", "nosuch"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err,
            "Warning: could not look for the cluster \"nosuch\": the management cluster does not serve Cluster API "
            "clusters: the server could not find the requested resource (get clusters.cluster.x-k8s.io nosuch)\n");
}

}  // namespace
}  // namespace addon::e2e
