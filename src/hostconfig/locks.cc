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

}  // namespace

FileLock::FileLock(std::string what, PathFunc guarded_path, std::string lock_name)
    : what_(std::move(what)), guarded_path_(std::move(guarded_path)), lock_name_(std::move(lock_name)) {}

FileLock::~FileLock() {
  if (fd_ >= 0) {
    ::close(fd_);
    in_process_.unlock();
  }
}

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

base::Error FileLock::Acquire(LockDuration timeout, LockDuration retry_interval) {
  auto path = LockPath();
  if (!path) {
    return base::Errorf("cannot get config path while acquiring lock on %s, reason: %v", what_,
                        path.error());
  }
  auto fail = [&](const base::Error& reason) {
    return base::Errorf("cannot acquire lock for %s, reason: %v", what_, reason);
  };
  if (base::Error err = base::MkdirAll(base::DirName(*path), 0700)) return fail(err);

  int fd = ::open(path->c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return fail(base::PathError("open", *path, errno));

  const auto deadline = std::chrono::steady_clock::now() + timeout;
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
    if (now >= deadline) {
      ::close(fd);
      return fail(base::Error("timeout waiting for lock"));
    }
    auto remaining = std::chrono::duration_cast<LockDuration>(deadline - now);
    std::this_thread::sleep_for(std::min(retry_interval, remaining + LockDuration(1)));
  }

  // Another thread of this process can only get here after its own release, so this wait is
  // short; it keeps the bookkeeping below race-free.
  in_process_.lock();
  std::lock_guard<std::mutex> guard(state_mu_);
  fd_ = fd;
  return base::Error();
}

base::Error FileLock::Release() {
  int fd;
  std::string path;
  {
    std::lock_guard<std::mutex> guard(state_mu_);
    if (fd_ < 0) return base::Error();
    fd = fd_;
    fd_ = -1;
    path = lock_path_.value_or("");
  }
  base::Error err;
  if (::close(fd) != 0) {
    err = base::Errorf("cannot release lock for %s, reason: %v", what_,
                       base::PathError("close", path, errno));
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
  LockDuration timeout, interval, fallback;
  {
    std::lock_guard<std::mutex> guard(options_mu_);
    fallback = options_.default_timeout;
    timeout = options_.main_timeout != LockDuration::zero() ? options_.main_timeout : fallback;
    interval = options_.retry_interval;
  }
  if (base::Error err = main_.Acquire(timeout, interval)) return Failed(err);
  if (base::Error err = next_gen_.Acquire(fallback, interval)) {
    // Only reached when the failure handler lets the caller go on: leave nothing held.
    (void)main_.Release();
    return Failed(err);
  }
  return base::Error();
}

base::Error ConfigLocks::ReleaseMain() {
  base::Error main_err = main_.Release();
  base::Error next_err = next_gen_.Release();
  if (main_err) return Failed(main_err);
  return Failed(next_err);
}

base::Error ConfigLocks::AcquireNextGen() {
  LockDuration timeout, interval;
  {
    std::lock_guard<std::mutex> guard(options_mu_);
    timeout = options_.default_timeout;
    interval = options_.retry_interval;
  }
  return Failed(next_gen_.Acquire(timeout, interval));
}

base::Error ConfigLocks::ReleaseNextGen() { return Failed(next_gen_.Release()); }

base::Error ConfigLocks::AcquireMetadata() {
  LockDuration timeout, interval;
  {
    std::lock_guard<std::mutex> guard(options_mu_);
    timeout = options_.default_timeout;
    interval = options_.retry_interval;
  }
  return Failed(metadata_.Acquire(timeout, interval));
}

base::Error ConfigLocks::ReleaseMetadata() { return Failed(metadata_.Release()); }

ConfigLocks& DefaultConfigLocks() {
  static ConfigLocks* locks = new ConfigLocks();
  return *locks;
}

}  // namespace addon::hostconfig
