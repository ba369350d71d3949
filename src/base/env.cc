#include "base/env.h"

#include <cstdlib>

namespace addon::base {

std::optional<std::string> LookupEnv(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string Getenv(const std::string& name) { return LookupEnv(name).value_or(""); }

Result<std::string> HomeDir() {
  // Only the variable counts, as for the host tool: falling back to the password database
  // would quietly put configuration and lock files in a folder the user did not choose (a
  // service account's, or one shared by several users of one account).
  if (auto home = LookupEnv("HOME"); home && !home->empty()) return *home;
  return Fail(Error("$HOME is not defined"));
}

}  // namespace addon::base
