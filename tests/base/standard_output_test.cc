// Standard output is process-wide, so each case runs in a child process of its own (death
// tests) with descriptor 1 where the case needs it; the child reports a wrong outcome on
// standard error and by its exit code.
#include "base/standard_output.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "base/files.h"

namespace addon::base {
namespace {

using ::testing::Eq;
using ::testing::ExitedWithCode;

[[noreturn]] void ExitWith(const Error& got, const std::string& want) {
  if (got.Text() == want) std::_Exit(0);
  std::fprintf(stderr, "got %s\n", got.Text().c_str());
  std::_Exit(1);
}

// A failed write is reported with its reason, also when it failed while the stream made room in
// its buffer and nothing was left to write at the end.
TEST(StandardOutputDeathTest, FailedWriteFailsWithItsReason) {
  struct Case {
    const char* name;
    int (*make_stdout)();  // -1 closes descriptor 1
    const char* want;
  };
  const Case cases[] = {
      {"full device", [] { return ::open("/dev/full", O_WRONLY); }, "write /dev/stdout: no space left on device"},
      {"closed descriptor", [] { return -1; }, "write /dev/stdout: bad file descriptor"},
  };
  for (const Case& c : cases) {
    for (size_t bytes : {size_t{10}, size_t{64} << 10, size_t{1} << 20}) {
      EXPECT_EXIT(
          {
            const int fd = c.make_stdout();
            if (fd < 0) ::close(STDOUT_FILENO);
            if (fd >= 0 && ::dup2(fd, STDOUT_FILENO) < 0) std::_Exit(2);
            CheckStandardOutput();
            std::cout << std::string(bytes, 'x');
            Error err = FlushStandardOutput();
            if (err.FindErrno() == 0) std::_Exit(3);
            ExitWith(err, c.want);
          },
          ExitedWithCode(0), Eq(""))
          << c.name << ", " << bytes << " bytes";
    }
  }
}

// std::cout and C's stdout share one stream, in order, and standard error's lines come after
// what was printed before them.
TEST(StandardOutputDeathTest, StreamsKeepTheirOrder) {
  char path[] = "/tmp/addon-stdout-XXXXXX";
  const int file = ::mkstemp(path);
  ASSERT_GE(file, 0);
  EXPECT_EXIT(
      {
        if (::dup2(file, STDOUT_FILENO) < 0 || ::dup2(file, STDERR_FILENO) < 0) std::_Exit(2);
        CheckStandardOutput();
        std::cout << "one ";
        std::printf("two ");
        std::cout << "three\n";
        std::cerr << "four\n";
        std::cout << std::string(100000, 'y') << "\n";
        ExitWith(FlushStandardOutput(), "");
      },
      ExitedWithCode(0), "");
  base::Result<std::string> written = ReadFile(path);
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(*written, "one two three\nfour\n" + std::string(100000, 'y') + "\n");
  ::close(file);
  ::unlink(path);
}

// A non-blocking pipe that is full is waited for: the reader gets every byte.
TEST(StandardOutputDeathTest, FullNonBlockingPipeLosesNothing) {
  EXPECT_EXIT(
      {
        int fds[2];
        if (::pipe(fds) != 0 || ::dup2(fds[1], STDOUT_FILENO) < 0) std::_Exit(2);
        ::fcntl(STDOUT_FILENO, F_SETFL, ::fcntl(STDOUT_FILENO, F_GETFL) | O_NONBLOCK);
        ::close(fds[1]);
        size_t received = 0;
        std::thread reader([&] {
          // Late, so that the pipe is full first.
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          char buffer[4096];
          for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) received += static_cast<size_t>(n);
        });
        CheckStandardOutput();
        const size_t total = size_t{1} << 20;
        std::cout << std::string(total, 'z');
        Error err = FlushStandardOutput();
        ::close(STDOUT_FILENO);
        reader.join();
        if (received != total) std::_Exit(3);
        ExitWith(err, "");
      },
      ExitedWithCode(0), Eq(""));
}

}  // namespace
}  // namespace addon::base
