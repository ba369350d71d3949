/*
 * Opens clients for the management cluster and for workload clusters, and holds the kubeconfig and
 * lookup helpers they need. The management client comes from the kubeconfig file and context in
 * the client's options. Workload access builds on it: the management client fetches the workload
 * cluster's kubeconfig, which is merged into a file, and a second client is then opened on that
 * file with the context name the fetch returned. Both kinds of client come from the same optional
 * factory and are wrapped in a recording client. Failures come back as errors wrapped with the
 * step that failed.
 */
#include "client/access.h"

#include <utility>

#include "base/files.h"
#include "base/format.h"
#include "client/quib_client.h"
#include "client/recording_client.h"
#include "kube/kubeconfig.h"
#include "log/logger.h"

namespace addon::client {

// Resolves the configured kubeconfig to a cluster name. It fails when no kubeconfig is configured,
// the file cannot be loaded, or the chosen context is not in it.
base::Result<RegionContext> QuibClient::GetCurrentRegionContext() const {
  if (!options_.clusterKubeConfig) {
    return base::Fail(base::Error("error while getting current management cluster context"));
  }
  const ClusterKubeConfig& kc = *options_.clusterKubeConfig;
  auto config = kube::LoadKubeconfigFile(kc.File);
  if (!config) {
    return base::Fail(base::Wrap(base::Wrapf(config.error(), "failed to load kubeconfig file from %q", kc.File),
                                 "error while getting clustername from kubeconfig"));
  }
  // An empty configured context means the file's own current context. Both operands outlive the
  // reference, so no copy is needed.
  const std::string& context_name = kc.Context.empty() ? config->current_context : kc.Context;
  auto found = config->contexts.find(context_name);
  if (found == config->contexts.end()) {
    return base::Fail(base::Wrap(base::Errorf("unable to find cluster name from kubeconfig file: %q", kc.File),
                                 "error while getting clustername from kubeconfig"));
  }
  RegionContext region;
  region.ClusterName = found->second.cluster;
  // This is the configured value, not context_name, so it stays empty when the lookup used the
  // file's current context.
  region.ContextName = kc.Context;
  region.SourceFilePath = kc.File;
  return region;
}

base::Result<std::unique_ptr<clusterclient::Client>> QuibClient::getClusterClient() const {
  auto region = GetCurrentRegionContext();
  if (!region) return base::Fail(base::Wrap(region.error(), "cannot get current tessarch cluster context"));

  // Only the connect polling is overridden for the management cluster; the other settings stay as
  // ClusterClientOptions gives them.
  clusterclient::Options options = ClusterClientOptions();
  options.get_client_interval = kManagementConnectInterval;
  options.get_client_timeout = kManagementConnectTimeout;
  std::shared_ptr<clusterclient::ClusterClientFactory> factory = options_.clusterClientFactory;
  if (!factory) factory = clusterclient::NewClusterClientFactory();
  auto client = factory->NewClient(region->SourceFilePath, region->ContextName, options);
  if (!client) return base::Fail(base::Wrap(client.error(), "unable to get cluster client"));
  return NewRecordingClient(std::move(*client), "");
}

base::Result<std::pair<std::string, std::string>> QuibClient::GetWorkloadClusterCredentials(
    const GetWorkloadClusterCredentialsOptions& options) const {
  auto client = getClusterClient();
  if (!client) {
    return base::Fail(
        base::Wrap(client.error(), "unable to get cluster client while getting workload cluster credentials"));
  }
  // The helper borrows the client by reference; this function owns it and releases it on return.
  return GetWorkloadClusterCredentialsWithClusterClient(**client, options);
}

base::Result<std::pair<std::string, std::string>> GetWorkloadClusterCredentialsWithClusterClient(
    clusterclient::Client& client, const GetWorkloadClusterCredentialsOptions& options) {
  log::V(3).Infof("Retrieving credentials for workload cluster %s \n", options.ClusterName);

  std::string namespace_ = options.Namespace;
  // The namespace is set on the client before the fetch and is not put back afterwards, so a
  // caller's client keeps it.
  if (base::Error err = client.SetNamespace(namespace_)) return base::Fail(err);

  // The kubeconfig is polled for rather than read once, within the interval and timeout given
  // here.
  clusterclient::PollOptions poll{kKubeconfigSecretInterval, kKubeconfigSecretTimeout};
  auto kubeconfig = client.GetKubeConfigForCluster(options.ClusterName, namespace_, &poll);
  if (!kubeconfig) {
    return base::Fail(base::Wrap(
        kubeconfig.error(), "unable to get cluster kubeconfig. Make sure the cluster name and namespace is correct"));
  }

  // Used for the log line only. The merge gets ExportFile as it is and resolves an empty path to
  // the same default itself.
  std::string target = options.ExportFile.empty() ? getDefaultKubeConfigFile() : options.ExportFile;
  log::V(3).Infof("Merging credentials into kubeconfig file %s \n", target);
  if (base::Error err = MergeKubeConfigWithoutSwitchContext(*kubeconfig, options.ExportFile)) {
    return base::Fail(base::Wrap(err, "unable to merge cluster kubeconfig into the current kubeconfig path"));
  }

  // The context name is read from the fetched kubeconfig, because merging into an existing file
  // keeps that file's own current context. The second value is ExportFile as given, so it is empty
  // when the default file was used.
  auto parsed = kube::LoadKubeconfig(*kubeconfig);
  if (!parsed) return base::Fail(base::Wrap(parsed.error(), "unable to get context from kubeconfig"));
  return std::make_pair(parsed->current_context, options.ExportFile);
}

base::Result<WorkloadClusterClient> QuibClient::getWorkloadClusterClient(const std::string& cluster_name,
                                                                         const std::string& namespace_) const {
  // The file is made with mode 0600 and removed with the returned client (or right here on
  // failure): it holds the workload cluster's credentials. It is tracked as well, so that it
  // goes even when the process ends without unwinding (a second interrupt, exit on a fatal
  // log failure).
  auto path = base::CreateTemp("", "workload-kubeconfig");
  if (!path) {
    return base::Fail(base::Wrap(path.error(), "unable to create temporary file to save workload cluster kubeconfig"));
  }
  base::TrackFile(*path);
  // Shared exit for failures after the file exists. Removing before untracking leaves no moment
  // when the file exists untracked, and a failed removal is ignored so that the caller sees the
  // original error.
  auto discard = [&](base::Error err) {
    (void)base::RemoveFile(*path);
    base::UntrackFile(*path);
    return base::Fail(std::move(err));
  };

  // Passing the temporary path as the export file keeps these credentials out of the user's
  // default kubeconfig.
  GetWorkloadClusterCredentialsOptions options{cluster_name, namespace_, *path};
  auto credentials = GetWorkloadClusterCredentials(options);
  if (!credentials) return discard(base::Wrap(credentials.error(), "unable to get workload cluster credentials"));

  // Made through the factory like every other client (so that tests can give it their poller);
  // the connect durations keep their defaults and operations get this client's time-out.
  const std::string cluster = "workload cluster " + cluster_name;
  clusterclient::Options client_options = ClusterClientOptions(cluster);
  client_options.operation_timeout = options_.timeout;
  std::shared_ptr<clusterclient::ClusterClientFactory> factory = options_.clusterClientFactory;
  if (!factory) factory = clusterclient::NewClusterClientFactory();
  // The context must be named explicitly: the temporary file already exists, so the merge does not
  // carry over the fetched kubeconfig's current context.
  auto client = factory->NewClient(*path, credentials->first, client_options);
  if (!client) return discard(base::Wrap(client.error(), "unable to create workload cluster client"));
  // The path goes to the returned object, which removes the file; discard must not run on this
  // path, as the client still uses the file.
  return WorkloadClusterClient(NewRecordingClient(std::move(*client), cluster), *path);
}

base::Error MergeKubeConfigWithoutSwitchContext(const std::string& kubeconfig, const std::string& path_in) {
  std::string path = path_in.empty() ? getDefaultKubeConfigFile() : path_in;

  // Parsed before the target is touched, so malformed input leaves the file as it was.
  auto incoming = kube::LoadKubeconfig(kubeconfig);
  if (!incoming) return base::Wrap(incoming.error(), "unable to load kubeconfig");

  // With no file to preserve, the incoming config is written whole, including its current context.
  if (!base::PathExists(path)) return kube::WriteKubeconfigFile(*incoming, path);

  auto existing = kube::LoadKubeconfigFile(path);
  if (!existing) return base::Wrap(existing.error(), "unable to load kube config");
  // Saved before the merge and restored after it: if the file's current context is a and the
  // incoming one is b, the written file still says a.
  std::string current_context = existing->current_context;
  kube::MergeOverwrite(*existing, *incoming);
  existing->current_context = current_context;
  return kube::WriteKubeconfigFile(*existing, path);
}

std::string getDefaultKubeConfigFile() { return kube::DefaultKubeconfigFile(); }

base::Result<apis::capi::Cluster> findCluster(clusterclient::Client& client, const std::string& name,
                                              const std::string& namespace_) {
  auto clusters = client.ListClusters(namespace_);
  if (!clusters) return base::Fail(clusters.error());
  int matches = 0;
  const apis::capi::Cluster* found = nullptr;
  for (const auto& cluster : *clusters) {
    // All matches are counted instead of stopping at the first, so a name found in several
    // namespaces is reported as ambiguous.
    if (cluster.metadata.name == name) {
      ++matches;
      found = &cluster;
    }
  }
  if (matches > 1)
    return base::Fail(base::Errorf("found multiple clusters with name %s, please specify a namespace", name));
  if (matches == 0) return base::Fail(base::Errorf("cluster %s not found", name));
  // found points into the local list, so the cluster is copied out before that list is destroyed.
  return *found;
}

base::Error WrapReadOfExisting(base::Error err, std::string absent, std::string unreadable) {
  if (!err) return err;
  // Tested before the call below, because err is moved there and argument evaluation order is not
  // fixed.
  const bool not_found = base::IsNotFound(err);
  return base::Wrap(std::move(err), not_found ? std::move(absent) : std::move(unreadable));
}

base::Result<std::string> GetContentFromInputFile(const std::string& path) {
  auto content = base::ReadFile(path);
  if (!content) return base::Fail(base::Wrapf(content.error(), "error while reading input file %v : ", path));
  return content;
}

// The struct takes the message first and the code second, the reverse of the parameters here.
ValidationError NewValidationError(int code, std::string message) { return ValidationError{std::move(message), code}; }

// Fills namespace_ in place only when it is empty; a given namespace costs no lookup, and a failed
// lookup leaves it empty.
base::Error DefaultToCurrentNamespace(clusterclient::Client& client, std::string& namespace_) {
  if (!namespace_.empty()) return base::Ok();
  base::Result<std::string> current = client.GetCurrentNamespace();
  if (!current) return base::Wrap(current.error(), "failed to get current namespace");
  namespace_ = *current;
  return base::Ok();
}

}  // namespace addon::client
