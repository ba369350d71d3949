// Names and presence of the objects around the add-ons: the Cluster API clusters of a namespace
// and the namespaces of the management cluster, for the command line's completion and warnings.
#include "apis/capi.h"
#include "apis/core.h"
#include "base/format.h"
#include "client/access.h"
#include "client/quib_client.h"

namespace addon::client {

base::Result<std::vector<std::string>> QuibClient::ListClusterNames(std::string namespace_) const {
  auto client = getClusterClient();
  if (!client) return base::Fail(base::Wrap(client.error(), "unable to get cluster client while listing clusters"));
  if (base::Error err = DefaultToCurrentNamespace(**client, namespace_)) return base::Fail(err);
  apis::capi::ClusterList list;
  if (base::Error err = (*client)->ListResources(list, {.namespace_ = namespace_})) return base::Fail(err);
  std::vector<std::string> names;
  for (const apis::capi::Cluster& cluster : list.items) names.push_back(cluster.metadata.name);
  return names;
}

base::Result<std::optional<std::string>> QuibClient::NamespaceMissingCluster(const std::string& name,
                                                                             std::string namespace_) const {
  auto client = getClusterClient();
  if (!client) return base::Fail(base::Wrap(client.error(), "unable to get cluster client while reading a cluster"));
  if (base::Error err = DefaultToCurrentNamespace(**client, namespace_)) return base::Fail(err);
  apis::capi::Cluster cluster;
  base::Error err = (*client)->GetResource(cluster, name, namespace_);
  // Without the Cluster API there is no cluster of any name: the cluster's absence says nothing.
  if (clusterclient::IsResourceNotServed(err)) {
    return base::Fail(base::Wrap(err, "the management cluster does not serve Cluster API clusters"));
  }
  if (base::IsNotFound(err)) return std::optional<std::string>(namespace_);
  if (err) return base::Fail(err);
  return std::optional<std::string>();
}

base::Result<std::vector<std::string>> QuibClient::ListNamespaceNames() const {
  auto client = getClusterClient();
  if (!client) return base::Fail(base::Wrap(client.error(), "unable to get cluster client while listing namespaces"));
  apis::core::NamespaceList list;
  if (base::Error err = (*client)->ListResources(list, {})) return base::Fail(err);
  std::vector<std::string> names;
  for (const apis::core::Namespace& ns : list.items) names.push_back(ns.metadata.name);
  return names;
}

}  // namespace addon::client
