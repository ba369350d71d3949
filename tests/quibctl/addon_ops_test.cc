// Operations on installed add-ons and the catalogue, over a fake addon client.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "test_util.h"

namespace addon::quibctl {
namespace {

using ::testing::ElementsAre;
using testing::Exists;
using testing::FakeAddonClient;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::Slurp;

class AddonOpsTest : public ::testing::Test {
 protected:
  std::unique_ptr<quibctl> Facade(const std::string& answers) {
    in_.str(answers);
    in_.clear();
    return testing::FakeFacade(config_dir_, state_, in_, log_.err);
  }
  std::string LogDir() const { return config_dir_ + "/logs"; }
  std::string AuditFile(const std::string& cluster) const { return LogDir() + "/" + cluster + ".log"; }

  testing::LoggerState log_;
  testing::ScratchDir dir_;
  std::string config_dir_ = dir_.File("quib");
  std::shared_ptr<FakeAddonClient::State> state_ = std::make_shared<FakeAddonClient::State>();
  std::istringstream in_;
};

// One row per operation that changes an installed add-on.
struct ChangeCase {
  const char* name;
  std::function<base::Error(quibctl&, bool skip)> run;
  const char* prompt;
  const char* success;
};

const ChangeCase kChangeCases[] = {
    {"install",
     [](quibctl& f, bool skip) {
       return f.InstallAddon({.AddonName = "metrics",
                              .ClusterName = "prod",
                              .Namespace = "ns1",
                              .ConfigFile = "values.yaml",
                              .Version = "v1.2.0",
                              .AddonReleaseName = "rel",
                              .SkipPrompt = skip});
     },
     "Installing addon 'metrics' for cluster 'prod'. Are you sure? [y/N]: ",
     "Addon 'metrics' is being installed in the cluster prod\n"},
    {"update",
     [](quibctl& f, bool skip) {
       return f.UpdateAddon({.AddonName = "metrics",
                             .ClusterName = "prod",
                             .Namespace = "ns1",
                             .ConfigFile = "values.yaml",
                             .Version = "v1.2.0",
                             .AddonReleaseName = "rel",
                             .SkipPrompt = skip,
                             .Force = true});
     },
     "Updating installed addon 'metrics' for cluster 'prod'. Are you sure? [y/N]: ",
     "Addon 'metrics' in the cluster prod is being updated \n"},
    {"delete",
     [](quibctl& f, bool skip) {
       return f.DeleteAddon({.AddonName = "metrics", .ClusterName = "prod", .Namespace = "ns1", .SkipPrompt = skip});
     },
     "Deleting installed addon 'metrics' for cluster 'prod'. Are you sure? [y/N]: ",
     "Addon 'metrics' installed in the cluster prod has been deleted\n"},
};

TEST_F(AddonOpsTest, ConfirmedChangeCallsClientLogsSuccessAndRemovesAuditLog) {
  for (const ChangeCase& c : kChangeCases) {
    SCOPED_TRACE(c.name);
    log_.err.str("");
    state_->calls.clear();
    auto facade = Facade("y\n");
    EXPECT_FALSE(c.run(*facade, false));
    EXPECT_EQ(log_.err.str(), std::string(c.prompt) + c.success);
    EXPECT_EQ(state_->calls.size(), 1u);
    // The audit file was on while the client worked, and is gone and off afterwards.
    ASSERT_TRUE(state_->audit_at_call.has_value());
    EXPECT_THAT(*state_->audit_at_call, HasSubstr("fake client"));
    EXPECT_FALSE(Exists(AuditFile("prod")));
    EXPECT_EQ(log::ProcessWriter().audit_file(), "");
  }
}

TEST_F(AddonOpsTest, ChangesPassTheirOptionsToTheClient) {
  for (const ChangeCase& c : kChangeCases) ASSERT_FALSE(c.run(*Facade(""), true)) << c.name;

  ASSERT_TRUE(state_->create);
  EXPECT_EQ(state_->create->AddonName, "metrics");
  EXPECT_EQ(state_->create->Version, "v1.2.0");
  EXPECT_EQ(state_->create->AddonReleaseName, "rel");
  EXPECT_EQ(state_->create->AddonReleaseNamespace, "");
  EXPECT_EQ(state_->create->AddonConfigName, "");
  EXPECT_EQ(state_->create->ClusterName, "prod");
  EXPECT_EQ(state_->create->Namespace, "ns1");
  EXPECT_EQ(state_->create->ConfigFile, "values.yaml");

  ASSERT_TRUE(state_->update);
  EXPECT_EQ(state_->update->AddonName, "metrics");
  EXPECT_EQ(state_->update->ClusterName, "prod");
  EXPECT_EQ(state_->update->Namespace, "ns1");
  EXPECT_EQ(state_->update->UpdateConfigFile, "values.yaml");
  EXPECT_EQ(state_->update->UpdateVersion, "v1.2.0");
  EXPECT_EQ(state_->update->UpdateAddonReleaseName, "rel");
  EXPECT_TRUE(state_->update->Force);

  ASSERT_TRUE(state_->remove);
  EXPECT_EQ(state_->remove->AddonName, "metrics");
  EXPECT_EQ(state_->remove->ClusterName, "prod");
  EXPECT_EQ(state_->remove->Namespace, "ns1");
}

TEST_F(AddonOpsTest, SkipPromptReadsNothingAndAsksNothing) {
  for (const ChangeCase& c : kChangeCases) {
    SCOPED_TRACE(c.name);
    log_.err.str("");
    auto facade = Facade("n\n");
    EXPECT_FALSE(c.run(*facade, true));
    EXPECT_EQ(log_.err.str(), c.success);
    EXPECT_EQ(in_.tellg(), 0);
  }
}

// Which answers confirm is the prompt's own table (confirm_test.cc); here each change refuses on
// an answer that only looks like a yes.
TEST_F(AddonOpsTest, DeclinedChangeAbortsBeforeTheClientAndLeavesTheLogDirectory) {
  for (const ChangeCase& c : kChangeCases) {
    SCOPED_TRACE(c.name);
    log_.err.str("");
    auto facade = Facade("yes\n");
    base::Error err = c.run(*facade, false);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.Text(), "aborted");
    EXPECT_EQ(log_.err.str(), c.prompt);
    EXPECT_THAT(state_->calls, IsEmpty());
    EXPECT_TRUE(std::filesystem::is_directory(LogDir()));
    // Nothing was logged after the audit file was set, so there is no file yet; the audit
    // file stays set for the rest of the process.
    EXPECT_FALSE(Exists(AuditFile("prod")));
    EXPECT_EQ(log::ProcessWriter().audit_file(), AuditFile("prod"));
  }
}

TEST_F(AddonOpsTest, FailedChangeKeepsTheAuditLogUntilASuccess) {
  state_->error = base::Wrap(base::Error("connection refused"), "unable to get cluster client");
  base::Error err = Facade("")->InstallAddon({.AddonName = "metrics", .ClusterName = "prod", .SkipPrompt = true});
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text(), "unable to get cluster client: connection refused");
  EXPECT_EQ(log_.err.str(), "");  // no success message, and level 6 stays off the console

