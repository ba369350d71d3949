// The operations facade: the one object through which a command reaches the addon client
// (client::QuibClient). A command builds one facade with New, calls one operation and drops it.
// Changing operations ask for confirmation (unless told to skip it), keep the per-cluster audit
// log where they change an installed add-on, and log a success message; queries return the
// client's answer, lists sorted.
//
//   auto facade = quibctl::New(options);
//   if (!facade) return facade.error();
//   return (*facade)->InstallAddon({.AddonName = "metrics", .ClusterName = "prod", ...});
#pragma once

#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "apis/v1alpha1.h"
#include "base/error.h"
#include "client/quib_client.h"
#include "client/records.h"
#include "hostconfig/client_config.h"
#include "hostconfig/shared_config.h"
#include "localconfig/paths.h"
#include "localconfig/settings_client.h"
#include "log/logger.h"
#include "quibctl/options.h"

namespace addon::quibctl {

// The time-out the addon client works with unless an operation overrides it.
inline constexpr client::Duration kDefaultClientTimeout{30000};

// The only namespace in which an add-on repository may be registered.
inline constexpr const char* kPublicAddonNamespace = "halvex-system-ruvo-public";

// The facade's interface: one operation per command (the commands' dispatch functions and
// their tests use this, so a fake can stand in for the real facade).
class QUIBClient {
 public:
  virtual ~QUIBClient() = default;

  // ---- Installed add-ons ----
  virtual base::Error InstallAddon(const InstallAddonOptions& options) = 0;
  virtual base::Error UpdateAddon(const UpdateAddonOptions& options) = 0;
  virtual base::Error DeleteAddon(const DeleteAddonOptions& options) = 0;
  // Sorted by AddonName only.
  virtual base::Result<std::vector<client::InstalledAddonInfo>> GetInstalledAddons(
      const ListInstalledAddonOptions& options) = 0;
  virtual base::Result<client::InstalledAddonDescription> DescribeInstalledAddon(
      const GetInstalledAddonOptions& options) = 0;

  // ---- Catalogue ----
  // Sorted by AddonReleaseName, then AddonName, then Version.
  virtual base::Result<std::vector<client::AvailableAddonInfo>> GetAvailableAddons(
      const GetAvailableAddonsOptions& options) = 0;
  // Sorted by Namespace, then AddonName.
  virtual base::Result<std::vector<client::AddonObjectInfo>> GetAddonObjects() = 0;
  virtual base::Result<client::AvailableAddonDescription> DescribeAvailableAddon(
      const GetAvailableAddonOptions& options) = 0;

  // ---- Repositories ----
  virtual base::Error RegisterRepository(const RegisterRepositoryOptions& options) = 0;
  virtual base::Error DeleteAddonRepository(const DeleteAddonRepoOptions& options) = 0;
  // Sorted by Namespace, then Name.
  virtual base::Result<std::vector<client::AddonRepositoryInfo>> GetAddonRepositories() = 0;
  virtual base::Result<apis::v1alpha1::AddonRepository> DescribeAddonRepo(
      const DescribeAddonRepositoryOptions& options) = 0;

  // ---- Repository installs ----
  virtual base::Error CreateAddonRepoInstall(const CreateAddonRepoInstallOptions& options) = 0;
  virtual base::Error DeleteAddonRepositoryInstall(const DeleteAddonRepoInstallOptions& options) = 0;
  virtual base::Error ResetInstallRepo(const ResetInstallRepoOptions& options) = 0;
  virtual base::Error UpdateRepoInstall(const UpdateInstallRepoOptions& options) = 0;
  // Sorted by Namespace, then Name.
  virtual base::Result<std::vector<client::InstalledAddonRepoInfo>> GetInstalledAddonRepos() = 0;
  virtual base::Result<apis::v1alpha1::AddonRepositoryInstall> DescribeInstalledAddonRepo(
      const DescribeInstalledAddonRepoOptions& options) = 0;

  // ---- Migration ----
  virtual base::Error MigratePkgi(const MigratePkgiOptions& options) = 0;

