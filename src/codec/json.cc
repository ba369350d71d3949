#include "codec/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "base/base64.h"
#include "base/format.h"

namespace addon::codec {
namespace {

const char kHex[] = "0123456789abcdef";

// Bytes that may be copied into a JSON string as they are: printable ASCII (DEL included)
// except the quote, the backslash and, because the output may be embedded in HTML, < > &.
bool SafeASCII(unsigned char c) {
  return c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
}

void AppendString(std::string& out, std::string_view s) {
  out += '"';
  size_t start = 0;  // first byte not yet copied
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (SafeASCII(c)) {
        ++i;
        continue;
      }
      out.append(s.data() + start, i - start);
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
      }
      start = ++i;
      continue;
    }
    size_t width = 0;
    uint32_t r = base::DecodeUTF8(s, i, width);
    if (r == 0xFFFD && width == 1) {
      out.append(s.data() + start, i - start);
      out += "\\ufffd";
      start = ++i;
      continue;
    }
    if (r == 0x2028 || r == 0x2029) {
      // Valid JSON but not valid JavaScript inside a string literal.
      out.append(s.data() + start, i - start);
      out += r == 0x2028 ? "\\u2028" : "\\u2029";
      i += width;
      start = i;
      continue;
    }
    i += width;
  }
  out.append(s.data() + start, s.size() - start);
  out += '"';
}

// Go's float64 encoding: shortest round-trip digits, plain decimal for magnitudes in
// [1e-6, 1e21), exponent form otherwise with "e-07" shortened to "e-7".
base::Error AppendFloat(std::string& out, double f) {
  if (std::isnan(f)) return base::Error("json: unsupported value: NaN");
  if (std::isinf(f)) return base::Error(f > 0 ? "json: unsupported value: +Inf" : "json: unsupported value: -Inf");
  if (f == 0) {
    out += std::signbit(f) ? "-0" : "0";
    return {};
  }
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
  std::string_view sci(buf, res.ptr - buf);
  size_t e_pos = sci.find('e');
  std::string_view mantissa = sci.substr(0, e_pos);
  int exp = 0;
  std::string_view exp_text = sci.substr(e_pos + 1);
  if (!exp_text.empty() && exp_text[0] == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp);
  bool negative = mantissa[0] == '-';
  if (negative) mantissa.remove_prefix(1);
  std::string digits;
  for (char c : mantissa)
    if (c != '.') digits += c;
  double a = std::fabs(f);
  if (negative) out += '-';
  if (a < 1e-6 || a >= 1e21) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1, std::string::npos);
    }
    out += 'e';
    out += exp < 0 ? '-' : '+';
    int abs_exp = exp < 0 ? -exp : exp;
    // Two exponent digits at least, except that a negative one-digit exponent loses its zero.
    if (abs_exp < 10 && exp >= 0) out += '0';
    out += std::to_string(abs_exp);
    return {};
  }
  int point = exp + 1;  // digits before the decimal point
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-point), '0');
    out += digits;
  } else if (static_cast<size_t>(point) >= digits.size()) {
    out += digits;
    out.append(static_cast<size_t>(point) - digits.size(), '0');
  } else {
    out.append(digits, 0, static_cast<size_t>(point));
    out += '.';
    out.append(digits, static_cast<size_t>(point), std::string::npos);
  }
  return {};
}

void AppendBase64(std::string& out, const std::vector<uint8_t>& data) {
  out += '"';
  out += base::Base64Encode(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
  out += '"';
}

base::Error AppendScalar(std::string& out, const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded: out += "null"; break;
    case Json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
    case Json::value_t::number_integer: out += std::to_string(v.get<int64_t>()); break;
    case Json::value_t::number_unsigned: out += std::to_string(v.get<uint64_t>()); break;
    case Json::value_t::number_float: return AppendFloat(out, v.get<double>());
    case Json::value_t::string: AppendString(out, v.get_ref<const std::string&>()); break;
    case Json::value_t::binary: AppendBase64(out, v.get_binary()); break;
    default: break;
  }
  return {};
}

// One open container of the iterative encoder.
struct Frame {
  const Json* container;
  Json::const_iterator next;
  bool first = true;
};

void AppendNewline(std::string& out, std::string_view prefix, std::string_view indent, size_t depth) {
  out += '\n';
  out += prefix;
  for (size_t i = 0; i < depth; ++i) out += indent;
}

