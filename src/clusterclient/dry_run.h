// Dry runs: a command goes through every step it would take, reads what it would read, and
// instead of changing anything notes each write it would send (client mode) or sends each write
// with dryRun=All, which the API server validates and defaults without storing (server mode), and
// notes the server's answer. The writes of all cluster clients of one command go into one DryRun
// record, in the order they were made; the command prints them afterwards.
//
// Waits for what a write would cause are pointless under a dry run (nothing was created or
// deleted): the typed waits of Client answer at once (see client_inl.h) and a read-back of an
// object written in this dry run answers with the written object.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apis/registry.h"
#include "base/error.h"
#include "codec/json.h"

namespace addon::clusterclient {

class Client;

enum class DryRunMode { kClient, kServer };

// "client" or "server".
base::Result<DryRunMode> ParseDryRunMode(std::string_view text);
std::string_view DryRunModeName(DryRunMode mode);

enum class WriteOperation { kCreate, kUpdate, kPatch, kDelete };
std::string_view WriteOperationName(WriteOperation operation);

// One write a command would send.
struct DryRunWrite {
  WriteOperation operation = WriteOperation::kCreate;
  std::string api_version;
  std::string kind;
  std::string name;
  std::string namespace_;  // empty for cluster-scoped kinds
  // Empty for the management cluster, else for example "workload cluster wl1".
  std::string cluster;
  std::string patch_type;  // patches only
  // What would be sent: the object of a create or update, the patch document of a patch; null
  // for a deletion.
  codec::Json sent;
  // Server mode: the server's answer. Client mode: the object as the write would leave it (the
  // object sent; for a merge patch the object read with the patch applied); null for a deletion.
  codec::Json result;
};

class DryRun {
 public:
  explicit DryRun(DryRunMode mode) : mode_(mode) {}

  DryRunMode mode() const { return mode_; }
  void Record(DryRunWrite write) { writes_.push_back(std::move(write)); }
  const std::vector<DryRunWrite>& writes() const { return writes_; }

  // The object as the writes of this dry run would have left it on that cluster: the result of
  // the last create, update or patch of it, unless a deletion came later.
  std::optional<codec::Json> Written(const apis::TypeEntry& type, const std::string& name,
                                     const std::string& namespace_, const std::string& cluster) const;

  // One document per write, in order, as the command prints them. Client mode: a created or
  // updated object as it would be sent; a patch as
  //   {operation: patch, cluster?, apiVersion, kind, namespace?, name, patchType, patch}
  // and a deletion as {operation: delete, cluster?, apiVersion, kind, namespace?, name}.
  // Server mode: each answer of the server as it came (for a deletion, the Status or the
  // object the server returned).
  std::vector<codec::Json> Documents() const;

 private:
  DryRunMode mode_;
  std::vector<DryRunWrite> writes_;
};

// A cluster client that hands reads to inner and turns every write into an entry of dry_run:
// without sending it (client mode) or by sending it to inner, which must send it with
// dryRun=All (server mode; NewClient's clients do when their options carry a server-mode dry
// run). cluster names the cluster in the record (empty for the management cluster).
std::unique_ptr<Client> NewDryRunClient(std::unique_ptr<Client> inner, std::shared_ptr<DryRun> dry_run,
                                        std::string cluster);

}  // namespace addon::clusterclient
