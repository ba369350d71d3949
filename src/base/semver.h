// The semantic-version rule plugin versions follow: "v" then MAJOR, MAJOR.MINOR or
// MAJOR.MINOR.PATCH without leading zeros; only the full form may carry "-prerelease" and
// "+build" suffixes.
#pragma once

#include <string_view>

namespace addon::base {

bool IsValidSemver(std::string_view version);

}  // namespace addon::base