// Writes root without recursion, so that the depth of a value built in code is not bounded
// by the stack. With indented set, the layout is the one json.Indent gives the compact text
// (empty containers stay "{}" and "[]").
base::Error Encode(std::string& out, const Json& root, bool indented, std::string_view prefix,
                   std::string_view indent) {
  std::vector<Frame> stack;
  const Json* pending = &root;  // value to write next, nullptr when resuming a container
  for (;;) {
    if (pending != nullptr) {
      const Json& v = *pending;
      pending = nullptr;
      if (v.is_object() || v.is_array()) {
        if (v.empty()) {
          out += v.is_object() ? "{}" : "[]";
        } else {
          out += v.is_object() ? '{' : '[';
          stack.push_back(Frame{&v, v.cbegin()});
        }
      } else if (base::Error err = AppendScalar(out, v)) {
        return err;
      }
    }
    if (stack.empty()) return {};
    Frame& top = stack.back();
    if (top.next == top.container->cend()) {
      char close = top.container->is_object() ? '}' : ']';
      stack.pop_back();
      if (indented) AppendNewline(out, prefix, indent, stack.size());
      out += close;
      continue;
    }
    if (!top.first) out += ',';
    top.first = false;
    if (indented) AppendNewline(out, prefix, indent, stack.size());
    if (top.container->is_object()) {
      AppendString(out, top.next.key());
      out += indented ? ": " : ":";
    }
    pending = &*top.next;
    ++top.next;
  }
}

// JSON's own white space (what may appear between tokens).
bool IsJSONSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Go's json.Indent over text known to be valid JSON: white space between tokens is dropped,
// strings and numbers are copied as they are, empty containers stay on one line, and the
// white space after the value is kept.
std::string IndentValid(std::string_view text, std::string_view prefix, std::string_view indent) {
  size_t begin = 0;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") begin = 3;  // a byte order mark is not content
  size_t end = text.size();
  while (end > begin && IsJSONSpace(text[end - 1])) --end;
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  bool need_indent = false;
  size_t depth = 0;
  size_t i = begin;
  while (i < end) {
    char c = text[i];
    if (IsJSONSpace(c)) {
      ++i;
      continue;
    }
    if (need_indent && c != '}' && c != ']') {
      need_indent = false;
      ++depth;
      AppendNewline(out, prefix, indent, depth);
    }
    switch (c) {
      case '"': {
        // Copy the whole string, escapes included.
        size_t j = i + 1;
        while (j < end && text[j] != '"') j += text[j] == '\\' ? 2 : 1;
        out.append(text.data() + i, j + 1 - i);
        i = j + 1;
        continue;
      }
      case '{':
      case '[':
        need_indent = true;
        out += c;
        break;
      case ',':
        out += c;
        AppendNewline(out, prefix, indent, depth);
        break;
      case ':': out += ": "; break;
      case '}':
      case ']':
        if (need_indent) {
          need_indent = false;
        } else {
          --depth;
          AppendNewline(out, prefix, indent, depth);
        }
        out += c;
        break;
      default: out += c;
    }
    ++i;
  }
  out.append(text.data() + end, text.size() - end);
  return out;
}

// Replaces invalid UTF-8 and control bytes by \xNN and shortens long texts, so that a piece of
// the input can be quoted in an error message.
std::string Printable(std::string_view s, size_t limit) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    if (out.size() >= limit) {
      out += "...";
      break;
    }
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t width = 1;
    uint32_t r = c < 0x80 ? c : base::DecodeUTF8(s, i, width);
    if (c < 0x20 || c == 0x7F || (r == 0xFFFD && width == 1)) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out.append(s.data() + i, width);
    }
    i += width;
  }
  return out;
}

// The offset just past the first bracket nested deeper than kMaxJSONDepth, in text that is
// valid JSON up to that point.
size_t DeepOffset(std::string_view text) {
  size_t depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJSONDepth) return i + 1;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return text.size();
}

// nlohmann's error text ("[json.exception.parse_error.101] parse error at line 1, column 4:
// syntax error while parsing value - invalid literal; last read: '[1,x'") without the
// library's prefix and position, with the quoted input made printable and short (the "last
// read" token of an unterminated string is the whole rest of the document).
std::string CleanParseMessage(std::string_view message, std::string_view last_token) {
  if (size_t close = message.find("] "); message.starts_with("[json.exception.") && close != std::string_view::npos) {
    message.remove_prefix(close + 2);
  }
  if (message.starts_with("parse error")) {
    size_t colon = message.find(": ");
    message.remove_prefix(colon == std::string_view::npos ? message.size() : colon + 2);
  }
  size_t at = last_token.empty() ? std::string_view::npos : message.find(last_token);
  if (at == std::string_view::npos) return Printable(message, 300);
  return Printable(message.substr(0, at), 300) + Printable(last_token, 40) +
         Printable(message.substr(at + last_token.size()), 300);
}

