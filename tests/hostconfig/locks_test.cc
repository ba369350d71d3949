/*
 * Exercises the host configuration's lock files under real contention: forked children hold or
 * probe a lock with flock while the test process goes through ConfigLocks and GetClientConfig. The
 * fixture points HOME at a temporary directory, and its option callbacks collect failures and wait
 * notices in vectors that the tests read afterwards. A LockHolder has to report locked() before
 * the code under test starts, otherwise the contention might not exist yet. Time-outs are kept
 * short where a test runs into them and long where it must show that another limit was used.
 */
#include "hostconfig/locks.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "common/test_env.h"
#include "hostconfig/shared_config.h"

namespace addon::hostconfig {
namespace {

using testenv::ScopedEnv;
using testenv::TempDir;
using testenv::WriteText;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Another process holding a lock file: a forked child that flocks it and waits until told to
// go (or until it is destroyed).
class LockHolder {
 public:
  // Two pipes keep the processes in step. The child writes one byte to ready once flock has
  // succeeded, so the constructor returns only when the lock is held or the child has failed. No
  // data ever goes through go: closing its write end is the signal to leave.
  explicit LockHolder(const std::string& path) {
    int ready[2], go[2];
    if (::pipe(ready) != 0 || ::pipe(go) != 0) return;
    pid_ = ::fork();
    // The child has to drop its own copy of go's write end: a pipe gives end-of-file only when no
    // writer is left, so the child would otherwise keep its own read waiting for good.
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(go[1]);
      // O_CREAT because the holder may come before any ConfigLocks has made the file. The
      // directory must already exist, which SetUp sees to.
      int fd = ::open(path.c_str(), O_RDONLY | O_CREAT, 0600);
      // Leaving with _exit skips the exit handlers and stdio buffers copied from the test process.
      // It also closes the child's end of ready, which the parent notices as end-of-file.
      if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(2);
      char byte = 'x';
      if (::write(ready[1], &byte, 1) != 1) ::_exit(3);
      (void)::read(go[0], &byte, 1);  // returns when the parent closes its end
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(go[0]);
    // The lock lasts as long as this descriptor stays open.
    go_ = go[1];
    char byte;
    // Blocks until the byte or end-of-file comes. A child that could not lock gives 0 bytes, so
    // locked_ stays false; this works because the parent closed its own write end first.
    locked_ = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
  }
  ~LockHolder() { Release(); }
  bool locked() const { return locked_; }
  // Waiting for the child matters as much as signalling it: the kernel drops the flock when the
  // child's descriptor closes, so after waitpid the caller can count on the lock being free.
  // Resetting pid_ makes a second call do nothing, as when the destructor follows an explicit
  // Release.
  void Release() {
    if (pid_ <= 0) return;
    ::close(go_);
    int status;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int go_ = -1;
  bool locked_ = false;
};

// Whether some other program could take the lock right now (flock(1) from util-linux when it is
// installed, else a direct non-blocking flock from a forked child).
bool OthersCanLock(const std::string& path) {
  // flock belongs to the open file description, so the child opens the path anew instead of using
  // an inherited descriptor. Whatever lock the probe gets ends with the child and does not disturb
  // the test.
  pid_t pid = ::fork();
  if (pid == 0) {
    // execl returns only when it fails, in which case the child goes on to the direct attempt
    // below.
    if (::access("/usr/bin/flock", X_OK) == 0) {
      ::execl("/usr/bin/flock", "flock", "--nonblock", path.c_str(), "true", static_cast<char*>(nullptr));
    }
    int fd = ::open(path.c_str(), O_RDONLY);
    ::_exit(fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal counts as one that could not lock.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class LocksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.Set("HOME", home_.path());
    // A value set in the developer's own environment would move the files away from Dir().
    for (const char* name : {"DORVIK_CONFIG", "DORVIK_CONFIG_NEXT_GEN", "DORVIK_CONFIG_METADATA"}) env_.Unset(name);
    // LockHolder opens its file here before the code under test has had a chance to create the
    // directory.
    std::filesystem::create_directories(Dir());
  }
  std::string Dir() const { return home_.Join(".config/dorvik"); }
  // The callbacks capture the fixture, so a ConfigLocks built from these options must not outlive
  // it. Setting on_failure also keeps a failed lock from ending the test process, which is what
  // happens by default.
  LockOptions Options(LockDuration timeout = LockDuration(200)) {
    LockOptions options;
    options.default_timeout = timeout;
    options.retry_interval = LockDuration(10);
    options.on_failure = [this](const base::Error& err) { failures_.push_back(err.Text()); };
    options.on_wait = [this](const std::string& line) { notices_.push_back(line); };
    return options;
  }

  ScopedEnv env_;
  TempDir home_;
  std::vector<std::string> failures_;
  std::vector<std::string> notices_;
};

TEST_F(LocksTest, LoaderWaitsForAnotherProcessAndTimesOut) {
  LockHolder holder(Dir() + "/.dorvik.lock");
  ASSERT_TRUE(holder.locked());

  // Ten minutes as the general time-out makes the five-second bound below meaningful: if the main
  // lock's own 300 ms were ignored, the load would still be waiting.
  LockOptions options = Options(std::chrono::minutes(10));
  ConfigLocks locks(options);
  locks.SetMainLockTimeout(LockDuration(300));  // the process-wide main-lock setting
  auto start = std::chrono::steady_clock::now();
  auto config = GetClientConfig(locks);
  auto waited = std::chrono::steady_clock::now() - start;

  ASSERT_FALSE(config.has_value());
  EXPECT_EQ(config.error().Text(), "cannot acquire lock for dorvik config file, reason: timeout waiting for lock");
  // The callback gets the same text as the returned error, and gets it once.
  EXPECT_THAT(failures_, ElementsAre(config.error().Text()));
  EXPECT_GE(waited, LockDuration(300));
  EXPECT_LT(waited, std::chrono::seconds(5));
  // The time-out leaves nothing behind: no lock of ours, and the next-generation lock free.
  EXPECT_FALSE(locks.main_lock().Held());
  EXPECT_FALSE(locks.next_gen_lock().Held());
  EXPECT_TRUE(OthersCanLock(Dir() + "/.dorvik-config-ng.lock"));

  // Once the other process lets go, loading goes through with the same handles.
  holder.Release();
  // The vector belongs to the fixture and still has the first load's failure.
  failures_.clear();
  config = GetClientConfig(locks);
  EXPECT_TRUE(config.has_value()) << config.error().Text();
  EXPECT_TRUE(failures_.empty());
  EXPECT_TRUE(notices_.empty()) << "a short wait is not announced";
}

TEST_F(LocksTest, ALongWaitIsAnnouncedOnceWithTheFileAndTheTimeOut) {
  // Timing out: the main lock's own time-out is the one announced.
  {
    // The inner scope ends this holder and its ConfigLocks before the second half, which needs the
    // main lock free.
    LockHolder holder(Dir() + "/.dorvik.lock");
    ASSERT_TRUE(holder.locked());
    LockOptions options = Options(std::chrono::minutes(10));
    // The notice falls due after 30 ms of a 250 ms wait. With a retry about every 10 ms, some
    // twenty attempts follow it, yet ElementsAre accepts a single line.
    options.notice_after = LockDuration(30);
    ConfigLocks locks(options);
    locks.SetMainLockTimeout(LockDuration(250));
    EXPECT_FALSE(GetClientConfig(locks).has_value());
    EXPECT_THAT(notices_, ElementsAre("Waiting for another process to release the lock file " + Dir() +
                                      "/.dorvik.lock (will wait up to 250ms)"));
  }
  // Let go in time: announced once, then the load goes through.
  notices_.clear();
  failures_.clear();
  auto holder = std::make_unique<LockHolder>(Dir() + "/.dorvik-metadata.lock");
  ASSERT_TRUE(holder->locked());
  std::thread releaser([&] {
    // 150 ms is well past the 20 ms notice and far below the time-out, so the wait is announced
    // and then succeeds.
    std::this_thread::sleep_for(LockDuration(150));
    holder->Release();
  });
  LockOptions options = Options(std::chrono::minutes(10));
  options.notice_after = LockDuration(20);
  ConfigLocks locks(options);
  auto config = GetClientConfig(locks);
  // Joined before the results are checked and before holder goes away, since the thread uses
  // holder by reference; destroying a joinable std::thread would also end the process.
  releaser.join();
  EXPECT_TRUE(config.has_value()) << config.error().Text();
  EXPECT_THAT(notices_, ElementsAre("Waiting for another process to release the lock file " + Dir() +
                                    "/.dorvik-metadata.lock (will wait up to 10m0s)"));
}

TEST_F(LocksTest, LoaderGetsTheLockWhenTheOtherProcessLetsGoInTime) {
  auto holder = std::make_unique<LockHolder>(Dir() + "/.dorvik-metadata.lock");
  ASSERT_TRUE(holder->locked());
  std::thread releaser([&] {
    std::this_thread::sleep_for(LockDuration(100));
    holder->Release();
  });
  // The holder lets go after about 100 ms, so the five seconds leave ample room on a slow machine.
  ConfigLocks locks(Options(std::chrono::seconds(5)));
  auto config = GetClientConfig(locks);
  releaser.join();
  EXPECT_TRUE(config.has_value()) << config.error().Text();
  EXPECT_TRUE(failures_.empty());
}

TEST_F(LocksTest, MetadataLockTimeoutNamesTheMetadataFile) {
  LockHolder holder(Dir() + "/.dorvik-metadata.lock");
  ASSERT_TRUE(holder.locked());
  // No separate time-out is set here, so the metadata lock gives up after the 200 ms default from
  // Options().
  ConfigLocks locks(Options());
  auto config = GetClientConfig(locks);
  ASSERT_FALSE(config.has_value());
  EXPECT_EQ(config.error().Text(),
            "cannot acquire lock for dorvik config metadata file, reason: timeout waiting for lock");
}

TEST_F(LocksTest, MainLockAlsoHoldsTheNextGenLock) {
  ConfigLocks locks(Options());
  // A base::Error converts to true when it holds an error, so ASSERT_FALSE means that the lock was
  // taken.
  ASSERT_FALSE(locks.AcquireMain());
  EXPECT_FALSE(OthersCanLock(Dir() + "/.dorvik.lock"));
  EXPECT_FALSE(OthersCanLock(Dir() + "/.dorvik-config-ng.lock"));
  EXPECT_TRUE(OthersCanLock(Dir() + "/.dorvik-metadata.lock"));
  ASSERT_FALSE(locks.ReleaseMain());
  EXPECT_TRUE(OthersCanLock(Dir() + "/.dorvik.lock"));
  EXPECT_TRUE(OthersCanLock(Dir() + "/.dorvik-config-ng.lock"));
  // Releasing what is not held does nothing.
  EXPECT_FALSE(locks.ReleaseMain());
  EXPECT_FALSE(locks.ReleaseMetadata());
  EXPECT_TRUE(failures_.empty());
}

// AcquireMain needs two lock files. When the second is busy, the first must be given back, or
// other programs would stay shut out by a call that failed. The message names the main config file
// even though the next-generation lock was the busy one.
TEST_F(LocksTest, NextGenHeldElsewhereFailsTheMainLockAndFreesIt) {
  LockHolder holder(Dir() + "/.dorvik-config-ng.lock");
  ASSERT_TRUE(holder.locked());
  ConfigLocks locks(Options());
  base::Error err = locks.AcquireMain();
  EXPECT_EQ(err.Text(), "cannot acquire lock for dorvik config file, reason: timeout waiting for lock");
  EXPECT_FALSE(locks.main_lock().Held());
  EXPECT_TRUE(OthersCanLock(Dir() + "/.dorvik.lock"));
}

TEST_F(LocksTest, TwoThreadsOfOneProcessTakeTurns) {
  ConfigLocks locks(Options());
  ASSERT_FALSE(locks.AcquireMetadata());
  base::Error second;
  std::thread other([&] { second = locks.AcquireMetadata(); });
  // Joining before the release makes the outcome certain: the second thread spends its whole 200
  // ms against a held lock. The join also makes it safe to read second without a mutex.
  other.join();
  EXPECT_EQ(second.Text(), "cannot acquire lock for dorvik config metadata file, reason: timeout waiting for lock");
  ASSERT_FALSE(locks.ReleaseMetadata());
  std::thread again([&] {
    // Success overwrites the time-out left from the first attempt. The release happens on the same
    // thread, and its error, if there is one, ends up in second too.
    second = locks.AcquireMetadata();
    if (!second) second = locks.ReleaseMetadata();
  });
  again.join();
  EXPECT_FALSE(second) << second.Text();
}

TEST_F(LocksTest, LockDirectoryThatCannotBeCreated) {
  // A regular file where the directory should be.
  WriteText(home_.Join("blocker"), "x");
  // The lock would need the directory blocker/sub. Creating it fails at blocker, a regular file,
  // so the message names that component and not the full path.
  env_.Set("DORVIK_CONFIG_METADATA", home_.Join("blocker/sub/meta.yaml"));
  ConfigLocks locks(Options());
  auto config = GetClientConfig(locks);
  ASSERT_FALSE(config.has_value());
  EXPECT_EQ(config.error().Text(), "cannot acquire lock for dorvik config metadata file, reason: mkdir " +
                                       home_.Join("blocker") + ": not a directory");
}

TEST_F(LocksTest, LockPathIsComputedOnceAndReused) {
  ConfigLocks locks(Options());
  std::string first = locks.main_lock().LockPath().value();
  // The path was fixed by the first LockPath call, so a variable changed later does not move the
  // lock of an existing ConfigLocks.
  env_.Set("DORVIK_CONFIG", "/somewhere/else/config.yaml");
  EXPECT_EQ(locks.main_lock().LockPath().value(), first);
  EXPECT_EQ(first, Dir() + "/.dorvik.lock");
}

TEST_F(LocksTest, ByDefaultALockFailureEndsTheProcessWithItsMessage) {
  LockHolder holder(Dir() + "/.dorvik.lock");
  ASSERT_TRUE(holder.locked());
  // The block runs in a child process with on_failure and on_wait left unset, so the default
  // handling applies. Should GetClientConfig return, the child exits with 0 and the expected code
  // of 1 exposes it.
  EXPECT_EXIT(
      {
        LockOptions options;
        options.default_timeout = LockDuration(100);
        options.retry_interval = LockDuration(10);
        options.notice_after = LockDuration(20);
        ConfigLocks locks(options);
        (void)GetClientConfig(locks);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(1),
      // The wait is announced on standard error first.
      "Waiting for another process to release the lock file [^ ]*/\\.dorvik\\.lock \\(will wait up to 100ms\\)"
      ".*cannot acquire lock for dorvik config file, reason: timeout waiting for lock");
}

}  // namespace
}  // namespace addon::hostconfig
