// SIGINT, SIGTERM and SIGHUP while a command runs: the command stops at once (a request held by
// the server, a deletion wait, the prompt, a configuration lock held by another process), prints
// one line saying what it had changed on the cluster instead of an error, and then dies of the
// signal, so that the shell sees what killed it. The server's delay faults hold the command
// where the test wants it.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>

#include "e2e/harness.h"

namespace addon::e2e {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

// Seconds from the signal to the end of the command that count as "at once".
constexpr double kPromptly = 3;

// Signals the command and waits for it; seconds is the time from the signal to its end.
Outcome Interrupt(Running& running, int signal, double* seconds) {
  const auto sent = std::chrono::steady_clock::now();
  running.Signal(signal);
  Outcome r = running.Wait(60);
  *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
  return r;
}

class InterruptTest : public ::testing::Test {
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

  // True once every fault rule with a count has been used up: the request it holds has arrived.
  bool FaultsTaken() const {
    auto reply = server_->Control("GET", "/faults");
    return reply && ParseOrNull(reply->body) == codec::Json::array();
  }

  // True once the server has answered a DELETE of path and, after it, a GET of the same path.
  bool ReadAfterDelete(const std::string& path) const {
    auto log = server_->Requests();
    if (!log) return false;
    bool deleted = false;
    for (const codec::Json& request : ParseOrNull(*log)) {
      if (request.value("path", "") != path) continue;
      const std::string method = request.value("method", "");
      if (method == "DELETE") deleted = true;
      if (method == "GET" && deleted) return true;
    }
    return false;
  }

