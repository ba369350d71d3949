/*
 * Stands between a command and a cluster client so that writes end up in a shared record instead
 * of taking effect. Each write is first described as a record entry, then completed either with
 * the server's answer or with a locally worked out result, and finally appended to the record
 * while the caller gets that same result back. Looking up an object searches the record from the
 * newest entry, which lets later steps of a command build on earlier ones. Printing walks it in
 * the order the writes were made.
 */
#include "clusterclient/dry_run.h"

#include <utility>

#include "base/format.h"
#include "clusterclient/client.h"
#include "clusterclient/forwarding_client.h"
#include "kube/merge_patch.h"
#include "log/logger.h"

namespace addon::clusterclient {

// The match is exact and case-sensitive, so "Server" or an empty text fails with an error that
// quotes it.
base::Result<DryRunMode> ParseDryRunMode(std::string_view text) {
  if (text == "client") return DryRunMode::kClient;
  if (text == "server") return DryRunMode::kServer;
  return base::Fail(base::Errorf("unknown dry-run mode %q: allowed values are \"client\" and \"server\"", text));
}

std::string_view DryRunModeName(DryRunMode mode) { return mode == DryRunMode::kServer ? "server" : "client"; }

std::string_view WriteOperationName(WriteOperation operation) {
  switch (operation) {
    case WriteOperation::kCreate: return "create";
    case WriteOperation::kUpdate: return "update";
    case WriteOperation::kPatch: return "patch";
    case WriteOperation::kDelete: return "delete";
  }
  return "";
}

std::optional<codec::Json> DryRun::Written(const apis::TypeEntry& type, const std::string& name,
                                           const std::string& namespace_, const std::string& cluster) const {
  const std::string api_version = type.APIVersion();
  // Describe blanks the namespace of cluster-scoped kinds in the same way; both must agree, or a
  // lookup that passes "ns1" for such a kind would miss its entry.
  const std::string ns = type.namespaced ? namespace_ : std::string();
  // The newest entry decides: after create, patch, delete the search stops at the deletion, while
  // after delete, create it returns the created object.
  for (auto it = writes_.rbegin(); it != writes_.rend(); ++it) {
    if (it->api_version != api_version || it->kind != type.kind || it->name != name || it->namespace_ != ns ||
        it->cluster != cluster) {
      continue;
    }
    // The operation is tested as well as the result because a server-mode deletion can hold a JSON
    // object, such as a Status, that must not pass for the deleted object. The search ends here
    // rather than falling back to an older entry.
    if (it->operation == WriteOperation::kDelete || !it->result.is_object()) return std::nullopt;
    return it->result;
  }
  return std::nullopt;
}

std::vector<codec::Json> DryRun::Documents() const {
  std::vector<codec::Json> documents;
  documents.reserve(writes_.size());
  for (const DryRunWrite& write : writes_) {
    if (mode_ == DryRunMode::kServer) {
      documents.push_back(write.result);
      continue;
    }
    if (write.operation == WriteOperation::kCreate || write.operation == WriteOperation::kUpdate) {
      // What was sent is printed, not result, so a namespace that RawCreate filled in for lookups
      // does not show up in the output.
      documents.push_back(write.sent);
      continue;
    }
    codec::Json document = codec::Json::object();
    // A patch or deletion has no full object to print, so a summary names its target; cluster and
    // namespace are left out when empty.
    document["operation"] = std::string(WriteOperationName(write.operation));
    if (!write.cluster.empty()) document["cluster"] = write.cluster;
    document["apiVersion"] = write.api_version;
    document["kind"] = write.kind;
    if (!write.namespace_.empty()) document["namespace"] = write.namespace_;
    document["name"] = write.name;
    if (write.operation == WriteOperation::kPatch) {
      document["patchType"] = write.patch_type;
      document["patch"] = write.sent;
    }
    documents.push_back(std::move(document));
  }
  return documents;
}

namespace {

// The name a create names in its body (a create's path has none).
std::string NameOf(const codec::Json& object) {
  // Each level is checked before it is used, so a body like {"metadata":{}} gives an empty name
  // instead of an error.
  if (!object.is_object()) return "";
  auto metadata = object.find("metadata");
  if (metadata == object.end() || !metadata->is_object()) return "";
  auto name = metadata->find("name");
  return name != metadata->end() && name->is_string() ? name->get<std::string>() : "";
}

// Overrides the writes and the two record queries; reads fall through to the inner client and
// therefore do not see recorded writes. Callers that need those ask DryRunWritten.
class DryRunClient final : public ForwardingClient {
 public:
  DryRunClient(std::unique_ptr<Client> inner, std::shared_ptr<DryRun> dry_run, std::string cluster)
      : ForwardingClient(std::move(inner)), dry_run_(std::move(dry_run)), cluster_(std::move(cluster)) {}

  // ---- Writes are recorded (reads and look-ups go to the cluster) ----
  base::Result<Json> RawCreate(const apis::TypeEntry& type, const std::string& namespace_, const Json& object,
                               const CreateOptions& options) override {
    DryRunWrite write = Describe(WriteOperation::kCreate, type, NameOf(object), namespace_);
    write.sent = object;
    if (Server()) {
      return SendAndRecord(std::move(write), [&] { return inner_->RawCreate(type, namespace_, object, options); });
    }
    // As the server would store it: in the namespace of the request.
    write.result = object;
    // Only result is changed, and a namespace already in the body is replaced. Creating
    // {"metadata":{"name":"a"}} in ns1 makes a later patch in this dry run start from an object
    // that carries ns1.
    if (type.namespaced && write.result.is_object()) write.result["metadata"]["namespace"] = namespace_;
    return Record(std::move(write));
  }

