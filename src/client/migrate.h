// Hand-over of an add-on installed as a kapp-controller PackageInstall on a workload cluster to
// the addon API: the PackageInstall is removed with kapp-controller's no-op deletion (its
// workload stays), its app ConfigMap is copied under the name the new installation uses, its
// values are carried over into an AddonConfig, an AddonInstall is created on the management
// cluster, and the old installation's leftovers are deleted. Steps that read or change the
// PackageInstall, ConfigMaps, Secrets and RBAC objects take the workload cluster's client;
// those that touch the addon API take the management cluster's.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "apis/core.h"
#include "apis/kapp.h"
#include "apis/rbac.h"
#include "apis/registry.h"
#include "apis/v1alpha1.h"
#include "base/error.h"
#include "base/format.h"
#include "client/records.h"
#include "clusterclient/client.h"
#include "clusterclient/poller.h"
#include "codec/json.h"
#include "log/logger.h"

namespace addon::client {

// Namespace of the app ConfigMaps of add-ons installed through the addon API.
inline constexpr std::string_view kAddonAppNamespace = "halvex-system-quib";
// Polling of the workload cluster steps: reading the app ConfigMap, the no-op deletion patch
// and its check, and each deletion wait of the clean-up.
inline constexpr clusterclient::PollOptions kMigratePoll{clusterclient::Duration(5000), clusterclient::Duration(10000)};
// The merge patch that makes kapp-controller forget a PackageInstall without deleting what it
// deployed.
inline constexpr std::string_view kNoopDeletePatch = R"({"spec": {"noopDelete": true}})";

// The hand-over on the workload cluster as it was found before anything changed.
struct WorkloadHandOver {
  // False when an earlier run already deleted the PackageInstall.
  bool delete_package_install = true;
  // The copy of the app ConfigMap under the new installation's name, not yet created.
  apis::core::ConfigMap configmap;
};

// The hand-over on the workload cluster, in two halves. The first reads and refuses, changing
// nothing: it checks the PackageInstall (or accepts that an earlier run deleted it), prepares
// the new app ConfigMap and makes sure its name is free; options.PkgiNamespace receives the
// PackageInstall's namespace. The second no-op deletes the PackageInstall and creates the
// ConfigMap.
base::Result<WorkloadHandOver> PrepareHandOverWithClient(clusterclient::Client& workload, MigratePKGIOptions& options);
base::Error ApplyHandOverWithClient(clusterclient::Client& workload, const MigratePKGIOptions& options,
                                    WorkloadHandOver& handover);
// Both halves at once.
base::Error MigratePackageInstallWithClient(clusterclient::Client& workload, MigratePKGIOptions& options);

// The one PackageInstall of that name (empty namespace: all namespaces).
base::Result<apis::kapp::PackageInstall> CheckPackageInstall(clusterclient::Client& client, const std::string& name,
                                                             const std::string& namespace_);
// The release named by the options (by name or by version), or none when neither is given.
base::Result<std::optional<apis::v1alpha1::AddonRelease>> ResolveAddonRelease(clusterclient::Client& management,
                                                                              const MigratePKGIOptions& options);
// The values for the new installation: the options' values file, else the PackageInstall's
// values Secret (options.PkgiNamespace receives the PackageInstall's namespace). None when the
// PackageInstall uses its defaults.
base::Result<std::optional<codec::Json>> ComposeDataValues(clusterclient::Client& workload,
                                                           MigratePKGIOptions& options);
// The values of the PackageInstall's single values Secret, whatever its one key is called.
base::Result<std::optional<codec::Json>> GetSecretData(clusterclient::Client& workload,
                                                       const apis::kapp::PackageInstall& install);
// YAML or JSON text as a JSON value; none for empty input.
base::Result<std::optional<codec::Json>> BytesToApiextensionsJSON(std::string_view bytes);
// Validates the values against the release's AddonConfigDefinition.
base::Error PreCheckDataValues(clusterclient::Client& management, const apis::v1alpha1::AddonRelease* release,
                               const std::optional<codec::Json>& values);
// Writes the values as JSON to a new file (mode 0600, never an existing one) in the temporary
// folder, named pattern and a random number. Returns "" when there is nothing to write.
base::Result<std::string> SaveResource(const std::string& pattern, const std::optional<codec::Json>& values);
// The copy of the PackageInstall's app ConfigMap under the new installation's name, not yet
// created.
base::Result<apis::core::ConfigMap> RenamePKGIAppConfigmap(clusterclient::Client& workload,
                                                           const MigratePKGIOptions& options);
base::Error NoopDeletePackageInstall(clusterclient::Client& workload, const std::string& name,
                                     const std::string& namespace_);
base::Error CheckPackageInstallNoopDelete(clusterclient::Client& workload, const std::string& name,
                                          const std::string& namespace_);
base::Error ApplyAppConfigmap(clusterclient::Client& workload, apis::core::ConfigMap& configmap);

// Deletes the old installation's app ConfigMap, RBAC objects, service account, values Secret
// and change-record ConfigMaps, going on past failures; a failure is reported once at the end.
base::Error DeletePkgiCreatedResources(clusterclient::Client& workload, const std::string& name,
                                       const std::string& namespace_);
// Kind name -> object name of the leftovers that kapp-controller names after the PackageInstall.
std::map<std::string, std::string> ListPkgiCreatedResources(const std::string& name, const std::string& namespace_);
// Deletes the ConfigMaps whose names begin with "<name>.app-change-"; stops at the first failure.
base::Error DeleteConfigMapsByPattern(clusterclient::Client& workload, const std::string& name,
                                      const std::string& namespace_);

// "<cluster>-<addon>": the PackageInstall name the addon API gives the new installation.
std::string getNewAddonPKGIName(const std::string& addon_name, const std::string& cluster_name);
// "<name>.app".
std::string getConfigMapName(const std::string& name);

namespace migrate_detail {
template <typename T>
constexpr std::string_view KindName() {
  return apis::TypeInfo<T>::kKind;
}
}  // namespace migrate_detail

// Deletes one leftover and waits until it is gone; an object that is already gone counts as
// deleted.
template <apis::RegisteredObject T>
base::Error deletePkgiResource(clusterclient::Client& client, T object, const std::string& name,
                               const std::string& namespace_) {
  const std::string_view kind = migrate_detail::KindName<T>();
  object.metadata.name = name;
  // Cluster-scoped leftovers (the RBAC objects) have no namespace; the namespace still names
  // the installation in the messages.
  object.metadata.namespace_ = apis::TypeInfo<T>::kNamespaced ? namespace_ : std::string();
  if (base::Error err = client.DeleteResource(object)) {
    if (base::IsNotFound(err)) {
      log::Infof("%s %s under namespace %s has been deleted", kind, name, namespace_);
      return base::Ok();
    }
    return base::Wrapf(err, "unable to delete %s Resource %s:%s", kind, name, namespace_);
  }
  // A dry run deleted nothing and waits for nothing.
  if (client.dry_run() != nullptr) return base::Ok();
  log::Infof("Waiting for deleting %s %s under namespace %s", kind, name, namespace_);
  if (base::Error err = client.WaitForResourceDeletion(object, name, namespace_, {}, &kMigratePoll)) {
    log::Warningf("Failed to delete %s %s under namespace %s. Please delete it manually", kind, name, namespace_);
    return err;
  }
  log::Infof("%s %s under namespace %s has been deleted", kind, name, namespace_);
  return base::Ok();
}

// The check that the no-op deletion took: spec.noopDelete is true.
template <apis::RegisteredObject T>
base::Error VerifyPackageInstallNoopDelete(const T& object) {
  if constexpr (std::is_same_v<T, apis::kapp::PackageInstall>) {
    if (object.spec.noop_delete) return base::Ok();
    return base::Errorf("noopDelete is not set to true for packageInstall %s/%s", object.metadata.namespace_,
                        object.metadata.name);
  } else {
    return base::Errorf("invalid type: %s during verifying the packageInstall noopDelete field",
                        apis::PrintedTypeName<T>());
  }
}

}  // namespace addon::client
