#include "client/recording_client.h"

#include <optional>
#include <utility>

#include "base/interrupt.h"
#include "client/change_record.h"
#include "clusterclient/forwarding_client.h"

namespace addon::client {

namespace {

using clusterclient::Json;

// Reads and look-ups go to the inner client as they are.
class RecordingClient final : public clusterclient::ForwardingClient {
 public:
  RecordingClient(std::unique_ptr<clusterclient::Client> inner, std::string cluster)
      : ForwardingClient(std::move(inner)), cluster_(std::move(cluster)) {}

  base::Result<Json> RawCreate(const apis::TypeEntry& type, const std::string& namespace_, const Json& object,
                               const clusterclient::CreateOptions& options) override {
    std::string name;
    if (object.contains("metadata") && object["metadata"].contains("name") && object["metadata"]["name"].is_string()) {
      name = object["metadata"]["name"].get<std::string>();
    }
    return Recorded(ChangeAction::kCreate, type, name, namespace_,
                    [&] { return inner_->RawCreate(type, namespace_, object, options); });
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

  std::string cluster_;
};

}  // namespace

std::unique_ptr<clusterclient::Client> NewRecordingClient(std::unique_ptr<clusterclient::Client> inner,
                                                          std::string cluster) {
  return std::make_unique<RecordingClient>(std::move(inner), std::move(cluster));
}

}  // namespace addon::client
