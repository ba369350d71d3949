// Cross-process locks of the shared configuration files.
//
// Several programs of the host tool read and write the shared files, so each file is guarded
// by an advisory flock(2) lock on a lock file next to it; any program that flocks the same lock
// file is serialised with this one. A second, in-process mutex per file keeps two threads of
// this process from holding the same file lock at once.
//
// Taking a lock never blocks in the kernel: the lock is tried without blocking and retried on a
// short interval until the time-out, so a time-out leaves no thread and no lock behind. A wait
// of more than a moment is announced on standard error, naming the lock file.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "base/error.h"

namespace addon::hostconfig {

using LockDuration = std::chrono::milliseconds;

// One lock file guarding one configuration file.
class FileLock {
 public:
  using PathFunc = std::function<base::Result<std::string>()>;

  // what names the guarded file in messages ("dorvik config file"); guarded_path computes its
  // path; lock_name is the lock file's name in the guarded file's directory.
  FileLock(std::string what, PathFunc guarded_path, std::string lock_name);
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  // How long to wait, how often to try, and whom to tell when the wait is long.
  struct Wait {
    LockDuration timeout{};
    LockDuration retry_interval{};
    // After this much waiting, notice is called once with a line saying which lock file is
    // held elsewhere and how long the wait may last. Zero: no notice.
    LockDuration notice_after = LockDuration::zero();
    std::function<void(const std::string&)> notice;
  };

  // Creates the lock file's directory (0700) when missing, then takes the lock, giving up
  // after the time-out with "timeout waiting for lock". Errors carry the full message:
  // "cannot acquire lock for <what>, reason: ..." or
  // "cannot get config path while acquiring lock on <what>, reason: ...".
  base::Error Acquire(const Wait& wait);
  base::Error Acquire(LockDuration timeout, LockDuration retry_interval) {
    Wait wait;
    wait.timeout = timeout;
    wait.retry_interval = retry_interval;
    return Acquire(wait);
  }
  // Releases the lock; a lock that is not held is left alone.
  base::Error Release();
  bool Held();

  // The lock file's path, computed on first use and reused afterwards.
  base::Result<std::string> LockPath();

 private:
  std::string what_;
  PathFunc guarded_path_;
  std::string lock_name_;

  std::mutex state_mu_;  // guards lock_path_ and fd_
  std::optional<std::string> lock_path_;
  int fd_ = -1;
  std::mutex in_process_;  // held while this process holds the file lock
};

struct LockOptions {
  // Time-out of every lock when nothing else is set.
  LockDuration default_timeout = std::chrono::minutes(10);
  // Time-out of the main lock when non-zero (a process-wide setting of the host tool).
  LockDuration main_timeout = LockDuration::zero();
  // How often a held lock is tried again.
  LockDuration retry_interval = LockDuration(50);
  // A wait for a lock held by another process is announced after this long (zero: never), so
  // that a command does not sit silent for up to the time-out.
  LockDuration notice_after = std::chrono::seconds(2);
  // Receives that announcement (one line, no line end); the default writes it to standard
  // error.
  std::function<void(const std::string&)> on_wait;
  // Called with the error when a lock cannot be taken or released. The shared files cannot be
  // used safely without their locks, so the default reports the message on standard error and
  // ends the process with status 1. When the handler returns, the operation returns the error.
  std::function<void(const base::Error&)> on_failure;
};

// The three lock files of the shared configuration: the main file (".dorvik.lock"), the
// next-generation file (".dorvik-config-ng.lock") and the metadata file
// (".dorvik-metadata.lock"). Lock order: main before next-generation; the metadata lock is
// never held together with the others.
class ConfigLocks {
 public:
  explicit ConfigLocks(LockOptions options = {});

  // The main lock also takes the next-generation lock, after the main one, and releases it
  // after the main one.
  base::Error AcquireMain();
  base::Error ReleaseMain();
  base::Error AcquireNextGen();
  base::Error ReleaseNextGen();
  base::Error AcquireMetadata();
  base::Error ReleaseMetadata();

  // The process-wide main-lock time-out; zero restores the default.
  void SetMainLockTimeout(LockDuration timeout);

  FileLock& main_lock() { return main_; }
  FileLock& next_gen_lock() { return next_gen_; }
  FileLock& metadata_lock() { return metadata_; }

 private:
  base::Error Failed(base::Error err);
  FileLock::Wait WaitFor(LockDuration timeout);
  // Takes lock, waiting at most the default time-out.
  base::Error AcquireWithDefaultTimeout(FileLock& lock);

  LockOptions options_;
  std::mutex options_mu_;
  FileLock main_;
  FileLock next_gen_;
  FileLock metadata_;
};

// The process's lock handles, used by GetClientConfig().
ConfigLocks& DefaultConfigLocks();

}  // namespace addon::hostconfig
