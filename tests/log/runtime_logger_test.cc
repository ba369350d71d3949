/*
 * Exercises the logger that takes its threshold from an environment variable and marks entries
 * with indicators such as [ok] and [x]. A LoggerImpl compares an entry's level with its threshold,
 * adds prefix and indicator, and hands the line to a Writer, which sends it to the console, the
 * log file and the audit file under separate rules. The threshold holds back console output only:
 * entries above it can still reach the files. Clock and time zone are fixed for the fixture's
 * tests so that whole lines can be compared.
 */
#include "log/runtime_logger.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <limits>
#include <sstream>

#include "common/test_env.h"
#include "test_util.h"

namespace addon::log::runtime {
namespace {

using log::testing::FixedTime;
using log::testing::ScopedTimeZone;
using log::testing::ScratchDir;
using log::testing::Slurp;

TEST(RuntimeThresholdTest, ParsesUnsignedDecimalOrWarnsAndDefaults) {
  struct Case {
    std::optional<std::string> value;
    int32_t want;
    bool warns;
  };
  // Unset and empty both mean the default of 3, without a warning. The number is read as unsigned
  // 32-bit and then capped to int32_t: 4294967295 is accepted and becomes the int32_t maximum,
  // while 4294967296 is out of range and falls back to 3 with a warning. Signs and leading blanks
  // are refused.
  const Case cases[] = {
      {std::nullopt, 3, false}, {"", 3, false},    {"5", 5, false},
      {"0", 0, false},          {"007", 7, false}, {"4294967295", std::numeric_limits<int32_t>::max(), false},
      {"4294967296", 3, true},  {"word", 3, true}, {"-1", 3, true},
      {"+5", 3, true},          {" 5", 3, true},
  };
  for (const auto& c : cases) {
    std::ostringstream warn;
    EXPECT_EQ(ThresholdFromValue(c.value, warn), c.want) << c.value.value_or("<unset>");
    // The value is dereferenced only in cases that warn, so a case without a value must keep warns
    // false.
    EXPECT_EQ(warn.str(), c.warns ? "invalid value \"" + *c.value + "\" for PLENX_CLI_LOG_LEVEL\n" : "")
        << c.value.value_or("<unset>");
  }
}

TEST(RuntimeThresholdTest, NewLoggerReadsTheVariable) {
  std::ostringstream warn;
  testenv::ScopedEnv env;
  env.Set(kThresholdVariable, "wordy");
  LoggerImpl logger = NewLogger(nullptr, &warn);
  EXPECT_EQ(*logger.threshold(), 3);
  EXPECT_EQ(warn.str(), "invalid value \"wordy\" for PLENX_CLI_LOG_LEVEL\n");

  env.Set(kThresholdVariable, "5");
  EXPECT_EQ(*NewLogger(nullptr, &warn).threshold(), 5);
  env.Unset(kThresholdVariable);
  EXPECT_EQ(*NewLogger(nullptr, &warn).threshold(), 3);
  // Relies on the variable having been unset above: the default of 3 admits level 3 and stops
  // level 4.
  EXPECT_TRUE(NewLogger().V(3).Enabled());
  EXPECT_FALSE(NewLogger().V(4).Enabled());
}

class RuntimeLoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    time_zone_.Set("UTC");
    SetClock([] { return FixedTime(); });
    writer_.SetStdout(&out_);
    writer_.SetStderr(&err_);
    // Level 4 is therefore the first one kept off the console in these tests.
    logger_.SetThreshold(std::make_shared<int32_t>(3));
  }
  // The clock is shared by the process, so the fixed one must not outlive the test.
  void TearDown() override { SetClock(nullptr); }

  std::ostringstream out_, err_;
  // Declared after the streams and before the logger, since it points to the former and the latter
  // points to it; destruction runs in reverse.
  Writer writer_;
  LoggerImpl logger_{&writer_};
  ScratchDir dir_;
  ScopedTimeZone time_zone_;
};

TEST_F(RuntimeLoggerTest, IndicatorsPrecedeTheMessageAfterThePrefix) {
  logger_.Success("installed", "name", "x");
  logger_.Successf("done %d", 2);
  logger_.Info("i");
  logger_.Warningf("w");
  logger_.Error(base::Error("cause"), "e");
  logger_.Errorf("ef %s", "x");
  logger_.WithName("a").WithName("b").Info("named");
  // Output entries are results: they go to standard output with no indicator.
  logger_.Outputf("result");
  logger_.V(4).Info("hidden");
  EXPECT_EQ(err_.str(),
            "[ok] installed name=\"x\"\n[ok] done 2\n[i] i\n[!] w\n[x] e: cause\n[x] ef x\n"
            "[a/b] [i] named\n");
  EXPECT_EQ(out_.str(), "result\n");
}