// 1-based line and byte column of the byte before offset (the column of the byte at which
// the parser stopped), counted like the parser counts them.
std::pair<size_t, size_t> LineColumn(std::string_view text, size_t offset) {
  offset = std::min(offset, text.size());
  size_t line = 1, line_start = 0;
  for (size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return {line, offset - line_start};
}

base::Error PositionedError(std::string_view text, size_t offset, std::string_view what) {
  auto [line, column] = LineColumn(text, offset);
  return base::Errorf("invalid JSON at line %d, column %d: %s", line, column, what);
}

// Builds the value from the parser's events. A key given more than once keeps the place of its
// first occurrence and takes the value of its last, as decoding into a Go map or struct does:
// the later value is written over the earlier one.
class DomBuilder {
 public:
  explicit DomBuilder(Json& root) : root_(root) {}

  void Value(Json&& v) { (void)Put(std::move(v)); }
  void StartContainer(Json&& empty) { stack_.push_back(Put(std::move(empty))); }
  void Key(std::string& key) {
    auto& members = stack_.back()->get_ref<Json::object_t&>();
    slot_ = &members.emplace(std::move(key)).first->second;
  }
  void EndContainer() { stack_.pop_back(); }

 private:
  // Where v now lives. Pointers into a container stay valid while its children are built:
  // only the innermost open container grows.
  Json* Put(Json&& v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Json& top = *stack_.back();
    if (top.is_array()) {
      auto& items = top.get_ref<Json::array_t&>();
      items.push_back(std::move(v));
      return &items.back();
    }
    *slot_ = std::move(v);
    return slot_;
  }

  Json& root_;
  std::vector<Json*> stack_;  // open containers, innermost last
  Json* slot_ = nullptr;      // the value of the member whose key came last
};

// Feeds the parser's events to the builder (or, for validation only, nowhere), bounding the
// nesting and keeping the parser's error instead of letting it escape as an exception.
template <bool kBuild>
class BoundedSax {
 public:
  explicit BoundedSax(Json& root) : dom_(root) {}

  bool null() { return Value(Json(nullptr)); }
  bool boolean(bool v) { return Value(Json(v)); }
  // Only the text "-0" reaches here as zero (non-negative integers come as unsigned). Go reads
  // it as the float -0 and writes that back as "-0"; an integer 0 would lose the sign on the
  // next round.
  bool number_integer(Json::number_integer_t v) { return Value(v == 0 ? Json(-0.0) : Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return Value(Json(v)); }
  bool number_float(Json::number_float_t v, const std::string&) { return Value(Json(v)); }
  bool string(std::string& v) {
    if constexpr (kBuild) dom_.Value(Json(std::move(v)));
    return true;
  }
  bool binary(Json::binary_t& v) {
    if constexpr (kBuild) dom_.Value(Json::binary(std::move(v)));
    return true;
  }
  bool start_object(std::size_t) {
    if (++depth_ > kMaxJSONDepth) return TooDeep();
    if constexpr (kBuild) dom_.StartContainer(Json::object());
    return true;
  }
  bool key(std::string& v) {
    if constexpr (kBuild) dom_.Key(v);
    return true;
  }
  bool end_object() {
    --depth_;
    if constexpr (kBuild) dom_.EndContainer();
    return true;
  }
  bool start_array(std::size_t) {
    if (++depth_ > kMaxJSONDepth) return TooDeep();
    if constexpr (kBuild) dom_.StartContainer(Json::array());
    return true;
  }
  bool end_array() {
    --depth_;
    if constexpr (kBuild) dom_.EndContainer();
    return true;
  }
  bool parse_error(std::size_t position, const std::string& last_token, const nlohmann::detail::exception& ex) {
    failed_ = true;
    position_ = position;
    message_ = CleanParseMessage(ex.what(), last_token);
    return false;
  }

  bool failed() const { return failed_; }
  bool too_deep() const { return too_deep_; }
  const std::string& message() const { return message_; }
  size_t position() const { return position_; }

 private:
  bool Value(Json&& v) {
    if constexpr (kBuild) dom_.Value(std::move(v));
    return true;
  }
  bool TooDeep() {
    too_deep_ = true;
    return false;
  }

  DomBuilder dom_;
  size_t depth_ = 0;
  bool failed_ = false;
  bool too_deep_ = false;
  size_t position_ = 0;
  std::string message_;
};

// Where the parser should stop reading, and why: at the first NUL byte (the parser takes it
// for the end of the input, which would accept "{}\0junk"; a raw NUL is never valid JSON), at
// the opening quote of a string that the document never closes (the parser would copy the
// rest of the document into its error message several times over), or at the start of a
// number longer than kMaxNumberLength (the parser would keep and convert all of it).
struct Cut {
  size_t offset = std::string_view::npos;
  std::string reason;  // empty: no cut
};

bool IsNumberChar(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }

Cut FindCut(std::string_view text) {
  size_t nul = text.find('\0');
  std::string_view head = text.substr(0, nul);
  bool in_string = false;
  size_t string_start = 0;
  for (size_t i = 0; i < head.size(); ++i) {
    char c = head[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
      string_start = i;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      size_t end = i + 1;
      while (end < head.size() && IsNumberChar(head[end])) ++end;
      if (end - i > kMaxNumberLength) {
        return {i, base::Sprintf("number exceeds the limit of %d characters", kMaxNumberLength)};
      }
      i = end - 1;
    }
  }
  if (in_string) return {string_start, "unterminated string (missing closing quote)"};
  if (nul != std::string_view::npos) return {nul, "invalid character '\\x00'"};
  return {};
}

int DigitOf(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of the four hex digits at text[i..i+4), or -1.
int HexQuad(std::string_view text, size_t i) {
  if (i + 4 > text.size()) return -1;
  int v = 0;
  for (size_t k = i; k < i + 4; ++k) {
    int d = DigitOf(text[k]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

// Go's decoder reads an escaped UTF-16 surrogate that is not half of a pair (a lone low
// surrogate, or a high one not followed by an escaped low one) as U+FFFD, where the parser
// used here refuses the whole document. Such escapes are rewritten as "\ufffd", which has the
// same length, so positions in error messages stay true. Nothing is copied when the text holds
// no surrogate escape.
std::optional<std::string> ReplaceLoneSurrogates(std::string_view text) {
  if (text.find("\\ud") == std::string_view::npos && text.find("\\uD") == std::string_view::npos) {
    return std::nullopt;
  }
  std::optional<std::string> out;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (!in_string) {
      in_string = c == '"';
      continue;
    }
    if (c == '"') {
      in_string = false;
      continue;
    }
    if (c != '\\') continue;
    if (i + 1 >= text.size() || text[i + 1] != 'u') {
      ++i;  // a one-character escape; the parser judges it
      continue;
    }
    int unit = HexQuad(text, i + 2);
    if (unit < 0xD800 || unit > 0xDFFF) {
      i += 1;
      continue;
    }
    if (unit < 0xDC00 && i + 7 < text.size() && text[i + 6] == '\\' && text[i + 7] == 'u') {
      int low = HexQuad(text, i + 8);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        i += 11;  // a proper pair
        continue;
      }
    }
    if (!out) out.emplace(text);
    out->replace(i, 6, "\\ufffd");
    i += 5;
  }
  return out;
}

// Whether text is valid UTF-8 throughout, checked eight ASCII bytes at a time.
bool IsValidUTF8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    if (i + 8 <= text.size()) {
      uint64_t word;
      std::memcpy(&word, text.data() + i, 8);
      if ((word & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t width = 0;
    if (base::DecodeUTF8(text, i, width) == 0xFFFD && width == 1) return false;
    i += width;
  }
  return true;
}

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// Go's decoder reads each byte of a string that is not part of a valid UTF-8 sequence (a stray
// continuation byte, a truncated or overlong sequence, an encoded surrogate, a code point
// beyond U+10FFFF) as U+FFFD, where the parser used here refuses the whole document. Such
// bytes are replaced, one U+FFFD each; invalid bytes outside strings are left for the parser
// to refuse. replaced_at receives the offset of each replacement in the result. Nothing is
// copied when the text is valid UTF-8.
std::optional<std::string> ReplaceInvalidUTF8(std::string_view text, std::vector<size_t>& replaced_at) {
  if (IsValidUTF8(text)) return std::nullopt;
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  size_t copied = 0;  // text[0, copied) is in out
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (!in_string) {
      in_string = c == '"';
      continue;
    }
    if (c == '\\') {
      ++i;  // the escaped character; the parser judges it
    } else if (c == '"') {
      in_string = false;
    } else if (c >= 0x80) {
      size_t width = 0;
      if (base::DecodeUTF8(text, i, width) == 0xFFFD && width == 1) {
        out.append(text.data() + copied, i - copied);
        replaced_at.push_back(out.size());
        out += kReplacementCharacter;
        copied = i + 1;
      } else {
        i += width - 1;
      }
    }
  }
  out.append(text.data() + copied, text.size() - copied);
  return out;
}

// What the parser reads: the input with the repairs above, and the way back from an offset in
// it to the same place in the input, for error positions.
class ParserText {
 public:
  explicit ParserText(std::string_view input) : text_(input) {
    std::optional<std::string> surrogates = ReplaceLoneSurrogates(text_);
    if (surrogates) text_ = *surrogates;
    std::optional<std::string> utf8 = ReplaceInvalidUTF8(text_, replaced_at_);
    if (utf8) {
      repaired_ = std::move(*utf8);
    } else if (surrogates) {
      repaired_ = std::move(*surrogates);
    }
    if (repaired_) text_ = *repaired_;
  }
  ParserText(const ParserText&) = delete;
  ParserText& operator=(const ParserText&) = delete;

  std::string_view text() const { return text_; }

  // The input offset of an offset in text(): each replacement before it stands for one byte.
  // An offset inside a replacement maps to the end of the byte it replaced.
  size_t InputOffset(size_t offset) const {
    auto after = std::upper_bound(replaced_at_.begin(), replaced_at_.end(), offset);
    size_t starts = static_cast<size_t>(after - replaced_at_.begin());  // replacements starting at or before offset
    if (starts == 0) return offset;
    size_t last = replaced_at_[starts - 1];
    const size_t grown = kReplacementCharacter.size() - 1;
    if (offset >= last + kReplacementCharacter.size()) return offset - starts * grown;
    if (offset == last) return offset - (starts - 1) * grown;
    return last - (starts - 1) * grown + 1;
  }

 private:
  std::string_view text_;
  std::optional<std::string> repaired_;
  std::vector<size_t> replaced_at_;
};

template <bool kBuild>
base::Result<Json> Run(std::string_view input, size_t max_bytes) {
  if (input.size() > max_bytes) {
    return base::Fail(
        base::Errorf("invalid JSON: input of %d bytes is larger than the limit of %d bytes", input.size(), max_bytes));
  }
  ParserText parsed(input);
  std::string_view text = parsed.text();
  auto error_at = [&](size_t offset, std::string_view what) {
    return base::Fail(PositionedError(input, parsed.InputOffset(offset), what));
  };
  Cut cut = FindCut(text);
  std::string_view head = text.substr(0, cut.offset);
  Json root;
  BoundedSax<kBuild> sax(root);
  bool ok = false;
  try {
    ok = Json::sax_parse(head.begin(), head.end(), &sax, nlohmann::detail::input_format_t::json, true, false);
  } catch (const std::exception& e) {
    return base::Fail(base::Error(std::string("invalid JSON: ") + Printable(e.what(), 200)));
  }
  if (sax.too_deep()) return error_at(DeepOffset(text), base::Sprintf("exceeded max depth %d", kMaxJSONDepth));
  // An error the parser found before the cut is the first one; reaching the cut itself shows
  // up as an unexpected end of input one byte further.
  if (sax.failed() && (cut.reason.empty() || sax.position() <= cut.offset)) {
    return error_at(sax.position(), sax.message());
  }
  if (!cut.reason.empty()) return error_at(cut.offset + 1, cut.reason);
  if (!ok) return base::Fail(base::Error("invalid JSON"));
  return root;
}

}  // namespace

base::Result<std::string> EncodeJSON(const Json& value) {
  std::string out;
  if (base::Error err = Encode(out, value, false, "", "")) return base::Fail(std::move(err));
  return out;
}

base::Result<std::string> EncodeJSONIndent(const Json& value, std::string_view prefix, std::string_view indent) {
  std::string out;
  if (base::Error err = Encode(out, value, true, prefix, indent)) return base::Fail(std::move(err));
  return out;
}

base::Result<std::string> IndentJSON(std::string_view raw, std::string_view prefix, std::string_view indent) {
  auto valid = Run<false>(raw, kMaxJSONInputBytes);
  if (!valid) return base::Fail(valid.error());
  return IndentValid(raw, prefix, indent);
}

base::Result<Json> ParseJSON(std::string_view text) { return Run<true>(text, kMaxJSONInputBytes); }

base::Result<Json> ParseJSON(std::string_view text, size_t max_bytes) { return Run<true>(text, max_bytes); }

std::string_view GoKindName(const Json& value) {
  if (value.is_object()) return "object";
  if (value.is_array()) return "array";
  if (value.is_string()) return "string";
  if (value.is_boolean()) return "bool";
  if (value.is_number()) return "number";
  return "null";
}

}  // namespace addon::codec