  static testapiserver::TestApiServer* server_;
  std::unique_ptr<Home> home_;
};

testapiserver::TestApiServer* InterruptTest::server_ = nullptr;

TEST_F(InterruptTest, InstallHeldAtTheInstallRequest) {
  WriteText(home_->WorkPath("v.yaml"), "replicas: 2\n");
  ASSERT_FALSE(
      server_->InjectFault(R"({"verb":"create","path":"/apis/*/addoninstalls","action":"delay","seconds":30})"));
  auto running =
      home_->Start({"install", "create", "web", "--cluster-name", "c1", "-v", "1.0.0", "-f", "v.yaml", "--yes"});
  ASSERT_TRUE(WaitUntil([&] { return FaultsTaken(); }));

  double seconds = 0;
  Outcome r = Interrupt(*running, SIGINT, &seconds);
  EXPECT_EQ(r.signal, SIGINT) << r.err;
  EXPECT_LT(seconds, kPromptly);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, EndsWith("interrupted after changes on the cluster: the AddonConfig c1-web in namespace team-a "
                              "was created; the AddonInstall web-c1 in namespace team-a may have been created (the "
                              "request had no answer yet)\n"));
  EXPECT_THAT(r.err, Not(HasSubstr("Error:")));
  // The install may still be created by the server: its AddonConfig is not taken away.
  EXPECT_TRUE(GetObject(*server_, AddonAPI(), "AddonConfig", "team-a", "c1-web").is_object());
  EXPECT_TRUE(Exists(home_->LogDir() + "/c1.log"));
}

// SIGTERM from a supervisor, SIGHUP from a terminal that went away: the same end.
TEST_F(InterruptTest, DeleteInItsDeletionWait) {
  for (int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    Outcome created = home_->Exec({"install", "create", "cache", "--cluster-name", "c1", "--yes"});
    ASSERT_EQ(created.code, 0) << created.err;
    ASSERT_TRUE(WaitForObject(*server_, AddonAPI(), "ClusterAddon", "team-a", "c1-cache"));
    ASSERT_FALSE(server_->AddDeletionDelay(R"({"resource":"addoninstalls","name":"cache-c1","seconds":-1})"));

    ASSERT_FALSE(server_->ResetStats());
    auto running = home_->Start({"install", "delete", "cache", "--cluster-name", "c1", "--yes"});
    // The deletion wait looks at once, then every 10 s: after its first look it sleeps, and the
    // signal must not have to wait for the next attempt.
    ASSERT_TRUE(WaitUntil(
        [&] { return ReadAfterDelete("/apis/" + AddonAPI() + "/namespaces/team-a/addoninstalls/cache-c1"); }));
    double seconds = 0;
    Outcome r = Interrupt(*running, signal, &seconds);
    EXPECT_EQ(r.signal, signal) << r.err;
    EXPECT_LT(seconds, kPromptly);
    EXPECT_THAT(r.err, EndsWith("\ninterrupted after changes on the cluster: the AddonInstall cache-c1 in namespace "
                                "team-a was deleted\n"));
    EXPECT_THAT(r.err, Not(HasSubstr("Error:")));
    // The deletion was accepted; only the wait for it was cut short.
    EXPECT_THAT(r.err, HasSubstr("\ndeletion of the AddonInstall cache-c1 under namespace team-a was accepted; "
                                 "interrupted while waiting for it to be gone\n"));
    EXPECT_THAT(r.err, Not(HasSubstr("Failed to delete")));
    ASSERT_FALSE(server_->RemoveObject(AddonAPI(), "AddonInstall", "team-a", "cache-c1"));
    ASSERT_FALSE(server_->Rollback());
  }
}

TEST_F(InterruptTest, AtThePrompt) {
  auto running = home_->Start({"install", "create", "web", "--cluster-name", "c2", "-n", "team-b"}, {}, true);
  ASSERT_TRUE(WaitUntil([&] { return running->ErrorSoFar().find("[y/N]: ") != std::string::npos; }));
  double seconds = 0;
  Outcome r = Interrupt(*running, SIGINT, &seconds);
  EXPECT_EQ(r.signal, SIGINT) << r.err;
  EXPECT_LT(seconds, kPromptly);
  EXPECT_EQ(r.err,
            "Installing addon 'web' for cluster 'c2'. Are you sure? [y/N]: interrupted before anything was "
            "changed on the cluster\n");
  EXPECT_TRUE(GetObject(*server_, AddonAPI(), "AddonInstall", "team-b", "web-c2").is_null());
}

// Another process holds the shared configuration's locks: the command waits for them (up to
// minutes), but not through an interrupt.
TEST_F(InterruptTest, WhileWaitingForAConfigurationLock) {
  const std::string dir = home_->root() + "/dorvik";
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  std::vector<int> held;
  for (const char* name : {".dorvik.lock", ".dorvik-config-ng.lock", ".dorvik-metadata.lock"}) {
    int fd = ::open((dir + "/" + name).c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    held.push_back(fd);
  }
  auto running = home_->Start({"available", "list"}, {"DORVIK_CONFIG=" + dir + "/config.yaml",
                                                      "DORVIK_CONFIG_NEXT_GEN=" + dir + "/config-ng.yaml",
                                                      "DORVIK_CONFIG_METADATA=" + dir + "/.config-metadata.yaml"});
  // The lock files exist and the test holds them: once the command has one open, it is in its
  // wait for that lock.
  ASSERT_TRUE(WaitUntil([&] {
    for (const char* name : {".dorvik.lock", ".dorvik-config-ng.lock", ".dorvik-metadata.lock"}) {
      if (running->HasOpen(dir + "/" + name)) return true;
    }
    return false;
  }));
  // Ctrl-\ (SIGQUIT) ends the command as Ctrl-C does.
  double seconds = 0;
  Outcome r = Interrupt(*running, SIGQUIT, &seconds);
  for (int fd : held) ::close(fd);
  EXPECT_EQ(r.signal, SIGQUIT) << r.err;
  EXPECT_LT(seconds, kPromptly);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, EndsWith("interrupted before anything was changed on the cluster\n"));
}

// The command stuck where no signal gets it out (a write to a pipe that nobody reads, which it
// does not give up on by itself) still ends soon after the signal, with its line.
TEST_F(InterruptTest, StuckWritingToAPipeNobodyReads) {
  // More add-ons than the pipe holds as a list.
  std::string seed = "[";
  for (int i = 0; i < 500; ++i) {
    seed += std::string(i ? "," : "") +
            R"({"apiVersion":"@ADDON_GROUP@/v1alpha1","kind":"Addon","metadata":{"name":"a)" + std::to_string(i) +
            R"(","namespace":"halvex-system-ruvo-public"},"spec":{"displayName":"A","description":")" +
            std::string(200, 'd') + R"("}})";
  }
  ASSERT_FALSE(server_->Seed(Render(seed + "]")));
  int pipe[2];
  ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
  home_->redirects.out = pipe[1];
  auto running = home_->Start({"available", "list", "-o", "json"});
  ::close(pipe[1]);
  const int capacity = ::fcntl(pipe[0], F_GETPIPE_SZ);
  ASSERT_TRUE(WaitUntil([&] {
    int queued = 0;
    return ::ioctl(pipe[0], FIONREAD, &queued) == 0 && queued == capacity;
  })) << "the output never filled the pipe";

  double seconds = 0;
  Outcome r = Interrupt(*running, SIGTERM, &seconds);
  ::close(pipe[0]);
  EXPECT_EQ(r.signal, SIGTERM) << "exited with " << r.code;
  EXPECT_LT(seconds, kPromptly);
  EXPECT_EQ(r.err, "interrupted before anything was changed on the cluster\n");
}

}  // namespace
}  // namespace addon::e2e
