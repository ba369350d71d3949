/*
 * Serialises access to the shared configuration files through flock locks on neighbouring lock
 * files. A FileLock opens its lock file, tries for the lock until a deadline and keeps the
 * descriptor while it holds the lock; closing that descriptor is what gives the lock up.
 * ConfigLocks groups three such locks, builds their wait settings under its options mutex and
 * passes failures to one handler before returning them. A successful acquire needs its release on
 * the same thread, because an in-process mutex stays locked in between.
 */
#include "hostconfig/locks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "base/files.h"
#include "base/format.h"
#include "base/interrupt.h"
#include "hostconfig/shared_config.h"

namespace addon::hostconfig {

namespace {

constexpr const char* kConfigFile = "dorvik config file";
constexpr const char* kMetadataFile = "dorvik config metadata file";

void ExitOnLockFailure(const base::Error& err) {
  std::fprintf(stderr, "%s\n", err.Text().c_str());
  std::fflush(stderr);
  std::exit(1);
}

void NoticeOnStderr(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

}  // namespace

FileLock::FileLock(std::string what, PathFunc guarded_path, std::string lock_name)
    : what_(std::move(what)), guarded_path_(std::move(guarded_path)), lock_name_(std::move(lock_name)) {}

FileLock::~FileLock() {
  if (fd_ >= 0) {
    ::close(fd_);
    in_process_.unlock();
  }
}

// Only a successful result is kept: a failed path lookup is tried again on the next call, while a
// found path stays fixed even if the environment changes later. A guarded file /a/config.yaml with
// lock name .dorvik.lock gives /a/.dorvik.lock.
base::Result<std::string> FileLock::LockPath() {
  std::lock_guard<std::mutex> guard(state_mu_);
  if (lock_path_) return *lock_path_;
  auto path = guarded_path_();
  if (!path) return base::Fail(path.error());
  lock_path_ = base::JoinPath(base::DirName(*path), lock_name_);
  return *lock_path_;
}

bool FileLock::Held() {
  std::lock_guard<std::mutex> guard(state_mu_);
  return fd_ >= 0;
}

base::Error FileLock::Acquire(const Wait& wait) {
  const LockDuration timeout = wait.timeout;
  LockDuration retry_interval = wait.retry_interval;
  auto path = LockPath();
  if (!path) {
    return base::Errorf("cannot get config path while acquiring lock on %s, reason: %v", what_, path.error());
  }
  auto fail = [&](const base::Error& reason) {
    return base::Errorf("cannot acquire lock for %s, reason: %v", what_, reason);
  };
  if (base::Error err = base::MkdirAll(base::DirName(*path), 0700)) return fail(err);

  // An flock lock belongs to the open file description, so without O_CLOEXEC a program started
  // from here could inherit the descriptor and keep the lock after this process closes its own.
  int fd = ::open(path->c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return fail(base::PathError("open", *path, errno));

  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + timeout;
  bool noticed = wait.notice_after <= LockDuration::zero() || !wait.notice;
  if (retry_interval <= LockDuration::zero()) retry_interval = LockDuration(1);
  for (;;) {
    if (base::Interrupted()) base::ExitInterrupted();
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
    int err = errno;
    if (err == EINTR) continue;
    if (err != EWOULDBLOCK) {
      ::close(fd);
      return fail(base::PathError("flock", *path, err));
    }
    auto now = std::chrono::steady_clock::now();
    // Tested only after a failed try, so a zero time-out still makes one attempt.
    if (now >= deadline) {
      ::close(fd);
      return fail(base::Error("timeout waiting for lock"));
    }
    if (!noticed && now - start >= wait.notice_after) {
      noticed = true;
      wait.notice(base::Sprintf("Waiting for another process to release the lock file %s (will wait up to %s)", *path,
                                base::GoDuration(timeout)));
    }
    auto remaining = std::chrono::duration_cast<LockDuration>(deadline - now);
    // The cast drops the fraction of a millisecond, so one is added to wake at or past the
    // deadline for a last try: with 20.4 ms left and a 50 ms interval the sleep is 21 ms.
    std::this_thread::sleep_for(std::min(retry_interval, remaining + LockDuration(1)));
  }

  // Another thread of this process can only get here after its own release, so this wait is
  // short; it keeps the bookkeeping below race-free.
  in_process_.lock();
  std::lock_guard<std::mutex> guard(state_mu_);
  fd_ = fd;
  return base::Ok();
}

base::Error FileLock::Release() {
  int fd;
  std::string path;
  {
    std::lock_guard<std::mutex> guard(state_mu_);
    if (fd_ < 0) return base::Ok();
    fd = fd_;
    // Cleared before the close, so a second Release finds nothing to do and even a failed close
    // leaves the lock marked as free.
    fd_ = -1;
    path = lock_path_.value_or("");
  }
  base::Error err;
  if (::close(fd) != 0) {
    err = base::Errorf("cannot release lock for %s, reason: %v", what_, base::PathError("close", path, errno));
  }
  in_process_.unlock();
  return err;
}

ConfigLocks::ConfigLocks(LockOptions options)
    : options_(std::move(options)),
      main_(kConfigFile, DorvikConfigPath, ".dorvik.lock"),
      next_gen_(kConfigFile, DorvikConfigNextGenPath, ".dorvik-config-ng.lock"),
      metadata_(kMetadataFile, DorvikConfigMetadataPath, ".dorvik-metadata.lock") {
  if (!options_.on_failure) options_.on_failure = ExitOnLockFailure;
  if (!options_.on_wait) options_.on_wait = NoticeOnStderr;
}

// Reads options_ without locking; callers hold options_mu_ and wait on the returned copy after
// letting go of it, so a long wait does not block SetMainLockTimeout.
FileLock::Wait ConfigLocks::WaitFor(LockDuration timeout) {
  return FileLock::Wait{timeout, options_.retry_interval, options_.notice_after, options_.on_wait};
}

void ConfigLocks::SetMainLockTimeout(LockDuration timeout) {
  std::lock_guard<std::mutex> guard(options_mu_);
  options_.main_timeout = timeout;
}

base::Error ConfigLocks::Failed(base::Error err) {
  if (err) options_.on_failure(err);
  return err;
}

base::Error ConfigLocks::AcquireMain() {
  FileLock::Wait main_wait, next_gen_wait;
  {
    std::lock_guard<std::mutex> guard(options_mu_);
    LockDuration fallback = options_.default_timeout;
    // The process-wide time-out covers only the main lock: with it at 30 seconds and the default
    // at 10 minutes, the two waits can add up to 10 minutes 30 seconds.
    main_wait = WaitFor(options_.main_timeout != LockDuration::zero() ? options_.main_timeout : fallback);
    next_gen_wait = WaitFor(fallback);
  }
  if (base::Error err = main_.Acquire(main_wait)) return Failed(err);
  if (base::Error err = next_gen_.Acquire(next_gen_wait)) {
    // Only reached when the failure handler lets the caller go on: leave nothing held.
    (void)main_.Release();
    return Failed(err);
  }
  return base::Ok();
}

base::Error ConfigLocks::ReleaseMain() {
  // Both locks are released before either result reaches the handler, which may end the process;
  // if both fail, the main lock's error is the one reported.
  base::Error main_err = main_.Release();
  base::Error next_err = next_gen_.Release();
  if (main_err) return Failed(main_err);
  return Failed(next_err);
}

base::Error ConfigLocks::AcquireWithDefaultTimeout(FileLock& lock) {
  FileLock::Wait wait;
  {
    std::lock_guard<std::mutex> guard(options_mu_);
    wait = WaitFor(options_.default_timeout);
  }
  return Failed(lock.Acquire(wait));
}

base::Error ConfigLocks::AcquireNextGen() { return AcquireWithDefaultTimeout(next_gen_); }

base::Error ConfigLocks::ReleaseNextGen() { return Failed(next_gen_.Release()); }

base::Error ConfigLocks::AcquireMetadata() { return AcquireWithDefaultTimeout(metadata_); }

base::Error ConfigLocks::ReleaseMetadata() { return Failed(metadata_.Release()); }

ConfigLocks& DefaultConfigLocks() {
  // Never destroyed, so code running during static destruction can still use the locks.
  static ConfigLocks* locks = new ConfigLocks();
  return *locks;
}

}  // namespace addon::hostconfig
