// What the binary does with command lines and environments it cannot work with: words that are
// not commands, flag values out of range, no home directory, and a configuration lock held by
// another process.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "e2e/harness.h"

namespace addon::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

class CommandLineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = StartServer({ReadFileOr(ADDON_SOURCE_DIR "/tests/e2e/catalogue.json")}).release();
    ASSERT_NE(server_, nullptr);
  }
  static void TearDownTestSuite() { delete server_; }
  void SetUp() override { home_ = std::make_unique<Home>(*server_, "team-a"); }
  // The tests share the server: each leaves it as it found it.
  void TearDown() override { ASSERT_FALSE(server_->Rollback()); }

  // Runs the binary with exactly the environment given (plus a PATH), in the home's working
  // folder.
  Outcome RunWithEnvironment(const std::vector<std::string>& args, std::vector<std::string> env) const {
    env.push_back("PATH=/usr/bin:/bin");
    return RunProgram(kBinary, args, env, nullptr, home_->work(), home_->root(), 60);
  }

  static testapiserver::TestApiServer* server_;
  std::unique_ptr<Home> home_;
};

testapiserver::TestApiServer* CommandLineTest::server_ = nullptr;

TEST_F(CommandLineTest, GroupGivenAWordThatIsNotItsCommandFails) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"install", "lst"},
       "Error: unknown command \"lst\" for \"addon install\"\n\nDid you mean this?\n\tget\n\tlist\n\n"
       "Run 'addon install --help' for usage.\n"},
      {{"i", "crate", "web", "--cluster-name", "c"},
       "Error: unknown command \"crate\" for \"addon install\"\n\nDid you mean this?\n\tcreate\n\n"
       "Run 'addon install --help' for usage.\n"},
      {{"repository-install", "bogus"},
       "Error: unknown command \"bogus\" for \"addon repository-install\"\n"
       "Run 'addon repository-install --help' for usage.\n"},
      {{"--log-file", "x.log", "available", "lst", "-o", "json"},
       "Error: unknown command \"lst\" for \"addon available\"\n\nDid you mean this?\n\tlist\n\tget\n\n"
       "Run 'addon available --help' for usage.\n"},
      // The root as before.
      {{"instal"},
       "Error: unknown command \"instal\" for \"addon\"\n\nDid you mean this?\n\tinstall\n\n"
       "Run 'addon --help' for usage.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Outcome r = home_->Exec(c.args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_FALSE(Exists(home_->WorkPath("x.log")));
}

TEST_F(CommandLineTest, GroupsAndBuiltInCommandsOtherwiseBehaveAsBefore) {
  // A group alone, or asked for help, prints its help and succeeds.
  for (auto args : std::vector<std::vector<std::string>>{{"install"}, {"repository", "--help"}}) {
    SCOPED_TRACE(args[0]);
    Outcome r = home_->Exec(args);
    EXPECT_EQ(r.code, 0);
    EXPECT_THAT(r.out, HasSubstr("Usage:\n"));
    EXPECT_EQ(r.err, "");
  }
  // Hidden built-in commands ignore extra words; the shell-completion group shows its help.
  Outcome version = home_->Exec({"version", "extra"});
  EXPECT_EQ(version.code, 0);
  EXPECT_THAT(version.out, StartsWith("v"));
  Outcome completion = home_->Exec({"completion", "bogus"});
  EXPECT_EQ(completion.code, 0);
  EXPECT_THAT(completion.out, HasSubstr("Usage:\n"));
  // The help command treats such a path like any unknown topic.
  Outcome help = home_->Exec({"help", "install", "lst"});
  EXPECT_EQ(help.code, 0);
  EXPECT_THAT(help.err, StartsWith("Unknown help topic [`install` `lst`]\n"));
}

TEST_F(CommandLineTest, VerboseOutsideZeroToNineIsRefused) {
  for (const char* level : {"-1", "10", "99"}) {
    SCOPED_TRACE(level);
    Outcome r = home_->Exec({"repository", "list", "--verbose", level});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("Error: invalid argument \"") + level +
                         "\" for \"--verbose\" flag: the log level must be between 0 and 9\n");
  }
  Outcome ok = home_->Exec({"repository", "list", "--verbose", "9"});
  EXPECT_EQ(ok.code, 0) << ok.err;
}

TEST_F(CommandLineTest, NoHomeDirectoryFailsBeforeAnyFileIsWritten) {
  const std::string kError =
      "Error: failed getting client config path: could not locate local plenx dir: $HOME is not defined\n";
  std::string config = home_->home() + "/.config/plenx/config.yaml";
  struct Case {
    const char* name;
    std::vector<std::string> env;
  };
  const Case cases[] = {
      {"HOME unset", {}},
      {"HOME empty", {"HOME="}},
      {"HOME unset, PLENX_CONFIG set", {"PLENX_CONFIG=" + config}},
      {"HOME empty, PLENX_CONFIG set", {"HOME=", "PLENX_CONFIG=" + config}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> env = c.env;
    env.push_back("DORVIK_CONFIG=" + home_->root() + "/dorvik/config.yaml");
    Outcome r = RunWithEnvironment({"install", "list", "--cluster-name", "prod"}, env);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, kError);
  }
  // Nothing was created anywhere the program could have reached: no lock files next to the
  // shared configuration, nothing in the working folder.
  EXPECT_FALSE(Exists(home_->root() + "/dorvik"));
  EXPECT_TRUE(std::filesystem::is_empty(home_->work()));
}

// The notice comes after the product's own 2 s (not a setting of the binary); the lock holder
// lets go as soon as it is printed.
TEST_F(CommandLineTest, WaitingForAConfigurationLockIsAnnounced) {
  // Another process holds the main lock of the shared configuration.
  std::string dir = home_->home() + "/.config/dorvik";
  std::filesystem::create_directories(dir);
  int fd = ::open((dir + "/.dorvik.lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  const std::string notice =
      "Waiting for another process to release the lock file " + dir + "/.dorvik.lock (will wait up to 10m0s)\n";
  const auto started = std::chrono::steady_clock::now();
  auto running = home_->Start({"repository", "list"});
  const bool noticed = WaitUntil([&] { return running->ErrorSoFar().find(notice) != std::string::npos; }, 60);
  const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ::close(fd);
  Outcome r = running->Wait(60);
  ASSERT_TRUE(noticed) << r.err;
  EXPECT_GE(waited, 2.0);  // a moment's wait is not announced
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, notice);
  EXPECT_THAT(r.out, HasSubstr("standard-addons"));
}

}  // namespace
}  // namespace addon::e2e
