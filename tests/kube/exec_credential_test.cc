#include "kube/exec_credential.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "base/files.h"
#include "base/interrupt.h"
#include "base/strings.h"
#include "common/error_matchers.h"

namespace addon::kube {
namespace {

using testenv::IsOk;

using std::chrono::milliseconds;
using std::chrono::steady_clock;
using std::chrono::system_clock;

long long Seconds(system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

TEST(ParseRFC3339, ReadsTimesAndZones) {
  struct Case {
    const char* text;
    long long seconds;
  } cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"2026-12-15T10:00:00Z", 1797328800},
      {"2026-12-15T11:30:00+01:30", 1797328800},
      {"2026-12-15T08:00:00.123-02:00", 1797328800},
      {"2024-02-29T00:00:00z", 1709164800},
  };
  for (const Case& c : cases) {
    auto t = ParseRFC3339(c.text);
    ASSERT_TRUE(t.has_value()) << c.text;
    EXPECT_EQ(Seconds(*t), c.seconds) << c.text;
  }
}

TEST(ParseRFC3339, RefusesFieldsOutOfRange) {
  for (const char* text :
       {"2500-62-00T11:00:00Z", "2026-00-10T00:00:00Z", "2026-13-01T00:00:00Z", "2026-02-29T00:00:00Z",
        "2026-04-31T00:00:00Z", "2026-01-00T00:00:00Z", "2026-01-01T24:00:00Z", "2026-01-01T00:60:00Z",
        "2026-01-01T00:00:60Z", "2026-01-01T00:00:00+24:00", "2026-01-01T00:00:00+01:60", "2026-01-01 00:00:00Z"})
    EXPECT_FALSE(ParseRFC3339(text).has_value()) << text;
}

// The clock holds about 292 years either side of 1970: times past them are its farthest points,
// not an overflow that could turn a far-future expiry into a past one.
TEST(ParseRFC3339, TimesBeyondTheClockAreItsEnds) {
  EXPECT_EQ(ParseRFC3339("9999-12-31T23:59:59Z"), system_clock::time_point::max());
  EXPECT_EQ(ParseRFC3339("2500-01-01T00:00:00Z"), system_clock::time_point::max());
  EXPECT_EQ(ParseRFC3339("0001-01-01T00:00:00Z"), system_clock::time_point::min());
  auto late = ParseRFC3339("2261-12-31T00:00:00Z");
  ASSERT_TRUE(late.has_value());
  EXPECT_LT(*late, system_clock::time_point::max());
  EXPECT_GT(*late, *ParseRFC3339("2026-01-01T00:00:00Z"));
}

const char kCredential[] =
    R"({"apiVersion":"client.authentication.k8s.io/v1","kind":"ExecCredential","status":{"token":"t-1"}})";

// Plugins as shell scripts in a folder of their own; each notes its process id, so that a test
// can see that a plugin stopped for a limit is gone.
class ExecPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/addon-exec-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }

  std::string Plugin(const std::string& name, const std::string& body) {
    std::string path = base::JoinPath(dir_, name);
    EXPECT_FALSE(base::WriteFile(path, "#!/bin/sh\necho $$ > '" + PidFile() + "'\n" + body + "\n", 0700));
    return path;
  }
  std::string PidFile() const { return base::JoinPath(dir_, "pid"); }
  // True while the last plugin's process exists (a zombie counts: it was not waited for).
  bool PluginProcessExists() const {
    auto pid = base::ReadFile(PidFile());
    return pid && ::kill(std::stoi(std::string(base::TrimSpace(*pid))), 0) == 0;
  }

  // True once the process is gone or a zombie (one whose parent exited may wait for a reaper
  // that a container does not have), within a second.
  static bool ProcessEnds(pid_t pid) {
    for (int i = 0; i < 100; ++i) {
      auto stat = base::ReadFile("/proc/" + std::to_string(pid) + "/stat");
      if (!stat) return true;
      size_t close = stat->rfind(')');
      if (close != std::string::npos && close + 2 < stat->size() && (*stat)[close + 2] == 'Z') return true;
      std::this_thread::sleep_for(milliseconds(10));
    }
    return false;
  }

  static base::Result<ExecCredential> Run(const std::string& command, const ExecLimits& limits) {
    ExecConfig config;
    config.command = command;
    config.api_version = "client.authentication.k8s.io/v1";
    config.interactive_mode = "Never";
    auto authenticator = ExecAuthenticator::New(config, ExecClusterInfo{}, limits);
    if (!authenticator) return base::Fail(authenticator.error());
    return authenticator->Get();
  }

  std::string dir_;
};

