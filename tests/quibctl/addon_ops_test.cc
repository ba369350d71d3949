// Operations on installed add-ons and the catalogue, over the real addon client and the test API
// server: prompts, the audit log, what reaches the server, and the answers as the client gives
// them (lists sorted).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <streambuf>
#include <utility>

#include "test_util.h"

namespace addon::quibctl {
namespace {

using client::clienttest::Json;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using testing::Exists;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::Slurp;
using ::testing::StartsWith;

class AddonOpsTest : public testing::FacadeSuite {
 public:  // the case table names the scenes
  // Cluster prod in ns1 and the add-on metrics with releases 1.0.0 and 2.0.0.
  void SeedCatalogue() {
    SeedCluster("prod", "ns1");
    SeedAddon("metrics", "Metrics");
    SeedRelease("metrics", "1.0.0", "metrics.1.0.0");
    SeedRelease("metrics", "2.0.0", "metrics.2.0.0");
  }
  // The AddonInstall metrics-prod selecting prod, whose ClusterAddon is already gone (so a
  // deletion has nothing to wait for).
  void SeedInstall() {
    SeedCatalogue();
    SeedAddonInstall("metrics", {"prod"}, "ns1");
  }
  // metrics installed on prod at 1.0.0; its ClusterAddon is not Ready, so only a forced
  // upgrade goes ahead.
  void SeedInstalled() {
    SeedInstall();
    SeedClusterAddon({.cluster = "prod",
                      .addon = "metrics",
                      .conditions = Json::array({Condition("Ready", "False")}),
                      .active_install = "metrics-prod",
                      .release = "metrics.1.0.0"});
  }
};

// One row per operation that changes an installed add-on: the scene it needs, the call, its
// prompt and success message, and what the server holds after it succeeded.
struct ChangeCase {
  const char* name;
  void (AddonOpsTest::*seed)();
  std::function<base::Error(quibctl&, bool skip)> run;
  const char* prompt;
  const char* success;
  std::function<void(const Json& install)> check;  // the AddonInstall ns1/metrics-prod afterwards
};

const ChangeCase kChangeCases[] = {
    {"install", &AddonOpsTest::SeedCatalogue,
     [](quibctl& f, bool skip) {
       return f.InstallAddon(
           {.AddonName = "metrics", .ClusterName = "prod", .Namespace = "ns1", .Version = "1.0.0", .SkipPrompt = skip});
     },
     "Installing addon 'metrics' for cluster 'prod'. Are you sure? [y/N]: ",
     "Addon 'metrics' is being installed in the cluster prod\n",
     [](const Json& install) {
       ASSERT_FALSE(install.is_null());
       EXPECT_EQ(install["spec"]["addonRef"]["name"], "metrics");
       EXPECT_THAT(install.dump(), HasSubstr("1.0.0"));
     }},
    {"update", &AddonOpsTest::SeedInstalled,
     [](quibctl& f, bool skip) {
       return f.UpdateAddon({.AddonName = "metrics",
                             .ClusterName = "prod",
                             .Namespace = "ns1",
                             .Version = "2.0.0",
                             .SkipPrompt = skip,
                             .Force = true});
     },
     "Updating installed addon 'metrics' for cluster 'prod'. Are you sure? [y/N]: ",
     "Addon 'metrics' in the cluster prod is being updated \n",
     [](const Json& install) {
       ASSERT_FALSE(install.is_null());
       EXPECT_EQ(install["spec"]["releaseFilter"]["ref"]["name"], "metrics.2.0.0");
     }},
    {"delete", &AddonOpsTest::SeedInstall,
     [](quibctl& f, bool skip) {
       return f.DeleteAddon({.AddonName = "metrics", .ClusterName = "prod", .Namespace = "ns1", .SkipPrompt = skip});
     },
     "Deleting installed addon 'metrics' for cluster 'prod'. Are you sure? [y/N]: ",
     "Addon 'metrics' installed in the cluster prod has been deleted\n",
     [](const Json& install) { EXPECT_TRUE(install.is_null()); }},
};

TEST_F(AddonOpsTest, ConfirmedChangeReachesTheServerLogsSuccessAndRemovesAuditLog) {
  for (const ChangeCase& c : kChangeCases) {
    SCOPED_TRACE(c.name);
    ResetServer();
    (this->*c.seed)();
    log_.err.str("");
    base::Error err = c.run(*Facade("y\n"), false);
    ASSERT_FALSE(err) << err.Text();
    EXPECT_THAT(log_.err.str(), StartsWith(c.prompt));
    EXPECT_THAT(log_.err.str(), EndsWith(c.success));
    c.check(Stored("AddonInstall", "ns1", "metrics-prod"));
    EXPECT_FALSE(Exists(AuditFile("prod")));
    EXPECT_TRUE(std::filesystem::is_directory(LogDir()));
    EXPECT_EQ(log::ProcessWriter().audit_file(), "");
  }
}

// A dry run of each change, in both modes: no question, no success message, the audit log of
// an earlier failure left as it was, nothing changed on the server, and the writes recorded.
TEST_F(AddonOpsTest, DryRunAsksNothingAuditsNothingAndChangesNothing) {
  for (clusterclient::DryRunMode mode : {clusterclient::DryRunMode::kClient, clusterclient::DryRunMode::kServer}) {
    for (const ChangeCase& c : kChangeCases) {
      SCOPED_TRACE(std::string(c.name) + " " + std::string(clusterclient::DryRunModeName(mode)));
      ResetServer();
      (this->*c.seed)();
      std::filesystem::create_directories(LogDir());
      std::ofstream(AuditFile("prod")) << "earlier\n";
      const Json before = Stored("AddonInstall", "ns1", "metrics-prod");
      log_.err.str("");
      auto dry_run = std::make_shared<clusterclient::DryRun>(mode);
      base::Error err = c.run(*Facade("n\n", dry_run), false);
      ASSERT_FALSE(err) << err.Text();
      EXPECT_EQ(in_.tellg(), 0);
      EXPECT_THAT(log_.err.str(), Not(HasSubstr("Are you sure?")));
      EXPECT_THAT(log_.err.str(), Not(HasSubstr(c.success)));
      EXPECT_EQ(Stored("AddonInstall", "ns1", "metrics-prod"), before);
      EXPECT_EQ(Slurp(AuditFile("prod")), "earlier\n");
      EXPECT_EQ(log::ProcessWriter().audit_file(), "");
      EXPECT_FALSE(dry_run->writes().empty());
    }
  }
}

TEST_F(AddonOpsTest, SkipPromptReadsNothingAndAsksNothing) {
  for (const ChangeCase& c : kChangeCases) {
    SCOPED_TRACE(c.name);
    ResetServer();
    (this->*c.seed)();
    log_.err.str("");
    base::Error err = c.run(*Facade("n\n"), true);
    ASSERT_FALSE(err) << err.Text();
    EXPECT_THAT(log_.err.str(), Not(HasSubstr("Are you sure?")));
    EXPECT_THAT(log_.err.str(), EndsWith(c.success));
    EXPECT_EQ(in_.tellg(), 0);
    c.check(Stored("AddonInstall", "ns1", "metrics-prod"));
  }
}

// Which answers confirm is the prompt's own table (confirm_test.cc); here each change refuses on
// an answer that only looks like a yes.
TEST_F(AddonOpsTest, DeclinedChangeAbortsBeforeTheServerAndLeavesTheLogDirectory) {
  for (const ChangeCase& c : kChangeCases) {
    SCOPED_TRACE(c.name);
    ResetServer();
    (this->*c.seed)();
    Json before = Stored("AddonInstall", "ns1", "metrics-prod");
    ASSERT_FALSE(server().ResetStats());
    log_.err.str("");
    base::Error err = c.run(*Facade("yes\n"), false);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.Text(), "aborted");
    EXPECT_EQ(log_.err.str(), c.prompt);
    EXPECT_EQ(AddonRequests(), 0);
    EXPECT_EQ(Stored("AddonInstall", "ns1", "metrics-prod"), before);
    EXPECT_TRUE(std::filesystem::is_directory(LogDir()));
    // Nothing was logged after the audit file was set, so there is no file yet; the audit
    // file stays set for the rest of the process.
    EXPECT_FALSE(Exists(AuditFile("prod")));
    EXPECT_EQ(log::ProcessWriter().audit_file(), AuditFile("prod"));
  }
}

TEST_F(AddonOpsTest, FailedChangeRecordsItsErrorAndKeepsTheAuditLog) {
  SeedInstalled();
  ASSERT_FALSE(server().InjectFault(R"({"verb":"patch","path":"*/addoninstalls/metrics-prod","action":"status",
                                        "code":500,"reason":"InternalError","message":"etcd is unavailable"})"));
  base::Error err = Facade("")->UpdateAddon({.AddonName = "metrics",
                                             .ClusterName = "prod",
                                             .Namespace = "ns1",
                                             .Version = "2.0.0",
                                             .SkipPrompt = true,
                                             .Force = true});
  ASSERT_TRUE(err);
  EXPECT_THAT(err.Text(), HasSubstr("etcd is unavailable"));
  EXPECT_THAT(log_.err.str(), Not(HasSubstr("is being updated")));
  EXPECT_EQ(Stored("AddonInstall", "ns1", "metrics-prod")["spec"]["releaseFilter"], nullptr);

  // The audit log was on while the client worked: it keeps the client's own detail.
  std::optional<std::string> kept = Slurp(AuditFile("prod"));
  ASSERT_TRUE(kept);
  EXPECT_THAT(*kept, HasSubstr("upgraded to AddonRelease metrics.2.0.0"));
  EXPECT_THAT(*kept, HasSubstr("/addoninstalls/metrics-prod 500"));
  EXPECT_EQ(log::ProcessWriter().audit_file(), AuditFile("prod"));

  // Another failure appends to it.
  err = Facade("")->InstallAddon(
      {.AddonName = "metrics", .ClusterName = "prod", .Namespace = "ns1", .Version = "9.9.9", .SkipPrompt = true});
  ASSERT_TRUE(err);
  EXPECT_THAT(err.Text(), HasSubstr("9.9.9"));
  kept = Slurp(AuditFile("prod"));
  ASSERT_TRUE(kept);
  EXPECT_THAT(*kept, HasSubstr("/addoninstalls/metrics-prod 500"));
  EXPECT_THAT(*kept, HasSubstr("/clusters/prod 200"));

  // Each failure's final error is in it.
  EXPECT_THAT(*kept, HasSubstr("] command failed: "));
  EXPECT_THAT(*kept, HasSubstr("etcd is unavailable\n"));
  EXPECT_THAT(*kept, HasSubstr("9.9.9"));

  // A success appends to it and leaves it: it holds the failures' records.
  err = Facade("y\n")->UpdateAddon(
      {.AddonName = "metrics", .ClusterName = "prod", .Namespace = "ns1", .Version = "2.0.0", .Force = true});
  ASSERT_FALSE(err) << err.Text();
  std::optional<std::string> after = Slurp(AuditFile("prod"));
  ASSERT_TRUE(after);
  EXPECT_THAT(*after, StartsWith(*kept));
  EXPECT_THAT(*after, HasSubstr("is being updated"));
  EXPECT_EQ(log::ProcessWriter().audit_file(), "");
}

// A link planted at the cluster's audit log is refused before anything is sent: no request, no
// line in the file it points to.
TEST_F(AddonOpsTest, PlantedLinkIsRefusedBeforeAnyRequest) {
  for (const ChangeCase& c : kChangeCases) {
    SCOPED_TRACE(c.name);
    ResetServer();
    (this->*c.seed)();
    std::filesystem::create_directories(LogDir());
    const std::string victim = dir_.Write("victim", "");
    std::filesystem::remove(AuditFile("prod"));
    std::filesystem::create_symlink(victim, AuditFile("prod"));
    auto facade = Facade("");
    ASSERT_FALSE(server().ResetStats());
    base::Error err = c.run(*facade, true);
    EXPECT_EQ(err.Text(),
              "unable to write the audit log: open " + AuditFile("prod") + ": is a symbolic link (not followed)");
    EXPECT_EQ(Requests("*"), 0);
    EXPECT_EQ(Slurp(victim), "");
    EXPECT_TRUE(std::filesystem::is_symlink(AuditFile("prod")));
  }
}

// An input stream that does something when the answer is first read: what happens while the
// question waits for the user.
class AnswerAfter : public std::streambuf {
 public:
  AnswerAfter(std::string answer, std::function<void()> act) : answer_(std::move(answer)), act_(std::move(act)) {}

