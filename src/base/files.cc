#include "base/files.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>

#include "base/env.h"
#include "base/format.h"

namespace addon::base {

Error PathError(const std::string& op, const std::string& path, int err) {
  Error e(op + " " + path + ": " + ErrnoText(err));
  e.SetErrno(err);
  return e;
}

Result<std::string> ReadAll(int fd, const std::string& name, size_t max_bytes) {
  std::string data;
  char buf[65536];
  for (;;) {
    // One byte more than the limit at most: enough to tell a file that is too large.
    size_t room = max_bytes - data.size();
    size_t want = room < sizeof buf ? room + 1 : sizeof buf;
    ssize_t n = ::read(fd, buf, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(PathError("read", name, errno));
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
    if (data.size() > max_bytes) {
      Error err = Errorf("read %s: file is larger than the limit of %d bytes", name, max_bytes);
      err.SetErrno(EFBIG);
      return Fail(std::move(err));
    }
  }
  return data;
}

Result<std::string> ReadFile(const std::string& path, size_t max_bytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(PathError("open", path, errno));
  Result<std::string> data = ReadAll(fd, path, max_bytes);
  ::close(fd);
  return data;
}

namespace {
Error WriteAll(int fd, const std::string& path, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return PathError("write", path, errno);
    }
    done += static_cast<size_t>(n);
  }
  return Ok();
}

Error CloseAfterWrite(int fd, const std::string& path, Error err) {
  if (::close(fd) != 0 && !err) return PathError("close", path, errno);
  return err;
}
}  // namespace

Error WriteFile(const std::string& path, const std::string& data, mode_t mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return PathError("open", path, errno);
  return CloseAfterWrite(fd, path, WriteAll(fd, path, data));
}

