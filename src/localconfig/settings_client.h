// The settings client: the settings store together with the cluster-configuration client that
// the cluster-lifecycle operations read their configuration variables through.
#pragma once

#include <memory>
#include <string>

#include "base/error.h"
#include "localconfig/settings_store.h"

namespace addon::localconfig {

// The configuration layer of the cluster-management operations. It keeps no values of its
// own: every variable is read from the settings store, its variable reader.
class ClusterConfigClient {
 public:
  explicit ClusterConfigClient(std::shared_ptr<QUIBConfigReaderWriter> variables) : variables_(std::move(variables)) {}

  base::Result<std::string> GetVariable(const std::string& key) const { return variables_->Get(key); }
  const std::shared_ptr<QUIBConfigReaderWriter>& Variables() const { return variables_; }

 private:
  std::shared_ptr<QUIBConfigReaderWriter> variables_;
};

// "unable to create clusterctl config Client" when the reader is missing.
base::Result<std::shared_ptr<ClusterConfigClient>> NewClusterConfigClient(
    std::shared_ptr<QUIBConfigReaderWriter> variables);

namespace quibconfigreaderwriter {

using StorePtr = std::shared_ptr<addon::localconfig::QUIBConfigReaderWriter>;
using ClusterConfigClientPtr = std::shared_ptr<addon::localconfig::ClusterConfigClient>;

class Client {
 public:
  Client(StorePtr store, ClusterConfigClientPtr cluster) : store_(std::move(store)), cluster_(std::move(cluster)) {}

  const StorePtr& QUIBConfigReaderWriter() const { return store_; }
  const ClusterConfigClientPtr& ClusterConfigClient() const { return cluster_; }

 private:
  StorePtr store_;
  ClusterConfigClientPtr cluster_;
};

// A fresh store initialised with path (none read when empty), then NewWithReaderWriter.
base::Result<Client> New(const std::string& path);
base::Result<Client> NewWithReaderWriter(StorePtr store);

}  // namespace quibconfigreaderwriter

}  // namespace addon::localconfig