  // ---- Management cluster context ----
  // Fills an empty namespace with the current namespace of the management cluster's context.
  virtual base::Error SetNamespace(std::string& namespace_) = 0;
  virtual base::Result<client::RegionContext> GetCurrentRegionContext() = 0;
};

// Settings kept for the cluster-lifecycle operations.
struct AppConfig {
  std::string QUIBConfigDir;
  quibctl::CustomizerOptions CustomizerOptions;
  std::string QUIBSettingsFile;
};

// The facade.
class quibctl final : public QUIBClient {
 public:
  // Parts of a facade; New assembles them.
  struct Parts {
    std::string kubeconfig;
    std::string kubecontext;
    std::string configDir;
    AppConfig appConfig;
    client::QuibClient quibClient = client::QuibClient::New({});
    localconfig::quibconfigpaths::Client quibConfigPathsClient{""};
    localconfig::quibconfigreaderwriter::StorePtr quibConfigReaderWriter;
    std::shared_ptr<clusterclient::ClusterClientFactory> clusterClientFactory;
    std::istream* in = nullptr;   // null: the process's standard input
    std::ostream* err = nullptr;  // null: the operations logger's standard error
    // A dry run: nothing is asked, audited or reported as done (FacadeOptions::DryRun).
    bool dryRun = false;
  };
  explicit quibctl(Parts parts) : p_(std::move(parts)) {}

  base::Error InstallAddon(const InstallAddonOptions& options) override;
  base::Error UpdateAddon(const UpdateAddonOptions& options) override;
  base::Error DeleteAddon(const DeleteAddonOptions& options) override;
  base::Result<std::vector<client::InstalledAddonInfo>> GetInstalledAddons(
      const ListInstalledAddonOptions& options) override;
  base::Result<client::InstalledAddonDescription> DescribeInstalledAddon(
      const GetInstalledAddonOptions& options) override;

  base::Result<std::vector<client::AvailableAddonInfo>> GetAvailableAddons(
      const GetAvailableAddonsOptions& options) override;
  base::Result<std::vector<client::AddonObjectInfo>> GetAddonObjects() override;
  base::Result<client::AvailableAddonDescription> DescribeAvailableAddon(
      const GetAvailableAddonOptions& options) override;

  base::Error RegisterRepository(const RegisterRepositoryOptions& options) override;
  base::Error DeleteAddonRepository(const DeleteAddonRepoOptions& options) override;
  base::Result<std::vector<client::AddonRepositoryInfo>> GetAddonRepositories() override;
  base::Result<apis::v1alpha1::AddonRepository> DescribeAddonRepo(
      const DescribeAddonRepositoryOptions& options) override;

  base::Error CreateAddonRepoInstall(const CreateAddonRepoInstallOptions& options) override;
  base::Error DeleteAddonRepositoryInstall(const DeleteAddonRepoInstallOptions& options) override;
  base::Error ResetInstallRepo(const ResetInstallRepoOptions& options) override;
  base::Error UpdateRepoInstall(const UpdateInstallRepoOptions& options) override;
  base::Result<std::vector<client::InstalledAddonRepoInfo>> GetInstalledAddonRepos() override;
  base::Result<apis::v1alpha1::AddonRepositoryInstall> DescribeInstalledAddonRepo(
      const DescribeInstalledAddonRepoOptions& options) override;

  base::Error MigratePkgi(const MigratePkgiOptions& options) override;

  base::Error SetNamespace(std::string& namespace_) override;
  base::Result<client::RegionContext> GetCurrentRegionContext() override;

  localconfig::quibconfigreaderwriter::StorePtr QUIBConfigReaderWriter() const { return p_.quibConfigReaderWriter; }
  const std::string& kubeconfig() const { return p_.kubeconfig; }
  const std::string& kubecontext() const { return p_.kubecontext; }
  const std::string& configDir() const { return p_.configDir; }
  const AppConfig& appConfig() const { return p_.appConfig; }
  const client::QuibClient& quibClient() const { return p_.quibClient; }

  // The question and " [y/N]: " on the facade's error stream, the answer from its input.
  base::Error askForConfirmation(std::string_view message) const;
  // askForConfirmation, unless the user has already answered with --yes or this is a dry run.
  base::Error confirmUnlessSkipped(bool skip_prompt, std::string_view message) const;
  bool dryRun() const { return p_.dryRun; }
  // Asks the migration's questions (see MigratePkgi); nothing is read with skip_prompt.
  base::Error confirmMigration(const std::string& pkgi_name, const std::string& pkgi_namespace,
                               const std::string& addon_name, const std::string& version,
                               const std::string& addon_release_name, const std::string& cluster_name,
                               const std::string& namespace_, const std::string& config_file, bool skip_prompt) const;
  // With a time-out, waits that long at most for the add-on to be ready on the cluster (the
  // --wait of the changing commands); without one, returns at once.
  base::Error waitUntilReady(const std::string& addon_name, const std::string& cluster_name,
                             const std::string& namespace_, std::optional<client::Duration> timeout) const;
  // Everything of an install or update before its question: the reads and checks of the
  // client's plan, the check of new values against the release's configuration schema (warnings
  // on the error stream, or a refusal with StrictValues) and, for an update with DiffOut, the
  // diff. Fills plan; nothing is changed.
  base::Error previewInstall(const InstallAddonOptions& o, std::optional<client::AddonInstallPlan>& plan) const;
  base::Error previewUpdate(const UpdateAddonOptions& o, std::optional<client::AddonUpdatePlan>& plan) const;
  // The values check's findings, each as "Warning: values: <finding>" on the error stream; with
  // strict, an error naming them instead.
  base::Error reportValuesCheck(const client::ValuesCheck& check, const std::string& file, bool strict) const;
  // Sets the client's time-out to timeout; the returned operation sets it back to 30 s.
  std::function<void()> restoreAfterSettingTimeout(client::Duration timeout);

