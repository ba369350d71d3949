// --dry-run with the built binary: the YAML it prints, that nothing reaches the store, that no
// question is asked, no audit log kept and no wait waited, and what it refuses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e/harness.h"

namespace addon::e2e {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Runs install and repository-install commands against one test API server shared by the suite,
// then compares the printed output with what the server holds and which requests it logged. A test
// gets its own Home with a values.yaml, and a rollback afterwards undoes what it stored. Request
// counts accumulate on the server, so a test that checks them calls ResetStats first and runs the
// command after it. Client mode is told from server mode by those counts: client mode sends no
// write, while server mode sends writes marked dryRun=All.
class DryRunTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The suite takes ownership of the raw pointer here and gives it up in TearDownTestSuite,
    // because the server has to outlive each fixture object.
    server_ = StartServer({ReadFileOr(ADDON_SOURCE_DIR "/tests/e2e/catalogue.json")}).release();
    ASSERT_NE(server_, nullptr);
  }
  static void TearDownTestSuite() { delete server_; }
  void TearDown() override { ASSERT_FALSE(server_->Rollback()); }
  void SetUp() override {
    // Clears faults that an earlier test may have injected, before Home and the command under test
    // use the server.
    ASSERT_FALSE(server_->ClearFaults());
    // A fresh Home per test matters to the audit log check: a folder left by an earlier command
    // that really wrote would make it fail.
    home_ = std::make_unique<Home>(*server_, "team-a");
    WriteText(home_->WorkPath("values.yaml"), "replicas: 2\n");
  }

  codec::Json Get(const std::string& kind, const std::string& ns, const std::string& name) const {
    return GetObject(*server_, AddonAPI(), kind, ns, name);
  }
  long Count(const std::string& method, const std::string& glob = "*") const {
    // A count that can't be read becomes -1, so it doesn't pass for the zero that a test expects.
    return server_->RequestCount(method, glob).value_or(-1);
  }
  // Dry-run writes are included, since the server counts requests whether or not they store
  // something.
  long Writes() const { return Count("POST") + Count("PUT") + Count("PATCH") + Count("DELETE"); }
  // Requests of the method that asked for a server-side dry run.
  long DryRunRequests(const std::string& method) const {
    long n = 0;
    codec::Json log = ParseOrNull(server_->Requests().value_or("[]"));
    for (const codec::Json& entry : log) {
      // Both fields default to an empty string, so an entry without a query is skipped instead of
      // throwing.
      if (entry.value("method", "") == method && entry.value("query", "").find("dryRun=All") != std::string::npos) ++n;
    }
    return n;
  }

  static testapiserver::TestApiServer* server_;
  std::unique_ptr<Home> home_;
};

testapiserver::TestApiServer* DryRunTest::server_ = nullptr;

// Without --yes and with nothing on standard input: a question would fail with "aborted".
TEST_F(DryRunTest, InstallCreateInBothModesPrintsTheObjectsAndStoresNothing) {
  for (const char* flag : {"--dry-run", "--dry-run=client", "--dry-run=server"}) {
    SCOPED_TRACE(flag);
    // Needed on each pass, or the counts of one mode would be added to those of the next.
    ASSERT_FALSE(server_->ResetStats());
    const bool server_mode = std::string(flag) == "--dry-run=server";
    Outcome r =
        home_->Exec({"install", "create", "web", "--cluster-name", "c1", "-v", "1.0.0", "-f", "values.yaml", flag});
    ASSERT_EQ(r.code, 0) << r.err;
    // No question, no success message: the documents are the output.
    EXPECT_EQ(r.err, "");
    EXPECT_THAT(r.out, StartsWith("---\napiVersion: " + AddonAPI() + "\nkind: AddonConfig\nmetadata:\n"));
    // The first document's marker sits at offset 0 with no newline before it, so this search skips
    // it and finds the one that opens the second document.
    const size_t second = r.out.find("\n---\n");
    ASSERT_NE(second, std::string::npos) << r.out;
    // From install web on cluster c1 come two names in opposite order: web-c1 for the AddonInstall
    // and c1-web for the AddonConfig.
    EXPECT_THAT(r.out.substr(second), AllOf(HasSubstr("kind: AddonInstall\n"), HasSubstr("  name: web-c1\n"),
                                            HasSubstr("  addonConfigNameTemplate: c1-web\n")));
    EXPECT_THAT(r.out, HasSubstr("  values:\n    replicas: 2\n"));
    // Only the server's answer carries what the server sets.
    if (server_mode) {
      EXPECT_THAT(r.out, HasSubstr("\n  uid: "));
    } else {
      EXPECT_THAT(r.out, Not(HasSubstr("\n  uid: ")));
    }
    // Server mode posts two objects, the AddonConfig and the AddonInstall.
    EXPECT_EQ(Count("POST"), server_mode ? 2 : 0);
    EXPECT_EQ(DryRunRequests("POST"), server_mode ? 2 : 0) << "each write asks for a server-side dry run";
    // Equality with the POST count means that PUT, PATCH and DELETE add up to zero.
    EXPECT_EQ(Writes(), Count("POST"));
    EXPECT_TRUE(Get("AddonConfig", "team-a", "c1-web").is_null());
    EXPECT_TRUE(Get("AddonInstall", "team-a", "web-c1").is_null());
    // No audit log: not even its folder.
    EXPECT_FALSE(Exists(home_->LogDir()));
  }
}

