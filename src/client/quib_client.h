// QuibClient: the operations client of the addon plugin. Every addon, repository and migration
// operation is a method; each one makes a fresh cluster client for the management cluster of
// the active context (getClusterClient), does its work and drops the client. The second forms of
// the operations, which take a ready cluster client, are free functions in the area headers
// (access.h, install.h, update_delete.h, catalogue.h, values.h, repository.h, migrate.h).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "apis/v1alpha1.h"
#include "base/error.h"
#include "client/access.h"
#include "client/plans.h"
#include "client/records.h"
#include "clusterclient/client.h"
#include "codec/json.h"
#include "localconfig/features.h"
#include "localconfig/paths.h"
#include "localconfig/settings_client.h"

namespace addon::client {

using clusterclient::Duration;

// A cluster client for a workload cluster together with the temporary kubeconfig file that
// holds the cluster's credentials; the file is removed when this goes away.
class WorkloadClusterClient {
 public:
  WorkloadClusterClient(std::unique_ptr<clusterclient::Client> client, std::string kubeconfig_path);
  ~WorkloadClusterClient();
  WorkloadClusterClient(WorkloadClusterClient&&) noexcept;
  WorkloadClusterClient& operator=(WorkloadClusterClient&&) noexcept;
  WorkloadClusterClient(const WorkloadClusterClient&) = delete;
  WorkloadClusterClient& operator=(const WorkloadClusterClient&) = delete;

  clusterclient::Client& client() const { return *client_; }
  const std::string& kubeconfig_path() const { return kubeconfig_path_; }

 private:
  void RemoveKubeconfig();

  std::unique_ptr<clusterclient::Client> client_;
  std::string kubeconfig_path_;
};

// An add-on release with its commented default values (empty when not asked for) and the
// configuration schema of its AddonConfigDefinition (absent when not asked for).
struct AvailableAddonDescription {
  apis::v1alpha1::AddonRelease release;
  std::string default_values;
  std::optional<codec::Json> values_schema;
};

// A ClusterAddon with the values of its AddonConfig (absent when none or not asked for).
struct InstalledAddonDescription {
  apis::v1alpha1::ClusterAddon cluster_addon;
  std::optional<codec::Json> values;
};

struct QuibClientOptions {
  std::optional<localconfig::quibconfigreaderwriter::Client> readerwriterConfigClient;
  std::string quibConfigDir;
  Duration timeout{30000};
  std::optional<localconfig::features::Client> featuresClient;
  std::optional<localconfig::quibconfigpaths::Client> quibConfigPathsClient;
  std::optional<ClusterKubeConfig> clusterKubeConfig;
  std::shared_ptr<clusterclient::ClusterClientFactory> clusterClientFactory;
  // Follows every wait of the cluster clients this client makes (progress on the console);
  // null for none.
  std::shared_ptr<clusterclient::PollObserver> waitObserver;
  // Set: every cluster client this client makes changes nothing and notes its writes here
  // instead (a dry run, clusterclient/dry_run.h).
  std::shared_ptr<clusterclient::DryRun> dryRun;
};

class QuibClient {
 public:
  // Copies the options; never fails.
  static QuibClient New(QuibClientOptions options);

  localconfig::quibconfigreaderwriter::StorePtr QUIBConfigReaderWriter() const;
  void ConfigureTimeout(Duration timeout) { options_.timeout = timeout; }
  const QuibClientOptions& options() const { return options_; }

  // ---- Cluster access ----
  base::Result<RegionContext> GetCurrentRegionContext() const;
  base::Result<std::unique_ptr<clusterclient::Client>> getClusterClient() const;
  // The workload cluster's context name and the export path.
  base::Result<std::pair<std::string, std::string>> GetWorkloadClusterCredentials(
      const GetWorkloadClusterCredentialsOptions& options) const;
  base::Result<WorkloadClusterClient> getWorkloadClusterClient(const std::string& cluster_name,
                                                               const std::string& namespace_) const;

  // ---- Installation, update, deletion ----
  base::Error CreateAddonInstall(CreateAddonInstallOptions options) const;
  base::Error UpdateAddonInstall(UpdateAddonInstallOptions options) const;
  base::Error DeleteInstalledAddon(InstalledAddonOptions options) const;
  // The two halves of CreateAddonInstall and UpdateAddonInstall: every read and check, then
  // the changes. A prepared plan keeps its cluster client.
  base::Result<AddonInstallPlan> PrepareAddonInstall(CreateAddonInstallOptions options) const;
  base::Error ApplyAddonInstall(const AddonInstallPlan& plan) const;
  base::Result<AddonUpdatePlan> PrepareAddonUpdate(UpdateAddonInstallOptions options) const;
  base::Error ApplyAddonUpdate(const AddonUpdatePlan& plan) const;
  // The new values of a plan against the configuration schema of the release they are for
  // (installs: the release asked for; values updates: the release in use). Plans without
  // values: nothing checked.
  ValuesCheck CheckInstallValues(const AddonInstallPlan& plan) const;
  ValuesCheck CheckUpdateValues(const AddonUpdatePlan& plan) const;
  // Waits until the add-on of options (AddonName, ClusterName, Namespace) is ready on its
  // cluster (WaitAddonInstallReady); timeout bounds the whole wait.
  base::Error WaitAddonInstallReady(CreateAddonInstallOptions options, Duration timeout) const;

