#include "client/recording_client.h"

#include <optional>
#include <utility>

#include "base/interrupt.h"
#include "client/change_record.h"

namespace addon::client {

namespace {

using clusterclient::Json;

class RecordingClient final : public clusterclient::Client {
 public:
  RecordingClient(std::unique_ptr<clusterclient::Client> inner, std::string cluster)
      : inner_(std::move(inner)), cluster_(std::move(cluster)) {}

  base::Result<Json> RawGet(const apis::TypeEntry& type, const std::string& name,
                            const std::string& namespace_) override {
    return inner_->RawGet(type, name, namespace_);
  }
  base::Result<Json> RawList(const apis::TypeEntry& type, const std::string& namespace_,
                             const std::string& label_selector) override {
    return inner_->RawList(type, namespace_, label_selector);
  }
  std::vector<base::Result<Json>> RawGetAll(const std::vector<clusterclient::RawRead>& reads,
                                            bool stop_at_first_error) override {
    return inner_->RawGetAll(reads, stop_at_first_error);
  }
  base::Result<Json> RawCreate(const apis::TypeEntry& type, const std::string& namespace_,
                               const Json& object) override {
    std::string name;
    if (object.contains("metadata") && object["metadata"].contains("name") && object["metadata"]["name"].is_string()) {
      name = object["metadata"]["name"].get<std::string>();
    }
    return Recorded(ChangeAction::kCreate, type, name, namespace_,
                    [&] { return inner_->RawCreate(type, namespace_, object); });
  }
  base::Result<Json> RawUpdate(const apis::TypeEntry& type, const std::string& name, const std::string& namespace_,
                               const Json& object) override {
    return Recorded(ChangeAction::kUpdate, type, name, namespace_,
                    [&] { return inner_->RawUpdate(type, name, namespace_, object); });
  }
  base::Result<Json> RawPatch(const apis::TypeEntry& type, const std::string& name, const std::string& namespace_,
                              const std::string& patch_type, const std::string& patch) override {
    return Recorded(ChangeAction::kPatch, type, name, namespace_,
                    [&] { return inner_->RawPatch(type, name, namespace_, patch_type, patch); });
  }
  base::Result<Json> RawDelete(const apis::TypeEntry& type, const std::string& name,
                               const std::string& namespace_) override {
    return Recorded(ChangeAction::kDelete, type, name, namespace_,
                    [&] { return inner_->RawDelete(type, name, namespace_); });
  }

  base::Result<std::string> GetSecretValue(const std::string& secret_name, const std::string& key,
                                           const std::string& namespace_,
                                           const clusterclient::PollOptions* poll) override {
    return inner_->GetSecretValue(secret_name, key, namespace_, poll);
  }
  base::Result<std::string> GetKubeConfigForCluster(const std::string& cluster_name, const std::string& namespace_,
                                                    const clusterclient::PollOptions* poll) override {
    return inner_->GetKubeConfigForCluster(cluster_name, namespace_, poll);
  }
  base::Result<std::string> GetCurrentNamespace() override { return inner_->GetCurrentNamespace(); }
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
  base::Error WaitForPackageInstall(const std::string& name, const std::string& namespace_,
                                    clusterclient::Duration timeout) override {
    return inner_->WaitForPackageInstall(name, namespace_, timeout);
  }
  const clusterclient::Poller& poller() const override { return inner_->poller(); }
  const clusterclient::DryRun* dry_run() const override { return inner_->dry_run(); }
  std::optional<Json> DryRunWritten(const apis::TypeEntry& type, const std::string& name,
                                    const std::string& namespace_) const override {
    return inner_->DryRunWritten(type, name, namespace_);
  }

 private:
  // Notes the change, sends it and settles the note: applied when the server accepted it, left
  // open when an interrupt cut the request short (it may have reached the server), dropped
  // when the request failed otherwise.
  template <typename F>
  auto Recorded(ChangeAction action, const apis::TypeEntry& type, const std::string& name,
                const std::string& namespace_, F&& send) -> decltype(send()) {
    // A dry run changes nothing, so there is nothing to report after an interrupt.
    if (inner_->dry_run() != nullptr) return send();
    Change change;
    change.action = action;
    change.kind = std::string(type.kind);
    change.name = name;
    change.namespace_ = type.namespaced ? namespace_ : std::string();
    change.cluster = cluster_;
    const size_t ticket = Changes().Begin(std::move(change));
    auto result = send();
    if (result) {
      Changes().Settle(ticket, true);
    } else if (!base::Interrupted()) {
      Changes().Settle(ticket, false);
    }
    return result;
  }

  std::unique_ptr<clusterclient::Client> inner_;
  std::string cluster_;
};

}  // namespace

std::unique_ptr<clusterclient::Client> NewRecordingClient(std::unique_ptr<clusterclient::Client> inner,
                                                          std::string cluster) {
  return std::make_unique<RecordingClient>(std::move(inner), std::move(cluster));
}

}  // namespace addon::client
