#include "log/audit_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/files.h"
#include "test_util.h"

namespace addon::log {
namespace {

using testing::ScratchDir;
using testing::Slurp;

class AuditFileTest : public ::testing::Test {
 protected:
  std::string Path() const { return dir_.File("c1.log"); }
  int ModeOf(const std::string& path) const {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
  }

  ScratchDir dir_;
};

// Anyone who could write to the log folder could plant a link there that makes the command
// write server messages into, and chmod, a file of the user's choosing: the audit file is
// never reached through a link, and only a regular file is written to.
TEST_F(AuditFileTest, CheckRefusesWhatItMustNotWriteThrough) {
  struct Case {
    const char* name;
    std::function<void()> plant;
    std::string error;  // empty: fine
  };
  const std::string victim = dir_.File("victim");
  const Case cases[] = {
      {"link to a file", [&] { ASSERT_EQ(::symlink(victim.c_str(), Path().c_str()), 0); },
       "open " + Path() + ": is a symbolic link (not followed)"},
      {"dangling link", [&] { ASSERT_EQ(::symlink(dir_.File("nowhere").c_str(), Path().c_str()), 0); },
       "open " + Path() + ": is a symbolic link (not followed)"},
      {"folder", [&] { ASSERT_EQ(::mkdir(Path().c_str(), 0700), 0); }, "open " + Path() + ": not a regular file"},
      // A FIFO would hold the command in open for ever.
      {"fifo", [&] { ASSERT_EQ(::mkfifo(Path().c_str(), 0600), 0); }, "open " + Path() + ": not a regular file"},
      {"missing file", [] {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(base::WriteFile(victim, "the user's own\n", 0644));
    c.plant();
    AuditFile file(Path());
    EXPECT_EQ(file.Check().Text(), c.error);
    if (c.error.empty()) {
      EXPECT_FALSE(base::PathExists(Path())) << "checking created the file";
    } else {
      EXPECT_TRUE(file.Append("I0101 00:00:00.000000       1 x.cc:1] secret\n"));
    }
    EXPECT_EQ(Slurp(victim), "the user's own\n");
    EXPECT_EQ(ModeOf(victim), 0644);
    ::unlink(Path().c_str());
    ::rmdir(Path().c_str());
  }
}

TEST_F(AuditFileTest, AnExistingFileIsMadePrivateAndKeepsItsLines) {
  ASSERT_FALSE(base::WriteFile(Path(), "an earlier failure\n", 0644));
  ASSERT_EQ(::chmod(Path().c_str(), 0644), 0);
  AuditFile file(Path());
  EXPECT_FALSE(file.Check());
  EXPECT_EQ(ModeOf(Path()), 0600);
  ASSERT_EQ(::chmod(Path().c_str(), 0640), 0);
  EXPECT_FALSE(file.Append("line\n"));
  EXPECT_EQ(ModeOf(Path()), 0600);
  EXPECT_EQ(Slurp(Path()), "an earlier failure\nline\n");

  // A new file is created private whatever the umask.
  const mode_t mask = ::umask(0);
  AuditFile fresh(dir_.File("c2.log"));
  EXPECT_FALSE(fresh.Append("line\n"));
  ::umask(mask);
  EXPECT_EQ(ModeOf(dir_.File("c2.log")), 0600);
}

TEST_F(AuditFileTest, ALinkPlantedAfterTheCheckIsStillRefused) {
  const std::string victim = dir_.File("victim");
  ASSERT_FALSE(base::WriteFile(victim, "", 0644));
  AuditFile file(Path());
  ASSERT_FALSE(file.Check());
  ASSERT_EQ(::symlink(victim.c_str(), Path().c_str()), 0);
  EXPECT_EQ(file.Append("secret\n").Text(), "open " + Path() + ": is a symbolic link (not followed)");
  EXPECT_EQ(Slurp(victim), "");
  // Nor is a link followed to delete what it points to.
  EXPECT_FALSE(file.RemoveIfOwn());
  EXPECT_TRUE(base::PathExists(victim));
}

// A command deletes the file at its success only when it holds nothing but this command's own
// lines: two AuditFile objects stand for two commands on the same cluster.
TEST_F(AuditFileTest, RemovalOnlyWhenEveryLineIsOwn) {
  struct Case {
    const char* name;
    std::function<void(AuditFile& a, AuditFile& b)> run;
    bool a_removes;
    bool b_removes;
  };
  const Case cases[] = {
      {"own lines only", [](AuditFile& a, AuditFile&) { (void)a.Append("a1\n"), (void)a.Append("a2\n"); }, true, false},
      {"an earlier failure's lines",
       [&](AuditFile& a, AuditFile&) {
         ASSERT_FALSE(base::WriteFile(Path(), "earlier\n", 0600));
         (void)a.Append("a1\n");
       },
       false, false},
      {"another command wrote after",
       [](AuditFile& a, AuditFile& b) { (void)a.Append("a1\n"), (void)b.Append("b1\n"); }, false, false},
      {"another command wrote between",
       [](AuditFile& a, AuditFile& b) { (void)a.Append("a1\n"), (void)b.Append("b1\n"), (void)a.Append("a2\n"); },
       false, false},
      {"nothing written", [](AuditFile&, AuditFile& b) { (void)b.Append("b1\n"); }, false, true},
      {"deleted and made again by another",
       [&](AuditFile& a, AuditFile& b) {
         (void)a.Append("a1\n");
         ::unlink(Path().c_str());
         (void)b.Append("b1\n");
       },
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AuditFile a(Path());
    AuditFile b(Path());
    c.run(a, b);
    const std::string before = Slurp(Path());
    EXPECT_EQ(a.RemoveIfOwn(), c.a_removes);
    if (!c.a_removes) {
      EXPECT_EQ(Slurp(Path()), before);
    }
    EXPECT_EQ(b.RemoveIfOwn(), c.b_removes);
    if (c.a_removes || c.b_removes) {
      EXPECT_FALSE(base::PathExists(Path()));
    }
    ::unlink(Path().c_str());
  }
}

// Commands on one cluster at the same time: every process appends and, now and then, deletes
// the file when it holds only its lines. No line is torn and no deletion takes another process's
// lines with it: at the end each process's lines since its last deletion are all there.
TEST_F(AuditFileTest, ConcurrentAppendsAndRemovalsLoseNoOtherLine) {
  constexpr int kProcesses = 4;
  constexpr int kLines = 400;
  int start[2];
  ASSERT_EQ(::pipe(start), 0);
  std::vector<std::pair<pid_t, std::string>> results;  // by process number
  for (int p = 0; p < kProcesses; ++p) {
    std::string result = dir_.File("result" + std::to_string(p));
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(start[1]);
      char c;
      (void)!::read(start[0], &c, 1);  // all start together
      AuditFile file(Path());
      int kept = 0;
      for (int i = 0; i < kLines; ++i) {
        if (file.Append("process " + std::to_string(p) + " line " + std::to_string(i) + "\n")) ::_exit(2);
        ++kept;
        if (i % (p + 2) == 0 && file.RemoveIfOwn()) kept = 0;
      }
      ::_exit(base::WriteFile(result, std::to_string(kept), 0600) ? 3 : 0);
    }
    results.emplace_back(pid, result);
  }
  ::close(start[0]);
  ::close(start[1]);
  for (const auto& [pid, result] : results) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  std::map<int, int> counted;
  std::istringstream lines(base::PathExists(Path()) ? Slurp(Path()) : "");
  std::string line;
  while (std::getline(lines, line)) {
    int p = -1;
    int i = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "process %d line %d", &p, &i), 2) << "torn line: " << line;
    ++counted[p];
  }
  for (size_t p = 0; p < results.size(); ++p) {
    EXPECT_EQ(counted[static_cast<int>(p)], std::stoi(Slurp(results[p].second))) << "process " << p;
  }
}

}  // namespace
}  // namespace addon::log
