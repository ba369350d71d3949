/*
 * Checks a version from the outside in: the build suffix comes off first, then the pre-release,
 * and what remains must be the dotted numbers. Nothing is converted to an integer, so a number of
 * any length passes without overflow.
 */
#include "base/semver.h"

#include <cctype>

#include "base/strings.h"

namespace addon::base {

namespace {

bool IsDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// Accepts "0" and "10" but neither "01" nor an empty part.
bool IsNumber(std::string_view s) { return IsDigits(s) && (s.size() == 1 || s[0] != '0'); }

bool IsIdentifier(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
  return true;
}

bool AllParts(std::string_view list, bool prerelease) {
  for (const std::string& part : Split(list, ".")) {
    // An empty part fails here, so "v1.2.3-" and "v1.2.3-rc..1" are both rejected.
    if (!IsIdentifier(part)) return false;
    // A purely numeric pre-release identifier must not have leading zeros.
    if (prerelease && IsDigits(part) && !IsNumber(part)) return false;
  }
  return true;
}

}  // namespace

bool IsValidSemver(std::string_view v) {
  if (!v.starts_with('v')) return false;
  v.remove_prefix(1);
  bool has_suffix = false;
  // The plus is looked for before the dash because build text may hold dashes: v1.2.3+a-b has no
  // pre-release.
  if (size_t plus = v.find('+'); plus != std::string_view::npos) {
    if (!AllParts(v.substr(plus + 1), false)) return false;
    has_suffix = true;
    v = v.substr(0, plus);
  }
  if (size_t dash = v.find('-'); dash != std::string_view::npos) {
    if (!AllParts(v.substr(dash + 1), true)) return false;
    has_suffix = true;
    v = v.substr(0, dash);
  }
  std::vector<std::string> numbers = Split(v, ".");
  if (numbers.size() > 3 || (has_suffix && numbers.size() != 3)) return false;
  for (const std::string& n : numbers)
    if (!IsNumber(n)) return false;
  return true;
}

}  // namespace addon::base
