// Which management cluster a command works on: the kubeconfig file and context that the host
// tool's active context names, unless --kubeconfig or --context replace them for this one
// command (as kubectl's flags of those names do).
#pragma once

#include <string>

#include "base/error.h"
#include "commands/root_options.h"
#include "hostconfig/client_config.h"

namespace addon::commands {

// True when --kubeconfig or --context was given.
bool TargetOverridden(const RootOptions& root);

// The management cluster named on the command line, checked before anything reaches it.
struct ManagementTarget {
  std::string kubeconfig;  // the file
  std::string context;     // the context in it (never empty)
  std::string server;      // the API server URL of that context's cluster
};

// With --kubeconfig the active context is not read: the file and --context (else the file's
// current context) name the cluster. With --context alone, the active context's kubeconfig file
// is used with that context. A file that cannot be read, a context it lacks, or a context whose
// cluster entry is missing fail with a message that names the flag and the file.
base::Result<ManagementTarget> ResolveTarget(const RootOptions& root);

// A host-tool context whose cluster options name the target, for the path that builds facades.
hostconfig::Context TargetContext(const ManagementTarget& target);

// The line a changing command prints first when the target was named on the command line, so
// that the user sees which cluster is about to change.
std::string TargetNotice(const ManagementTarget& target);

}  // namespace addon::commands
