#include "base/env.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace addon::base {

std::optional<std::string> LookupEnv(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::string Getenv(const std::string& name) { return LookupEnv(name).value_or(""); }

Result<std::string> HomeDir() {
  if (auto home = LookupEnv("HOME"); home && !home->empty()) return *home;
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr)
    return std::string(pw->pw_dir);
  return Fail(Error("$HOME is not defined"));
}

}  // namespace addon::base
