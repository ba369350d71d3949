// The migration's questions, audit log and client call, over the real addon client and the test
// API server. The add-on to migrate to is not in the catalogue, so every migration that gets
// past its questions fails at the client's first check: the questions and the audit log are
// what is under test here (a whole migration is the client's and the e2e tests' part).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "test_util.h"

namespace addon::quibctl {
namespace {

using testing::Exists;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr const char* kNoVersion =
    "No --version or --addon-release-name provided. Data values will NOT be validated against any AddonRelease "
    "schema.";
constexpr const char* kNoVersionQuestion = "\nDo you want to continue without schema validation? [y/N]: ";
constexpr const char* kNoFile =
    "No --config-file specified. Using data values from the legacy PackageInstall resource.";
constexpr const char* kNoFileQuestion = "\nDo you want to continue using legacy data values? [y/N]: ";
constexpr const char* kSummary = "Migrating the installed PackageInstall 'pkgi' for cluster 'prod'.";
constexpr const char* kSummaryQuestion = "\nAre you sure you want to continue? [y/N]: ";
constexpr const char* kNoAddon = "addon metrics does not exist";

class MigrateTest : public testing::FacadeSuite {
 protected:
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
  std::string AuditFile() const { return FacadeSuite::AuditFile("prod"); }
  // The client's first check, which names the add-on of the options.
  long AddonLookups() { return Requests("*/addons/metrics"); }
};

TEST_F(MigrateTest, AsksEveryMissingChoiceThenTheSummaryThenCallsTheClient) {
  base::Error err = Facade("y\nY\ny\n")->MigratePkgi(Options());
  EXPECT_THAT(err.Text(), StartsWith(kNoAddon));
  EXPECT_EQ(log_.err.str(),
            std::string(kNoVersion) + kNoVersionQuestion + kNoFile + kNoFileQuestion + kSummary + kSummaryQuestion);
  EXPECT_GE(AddonLookups(), 1);
  // The audit log was on during the migration, and is kept after its failure.
  EXPECT_TRUE(Exists(AuditFile()));
  EXPECT_EQ(log::ProcessWriter().audit_file(), AuditFile());
}

TEST_F(MigrateTest, VersionAndFileGivenAsksOnlyTheSummary) {
  MigratePkgiOptions o = Options();
  o.Version = "v1.2.0";
  o.ConfigFile = "values.yaml";
  EXPECT_THAT(Facade("y\n")->MigratePkgi(o).Text(), StartsWith(kNoAddon));
  EXPECT_EQ(log_.err.str(), std::string(kSummary) + kSummaryQuestion);

  // A release name alone also counts as a choice of schema.
  log_.err.str("");
  o.Version = "";
  o.AddonReleaseName = "metrics-1";
  o.ConfigFile = "";
  EXPECT_THAT(Facade("y\ny\n")->MigratePkgi(o).Text(), StartsWith(kNoAddon));
  EXPECT_EQ(log_.err.str(), std::string(kNoFile) + kNoFileQuestion + kSummary + kSummaryQuestion);
}

TEST_F(MigrateTest, SkipPromptLogsTheStatementsAndReadsNothing) {
  MigratePkgiOptions o = Options();
  o.SkipPrompt = true;
  EXPECT_THAT(Facade("n\n")->MigratePkgi(o).Text(), StartsWith(kNoAddon));
  EXPECT_EQ(in_.tellg(), 0);
  EXPECT_EQ(log_.err.str(), std::string(kNoVersion) + "\n" + kNoFile + "\n" + kSummary +
                                " Proceeding automatically (--yes flag set).\n");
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
    EXPECT_EQ(AddonRequests(), 0);
    EXPECT_EQ(log::ProcessWriter().audit_file(), AuditFile());
  }
}

TEST_F(MigrateTest, FailedMigrationKeepsItsEntries) {
  MigratePkgiOptions o = Options();
  o.SkipPrompt = true;
  ASSERT_FALSE(server().InjectFault(R"({"verb":"get","path":"*/addons/metrics","action":"status","count":-1,"code":500,
                                        "reason":"InternalError","message":"etcd is unavailable"})"));
  base::Error err = Facade("")->MigratePkgi(o);
  // A server failure is not an absent add-on.
  EXPECT_THAT(err.Text(), StartsWith("unable to read addon metrics: "));
  EXPECT_THAT(err.Text(), HasSubstr("etcd is unavailable"));
  std::optional<std::string> kept = testing::Slurp(AuditFile());
  ASSERT_TRUE(kept);
  // The --yes statements and the client's own entries, each with its header.
  EXPECT_THAT(*kept, HasSubstr("] No --version or --addon-release-name provided."));
  EXPECT_THAT(*kept, HasSubstr("/addons/metrics 500"));
  EXPECT_EQ(log_.err.str().find("is being migrated"), std::string::npos);
}

}  // namespace
}  // namespace addon::quibctl
