// How the binary finds the management cluster (the host tool's active context) and what it
// loads at start-up.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "build_info.h"
#include "e2e/harness.h"

namespace addon::e2e {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

class ContextTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = StartServer({ReadFileOr(ADDON_SOURCE_DIR "/tests/e2e/catalogue.json")}).release();
    ASSERT_NE(server_, nullptr);
  }
  static void TearDownTestSuite() { delete server_; }
  void SetUp() override { home_ = std::make_unique<Home>(*server_, "team-a"); }
  // The tests share the server: each leaves it as it found it.
  void TearDown() override { ASSERT_FALSE(server_->Rollback()); }

  static testapiserver::TestApiServer* server_;
  std::unique_ptr<Home> home_;
};

testapiserver::TestApiServer* ContextTest::server_ = nullptr;

TEST_F(ContextTest, ActiveContextProblems) {
  struct Case {
    const char* name;
    std::string config;  // host configuration text
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"no current context", "contexts: []\n", {"Error: no current context set\n"}},
      {"current context names a missing context",
       "currentContext:\n  kubernetes: gone\n",
       {"Error: no current context set\n"}},
      {"not YAML", "contexts: [\n", {"Error: failed to construct struct from config data: "}},
      {"no cluster options",
       "contexts:\n- name: tmc\n  contextType: mervane\n  globalOpts:\n    endpoint: example.com\n"
       "currentContext:\n  mervane: tmc\n",
       {"Error: the active context \"tmc\" names no kubeconfig file", "\"clusterOpts\"", "config.yaml"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    home_->WriteHostConfig(c.config);
    Outcome r = home_->Exec({"repository", "list"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, StartsWith(c.expected[0]));
    for (const std::string& text : c.expected) EXPECT_THAT(r.err, HasSubstr(text));
  }
}

TEST_F(ContextTest, ConfigurationFromPlenxConfig) {
  // PLENX_CONFIG names the file (the default one is broken and must not be read).
  testapiserver::KubeconfigOptions kc;
  kc.context = "right";
  kc.namespace_name = "team-a";
  const std::string kubeconfig = home_->WorkPath("two.kubeconfig");
  ASSERT_TRUE(server_->WriteKubeconfig(kubeconfig, kc));
  WriteText(home_->WorkPath("plenx.yaml"),
            "contexts:\n- name: k\n  contextType: kubernetes\n  clusterOpts:\n    path: " + kubeconfig +
                "\n    context: right\ncurrentContext:\n  kubernetes: k\n");
  home_->WriteHostConfig("contexts: [\n");  // would fail if read
  Outcome r = home_->Exec({"install", "list", "--cluster-name", "c1", "-o", "json"}, nullptr,
                          {"PLENX_CONFIG=" + home_->WorkPath("plenx.yaml")});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "[]");
}

TEST_F(ContextTest, AnEmptyKubeconfigContextMeansTheFilesCurrentContext) {
  testapiserver::KubeconfigOptions kc;
  kc.context = "only";
  const std::string kubeconfig = home_->WorkPath("current.kubeconfig");
  ASSERT_TRUE(server_->WriteKubeconfig(kubeconfig, kc));
  home_->UseKubeconfig(kubeconfig, "");
  Outcome r = home_->Exec({"repository", "list", "-o", "json"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(ParseOrNull(r.out).is_array()) << r.out;

  home_->UseKubeconfig(kubeconfig, "elsewhere");
  Outcome missing = home_->Exec({"repository", "list"});
  EXPECT_EQ(missing.code, 1);
  EXPECT_THAT(missing.err, HasSubstr("unable to find cluster name from kubeconfig file: \"" + kubeconfig + "\""));
}

TEST_F(ContextTest, StartUpLoadsNoHTTPSLibrary) {
  Outcome version = home_->Exec({"version"}, nullptr, {"LD_DEBUG=libs"});
  ASSERT_EQ(version.code, 0) << version.err;
  EXPECT_THAT(version.out, HasSubstr(build::kVersion));
  EXPECT_THAT(version.err, Not(HasSubstr("libcurl")));
  // The same trace of a command that talks to a cluster does show it, so the check above can
  // see the library when it is loaded.
  Outcome list = home_->Exec({"repository", "list"}, nullptr, {"LD_DEBUG=libs"});
  ASSERT_EQ(list.code, 0);
  EXPECT_THAT(list.err, HasSubstr("libcurl"));
}

}  // namespace
}  // namespace addon::e2e
