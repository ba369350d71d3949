#include "log/file_append.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/files.h"

namespace addon::log {

namespace {

constexpr mode_t kLogFileMode = 0600;

// O_NONBLOCK: a FIFO planted at a log path must not hang the command in open.
int OpenForAppend(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK, kLogFileMode);
}

}  // namespace

base::Error WriteAll(int fd, std::string_view data, const std::string& path) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::PathError("write", path, errno);
    }
    done += static_cast<size_t>(n);
  }
  return base::Ok();
}

base::Error AppendLogLine(const std::string& path, std::string_view line) {
  int fd = OpenForAppend(path);
  if (fd < 0) return base::PathError("open", path, errno);
  base::Error err = WriteAll(fd, line, path);
  ::close(fd);
  return err;
}

int OpenLogFile(const std::string& path) {
  int fd = OpenForAppend(path);
  if (fd < 0) return fd;
  struct stat st {};
  // A file of another user's cannot be changed, and that user can read it anyway: no error.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 07777) != kLogFileMode) {
    (void)::fchmod(fd, kLogFileMode);
  }
  return fd;
}

base::Error PrepareLogFile(const std::string& path) {
  int fd = OpenLogFile(path);
  if (fd < 0) return base::PathError("open", path, errno);
  ::close(fd);
  return base::Ok();
}

}  // namespace addon::log
