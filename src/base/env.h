// Environment and user lookups.
#pragma once

#include <optional>
#include <string>

#include "base/error.h"

namespace addon::base {

// The variable's value, or nothing when it is not set (set but empty gives "").
std::optional<std::string> LookupEnv(const std::string& name);
// The variable's value, "" when unset.
std::string Getenv(const std::string& name);
// The current user's home directory: $HOME. Unset or empty fails with "$HOME is not defined".
Result<std::string> HomeDir();

}  // namespace addon::base
