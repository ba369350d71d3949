// The migration's questions, audit log and client call over a fake addon client.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "test_util.h"

namespace addon::quibctl {
namespace {

using ::testing::ElementsAre;
using testing::Exists;
using testing::FakeAddonClient;
using ::testing::IsEmpty;

constexpr const char* kNoVersion =
    "No --version or --addon-release-name provided. Data values will NOT be validated against any AddonRelease "
    "schema.";
constexpr const char* kNoVersionQuestion = "\nDo you want to continue without schema validation? [y/N]: ";
constexpr const char* kNoFile =
    "No --config-file specified. Using data values from the legacy PackageInstall resource.";
constexpr const char* kNoFileQuestion = "\nDo you want to continue using legacy data values? [y/N]: ";
constexpr const char* kSummary = "Migrating the installed PackageInstall 'pkgi' for cluster 'prod'.";
constexpr const char* kSummaryQuestion = "\nAre you sure you want to continue? [y/N]: ";
constexpr const char* kSuccess = "PackageInstall 'pkgi' in the cluster prod is being migrated \n";

class MigrateTest : public ::testing::Test {
 protected:
  std::unique_ptr<quibctl> Facade(const std::string& answers) {
    in_.str(answers);
    in_.clear();
    return testing::FakeFacade(config_dir_, state_, in_, log_.err);
  }
  static MigratePkgiOptions Options() {
    return {.PkgiName = "pkgi",
            .PkgiNamespace = "tkg-system",
            .AddonName = "metrics",
            .Version = "",
            .AddonReleaseName = "",
            .ClusterName = "prod",
            .Namespace = "ns1",
            .ConfigFile = "",
            .SkipPrompt = false};
  }
  std::string AuditFile() const { return config_dir_ + "/logs/prod.log"; }

  testing::LoggerState log_;
  testing::ScratchDir dir_;
  std::string config_dir_ = dir_.File("quib");
  std::shared_ptr<FakeAddonClient::State> state_ = std::make_shared<FakeAddonClient::State>();
  std::istringstream in_;
};

TEST_F(MigrateTest, AsksEveryMissingChoiceThenTheSummary) {
  ASSERT_FALSE(Facade("y\nY\ny\n")->MigratePkgi(Options()));
  EXPECT_EQ(log_.err.str(), std::string(kNoVersion) + kNoVersionQuestion + kNoFile + kNoFileQuestion + kSummary +
                                kSummaryQuestion + kSuccess);
  ASSERT_TRUE(state_->migrate);
  const client::MigratePKGIOptions& m = *state_->migrate;
  EXPECT_EQ(m.PkgiName, "pkgi");
  EXPECT_EQ(m.PkgiNamespace, "tkg-system");
  EXPECT_EQ(m.AddonName, "metrics");
  EXPECT_EQ(m.ClusterName, "prod");
  EXPECT_EQ(m.Namespace, "ns1");
  ASSERT_TRUE(state_->audit_at_call);  // the audit log was on during the migration
  EXPECT_FALSE(Exists(AuditFile()));
  EXPECT_EQ(log::ProcessWriter().audit_file(), "");
}

TEST_F(MigrateTest, VersionAndFileGivenAsksOnlyTheSummary) {
  MigratePkgiOptions o = Options();
  o.Version = "v1.2.0";
  o.ConfigFile = "values.yaml";
  ASSERT_FALSE(Facade("y\n")->MigratePkgi(o));
  EXPECT_EQ(log_.err.str(), std::string(kSummary) + kSummaryQuestion + kSuccess);
  EXPECT_EQ(state_->migrate->Version, "v1.2.0");
  EXPECT_EQ(state_->migrate->ConfigFile, "values.yaml");

  // A release name alone also counts as a choice of schema.
  log_.err.str("");
  o.Version = "";
  o.AddonReleaseName = "metrics-1";
  o.ConfigFile = "";
  ASSERT_FALSE(Facade("y\ny\n")->MigratePkgi(o));
  EXPECT_EQ(log_.err.str(), std::string(kNoFile) + kNoFileQuestion + kSummary + kSummaryQuestion + kSuccess);
  EXPECT_EQ(state_->migrate->AddonReleaseName, "metrics-1");
}

TEST_F(MigrateTest, SkipPromptLogsTheStatementsAndReadsNothing) {
  MigratePkgiOptions o = Options();
  o.SkipPrompt = true;
  ASSERT_FALSE(Facade("n\n")->MigratePkgi(o));
  EXPECT_EQ(in_.tellg(), 0);
  EXPECT_EQ(log_.err.str(), std::string(kNoVersion) + "\n" + kNoFile + "\n" + kSummary +
                                " Proceeding automatically (--yes flag set).\n" + kSuccess);
}

TEST_F(MigrateTest, FirstRefusalEndsBeforeTheClientAndKeepsTheAuditLog) {
  // Refusing question 1, 2 or 3 stops right there.
  const char* answers[] = {"n\n", "y\n\n", "y\ny\nyes\n"};
  for (int refused = 0; refused < 3; ++refused) {
    SCOPED_TRACE(refused);
    log_.err.str("");
    EXPECT_EQ(Facade(answers[refused])->MigratePkgi(Options()).Text(), "aborted");
    std::string asked = log_.err.str();
    EXPECT_EQ(asked.find(kNoFile) != std::string::npos, refused >= 1);
    EXPECT_EQ(asked.find(kSummary) != std::string::npos, refused >= 2);
    EXPECT_THAT(state_->calls, IsEmpty());
    EXPECT_EQ(log::ProcessWriter().audit_file(), AuditFile());
  }
}

TEST_F(MigrateTest, FailedMigrationKeepsItsEntries) {
  MigratePkgiOptions o = Options();
  o.SkipPrompt = true;
  state_->error = base::Wrap(base::Error("timed out"), "PackageInstall did not reconcile");
  EXPECT_EQ(Facade("")->MigratePkgi(o).Text(), "PackageInstall did not reconcile: timed out");
  std::optional<std::string> kept = testing::Slurp(AuditFile());
  ASSERT_TRUE(kept);
  // The --yes statements and the client's own entry, each with its header.
  EXPECT_THAT(*kept, ::testing::HasSubstr("] No --version or --addon-release-name provided."));
  EXPECT_THAT(*kept, ::testing::HasSubstr("] fake client: MigratePackageInstall\n"));
  EXPECT_EQ(log_.err.str().find("is being migrated"), std::string::npos);
}

}  // namespace
}  // namespace addon::quibctl
