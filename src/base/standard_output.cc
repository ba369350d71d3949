#include "base/standard_output.h"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <streambuf>

#include "base/files.h"

namespace addon::base {

namespace {

constexpr char kStdoutName[] = "/dev/stdout";
constexpr size_t kBufferBytes = size_t{64} << 10;

std::atomic<int> first_error{0};

// Writes the stream's buffer to descriptor 1, to the end unless it fails. A signal does not
// cut a write short (after an interrupt the watcher ends a write that never finishes), and a
// full pipe of a non-blocking descriptor is waited for: nothing is lost on the way.
ssize_t WriteStandardOutput(void*, const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(STDOUT_FILENO, data + done, size - done);
    if (n >= 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    const int err = errno;
    if (err == EINTR) continue;
    if (err == EAGAIN || err == EWOULDBLOCK) {
      struct pollfd ready {
        STDOUT_FILENO, POLLOUT, 0
      };
      ::poll(&ready, 1, -1);
      continue;
    }
    int none = 0;
    first_error.compare_exchange_strong(none, err);
    return done > 0 ? static_cast<ssize_t>(done) : -1;
  }
  return static_cast<ssize_t>(size);
}

// std::cout's buffer: none of its own, every write goes on to stdout, as with the library's
// buffer for a stream synchronised with C's.
class ForwardToStdout : public std::streambuf {
 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    return std::fputc(traits_type::to_char_type(c), stdout) == EOF ? traits_type::eof() : c;
  }
  std::streamsize xsputn(const char* data, std::streamsize n) override {
    return static_cast<std::streamsize>(std::fwrite(data, 1, static_cast<size_t>(n), stdout));
  }
  // Standard error is tied to std::cout: what was printed before an error line comes before it.
  int sync() override { return std::fflush(stdout) == 0 ? 0 : -1; }
};

}  // namespace

void CheckStandardOutput() {
  static bool installed = false;
  if (installed) return;
  cookie_io_functions_t functions{};
  functions.write = WriteStandardOutput;
  std::FILE* stream = ::fopencookie(nullptr, "w", functions);
  if (stream == nullptr) return;
  if (std::setvbuf(stream, nullptr, ::isatty(STDOUT_FILENO) ? _IOLBF : _IOFBF, kBufferBytes) != 0) {
    std::fclose(stream);
    return;
  }
  std::fflush(stdout);
  // stdout is a variable for this purpose; the stream it named before stays open and unused.
  stdout = stream;
  static ForwardToStdout* forward = new ForwardToStdout;
  std::cout.rdbuf(forward);
  installed = true;
}

Error FlushStandardOutput() {
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  const int flush_errno = errno;
  int err = first_error.load();
  if (err == 0 && (!flushed || std::ferror(stdout))) err = !flushed && flush_errno != 0 ? flush_errno : EIO;
  if (err == 0) return Ok();
  return PathError("write", kStdoutName, err);
}

}  // namespace addon::base
