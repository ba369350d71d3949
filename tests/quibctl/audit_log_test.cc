#include "quibctl/audit_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/files.h"
#include "test_util.h"

namespace addon::quibctl {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

class AuditLogTest : public ::testing::Test {
 protected:
  testing::LoggerState log_;
  testing::ScratchDir dir_;
};

TEST_F(AuditLogTest, PathIsTheClusterNameInTheLogDirectory) {
  std::string config_dir = dir_.File("a/b/quib");
  auto path = getAuditLogPath(config_dir, "prod");
  ASSERT_TRUE(path) << path.error().Text();
  EXPECT_EQ(*path, config_dir + "/logs/prod.log");
  // The directory and its missing parents now exist; the file does not.
  struct stat st {};
  ASSERT_EQ(::stat((config_dir + "/logs").c_str(), &st), 0);
  mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0777 & ~mask);
  EXPECT_FALSE(testing::Exists(*path));
}

TEST_F(AuditLogTest, Failures) {
  auto no_name = getAuditLogPath(dir_.path(), "");
  ASSERT_FALSE(no_name);
  EXPECT_EQ(no_name.error().Text(), "cluster name is required to determine audit log path");
  auto no_dir = getAuditLogPath("", "prod");
  ASSERT_FALSE(no_dir);
  EXPECT_EQ(no_dir.error().Text(), "unable to determine audit log path: quib config directory is empty");
  // A dangling symbolic link: the directory does not exist, and cannot be made there.
  ASSERT_FALSE(base::MkdirAll(dir_.File("quib"), 0700));
  ASSERT_EQ(::symlink(dir_.File("nowhere/logs").c_str(), dir_.File("quib/logs").c_str()), 0);
  auto blocked = getAuditLogPath(dir_.File("quib"), "prod");
  ASSERT_FALSE(blocked);
  EXPECT_THAT(blocked.error().Text(),
              StartsWith("unable to determine audit log path: cannot initialize cluster log directory: "));
  auto separator = getAuditLogPath(dir_.path(), "a/b");
  ASSERT_FALSE(separator);
  EXPECT_THAT(separator.error().Text(), HasSubstr("cannot name an audit log file"));
}

TEST_F(AuditLogTest, CreatingTheDirectoryIsLoggedAtLevelThree) {
  std::string log_file = dir_.File("ops.log");
  log::SetFile(log_file);
  ASSERT_TRUE(ensureLogDirectory(dir_.File("quib")));
  ASSERT_TRUE(ensureLogDirectory(dir_.File("quib")));  // exists now: nothing logged
  auto logged = testing::Slurp(log_file);
  ASSERT_TRUE(logged);
  EXPECT_THAT(*logged, HasSubstr("] cluster log directory does not exist. Creating new one at \"" +
                                 dir_.File("quib/logs") + "\"\n"));
  EXPECT_EQ(logged->find("Creating"), logged->rfind("Creating"));
  EXPECT_EQ(log_.err.str(), "");  // level 3 stays off the console at verbosity 0
}

// The audit log is appended to across failed operations; one left readable by others is made
// the owner's only when an operation starts using it, keeping what it holds.
TEST_F(AuditLogTest, StartingMakesAnExistingLogPrivate) {
  std::string path = *getAuditLogPath(dir_.File("quib"), "prod");
  dir_.Write("quib/logs/prod.log", "an earlier failure\n");
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  startAuditLog(dir_.File("quib"), "prod");
  log::Info("a new entry");
  log::SetAuditLog("");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  auto logged = testing::Slurp(path);
  ASSERT_TRUE(logged);
  EXPECT_THAT(*logged, StartsWith("an earlier failure\n"));
  EXPECT_THAT(*logged, HasSubstr("a new entry"));
}

TEST_F(AuditLogTest, RemoveIgnoresAMissingFile) {
  removeAuditLog(dir_.File("quib"), "prod");
  std::string path = *getAuditLogPath(dir_.File("quib"), "prod");
  dir_.Write("quib/logs/prod.log", "kept\n");
  dir_.Write("quib/logs/other.log", "kept\n");
  removeAuditLog(dir_.File("quib"), "prod");
  EXPECT_FALSE(testing::Exists(path));
  EXPECT_TRUE(testing::Exists(dir_.File("quib/logs/other.log")));
}

}  // namespace
}  // namespace addon::quibctl