TEST_F(ExecPluginTest, OutputAndRunTimeAreBounded) {
  const std::string credential = "echo '" + std::string(kCredential) + "'";
  struct Case {
    std::string name;
    std::string body;
    ExecLimits limits;
    std::string error;  // "%s" stands for the plugin's path; empty: the credential is read
  };
  const Case cases[] = {
      {"within the limits", credential, {1000, milliseconds(5000)}, ""},
      {"output over the limit",
       "printf '%2000s' x",
       {1000, milliseconds(5000)},
       "exec: output of executable %s exceeds the limit of 1000 bytes"},
      {"output that never ends",
       "exec yes",
       {1000, milliseconds(5000)},
       "exec: output of executable %s exceeds the limit of 1000 bytes"},
      {"silent plugin that never ends",
       "exec sleep 30",
       {1000, milliseconds(100)},
       "exec: executable %s did not exit within the time limit of 100ms"},
      {"plugin that goes on after its output",
       credential + "\nexec >&-\nexec sleep 30",
       {1000, milliseconds(100)},
       "exec: executable %s did not exit within the time limit of 100ms"},
  };
  for (const Case& c : cases) {
    std::string plugin = Plugin("plugin.sh", c.body);
    auto start = steady_clock::now();
    auto cred = Run(plugin, c.limits);
    auto elapsed = steady_clock::now() - start;
    if (c.error.empty()) {
      ASSERT_TRUE(cred.has_value()) << c.name << ": " << cred.error().Text();
      EXPECT_EQ(cred->token, "t-1");
    } else {
      ASSERT_FALSE(cred.has_value()) << c.name;
      EXPECT_EQ(cred.error().Text(), base::ReplaceAll(c.error, "%s", plugin)) << c.name;
    }
    // Stopped and waited for, not left to run its course.
    EXPECT_FALSE(PluginProcessExists()) << c.name;
    EXPECT_LT(elapsed, milliseconds(3000)) << c.name;
  }
}

// A process the plugin starts and leaves holding its standard output: the command waits for it
// only briefly, and it does not outlive the plugin's run, however that ends.
TEST_F(ExecPluginTest, ProcessesLeftHoldingTheOutputAreEnded) {
  const std::string child_file = base::JoinPath(dir_, "child");
  const std::string leave_child = "sleep 30 &\necho $! > '" + child_file + "'\n";
  const std::string credential = "echo '" + std::string(kCredential) + "'";
  struct Case {
    std::string name;
    std::string body;
    ExecLimits limits;
    std::string error;  // "%s" stands for the plugin's path; empty: the credential is read
  };
  const Case cases[] = {
      {"plugin that succeeds", leave_child + credential, {}, ""},
      {"plugin that fails", leave_child + "exit 3", {}, "exec: executable %s failed with exit code 3"},
      {"plugin over its time",
       leave_child + credential + "\nexec sleep 30",
       {1000, milliseconds(300)},
       "exec: executable %s did not exit within the time limit of 300ms"},
      {"plugin over its output",
       leave_child + "printf '%2000s' x\nexec sleep 30",
       {1000, milliseconds(5000)},
       "exec: output of executable %s exceeds the limit of 1000 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(child_file.c_str());
    std::string plugin = Plugin("plugin.sh", c.body);
    auto start = steady_clock::now();
    auto cred = Run(plugin, c.limits);
    auto elapsed = steady_clock::now() - start;
    if (c.error.empty()) {
      ASSERT_THAT(cred, IsOk());
      EXPECT_EQ(cred->token, "t-1");
    } else {
      ASSERT_FALSE(cred.has_value());
      EXPECT_EQ(cred.error().Text(), base::ReplaceAll(c.error, "%s", plugin));
    }
    EXPECT_LT(elapsed, milliseconds(3000));
    auto child = base::ReadFile(child_file);
    ASSERT_TRUE(child);
    EXPECT_TRUE(ProcessEnds(std::stoi(std::string(base::TrimSpace(*child)))));
  }
}

// The plugin's standard error is the user's (a login helper prints its prompts there).
TEST_F(ExecPluginTest, StandardErrorReachesTheUser) {
  std::string plugin =
      Plugin("talks.sh", "echo 'Open the browser to log in' >&2\necho '" + std::string(kCredential) + "'");
  std::string captured = base::JoinPath(dir_, "stderr");
  std::fflush(stderr);
  int saved = ::dup(STDERR_FILENO);
  int fd = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ::dup2(fd, STDERR_FILENO);
  ::close(fd);
  auto cred = Run(plugin, ExecLimits{});
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ASSERT_THAT(cred, IsOk());
  EXPECT_EQ(base::ReadFile(captured).value_or(""), "Open the browser to log in\n");
}

using ExecPluginDeathTest = ExecPluginTest;

// An interrupt while the plugin runs stops it at once, whatever its time limit; the signal
// arrives on another thread than the one that waits.
TEST_F(ExecPluginDeathTest, InterruptStopsAWaitingPlugin) {
  std::string plugin = Plugin("slow.sh", "exec sleep 30");
  EXPECT_EXIT(
      {
        base::InstallInterruptHandlers();
        std::thread([] {
          std::this_thread::sleep_for(milliseconds(50));
          ::kill(::getpid(), SIGINT);
        }).detach();
        auto start = steady_clock::now();
        auto cred = Run(plugin, ExecLimits{});
        bool quick = steady_clock::now() - start < milliseconds(3000);
        if (cred.has_value()) std::_Exit(2);
        if (cred.error().Text() != "interrupted") std::_Exit(3);
        if (!quick) std::_Exit(4);
        if (PluginProcessExists()) std::_Exit(5);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace addon::kube
