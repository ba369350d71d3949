#include "log/file_append.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/files.h"

namespace addon::log {

namespace {

[[noreturn]] void Die(std::ostream& err, const std::string& text) {
  err << text;
  err.flush();
  std::exit(1);
}

}  // namespace

void AppendLogLine(const std::string& path, std::string_view line, mode_t dir_mode, std::ostream& err) {
  size_t slash = path.rfind('/');
  // A bare file name lives in the working directory and "/name" in the root: nothing to create.
  if (slash != std::string::npos && slash > 0) {
    std::string dir = path.substr(0, slash);
    if (base::MkdirAll(dir, dir_mode)) Die(err, "Unable to create log directory: " + dir);
  }
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) Die(err, base::PathError("open", path, errno).Text());
  size_t done = 0;
  while (done < line.size()) {
    ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      Die(err, base::PathError("write", path, e).Text());
    }
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

}  // namespace addon::log
