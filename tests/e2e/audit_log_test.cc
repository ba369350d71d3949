// The per-cluster audit log and the --log-file with the built binary: commands that share a
// cluster's audit log at the same time, a link planted at its place, the folders that hold it,
// and log files that cannot be opened or written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>

#include "e2e/harness.h"

namespace addon::e2e {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Sets the process's umask while alive (the binary inherits it); the one before comes back at
// the end.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : saved_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(saved_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t saved_;
};

class AuditLogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = StartServer({ReadFileOr(ADDON_SOURCE_DIR "/tests/e2e/catalogue.json")}).release();
    ASSERT_NE(server_, nullptr);
  }
  static void TearDownTestSuite() { delete server_; }
  // The tests share the server: each leaves it as it found it.
  void TearDown() override { ASSERT_FALSE(server_->Rollback()); }

  void SetUp() override {
    ASSERT_FALSE(server_->ClearFaults());
    home_ = std::make_unique<Home>(*server_, "team-a");
  }

  // True once every fault rule with a count has been used up: the requests it holds have arrived.
  bool FaultsTaken() const {
    auto reply = server_->Control("GET", "/faults");
    return reply && ParseOrNull(reply->body) == codec::Json::array();
  }
  long AllRequests() const { return server_->RequestCount("", "*").value_or(-1); }
  std::string AuditLog() const { return home_->LogDir() + "/c1.log"; }

  static testapiserver::TestApiServer* server_;
  std::unique_ptr<Home> home_;
};

testapiserver::TestApiServer* AuditLogTest::server_ = nullptr;

