/*
 * Turns one configuration directory into the fixed locations of the files and folders below it.
 * Each single-path getter hands its components to Below, which refuses an empty directory and
 * joins the rest, so they all fail with the same error. Paths are computed afresh from configDir
 * on every call, so a change to that public field shows in the next result. MakeDirectory stands
 * apart: it takes a path from its caller and needs no Client.
 */
#include "localconfig/paths.h"

#include "base/files.h"

namespace addon::localconfig::quibconfigpaths {

base::Result<std::string> Client::Below(std::initializer_list<const char*> components) const {
  // An empty directory would silently turn every path into one relative to the working
  // directory.
  if (configDir.empty()) return base::Fail(base::Error("quib config directory is empty"));
  std::string path = configDir;
  // Joins from left to right: with configDir "/h/quib", the components "providers" and
  // "config.yaml" give "/h/quib/providers/config.yaml". An empty list returns configDir as it
  // stands, which is how GetQUIBDirectory works.
  for (const char* component : components) path = base::JoinPath(path, component);
  return path;
}

base::Result<std::string> Client::GetQUIBDirectory() const { return Below({}); }
base::Result<std::string> Client::GetLogDirectory() const { return Below({"logs"}); }
base::Result<std::string> Client::GetQUIBProvidersDirectory() const { return Below({"providers"}); }
base::Result<std::string> Client::GetQUIBProvidersCheckSumPath() const {
  return Below({"providers", "providers.sha256sum"});
}
base::Result<std::string> Client::GetProvidersConfigFilePath() const { return Below({"providers", "config.yaml"}); }
base::Result<std::string> Client::GetConfigDefaultsFilePath() const {
  return Below({"providers", "config_default.yaml"});
}
base::Result<std::string> Client::GetQUIBBoMDirectory() const { return Below({"bom"}); }
base::Result<std::string> Client::GetQUIBCompatibilityDirectory() const { return Below({"compatibility"}); }
base::Result<std::string> Client::GetQUIBCompatibilityConfigPath() const {
  return Below({"compatibility", "quib-compatibility.yaml"});
}
base::Result<std::string> Client::GetMultiAzDirectory() const { return Below({"multi_az"}); }
base::Result<std::string> Client::GetQUIBConfigPath() const { return Below({"config.yaml"}); }
base::Result<std::string> Client::GetDefaultClusterConfigPath() const { return Below({"cluster-config.yaml"}); }
base::Result<std::string> Client::GetClusterConfigurationDirectory() const { return Below({"clusterconfigs"}); }
base::Result<std::string> Client::GetClusterClassConfigurationDirectory() const {
  return Below({"clusterclassconfigs"});
}
base::Result<std::string> Client::GetRuntimeExtensionConfigurationDirectory() const {
  return Below({"runtimeextensionconfigs"});
}

// The three strings share one type, so the compiler cannot catch a caller that mixes up their
// order. The first getter that fails ends the call with its error; no partial tuple is returned.
base::Result<std::tuple<std::string, std::string, std::string>> Client::GetQUIBConfigDirectories() const {
  auto dir = GetQUIBDirectory();
  if (!dir) return base::Fail(dir.error());
  auto bom = GetQUIBBoMDirectory();
  if (!bom) return base::Fail(bom.error());
  auto providers = GetQUIBProvidersDirectory();
  if (!providers) return base::Fail(providers.error());
  return std::make_tuple(*dir, *bom, *providers);
}

base::Error MakeDirectory(const std::string& dir) { return base::MkdirAll(dir, kDirectoryMode); }

}  // namespace addon::localconfig::quibconfigpaths