namespace {

// The file a path finally names: symbolic links are followed (a relative target against the
// link's folder), at most 40 of them as the kernel allows. A path that does not exist names
// itself: the file to create. A link in /proc (/dev/stdout is one, through /proc/self/fd/1)
// names a file the process has open, which may be a pipe or a terminal, or a file whose name
// has gone since: its text is no path to write beside, so the walk ends there with open_file.
struct LinkTarget {
  std::string path;
  bool open_file = false;
};

bool InProc(const std::string& link) {
  struct statfs fs;
  return ::statfs(DirName(link).c_str(), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

Result<LinkTarget> ResolveLinks(const std::string& path) {
  std::string current = path;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st;
    if (::lstat(current.c_str(), &st) != 0) {
      if (errno == ENOENT) return LinkTarget{current};
      return Fail(PathError("lstat", path, errno));
    }
    if (!S_ISLNK(st.st_mode)) return LinkTarget{current};
    if (InProc(current)) return LinkTarget{current, true};
    char target[PATH_MAX];
    ssize_t n = ::readlink(current.c_str(), target, sizeof target);
    if (n < 0) return Fail(PathError("readlink", path, errno));
    if (static_cast<size_t>(n) >= sizeof target) return Fail(PathError("readlink", path, ENAMETOOLONG));
    std::string next(target, static_cast<size_t>(n));
    current = next.front() == '/' ? next : JoinPath(DirName(current), next);
  }
  return Fail(PathError("open", path, ELOOP));
}

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// While it lives, a reader that has gone away makes a write fail with EPIPE ("broken pipe")
// instead of ending the process; the SIGPIPE such a write raised is dropped afterwards.
class SigpipeHeld {
 public:
  SigpipeHeld() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    was_pending_ = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    held_ = pthread_sigmask(SIG_BLOCK, &pipe_, &old_) == 0;
  }
  ~SigpipeHeld() {
    if (!held_) return;
    sigset_t pending;
    if (!was_pending_ && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
      const struct timespec now = {0, 0};
      while (sigtimedwait(&pipe_, nullptr, &now) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigpipeHeld(const SigpipeHeld&) = delete;
  SigpipeHeld& operator=(const SigpipeHeld&) = delete;

 private:
  sigset_t pipe_;
  sigset_t old_;
  bool was_pending_ = false;
  bool held_ = false;
};

// Writes data into an open file: a regular file is made the owner's only before it is
// truncated (when asked), so the old content is never readable by others after the new one has
// started, and is synced; a device, FIFO or terminal only receives the data.
Error WriteInto(int fd, const std::string& path, const std::string& data, bool truncate) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return PathError("stat", path, errno);
  const bool regular = S_ISREG(st.st_mode);
  if (regular && (st.st_mode & 07777) != 0600 && ::fchmod(fd, 0600) != 0) return PathError("chmod", path, errno);
  if (regular && truncate && ::ftruncate(fd, 0) != 0) return PathError("truncate", path, errno);
  Error err;
  {
    SigpipeHeld held;
    err = WriteAll(fd, path, data);
  }
  if (regular && !err && ::fsync(fd) != 0) err = PathError("sync", path, errno);
  return err;
}

// The descriptor of this process that a link in /proc names (/proc/self/fd/1, /dev/fd/1, and
// /dev/stdout through them), or -1.
int OwnDescriptor(const std::string& link) {
  const std::string name = BaseName(link);
  if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != std::string::npos) return -1;
  char folder[PATH_MAX];
  if (::realpath(DirName(link).c_str(), folder) == nullptr) return -1;
  if (folder != "/proc/" + std::to_string(::getpid()) + "/fd") return -1;
  return std::stoi(name);
}

// Writes into the file that is there, as a shell's ">" does (see WriteInto). A stream the
// process has open (/dev/stdout) is written through its own descriptor, so that the data goes
// where the next write to it would: after what the process wrote there before, in a file as in
// a pipe, and a file is not truncated.
Error WriteInPlace(const std::string& path, const LinkTarget& target, const std::string& data) {
  if (target.open_file) {
    int own = OwnDescriptor(target.path);
    int fd = own >= 0 ? ::fcntl(own, F_DUPFD_CLOEXEC, 0) : -1;
    if (fd >= 0) return CloseAfterWrite(fd, path, WriteInto(fd, path, data, false));
  }
  // No O_TRUNC: a regular file is truncated once it is private. O_NOCTTY: a terminal named here
  // must not become the process's controlling terminal. Another process's stream is added to.
  int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | (target.open_file ? O_APPEND : 0));
  if (fd < 0) return PathError("open", path, errno);
  return CloseAfterWrite(fd, path, WriteInto(fd, path, data, !target.open_file));
}

// Replaces the file at target (path as the user gave it, for errors) by a new one: see
// WritePrivateFile.
Error ReplaceWhole(const std::string& path, const std::string& target, const std::string& data) {
  // Beside the target, so that the rename stays within one file system and is atomic. The
  // name starts with a dot and says whose it is, should a crash ever leave one behind.
  Result<std::string> temp = CreateTemp(DirName(target), "." + BaseName(target) + ".tmp-");
  if (!temp) {
    int err = temp.error().FindErrno();
    return err != 0 ? PathError("open", path, err) : temp.error();
  }
  TrackFile(*temp);
  auto discard = [&](Error err) {
    ::unlink(temp->c_str());
    UntrackFile(*temp);
    return err;
  };

  int fd = ::open(temp->c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return discard(PathError("open", path, errno));
  Error err = WriteAll(fd, path, data);
  // The mode is set on the descriptor, so the process's umask has no say and nothing else can
  // be renamed into place in between.
  if (!err && ::fchmod(fd, 0600) != 0) err = PathError("chmod", path, errno);
  if (!err && ::fsync(fd) != 0) err = PathError("sync", path, errno);
  err = CloseAfterWrite(fd, path, err);
  if (err) return discard(err);
  if (::rename(temp->c_str(), target.c_str()) != 0) return discard(PathError("rename", path, errno));
  UntrackFile(*temp);

  // Make the rename itself durable; a folder that cannot be synced changes nothing above.
  int dir = ::open(DirName(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  return Ok();
}

}  // namespace

Error WritePrivateFile(const std::string& path, const std::string& data) {
  Result<LinkTarget> target = ResolveLinks(path);
  if (!target) return target.error();
  struct stat st;
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return PathError("open", path, EISDIR);
  // Replacing is for a plain file of one name: a device, FIFO, socket or terminal must stay
  // what it is (a copy of /dev/null must not become a file of values), and the other names
  // of a file with several hard links must see the new content too.
  if (target->open_file || (exists && (!S_ISREG(st.st_mode) || st.st_nlink > 1))) {
    return WriteInPlace(path, *target, data);
  }
  return ReplaceWhole(path, target->path, data);
}

Error MakePrivate(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return Ok();
    return PathError("stat", path, errno);
  }
  if (!S_ISREG(st.st_mode) || (st.st_mode & 07777) == 0600) return Ok();
  if (::chmod(path.c_str(), 0600) != 0) return PathError("chmod", path, errno);
  return Ok();
}

Result<std::string> CreateTemp(const std::string& dir, const std::string& prefix) {
  std::string folder = dir;
  if (folder.empty()) folder = LookupEnv("TMPDIR").value_or("/tmp");
  if (folder.empty()) folder = "/tmp";
  std::random_device device;
  std::mt19937_64 random(device());
  for (int attempt = 0; attempt < 10000; ++attempt) {
    std::string path = JoinPath(folder, prefix + std::to_string(random() % 10000000000ULL));
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    if (errno != EEXIST) return Fail(PathError("open", path, errno));
  }
  return Fail(Error("pattern " + prefix + "*: too many tries to create a new temporary file in " + folder));
}

Error MkdirAll(const std::string& path, mode_t mode) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Ok();
    return PathError("mkdir", path, ENOTDIR);
  }
  std::string parent = DirName(path);
  if (parent != path && parent != "." && parent != "/") {
    if (Error err = MkdirAll(parent, mode)) return err;
  }
  if (::mkdir(path.c_str(), mode) != 0) {
    int err = errno;
    if (err == EEXIST && IsDirectory(path)) return Ok();
    return PathError("mkdir", path, err);
  }
  return Ok();
}

