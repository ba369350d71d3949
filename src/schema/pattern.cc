#include "schema/pattern.h"

#include <cctype>
#include <regex>
#include <vector>

namespace addon::schema {

namespace {

// libstdc++'s default engine backtracks recursively: a 50 KB value against
// "^[a-z0-9]([-a-z0-9]*[a-z0-9])?$" overflows the stack, and "^(a|a)*$" takes exponential
// time. The polynomial engine simulates the automaton instead (back-references, which the
// server's dialect does not have either, are refused by it).
constexpr auto kFlags = std::regex::ECMAScript | std::regex_constants::__polynomial;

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
      while (j < p.size() && std::isdigit(static_cast<unsigned char>(p[j]))) m = std::min(m * 10 + (p[j++] - '0'), 1000000L);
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
  return base::Error();
}

}  // namespace

base::Result<bool> SearchPattern(const std::string& pattern, const std::string& text) {
  if (base::Error err = CheckLimits(pattern)) return base::Fail(err);
  try {
    // Compiled alone first: wrapped, an unbalanced pattern such as "a)(b" would pass.
    std::regex alone(pattern, kFlags);
    // A search is one match of the pattern between two runs of anything, so the text is read
    // once instead of once from every starting position. "^" and "$" keep their meaning:
    // without the multiline flag they only match at the ends of the text.
    std::regex wrapped("[\\s\\S]*(?:" + pattern + ")[\\s\\S]*", kFlags);
    return std::regex_match(text, wrapped);
  } catch (const std::exception& e) {
    return base::Fail(base::Error(e.what()));
  }
}

bool FullMatch(const char* pattern, const std::string& text) {
  try {
    return std::regex_match(text, std::regex(pattern, kFlags));
  } catch (const std::exception&) {
    return true;
  }
}

}  // namespace addon::schema
