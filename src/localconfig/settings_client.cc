/*
 * Builds a settings client around one shared store, so that a value set in the store later is also
 * what the cluster-configuration client reads.
 */
#include "localconfig/settings_client.h"

namespace addon::localconfig {

base::Result<std::shared_ptr<ClusterConfigClient>> NewClusterConfigClient(
    std::shared_ptr<QUIBConfigReaderWriter> variables) {
  if (!variables) return base::Fail(base::Error("no variables reader given"));
  return std::make_shared<ClusterConfigClient>(std::move(variables));
}

namespace quibconfigreaderwriter {

base::Result<Client> New(const std::string& path) {
  auto store = newQUIBConfigReaderWriter();
  if (base::Error err = store->Init(path)) return base::Fail(base::Wrap(err, "unable to initialize reader writer"));
  return NewWithReaderWriter(std::move(store));
}

base::Result<Client> NewWithReaderWriter(StorePtr store) {
  // The pointer is copied here because the store is moved into the Client below. A null store is
  // refused at this point, before a Client exists.
  auto cluster = NewClusterConfigClient(store);
  if (!cluster) return base::Fail(base::Wrap(cluster.error(), "unable to create clusterctl config Client"));
  return Client(std::move(store), std::move(*cluster));
}

}  // namespace quibconfigreaderwriter

}  // namespace addon::localconfig
