#include "base/interrupt.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "base/files.h"

namespace addon::base {

namespace {

constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

std::atomic<int> received_signal{0};
// Written to by the handler, never read: sleepers and the watcher poll the read end, which
// stays readable from the first interrupt on.
int wake_read_fd = -1;
int wake_write_fd = -1;

// The state below is reached from the watcher thread, which may still run while the process
// exits: it lives on the heap and is never destroyed.
struct ReportSlot {
  std::mutex mutex;
  std::function<std::string()> report;
};
ReportSlot& Report() {
  static ReportSlot* slot = new ReportSlot;
  return *slot;
}
// Held by the thread that ends the process, to its end.
std::mutex& EndMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

void WriteToStderr(const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(STDERR_FILENO, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

// Whether standard output or standard error is a pipe (or socket) whose reader has gone: the
// only SIGPIPE that means the user is done with the command's output.
bool StandardStreamClosed() {
  struct pollfd streams[2] = {{STDOUT_FILENO, 0, 0}, {STDERR_FILENO, 0, 0}};
  if (::poll(streams, 2, 0) <= 0) return false;
  for (const struct pollfd& stream : streams) {
    if (stream.revents & (POLLERR | POLLHUP)) return true;
  }
  return false;
}

// Dies of signal as if it had never been caught. Safe inside a signal handler.
[[noreturn]] void EndBySignal(int signal) {
  if (signal == SIGQUIT) (void)::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
  ::raise(signal);
  // Blocked here (in its own handler, or on the watcher thread): it is delivered when unblocked.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::_exit(128 + signal);
}

void OnSignal(int signal) {
  const int saved_errno = errno;
  // A write to a socket or to a child's pipe, or output written on after the first interrupt:
  // the write fails with EPIPE, which is enough.
  if (signal == SIGPIPE && (received_signal.load() != 0 || !StandardStreamClosed())) {
    errno = saved_errno;
    return;
  }
  int expected = 0;
  if (!received_signal.compare_exchange_strong(expected, signal)) {
    // The user insists: stop now, with only what is safe inside a signal handler.
    RemoveTrackedFiles();
    static const char kMessage[] = "interrupted again: stopped at once\n";
    WriteToStderr(kMessage, sizeof kMessage - 1);
    EndBySignal(signal);
  }
  if (wake_write_fd >= 0) (void)!::write(wake_write_fd, "!", 1);
  errno = saved_errno;
}

// The steady clock with sleeps that last: the watcher's grace period runs after the interrupt,
// which ends the sleeps of SystemClock at once.
class GraceClock : public Clock {
 public:
  TimePoint Now() override { return std::chrono::steady_clock::now(); }
  void Sleep(std::chrono::nanoseconds d) override { std::this_thread::sleep_for(d); }
};

void Watch(Clock& clock) {
  struct pollfd wake {
    wake_read_fd, POLLIN, 0
  };
  for (;;) {
    if (::poll(&wake, 1, -1) > 0) break;
    if (errno != EINTR) return;
  }
  clock.Sleep(kInterruptGrace);
  ExitInterrupted();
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
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a prompt waiting for input must return
  for (int signal : kInterruptSignals) {
    struct sigaction before {};
    if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &action, nullptr);
  }
}

void StartInterruptWatcher() {
  static GraceClock* clock = new GraceClock;
  StartInterruptWatcher(*clock);
}

void StartInterruptWatcher(Clock& clock) {
  static std::atomic<bool> started{false};
  if (wake_read_fd < 0 || started.exchange(true)) return;
  // The signals go to the other threads: the main thread's blocking calls must see them. The
  // new thread inherits the mask in place while it is created.
  sigset_t block, before;
  sigemptyset(&block);
  for (int signal : kInterruptSignals) sigaddset(&block, signal);
  ::pthread_sigmask(SIG_BLOCK, &block, &before);
  try {
    std::thread([&clock] { Watch(clock); }).detach();
  } catch (const std::system_error&) {
    // Without the thread the main thread still ends the command; only later.
    started = false;
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

bool Interrupted() { return received_signal.load() != 0; }

int InterruptSignal() { return received_signal.load(); }

int InterruptWakeFd() { return wake_read_fd; }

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

void SetInterruptReport(std::function<std::string()> report) {
  std::lock_guard<std::mutex> guard(Report().mutex);
  Report().report = std::move(report);
}

void ExitInterrupted() {
  EndMutex().lock();
  RemoveTrackedFiles();
  // What the command printed before stays printed. The main thread may be stuck in a write to
  // a pipe nobody reads, holding the stream: then its output is lost rather than the end.
  if (::ftrylockfile(stdout) == 0) {
    std::fflush(stdout);
    ::funlockfile(stdout);
  }
  std::function<std::string()> report;
  {
    std::lock_guard<std::mutex> guard(Report().mutex);
    report = Report().report;
  }
  std::string line = "interrupted";
  try {
    if (report) line = report();
  } catch (const std::exception&) {
    // Out of memory, most likely: the plain line still says the command was cut short.
  }
  if (!line.empty()) {
    line += '\n';
    WriteToStderr(line.data(), line.size());
  }
  const int signal = received_signal.load();
  if (signal == 0) std::_Exit(1);
  EndBySignal(signal);
}

}  // namespace addon::base