  // ---- Catalogue and status ----
  base::Result<std::vector<AvailableAddonInfo>> ListAvailableAddons(GetAvailableAddonOptions options) const;
  base::Result<std::vector<AddonObjectInfo>> ListAddonObjects() const;
  base::Result<AvailableAddonDescription> DescribeAvalAddon(DescribeAvalAddonOptions options) const;
  base::Result<std::vector<InstalledAddonInfo>> ListInstalledAddons(ListInstalledAddonOptions options) const;
  base::Result<InstalledAddonDescription> DescribeInstalledAddon(DescribeInstalledAddonOptions options) const;

  // ---- Repositories ----
  base::Error RegisterAddonRepository(RegisterRepositoryOptions options) const;
  base::Error DeleteAddonRepository(DeleteAddonRepositoryOptions options) const;
  base::Result<std::vector<AddonRepositoryInfo>> ListAddonRepositories() const;
  base::Result<apis::v1alpha1::AddonRepository> DescribeAddonRepository(DescribeAddonRepositoryOptions options) const;
  base::Error CreateAddonRepoInstall(CreateARIOptions options) const;
  base::Error DeleteAddonRepositoryInstall(DeleteARIOptions options) const;
  base::Result<std::vector<InstalledAddonRepoInfo>> ListInstalledAddonRepos() const;
  base::Result<apis::v1alpha1::AddonRepositoryInstall> DescribeInstalledRepo(
      DescribeInstalledRepoOptions options) const;
  base::Error ResetRepositoryInstall(ResetRepositoryInstallOptions options) const;
  base::Error UpdateRepositoryInstall(UpdateRepositoryInstallOptions options) const;

  // ---- Migration ----
  base::Error MigratePackageInstall(MigratePKGIOptions options) const;

  // ---- Names for the command line's completion ----
  // The Cluster API clusters of a namespace (empty: the context's namespace), in the server's order.
  base::Result<std::vector<std::string>> ListClusterNames(std::string namespace_) const;
  // The namespaces of the management cluster, in the server's order.
  base::Result<std::vector<std::string>> ListNamespaceNames() const;
  // The namespace (empty: the context's) when no Cluster API cluster of that name is in it;
  // nothing when the cluster is there. Errors other than the cluster's absence are returned,
  // among them the server's answer that it serves no Cluster API clusters at all.
  base::Result<std::optional<std::string>> NamespaceMissingCluster(const std::string& name,
                                                                   std::string namespace_) const;

 private:
  explicit QuibClient(QuibClientOptions options);
  // The cluster client options with the poller of this client (when it has an observer) and
  // its dry run; cluster names the cluster in the dry run's record.
  clusterclient::Options ClusterClientOptions(const std::string& cluster = "") const;
  // Runs work with a client of the management cluster (getClusterClient); when none can be
  // made, fails with that error wrapped in context.
  template <typename Work>
  std::invoke_result_t<Work, clusterclient::Client&> withClusterClient(std::string context, Work&& work) const {
    auto client = getClusterClient();
    if (!client) {
      base::Error err = base::Wrap(client.error(), std::move(context));
      if constexpr (std::is_same_v<std::invoke_result_t<Work, clusterclient::Client&>, base::Error>) {
        return err;
      } else {
        return base::Fail(std::move(err));
      }
    }
    return std::forward<Work>(work)(**client);
  }
  // Makes a plan with prepare and a client of the management cluster, which the plan keeps for
  // its application; an empty options.Namespace becomes the context's first.
  template <typename Options, typename Prepare>
  std::invoke_result_t<Prepare, clusterclient::Client&, const Options&> preparePlan(Options& options,
                                                                                    std::string context,
                                                                                    Prepare prepare) const {
    auto client = getClusterClient();
    if (!client) return base::Fail(base::Wrap(client.error(), std::move(context)));
    if (base::Error err = DefaultToCurrentNamespace(**client, options.Namespace)) return base::Fail(err);
    auto plan = prepare(**client, options);
    if (!plan) return plan;
    plan->client = std::shared_ptr<clusterclient::Client>(std::move(*client));
    return plan;
  }

  QuibClientOptions options_;
  std::shared_ptr<const clusterclient::Poller> poller_;
};

}  // namespace addon::client