TEST_F(RuntimeLoggerTest, TimestampHeaderOnConsoleExceptForOutput) {
  writer_.ShowTimestamp(true);
  logger_.Warning("careful");
  logger_.Outputf("plain");
  EXPECT_EQ(err_.str(), "2024-03-05T07:08:09Z [!] careful\n");
  EXPECT_EQ(out_.str(), "plain\n");

  // The caller position follows the timestamp when asked for.
  LoggerImpl caller = logger_;
  caller.SetShowCaller(true);
  // Must stay directly above the call whose position is expected in the header.
  int line = __LINE__ + 1;
  caller.Info("here");
  // The stream still holds the first entry, so the last timestamp marks where the new one begins.
  EXPECT_EQ(err_.str().substr(err_.str().rfind("2024")),
            "2024-03-05T07:08:09Z [runtime_logger_test.cc:" + std::to_string(line) + "] [i] here\n");
}

TEST_F(RuntimeLoggerTest, TimestampIsRFC3339WithZoneOffset) {
  // POSIX zone strings count hours west of UTC as positive: EST5 takes 07:08 back to 02:08, and
  // IST-5:30 moves it on to 12:38. A zero offset is written as Z.
  const std::pair<const char*, const char*> cases[] = {
      {"UTC", "2024-03-05T07:08:09Z"},
      {"EST5", "2024-03-05T02:08:09-05:00"},
      {"IST-5:30", "2024-03-05T12:38:09+05:30"},
  };
  for (const auto& [tz, want] : cases) {
    time_zone_.Set(tz);
    EXPECT_EQ(RFC3339(FixedTime()), want) << tz;
  }
  time_zone_.Set("UTC");
}

TEST_F(RuntimeLoggerTest, AuditSkipsLevelNineAndFileFollowsTheLimit) {
  writer_.SetAuditLog(dir_.File("audit/audit.log"));
  writer_.SetFile(dir_.File("ops.log"));
  writer_.QuietMode(true);
  // With no verbosity set the file stops after level 4, and the audit file takes 8 but not 9.
  for (int level : {0, 4, 5, 8, 9}) logger_.V(level).Infof("L%d", level);
  const std::string h = "2024-03-05T07:08:09Z ";
  EXPECT_EQ(Slurp(dir_.File("audit/audit.log")), h + "[i] L0\n" + h + "[i] L4\n" + h + "[i] L5\n" + h + "[i] L8\n");
  EXPECT_EQ(Slurp(dir_.File("ops.log")), h + "[i] L0\n" + h + "[i] L4\n");
  EXPECT_EQ(err_.str(), "");

  // The created folder must let the user reach the file inside it.
  struct stat st {};
  ASSERT_EQ(stat(dir_.File("audit").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(dir_.File("audit/audit.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Raises the file's limit from 4 to 8, so a level it refused before now gets in.
  writer_.SetVerbosity(8);
  logger_.V(8).Info("deep");
  EXPECT_NE(Slurp(dir_.File("ops.log")).find("[i] deep"), std::string::npos);
}

TEST_F(RuntimeLoggerTest, WriteReportsConsoleBytesAndMalformedEntriesWarn) {
  // The header is left out until timestamps are on, so only the 5 bytes of "text\n" count. The
  // escape byte in the next call is shown as four characters, which turns 5 bytes into 8. With
  // timestamps on, "H " adds 2 to give 7, and a disabled entry counts 0.
  EXPECT_EQ(writer_.Write("H ", "text\n", true, 0, kInfo), 5u);
  // The console shows control characters as escapes, and counts what it showed.
  EXPECT_EQ(writer_.Write("H ", "\x1b[2J\n", true, 0, kInfo), 8u);
  EXPECT_EQ(err_.str(), "text\n\\x1b[2J\n");
  writer_.ShowTimestamp(true);
  EXPECT_EQ(writer_.Write("H ", "text\n", true, 0, kInfo), 7u);
  EXPECT_EQ(writer_.Write("H ", "text\n", false, 0, kInfo), 0u);
  err_.str("");
  // A key without a value: the warning replaces the entry and carries neither timestamp nor
  // indicator, although timestamps are on.
  logger_.Info("m", "odd");
  EXPECT_EQ(err_.str(), "log entry cannot have odd number off keyAndValues\n");
}

// A file that cannot be written never ends the process: the first failure is kept for the
// program to report.
TEST_F(RuntimeLoggerTest, FileFailureIsNotedAndTheEntryStillReachesTheConsole) {
  // A regular file where a folder is needed makes creating "plain/x" fail, so the error names the
  // folder and not the log file.
  ASSERT_FALSE(base::WriteFile(dir_.File("plain"), "", 0600));
  writer_.SetFile(dir_.File("plain/x/ops.log"));
  logger_.Info("x");
  logger_.Info("y");
  EXPECT_EQ(writer_.write_error().Text(), "Unable to create log directory: " + dir_.File("plain/x"));
  EXPECT_EQ(err_.str(), "[i] x\n[i] y\n");
}

}  // namespace
}  // namespace addon::log::runtime
