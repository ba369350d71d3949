/*
 * Turns Go-style format strings and operands into text, and holds the quoting, float, duration and
 * UTF-8 routines this rests on. SprintfArgs scans the format, gathers flags, width and precision
 * for a verb into a Spec, and hands it with the next operand to FormatOne, which picks a renderer
 * by verb and by the operand's variant index and usually finishes in Pad. Problems with verbs or
 * operands become marker text in the result instead of an error. The functions keep no state
 * between calls; the only shared data is a constant digit table.
 */
#include "base/format.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace addon::base {

// The range picks the sequence length, and the payload is cut into six-bit groups behind a lead
// byte. For example 0xE9 gives 0xC0|3 and 0x80|0x29, the bytes C3 A9. Surrogates and values past
// 0x10FFFF are replaced first, so the branches below see only encodable code points.
void AppendUTF8(std::string& out, uint32_t r) {
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = 0xFFFD;
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

// The caller must pass i < s.size(), as s[i] is read before any length check. The bytes E2 82 AC
// start with r = 2, grow to 0x82 and then 0x20AC, and set width to 3.
uint32_t DecodeUTF8(std::string_view s, size_t i, size_t& width) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  // Set before any early return, so that a caller stepping by width moves one byte past bad input
  // and tries again from the next byte.
  width = 1;
  if (c < 0x80) return c;
  size_t need;
  uint32_t r, min;
  // Lead bytes C0 and C1 could only begin overlong forms of ASCII, and those above F4 would exceed
  // 0x10FFFF, so neither is accepted as a lead.
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
    r = c & 0x1F;
    min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    r = c & 0x0F;
    min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    r = c & 0x07;
    min = 0x10000;
  } else
    return 0xFFFD;
  // The last continuation byte sits at i + need, so a sequence cut off by the end of the input is
  // rejected before it is read.
  if (i + need >= s.size()) return 0xFFFD;
  for (size_t k = 1; k <= need; ++k) {
    unsigned char cc = byte(i + k);
    if ((cc & 0xC0) != 0x80) return 0xFFFD;
    r = (r << 6) | (cc & 0x3F);
  }
  // The min test rejects overlong forms that pass the lead-byte check: E0 80 80 decodes to 0,
  // below the 0x800 that three bytes must reach.
  if (r < min || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return 0xFFFD;
  width = need + 1;
  return r;
}

namespace {

const char kHex[] = "0123456789abcdef";

// Go's unicode.IsPrint, approximated by the classes that matter in practice: controls, the
// non-ASCII spaces, format characters, separators, surrogates, private use and non-characters
// are not printable.
bool IsPrintRune(uint32_t r) {
  if (r < 0x20 || (r >= 0x7F && r <= 0xA0)) return false;
  if (r == 0xAD) return false;
  if (r >= 0x2000 && r <= 0x200F) return false;  // spaces, zero-width and direction marks
  if (r >= 0x2028 && r <= 0x202F) return false;  // separators, embeddings, narrow nbsp
  if (r >= 0x205F && r <= 0x206F) return false;  // math space, invisible operators
  if (r == 0x1680 || r == 0x180E || r == 0x3000 || r == 0xFEFF) return false;
  if (r >= 0xD800 && r <= 0xF8FF) return false;  // surrogates and private use
  if (r >= 0xFFF9 && r <= 0xFFFB) return false;
  // Masking off the plane number and the lowest bit matches the last two code points of every
  // plane, such as 0xFFFE and 0x1FFFF.
  if ((r & 0xFFFE) == 0xFFFE) return false;
  if (r >= 0xE0000 && r <= 0xE007F) return false;  // tags
  if (r >= 0xF0000) return false;                  // private use planes
  return true;
}

// The quote argument is the delimiter in use, so only that one gets a backslash: a single quote
// inside a double-quoted string stays as it is. The order matters too, since the quote and
// backslash are printable and would otherwise be copied unescaped.
void AppendEscapedRune(std::string& out, uint32_t r, char quote) {
  if (r == static_cast<uint32_t>(quote) || r == '\\') {
    out += '\\';
    out += static_cast<char>(r);
    return;
  }
  if (IsPrintRune(r)) {
    AppendUTF8(out, r);
    return;
  }
  switch (r) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
  }
  if (r < 0x20) {
    out += "\\x";
    out += kHex[r >> 4];
    out += kHex[r & 0xF];
  } else if (r <= 0xFFFF) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(r >> shift) & 0xF];
  } else {
    out += "\\U";
    for (int shift = 28; shift >= 0; shift -= 4) out += kHex[(r >> shift) & 0xF];
  }
}

}  // namespace

