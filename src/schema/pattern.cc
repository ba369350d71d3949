#include "schema/pattern.h"

#include <re2/re2.h>

#include <algorithm>
#include <cctype>
#include <vector>

namespace addon::schema {

namespace {

// The API server matches patterns with Go's regexp package, whose dialect is RE2's: UTF-8 text
// read rune by rune, "\s" without the vertical tab, "." over "\r", "(?i)", "\pL", "\z",
// no look-around and no back-references. RE2 speaks that dialect and matches in linear time
// without recursion over the text.
RE2::Options Options() {
  RE2::Options options;
  options.set_log_errors(false);
  return options;
}

// Go's words for a parse error, with the offending part in backquotes
// ("invalid escape sequence: `\1`").
std::string ParseError(const RE2& re) {
  const char* what = "regexp/syntax: internal error";
  switch (re.error_code()) {
    case RE2::ErrorBadEscape: what = "invalid escape sequence"; break;
    case RE2::ErrorBadCharClass: what = "invalid character class"; break;
    case RE2::ErrorBadCharRange: what = "invalid character class range"; break;
    case RE2::ErrorMissingBracket: what = "missing closing ]"; break;
    case RE2::ErrorMissingParen: what = "missing closing )"; break;
    case RE2::ErrorUnexpectedParen: what = "unexpected )"; break;
    case RE2::ErrorTrailingBackslash: what = "trailing backslash at end of expression"; break;
    case RE2::ErrorRepeatArgument: what = "missing argument to repetition operator"; break;
    case RE2::ErrorRepeatSize: what = "invalid repeat count"; break;
    case RE2::ErrorRepeatOp: what = "invalid nested repetition operator"; break;
    case RE2::ErrorBadPerlOp: what = "invalid or unsupported Perl syntax"; break;
    case RE2::ErrorBadUTF8: what = "invalid UTF-8"; break;
    case RE2::ErrorBadNamedCapture: what = "invalid named capture"; break;
    case RE2::ErrorPatternTooLarge: what = "expression too large"; break;
    default: break;
  }
  return std::string(what) + ": `" + re.error_arg() + "`";
}

// A counted repeat "{n}", "{n,}" or "{n,m}" starting at text[i]; its end and largest count.
bool ParseRepeat(const std::string& p, size_t i, size_t& end, long& count) {
  if (i >= p.size() || p[i] != '{') return false;
  size_t j = i + 1;
  long n = 0, m = -1;
  size_t digits = 0;
  while (j < p.size() && std::isdigit(static_cast<unsigned char>(p[j]))) {
    n = std::min(n * 10 + (p[j] - '0'), 1000000L);
    ++j, ++digits;
  }
  if (digits == 0) return false;
  if (j < p.size() && p[j] == ',') {
    ++j;
    if (j < p.size() && std::isdigit(static_cast<unsigned char>(p[j]))) {
      m = 0;
      while (j < p.size() && std::isdigit(static_cast<unsigned char>(p[j])))
        m = std::min(m * 10 + (p[j++] - '0'), 1000000L);
    }
  }
  if (j >= p.size() || p[j] != '}') return false;
  end = j + 1;
  count = std::max(n, m);
  return true;
}

// Checks the limits. Size: every atom counts once per copy that the counted repeats around it
// make ("(ab){3}" is 6 units), which is what the compiled automaton holds.
base::Error CheckLimits(const std::string& p) {
  std::vector<long> sizes{0};  // the size of every open group, the whole pattern first
  long last = 0;               // the size of the atom or group just before the position
  auto grow = [&](long n) { sizes.back() = std::min(sizes.back() + n, kMaxPatternSize + 1); };
  for (size_t i = 0; i < p.size();) {
    size_t end = 0;
    long count = 0;
    if (p[i] == '(') {
      if (static_cast<int>(sizes.size()) > kMaxPatternNesting) return base::Error("expression nests too deeply");
      sizes.push_back(0);
      last = 0;
      ++i;
      continue;
    }
    if (p[i] == ')' && sizes.size() > 1) {
      last = std::max(sizes.back(), 1L);
      sizes.pop_back();
      grow(last);
      ++i;
    } else if (ParseRepeat(p, i, end, count)) {
      if (count > kMaxRepeatCount) return base::Error("invalid repeat count: `" + p.substr(i, end - i) + "`");
      grow(last * count);  // the operand is counted once already
      last = std::min(last * (count + 1), kMaxPatternSize + 1);
      i = end;
    } else {
      if (p[i] == '\\') {
        i += 2;
      } else if (p[i] == '[') {
        size_t j = i + 1;
        if (j < p.size() && p[j] == '^') ++j;
        if (j < p.size() && p[j] == ']') ++j;
        while (j < p.size() && p[j] != ']') j += p[j] == '\\' ? 2 : 1;
        i = j + 1;
      } else {
        ++i;
      }
      last = 1;
      grow(1);
    }
    if (sizes.back() > kMaxPatternSize) return base::Error("expression too large");
  }
  return base::Ok();
}

}  // namespace

base::Result<bool> SearchPattern(const std::string& pattern, const std::string& text) {
  if (base::Error err = CheckLimits(pattern)) return base::Fail(err);
  RE2 re(pattern, Options());
  if (!re.ok()) return base::Fail(base::Error(ParseError(re)));
  return RE2::PartialMatch(text, re);
}

bool FullMatch(const char* pattern, const std::string& text) {
  RE2 re(pattern, Options());
  return !re.ok() || RE2::FullMatch(text, re);
}

}  // namespace addon::schema
