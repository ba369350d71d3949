/*
 * Checks how JSON values become plain text, how padding and trimming treat Unicode, and when
 * colour is switched on. The text tests compare each call with an exact string. The colour tests
 * first set the environment through ScopedEnv, then ask IsTTYEnabled, once with fixed answers
 * about the terminal and once with standard output really moved onto a pseudo-terminal.
 */
#include "output/text.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "common/test_env.h"
#include "output/color.h"

namespace addon::output {
namespace {

using codec::Json;
using testenv::ScopedEnv;

TEST(ValueTextTest, GoDefaultForms) {
  struct Case {
    Json value;
    std::string text;
  };
  // Object keys come out sorted by byte, so z, a, B prints as B, a, z: capitals sort before small
  // letters. Among doubles, 100000.0 keeps plain digits while 1e6 takes the exponent form.
  const Case cases[] = {
      {"text <as> is", "text <as> is"},
      {"", ""},
      {true, "true"},
      {false, "false"},
      {-42, "-42"},
      {18446744073709551615ull, "18446744073709551615"},
      {1.5, "1.5"},
      {1e6, "1e+06"},
      {100000.0, "100000"},
      {1e-5, "1e-05"},
      {nullptr, "<nil>"},
      {Json::array(), "[]"},
      {Json::array({"a", "b c", nullptr, Json::array({1, true})}), "[a b c <nil> [1 true]]"},
      {Json::object(), "map[]"},
      {{{"z", 1}, {"a", Json::array({"x"})}, {"B", {{"k", "v"}}}}, "map[B:map[k:v] a:[x] z:1]"},
      {Json::binary({104, 105}), "[104 105]"},
  };
  for (const auto& c : cases) EXPECT_EQ(ValueText(c.value), c.text) << c.text;

  // deep values do not exhaust the stack
  Json deep = Json::array();
  // cur points at the innermost array, so each pass nests one level deeper. The outer array plus
  // 100000 nested ones give 100001 brackets on each side.
  Json* cur = &deep;
  for (int i = 0; i < 100000; ++i) {
    cur->push_back(Json::array());
    cur = &(*cur)[0];
  }
  EXPECT_EQ(ValueText(deep), std::string(100001, '[') + std::string(100001, ']'));
}

TEST(TemplateFunctionsTest, Rpad) {
  EXPECT_EQ(Rpad("ab", 5), "ab   ");
  EXPECT_EQ(Rpad("日本", 3), "日本 ");  // characters, not bytes
  EXPECT_EQ(Rpad("abcdef", 3), "abcdef");
  EXPECT_EQ(Rpad("ab", 0), "ab");
  EXPECT_EQ(Rpad("ab", -4), "ab");
}

TEST(TemplateFunctionsTest, TrimRightSpaceAndBeginsWith) {
  EXPECT_EQ(TrimRightSpace("  a b \t\n\v\f\r"), "  a b");
  EXPECT_EQ(TrimRightSpace("x\xC2\xA0\xE3\x80\x80\xE2\x80\xA9\xC2\x85"), "x");  // NBSP, ideographic, U+2029, NEL
  EXPECT_EQ(TrimRightSpace("x\xE2\x80\x8B"), "x\xE2\x80\x8B");                  // zero-width space is not white space
  EXPECT_EQ(TrimRightSpace("  \n"), "");
  // An invalid byte is kept as text; only the blank after it goes.
  EXPECT_EQ(TrimRightSpace("\xFF "), "\xFF");
  EXPECT_TRUE(BeginsWith("addon install", "addon"));
  EXPECT_TRUE(BeginsWith("x", ""));
  EXPECT_FALSE(BeginsWith("add", "addon"));
  EXPECT_FALSE(BeginsWith("Addon", "addon"));
}

TEST(ColorTest, Colorizer) {
  Colorizer on(true), off(false);
  EXPECT_EQ(on.Bold("x y"), "\x1b[1mx y\x1b[0m");
  EXPECT_EQ(on.Underline("x"), "\x1b[4mx\x1b[0m");
  EXPECT_EQ(off.Bold("x y"), "x y");
  EXPECT_EQ(off.Underline("x"), "x");
}

bool Terminal() { return true; }
bool NotTerminal() { return false; }

TEST(ColorTest, IsTTYEnabled) {
  struct Case {
    const char* plenx_no_color;
    const char* no_color;
    const char* term;
    bool enabled_on_terminal;  // never enabled when standard output is not a terminal
  };
  const Case cases[] = {
      {nullptr, nullptr, "xterm", true}, {"", "", "xterm", true},  // set but empty does not count
      {nullptr, nullptr, nullptr, true}, {"1", nullptr, "xterm", false},    {nullptr, "yes", "xterm", false},
      {nullptr, nullptr, "dumb", false}, {nullptr, nullptr, "DuMb", false}, {nullptr, nullptr, "dumber", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.term ? c.term : "TERM unset");
    ScopedEnv env;
    env.Set("PLENX_CLI_NO_COLOR", c.plenx_no_color);
    env.Set("NO_COLOR", c.no_color);
    env.Set("TERM", c.term);
    EXPECT_EQ(IsTTYEnabled(Terminal), c.enabled_on_terminal);
    EXPECT_FALSE(IsTTYEnabled(NotTerminal));
  }
}

// Without a stand-in, standard output itself is asked: a pseudo-terminal put in its place
// turns colour on.
TEST(ColorTest, StandardOutputOnATerminal) {
  // The pseudo-terminal's other end can be opened only after grantpt and unlockpt. O_NOCTTY keeps
  // it from becoming the process's controlling terminal.
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ScopedEnv env;
  env.Set("PLENX_CLI_NO_COLOR", nullptr);
  env.Set("NO_COLOR", nullptr);
  env.Set("TERM", "xterm");
  const bool before = IsTTYEnabled();

  // Text still buffered for the real standard output would otherwise be written to the
  // pseudo-terminal after the switch.
  std::fflush(stdout);
  int saved = ::dup(STDOUT_FILENO);
  ASSERT_GE(saved, 0);
  ::dup2(terminal, STDOUT_FILENO);
  // Results are only stored here and checked once standard output is back, so a failure message is
  // not lost in the pseudo-terminal.
  const bool on_terminal = StdoutIsTerminal();
  const bool enabled = IsTTYEnabled();
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  ::close(terminal);
  ::close(master);

  EXPECT_TRUE(on_terminal);
  EXPECT_TRUE(enabled);
  // With both colour variables unset and an ordinary TERM, only the terminal question is left to
  // decide, so the first answer must match the restored descriptor.
  EXPECT_EQ(before, ::isatty(STDOUT_FILENO) == 1);
}

TEST(ColorTest, NoColorLeavesTextUnchanged) {
  ScopedEnv env;
  env.Set("NO_COLOR", "1");
  EXPECT_EQ(Bold("title"), "title");
  EXPECT_EQ(Underline("title"), "title");
}

}  // namespace
}  // namespace addon::output