std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    size_t width;
    uint32_t r = DecodeUTF8(s, i, width);
    // Width tells a broken byte from a genuine U+FFFD in the input, which decodes with width 3.
    // The broken byte is written as its own \x escape, so its value survives in the output, while
    // the genuine character is printed as text.
    if (r == 0xFFFD && width == 1 && static_cast<unsigned char>(s[i]) >= 0x80) {
      unsigned char b = static_cast<unsigned char>(s[i]);
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    } else {
      AppendEscapedRune(out, r, '"');
    }
    i += width;
  }
  out += '"';
  return out;
}

std::string QuoteRune(int64_t rune) {
  uint32_t r =
      (rune < 0 || rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF)) ? 0xFFFD : static_cast<uint32_t>(rune);
  std::string out = "'";
  AppendEscapedRune(out, r, '\'');
  out += '\'';
  return out;
}

// Takes the shortest digits and the exponent from to_chars, then places the decimal point itself.
// 1234.5 arrives as 1.2345e+03, giving digits 12345 and exp 3, so the point goes after exp + 1 = 4
// digits.
std::string FormatFloatG(double f) {
  if (std::isnan(f)) return "NaN";
  if (std::isinf(f)) return f > 0 ? "+Inf" : "-Inf";
  char buf[64];
  // Shortest round-trip digits in scientific form: d.ddde[+-]x
  auto res = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  size_t e_pos = sci.find('e');
  std::string mantissa = sci.substr(0, e_pos);
  int exp = std::stoi(sci.substr(e_pos + 1));
  bool negative = !mantissa.empty() && mantissa[0] == '-';
  if (negative) mantissa.erase(0, 1);
  std::string digits;
  for (char c : mantissa)
    if (c != '.') digits += c;
  std::string out = negative ? "-" : "";
  if (exp < -4 || exp >= 6) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += exp < 0 ? '-' : '+';
    int a = exp < 0 ? -exp : exp;
    // Pads the exponent to at least two digits, so a million prints as 1e+06.
    if (a < 10) out += '0';
    out += std::to_string(a);
    return out;
  }
  // Here exp is -4 to -1. For 0.00025 the digits are 25 and exp is -4, so three zeros follow the
  // point before the digits.
  if (exp < 0) {
    out += "0.";
    out.append(static_cast<size_t>(-exp - 1), '0');
    // When the digits end before the units place, zeros fill the gap: 100000 has the single digit
    // 1 and exp 5, so five zeros are appended.
    out += digits;
  } else if (static_cast<size_t>(exp + 1) >= digits.size()) {
    out += digits;
    out.append(static_cast<size_t>(exp + 1) - digits.size(), '0');
  } else {
    out += digits.substr(0, static_cast<size_t>(exp + 1));
    out += '.';
    out += digits.substr(static_cast<size_t>(exp + 1));
  }
  return out;
}

namespace {

// Holds what stands between the percent sign and the verb. A width or precision of -1 means none
// was given, which differs from an explicit 0.
struct Spec {
  bool minus = false, zero = false, plus = false, sharp = false, space = false;
  int width = -1;
  int precision = -1;
};

// The case numbers here and in DefaultText are positions in FmtArg::Value, so reordering or
// inserting alternatives there means changing both switches and the index tests in FormatOne,
// BadVerb and FormatInteger. Integers were widened to 64 bits on construction, so every signed
// type is reported as int and every unsigned one as uint.
std::string GoTypeName(const FmtArg::Value& v) {
  switch (v.index()) {
    case 1: return "bool";
    case 2: return "int";
    case 3: return "uint";
    case 4: return "float64";
    case 5: return "string";
    case 6: return "[]string";
  }
  return "<nil>";
}

std::string DefaultText(const FmtArg::Value& v);

std::string ListText(const std::vector<std::string>& list) {
  std::string out = "[";
  for (size_t i = 0; i < list.size(); ++i) {
    if (i) out += ' ';
    out += list[i];
  }
  return out + "]";
}

std::string DefaultText(const FmtArg::Value& v) {
  switch (v.index()) {
    case 0: return "<nil>";
    case 1: return std::get<bool>(v) ? "true" : "false";
    case 2: return std::to_string(std::get<int64_t>(v));
    case 3: return std::to_string(std::get<uint64_t>(v));
    case 4: return FormatFloatG(std::get<double>(v));
    case 5: return std::get<std::string>(v);
    case 6: return ListText(std::get<std::vector<std::string>>(v));
  }
  return "";
}

std::string BadVerb(char verb, const FmtArg::Value& v) {
  if (v.index() == 0) return std::string("%!") + verb + "(<nil>)";
  return std::string("%!") + verb + "(" + GoTypeName(v) + "=" + DefaultText(v) + ")";
}

// Counts the bytes that are not UTF-8 continuation bytes, without validating the text, so a
// two-byte letter takes one column of the width.
size_t RuneCount(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// Pads to the width in runes; zero padding goes after a sign.
std::string Pad(std::string text, const Spec& spec, bool numeric) {
  if (spec.width < 0) return text;
  size_t n = RuneCount(text);
  size_t width = static_cast<size_t>(spec.width);
  if (n >= width) return text;
  size_t fill = width - n;
  // Tested before zero, so left alignment wins even when the format gives the flags in the order
  // "0-".
  if (spec.minus) return text + std::string(fill, ' ');
  if (spec.zero && numeric) {
    // Zeros go between sign and digits: -5 at width 4 becomes -005, not 00-5.
    size_t sign = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    return text.substr(0, sign) + std::string(fill, '0') + text.substr(sign);
  }
  return std::string(fill, ' ') + text;
}

std::string Hex(std::string_view bytes, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : kHex;
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 0xF];
  }
  return out;
}

