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

int ModeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

TEST_F(AuditLogTest, PathIsTheClusterNameInTheLogDirectory) {
  std::string config_dir = dir_.File("a/b/quib");
  // Under a umask that lets everyone in, the folders that hold the logs are still the user's.
  const mode_t mask = ::umask(0);
  auto path = getAuditLogPath(config_dir, "prod");
  ::umask(mask);
  ASSERT_TRUE(path) << path.error().Text();
  EXPECT_EQ(*path, config_dir + "/logs/prod.log");
  // The directory and its missing parents now exist; the file does not.
  for (const char* made : {"a", "a/b", "a/b/quib", "a/b/quib/logs"}) EXPECT_EQ(ModeOf(dir_.File(made)), 0700) << made;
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
  ASSERT_FALSE(startAuditLog(dir_.File("quib"), "prod"));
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

// A link or anything but a regular file at the audit log's place is refused before the
// operation does anything: a link there would send server messages into, and chmod, a file of
// whoever planted it's choosing.
TEST_F(AuditLogTest, StartRefusesWhatCannotBeWrittenSafely) {
  const std::string path = *getAuditLogPath(dir_.File("quib"), "prod");
  const std::string victim = dir_.Write("victim", "the user's own\n");
  ASSERT_EQ(::chmod(victim.c_str(), 0644), 0);
  struct Case {
    const char* name;
    int (*plant)(const char* victim, const char* path);
    std::string error;
  };
  const Case cases[] = {
      {"link", [](const char* v, const char* p) { return ::symlink(v, p); },
       "unable to write the audit log: open " + path + ": is a symbolic link (not followed)"},
      {"folder", [](const char*, const char* p) { return ::mkdir(p, 0700); },
       "unable to write the audit log: open " + path + ": not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.plant(victim.c_str(), path.c_str()), 0);
    EXPECT_EQ(startAuditLog(dir_.File("quib"), "prod").Text(), c.error);
    EXPECT_EQ(log::ProcessWriter().audit_file(), "");
    log::Info("not audited");
    EXPECT_EQ(testing::Slurp(victim), "the user's own\n");
    EXPECT_EQ(ModeOf(victim), 0644);
    ::unlink(path.c_str());
    ::rmdir(path.c_str());
  }
  // A cluster name the file system cannot take as a file name is refused as well.
  EXPECT_THAT(startAuditLog(dir_.File("quib"), std::string(300, 'c')).Text(),
              ::testing::EndsWith(".log: file name too long"));
}

// The end of an audited operation: a failure writes its error into the log and keeps it; a
// refusal writes nothing; a success deletes the log only when it holds this process's entries
// alone, and a success whose entries could not all be written is a failure.
TEST_F(AuditLogTest, FinishRecordsFailuresAndDeletesOnlyOwnLogs) {
  const std::string quib = dir_.File("quib");
  const std::string path = *getAuditLogPath(quib, "prod");

  ASSERT_FALSE(startAuditLog(quib, "prod"));
  log::Info("trying");
  base::Error failed = finishAuditLog(quib, "prod", base::Wrap(base::Error("etcd is down"), "cannot create"));
  EXPECT_EQ(failed.Text(), "cannot create: etcd is down");
  auto kept = testing::Slurp(path);
  ASSERT_TRUE(kept);
  EXPECT_THAT(*kept, ::testing::MatchesRegex("I[0-9]{4} [0-9:.]{15} +[0-9]+ audit_log_test.cc:[0-9]+\\] trying\n"
                                             "E[0-9]{4} [0-9:.]{15} +[0-9]+ audit_log.cc:[0-9]+\\] command failed: "
                                             "cannot create: etcd is down\n"));
  EXPECT_EQ(log::ProcessWriter().audit_file(), path);

  // The next operation's success leaves the failure's record in place.
  ASSERT_FALSE(startAuditLog(quib, "prod"));
  log::Info("done");
  EXPECT_FALSE(finishAuditLog(quib, "prod", base::Ok()));
  EXPECT_THAT(*testing::Slurp(path), ::testing::StartsWith(*kept));
  EXPECT_EQ(log::ProcessWriter().audit_file(), "");

  // A log of this process's own is deleted at its success; a refusal writes nothing.
  const std::string other = *getAuditLogPath(quib, "other");
  ASSERT_FALSE(startAuditLog(quib, "other"));
  EXPECT_EQ(finishAuditLog(quib, "other", base::Error("aborted")).Text(), "aborted");
  EXPECT_FALSE(testing::Exists(other));
  log::Info("done");
  EXPECT_FALSE(finishAuditLog(quib, "other", base::Ok()));
  EXPECT_FALSE(testing::Exists(other));
  removeAuditLog(quib, "prod");  // not the audit file any more: nothing happens
  EXPECT_TRUE(testing::Exists(path));

  // Entries that could not be written fail the success; the log stays with the failure in it.
  ASSERT_FALSE(startAuditLog(quib, "other"));
  log::Info("changed");
  log::SetFile(dir_.File("missing/ops.log"));
  log::Info("lost");
  base::Error unwritten = finishAuditLog(quib, "other", base::Ok());
  EXPECT_EQ(unwritten.Text(),
            "unable to write the log file: open " + dir_.File("missing/ops.log") + ": no such file or directory");
  EXPECT_THAT(*testing::Slurp(other), ::testing::HasSubstr("] command failed: " + unwritten.Text() + "\n"));
}

}  // namespace
}  // namespace addon::quibctl