 protected:
  int_type underflow() override {
    if (act_) {
      act_();
      act_ = nullptr;
      setg(answer_.data(), answer_.data(), answer_.data() + answer_.size());
    }
    return gptr() < egptr() ? traits_type::to_int_type(*gptr()) : traits_type::eof();
  }

 private:
  std::string answer_;
  std::function<void()> act_;
};

// A log entry that cannot be written before the change stops the operation there: nothing is
// changed without its record.
TEST_F(AddonOpsTest, AnAuditWriteFailureBeforeTheChangeStopsIt) {
  SeedCatalogue();
  auto facade = Facade("");
  // The audit log turns into a folder while the question waits.
  AnswerAfter answer("y\n", [&] {
    std::filesystem::remove(AuditFile("prod"));
    std::filesystem::create_directory(AuditFile("prod"));
  });
  std::streambuf* saved = in_.rdbuf();
  static_cast<std::istream&>(in_).rdbuf(&answer);
  base::Error err =
      facade->InstallAddon({.AddonName = "metrics", .ClusterName = "prod", .Namespace = "ns1", .Version = "1.0.0"});
  static_cast<std::istream&>(in_).rdbuf(saved);
  EXPECT_EQ(err.Text(), "unable to write the audit log: open " + AuditFile("prod") + ": is a directory");
  EXPECT_TRUE(Stored("AddonInstall", "ns1", "metrics-prod").is_null());
  EXPECT_EQ(Requests("*", "POST"), 0);
}

// A log entry that cannot be written after the change (here the success message, the first entry
// for the log file) fails the operation; the change stands, and the audit log keeps the failure.
TEST_F(AddonOpsTest, ALogWriteFailureAfterTheChangeFailsTheOperation) {
  SeedCatalogue();
  // The log directory exists: making it would be logged, and the write fail before the change.
  std::filesystem::create_directories(LogDir());
  auto facade = Facade("");
  log::SetFile("/dev/full");
  base::Error err = facade->InstallAddon(
      {.AddonName = "metrics", .ClusterName = "prod", .Namespace = "ns1", .Version = "1.0.0", .SkipPrompt = true});
  EXPECT_EQ(err.Text(), "unable to write the log file: write /dev/full: no space left on device");
  EXPECT_THAT(log_.err.str(), HasSubstr("Addon 'metrics' is being installed in the cluster prod\n"));
  EXPECT_FALSE(Stored("AddonInstall", "ns1", "metrics-prod").is_null());
  std::optional<std::string> kept = Slurp(AuditFile("prod"));
  ASSERT_TRUE(kept);
  EXPECT_THAT(*kept, HasSubstr("] command failed: " + err.Text() + "\n"));
}

TEST_F(AddonOpsTest, ServerErrorsComeBackAsTheClientGivesThem) {
  SeedCatalogue();
  const char* fault = R"({"verb":"create","path":"*/addoninstalls","action":"status","code":403,
                          "reason":"Forbidden","message":"installs are frozen"})";
  InstallAddonOptions options{
      .AddonName = "metrics", .ClusterName = "prod", .Namespace = "ns1", .Version = "1.0.0", .SkipPrompt = true};
  ASSERT_FALSE(server().InjectFault(fault));
  base::Error direct = NewQuibClient().CreateAddonInstall(
      {.AddonName = "metrics", .Version = "1.0.0", .ClusterName = "prod", .Namespace = "ns1"});
  ASSERT_TRUE(direct);
  EXPECT_THAT(direct.Text(), HasSubstr("installs are frozen"));
  ASSERT_FALSE(server().InjectFault(fault));
  EXPECT_EQ(Facade("")->InstallAddon(options).Text(), direct.Text());
  EXPECT_TRUE(Stored("AddonInstall", "ns1", "metrics-prod").is_null());
}