// Expects a signed or unsigned integer operand, since std::get throws for any other kind;
// FormatOne checks this first. Sign and magnitude are handled apart, so -255 in base 16 prints as
// -ff.
std::string FormatInteger(const FmtArg::Value& v, const Spec& spec, int base, bool upper) {
  bool negative = false;
  uint64_t magnitude;
  if (v.index() == 2) {
    int64_t i = std::get<int64_t>(v);
    negative = i < 0;
    // Negating the smallest int64_t directly would overflow. Adding 1 first gives -(i + 1) = 2^63
    // - 1, which fits, and the final 1 is added in unsigned arithmetic.
    magnitude = negative ? static_cast<uint64_t>(-(i + 1)) + 1 : static_cast<uint64_t>(i);
  } else {
    magnitude = std::get<uint64_t>(v);
  }
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof buf, magnitude, base);
  std::string digits(buf, res.ptr);
  if (upper)
    for (char& c : digits) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string sign = negative ? "-" : (spec.plus ? "+" : "");
  return Pad(sign + digits, spec, true);
}

std::string FormatFixed(double f, int precision) {
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.*f", precision < 0 ? 6 : precision, f);
  return buf;
}

// Each verb accepts certain variant indexes and passes the rest to BadVerb, whose marker text is
// returned without padding. A new verb needs its own case here, or it ends in the BadVerb after
// the switch.
std::string FormatOne(char verb, const Spec& spec, const FmtArg::Value& v) {
  bool is_int = v.index() == 2 || v.index() == 3;
  switch (verb) {
    case 'v':
      if (v.index() == 4 && spec.plus) {
        std::string t = FormatFloatG(std::get<double>(v));
        return Pad(t[0] == '-' || t[0] == '+' ? t : "+" + t, spec, true);
      }
      if (is_int) return FormatInteger(v, spec, 10, false);
      return Pad(DefaultText(v), spec, v.index() == 4);
    case 's':
      if (v.index() == 5 || v.index() == 6) return Pad(DefaultText(v), spec, false);
      return BadVerb(verb, v);
    case 'q':
      if (v.index() == 5) return Pad(Quote(std::get<std::string>(v)), spec, false);
      if (v.index() == 6) {
        std::string out = "[";
        const auto& list = std::get<std::vector<std::string>>(v);
        for (size_t i = 0; i < list.size(); ++i) out += (i ? " " : "") + Quote(list[i]);
        return Pad(out + "]", spec, false);
      }
      if (v.index() == 2) return Pad(QuoteRune(std::get<int64_t>(v)), spec, false);
      if (v.index() == 3) {
        uint64_t u = std::get<uint64_t>(v);
        // The range test comes before the conversion to int64_t, so a huge unsigned value becomes
        // U+FFFD instead of wrapping to some other number.
        return Pad(QuoteRune(u > 0x10FFFF ? 0xFFFD : static_cast<int64_t>(u)), spec, false);
      }
      return BadVerb(verb, v);
    case 'd':
      if (is_int) return FormatInteger(v, spec, 10, false);
      return BadVerb(verb, v);
    case 'x':
    case 'X':
      if (is_int) return FormatInteger(v, spec, 16, verb == 'X');
      if (v.index() == 5) return Pad(Hex(std::get<std::string>(v), verb == 'X'), spec, false);
      return BadVerb(verb, v);
    case 'c':
      if (is_int) {
        std::string out;
        int64_t r = v.index() == 2 ? std::get<int64_t>(v) : static_cast<int64_t>(std::get<uint64_t>(v));
        // An unsigned operand above the int64_t range turns negative in the cast and is caught by
        // r < 0. Surrogates pass this test and are replaced inside AppendUTF8.
        AppendUTF8(out, (r < 0 || r > 0x10FFFF) ? 0xFFFD : static_cast<uint32_t>(r));
        return Pad(out, spec, false);
      }
      return BadVerb(verb, v);
    case 't':
      if (v.index() == 1) return Pad(DefaultText(v), spec, false);
      return BadVerb(verb, v);
    case 'g':
      if (v.index() == 4) return Pad(FormatFloatG(std::get<double>(v)), spec, true);
      return BadVerb(verb, v);
    case 'f':
      if (v.index() == 4) return Pad(FormatFixed(std::get<double>(v), spec.precision), spec, true);
      return BadVerb(verb, v);
  }
  return BadVerb(verb, v);
}

}  // namespace