  std::optional<std::string> kept = Slurp(AuditFile("prod"));
  ASSERT_TRUE(kept);
  EXPECT_THAT(*kept, HasSubstr("fake client: CreateAddonInstall\n"));
  EXPECT_EQ(log::ProcessWriter().audit_file(), AuditFile("prod"));

  // Another failure appends; the next success writes its message there, then deletes the file.
  EXPECT_TRUE(Facade("")->DeleteAddon({.AddonName = "metrics", .ClusterName = "prod", .SkipPrompt = true}));
  state_->error = base::Error();
  ASSERT_FALSE(Facade("y\n")->UpdateAddon({.AddonName = "metrics", .ClusterName = "prod"}));
  ASSERT_TRUE(state_->audit_at_call);
  EXPECT_THAT(*state_->audit_at_call, HasSubstr("CreateAddonInstall"));
  EXPECT_THAT(*state_->audit_at_call, HasSubstr("DeleteInstalledAddon"));
  EXPECT_THAT(*state_->audit_at_call, HasSubstr("UpdateAddonInstall"));
  EXPECT_FALSE(Exists(AuditFile("prod")));
  EXPECT_EQ(log::ProcessWriter().audit_file(), "");
}

TEST_F(AddonOpsTest, SuccessMessageReachesTheAuditLogBeforeItIsRemoved) {
  // A second cluster's failed run is left alone by a success on another cluster.
  state_->error = base::Error("boom");
  ASSERT_TRUE(Facade("")->InstallAddon({.AddonName = "a", .ClusterName = "other", .SkipPrompt = true}));
  ASSERT_TRUE(Exists(AuditFile("other")));
  state_->error = base::Error();
  std::string log_file = dir_.File("ops.log");
  log::SetFile(log_file);
  ASSERT_FALSE(Facade("")->InstallAddon({.AddonName = "metrics", .ClusterName = "prod", .SkipPrompt = true}));
  EXPECT_TRUE(Exists(AuditFile("other")));
  EXPECT_FALSE(Exists(AuditFile("prod")));
  std::optional<std::string> logged = Slurp(log_file);
  ASSERT_TRUE(logged);
  EXPECT_THAT(*logged, ::testing::MatchesRegex("I[0-9]{4} [0-9:.]+ addon_ops.cc:[0-9]+\\] Addon 'metrics' is "
                                               "being installed in the cluster prod\n"));
}

