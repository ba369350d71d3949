// Small text helpers used across modules.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace addon::base {

// Removes leading and trailing ASCII white space (space, \t, \n, \v, \f, \r).
std::string_view TrimSpace(std::string_view s);
std::string_view TrimRightSpace(std::string_view s);
bool HasPrefix(std::string_view s, std::string_view prefix);
bool HasSuffix(std::string_view s, std::string_view suffix);
bool Contains(std::string_view s, std::string_view part);
std::string ToLower(std::string_view s);
std::string ToUpper(std::string_view s);
// Splits at every separator; an empty input gives one empty element, like strings.Split.
std::vector<std::string> Split(std::string_view s, std::string_view sep);
std::string Join(const std::vector<std::string>& parts, std::string_view sep);
// A list of texts as Go's fmt prints a []string: "[a b c]".
std::string GoStringList(const std::vector<std::string>& items);
// Replaces every occurrence of from (non-empty) with to.
std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to);
// Number of Unicode code points of a UTF-8 text.
size_t RuneCount(std::string_view s);

}  // namespace addon::base
