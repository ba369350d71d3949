/*
 * Walks the text once, handling ASCII bytes directly and decoding the rest as UTF-8, and copies
 * each unit or replaces it with a visible escape.
 */
#include "base/terminal_text.h"

#include <cstdint>

#include "base/format.h"

namespace addon::base {
namespace {

constexpr char kLowerHexDigits[] = "0123456789abcdef";

bool IsBidiControl(uint32_t r) { return (r >= 0x202A && r <= 0x202E) || (r >= 0x2066 && r <= 0x2069); }

// Writes the lowest digits hex digits of value, highest first: 0x202E with four digits takes
// shifts 12, 8, 4, 0 and gives 202e.
void AppendEscape(std::string& out, char kind, uint32_t value, int digits) {
  out += '\\';
  out += kind;
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kLowerHexDigits[(value >> shift) & 0xF];
}

}  // namespace

std::string EscapeTerminalText(std::string_view text, TerminalTextOptions options) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      const bool control = byte < 0x20 || byte == 0x7F;
      const bool kept = (byte == '\t' && options.keep_tab) || (byte == '\n' && options.keep_newline);
      if (control && !kept) {
        AppendEscape(out, 'x', byte, 2);
      } else {
        out += text[i];
      }
      ++i;
      continue;
    }
    size_t width = 1;
    const uint32_t r = DecodeUTF8(text, i, width);
    // The width tells a decoding failure from a genuine U+FFFD in the text, which takes three
    // bytes.
    const bool invalid = r == 0xFFFD && width == 1;
    if (invalid && byte <= 0x9F) {
      AppendEscape(out, 'x', byte, 2);
    } else if (!invalid && (r <= 0x9F || IsBidiControl(r))) {
      // ASCII was dealt with above, so r <= 0x9F means a C1 control here; four digits hold every
      // value that reaches this line.
      AppendEscape(out, 'u', r, 4);
    } else {
      out.append(text.substr(i, width));
    }
    i += width;
  }
  return out;
}

}  // namespace addon::base