Error RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return PathError("remove", path, errno);
  return Ok();
}

namespace {

// Fixed storage, so that a signal handler can walk it: a slot is filled before it is marked
// used, and marked unused before it is reused.
struct TrackedSlot {
  std::atomic<bool> used{false};
  char path[4096] = {};
};
TrackedSlot tracked_slots[16];
std::mutex tracked_mutex;

void RemoveTrackedFilesAtExit() { RemoveTrackedFiles(); }

}  // namespace

void TrackFile(const std::string& path) {
  if (path.empty() || path.size() >= sizeof(TrackedSlot::path)) return;
  std::lock_guard<std::mutex> guard(tracked_mutex);
  static const bool at_exit_registered = std::atexit(RemoveTrackedFilesAtExit) == 0;
  (void)at_exit_registered;
  for (TrackedSlot& slot : tracked_slots) {
    if (slot.used.load()) continue;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    slot.used.store(true);
    return;
  }
}

void UntrackFile(const std::string& path) {
  std::lock_guard<std::mutex> guard(tracked_mutex);
  for (TrackedSlot& slot : tracked_slots) {
    if (slot.used.load() && path == slot.path) {
      slot.used.store(false);
      return;
    }
  }
}

void RemoveTrackedFiles() noexcept {
  for (TrackedSlot& slot : tracked_slots) {
    if (slot.used.load()) ::unlink(slot.path);
  }
}

bool PathExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string DirName(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  size_t slash = p.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  p.resize(slash);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (name.empty()) return dir;
  if (dir.back() == '/') return dir + (name.front() == '/' ? name.substr(1) : name);
  return dir + (name.front() == '/' ? name : "/" + name);
}

}  // namespace addon::base
