/*
 * Ties a workload cluster client to its kubeconfig file, so that exactly one object at a time is
 * responsible for removing the file, and holds the settings that cluster clients are made from.
 * The poller is built once, in the QuibClient constructor, and ClusterClientOptions lends it out
 * with the shared dry run.
 */
#include "client/quib_client.h"

#include <utility>

#include "base/files.h"

namespace addon::client {

WorkloadClusterClient::WorkloadClusterClient(std::unique_ptr<clusterclient::Client> client, std::string kubeconfig_path)
    : client_(std::move(client)), kubeconfig_path_(std::move(kubeconfig_path)) {}

// The kubeconfig file holds the workload cluster's credentials, so it goes with the client
// whatever the command's outcome; a file already gone is no concern here.
WorkloadClusterClient::~WorkloadClusterClient() {
  client_.reset();
  RemoveKubeconfig();
}

void WorkloadClusterClient::RemoveKubeconfig() {
  // An empty path marks an object that owns no file, such as one that was moved from.
  if (kubeconfig_path_.empty()) return;
  (void)base::RemoveFile(kubeconfig_path_);
  base::UntrackFile(kubeconfig_path_);
}

// A plain move may leave the source string with any content; the exchange empties it, so the
// source's destructor cannot delete the file now owned here.
WorkloadClusterClient::WorkloadClusterClient(WorkloadClusterClient&& other) noexcept
    : client_(std::move(other.client_)), kubeconfig_path_(std::exchange(other.kubeconfig_path_, std::string())) {}

WorkloadClusterClient& WorkloadClusterClient::operator=(WorkloadClusterClient&& other) noexcept {
  if (this != &other) {
    client_.reset();
    // The old file must go before its path is overwritten, or nothing would remove it later.
    RemoveKubeconfig();
    client_ = std::move(other.client_);
    kubeconfig_path_ = std::exchange(other.kubeconfig_path_, std::string());
  }
  return *this;
}

QuibClient::QuibClient(QuibClientOptions options) : options_(std::move(options)) {
  // Reads the member because the parameter has already been moved from.
  if (options_.waitObserver) {
    poller_ = std::make_shared<const clusterclient::Poller>(nullptr, options_.waitObserver.get());
  }
}

QuibClient QuibClient::New(QuibClientOptions options) { return QuibClient(std::move(options)); }

clusterclient::Options QuibClient::ClusterClientOptions(const std::string& cluster) const {
  clusterclient::Options options;
  // A borrowed pointer, null without an observer: the poller must outlive its use through these
  // options.
  options.poller = poller_.get();
  options.dry_run = options_.dryRun;
  options.dry_run_cluster = cluster;
  return options;
}

localconfig::quibconfigreaderwriter::StorePtr QuibClient::QUIBConfigReaderWriter() const {
  if (!options_.readerwriterConfigClient) return nullptr;
  return options_.readerwriterConfigClient->QUIBConfigReaderWriter();
}

}  // namespace addon::client