TEST_F(AddonOpsTest, SuccessMessageReachesTheLogFileAndOtherClustersKeepTheirAuditLog) {
  SeedCatalogue();
  // A second cluster's failed run is left alone by a success on another cluster.
  ASSERT_TRUE(Facade("")->InstallAddon(
      {.AddonName = "metrics", .ClusterName = "other", .Namespace = "ns1", .Version = "1.0.0", .SkipPrompt = true}));
  ASSERT_TRUE(Exists(AuditFile("other")));
  std::string log_file = dir_.File("ops.log");
  log::SetFile(log_file);
  ASSERT_FALSE(Facade("")->InstallAddon(
      {.AddonName = "metrics", .ClusterName = "prod", .Namespace = "ns1", .Version = "1.0.0", .SkipPrompt = true}));
  EXPECT_TRUE(Exists(AuditFile("other")));
  EXPECT_FALSE(Exists(AuditFile("prod")));
  std::optional<std::string> logged = Slurp(log_file);
  ASSERT_TRUE(logged);
  EXPECT_THAT(*logged, ::testing::ContainsRegex("I[0-9]{4} [0-9:.]+ +[0-9]+ addon_ops.cc:[0-9]+\\] Addon 'metrics' is "
                                                "being installed in the cluster prod\n"));
}

