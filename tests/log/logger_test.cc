#include "log/logger.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <sstream>

#include "base/strings.h"
#include "log/file_append.h"
#include "log/library_logger.h"
#include "test_util.h"

namespace addon::log {
namespace {

using testing::FixedTime;
using testing::ScopedTimeZone;
using testing::ScratchDir;
using testing::Slurp;

// Every test starts from the process state of a fresh start: no threshold, nothing set.
class LoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    time_zone_.Set("UTC");
    SetClock([] { return FixedTime(); });
    Reset();
    ProcessWriter().SetConsole(&out_, &err_);
  }
  void TearDown() override {
    Reset();
    SetClock(nullptr);
  }
  static void Reset() {
    ProcessWriter() = Writer();
    ProcessLogger() = LoggerImpl();
  }
  // The header the fixed clock gives for a call on the given line of this file.
  static std::string Header(char letter, int line) {
    return std::string(1, letter) + "0305 07:08:09.012345 " + PidField() + "logger_test.cc:" + std::to_string(line) +
           "] ";
  }
  // This process's id right-aligned in seven columns, and a blank.
  static std::string PidField() {
    std::string pid = std::to_string(::getpid());
    return std::string(pid.size() < 7 ? 7 - pid.size() : 0, ' ') + pid + " ";
  }

  std::ostringstream out_, err_;
  ScratchDir dir_;
  ScopedTimeZone time_zone_;
};

TEST_F(LoggerTest, HeaderShowsTypeLetterTimeAndCallSite) {
  SetFile(dir_.File("ops.log"));
  int line = __LINE__ + 1;
  Info("installing", "name", "metrics");
  Warningf("retry %d", 2);
  Error(base::Error("refused"), "cannot connect");
  V(0).Outputf("result %s", "ok");
  Errorf("bad %q", "x");

  EXPECT_EQ(Slurp(dir_.File("ops.log")), Header('I', line) + "installing name=\"metrics\"\n" +      //
                                             Header('W', line + 1) + "retry 2\n" +                  //
                                             Header('E', line + 2) + "cannot connect: refused\n" +  //
                                             Header('O', line + 3) + "result ok\n" +                //
                                             Header('E', line + 4) + "bad \"x\"\n");
  // The console gets the text alone, output entries on standard output.
  EXPECT_EQ(err_.str(), "installing name=\"metrics\"\nretry 2\ncannot connect: refused\nbad \"x\"\n");
  EXPECT_EQ(out_.str(), "result ok\n");
}

TEST_F(LoggerTest, HeaderUsesLocalTimeTruncatedMicrosecondsAndUnknownCaller) {
  struct Case {
    const char* tz;
    TimePoint t;
    std::string want;
  };
  using namespace std::chrono;
  const Case cases[] = {
      {"EST5", FixedTime(), "I0305 02:08:09.012345 " + PidField() + "???:1] "},
      {"JST-9", FixedTime(), "I0305 16:08:09.012345 " + PidField() + "???:1] "},
      // Day and month roll back across midnight in a zone behind UTC.
      {"EST5", TimePoint(seconds(1709251200)), "I0229 19:00:00.000000 " + PidField() + "???:1] "},
      {"UTC", TimePoint(seconds(1709622489) + nanoseconds(1999)), "I0305 07:08:09.000001 " + PidField() + "???:1] "},
  };
  Writer writer;
  std::ostringstream sink;
  writer.SetConsole(&sink, &sink);
  writer.SetFile(dir_.File("tz.log"));
  for (const auto& c : cases) {
    time_zone_.Set(c.tz);
    SetClock([t = c.t] { return t; });
    LoggerImpl(&writer).Print("m", base::Error(), kInfo, {}, std::source_location());
  }
  std::string want;
  for (const auto& c : cases) want += c.want + "m\n";
  EXPECT_EQ(Slurp(dir_.File("tz.log")), want);
}

