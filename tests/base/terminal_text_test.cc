#include "base/terminal_text.h"

#include <gtest/gtest.h>

namespace addon::base {
namespace {

// What a hostile server or file may put in a text: an OSC that sets the window title, a CSI
// that clears the screen, a carriage return and line feed that start a forged line, a bidi
// override, and a CSI in its one-character C1 form, UTF-8 encoded and as a bare 8-bit byte.
TEST(EscapeTerminalTextTest, ControlsAndBidiOverridesBecomeVisibleEscapes) {
  struct {
    std::string in, out;
  } cases[] = {
      {"\x1b]0;TITLE\x07", R"(\x1b]0;TITLE\x07)"},
      {"\x1b[2J\x1b[H", R"(\x1b[2J\x1b[H)"},
      {"ok\r\nfake line", R"(ok\x0d\x0afake line)"},
      {"evil\u202Egnp.exe", R"(evil\u202egnp.exe)"},
      {"\u202A\u202B\u202C\u202D|\u2066\u2067\u2068\u2069", R"(\u202a\u202b\u202c\u202d|\u2066\u2067\u2068\u2069)"},
      {"\u009B2J", R"(\u009b2J)"},
      {std::string("\x9b") + "2J", R"(\x9b2J)"},
      {"cut \xe2\x82", "cut \xe2\\x82"},  // only the byte in the C1 range
      {"\u0080\u0085\u009F", R"(\u0080\u0085\u009f)"},
      {std::string("nul\0bs\b del\x7f", 12), R"(nul\x00bs\x08 del\x7f)"},
      {"a\tb", R"(a\x09b)"},
      {"\x1f\x20", "\\x1f "},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeTerminalText(c.in), c.out) << c.in;
}

TEST(EscapeTerminalTextTest, OrdinaryTextIsUnchanged) {
  const std::string texts[] = {
      "",
      "Web server <fast> & small",
      R"(C:\dir\x1b "quoted" 'single')",  // a backslash is text, not an escape
      "日本語, Ελληνικά, עברית, العربية, ÅÄÖ åäö, ß",
      "emoji 😀👍🏽 and U+00A0\u00A0and U+FFFD \uFFFD",
      "marks \u200E\u200F\u061C and zero width \u200B\u200D",
      "line separator \u2028 paragraph \u2029",
      "invalid UTF-8 \xff\xfe \xc3( \xe2\xa8",  // left to the decoders that read it
  };
  for (const std::string& text : texts) EXPECT_EQ(EscapeTerminalText(text), text) << text;
}

TEST(EscapeTerminalTextTest, CallersKeepTabsAndLineFeeds) {
  const std::string text = "a\tb\nc\r\x1b[2J";
  EXPECT_EQ(EscapeTerminalText(text), R"(a\x09b\x0ac\x0d\x1b[2J)");
  EXPECT_EQ(EscapeTerminalText(text, {.keep_tab = true}), "a\tb\\x0ac\\x0d\\x1b[2J");
  EXPECT_EQ(EscapeTerminalText(text, {.keep_newline = true}), "a\\x09b\nc\\x0d\\x1b[2J");
  EXPECT_EQ(EscapeTerminalText(text, kTerminalMessage), "a\tb\nc\\x0d\\x1b[2J");
}

}  // namespace
}  // namespace addon::base