TEST_F(AddonOpsTest, NoClusterNameRunsWithoutAuditLog) {
  state_->error = base::Error("cluster name is required");
  base::Error err = Facade("")->InstallAddon({.AddonName = "metrics", .SkipPrompt = true});
  EXPECT_EQ(err.Text(), "cluster name is required");
  EXPECT_EQ(log::ProcessWriter().audit_file(), "");
  EXPECT_FALSE(Exists(LogDir()));
}

TEST_F(AddonOpsTest, ClusterNameWithSeparatorGetsNoAuditFileOutsideTheLogDirectory) {
  ASSERT_FALSE(Facade("")->InstallAddon({.AddonName = "a", .ClusterName = "../escape", .SkipPrompt = true}));
  EXPECT_EQ(log::ProcessWriter().audit_file(), "");
  EXPECT_EQ(state_->create->ClusterName, "../escape");
}

TEST_F(AddonOpsTest, QueriesPassTheirOptions) {
  auto facade = Facade("");
  ASSERT_TRUE(facade->GetInstalledAddons({.ClusterName = "prod", .Namespace = "ns1"}));
  EXPECT_EQ(state_->list_installed->ClusterName, "prod");
  EXPECT_EQ(state_->list_installed->Namespace, "ns1");

  ASSERT_TRUE(facade->GetAvailableAddons({.AddonName = "metrics"}));
  EXPECT_EQ(state_->list_available->AddonName, "metrics");

  auto installed = facade->DescribeInstalledAddon(
      {.Name = "metrics", .ClusterName = "prod", .Namespace = "ns1", .ExportConfigValues = true});
  ASSERT_TRUE(installed);
  EXPECT_EQ(installed->cluster_addon.metadata.name, "prod-metrics");
  EXPECT_EQ(state_->describe_installed->AddonName, "metrics");
  EXPECT_EQ(state_->describe_installed->Namespace, "ns1");
  EXPECT_TRUE(state_->describe_installed->ExportConfigValues);

  auto available = facade->DescribeAvailableAddon(
      {.Name = "", .Version = "", .AddonReleaseName = "metrics-1", .ExportConfigSchema = true});
  ASSERT_TRUE(available);
  EXPECT_EQ(available->default_values, "key: value\n");
  EXPECT_EQ(state_->describe_available->AddonReleaseName, "metrics-1");
  EXPECT_TRUE(state_->describe_available->ExportConfigSchema);
  EXPECT_EQ(log_.err.str(), "");
}