TEST_F(LoggerTest, WithoutThresholdEveryLevelReachesTheConsole) {
  V(9).Info("deep detail");
  EXPECT_EQ(err_.str(), "deep detail\n");
}

TEST_F(LoggerTest, DestinationsFollowLevelVerbosityAndQuiet) {
  struct Case {
    const char* name;
    int32_t verbosity;
    bool quiet;
    // Which of the levels 0, 3, 4, 5, 9 reach each destination.
    std::string console, file, audit;
  };
  const Case cases[] = {
      {"verbosity 0", 0, false, "L0 ", "L0 L3 L4 ", "L0 L3 L4 L5 L9 "},
      {"verbosity 3", 3, false, "L0 L3 ", "L0 L3 L4 ", "L0 L3 L4 L5 L9 "},
      {"verbosity 5 raises the file limit", 5, false, "L0 L3 L4 L5 ", "L0 L3 L4 L5 ", "L0 L3 L4 L5 L9 "},
      {"quiet keeps the files", 9, true, "", "L0 L3 L4 L5 L9 ", "L0 L3 L4 L5 L9 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    Reset();
    std::ostringstream err;
    ProcessWriter().SetConsole(&err, &err);
    ASSERT_FALSE(base::MkdirAll(dir.File("logs"), 0700));
    SetFile(dir.File("logs/ops.log"));
    SetAuditLog(dir.File("logs/cluster.log"));
    QuietMode(c.quiet);
    SetVerbosity(c.verbosity);
    for (int level : {0, 3, 4, 5, 9}) V(level).Infof("L%d ", level);
    auto texts = [](const std::string& content) {
      // Strip headers: keep what follows each "] ".
      std::string out;
      std::istringstream in(content);
      std::string line;
      while (std::getline(in, line)) out += line.substr(line.find("] ") + 2);
      return out;
    };
    // Each console text is "Ln \n"; joined without line ends it reads like the table.
    EXPECT_EQ(base::ReplaceAll(err.str(), "\n", ""), c.console);
    EXPECT_EQ(texts(Slurp(dir.File("logs/ops.log"))), c.file);
    EXPECT_EQ(texts(Slurp(dir.File("logs/cluster.log"))), c.audit);
  }
}

// Entries quote what servers say. On the console their control characters are shown as
// escapes, line feeds and tabs kept; the log file, the audit file and the channel keep the text
// as it came.
TEST_F(LoggerTest, ConsoleShowsControlCharactersAsEscapes) {
  const std::string hostile = "\x1b]0;TITLE\x07\x1b[2J\r\nfake line \u202Eevil\t\u009B1A";
  SetFile(dir_.File("ops.log"));
  SetAuditLog(dir_.File("audit.log"));
  std::vector<std::string> sent;
  SetChannel([&](std::string message) { sent.push_back(std::move(message)); });
  int line = __LINE__ + 1;
  Warningf("the server said: %s", hostile);
  Error(base::Error(hostile), "cannot install", "reason", hostile);
  V(0).Outputf("%s", "\x1b[2J");

  const std::string escaped = std::string(R"(\x1b]0;TITLE\x07\x1b[2J\x0d)") + "\nfake line \\u202eevil\t\\u009b1A";
  // A pair's value is JSON text: control characters in JSON escapes, U+202E and U+009B as they
  // are, for the console to escape.
  const std::string reason =
      std::string(R"( reason="\u001b]0;TITLE\u0007\u001b[2J\r\nfake line )") + "\u202Eevil\\t\u009B1A\"";
  const std::string reason_escaped = R"( reason="\u001b]0;TITLE\u0007\u001b[2J\r\nfake line \u202eevil\t\u009b1A")";
  EXPECT_EQ(err_.str(), "the server said: " + escaped + "\ncannot install: " + escaped + reason_escaped + "\n");
  EXPECT_EQ(out_.str(), "\\x1b[2J\n");
  const std::string file = Header('W', line) + "the server said: " + hostile + "\n" + Header('E', line + 1) +
                           "cannot install: " + hostile + reason + "\n" + Header('O', line + 2) + "\x1b[2J\n";
  EXPECT_EQ(Slurp(dir_.File("ops.log")), file);
  EXPECT_EQ(Slurp(dir_.File("audit.log")), file);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_NE(sent[0].find(R"(the server said: \u001b]0;TITLE\u0007)"), std::string::npos) << sent[0];
}

TEST_F(LoggerTest, FileLimitNeverFallsAndThresholdIsReplacedNotShared) {
  SetVerbosity(6);
  LoggerImpl before = V(5);
  SetVerbosity(2);
  EXPECT_EQ(ProcessWriter().file_verbosity_limit(), 6);
  EXPECT_EQ(ProcessWriter().verbosity(), 2);
  EXPECT_FALSE(V(5).Enabled());
  // A clone made earlier keeps the threshold it was made with.
  EXPECT_TRUE(before.Enabled());

  // Clones share the threshold reference they were made from.
  auto shared = std::make_shared<int32_t>(0);
  LoggerImpl a;
  a.SetThreshold(shared);
  LoggerImpl b = a.V(3);
  EXPECT_FALSE(b.Enabled());
  *shared = 3;
  EXPECT_TRUE(b.Enabled());
}

TEST_F(LoggerTest, FilesAreAppendedAndPrivate) {
  std::string path = dir_.File("ops.log");
  ASSERT_FALSE(base::WriteFile(dir_.File("keep.log"), "earlier\n", 0600));
  SetFile(path);
  SetAuditLog(dir_.File("keep.log"));
  int line = __LINE__ + 1;
  Info("one");
  Info("two");
  const std::string entries = Header('I', line) + "one\n" + Header('I', line + 1) + "two\n";
  EXPECT_EQ(Slurp(path), entries);
  EXPECT_EQ(Slurp(dir_.File("keep.log")), "earlier\n" + entries);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The empty path switches the audit file off.
  SetAuditLog("");
  Info("three");
  EXPECT_EQ(Slurp(dir_.File("keep.log")).find("three"), std::string::npos);
}

TEST_F(LoggerTest, MalformedEntryBecomesHeaderlessWarning) {
  SetFile(dir_.File("ops.log"));
  SetAuditLog(dir_.File("audit.log"));
  Info("lost", "key");
  Info("ok", 7, "x");
  const std::string want =
      "log entry cannot have odd number off keyAndValues\n"
      "WARNING: key is not a string: %!s(int=7)\n";
  EXPECT_EQ(err_.str(), want);
  EXPECT_EQ(Slurp(dir_.File("ops.log")), want);
  EXPECT_EQ(Slurp(dir_.File("audit.log")), want);
}

TEST_F(LoggerTest, MalformedEntryWarningFollowsTheLoggersEnabledFlag) {
  SetVerbosity(0);
  V(5).Info("lost", "key");
  EXPECT_EQ(err_.str(), "");
  V(0).Info("lost", "key");
  EXPECT_EQ(err_.str(), "log entry cannot have odd number off keyAndValues\n");
}

TEST_F(LoggerTest, NamesAndCarriedValues) {
  LoggerImpl named = ProcessLogger().WithName("client").WithName("install").WithValues("cluster", "prod");
  named.Info("creating", "addon", "metrics");
  // The receiver is unchanged.
  ProcessLogger().Info("plain");
  named.WithCallDepth(3).Warning("x");
  EXPECT_EQ(err_.str(),
            "[client/install] creating cluster=\"prod\" addon=\"metrics\"\n"
            "plain\n"
            "[client/install] x cluster=\"prod\"\n");
  EXPECT_EQ(named.WithCallDepth(3).call_depth(), 3);
  EXPECT_EQ(named.call_depth(), 0);
}

TEST_F(LoggerTest, ChannelReceivesLinesUpToTheFileLimitAndProgress) {
  std::vector<std::string> sent;
  SetChannel([&](std::string m) { sent.push_back(std::move(m)); });
  SetVerbosity(0);
  int line = __LINE__ + 1;
  Warning("a<b");
  V(0).Outputf("out");
  V(5).Info("too deep");
  SendProgressUpdate("running", "install", {"prepare", "install"});
  SendProgressUpdate("", "", {});
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0],
            "{\"type\":\"log\",\"data\":{\"message\":\"" + Header('W', line) + "a\\u003cb\\n\",\"logType\":\"WARN\"}}");
  EXPECT_EQ(sent[1], "{\"type\":\"log\",\"data\":{\"message\":\"" + Header('O', line + 1) +
                         "out\\n\",\"logType\":\"UNKNOWN\"}}");
  EXPECT_EQ(sent[2],
            "{\"type\":\"progress\",\"data\":{\"status\":\"running\",\"currentPhase\":\"install\","
            "\"totalPhases\":[\"prepare\",\"install\"]}}");
  EXPECT_EQ(sent[3], "{\"type\":\"progress\",\"data\":{}}");
  EXPECT_EQ(out_.str(), "out\n");
}

