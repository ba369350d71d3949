// Interrupts are process-wide, so each case runs in a child process of its own (death tests)
// that raises the signal itself.
#include "base/interrupt.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>

#include "base/files.h"

namespace addon::base {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

TEST(InterruptDeathTest, FirstSignalIsNotedAndEndsSleeps) {
  for (int signal : {SIGINT, SIGTERM}) {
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
          std::exit(ReportInterrupt());
        },
        ::testing::ExitedWithCode(128 + signal), "interrupted after the test.s changes");
  }
}

// A second signal ends the process at once, and the tracked files with it.
TEST(InterruptDeathTest, SecondSignalStopsAtOnceRemovingTrackedFiles) {
  char dir[] = "/tmp/addon-interrupt-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string file = std::string(dir) + "/credentials";
  ASSERT_FALSE(WriteFile(file, "secret", 0600));
  EXPECT_EXIT(
      {
        InstallInterruptHandlers();
        TrackFile(file);
        std::raise(SIGINT);
        std::raise(SIGTERM);
        std::_Exit(2);
      },
      ::testing::ExitedWithCode(128 + SIGTERM), "interrupted again: stopped at once");
  EXPECT_FALSE(PathExists(file));
  ::rmdir(dir);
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
