// Interrupts are process-wide, so each case runs in a child process of its own (death tests)
// that raises the signal itself.
#include "base/interrupt.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "base/clock.h"
#include "base/files.h"

namespace addon::base {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;
using ::testing::Eq;
using ::testing::KilledBySignal;

// The watcher's clock: sleeps return at once and add up.
class InstantClock : public Clock {
 public:
  TimePoint Now() override { return now_; }
  void Sleep(std::chrono::nanoseconds d) override { now_ += d; }
  std::chrono::nanoseconds slept() const { return now_ - TimePoint(); }

 private:
  TimePoint now_{};
};

// The watcher's clock when the main thread must do the ending: its sleep never ends.
class StoppedClock : public Clock {
 public:
  TimePoint Now() override { return TimePoint(); }
  void Sleep(std::chrono::nanoseconds) override {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  }
};

// A file to track, in a folder of its own; removed with the folder when the test ends.
class TrackedFile {
 public:
  TrackedFile() {
    char dir[] = "/tmp/addon-interrupt-XXXXXX";
    if (::mkdtemp(dir) != nullptr) dir_ = dir;
    path_ = dir_ + "/credentials";
    (void)WriteFile(path_, "secret", 0600);
  }
  ~TrackedFile() {
    ::unlink(path_.c_str());
    ::rmdir(dir_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string dir_, path_;
};

// Works for up to 20 s without ever looking at the flag.
void BusyWithoutLooking() {
  const auto end = steady_clock::now() + std::chrono::seconds(20);
  volatile unsigned long long spins = 0;
  while (steady_clock::now() < end) spins = spins + 1;
}

TEST(InterruptDeathTest, FirstSignalEndsSleepsThenTheProcessDiesOfIt) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    EXPECT_EXIT(
        {
          InstallInterruptHandlers();
          if (Interrupted() || !SleepUnlessInterrupted(milliseconds(1))) std::_Exit(2);
          std::raise(signal);
          if (!Interrupted() || InterruptSignal() != signal) std::_Exit(3);
          auto start = steady_clock::now();
          if (SleepUnlessInterrupted(milliseconds(60000))) std::_Exit(4);
          if (steady_clock::now() - start > milliseconds(1000)) std::_Exit(5);
          SetInterruptReport([] { return std::string("interrupted after the test's changes"); });
          ExitInterrupted();
        },
        KilledBySignal(signal), Eq("interrupted after the test's changes\n"))
        << strsignal(signal);
  }
}

// SIGQUIT's default action dumps core, and the memory of the process holds credentials.
TEST(InterruptDeathTest, QuitLeavesNoCoreDump) {
  char dir[] = "/tmp/addon-quit-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  auto killed_without_core = [](int status) {
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGQUIT && !WCOREDUMP(status);
  };
  EXPECT_EXIT(
      {
        // Where a core dump would go, if the system allows it at all.
        struct rlimit core {};
        if (::getrlimit(RLIMIT_CORE, &core) == 0) {
          core.rlim_cur = core.rlim_max;
          ::setrlimit(RLIMIT_CORE, &core);
        }
        if (::chdir(dir) != 0) std::_Exit(2);
        InstallInterruptHandlers();
        std::raise(SIGQUIT);
        SetInterruptReport([] { return std::string(); });
        ExitInterrupted();
      },
      killed_without_core, Eq(""));
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

// The main thread busy with work that never looks at the flag: the watcher ends the command
// after its grace period, with the clean-up and the report of the orderly end.
TEST(InterruptDeathTest, WatcherEndsWorkThatNeverLooksAtTheFlag) {
  TrackedFile file;
  EXPECT_EXIT(
      {
        static InstantClock clock;
        InstallInterruptHandlers();
        StartInterruptWatcher(clock);
        SetInterruptReport([] {
          auto ms = std::chrono::duration_cast<milliseconds>(clock.slept()).count();
          return "interrupted after a grace of " + std::to_string(ms) + " ms";
        });
        TrackFile(file.path());
        std::raise(SIGTERM);
        BusyWithoutLooking();
        std::_Exit(2);
      },
      KilledBySignal(SIGTERM), Eq("interrupted after a grace of 400 ms\n"));
  EXPECT_FALSE(PathExists(file.path()));
}

// Whichever of the main thread and the watcher comes first ends the process: the report is
// printed once, also when both get there at the same time.
TEST(InterruptDeathTest, ReportIsPrintedOnceWhoeverEnds) {
  for (bool watcher_at_once : {false, true}) {
    for (int round = 0; round < (watcher_at_once ? 20 : 1); ++round) {
      EXPECT_EXIT(
          {
            static InstantClock instant;
            static StoppedClock stopped;
            InstallInterruptHandlers();
            StartInterruptWatcher(watcher_at_once ? static_cast<Clock&>(instant) : stopped);
            SetInterruptReport([] { return std::string("interrupted before anything was changed"); });
            std::raise(SIGINT);
            ExitInterrupted();
          },
          KilledBySignal(SIGINT), Eq("interrupted before anything was changed\n"))
          << (watcher_at_once ? "racing the watcher" : "without the watcher");
    }
  }
}

// A second signal ends the process at once, and the tracked files with it.
TEST(InterruptDeathTest, SecondSignalStopsAtOnceRemovingTrackedFiles) {
  TrackedFile file;
  EXPECT_EXIT(
      {
        InstallInterruptHandlers();
        TrackFile(file.path());
        std::raise(SIGINT);
        std::raise(SIGTERM);
        std::_Exit(2);
      },
      KilledBySignal(SIGTERM), Eq("interrupted again: stopped at once\n"));
  EXPECT_FALSE(PathExists(file.path()));
}

// SIGPIPE interrupts only when standard output or error has lost its reader; a pipe of the
// program's own fails the write and no more, and so does output written on after the interrupt.
TEST(InterruptDeathTest, BrokenPipeInterruptsOnlyOnStandardStreams) {
  EXPECT_EXIT(
      {
        InstallInterruptHandlers();
        int own[2];
        if (::pipe(own) != 0) std::_Exit(2);
        ::close(own[0]);
        if (::write(own[1], "x", 1) != -1 || errno != EPIPE || Interrupted()) std::_Exit(3);

        int out[2];
        if (::pipe(out) != 0 || ::dup2(out[1], STDOUT_FILENO) < 0) std::_Exit(4);
        ::close(out[0]);
        if (::write(STDOUT_FILENO, "x", 1) != -1 || errno != EPIPE) std::_Exit(5);
        if (InterruptSignal() != SIGPIPE) std::_Exit(6);
        if (::write(STDOUT_FILENO, "y", 1) != -1 || errno != EPIPE) std::_Exit(7);
        SetInterruptReport([] { return std::string(); });
        ExitInterrupted();
      },
      KilledBySignal(SIGPIPE), Eq(""));
}

// nohup and the background jobs of scripts start a program with signals ignored, and mean it.
TEST(InterruptDeathTest, SignalsIgnoredAtTheStartStayIgnored) {
  EXPECT_EXIT(
      {
        std::signal(SIGHUP, SIG_IGN);
        InstallInterruptHandlers();
        std::raise(SIGHUP);
        std::_Exit(Interrupted() ? 2 : 0);
      },
      ::testing::ExitedWithCode(0), Eq(""));
}

TEST(InterruptTest, SleepsTheWholeTimeWithoutAnInterrupt) {
  auto start = steady_clock::now();
  EXPECT_TRUE(SleepUnlessInterrupted(milliseconds(20)));
  EXPECT_GE(steady_clock::now() - start, milliseconds(20));
  EXPECT_FALSE(Interrupted());
  EXPECT_EQ(InterruptedError().Text(), "interrupted");
}

}  // namespace
}  // namespace addon::base