TEST_F(DryRunTest, InstallDeleteShowsTheDeletionsWithoutWaitingOrDeleting) {
  Outcome created =
      home_->Exec({"install", "create", "web", "--cluster-name", "c1", "-v", "1.0.0", "-f", "values.yaml", "--yes"});
  ASSERT_EQ(created.code, 0) << created.err;
  // Without an existing ClusterAddon the delete would have nothing to wait for, and returning at
  // once would prove nothing.
  ASSERT_TRUE(WaitForObject(*server_, AddonAPI(), "ClusterAddon", "team-a", "c1-web"));

  // A real deletion would wait for the ClusterAddon to go (it stays: nothing is deleted) for
  // up to ten minutes.
  Outcome r = home_->Exec({"install", "delete", "web", "--cluster-name", "c1", "--dry-run"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The whole output is compared, which also fixes the order: AddonInstall first, then
  // AddonConfig.
  EXPECT_EQ(r.out, "---\napiVersion: " + AddonAPI() +
                       "\nkind: AddonInstall\nname: web-c1\nnamespace: team-a\noperation: delete\n"
                       "---\napiVersion: " +
                       AddonAPI() + "\nkind: AddonConfig\nname: c1-web\nnamespace: team-a\noperation: delete\n");
  // What would be done, not what is done.
  EXPECT_EQ(r.err, "would delete AddonConfig c1-web under namespace team-a\n");
  EXPECT_TRUE(Get("AddonInstall", "team-a", "web-c1").is_object());
  EXPECT_TRUE(Get("ClusterAddon", "team-a", "c1-web").is_object());
  EXPECT_TRUE(Get("AddonConfig", "team-a", "c1-web").is_object());

  // What the server answers to the deletions it was asked to check.
  ASSERT_FALSE(server_->ResetStats());
  Outcome server = home_->Exec({"install", "delete", "web", "--cluster-name", "c1", "--dry-run=server"});
  ASSERT_EQ(server.code, 0) << server.err;
  EXPECT_EQ(DryRunRequests("DELETE"), 2);
  // Together with the count above, this shows that both deletions sent were dry runs and no plain
  // DELETE went along.
  EXPECT_EQ(Count("DELETE"), 2);
  EXPECT_TRUE(Get("AddonInstall", "team-a", "web-c1").is_object());
}

TEST_F(DryRunTest, ReadsStillFailAsWithoutTheFlag) {
  for (const char* flag : {"--dry-run", "--dry-run=server"}) {
    SCOPED_TRACE(flag);
    // The real command supplies the reference message, so the dry run is held to the same text
    // without spelling it out here.
    Outcome plain = home_->Exec({"install", "delete", "nothing", "--cluster-name", "c1", "--yes"});
    Outcome dry = home_->Exec({"install", "delete", "nothing", "--cluster-name", "c1", flag});
    EXPECT_EQ(dry.code, 1);
    EXPECT_EQ(dry.out, "");
    EXPECT_EQ(dry.err, plain.err);
  }
}

TEST_F(DryRunTest, RefusesAnUnknownModeAndWaitBeforeAnyRequest) {
  ASSERT_FALSE(server_->ResetStats());
  Outcome bad = home_->Exec({"repository-install", "reset", "x", "--dry-run=all"});
  EXPECT_EQ(bad.code, 1);
  EXPECT_THAT(bad.err,
              StartsWith("Error: invalid argument \"all\" for \"--dry-run\" flag: allowed values are \"client\" and "
                         "\"server\"\n"));
  Outcome wait =
      home_->Exec({"install", "create", "web", "--cluster-name", "c1", "-v", "1.0.0", "--wait", "--dry-run"});
  EXPECT_EQ(wait.code, 1);
  EXPECT_EQ(wait.err, "Error: --wait cannot be used with --dry-run: a dry run changes nothing to wait for\n");
  // Reads are counted too: both commands must stop at their flags, before looking anything up.
  EXPECT_EQ(Count("GET") + Writes(), 0);
}

TEST_F(DryRunTest, RepositoryInstallUpdateAndDeleteInClientMode) {
  // Kept as a whole object, so the comparison at the end notices a change in any field, after the
  // update as well as the delete.
  const codec::Json before =
      GetObject(*server_, AddonAPI(), "AddonRepositoryInstall", kPublicNamespace, "standard-addons-install");
  ASSERT_TRUE(before.is_object());
  Outcome update = home_->Exec({"repository-install", "update", "standard-addons-install", "--addon-repository-name",
                                "extra-addons", "--dry-run"});
  ASSERT_EQ(update.code, 0) << update.err;
  EXPECT_THAT(update.out, AllOf(StartsWith("---\napiVersion: " + AddonAPI() + "\nkind: AddonRepositoryInstall\n"),
                                HasSubstr("    name: extra-addons\n")));
  EXPECT_EQ(update.err, "");
  Outcome remove = home_->Exec({"repository-install", "delete", "standard-addons-install", "--dry-run"});
  ASSERT_EQ(remove.code, 0) << remove.err;
  EXPECT_EQ(remove.out, "---\napiVersion: " + AddonAPI() +
                            "\nkind: AddonRepositoryInstall\nname: standard-addons-install\nnamespace: " +
                            kPublicNamespace + "\noperation: delete\n");
  EXPECT_EQ(GetObject(*server_, AddonAPI(), "AddonRepositoryInstall", kPublicNamespace, "standard-addons-install"),
            before);
}

}  // namespace
}  // namespace addon::e2e
