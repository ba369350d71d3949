// Options records of the operations facade: how a facade is built (FacadeOptions) and what each
// facade operation takes from a command handler.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "client/records.h"
#include "clusterclient/client.h"
#include "clusterclient/wait_progress.h"
#include "log/writer.h"

namespace addon::quibctl {

// A factory of management-cluster context managers. Only the cluster-lifecycle operations use
// one; the addon commands never pass it.
class RegionManagerFactory {
 public:
  virtual ~RegionManagerFactory() = default;
};

struct CustomizerOptions {
  std::shared_ptr<quibctl::RegionManagerFactory> RegionManagerFactory;
};

struct FacadeOptions {
  // Kubeconfig file of the management cluster; empty for the client's default.
  std::string KubeconfigPath;
  // Context within that kubeconfig; ignored when KubeconfigPath is empty.
  std::string KubeContext;
  // Configuration directory; must not be empty.
  std::string ConfigDir;
  // Log file of both loggers; empty for none.
  std::string LogFile;
  // Suppresses the console output of both loggers (prompts still show).
  bool Quiet = false;
  // Console verbosity threshold of the operations logger.
  int32_t Verbosity = 0;
  // Receives the operations logger's JSON messages when set.
  log::Channel ProgressChannel;
  quibctl::CustomizerOptions CustomizerOptions;
  std::string SettingsFile;

  // Where the confirmation prompts read their answer and write their question; the
  // process's standard input and the operations logger's standard error when null.
  std::istream* Stdin = nullptr;
  std::ostream* Stderr = nullptr;
  // Makes every cluster client; the real factory when null.
  std::shared_ptr<clusterclient::ClusterClientFactory> ClusterClientFactory;
  // Shows the progress of every wait on the clusters; none when null.
  std::shared_ptr<clusterclient::WaitProgress> WaitProgress;
  // Set: a dry run. The changing operations ask nothing, keep no audit log and log no success
  // message; every cluster client notes its writes here instead of making them (client mode)
  // or has the server check them without storing anything (server mode).
  std::shared_ptr<clusterclient::DryRun> DryRun;
};

// ---- Installed add-ons ----

struct InstallAddonOptions {
  std::string AddonName;
  std::string ClusterName;
  std::string Namespace;
  std::string ConfigFile;
  std::string Version;
  std::string AddonReleaseName;
  bool SkipPrompt = false;
  // After the change, wait this long at most for the add-on to be ready; absent: return once
  // the change is made.
  std::optional<clusterclient::Duration> WaitTimeout;
  // Values that break the release's configuration schema refuse the install (before the
  // question) instead of being warned about.
  bool StrictValues = false;
};

struct UpdateAddonOptions {
  std::string AddonName;
  std::string ClusterName;
  std::string Namespace;
  std::string ConfigFile;
  std::string Version;
  std::string AddonReleaseName;
  bool SkipPrompt = false;
  bool Force = false;
  // After the change, wait this long at most for the add-on to be ready; absent: return once
  // the change is made.
  std::optional<clusterclient::Duration> WaitTimeout;
  // As for InstallAddonOptions.
  bool StrictValues = false;
  // Where the diff of what the update changes is written before the question; null: no diff.
  std::ostream* DiffOut = nullptr;
};

struct DeleteAddonOptions {
  std::string AddonName;
  std::string ClusterName;
  std::string Namespace;
  bool SkipPrompt = false;
};

struct GetInstalledAddonOptions {
  std::string Name;
  std::string ClusterName;
  std::string Namespace;
  bool ExportConfigValues = false;
};

// The look-ups hand their options to the addon client as they are.
using ListInstalledAddonOptions = client::ListInstalledAddonOptions;

// ---- Catalogue ----

using GetAvailableAddonOptions = client::DescribeAvalAddonOptions;
using GetAvailableAddonsOptions = client::GetAvailableAddonOptions;

// ---- Repositories and repository installs ----

using DescribeAddonRepositoryOptions = client::DescribeAddonRepositoryOptions;
using DescribeInstalledAddonRepoOptions = client::DescribeInstalledRepoOptions;

struct RegisterRepositoryOptions {
  std::string ConfigFile;
  bool SkipPrompt = false;
};

// A change to one repository or repository install, asked about unless SkipPrompt.
struct RepoChangeOptions {
  std::string Name;
  bool SkipPrompt = false;
};
using DeleteAddonRepoOptions = RepoChangeOptions;
using DeleteAddonRepoInstallOptions = RepoChangeOptions;
using ResetInstallRepoOptions = RepoChangeOptions;

// A change to a repository install that names the repository it takes its add-ons from.
struct RepoInstallSourceOptions {
  std::string Name;
  std::string RepositoryName;
  bool SkipPrompt = false;
};
using CreateAddonRepoInstallOptions = RepoInstallSourceOptions;
using UpdateInstallRepoOptions = RepoInstallSourceOptions;

// ---- Migration ----

struct MigratePkgiOptions {
  std::string PkgiName;
  std::string PkgiNamespace;
  std::string AddonName;
  std::string Version;
  std::string AddonReleaseName;
  std::string ClusterName;
  std::string Namespace;
  std::string ConfigFile;
  bool SkipPrompt = false;
  // After the change, wait this long at most for the add-on to be ready; absent: return once
  // the change is made.
  std::optional<clusterclient::Duration> WaitTimeout;
};

}  // namespace addon::quibctl
