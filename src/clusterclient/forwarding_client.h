// A client that hands every operation to another client: the base of the clients that wrap
// one to change what some operations do (the dry run's, the change recorder's), so that each
// of them spells out only the operations it changes.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "clusterclient/client.h"

namespace addon::clusterclient {

// Passes each call unchanged to the client it owns and returns that client's answer as it came,
// errors included. A subclass overrides the operations it wants to change and reaches the wrapped
// client through inner_; wrappers can be stacked, since each one is itself a Client. Calls travel
// inwards only: once an operation has been handed on, the work happens in the inner client, which
// knows nothing of the subclass around it.
class ForwardingClient : public Client {
 public:
  // Takes sole ownership; inner must not be null, because no method checks it.
  explicit ForwardingClient(std::unique_ptr<Client> inner) : inner_(std::move(inner)) {}

  base::Result<Json> RawGet(const apis::TypeEntry& type, const std::string& name,
                            const std::string& namespace_) override {
    return inner_->RawGet(type, name, namespace_);
  }
  base::Result<Json> RawList(const apis::TypeEntry& type, const std::string& namespace_,
                             const std::string& label_selector) override {
    return inner_->RawList(type, namespace_, label_selector);
  }
  base::Result<Json> RawCreate(const apis::TypeEntry& type, const std::string& namespace_, const Json& object,
                               const CreateOptions& options) override {
    return inner_->RawCreate(type, namespace_, object, options);
  }
  base::Result<Json> RawUpdate(const apis::TypeEntry& type, const std::string& name, const std::string& namespace_,
                               const Json& object) override {
    return inner_->RawUpdate(type, name, namespace_, object);
  }
  base::Result<Json> RawPatch(const apis::TypeEntry& type, const std::string& name, const std::string& namespace_,
                              const std::string& patch_type, const std::string& patch) override {
    return inner_->RawPatch(type, name, namespace_, patch_type, patch);
  }
  base::Result<Json> RawDelete(const apis::TypeEntry& type, const std::string& name,
                               const std::string& namespace_) override {
    return inner_->RawDelete(type, name, namespace_);
  }
  // The batch is handed over whole rather than split into RawGet calls on this object, so a
  // subclass that changes RawGet has to override this too if batches should follow.
  std::vector<base::Result<Json>> RawGetAll(const std::vector<RawRead>& reads, bool stop_at_first_error) override {
    return inner_->RawGetAll(reads, stop_at_first_error);
  }

  // poll is passed on as it is, null included, so its meaning is left to the inner client.
  base::Result<std::string> GetSecretValue(const std::string& secret_name, const std::string& key,
                                           const std::string& namespace_, const PollOptions* poll) override {
    return inner_->GetSecretValue(secret_name, key, namespace_, poll);
  }
  base::Result<std::string> GetKubeConfigForCluster(const std::string& cluster_name, const std::string& namespace_,
                                                    const PollOptions* poll) override {
    return inner_->GetKubeConfigForCluster(cluster_name, namespace_, poll);
  }
  base::Result<std::string> GetCurrentNamespace() override { return inner_->GetCurrentNamespace(); }
  // The string is passed by reference, so a change the inner client makes to it reaches the
  // caller.
  base::Error SetNamespace(std::string& namespace_) override { return inner_->SetNamespace(namespace_); }
  std::string GetCurrentKubeconfigFile() override { return inner_->GetCurrentKubeconfigFile(); }
  base::Result<std::string> GetCurrentKubeContext() override { return inner_->GetCurrentKubeContext(); }
  base::Result<std::string> GetCurrentClusterName(const std::string& context) override {
    return inner_->GetCurrentClusterName(context);
  }
  base::Result<std::vector<apis::capi::Cluster>> ListClusters(const std::string& namespace_) override {
    return inner_->ListClusters(namespace_);
  }
  base::Result<apis::kapp::Package> GetPackage(const std::string& name, const std::string& namespace_) override {
    return inner_->GetPackage(name, namespace_);
  }
  base::Error WaitForPackageInstall(const std::string& name, const std::string& namespace_, Duration timeout) override {
    return inner_->WaitForPackageInstall(name, namespace_, timeout);
  }
  // The reference comes from the inner client, so it should not be kept beyond the life of this
  // wrapper.
  const Poller& poller() const override { return inner_->poller(); }

  // Forwarded so that a wrapper placed around a dry-run client still reports that client's record.
  // A subclass with its own record should override this and DryRunWritten together, or the two
  // would answer from different records.
  const DryRun* dry_run() const override { return inner_->dry_run(); }
  std::optional<Json> DryRunWritten(const apis::TypeEntry& type, const std::string& name,
                                    const std::string& namespace_) const override {
    return inner_->DryRunWritten(type, name, namespace_);
  }

 protected:
  // Protected so that an override can still send the operation on after its own work.
  std::unique_ptr<Client> inner_;
};

}  // namespace addon::clusterclient