  base::Result<Json> RawUpdate(const apis::TypeEntry& type, const std::string& name, const std::string& namespace_,
                               const Json& object) override {
    DryRunWrite write = Describe(WriteOperation::kUpdate, type, name, namespace_);
    write.sent = object;
    if (Server()) {
      return SendAndRecord(std::move(write), [&] { return inner_->RawUpdate(type, name, namespace_, object); });
    }
    // An update replaces the whole object, so the object sent is also the outcome and no read is
    // needed.
    write.result = object;
    return Record(std::move(write));
  }

  base::Result<Json> RawPatch(const apis::TypeEntry& type, const std::string& name, const std::string& namespace_,
                              const std::string& patch_type, const std::string& patch) override {
    DryRunWrite write = Describe(WriteOperation::kPatch, type, name, namespace_);
    write.patch_type = patch_type;
    // The patch is printed as a document; text that is not JSON is kept as text.
    base::Result<Json> parsed = codec::ParseJSON(patch);
    // Only the value is moved out; parsed is tested again below to tell whether the patch was
    // JSON.
    write.sent = parsed ? std::move(*parsed) : Json(patch);
    if (Server()) {
      return SendAndRecord(std::move(write),
                           [&] { return inner_->RawPatch(type, name, namespace_, patch_type, patch); });
    }
    // What the patch would make of the object: read it (a read still happens) and apply the
    // patch as the server would; a missing object fails here as the patch would.
    base::Result<Json> current = WrittenOrRead(type, name, namespace_);
    if (!current) return current;
    // Merging {"spec":{"a":2}} into {"spec":{"a":1,"b":1}} records {"spec":{"a":2,"b":1}}. With
    // another patch type, or text that is not JSON, the object is recorded as it stood before the
    // patch.
    write.result = patch_type == kube::kMergePatchType && parsed ? kube::ApplyMergePatch(*current, write.sent)
                                                                 : std::move(*current);
    return Record(std::move(write));
  }

  base::Result<Json> RawDelete(const apis::TypeEntry& type, const std::string& name,
                               const std::string& namespace_) override {
    DryRunWrite write = Describe(WriteOperation::kDelete, type, name, namespace_);
    if (Server()) return SendAndRecord(std::move(write), [&] { return inner_->RawDelete(type, name, namespace_); });
    // Neither sent nor result was set, so the caller gets a successful null.
    return Record(std::move(write));
  }

  // ---- The record of the dry run ----
  const DryRun* dry_run() const override { return dry_run_.get(); }
  std::optional<Json> DryRunWritten(const apis::TypeEntry& type, const std::string& name,
                                    const std::string& namespace_) const override {
    return dry_run_->Written(type, name, namespace_, cluster_);
  }

 private:
  bool Server() const { return dry_run_->mode() == DryRunMode::kServer; }

  // Fills the fields that Written matches on; the caller adds sent, patch_type and result.
  DryRunWrite Describe(WriteOperation operation, const apis::TypeEntry& type, const std::string& name,
                       const std::string& namespace_) const {
    DryRunWrite write;
    write.operation = operation;
    write.api_version = type.APIVersion();
    write.kind = std::string(type.kind);
    write.name = name;
    write.namespace_ = type.namespaced ? namespace_ : std::string();
    write.cluster = cluster_;
    return write;
  }

  base::Result<Json> Record(DryRunWrite write) {
    log::V(4).Infof("dry run (%s): %s %s %s", DryRunModeName(dry_run_->mode()), WriteOperationName(write.operation),
                    write.kind, write.name);
    // Copied first, because the entry is moved into the record on the next line.
    Json result = write.result;
    dry_run_->Record(std::move(write));
    return result;
  }

  // Sends the write (the inner client adds dryRun=All) and records the server's answer; a
  // refusal is returned as the real write's would be, and recorded nowhere.
  template <typename Send>
  base::Result<Json> SendAndRecord(DryRunWrite write, Send&& send) {
    base::Result<Json> answer = send();
    if (!answer) return answer;
    write.result = *answer;
    return Record(std::move(write));
  }

  // The object as it stands for this dry run: as an earlier write of it left it, else as read.
  base::Result<Json> WrittenOrRead(const apis::TypeEntry& type, const std::string& name,
                                   const std::string& namespace_) {
    // Lets client-mode patches add up: a second patch starts from the result of the first, which
    // the cluster never received.
    if (std::optional<Json> written = dry_run_->Written(type, name, namespace_, cluster_)) return std::move(*written);
    return inner_->RawGet(type, name, namespace_);
  }

  // Shared with the other clients of the command. Appending takes no lock, so they must not write
  // concurrently.
  std::shared_ptr<DryRun> dry_run_;
  std::string cluster_;
};

}  // namespace

// Takes ownership of inner and shares dry_run; neither may be null, since the methods use both
// unchecked.
std::unique_ptr<Client> NewDryRunClient(std::unique_ptr<Client> inner, std::shared_ptr<DryRun> dry_run,
                                        std::string cluster) {
  return std::make_unique<DryRunClient>(std::move(inner), std::move(dry_run), std::move(cluster));
}

}  // namespace addon::clusterclient
