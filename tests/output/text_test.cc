#include "output/text.h"

#include <cstdlib>
#include <unistd.h>

#include <gtest/gtest.h>

#include "output/color.h"

namespace addon::output {
namespace {

using codec::Json;

TEST(ValueTextTest, GoDefaultForms) {
  struct Case {
    Json value;
    std::string text;
  };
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
  EXPECT_EQ(TrimRightSpace("x\xE2\x80\x8B"), "x\xE2\x80\x8B");  // zero-width space is not white space
  EXPECT_EQ(TrimRightSpace("  \n"), "");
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

// Sets environment variables for one test and restores them afterwards.
class ScopedEnv {
 public:
  void Set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    saved_.push_back({name, old != nullptr, old != nullptr ? old : ""});
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->set) {
        setenv(it->name.c_str(), it->value.c_str(), 1);
      } else {
        unsetenv(it->name.c_str());
      }
    }
  }

 private:
  struct Saved {
    std::string name;
    bool set;
    std::string value;
  };
  std::vector<Saved> saved_;
};

TEST(ColorTest, IsTTYEnabled) {
  const bool terminal = isatty(STDOUT_FILENO) == 1;
  struct Case {
    const char* plenx_no_color;
    const char* no_color;
    const char* term;
    bool enabled;
  };
  const Case cases[] = {
      {nullptr, nullptr, "xterm", terminal},
      {"", "", "xterm", terminal},  // set but empty does not count
      {"1", nullptr, "xterm", false},
      {nullptr, "yes", "xterm", false},
      {nullptr, nullptr, "dumb", false},
      {nullptr, nullptr, "DuMb", false},
      {nullptr, nullptr, "dumber", terminal},
  };
  for (const auto& c : cases) {
    ScopedEnv env;
    env.Set("PLENX_CLI_NO_COLOR", c.plenx_no_color);
    env.Set("NO_COLOR", c.no_color);
    env.Set("TERM", c.term);
    EXPECT_EQ(IsTTYEnabled(), c.enabled) << c.term;
  }
}

TEST(ColorTest, NoColorLeavesTextUnchanged) {
  ScopedEnv env;
  env.Set("NO_COLOR", "1");
  EXPECT_EQ(Bold("title"), "title");
  EXPECT_EQ(Underline("title"), "title");
}

}  // namespace
}  // namespace addon::output