// Operands are consumed strictly left to right through next_arg. On each pass i moves from the
// percent sign to the verb, and the loop's own increment then steps past it.
std::string SprintfArgs(std::string_view format, const std::vector<FmtArg>& args) {
  std::string out;
  size_t next_arg = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c != '%') {
      out += c;
      continue;
    }
    if (++i >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    Spec spec;
    // Flags are read before the width, so a leading 0 is a flag and not a digit: "%03d" gives zero
    // and width 3.
    for (; i < format.size(); ++i) {
      char f = format[i];
      if (f == '-')
        spec.minus = true;
      else if (f == '0')
        spec.zero = !spec.minus;
      else if (f == '+')
        spec.plus = true;
      else if (f == '#')
        spec.sharp = true;
      else if (f == ' ')
        spec.space = true;
      else
        break;
    }
    while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
      spec.width = (spec.width < 0 ? 0 : spec.width) * 10 + (format[i] - '0');
      ++i;
    }
    if (i < format.size() && format[i] == '.') {
      ++i;
      // A point with no digits after it therefore means precision 0, not the default of six that
      // FormatFixed uses for -1.
      spec.precision = 0;
      while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
        spec.precision = spec.precision * 10 + (format[i] - '0');
        ++i;
      }
    }
    if (i >= format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    char verb = format[i];
    // Handled before the operand check, so a literal percent sign uses up no operand and cannot be
    // reported as missing one.
    if (verb == '%') {
      out += '%';
      continue;
    }
    if (next_arg >= args.size()) {
      out += std::string("%!") + verb + "(MISSING)";
      continue;
    }
    out += FormatOne(verb, spec, args[next_arg++].value());
  }
  // Leftover operands are listed once, after the whole format has been written, with type and
  // value for each except nil.
  if (next_arg < args.size()) {
    out += "%!(EXTRA ";
    for (size_t k = next_arg; k < args.size(); ++k) {
      if (k > next_arg) out += ", ";
      const auto& v = args[k].value();
      out += v.index() == 0 ? "<nil>" : GoTypeName(v) + "=" + DefaultText(v);
    }
    out += ")";
  }
  return out;
}

// Splits the absolute value into units and puts the sign back in front. Once hours are present,
// minutes are written even when zero.
std::string GoDuration(std::chrono::milliseconds d) {
  long long ms = d.count();
  if (ms == 0) return "0s";
  std::string sign = ms < 0 ? "-" : "";
  if (ms < 0) ms = -ms;
  if (ms < 1000) return sign + std::to_string(ms) + "ms";
  long long h = ms / 3600000, m = (ms / 60000) % 60, s = (ms / 1000) % 60, frac = ms % 1000;
  std::string out = sign;
  if (h > 0) out += std::to_string(h) + "h";
  if (h > 0 || m > 0) out += std::to_string(m) + "m";
  out += std::to_string(s);
  if (frac != 0) {
    // Three-digit padding keeps the fraction's leading zeros before the trailing ones are dropped:
    // 1050 ms has frac 50, which becomes 050 and then 05, giving 1.05s.
    std::string f = Sprintf("%03d", frac);
    while (!f.empty() && f.back() == '0') f.pop_back();
    out += "." + f;
  }
  return out + "s";
}

}  // namespace addon::base
