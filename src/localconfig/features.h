// The feature-flags file of the configuration directory: one JSON object mapping flag names to
// text values, written compact with the names in ascending order.
#pragma once

#include <map>
#include <string>

#include "base/error.h"

namespace addon::localconfig::features {

inline constexpr const char* kDefaultFileName = "features.json";

class Client {
 public:
  explicit Client(std::string path) : featureFlagConfigPath(std::move(path)) {}

  base::Error WriteFeatureFlags(const std::map<std::string, std::string>& flags) const;
  base::Result<std::map<std::string, std::string>> GetFeatureFlags() const;
  // True when the file names the flag, whatever its value.
  base::Result<bool> IsFeatureFlagEnabled(const std::string& flag) const;
  // The flag's value; "feature flag %s not set" when the file does not name it.
  base::Result<std::string> GetFeatureFlag(const std::string& flag) const;

  std::string featureFlagConfigPath;
};

// The client for folder/file_name, or folder/features.json when file_name is empty.
base::Result<Client> New(const std::string& folder, const std::string& file_name);

}  // namespace addon::localconfig::features