TEST(LogUpdateMessageTest, TypeComesFromTheFirstLetter) {
  const std::pair<std::string, std::string> cases[] = {
      {"E0101 x", "ERROR"}, {"F0101 x", "FATAL"},   {"I0101 x", "INFO"},
      {"W0101 x", "WARN"},  {"O0101 x", "UNKNOWN"}, {"", "UNKNOWN"},
  };
  for (const auto& [line, type] : cases) {
    std::string message = line.empty() ? "" : "\"message\":\"" + line + "\",";
    EXPECT_EQ(LogUpdateMessage(line), "{\"type\":\"log\",\"data\":{" + message + "\"logType\":\"" + type + "\"}}");
  }
}

TEST_F(LoggerTest, ForceWriteToStdErrIgnoresQuiet) {
  QuietMode(true);
  Info("hidden");
  ForceWriteToStdErr("Sure? [y/N]: ");
  EXPECT_EQ(err_.str(), "Sure? [y/N]: ");
}

TEST_F(LoggerTest, LibraryLoggerMapsVerbosityToLevels) {
  SetVerbosity(2);
  SetAuditLog(dir_.File("audit.log"));
  StructuredLogger lib = GetLibraryLogger();
  EXPECT_EQ(lib.sink().logger().call_depth(), 2);
  EXPECT_TRUE(lib.V(2).Enabled());
  EXPECT_FALSE(lib.V(1).V(2).Enabled());

  int line = __LINE__ + 1;
  lib.V(2).Info("reconciling", "kind", "AddonInstall");
  lib.V(3).Info("skipped");
  lib.WithName("ctrl").WithValues("ns", "a").Error(base::Error("gone"), "lost watch");
  lib.Info("plain");
  EXPECT_EQ(err_.str(),
            "reconciling kind=\"AddonInstall\"\n"
            "[ctrl] lost watch: gone ns=\"a\"\n"
            "plain\n");
  EXPECT_EQ(Slurp(dir_.File("audit.log")), Header('I', line) + "reconciling kind=\"AddonInstall\"\n" +
                                               Header('E', line + 2) + "[ctrl] lost watch: gone ns=\"a\"\n" +
                                               Header('I', line + 3) + "plain\n");

  LibrarySink sink(ProcessLogger());
  sink.Init(5);
  EXPECT_EQ(sink.logger().call_depth(), 5);
  LibrarySink named = sink.WithName("n");
  EXPECT_EQ(sink.logger().prefix(), "");
  EXPECT_EQ(named.logger().prefix(), "n");
}

