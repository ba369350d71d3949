// Cluster access shared by every QuibClient operation: the management cluster client of the
// active context, a workload cluster's credentials merged into a kubeconfig file, finding a
// Cluster API cluster by name, reading an input file, and the validation error record.
#pragma once

#include <string>
#include <utility>

#include "apis/capi.h"
#include "base/error.h"
#include "client/records.h"
#include "clusterclient/client.h"

namespace addon::client {

// The management cluster must answer within this time; it is asked once a second.
inline constexpr clusterclient::Duration kManagementConnectInterval{1000};
inline constexpr clusterclient::Duration kManagementConnectTimeout{3000};
// Polling of a workload cluster's kubeconfig secret.
inline constexpr clusterclient::Duration kKubeconfigSecretInterval{1000};
inline constexpr clusterclient::Duration kKubeconfigSecretTimeout{3000};

// Fetches the kubeconfig of a workload cluster from the management cluster and merges it into
// options.ExportFile (the default kubeconfig file when empty) without touching that file's
// current context. Returns the fetched kubeconfig's current context and ExportFile unchanged.
base::Result<std::pair<std::string, std::string>> GetWorkloadClusterCredentialsWithClusterClient(
    clusterclient::Client& client, const GetWorkloadClusterCredentialsOptions& options);

// Merges a kubeconfig document into the file at path (the default kubeconfig file when empty).
// A missing file receives the document unchanged; an existing file keeps its current context,
// and entries of the same name are replaced.
base::Error MergeKubeConfigWithoutSwitchContext(const std::string& kubeconfig, const std::string& path);

// The file new kubeconfig entries go to: the KUBECONFIG list, else ~/.kube/config.
std::string getDefaultKubeConfigFile();

// The Cluster API cluster of that name; an empty namespace searches all namespaces, and more
// than one match there is an error.
base::Result<apis::capi::Cluster> findCluster(clusterclient::Client& client, const std::string& name,
                                              const std::string& namespace_);

// Fills an empty namespace with the namespace of the client's context.
base::Error DefaultToCurrentNamespace(clusterclient::Client& client, std::string& namespace_);

// The error of a read that proves an object exists: wrapped with absent ("addon metrics does
// not exist") only when the server answered that the object is not found; any other failure
// (forbidden, unreachable, ...) is wrapped with unreadable ("unable to read addon metrics"), so
// that it is not taken for the object's absence.
base::Error WrapReadOfExisting(base::Error err, std::string absent, std::string unreadable);

// The whole content of a file the user named.
base::Result<std::string> GetContentFromInputFile(const std::string& path);

// A failed check of user input with a code; its error text is the message. Used by the
// cluster-lifecycle operations.
struct ValidationError {
  std::string Message;
  int Code = 0;

  const std::string& Text() const { return Message; }
  base::Error ToError() const { return base::Error(Message); }
};

ValidationError NewValidationError(int code, std::string message);

}  // namespace addon::client
