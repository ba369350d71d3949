#include "base/interrupt.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "base/files.h"

namespace addon::base {

namespace {

std::atomic<int> received_signal{0};
// Written to by the handler, never read: a sleeper polls the read end, which stays readable
// from the first interrupt on.
int wake_read_fd = -1;
int wake_write_fd = -1;

std::function<std::string()>& Report() {
  static std::function<std::string()> report;
  return report;
}

void OnInterrupt(int signal) {
  const int saved_errno = errno;
  int expected = 0;
  if (!received_signal.compare_exchange_strong(expected, signal)) {
    // The user insists: stop now, with only what is safe inside a signal handler.
    RemoveTrackedFiles();
    static const char kMessage[] = "interrupted again: stopped at once\n";
    (void)!::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    ::_exit(128 + signal);
  }
  if (wake_write_fd >= 0) (void)!::write(wake_write_fd, "!", 1);
  errno = saved_errno;
}

}  // namespace

void InstallInterruptHandlers() {
  if (wake_read_fd < 0) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
      wake_read_fd = fds[0];
      wake_write_fd = fds[1];
    }
  }
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a prompt waiting for input must return
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

bool Interrupted() { return received_signal.load() != 0; }

int InterruptSignal() { return received_signal.load(); }

int InterruptWakeFd() { return wake_read_fd; }

int InterruptExitCode() { return 128 + received_signal.load(); }

bool SleepUnlessInterrupted(std::chrono::milliseconds d) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + d;
  for (;;) {
    if (Interrupted()) return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left <= std::chrono::milliseconds::zero()) return true;
    // Rounded up, so that a sleep never ends early and spins.
    long long ms = left.count() + 1;
    int timeout = ms > 3600000 ? 3600000 : static_cast<int>(ms);
    struct pollfd wake {
      wake_read_fd, POLLIN, 0
    };
    // Without the pipe (no handlers installed) poll of no descriptors is a plain sleep.
    ::poll(wake_read_fd >= 0 ? &wake : nullptr, wake_read_fd >= 0 ? 1 : 0, timeout);
  }
}

Error InterruptedError() { return Error("interrupted"); }

void SetInterruptReport(std::function<std::string()> report) { Report() = std::move(report); }

int ReportInterrupt() {
  std::string line = Report() ? Report()() : std::string("interrupted");
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  return InterruptExitCode();
}

void ExitInterrupted() { std::exit(ReportInterrupt()); }

}  // namespace addon::base
