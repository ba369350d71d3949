// Text from outside (an API server's messages and objects, files) made safe to show on a
// terminal. Control characters and bidirectional overrides in such text would otherwise act on
// the terminal: set its title, clear the screen, move the cursor back over what was written, or
// show a line in an order other than the one it has. Here they become visible escapes, as
// kubectl writes them since it mended the same fault:
//
//   C0 controls (U+0000-U+001F) and DEL    \x1b, \x0d, \x7f
//   C1 controls (U+0080-U+009F)            \u009b
//   bidirectional embeddings, overrides    \u202a-\u202e, \u2066-\u2069
//   and isolates
//   a stray byte 0x80-0x9F (not UTF-8)     \x9b   (an 8-bit terminal reads it as a C1 control)
//
// Everything else is copied byte for byte: letters of every script, emoji, the marks U+200E,
// U+200F and U+061C (they order neutral characters in right-to-left text and cannot reverse
// it), and bytes of invalid UTF-8 outside 0x80-0x9F. A backslash stays as it is, so the escapes
// are for reading, not for turning back into the text.
#pragma once

#include <string>
#include <string_view>

namespace addon::base {

// The layout characters a caller lets through; every other control character is escaped.
struct TerminalTextOptions {
  bool keep_tab = false;
  bool keep_newline = false;
};

// Messages whose lines and indentation are part of their form: error lines, log entries.
inline constexpr TerminalTextOptions kTerminalMessage{.keep_tab = true, .keep_newline = true};

std::string EscapeTerminalText(std::string_view text, TerminalTextOptions options = {});

}  // namespace addon::base