TEST_F(AddonOpsTest, NoClusterNameRunsWithoutAuditLog) {
  SeedCatalogue();
  base::Error err = Facade("")->InstallAddon({.AddonName = "metrics", .Version = "1.0.0", .SkipPrompt = true});
  EXPECT_TRUE(err);
  EXPECT_EQ(log::ProcessWriter().audit_file(), "");
  EXPECT_FALSE(Exists(LogDir()));
}

TEST_F(AddonOpsTest, ClusterNameWithSeparatorGetsNoAuditFileOutsideTheLogDirectory) {
  SeedCatalogue();
  (void)Facade("")->InstallAddon({.AddonName = "a", .ClusterName = "../escape", .SkipPrompt = true});
  EXPECT_EQ(log::ProcessWriter().audit_file(), "");
  EXPECT_FALSE(Exists(config_dir_ + "/escape.log"));
}

TEST_F(AddonOpsTest, QueriesAnswerWhatTheServerHolds) {
  SeedInstalled();
  SeedAddonConfig("prod-metrics", "ns1", Json{{"replicas", 2}});
  auto facade = Facade("");

  auto installed = facade->GetInstalledAddons({.ClusterName = "prod", .Namespace = "ns1"});
  ASSERT_TRUE(installed) << installed.error().Text();
  ASSERT_EQ(installed->size(), 1u);
  EXPECT_EQ((*installed)[0].AddonName, "metrics");

  auto releases = facade->GetAvailableAddons({.AddonName = "metrics"});
  ASSERT_TRUE(releases) << releases.error().Text();
  EXPECT_EQ(releases->size(), 2u);

  auto described = facade->DescribeInstalledAddon({.Name = "metrics", .ClusterName = "prod", .Namespace = "ns1"});
  ASSERT_TRUE(described) << described.error().Text();
  EXPECT_EQ(described->cluster_addon.metadata.name, "prod-metrics");

  auto available = facade->DescribeAvailableAddon({.AddonReleaseName = "metrics.2.0.0"});
  ASSERT_TRUE(available) << available.error().Text();
  EXPECT_EQ(available->release.metadata.name, "metrics.2.0.0");
  EXPECT_EQ(log_.err.str(), "");
}