TEST_F(AddonOpsTest, QueryErrorsComeBackUnchanged) {
  state_->error = base::Wrap(base::Error("forbidden"), "failed to list addons");
  auto facade = Facade("");
  EXPECT_EQ(testing::ErrorText(facade->GetAvailableAddons({})), "failed to list addons: forbidden");
  EXPECT_EQ(testing::ErrorText(facade->GetAddonObjects()), "failed to list addons: forbidden");
  EXPECT_EQ(testing::ErrorText(facade->GetInstalledAddons({})), "failed to list addons: forbidden");
  EXPECT_EQ(testing::ErrorText(facade->DescribeInstalledAddon({})), "failed to list addons: forbidden");
}

std::vector<std::string> Keys(const std::vector<client::AvailableAddonInfo>& list) {
  std::vector<std::string> keys;
  for (const auto& i : list) keys.push_back(i.AddonReleaseName + "|" + i.AddonName + "|" + i.Version);
  return keys;
}

TEST_F(AddonOpsTest, AvailableAddonsSortByReleaseNameThenAddonThenVersion) {
  state_->available = {
      {.AddonName = "metrics", .Version = "v2.0.0", .AddonReleaseName = "metrics-a"},
      {.AddonName = "metrics", .Version = "v1.0.0", .AddonReleaseName = "metrics-b"},
      {.AddonName = "b", .Version = "v2", .AddonReleaseName = "same"},
      {.AddonName = "a", .Version = "v9", .AddonReleaseName = "same"},
      {.AddonName = "a", .Version = "v10", .AddonReleaseName = "same"},
      {.AddonName = "Z", .Version = "v1", .AddonReleaseName = "metrics-a"},
  };
  auto list = Facade("")->GetAvailableAddons({});
  ASSERT_TRUE(list);
  // Byte order: upper case before lower case, "v10" before "v9".
  EXPECT_THAT(Keys(*list), ElementsAre("metrics-a|Z|v1", "metrics-a|metrics|v2.0.0", "metrics-b|metrics|v1.0.0",
                                       "same|a|v10", "same|a|v9", "same|b|v2"));
}

TEST_F(AddonOpsTest, AddonObjectsSortByNamespaceThenName) {
  state_->objects = {{.AddonName = "b", .Namespace = "ns2"},
                     {.AddonName = "c", .Namespace = "ns1"},
                     {.AddonName = "a", .Namespace = "ns2"},
                     {.AddonName = "B", .Namespace = "ns1"}};
  auto list = Facade("")->GetAddonObjects();
  ASSERT_TRUE(list);
  std::vector<std::string> keys;
  for (const auto& i : *list) keys.push_back(i.Namespace + "/" + i.AddonName);
  EXPECT_THAT(keys, ElementsAre("ns1/B", "ns1/c", "ns2/a", "ns2/b"));
}

TEST_F(AddonOpsTest, InstalledAddonsSortByAddonNameAlone) {
  state_->installed = {{.Name = "x-c2", .Namespace = "ns2", .AddonName = "x"},
                       {.Name = "y-c1", .Namespace = "ns1", .AddonName = "y"},
                       {.Name = "x-c1", .Namespace = "ns1", .AddonName = "x"},
                       {.Name = "a-c3", .Namespace = "ns9", .AddonName = "a"}};
  auto list = Facade("")->GetInstalledAddons({});
  ASSERT_TRUE(list);
  std::vector<std::string> names;
  for (const auto& i : *list) names.push_back(i.AddonName);
  EXPECT_THAT(names, ElementsAre("a", "x", "x", "y"));
}

TEST_F(AddonOpsTest, EmptyListsAreEmptyAndNoError) {
  auto facade = Facade("");
  auto available = facade->GetAvailableAddons({});
  ASSERT_TRUE(available);
  EXPECT_THAT(*available, IsEmpty());
  auto installed = facade->GetInstalledAddons({});
  ASSERT_TRUE(installed);
  EXPECT_THAT(*installed, IsEmpty());
}

TEST_F(AddonOpsTest, TimeoutOverrideIsRestoredToThirtySeconds) {
  auto facade = Facade("");
  std::function<void()> restore = facade->restoreAfterSettingTimeout(client::Duration(5000));
  EXPECT_EQ(state_->timeout, client::Duration(5000));
  restore();
  EXPECT_EQ(state_->timeout, client::Duration(30000));
}

}  // namespace
}  // namespace addon::quibctl
