/*
 * Byte-wise text helpers: the trims return views into the caller's text, which must outlive them,
 * while the functions that change or build text return new strings.
 */
#include "base/strings.h"

#include <cctype>

namespace addon::base {

namespace {
// A fixed set, so unlike std::isspace the result does not depend on the locale.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
}  // namespace

std::string_view TrimRightSpace(std::string_view s) {
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  return TrimRightSpace(s);
}

bool HasPrefix(std::string_view s, std::string_view prefix) { return s.starts_with(prefix); }
bool HasSuffix(std::string_view s, std::string_view suffix) { return s.ends_with(suffix); }
bool Contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

std::string ToLower(std::string_view s) {
  std::string out(s);
  // The cast matters: std::tolower is undefined for the negative values a plain char can have.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string ToUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::vector<std::string> Split(std::string_view s, std::string_view sep) {
  std::vector<std::string> parts;
  // An empty separator splits into single bytes, not code points, and an empty s then gives no
  // elements.
  if (sep.empty()) {
    for (char c : s) parts.emplace_back(1, c);
    return parts;
  }
  size_t start = 0;
  for (size_t pos; (pos = s.find(sep, start)) != std::string_view::npos; start = pos + sep.size())
    parts.emplace_back(s.substr(start, pos - start));
  // The rest is added even when empty, so "a,b," split at "," gives "a", "b" and "".
  parts.emplace_back(s.substr(start));
  return parts;
}

std::string Join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

std::string GoStringList(const std::vector<std::string>& items) { return "[" + Join(items, " ") + "]"; }

std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
  // An empty from would match without moving start on, and the loop would never end.
  if (from.empty()) return std::string(s);
  std::string out;
  size_t start = 0;
  // The search goes on in s, not in out, so inserted text is not replaced again: "aaa" with "aa"
  // to "b" gives "ba".
  for (size_t pos; (pos = s.find(from, start)) != std::string_view::npos; start = pos + from.size()) {
    out += s.substr(start, pos - start);
    out += to;
  }
  out += s.substr(start);
  return out;
}

size_t RuneCount(std::string_view s) {
  size_t n = 0;
  // Skips continuation bytes (10xxxxxx): the two bytes C3 A9 count as one.
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace addon::base
