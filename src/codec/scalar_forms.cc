/*
 * Decides whether a text has the form of an integer, float, timestamp or base-60 number, and
 * converts integers and floats. ParseIntBase0 takes off the sign and leaves prefix and digits to
 * ParseUintBase0, while IsTimestamp eats a shrinking view through GetNum and Expect. No state is
 * kept between calls, and a converted value is written only on success.
 */
#include "codec/scalar_forms.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace addon::codec {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Takes two digits where it can, else one: "7-" gives 7, and "123" gives 12 and leaves "3" for the
// next check to refuse.
bool GetNum(std::string_view& s, int& out) {
  if (s.empty() || !IsDigit(s[0])) return false;
  if (s.size() < 2 || !IsDigit(s[1])) {
    out = s[0] - '0';
    s.remove_prefix(1);
    return true;
  }
  out = (s[0] - '0') * 10 + (s[1] - '0');
  s.remove_prefix(2);
  return true;
}

bool Expect(std::string_view& s, char c) {
  if (s.empty() || s[0] != c) return false;
  s.remove_prefix(1);
  return true;
}

// month must be 1 to 12, as it indexes the table; IsTimestamp checks it first. 2000 is a leap
// year, 1900 is not.
int DaysIn(int month, int year) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) return 29;
  return kDays[month - 1];
}

}  // namespace

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  // Larger than any base in use, so the caller's digit test refuses the character.
  return 99;
}

bool ParseUintBase0(std::string_view s, uint64_t& out, bool& range_error) {
  range_error = false;
  if (s.empty()) return false;
  int base = 10;
  if (s[0] == '0') {
    // A prefix needs a digit after it: a bare "0x" falls through to the octal case, where "x" is
    // refused.
    if (s.size() >= 3 && (s[1] == 'x' || s[1] == 'X')) {
      base = 16;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && (s[1] == 'o' || s[1] == 'O')) {
      base = 8;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && (s[1] == 'b' || s[1] == 'B')) {
      base = 2;
      s.remove_prefix(2);
    } else {
      // A leading zero alone means octal: "017" is 15, and "08" fails.
      base = 8;
      s.remove_prefix(1);
      if (s.empty()) {
        out = 0;
        return true;
      }
    }
  }
  uint64_t n = 0;
  for (char c : s) {
    int d = DigitValue(c);
    if (d >= base) return false;
    if (!range_error) {
      // Tested before multiplying, as the product could wrap. In base 10 with n at
      // 1844674407370955161, a next digit of 5 still fits and 6 does not.
      if (n > (UINT64_MAX - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) {
        range_error = true;
      } else {
        n = n * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
      }
    }
  }
  if (range_error) return false;
  out = n;
  return true;
}

bool ParseIntBase0(std::string_view s, int64_t& out) {
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  uint64_t u = 0;
  bool range_error = false;
  if (!ParseUintBase0(s, u, range_error)) return false;
  if (!neg) {
    if (u > static_cast<uint64_t>(INT64_MAX)) return false;
    out = static_cast<int64_t>(u);
  } else {
    if (u > static_cast<uint64_t>(INT64_MAX) + 1) return false;
    // The magnitude 2^63 exists only as a negative int64_t, so it is mapped directly instead of
    // being negated.
    out = u == static_cast<uint64_t>(INT64_MAX) + 1 ? INT64_MIN : -static_cast<int64_t>(u);
  }
  return true;
}

// Digits are needed on at least one side of the point and after an exponent: ".5", "5." and "1e3"
// pass, "." and "1e" do not.
bool IsYAMLStyleFloat(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  if (i < s.size() && s[i] == '.') {
    ++i;
    size_t start = i;
    while (i < s.size() && IsDigit(s[i])) ++i;
    if (i == start) return false;
  } else {
    size_t start = i;
    while (i < s.size() && IsDigit(s[i])) ++i;
    if (i == start) return false;
    if (i < s.size() && s[i] == '.') {
      ++i;
      while (i < s.size() && IsDigit(s[i])) ++i;
    }
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t start = i;
    while (i < s.size() && IsDigit(s[i])) ++i;
    if (i == start) return false;
  }
  return i == s.size();
}

bool ParseDecimalFloat(std::string_view s, double& out) {
  // strtod needs a terminating zero, which a string_view does not promise.
  std::string text(s);
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size()) return false;
  // Only overflow fails ("1e999"); a result too small to hold, which may also set ERANGE, is kept
  // as zero or a subnormal.
  if (errno == ERANGE && std::isinf(v)) return false;
  out = v;
  return true;
}

bool IsTimestamp(std::string_view s) {
  if (s.size() < 5) return false;
  for (int k = 0; k < 4; ++k) {
    if (!IsDigit(s[static_cast<size_t>(k)])) return false;
  }
  if (s[4] != '-') return false;
  int year = (s[0] - '0') * 1000 + (s[1] - '0') * 100 + (s[2] - '0') * 10 + (s[3] - '0');
  std::string_view v = s.substr(5);
  int month = 0, day = 0;
  if (!GetNum(v, month) || month < 1 || month > 12) return false;
  if (!Expect(v, '-') || !GetNum(v, day)) return false;
  if (day < 1 || day > DaysIn(month, year)) return false;
  if (v.empty()) return true;
  char sep = v[0];
  if (sep != 'T' && sep != 't' && sep != ' ') return false;
  v.remove_prefix(1);
  int hour = 0, minute = 0, second = 0;
  if (!GetNum(v, hour) || hour > 23) return false;
  if (!Expect(v, ':') || !GetNum(v, minute) || minute > 59) return false;
  if (!Expect(v, ':') || !GetNum(v, second) || second > 59) return false;
  // A point without a digit after it stays in v, so the checks below refuse it.
  if (v.size() >= 2 && (v[0] == '.' || v[0] == ',') && IsDigit(v[1])) {
    v.remove_prefix(1);
    while (!v.empty() && IsDigit(v[0])) v.remove_prefix(1);
  }
  // After a blank no zone may follow; after "T" or "t" one is required, either "Z" or the form
  // "+02:00".
  if (sep == ' ') return v.empty();
  if (v == "Z") return true;
  if (v.size() != 6 || (v[0] != '+' && v[0] != '-') || v[3] != ':') return false;
  for (size_t k : {1, 2, 4, 5}) {
    if (!IsDigit(v[k])) return false;
  }
  int zh = (v[1] - '0') * 10 + (v[2] - '0');
  int zm = (v[4] - '0') * 10 + (v[5] - '0');
  return zh <= 24 && zm <= 60;
}

bool IsBase60Float(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  if (i >= s.size() || !IsDigit(s[i])) return false;
  ++i;
  while (i < s.size() && (IsDigit(s[i]) || s[i] == '_')) ++i;
  int groups = 0;
  while (i < s.size() && s[i] == ':') {
    ++i;
    size_t start = i;
    while (i < s.size() && IsDigit(s[i]) && i - start < 2) ++i;
    size_t n = i - start;
    if (n == 0) return false;
    // Groups after a colon stay below 60: "1:59" and "1:9" pass, "1:60" fails. A third digit is
    // left unread and ends the match.
    if (n == 2 && s[start] > '5') return false;
    ++groups;
  }
  // Without a colon the text is no base-60 number, so "12.5" is refused here.
  if (groups == 0) return false;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && (IsDigit(s[i]) || s[i] == '_')) ++i;
  }
  return i == s.size();
}

}  // namespace addon::codec
