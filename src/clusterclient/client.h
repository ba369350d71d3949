// The cluster client: the single road from the addon client to one Kubernetes API server, for
// one kubeconfig file and one context. Typed operations (get, list, create, update, merge
// patch, delete) take records of the compile-time registry (src/apis): a record that is not
// registered does not compile. Waits use the Poller.
//
//   auto client = clusterclient::NewClient(path, context, {});
//   apis::v1alpha1::AddonInstall install;
//   if (base::Error err = (*client)->GetResource(install, "metrics-prod", "ns1")) ...
//
// Typed operations are templates over a small set of virtual raw operations on JSON, which
// the HTTPS implementation provides and tests may replace.
#pragma once

#include <concepts>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "apis/capi.h"
#include "apis/kapp.h"
#include "apis/registry.h"
#include "base/error.h"
#include "clusterclient/dry_run.h"
#include "clusterclient/poller.h"
#include "codec/json.h"

namespace addon::clusterclient {

using codec::Json;

// Options of a new client; zero durations take the defaults (10 s, 300 s, 1800 s), negative
// ones are kept as given.
struct Options {
  const Poller* poller = nullptr;  // nullptr: NewPoller()
  Duration get_client_interval{0};
  Duration get_client_timeout{0};
  Duration operation_timeout{0};
  // A bound on the whole of each request, its retries and the reading of its reply included,
  // as kubectl's --request-timeout; zero means none. Unset: the transport's defaults (30 s for
  // the response headers, and as the longest pause in a body).
  std::optional<Duration> request_timeout;
  // Set: the client changes nothing and notes each write in this record instead (see
  // dry_run.h); dry_run_cluster names the cluster there (empty for the management cluster).
  std::shared_ptr<DryRun> dry_run;
  std::string dry_run_cluster;
};

// Namespace and label selection of ListResources. An empty namespace lists all namespaces.
struct ListOptions {
  std::string namespace_;
  std::map<std::string, std::string> match_labels = {};  // every label must match exactly
};

// How a create asks the server to treat what it is sent (client-go's metav1.CreateOptions).
struct CreateOptions {
  // The query parameter fieldValidation: "Strict" refuses fields the kind's schema does not
  // declare with the server's "strict decoding error: unknown field ..."; empty leaves the
  // server's default, which drops them with a warning.
  std::string field_validation;
};

// One object to read with RawGetAll.
struct RawRead {
  apis::TypeEntry type;
  std::string name;
  std::string namespace_;
};

template <typename T>
using PostVerify = std::function<base::Error(const T&)>;

inline constexpr const char* kMergePatchType = "application/merge-patch+json";

class Client {
 public:
  virtual ~Client() = default;

  // ---- Raw operations on JSON objects (paths come from the registry entry) ----
  virtual base::Result<Json> RawGet(const apis::TypeEntry& type, const std::string& name,
                                    const std::string& namespace_) = 0;
  // label_selector in the API's text form ("k=v,k2=v2"); empty namespace = all namespaces.
  virtual base::Result<Json> RawList(const apis::TypeEntry& type, const std::string& namespace_,
                                     const std::string& label_selector) = 0;
  virtual base::Result<Json> RawCreate(const apis::TypeEntry& type, const std::string& namespace_, const Json& object,
                                       const CreateOptions& options) = 0;
  virtual base::Result<Json> RawUpdate(const apis::TypeEntry& type, const std::string& name,
                                       const std::string& namespace_, const Json& object) = 0;
  virtual base::Result<Json> RawPatch(const apis::TypeEntry& type, const std::string& name,
                                      const std::string& namespace_, const std::string& patch_type,
                                      const std::string& patch) = 0;
  // The server's answer: a Status, or the object when it stays until its finalizers are done.
  virtual base::Result<Json> RawDelete(const apis::TypeEntry& type, const std::string& name,
                                       const std::string& namespace_) = 0;
  // RawGet for each read, one result per read in their order; an implementation may send them
  // together (the HTTPS client does over HTTP/2). With stop_at_first_error no read starts after
  // one has failed, and the reads not sent get an error. This one reads one after another.
  virtual std::vector<base::Result<Json>> RawGetAll(const std::vector<RawRead>& reads, bool stop_at_first_error);

  // ---- Typed operations ----
  // Reads name in namespace into object (empty namespace: the context's namespace), then runs
  // check. With poll options the read and check are retried until they pass or time runs out;
  // under a dry run, such a wait for an object the dry run wrote answers with what it wrote.
  template <apis::RegisteredObject T>
  base::Error GetResource(T& object, const std::string& name, const std::string& namespace_,
                          const PostVerify<T>& check = nullptr, const PollOptions* poll = nullptr);
  // Lists namespace selecting objects whose Cluster API cluster-name label equals cluster_name.
  template <apis::RegisteredList L>
  base::Error GetResourceList(L& list, const std::string& cluster_name, const std::string& namespace_,
                              const PostVerify<L>& check = nullptr, const PollOptions* poll = nullptr);
  // One list with the given options; error wrapped with "failed to list %v".
  template <apis::RegisteredList L>
  base::Error ListResources(L& list, const ListOptions& options);
  // Creates the object as it is; the record receives the server's answer.
  template <apis::RegisteredObject T>
  base::Error CreateResource(T& object, const std::string& name, const std::string& namespace_);
  // Creates an object of type given as JSON (a user's file) as it is: keys that no record
  // declares go to the server too, which options can ask to refuse the ones it does not know.
  // Returns the server's answer; errors read as CreateResource's, naming the object by its
  // own kind and apiVersion.
  base::Result<Json> CreateObject(const apis::TypeEntry& type, const Json& object, const std::string& name,
                                  const std::string& namespace_, const CreateOptions& options);
  template <apis::RegisteredObject T>
  base::Error UpdateResource(T& object, const std::string& name, const std::string& namespace_);
  // Reads the object, then sends the patch; the record receives the server's answer.
  template <apis::RegisteredObject T>
  base::Error PatchResource(T& object, const std::string& name, const std::string& namespace_, const std::string& patch,
                            const std::string& patch_type = kMergePatchType, const PollOptions* poll = nullptr);
  // Deletes the object named by its own metadata.
  template <apis::RegisteredObject T>
  base::Error DeleteResource(const T& object);
  // Polls until a read answers not found. Poll options are required ("missing pollOptions").
  // Under a dry run nothing was deleted and nothing is waited for.
  template <apis::RegisteredObject T>
  base::Error WaitForResourceDeletion(T& object, const std::string& name, const std::string& namespace_,
                                      const PostVerify<T>& check, const PollOptions* poll);

