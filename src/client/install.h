// Installing an add-on on a workload cluster: the AddonInstall that selects the cluster (owned
// by its Cluster API Cluster), the AddonConfig that carries a values file, the release look-up
// shared with upgrade and migration, and the readiness waits offered for installs.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>

#include "apis/v1alpha1.h"
#include "base/error.h"
#include "base/format.h"
#include "client/plans.h"
#include "client/records.h"
#include "clusterclient/client.h"
#include "clusterclient/poller.h"
#include "codec/json.h"

namespace addon::client {

// Every add-on wait polls at this interval.
inline constexpr clusterclient::Duration kAddonWaitInterval{10'000};
// How long the read-back of a freshly created AddonConfig may take.
inline constexpr clusterclient::Duration kAddonConfigReadBackTimeout{600'000};

// Creates the AddonConfig (values file with a version or release name) and the AddonInstall
// in options.Namespace, which must be filled in.
base::Error CreateAddonInstallWithClusterClient(clusterclient::Client& client,
                                                const CreateAddonInstallOptions& options);

// The two halves of CreateAddonInstallWithClusterClient: the reads and checks (the cluster,
// the add-on, the release, the values file), then the AddonConfig and AddonInstall. The plan's
// client member is not used.
base::Result<AddonInstallPlan> PrepareAddonInstallWithClusterClient(clusterclient::Client& client,
                                                                    const CreateAddonInstallOptions& options);
base::Error ApplyAddonInstallWithClusterClient(clusterclient::Client& client, const AddonInstallPlan& plan);

// The release named release_name (checked against addon_name and version when they are not
// empty), or without a name the first release in list order of addon_name with exactly that
// version. Catalogue reads go to the public namespace only.
base::Result<apis::v1alpha1::AddonRelease> GetAddonReleaseWithClusterClient(clusterclient::Client& client,
                                                                            const std::string& release_name,
                                                                            const std::string& addon_name,
                                                                            const std::string& version);

// Creates the AddonConfig "<cluster>-<addon>" holding the values file as JSON, waits until it
// can be read back, and returns its name.
base::Result<std::string> CreateAddonConfigWithClusterClient(clusterclient::Client& client,
                                                             const CreateAddonInstallOptions& options);

// The same with values already composed.
base::Result<std::string> CreateAddonConfigWithValues(clusterclient::Client& client,
                                                      const CreateAddonInstallOptions& options, codec::Json values);

// The AddonInstall record to create, without its owner reference. The texts are those of
// CreateAddonInstallOptions, in the same order; version and config_file are not used.
apis::v1alpha1::AddonInstall composeAddonInstallObject(const std::string& addon_name, const std::string& version,
                                                       const std::string& release_name,
                                                       const std::string& release_namespace,
                                                       const std::string& config_name, const std::string& cluster_name,
                                                       const std::string& namespace_, const std::string& config_file);

// "<addon>-<cluster>".
std::string getAddonInstallName(const std::string& addon_name, const std::string& cluster_name);

// Waits until the install reconciled, its ClusterAddon is ready and, when one is in effect,
// its AddonConfig is ready.
base::Error WaitAddonInstallReady(clusterclient::Client& client, const CreateAddonInstallOptions& options,
                                  clusterclient::Duration timeout);
base::Error WaitForAddonInstall(clusterclient::Client& client, const std::string& name, const std::string& namespace_,
                                clusterclient::Duration timeout);
base::Error WaitForClusterAddon(clusterclient::Client& client, const std::string& name, const std::string& namespace_,
                                clusterclient::Duration timeout);
base::Error WaitForAddonConfig(clusterclient::Client& client, const std::string& name, const std::string& namespace_,
                               clusterclient::Duration timeout);

// The checks the waits poll. Each decides on the first condition of its type; handed a record of
// another kind it fails with "invalid type: <record type> during <check>".
namespace install_detail {
template <typename T>
base::Error VerifyCondition(const T& object, std::string_view type, std::string_view failed_format,
                            std::string_view waiting_format) {
  const apis::meta::Condition* c = apis::meta::FindCondition(GetConditions(object), type);
  if (c == nullptr) return base::Errorf(waiting_format, object.metadata.name);
  // A condition written for an older generation of the object says nothing yet about the
  // change just made (an update waits for the platform to look at it first).
  if (c->observed_generation != 0 && c->observed_generation < object.metadata.generation) {
    return base::Errorf(waiting_format, object.metadata.name);
  }
  if (c->status == apis::meta::kConditionTrue) return base::Ok();
  return base::Errorf(failed_format, object.metadata.name, c->message);
}

// VerifyCondition for a record of kind Want; check names the check in the error for any other.
template <typename Want, typename T>
base::Error VerifyConditionOf(const T& object, std::string_view check, std::string_view type,
                              std::string_view failed_format, std::string_view waiting_format) {
  if constexpr (std::is_same_v<T, Want>) {
    return VerifyCondition(object, type, failed_format, waiting_format);
  } else {
    return base::Errorf("invalid type: %s during %s", apis::PrintedTypeName<T>(), check);
  }
}
}  // namespace install_detail

template <apis::RegisteredObject T>
base::Error VerifyAddonInstallReconciled(const T& object) {
  return install_detail::VerifyConditionOf<apis::v1alpha1::AddonInstall>(
      object, "VerifyAddonInstallReconciled", apis::v1alpha1::kReconciledCondition,
      "failed to deploy AddonInstall %s, reason: %s", "waiting for AddonInstall '%s' to be ready");
}

template <apis::RegisteredObject T>
base::Error VerifyClusterAddonReady(const T& object) {
  return install_detail::VerifyConditionOf<apis::v1alpha1::ClusterAddon>(
      object, "VerifyClusterAddonReady", apis::v1alpha1::kReadyCondition,
      "failed to deploy ClusterAddon: %s, reason: %s", "waiting for ClusterAddon '%s' to be ready");
}

template <apis::RegisteredObject T>
base::Error VerifyAddonConfigReady(const T& object) {
  return install_detail::VerifyConditionOf<apis::v1alpha1::AddonConfig>(
      object, "VerifyAddonConfigReady", apis::v1alpha1::kReadyCondition, "failed to deploy AddonConfig: %s, reason: %s",
      "waiting for AddonConfig '%s' to be ready");
}

}  // namespace addon::client
