/*
 * Reads time-out texts into milliseconds. ParseTimeout takes plain digits as seconds and passes
 * other text to ParseGoDuration, which sums number-and-unit pairs in nanoseconds; that function's
 * specific errors are replaced by one general message.
 */
#include "kube/duration.h"

#include <cctype>
#include <cmath>
#include <string_view>

namespace addon::kube {

namespace {

constexpr char kInvalidTimeout[] =
    "Invalid timeout value. Timeout must be a single integer in seconds, or an integer followed by a "
    "corresponding time unit (e.g. 1s | 2m | 3h)";

bool Digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

base::Result<std::chrono::milliseconds> ParseGoDuration(const std::string& text) {
  auto invalid = [&] { return base::Fail(base::Error("time: invalid duration \"" + text + "\"")); };
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // Zero is the one number allowed without a unit, with or without a sign.
  if (s == "0") return std::chrono::milliseconds(0);
  if (s.empty()) return invalid();
  double total_ns = 0;
  while (!s.empty()) {
    size_t i = 0;
    double value = 0;
    bool any = false;
    while (i < s.size() && Digit(s[i])) value = value * 10 + (s[i++] - '0'), any = true;
    if (i < s.size() && s[i] == '.') {
      ++i;
      double scale = 0.1;
      while (i < s.size() && Digit(s[i])) value += (s[i++] - '0') * scale, scale /= 10, any = true;
    }
    // Rejects a pair with no digit on either side of the point, such as ".s"; "1.s" and ".5s"
    // pass.
    if (!any) return invalid();
    size_t unit_start = i;
    while (i < s.size() && !Digit(s[i]) && s[i] != '.') ++i;
    std::string_view unit = s.substr(unit_start, i - unit_start);
    double ns_per_unit = 0;
    // The two escaped spellings are the UTF-8 forms of the micro sign and the Greek letter mu.
    if (unit == "ns")
      ns_per_unit = 1;
    else if (unit == "us" || unit == "\xC2\xB5s" || unit == "\xCE\xBCs")
      ns_per_unit = 1e3;
    else if (unit == "ms")
      ns_per_unit = 1e6;
    else if (unit == "s")
      ns_per_unit = 1e9;
    else if (unit == "m")
      ns_per_unit = 60e9;
    else if (unit == "h")
      ns_per_unit = 3600e9;
    else if (unit.empty())
      return base::Fail(base::Error("time: missing unit in duration \"" + text + "\""));
    else
      return base::Fail(base::Error("time: unknown unit \"" + std::string(unit) + "\" in duration \"" + text + "\""));
    // "1h30m" adds 3600e9 and then 30 * 60e9, 5400e9 in all, which becomes 5400000 ms.
    total_ns += value * ns_per_unit;
    s.remove_prefix(i);
  }
  if (total_ns > 9.2e18) return invalid();
  // Rounding up keeps a tiny duration from turning into 0, which would mean no time-out: "1ns"
  // becomes 1 ms.
  auto ms = std::chrono::milliseconds(static_cast<long long>(std::ceil(total_ns / 1e6)));
  return negative ? -ms : ms;
}

base::Result<std::chrono::milliseconds> ParseTimeout(const std::string& text) {
  // At most 11 digits get here, so neither stoll nor the multiplication by 1000 can overflow.
  // Longer digit strings go on to ParseGoDuration and fail for want of a unit, unless a sign or
  // unit is present.
  if (!text.empty() && text.size() < 12 && text.find_first_not_of("0123456789") == std::string::npos)
    return std::chrono::milliseconds(std::stoll(text) * 1000);
  base::Result<std::chrono::milliseconds> d = ParseGoDuration(text);
  if (!d) return base::Fail(base::Error(kInvalidTimeout));
  return *d;
}

}  // namespace addon::kube