  // The operations above with the check given as nullptr or as any callable (a lambda), which
  // template argument deduction cannot turn into a PostVerify by itself.
  template <apis::RegisteredObject T, typename F>
    requires(!std::same_as<std::remove_cvref_t<F>, PostVerify<T>> && std::constructible_from<PostVerify<T>, F>)
  base::Error GetResource(T& object, const std::string& name, const std::string& namespace_, F&& check,
                          const PollOptions* poll = nullptr);
  template <apis::RegisteredList L, typename F>
    requires(!std::same_as<std::remove_cvref_t<F>, PostVerify<L>> && std::constructible_from<PostVerify<L>, F>)
  base::Error GetResourceList(L& list, const std::string& cluster_name, const std::string& namespace_, F&& check,
                              const PollOptions* poll = nullptr);
  template <apis::RegisteredObject T, typename F>
    requires(!std::same_as<std::remove_cvref_t<F>, PostVerify<T>> && std::constructible_from<PostVerify<T>, F>)
  base::Error WaitForResourceDeletion(T& object, const std::string& name, const std::string& namespace_, F&& check,
                                      const PollOptions* poll);

  // ---- Look-ups ----
  // The bytes under key in the Secret's data; always polls (default 5 s / operation time-out).
  virtual base::Result<std::string> GetSecretValue(const std::string& secret_name, const std::string& key,
                                                   const std::string& namespace_, const PollOptions* poll) = 0;
  // The key "value" of the Secret "<cluster>-kubeconfig".
  virtual base::Result<std::string> GetKubeConfigForCluster(const std::string& cluster_name,
                                                            const std::string& namespace_, const PollOptions* poll) = 0;
  // The namespace of the client's context, "default" when it names none.
  virtual base::Result<std::string> GetCurrentNamespace() = 0;
  // Fills an empty namespace with GetCurrentNamespace.
  virtual base::Error SetNamespace(std::string& namespace_) = 0;
  virtual std::string GetCurrentKubeconfigFile() = 0;
  virtual base::Result<std::string> GetCurrentKubeContext() = 0;
  virtual base::Result<std::string> GetCurrentClusterName(const std::string& context) = 0;
  virtual base::Result<std::vector<apis::capi::Cluster>> ListClusters(const std::string& namespace_) = 0;
  virtual base::Result<apis::kapp::Package> GetPackage(const std::string& name, const std::string& namespace_) = 0;
  // Waits (10 s interval; timeout zero = 1500 s) until the PackageInstall reconciled.
  virtual base::Error WaitForPackageInstall(const std::string& name, const std::string& namespace_,
                                            Duration timeout) = 0;

  virtual const Poller& poller() const = 0;

  // ---- Dry runs ----
  // The record of a dry run when this client only pretends to write; nullptr otherwise.
  virtual const DryRun* dry_run() const { return nullptr; }
  // Under a dry run: the object as this client's writes would have left it, when it wrote it.
  virtual std::optional<Json> DryRunWritten(const apis::TypeEntry& /*type*/, const std::string& /*name*/,
                                            const std::string& /*namespace_*/) const {
    return std::nullopt;
  }
};

// Connects to the API server of context (empty: the file's current context) of the kubeconfig
// file (empty: the KUBECONFIG list or ~/.kube/config), retrying as the options say.
base::Result<std::unique_ptr<Client>> NewClient(const std::string& kubeconfig_path, const std::string& context,
                                                const Options& options);

class ClusterClientFactory {
 public:
  virtual ~ClusterClientFactory() = default;
  virtual base::Result<std::unique_ptr<Client>> NewClient(const std::string& kubeconfig_path,
                                                          const std::string& context, const Options& options) = 0;
};

// The factory of real clients. A request_timeout applies to every client it makes whose
// options leave theirs unset (the --request-timeout of the command line).
std::unique_ptr<ClusterClientFactory> NewClusterClientFactory(std::optional<Duration> request_timeout = std::nullopt);

// True when err is the server's answer that the resource itself is not served (its API is not
// installed: "the server could not find the requested resource"), not that an object of it
// does not exist.
bool IsResourceNotServed(const base::Error& err);

// The reconcile check of a PackageInstall's status conditions.
base::Error VerifyPackageInstallReconciledSuccessfully(const apis::kapp::PackageInstall& install);

}  // namespace addon::clusterclient

#include "clusterclient/client_inl.h"
