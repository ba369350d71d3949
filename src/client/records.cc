#include "client/records.h"

namespace addon::client {

codec::Json ToJSON(const AvailableAddonInfo& info) {
  codec::Json j = codec::Json::object();
  j["addonName"] = info.AddonName;
  j["namespace"] = info.Namespace;
  j["version"] = info.Version;
  j["addonReleaseName"] = info.AddonReleaseName;
  j["packageName"] = info.PackageName;
  j["packageVersion"] = info.PackageVersion;
  j["addonConfigDefinitionName"] = info.AddonConfigDefinitionName;
  j["addonConfigDefinitionNamespace"] = info.AddonConfigDefinitionNamespace;
  return j;
}

codec::Json ToJSON(const AddonObjectInfo& info) {
  codec::Json j = codec::Json::object();
  j["addonName"] = info.AddonName;
  j["namespace"] = info.Namespace;
  j["description"] = info.Description;
  j["internal"] = info.Internal;
  return j;
}

codec::Json ToJSON(const InstalledAddonInfo& info) {
  codec::Json j = codec::Json::object();
  j["name"] = info.Name;
  j["namespace"] = info.Namespace;
  j["addonName"] = info.AddonName;
  j["paused"] = info.Paused;
  j["ready"] = info.Ready;
  j["deleteOrUpgrade"] = info.DeleteOrUpgrade;
  j["addonReleaseName"] = info.AddonReleaseName;
  j["internal"] = info.Internal;
  return j;
}

codec::Json ToJSON(const AddonRepositoryInfo& info) {
  codec::Json j = codec::Json::object();
  j["name"] = info.Name;
  j["namespace"] = info.Namespace;
  j["version"] = info.Version;
  j["url"] = info.URL;
  return j;
}

codec::Json ToJSON(const InstalledAddonRepoInfo& info) {
  codec::Json j = codec::Json::object();
  j["name"] = info.Name;
  j["namespace"] = info.Namespace;
  j["addonRepoName"] = info.AddonRepoName;
  j["ready"] = info.Ready;
  return j;
}

codec::Json ToJSON(const RegionContext& context) {
  codec::Json j = codec::Json::object();
  j["name"] = context.ClusterName;
  j["context"] = context.ContextName;
  j["file"] = context.SourceFilePath;
  j["status"] = context.Status;
  j["isCurrentContext"] = context.IsCurrentContext;
  return j;
}

}  // namespace addon::client