// A file that cannot be written never ends the process: the entry still reaches the console,
// the first failure is kept for the command to report, and the failed file gets nothing more
// (so it is not tried again for every entry) until it is set again.
TEST_F(LoggerTest, FileFailuresAreNotedNotFatal) {
  struct Case {
    const char* name;
    std::function<void()> set;
    std::string error;
  };
  ASSERT_FALSE(base::WriteFile(dir_.File("plain"), "", 0600));
  const Case cases[] = {
      // The folder of a log file is the user's to make.
      {"log file in a missing folder", [&] { SetFile(dir_.File("missing/ops.log")); },
       "unable to write the log file: open " + dir_.File("missing/ops.log") + ": no such file or directory"},
      {"log file below a file", [&] { SetFile(dir_.File("plain/ops.log")); },
       "unable to write the log file: open " + dir_.File("plain/ops.log") + ": not a directory"},
      {"audit file that is a folder", [&] { SetAuditLog(dir_.path()); },
       "unable to write the audit log: open " + dir_.path() + ": is a directory"},
      {"full disk", [&] { SetFile("/dev/full"); },
       "unable to write the log file: write /dev/full: no space left on device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    std::ostringstream err;
    ProcessWriter().SetConsole(&err, &err);
    c.set();
    Info("first");
    Info("second");
    EXPECT_EQ(err.str(), "first\nsecond\n");
    EXPECT_EQ(WriteError().Text(), c.error);
    ClearWriteError();
    Info("third");
    EXPECT_FALSE(WriteError()) << "the failed file was tried again";
  }
  EXPECT_FALSE(base::PathExists(dir_.File("missing")));
}

// A command's final error goes into the audit log it keeps; the console and the log file have
// it from the command already.
TEST_F(LoggerTest, AuditErrorGoesToTheAuditFileAlone) {
  SetFile(dir_.File("ops.log"));
  AuditError(base::Error("no audit file set"), "dropped");
  SetAuditLog(dir_.File("audit.log"));
  int line = __LINE__ + 1;
  AuditError(base::Wrap(base::Error("refused"), "cannot create"), "command failed");
  EXPECT_EQ(Slurp(dir_.File("audit.log")), Header('E', line) + "command failed: cannot create: refused\n");
  EXPECT_EQ(Slurp(dir_.File("ops.log")), "<missing>");
  EXPECT_EQ(err_.str(), "");
}

// The log file a user names is checked before the command sends anything, and is private.
TEST_F(LoggerTest, PrepareLogFileOpensCreatesAndMakesPrivate) {
  EXPECT_EQ(PrepareLogFile(dir_.File("missing/ops.log")).Text(),
            "open " + dir_.File("missing/ops.log") + ": no such file or directory");
  EXPECT_FALSE(base::PathExists(dir_.File("missing")));

  const mode_t mask = ::umask(0);
  ASSERT_FALSE(PrepareLogFile(dir_.File("new.log")));
  ASSERT_FALSE(base::WriteFile(dir_.File("old.log"), "kept\n", 0666));
  ASSERT_FALSE(PrepareLogFile(dir_.File("old.log")));
  ::umask(mask);
  struct stat st {};
  for (const char* name : {"new.log", "old.log"}) {
    ASSERT_EQ(stat(dir_.File(name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_mode & 07777, 0600u) << name;
  }
  EXPECT_EQ(Slurp(dir_.File("old.log")), "kept\n");
  // A device is written to as it is.
  EXPECT_FALSE(PrepareLogFile("/dev/null"));
}

using LoggerDeathTest = LoggerTest;

TEST_F(LoggerDeathTest, FatalWritesAnErrorEntryAndExits) {
  ProcessWriter().SetConsole(nullptr, nullptr);
  SetFile(dir_.File("ops.log"));
  EXPECT_EXIT(Fatal(base::Error("boom"), "cannot continue"), ::testing::ExitedWithCode(1), "cannot continue: boom");
}

}  // namespace
}  // namespace addon::log
