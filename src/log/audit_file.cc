#include "log/audit_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/files.h"
#include "base/format.h"
#include "base/interrupt.h"
#include "log/file_append.h"

namespace addon::log {

namespace {

constexpr mode_t kAuditFileMode = 0600;
// An appender that loses the race against a deletion opens the path again; a path that keeps
// being deleted under it is given up after this many tries.
constexpr int kOpenAttempts = 3;

base::Error SymlinkError(const std::string& path) {
  base::Error err = base::Errorf("open %s: is a symbolic link (not followed)", path);
  err.SetErrno(ELOOP);
  return err;
}

base::Error NotRegularError(const std::string& path) { return base::Errorf("open %s: not a regular file", path); }

base::Error OpenError(const std::string& path, int err) {
  return err == ELOOP ? SymlinkError(path) : base::PathError("open", path, err);
}

// Waits for the lock; an interrupt gives up the wait (false) so that the command can end.
bool Lock(int fd, int operation) {
  for (;;) {
    if (::flock(fd, operation) == 0) return true;
    if (errno != EINTR || base::Interrupted()) return false;
  }
}

// FNV-1a, 64 bits: enough to tell one command's lines from another's (their headers differ in
// the process id), and it can be continued line by line.
constexpr uint64_t kHashStart = 14695981039346656037ull;
uint64_t Hash(uint64_t hash, std::string_view data) {
  for (unsigned char c : data) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

void MakePrivate(int fd, const struct stat& st) {
  // A file of another user's cannot be changed, and that user can read it anyway.
  if ((st.st_mode & 07777) != kAuditFileMode) (void)::fchmod(fd, kAuditFileMode);
}

}  // namespace

base::Error AuditFile::Check() const {
  struct stat st {};
  if (::lstat(path_.c_str(), &st) != 0) {
    if (errno == ENOENT) return base::Ok();
    return base::PathError("open", path_, errno);
  }
  if (S_ISLNK(st.st_mode)) return SymlinkError(path_);
  if (!S_ISREG(st.st_mode)) return NotRegularError(path_);
  int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // Gone since the look: the first entry creates it.
    if (errno == ENOENT) return base::Ok();
    return OpenError(path_, errno);
  }
  base::Error err;
  if (::fstat(fd, &st) != 0) {
    err = base::PathError("stat", path_, errno);
  } else if (!S_ISREG(st.st_mode)) {
    err = NotRegularError(path_);
  } else {
    MakePrivate(fd, st);
  }
  ::close(fd);
  return err;
}

base::Error AuditFile::Append(std::string_view line) {
  for (int attempt = 1;; ++attempt) {
    int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, kAuditFileMode);
    if (fd < 0) return OpenError(path_, errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      base::Error err = base::PathError("stat", path_, errno);
      ::close(fd);
      return err;
    }
    if (!S_ISREG(st.st_mode)) {
      ::close(fd);
      return NotRegularError(path_);
    }
    // Without the lock (an interrupt) the line still goes out: losing it would be worse than
    // the small chance of a deletion at the same moment.
    (void)Lock(fd, LOCK_SH);
    if (::fstat(fd, &st) == 0 && st.st_nlink == 0 && attempt < kOpenAttempts) {
      // Deleted by a command that found only its own lines while this one waited for the lock.
      ::close(fd);
      continue;
    }
    MakePrivate(fd, st);
    base::Error err = WriteAll(fd, line, path_);
    if (!err) {
      off_t end = ::lseek(fd, 0, SEEK_CUR);
      NoteWrite(st.st_dev, st.st_ino, end - static_cast<off_t>(line.size()), end, line);
    }
    ::close(fd);
    return err;
  }
}

void AuditFile::NoteWrite(dev_t dev, ino_t ino, off_t start, off_t end, std::string_view line) {
  if (!written_ || written_->dev != dev || written_->ino != ino) {
    // A file this object has not written to before is its own only when its first line is
    // the file's first byte.
    written_ = Written{dev, ino, end, start == 0, Hash(kHashStart, line)};
    return;
  }
  written_->own = written_->own && start == written_->end;
  written_->end = end;
  written_->hash = Hash(written_->hash, line);
}

bool AuditFile::HoldsWhatWasWritten(int fd) const {
  uint64_t hash = kHashStart;
  char buf[65536];
  off_t at = 0;
  while (at < written_->end) {
    size_t want = static_cast<size_t>(std::min<off_t>(written_->end - at, sizeof buf));
    ssize_t n = ::pread(fd, buf, want, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    hash = Hash(hash, std::string_view(buf, static_cast<size_t>(n)));
    at += n;
  }
  return hash == written_->hash;
}

bool AuditFile::RemoveIfOwn() {
  if (path_.empty() || !written_ || !written_->own) return false;
  int fd = ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  bool removed = false;
  struct stat held {};
  struct stat named {};
  // Under the exclusive lock no line can be on its way into the file: its size says whether
  // another command has written to it since this one's last line.
  if (Lock(fd, LOCK_EX) && ::fstat(fd, &held) == 0 && held.st_nlink > 0 && held.st_dev == written_->dev &&
      held.st_ino == written_->ino && held.st_size == written_->end && ::lstat(path_.c_str(), &named) == 0 &&
      named.st_dev == held.st_dev && named.st_ino == held.st_ino && HoldsWhatWasWritten(fd)) {
    removed = ::unlink(path_.c_str()) == 0;
  }
  ::close(fd);
  if (removed) written_.reset();
  return removed;
}

}  // namespace addon::log
