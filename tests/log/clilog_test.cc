/*
 * Checks notices byte for byte, with temporary files in place of standard output and standard
 * error. Configure takes a verbosity, a log file path and a quiet flag; together they decide
 * whether a notice goes to the terminal in colour, to the file without colour, or nowhere. Both
 * Configure and SetStandardStreams act beyond the calling test, so the fixture resets them after
 * each one.
 */
#include "log/clilog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "test_util.h"

namespace addon::log::clilog {
namespace {

using log::testing::ScratchDir;
using log::testing::Slurp;

// Reads from the start, so the result is everything written so far; the position ends at end of
// file, where the next notice is appended.
std::string Contents(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string out;
  char buf[256];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  return out;
}

class ClilogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    out_ = std::tmpfile();
    err_ = std::tmpfile();
    SetStandardStreams(out_, err_);
  }
  void TearDown() override {
    // Detached before being closed, so that no later notice goes to a closed stream.
    SetStandardStreams(nullptr, nullptr);
    Configure(0, "", false);
    std::fclose(out_);
    std::fclose(err_);
  }
  std::FILE* out_;
  std::FILE* err_;
};

TEST_F(ClilogTest, LevelFromVerbosityDecidesWhichNoticesShow) {
  struct Case {
    int32_t verbosity;
    int level;
    std::string want;
  };
  // Verbosities 9 and 5 give level 0 and show both notices, 4 and 0 give level 1 and drop debug,
  // and the negative ones drop info too.
  const Case cases[] = {
      {9, 0, "\x1b[35m\u2022 \x1b[0mdebug 9\n\x1b[36m\u2022 \x1b[0minfo 9\n"},
      {5, 0, "\x1b[35m\u2022 \x1b[0mdebug 5\n\x1b[36m\u2022 \x1b[0minfo 5\n"},
      {4, 1, "\x1b[36m\u2022 \x1b[0minfo 4\n"},
      {0, 1, "\x1b[36m\u2022 \x1b[0minfo 0\n"},
      {-1, 2, ""},
      {-2, 3, ""},
  };
  // The stream is not emptied between cases, so the expected text accumulates with it.
  std::string want;
  for (const auto& c : cases) {
    Configure(c.verbosity, "", false);
    EXPECT_EQ(Level(), c.level) << c.verbosity;
    EXPECT_TRUE(ColorEnabled());
    Debugf("debug %d", c.verbosity);
    Infof("info %d", c.verbosity);
    want += c.want;
  }
  EXPECT_EQ(Contents(out_), want);
  EXPECT_EQ(Contents(err_), "");
}

TEST_F(ClilogTest, LogFileGetsPlainNoticesAndIsReopenedForAppending) {
  ScratchDir dir;
  std::string path = dir.File("notices.log");
  Configure(5, path, false);
  EXPECT_FALSE(ColorEnabled());
  Infof("one");
  Debugf("two");
  // Reconfiguring closes the previous file and appends to the same one.
  Configure(0, path, false);
  Infof("three");
  Debugf("hidden");
  EXPECT_EQ(Slurp(path), "\u2022 one\n\u2022 two\n\u2022 three\n");
  EXPECT_EQ(Contents(out_), "");
  // The notices may name what the log file holds: the file is the user's alone, also when it
  // existed with another mode.
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  Configure(0, path, false);
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ClilogTest, QuietDiscardsAndUnopenableFileFallsBackToTheTerminal) {
  Configure(5, "", true);
  EXPECT_FALSE(ColorEnabled());
  Infof("nothing");
  EXPECT_EQ(Contents(out_), "");

  ScratchDir dir;
  Configure(0, dir.File("missing/notices.log"), false);
  EXPECT_TRUE(ColorEnabled());
  Infof("here");
  EXPECT_EQ(Contents(out_), "\x1b[36m\u2022 \x1b[0mhere\n");
}

// In {1, 2, "x", 3} only 1 and 2 meet without text on either side, hence "1 2x3".
TEST(ClilogPrintTextTest, BlanksOnlyBetweenNonTextNeighbours) {
  EXPECT_EQ(PrintText({"a", "b"}), "ab");
  EXPECT_EQ(PrintText({1, 2, "x", 3}), "1 2x3");
  EXPECT_EQ(PrintText({"cannot build: ", base::Error("bad")}), "cannot build: bad");
}

using ClilogDeathTest = ClilogTest;

TEST_F(ClilogDeathTest, FatalWritesARedCrossAndExits) {
  // EXPECT_EXIT matches the process's real standard error, so the temporary files must not be in
  // place.
  SetStandardStreams(nullptr, nullptr);
  Configure(0, "", false);
  EXPECT_EXIT(Fatal("descriptor: ", 3), ::testing::ExitedWithCode(1), "\x1b\\[31m\u2715 \x1b\\[0mdescriptor: 3");
}

}  // namespace
}  // namespace addon::log::clilog
