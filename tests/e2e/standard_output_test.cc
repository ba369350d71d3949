// Standard output that cannot take what a command prints: a write that fails fails the command
// with the reason as Go words it, while a reader that has gone (`| head -1`) ends the command
// quietly, killed by SIGPIPE as other command-line tools are.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace addon::e2e {
namespace {

class StandardOutputTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = StartServer({ReadFileOr(ADDON_SOURCE_DIR "/tests/e2e/catalogue.json")}).release();
    ASSERT_NE(server_, nullptr);
  }
  static void TearDownTestSuite() { delete server_; }

  void SetUp() override { home_ = std::make_unique<Home>(*server_, "team-a"); }

  // Commands whose output comes at the end, after their requests, and the help.
  const std::vector<std::vector<std::string>> commands_ = {
      {"available", "list", "-o", "json"},
      {"install", "list", "--cluster-name", "c1", "-o", "json"},
      {"repository", "list"},
      {"--help"},
  };

  static testapiserver::TestApiServer* server_;
  std::unique_ptr<Home> home_;
};

testapiserver::TestApiServer* StandardOutputTest::server_ = nullptr;

TEST_F(StandardOutputTest, FullDeviceFailsTheCommand) {
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  home_->redirects.out = full;
  for (const auto& args : commands_) {
    Outcome r = home_->Exec(args);
    EXPECT_EQ(r.code, 1) << args[0] << " " << r.err;
    EXPECT_EQ(r.err, "Error: write /dev/stdout: no space left on device\n") << args[0];
  }
  ::close(full);
}

TEST_F(StandardOutputTest, ReaderGoneEndsQuietly) {
  for (const auto& args : commands_) {
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    // The reader has gone before the command writes: its first write meets the closed pipe.
    ::close(pipe[0]);
    home_->redirects.out = pipe[1];
    Outcome r = home_->Exec(args);
    ::close(pipe[1]);
    EXPECT_EQ(r.signal, SIGPIPE) << args[0] << " exited with " << r.code;
    EXPECT_EQ(r.err, "") << args[0];
  }
}

}  // namespace
}  // namespace addon::e2e
