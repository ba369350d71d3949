// Options and result records passed between the facade and the addon client. Result rows have
// ToJSON functions with their serialised keys, for the JSON and YAML output of list commands.
#pragma once

#include <string>

#include "codec/json.h"

namespace addon::client {

// ---- Installation, update, deletion ----

struct CreateAddonInstallOptions {
  std::string AddonName;
  std::string Version;
  std::string AddonReleaseName;
  std::string AddonReleaseNamespace;
  std::string AddonConfigName;
  std::string ClusterName;
  std::string Namespace;
  std::string ConfigFile;
};

struct UpdateAddonInstallOptions {
  std::string AddonName;
  std::string ClusterName;
  std::string Namespace;
  std::string UpdateConfigFile;
  std::string UpdateVersion;
  std::string UpdateAddonReleaseName;
  bool Force = false;
};

struct InstalledAddonOptions {
  std::string AddonName;
  std::string ClusterName;
  std::string Namespace;
};

// ---- Catalogue and status ----

struct GetAvailableAddonOptions {
  std::string AddonName;
};

struct DescribeAvalAddonOptions {
  std::string Name;
  std::string Version;
  std::string AddonReleaseName;
  bool ExportConfigSchema = false;
  // Also read the configuration schema of the release's AddonConfigDefinition.
  bool ReadValuesSchema = false;
};

struct ListInstalledAddonOptions {
  std::string ClusterName;
  std::string Namespace;
  // Also list the installs that have no ClusterAddon yet (READY "Pending").
  bool IncludePending = false;
};

struct DescribeInstalledAddonOptions {
  std::string AddonName;
  std::string ClusterName;
  std::string Namespace;
  bool ExportConfigValues = false;
};

struct AvailableAddonInfo {
  std::string AddonName;
  std::string Namespace;
  std::string Version;
  std::string AddonReleaseName;
  std::string PackageName;
  std::string PackageVersion;
  std::string AddonConfigDefinitionName;
  std::string AddonConfigDefinitionNamespace;
};

struct AddonObjectInfo {
  std::string AddonName;
  std::string Namespace;
  std::string Description;
  std::string Internal;
};

struct InstalledAddonInfo {
  std::string Name;
  std::string Namespace;
  std::string AddonName;
  bool Paused = false;
  std::string Ready;
  std::string DeleteOrUpgrade;
  std::string AddonReleaseName;
  std::string Internal;
  // The reason and message of the Ready condition (shown by the wide table only).
  std::string Reason;
  std::string Message;
};

// ---- Repositories ----

struct RegisterRepositoryOptions {
  std::string Name;
  std::string Namespace;
  std::string ConfigFile;
};
struct DeleteAddonRepositoryOptions {
  std::string Name;
};
struct DescribeAddonRepositoryOptions {
  std::string Name;
};
struct CreateARIOptions {
  std::string Name;
  std::string RepositoryName;
};
struct DeleteARIOptions {
  std::string Name;
};
struct DescribeInstalledRepoOptions {
  std::string Name;
};
struct ResetRepositoryInstallOptions {
  std::string Name;
};
struct UpdateRepositoryInstallOptions {
  std::string Name;
  std::string RepositoryName;
};

struct AddonRepositoryInfo {
  std::string Name;
  std::string Namespace;
  std::string Version;
  std::string URL;
};

struct InstalledAddonRepoInfo {
  std::string Name;
  std::string Namespace;
  std::string AddonRepoName;
  std::string Ready;
};

// ---- Migration ----

struct MigratePKGIOptions {
  std::string PkgiName;
  std::string PkgiNamespace;
  std::string AddonName;
  std::string Version;
  std::string AddonReleaseName;
  std::string ClusterName;
  std::string Namespace;
  std::string ConfigFile;
};

// ---- Cluster access ----

struct ClusterKubeConfig {
  std::string File;
  std::string Context;
};

struct RegionContext {
  std::string ClusterName;
  std::string ContextName;
  std::string SourceFilePath;
  std::string Status;
  bool IsCurrentContext = false;
};

struct GetWorkloadClusterCredentialsOptions {
  std::string ClusterName;
  std::string Namespace;
  std::string ExportFile;
};

// JSON forms with the serialised keys, in field order.
codec::Json ToJSON(const AvailableAddonInfo& info);
codec::Json ToJSON(const AddonObjectInfo& info);
codec::Json ToJSON(const InstalledAddonInfo& info);
codec::Json ToJSON(const AddonRepositoryInfo& info);
codec::Json ToJSON(const InstalledAddonRepoInfo& info);
codec::Json ToJSON(const RegionContext& context);

}  // namespace addon::client