// Four commands on one cluster at once: three installs held by the server at their create
// request, and a failing one that runs meanwhile. The successes do not delete the log that
// holds the failure's record, whose last entry is its error, and every line names its process.
TEST_F(AuditLogTest, FourCommandsAtOnceKeepTheFailuresRecord) {
  ASSERT_FALSE(server_->InjectFault(
      R"({"verb":"create","path":"/apis/*/addoninstalls","action":"delay","seconds":4,"count":3})"));
  std::vector<std::unique_ptr<Running>> installs;
  for (const char* addon : {"web", "agent", "db"}) {
    installs.push_back(home_->Start({"install", "create", addon, "--cluster-name", "c1", "--yes"}));
  }
  ASSERT_TRUE(WaitUntil([&] { return FaultsTaken(); }));

  auto failing = home_->Start({"install", "create", "cache", "--cluster-name", "c1", "-v", "9.9.9", "--yes"});
  const pid_t failing_pid = failing->pid();
  Outcome failed = failing->Wait();
  EXPECT_EQ(failed.code, 1);
  EXPECT_THAT(failed.err, StartsWith("Error: "));
  std::set<pid_t> pids = {failing_pid};
  for (auto& install : installs) {
    pids.insert(install->pid());
    Outcome r = install->Wait();
    EXPECT_EQ(r.code, 0) << r.err;
  }

  const std::string log = ReadFileOr(AuditLog());
  ASSERT_FALSE(log.empty()) << "the failed command's audit log is gone";
  const std::string error = failed.err.substr(std::string("Error: ").size());
  const std::regex header(R"(^[IWEO][0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{6} +([0-9]+) [^ ]+:[0-9]+\] (.*)$)");
  std::set<pid_t> writers;
  bool error_recorded = false;
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, header)) << "a line without its header: " << line;
    const pid_t pid = static_cast<pid_t>(std::stol(m[1]));
    EXPECT_TRUE(pids.count(pid)) << line;
    writers.insert(pid);
    if (pid == failing_pid && m[2] == "command failed: " + error.substr(0, error.size() - 1)) error_recorded = true;
  }
  EXPECT_TRUE(error_recorded) << log;
  // Each of the four wrote to the shared file.
  EXPECT_EQ(writers, pids);
  for (const char* addon : {"web", "agent", "db"}) {
    EXPECT_TRUE(GetObject(*server_, AddonAPI(), "AddonInstall", "team-a", std::string(addon) + "-c1").is_object())
        << addon;
  }
}

// A link planted at the audit log's place is refused before anything is sent to the cluster.
TEST_F(AuditLogTest, PlantedLinkIsRefusedBeforeAnyRequest) {
  std::filesystem::create_directories(home_->LogDir());
  const std::string victim = home_->WorkPath("victim");
  WriteText(victim, "the user's own\n");
  ASSERT_EQ(::chmod(victim.c_str(), 0644), 0);
  ASSERT_EQ(::symlink(victim.c_str(), AuditLog().c_str()), 0);
  ASSERT_FALSE(server_->ResetStats());

  Outcome r = home_->Exec({"install", "create", "nope", "--cluster-name", "c1", "--yes"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "Error: unable to write the audit log: open " + AuditLog() + ": is a symbolic link (not followed)\n");
  EXPECT_EQ(AllRequests(), 0);
  EXPECT_EQ(ReadFileOr(victim), "the user's own\n");
  EXPECT_EQ(ModeOf(victim), 0644);
}

// The folders that hold the logs are the user's alone, whatever the umask.
TEST_F(AuditLogTest, LogFoldersArePrivate) {
  ScopedUmask open_to_all(0);
  Outcome r = home_->Exec({"install", "delete", "web", "--cluster-name", "c1"}, "n\n");
  EXPECT_EQ(r.code, 1);
  EXPECT_THAT(r.err, EndsWith("Error: aborted\n"));
  EXPECT_EQ(ModeOf(home_->ConfigDir()), 0700);
  EXPECT_EQ(ModeOf(home_->LogDir()), 0700);
}

// A --log-file that cannot be opened fails the command before it sends anything; one that can is
// the user's alone.
TEST_F(AuditLogTest, LogFileMustOpenAndIsPrivate) {
  ScopedUmask open_to_all(0);
  const std::string missing = home_->WorkPath("missing/ops.log");
  ASSERT_FALSE(server_->ResetStats());
  Outcome r = home_->Exec({"install", "list", "--cluster-name", "c1", "--log-file", missing});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: open " + missing + ": no such file or directory\n");
  EXPECT_EQ(AllRequests(), 0);

  const std::string log_file = home_->WorkPath("ops.log");
  Outcome ok = home_->Exec({"install", "list", "--cluster-name", "c1", "--log-file", log_file});
  ASSERT_EQ(ok.code, 0) << ok.err;
  EXPECT_EQ(ModeOf(log_file), 0600);
  ASSERT_EQ(::chmod(log_file.c_str(), 0644), 0);
  ok = home_->Exec({"install", "list", "--cluster-name", "c1", "--log-file", log_file});
  ASSERT_EQ(ok.code, 0) << ok.err;
  EXPECT_EQ(ModeOf(log_file), 0600);
}

// A log entry that cannot be written fails the command. Before the change (making the log
// directory is logged) nothing is changed; after it (the success message) the error says what
// was changed. The cluster's audit log keeps the failure.
TEST_F(AuditLogTest, FailedLogWriteSaysWhatWasChanged) {
  const std::vector<std::string> install = {"install", "create", "web",   "--cluster-name", "c1",
                                            "-v",      "1.0.0",  "--yes", "--log-file",     "/dev/full"};
  Outcome before = home_->Exec(install);
  EXPECT_EQ(before.code, 1);
  EXPECT_EQ(before.err, "Error: unable to write the log file: write /dev/full: no space left on device\n");
  EXPECT_TRUE(GetObject(*server_, AddonAPI(), "AddonInstall", "team-a", "web-c1").is_null());

  Outcome r = home_->Exec(install);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "Addon 'web' is being installed in the cluster c1\n"
            "Error: unable to write the log file: write /dev/full: no space left on device; changes made on the "
            "cluster: the AddonInstall web-c1 in namespace team-a was created\n");
  EXPECT_TRUE(GetObject(*server_, AddonAPI(), "AddonInstall", "team-a", "web-c1").is_object());
  EXPECT_THAT(ReadFileOr(AuditLog()),
              HasSubstr("] command failed: unable to write the log file: write /dev/full: no space left on device\n"));
}

}  // namespace
}  // namespace addon::e2e