TEST_F(AddonOpsTest, QueryErrorsComeBackAsTheClientGivesThem) {
  SeedInstalled();
  ASSERT_FALSE(server().InjectFault(R"({"verb":"*","path":"/apis/*","action":"status","count":-1,"code":403,
                                        "reason":"Forbidden","message":"no access"})"));
  client::QuibClient direct = NewQuibClient();
  auto facade = Facade("");
  EXPECT_EQ(testing::ErrorText(facade->GetAvailableAddons({})), testing::ErrorText(direct.ListAvailableAddons({})));
  EXPECT_EQ(testing::ErrorText(facade->GetAddonObjects()), testing::ErrorText(direct.ListAddonObjects()));
  EXPECT_EQ(testing::ErrorText(facade->GetInstalledAddons({.ClusterName = "prod"})),
            testing::ErrorText(direct.ListInstalledAddons({.ClusterName = "prod"})));
  EXPECT_EQ(testing::ErrorText(facade->DescribeInstalledAddon({.Name = "metrics", .ClusterName = "prod"})),
            testing::ErrorText(direct.DescribeInstalledAddon({.AddonName = "metrics", .ClusterName = "prod"})));
  EXPECT_THAT(testing::ErrorText(facade->GetAddonObjects()), HasSubstr("no access"));
}

TEST_F(AddonOpsTest, AvailableAddonsSortByReleaseNameThenAddonThenVersion) {
  SeedAddon("metrics");
  SeedAddon("a");
  SeedRelease("metrics", "v2.0.0", "metrics-a");
  SeedRelease("metrics", "v1.0.0", "metrics-b");
  SeedRelease("Z", "v1", "Z-rel");
  SeedRelease("a", "v10", "same");
  auto list = Facade("")->GetAvailableAddons({});
  ASSERT_TRUE(list) << list.error().Text();
  std::vector<std::string> keys;
  for (const auto& i : *list) keys.push_back(i.AddonReleaseName + "|" + i.AddonName + "|" + i.Version);
  // Byte order: upper case before lower case.
  EXPECT_THAT(keys, ElementsAre("Z-rel|Z|v1", "metrics-a|metrics|v2.0.0", "metrics-b|metrics|v1.0.0", "same|a|v10"));
}

TEST_F(AddonOpsTest, AddonObjectsSortByNamespaceThenName) {
  SeedAddon("b");
  SeedAddon("c");
  SeedAddon("B");
  auto list = Facade("")->GetAddonObjects();
  ASSERT_TRUE(list) << list.error().Text();
  std::vector<std::string> names;
  for (const auto& i : *list) names.push_back(i.AddonName);
  EXPECT_THAT(names, ElementsAre("B", "b", "c"));
}

TEST_F(AddonOpsTest, InstalledAddonsSortByAddonNameAlone) {
  SeedCluster("prod", "ns1");
  // The ClusterAddons' own names sort the other way round.
  SeedClusterAddon({.cluster = "prod", .addon = "y", .name = "a-prod"});
  SeedClusterAddon({.cluster = "prod", .addon = "x", .name = "b-prod"});
  SeedClusterAddon({.cluster = "prod", .addon = "a", .name = "c-prod"});
  auto list = Facade("")->GetInstalledAddons({.ClusterName = "prod", .Namespace = "ns1"});
  ASSERT_TRUE(list) << list.error().Text();
  std::vector<std::string> names;
  for (const auto& i : *list) names.push_back(i.AddonName);
  EXPECT_THAT(names, ElementsAre("a", "x", "y"));
}

TEST_F(AddonOpsTest, EmptyListsAreEmptyAndNoError) {
  SeedCluster("prod", "ns1");
  auto facade = Facade("");
  auto available = facade->GetAvailableAddons({});
  ASSERT_TRUE(available) << available.error().Text();
  EXPECT_THAT(*available, IsEmpty());
  auto installed = facade->GetInstalledAddons({.ClusterName = "prod", .Namespace = "ns1"});
  ASSERT_TRUE(installed) << installed.error().Text();
  EXPECT_THAT(*installed, IsEmpty());
}

TEST_F(AddonOpsTest, TimeoutOverrideIsRestoredToThirtySeconds) {
  auto facade = Facade("");
  std::function<void()> restore = facade->restoreAfterSettingTimeout(client::Duration(5000));
  EXPECT_EQ(facade->quibClient().options().timeout, client::Duration(5000));
  restore();
  EXPECT_EQ(facade->quibClient().options().timeout, client::Duration(30000));
}

}  // namespace
}  // namespace addon::quibctl
