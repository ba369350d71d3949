// Waiting for an add-on after a change (--wait, --timeout) and the wide list, with the built
// binary against the test API server and its simulated platform controllers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e/harness.h"

namespace addon::e2e {
namespace {

using ::testing::ContainsRegex;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

class WaitTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = StartServer({ReadFileOr(ADDON_SOURCE_DIR "/tests/e2e/catalogue.json")}).release();
    ASSERT_NE(server_, nullptr);
  }
  static void TearDownTestSuite() { delete server_; }
  void TearDown() override { ASSERT_FALSE(server_->Rollback()); }

  void SetUp() override {
    ASSERT_FALSE(server_->ClearFaults());
    home_ = std::make_unique<Home>(*server_, "team-a");
  }

  // Reads of installs and ClusterAddons are answered once the controllers have caught up with
  // every change before them, so that a wait finds at its first look what the platform does at
  // once (instead of sleeping its 10 s interval).
  void LetReadsSettle() const {
    for (const char* path : {"/apis/*/addoninstalls/*", "/apis/*/clusteraddons*"}) {
      ASSERT_FALSE(
          server_->InjectFault(std::string(R"({"verb":"get","path":")") + path + R"(","action":"settle","count":-1})"));
    }
  }

  static testapiserver::TestApiServer* server_;
  std::unique_ptr<Home> home_;
};

testapiserver::TestApiServer* WaitTest::server_ = nullptr;

TEST_F(WaitTest, CreateWaitsUntilTheAddonIsReady) {
  LetReadsSettle();
  Outcome r = home_->Exec({"install", "create", "web", "--cluster-name", "c1", "--yes", "--wait"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, HasSubstr("Addon 'web' is being installed in the cluster c1\n"));
  EXPECT_THAT(r.err, HasSubstr("Waiting for AddonInstall name web-c1:team-a Reconciled successfully\n"));
  EXPECT_THAT(r.err, HasSubstr("Waiting for ClusterAddon name c1-web:team-a to be ready\n"));
  EXPECT_THAT(r.err, EndsWith("Addon web is installed successfully in the cluster c1:team-a\n"));
  // Ready at the first look: no progress lines.
  EXPECT_THAT(r.err, Not(HasSubstr("still waiting")));
  EXPECT_FALSE(Exists(home_->LogDir() + "/c1.log"));
}

// An update waits for the platform's verdict on the changed install, not on the one before it.
TEST_F(WaitTest, UpdateWaitsForTheNewVersion) {
  LetReadsSettle();
  Outcome created = home_->Exec({"install", "create", "web", "--cluster-name", "c1", "--yes", "--wait"});
  ASSERT_EQ(created.code, 0) << created.err;
  Outcome r = home_->Exec({"install", "update", "web", "--cluster-name", "c1", "-v", "2.0.0", "--yes", "--wait"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, HasSubstr("Addon 'web' in the cluster c1 is being updated \n"));
  EXPECT_THAT(r.err, HasSubstr("Waiting for ClusterAddon name c1-web:team-a to be ready\n"));
  EXPECT_THAT(GetObject(*server_, AddonAPI(), "AddonInstall", "team-a", "web-c1")["spec"].dump(), HasSubstr("2.0.0"));
  EXPECT_FALSE(Exists(home_->LogDir() + "/c1.log"));
}

// A ClusterAddon that the platform reports as failed is looked at until the time-out (the
// platform keeps trying); then the command fails with the last reason and message.
TEST_F(WaitTest, NotReadyUntilTheTimeoutFailsWithTheReasonAndMessage) {
  ASSERT_FALSE(server_->SimulationSettings(
      R"({"clusterAddonReady":"False","clusterAddonReason":"ReconcileFailed","clusterAddonMessage":"image pull back-off"})"));
  LetReadsSettle();
  Outcome r = home_->Exec({"install", "create", "web", "--cluster-name", "c1", "--yes", "--wait", "--timeout", "2s"});
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, HasSubstr("Addon 'web' is being installed in the cluster c1\n"));
  EXPECT_THAT(r.err, HasSubstr("ClusterAddon team-a/c1-web: Ready=False ReconcileFailed: image pull back-off\n"));
  EXPECT_THAT(r.err, HasSubstr("gave up waiting for ClusterAddon team-a/c1-web to be ready after "));
  EXPECT_THAT(r.err, EndsWith("s: Ready=False ReconcileFailed: image pull back-off\n"
                              "Error: addon web did not become ready in the cluster c1 within 2s: unable to wait for "
                              "ClusterAddon to be Ready: failed to deploy ClusterAddon: c1-web, reason: image pull "
                              "back-off\n"));
  EXPECT_LT(r.seconds, 8);
  // The install was made; the failed wait keeps the cluster's audit log.
  EXPECT_TRUE(GetObject(*server_, AddonAPI(), "AddonInstall", "team-a", "web-c1").is_object());
  EXPECT_TRUE(Exists(home_->LogDir() + "/c1.log"));
}

TEST_F(WaitTest, WideListShowsReasonsAndInstallsNotReportedYet) {
  ASSERT_FALSE(server_->SimulationSettings(
      R"({"clusterAddonReady":"False","clusterAddonReason":"ReconcileFailed","clusterAddonMessage":"quota exceeded"})"));
  ASSERT_EQ(home_->Exec({"install", "create", "web", "--cluster-name", "c1", "--yes"}).code, 0);
  ASSERT_TRUE(WaitForObject(*server_, AddonAPI(), "ClusterAddon", "team-a", "c1-web"));
  // The platform is slow to look at the next install: it has no ClusterAddon yet.
  ASSERT_FALSE(server_->SimulationSettings(R"({"delaySeconds":3600})"));
  ASSERT_EQ(home_->Exec({"install", "create", "db", "--cluster-name", "c1", "--yes"}).code, 0);

  Outcome narrow = home_->Exec({"install", "list", "--cluster-name", "c1"});
  ASSERT_EQ(narrow.code, 0) << narrow.err;
  EXPECT_THAT(narrow.out, Not(HasSubstr("REASON")));
  EXPECT_THAT(narrow.out, Not(HasSubstr("Pending")));

  for (const char* wide : {"--wide", "-owide"}) {
    SCOPED_TRACE(wide);
    Outcome r = home_->Exec({"install", "list", "--cluster-name", "c1", wide});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("REASON"));
    EXPECT_THAT(r.out, HasSubstr("MESSAGE"));
    EXPECT_THAT(r.out, HasSubstr("ReconcileFailed"));
    EXPECT_THAT(r.out, HasSubstr("quota exceeded"));
    // db's install exists, the platform has not looked at it yet: no release, nothing to delete.
    EXPECT_THAT(r.out, ContainsRegex("\n  db +team-a +false +Pending +NotAllowed"));
  }
  Outcome json = home_->Exec({"install", "list", "--cluster-name", "c1", "--wide", "-o", "json"});
  EXPECT_EQ(json.code, 1);
  EXPECT_EQ(json.err, "Error: --wide shows a table and cannot be combined with --output json\n");
}

}  // namespace
}  // namespace addon::e2e