 private:
  std::istream& In() const;
  std::ostream& Err() const;
  // Warns on Err when the Cluster API cluster of that name does not exist in the namespace
  // (empty: the context's), or, with the reason, when that cannot be told (the Cluster API is
  // not served, the clusters may not be read); says nothing when it exists.
  void warnWhenClusterMissing(const std::string& cluster_name, const std::string& namespace_) const;
  // Runs an operation that changes the cluster under the cluster's audit log (audit_log.h): a
  // log that cannot be written fails it before it starts, and its outcome is recorded. A dry run
  // changes nothing and keeps none.
  base::Error audited(const std::string& cluster_name, const std::function<base::Error()>& operation) const;
  // Checked just before a change is sent: an entry of the operation's log file or audit log that
  // could not be written fails the operation, so that nothing changes without its record.
  static base::Error entriesWritten();
  // Logs the success message of a change at level 0; a dry run did not make the change, and
  // what it would have sent is its only output.
  template <typename... Args>
  void reportDone(log::Message format, const Args&... args) const {
    if (!p_.dryRun) log::Infof(format, args...);
  }

  // The course of a change that needs no audit log: the question (unless skipped), the change,
  // and the success message.
  template <typename... Args>
  base::Error confirmedChange(bool skip_prompt, std::string_view question, const std::function<base::Error()>& change,
                              log::Message done, const Args&... args) const {
    if (base::Error err = confirmUnlessSkipped(skip_prompt, question)) return err;
    if (base::Error err = entriesWritten()) return err;
    if (base::Error err = change()) return err;
    reportDone(done, args...);
    return base::Ok();
  }

  Parts p_;
};

// Builds a facade: sets up both loggers from the options (first, so that even a failed
// construction has them; a log file that cannot be opened fails it, before anything is sent),
// creates the local configuration services, loads the shared client configuration under its
// locks and builds the addon client.
base::Result<std::unique_ptr<QUIBClient>> New(const FacadeOptions& options);

// Logging set-up of New: console notices, log file, channel, quiet flag and verbosity, and no
// write failure noted yet. Fails when the log file cannot be opened for appending (Go's words:
// "open <path>: no such file or directory"); it is created with mode 0600, or made 0600.
base::Error configureLogging(const std::string& log_file, bool quiet, int32_t verbosity, const log::Channel& channel);

// The facade options that name the management cluster of an active context: KubeconfigPath and
// KubeContext from its cluster options. A context that names no kubeconfig file cannot reach a
// management cluster and fails with a message saying what to set.
base::Result<FacadeOptions> FacadeOptionsFromContext(const hostconfig::Context& context);

namespace clientcreator {

// The cluster-management client of the cluster-lifecycle operations: a client over the
// configuration layer that reads its variables from the settings store.
struct ClusterManagementClient {
  localconfig::quibconfigreaderwriter::ClusterConfigClientPtr configClient;
};

struct Clients {
  ClusterManagementClient clusterctlClient;
  localconfig::quibconfigreaderwriter::Client settingsClient;
  localconfig::features::Client featuresClient;
  localconfig::quibconfigpaths::Client pathsClient;
  hostconfig::SharedClientConfig clientConfig;
};

// Every client a facade needs: paths client over config_dir, settings client over store (a new
// one without file when null), cluster-management client, features client with the default file
// name, and the shared client configuration.
base::Result<Clients> CreateAllClients(const std::string& config_dir,
                                       const std::shared_ptr<RegionManagerFactory>& region_manager_factory,
                                       const std::string& settings_file,
                                       localconfig::quibconfigreaderwriter::StorePtr store);

}  // namespace clientcreator

}  // namespace addon::quibctl
