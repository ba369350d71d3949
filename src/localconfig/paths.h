// Paths below the configuration directory (the host tool's local directory joined with "quib").
// Computing a path touches no file; only MakeDirectory creates a folder.
#pragma once

#include <sys/types.h>

#include <string>
#include <tuple>

#include "base/error.h"

namespace addon::localconfig::quibconfigpaths {

class Client {
 public:
  explicit Client(std::string config_dir) : configDir(std::move(config_dir)) {}

  base::Result<std::string> GetQUIBDirectory() const;
  base::Result<std::string> GetLogDirectory() const;
  base::Result<std::string> GetQUIBProvidersDirectory() const;
  base::Result<std::string> GetQUIBProvidersCheckSumPath() const;
  base::Result<std::string> GetProvidersConfigFilePath() const;
  base::Result<std::string> GetConfigDefaultsFilePath() const;
  base::Result<std::string> GetQUIBBoMDirectory() const;
  base::Result<std::string> GetQUIBCompatibilityDirectory() const;
  base::Result<std::string> GetQUIBCompatibilityConfigPath() const;
  base::Result<std::string> GetMultiAzDirectory() const;
  base::Result<std::string> GetQUIBConfigPath() const;
  base::Result<std::string> GetDefaultClusterConfigPath() const;
  base::Result<std::string> GetClusterConfigurationDirectory() const;
  base::Result<std::string> GetClusterClassConfigurationDirectory() const;
  base::Result<std::string> GetRuntimeExtensionConfigurationDirectory() const;
  // The directory itself, its "bom" and its "providers" directories.
  base::Result<std::tuple<std::string, std::string, std::string>> GetQUIBConfigDirectories() const;

  std::string configDir;

 private:
  base::Result<std::string> Below(std::initializer_list<const char*> components) const;
};

inline Client New(std::string config_dir) { return Client(std::move(config_dir)); }

// Folders this program makes below the host tool's local directory (the configuration directory,
// its log directory, and the local directory itself when missing) hold what the commands sent to
// the clusters and what the servers answered: they are the user's alone, whatever the umask, so
// that no one else can plant a file or a link in them.
inline constexpr mode_t kDirectoryMode = 0700;

// Creates dir and its missing parents with kDirectoryMode; existing folders are left as they are.
base::Error MakeDirectory(const std::string& dir);

}  // namespace addon::localconfig::quibconfigpaths
