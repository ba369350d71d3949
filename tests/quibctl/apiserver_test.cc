// The facade over the real addon client against the test API server: construction from
// options, an install that succeeds and one that fails (audit log removed or kept), and a
// repository registration.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "../client/client_fixture.h"
#include "log/clilog.h"
#include "test_util.h"

namespace addon::quibctl {
namespace {

using client::clienttest::AddonAPIVersion;
using ::testing::HasSubstr;

// Runs a facade built by New against the suite's API server, with scripted answers on stdin,
// captured stderr and a config directory in scratch space. The facade is handed raw pointers to
// in_ and log_.err, so it must not outlive the fixture; a local in the test body is destroyed
// first.
class FacadeApiServerTest : public client::clienttest::ClientSuite {
 protected:
  void SetUp() override {
    ClientSuite::SetUp();
    env_.Set("DORVIK_CONFIG", dir_.File("dorvik/config.yaml"));
    env_.Set("DORVIK_CONFIG_NEXT_GEN", dir_.File("dorvik/config-ng.yaml"));
    env_.Set("DORVIK_CONFIG_METADATA", dir_.File("dorvik/.config-metadata.yaml"));
  }
  // The logger is shared by the whole process and New reconfigures it, so settings left in place
  // here would carry over into the next test.
  void TearDown() override { log::clilog::Configure(0, "", false); }

  std::unique_ptr<QUIBClient> Facade(const std::string& answers) {
    in_.str(answers);
    // str() swaps the text but keeps the stream's state flags; without clear() an end-of-file left
    // by an earlier read would make the new answers unreadable.
    in_.clear();
    FacadeOptions o;
    o.KubeconfigPath = kubeconfig();
    o.KubeContext = kContextName;
    o.ConfigDir = config_dir_;
    o.Stdin = &in_;
    o.Stderr = &log_.err;
    o.ClusterClientFactory = factory_;
    auto facade = New(o);
    EXPECT_TRUE(facade) << facade.error().Text();
    // New sets the logger up from the options; keep the console captured.
    log::ProcessWriter().SetConsole(&log_.out, &log_.err);
    // A failure is already recorded by the EXPECT above; returning null lets the caller's
    // ASSERT_NE stop the test before the facade is dereferenced.
    return facade ? std::move(*facade) : nullptr;
  }
  std::string AuditFile(const std::string& cluster) const { return config_dir_ + "/logs/" + cluster + ".log"; }

  testing::LoggerState log_;
  testing::ScratchDir dir_;
  testing::ScopedEnv env_;
  // Must stay declared after dir_: members are initialised in declaration order, and this
  // initialiser calls it.
  std::string config_dir_ = dir_.File("quib");
  std::istringstream in_;
};

TEST_F(FacadeApiServerTest, InstallCreatesTheAddonInstallAndRemovesTheAuditLog) {
  SeedCluster("prod", "ns1");
  SeedAddon("metrics", "Metrics server");
  SeedRelease("metrics", "v1.0.0", "metrics.v1.0.0");
  auto facade = Facade("y\n");
  ASSERT_NE(facade, nullptr);
  base::Error err =
      facade->InstallAddon({.AddonName = "metrics", .ClusterName = "prod", .Namespace = "ns1", .Version = "v1.0.0"});
  ASSERT_FALSE(err) << err.Text();
  // The object's name joins addon and cluster with a dash: metrics and prod give metrics-prod.
  EXPECT_TRUE(server().GetObject(AddonAPIVersion(), "AddonInstall", "ns1", "metrics-prod").has_value());
  EXPECT_THAT(log_.err.str(), ::testing::StartsWith("Installing addon 'metrics' for cluster 'prod'. Are you sure? "
                                                    "[y/N]: "));
  EXPECT_THAT(log_.err.str(), ::testing::EndsWith("Addon 'metrics' is being installed in the cluster prod\n"));
  EXPECT_FALSE(testing::Exists(AuditFile("prod")));
  // The folder stays behind after a success; only the cluster's own log file goes.
  EXPECT_TRUE(std::filesystem::is_directory(config_dir_ + "/logs"));
}

TEST_F(FacadeApiServerTest, FailedInstallKeepsTheAuditLog) {
  SeedCluster("prod", "ns1");
  SeedAddon("metrics");
  // No answer is supplied because SkipPrompt is set below: a prompt would meet end of input, count
  // as a refusal and give an error that lacks the version.
  auto facade = Facade("");
  ASSERT_NE(facade, nullptr);
  // No release is seeded in this test, so v9.9.9 cannot be found and the install has to stop
  // before an AddonInstall is created.
  base::Error err = facade->InstallAddon(
      {.AddonName = "metrics", .ClusterName = "prod", .Namespace = "ns1", .Version = "v9.9.9", .SkipPrompt = true});
  ASSERT_TRUE(err);
  EXPECT_THAT(err.Text(), HasSubstr("v9.9.9"));
  EXPECT_EQ(log_.err.str().find("is being installed"), std::string::npos);
  auto kept = testing::Slurp(AuditFile("prod"));
  ASSERT_TRUE(kept) << "no audit log kept";
  // Entries of every level, the client's detail included.
  EXPECT_THAT(*kept, HasSubstr("Getting Release with name"));
  EXPECT_FALSE(server().GetObject(AddonAPIVersion(), "AddonInstall", "ns1", "metrics-prod").has_value());
}

TEST_F(FacadeApiServerTest, RegisterCreatesTheCheckedRepository) {
  // The server refuses objects in a namespace that does not exist; run alone, no other test
  // has made the public namespace yet.
  ASSERT_FALSE(
      server().Seed(R"({"apiVersion":"v1","kind":"Namespace","metadata":{"name":"halvex-system-ruvo-public"}})"));
  std::string path = dir_.Write("repo.yaml", "apiVersion: " + AddonAPIVersion() +
                                                 "\nkind: AddonRepository\nmetadata:\n  name: repo1\n"
                                                 "  namespace: halvex-system-ruvo-public\nspec:\n"
                                                 "  url: oci://registry.example.com/addons\n");
  auto facade = Facade("Y\n");
  ASSERT_NE(facade, nullptr);
  base::Error err = facade->RegisterRepository({.ConfigFile = path});
  ASSERT_FALSE(err) << err.Text();
  EXPECT_THAT(log_.err.str(), HasSubstr("The add-on repository 'repo1' is registered\n"));
  EXPECT_TRUE(
      server().GetObject(AddonAPIVersion(), "AddonRepository", "halvex-system-ruvo-public", "repo1").has_value());

  auto listed = facade->GetAddonRepositories();
  ASSERT_TRUE(listed) << listed.error().Text();
  // The size is asserted before indexing, since element 0 of an empty list must not be read.
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].Name, "repo1");
}

}  // namespace
}  // namespace addon::quibctl
