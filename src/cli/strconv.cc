// Number and boolean parsing with the exact acceptance rules and error texts of Go's strconv,
// since flag error messages quote them.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/format.h"
#include "cli/flag.h"

namespace addon::cli {
namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

base::Error SyntaxError(std::string_view fn, std::string_view text) {
  return base::Error("strconv." + std::string(fn) + ": parsing " + base::Quote(text) + ": invalid syntax");
}

base::Error RangeError(std::string_view fn, std::string_view text) {
  return base::Error("strconv." + std::string(fn) + ": parsing " + base::Quote(text) + ": value out of range");
}

// Underscores may only separate digits (or follow a base prefix).
bool UnderscoreOK(std::string_view s) {
  // saw holds the kind of the previous character: '^' at the start, '0' for a digit or base
  // prefix, '_' for an underscore and '!' for anything else.
  char saw = '^';
  size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' && (Lower(s[1]) == 'b' || Lower(s[1]) == 'o' || Lower(s[1]) == 'x')) {
    i = 2;
    // Counting the prefix as a digit lets 0x_1 pass, while _1 and 1__0 are refused.
    saw = '0';
    hex = Lower(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    char c = s[i];
    if ((c >= '0' && c <= '9') || (hex && Lower(c) >= 'a' && Lower(c) <= 'f')) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  // A trailing underscore, as in 1_, has no digit after it.
  return saw != '_';
}

// strconv.ParseUint(s, 0, bits); errors name ParseInt and quote the original text, as ParseInt
// reports them.
base::Result<uint64_t> ParseUnsigned(std::string_view s, std::string_view original, int bits) {
  // Reached for a lone sign such as "-", which ParseInt has already stripped; the error still
  // quotes the original text.
  if (s.empty()) return base::Fail(SyntaxError("ParseInt", original));
  std::string_view s0 = s;
  int base = 10;
  // The size checks keep a bare 0x from counting as a prefix: it falls through to octal, where x
  // is refused as a digit. A plain leading zero also means octal, so 010 is 8, 08 is a syntax
  // error, and 0 leaves no digits to read and yields 0.
  if (s[0] == '0') {
    if (s.size() >= 3 && Lower(s[1]) == 'b') {
      base = 2;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && Lower(s[1]) == 'o') {
      base = 8;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && Lower(s[1]) == 'x') {
      base = 16;
      s.remove_prefix(2);
    } else {
      base = 8;
      s.remove_prefix(1);
    }
  }
  bool underscores = false;
  uint64_t n = 0;
  // The smallest n for which n * base no longer fits in 64 bits; for base 10 it is
  // 1844674407370955162.
  const uint64_t cutoff = UINT64_MAX / base + 1;
  const uint64_t max_value = bits >= 64 ? UINT64_MAX : (uint64_t{1} << bits) - 1;
  for (char c : s) {
    int d;
    if (c == '_') {
      underscores = true;
      continue;
    } else if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (Lower(c) >= 'a' && Lower(c) <= 'z') {
      d = Lower(c) - 'a' + 10;
    } else {
      return base::Fail(SyntaxError("ParseInt", original));
    }
    if (d >= base) return base::Fail(SyntaxError("ParseInt", original));
    if (n >= cutoff) return base::Fail(RangeError("ParseInt", original));
    n *= base;
    uint64_t n1 = n + static_cast<uint64_t>(d);
    // The first test detects wraparound of the 64-bit addition; the second applies the requested
    // width, at most 4294967295 for 32 bits.
    if (n1 < n || n1 > max_value) return base::Fail(RangeError("ParseInt", original));
    n = n1;
  }
  // The loop skips underscores wherever they stand, so their placement is checked here on s0,
  // which still has its base prefix.
  if (underscores && !UnderscoreOK(s0)) return base::Fail(SyntaxError("ParseInt", original));
  return n;
}

}  // namespace

// Only these exact spellings match, so tRUE or a value with spaces around it is a syntax error.
base::Result<bool> ParseBool(std::string_view text) {
  if (text == "1" || text == "t" || text == "T" || text == "TRUE" || text == "true" || text == "True") return true;
  if (text == "0" || text == "f" || text == "F" || text == "FALSE" || text == "false" || text == "False") return false;
  return base::Fail(SyntaxError("ParseBool", text));
}

base::Result<int64_t> ParseInt(std::string_view text, int bits) {
  if (text.empty()) return base::Fail(SyntaxError("ParseInt", text));
  std::string_view s = text;
  bool negative = false;
  if (s[0] == '+') {
    s.remove_prefix(1);
  } else if (s[0] == '-') {
    negative = true;
    s.remove_prefix(1);
  }
  auto un = ParseUnsigned(s, text, bits);
  if (!un) return base::Fail(un.error());
  // Limit on the magnitude: with 32 bits it is 2147483648, accepted after a minus sign and out of
  // range without one. The shift needs bits to be at least 1.
  const uint64_t cutoff = uint64_t{1} << (bits - 1);
  if (!negative && *un >= cutoff) return base::Fail(RangeError("ParseInt", text));
  if (negative && *un > cutoff) return base::Fail(RangeError("ParseInt", text));
  // Negating as unsigned avoids signed overflow for the magnitude 2^63, whose positive value does
  // not fit in int64_t.
  if (negative) return static_cast<int64_t>(0 - *un);
  return static_cast<int64_t>(*un);
}

}  // namespace addon::cli
