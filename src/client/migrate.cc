// Migration of a kapp-controller PackageInstall to an AddonInstall.
#include "client/migrate.h"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "apis/core.h"
#include "apis/kapp.h"
#include "apis/meta.h"
#include "apis/rbac.h"
#include "apis/v1alpha1.h"
#include "base/error.h"
#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"
#include "client/access.h"
#include "client/catalogue.h"
#include "client/change_record.h"
#include "client/install.h"
#include "client/quib_client.h"
#include "client/values.h"
#include "codec/json.h"
#include "codec/yaml.h"
#include "log/logger.h"

namespace addon::client {

namespace {

namespace v1 = apis::v1alpha1;
namespace kapp = apis::kapp;
namespace core = apis::core;
namespace rbac = apis::rbac;

// A JSON null carries no values: it is what an empty or comment-only document converts to.
bool HasValues(const std::optional<codec::Json>& values) { return values.has_value() && !values->is_null(); }

// The not-found answer the API gives for a PackageInstall, so that callers can test it like
// any other API not-found error.
base::Error PackageInstallNotFound(const std::string& name) {
  const auto entry = apis::EntryOf<kapp::PackageInstall>();
  base::Error err(base::Sprintf("%s %q not found", entry.GroupResource(), name));
  base::ApiStatus status;
  status.code = 404;
  status.reason = "NotFound";
  status.name = name;
  status.group = std::string(entry.group);
  status.kind = std::string(entry.plural);
  err.SetStatus(std::move(status));
  return err;
}

// True only for CheckPackageInstall's own answer that no PackageInstall has the name, not for
// a not-found status of the list call itself (kapp-controller's API missing, for example).
bool IsPackageInstallGone(const base::Error& err) { return base::IsNotFound(err) && err.cause() == nullptr; }

// What a value that is not a mapping holds, as a values file's error says it.
std::string DescribeNonMapping(const codec::Json& value) {
  std::string type = value.type_name();
  return std::string("the values Secret holds ") + (type[0] == 'a' ? "an " : "a ") + type;
}

// Refuses with taken when an object of that name exists, and when that cannot be told.
template <apis::RegisteredObject T>
base::Error RefuseIfExists(clusterclient::Client& client, const std::string& name, const std::string& namespace_,
                           base::Error taken) {
  T object;
  base::Error err = client.GetResource(object, name, namespace_);
  if (!err) return taken;
  if (base::IsNotFound(err)) return base::Ok();
  return base::Wrapf(err, "unable to check whether %s %s under namespace %s exists", apis::TypeInfo<T>::kKind, name,
                     namespace_);
}

bool ReconcileSucceeded(const kapp::PackageInstall& install) {
  for (const kapp::Condition& c : install.status.conditions) {
    if (c.type == kapp::kReconcileSucceeded && c.status == apis::meta::kConditionTrue) return true;
  }
  return false;
}

}  // namespace

std::string getNewAddonPKGIName(const std::string& addon_name, const std::string& cluster_name) {
  return base::Sprintf("%s-%s", cluster_name, addon_name);
}

std::string getConfigMapName(const std::string& name) { return base::Sprintf("%s.app", name); }

base::Result<kapp::PackageInstall> CheckPackageInstall(clusterclient::Client& client, const std::string& name,
                                                       const std::string& namespace_) {
  kapp::PackageInstallList list;
  clusterclient::ListOptions options;
  options.namespace_ = namespace_;
  if (base::Error err = client.ListResources(list, options)) {
    return base::Fail(base::Wrapf(err, "failed to list PackageInstalls %s", name));
  }
  std::vector<kapp::PackageInstall> matches;
  for (kapp::PackageInstall& item : list.items) {
    if (item.metadata.name == name) matches.push_back(std::move(item));
  }
  if (matches.empty()) return base::Fail(PackageInstallNotFound(name));
  if (matches.size() > 1) {
    return base::Fail(
        base::Errorf("%d PackageInstall(s) found with name %s and namespace %s", matches.size(), name, namespace_));
  }
  return std::move(matches.front());
}

base::Result<std::optional<v1::AddonRelease>> ResolveAddonRelease(clusterclient::Client& management,
                                                                  const MigratePKGIOptions& options) {
  if (options.Version.empty() && options.AddonReleaseName.empty()) return std::optional<v1::AddonRelease>();
  base::Result<v1::AddonRelease> release =
      GetAddonReleaseWithClusterClient(management, options.AddonReleaseName, options.AddonName, options.Version);
  if (!release) return base::Fail(base::Wrapf(release.error(), "failed to resolve add-on %s", options.AddonName));
  return std::optional<v1::AddonRelease>(std::move(*release));
}

base::Result<std::optional<codec::Json>> BytesToApiextensionsJSON(std::string_view bytes) {
  if (bytes.empty()) return std::optional<codec::Json>();
  base::Result<codec::Json> json = codec::yaml::YAMLToJSON(bytes, false);
  if (!json) return base::Fail(base::Wrap(json.error(), "failed to convert to JSON"));
  return std::optional<codec::Json>(std::move(*json));
}

base::Result<std::optional<codec::Json>> GetSecretData(clusterclient::Client& workload,
                                                       const kapp::PackageInstall& install) {
  const std::string& name = install.metadata.name;
  const std::string& ns = install.metadata.namespace_;
  if (install.spec.values.empty()) {
    log::Infof("PackageInstall %s:%s uses the default configuration", name, ns);
    return std::optional<codec::Json>();
  }
  if (install.spec.values.size() != 1) {
    return base::Fail(base::Errorf("expected 1 values reference, found %d", install.spec.values.size()));
  }
  const kapp::PackageInstallValues& entry = install.spec.values.front();
  if (!entry.secret_ref.has_value()) return base::Fail(base::Errorf("values do not reference a Secret"));

  core::Secret secret;
  if (base::Error err = workload.GetResource(secret, entry.secret_ref->name, ns)) {
    return base::Fail(base::Wrap(err, "failed to get Secret resource"));
  }
  // kapp-controller reads every key of the Secret as a values file; a Secret with several
  // keys was written by hand and cannot be carried over as one document.
  if (secret.data.size() != 1) {
    return base::Fail(base::Errorf("manually created values Secret has %d keys", secret.data.size()));
  }
  const apis::Bytes& raw = secret.data.begin()->second;
  return BytesToApiextensionsJSON(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()));
}

base::Result<std::optional<codec::Json>> ComposeDataValues(clusterclient::Client& workload,
                                                           MigratePKGIOptions& options) {
  if (!options.ConfigFile.empty()) {
    base::Result<codec::Json> values = composeAddonConfigJSON(options.ConfigFile);
    if (!values) return base::Fail(values.error());
    return std::optional<codec::Json>(std::move(*values));
  }
  base::Result<kapp::PackageInstall> install = CheckPackageInstall(workload, options.PkgiName, options.PkgiNamespace);
  if (!install) return base::Fail(install.error());
  log::Infof("Reading data configurations for PackageInstall %s in namespace %s", install->metadata.name,
             install->metadata.namespace_);
  options.PkgiNamespace = install->metadata.namespace_;
  base::Result<std::optional<codec::Json>> values = GetSecretData(workload, *install);
  if (!values) {
    return base::Fail(base::Wrap(values.error(),
                                 "failed to get PackageInstall configurations. Please use -f to run migrate command"));
  }
  if (!HasValues(*values)) {
    log::Infof("No data values for PackageInstall %s:%s. Using default values configuration", options.PkgiName,
               options.PkgiNamespace);
  }
  return values;
}

base::Error PreCheckDataValues(clusterclient::Client& management, const v1::AddonRelease* release,
                               const std::optional<codec::Json>& values) {
  if (release == nullptr) return base::Errorf("addonRelease is nil: cannot perform PreCheckDataValues");
  if (!release->spec.addon_config_definition_ref.has_value()) {
    return base::Errorf(
        "AddonConfigDefinition not found for AddonRelease %s. Please check the addon release is correct",
        release->metadata.name);
  }
  const v1::AddonConfigDefinitionRef& ref = *release->spec.addon_config_definition_ref;
  return ValidateCustomAddonConfigWithClient(management, values, ref.name, ref.namespace_);
}

base::Result<std::string> SaveResource(const std::string& pattern, const std::optional<codec::Json>& values) {
  if (!HasValues(values)) {
    log::Infof("No configuration data provided, skipping save for %s", pattern);
    return std::string();
  }
  // The pattern is made of object names; it must name a file in the temporary folder, not a
  // path elsewhere.
  if (pattern.find('/') != std::string::npos) {
    return base::Fail(base::Wrap(base::Error("pattern contains path separator"), "error while creating temp file"));
  }
  // A new file of its own, mode 0600: the values may hold secrets of the old values Secret.
  // The name is claimed first (an empty file); the values then replace it whole, so the file
  // never holds part of them.
  base::Result<std::string> path = base::CreateTemp("", pattern);
  if (!path) return base::Fail(base::Wrap(path.error(), "error while creating temp file"));
  base::Result<std::string> text = codec::EncodeJSON(*values);
  if (!text) return base::Fail(base::Wrap(text.error(), "error while writing JSON to file"));
  if (base::Error err = base::WritePrivateFile(*path, *text + "\n")) {
    return base::Fail(base::Wrap(err, "error while writing JSON to file"));
  }
  return *path;
}

base::Result<core::ConfigMap> RenamePKGIAppConfigmap(clusterclient::Client& workload,
                                                     const MigratePKGIOptions& options) {
  const std::string old_name = getConfigMapName(options.PkgiName);
  core::ConfigMap old_configmap;
  if (base::Error err = workload.GetResource(old_configmap, old_name, options.PkgiNamespace, {}, &kMigratePoll)) {
    return base::Fail(
        base::Wrapf(err, "unable to get the ConfigMap %s under namespace %s", old_name, options.PkgiNamespace));
  }
  // Only what kapp-controller needs to adopt the deployed resources: no owner references, no
  // resource version, nothing the server set.
  core::ConfigMap configmap;
  configmap.metadata.name = getConfigMapName(getNewAddonPKGIName(options.AddonName, options.ClusterName));
  configmap.metadata.namespace_ = std::string(kAddonAppNamespace);
  configmap.metadata.labels = old_configmap.metadata.labels;
  configmap.metadata.annotations = old_configmap.metadata.annotations;
  configmap.data = old_configmap.data;
  return configmap;
}

base::Error CheckPackageInstallNoopDelete(clusterclient::Client& workload, const std::string& name,
                                          const std::string& namespace_) {
  kapp::PackageInstall install;
  if (base::Error err = workload.GetResource(
          install, name, namespace_,
          clusterclient::PostVerify<kapp::PackageInstall>(VerifyPackageInstallNoopDelete<kapp::PackageInstall>),
          &kMigratePoll)) {
    return base::Wrapf(err, "failed to validate the packageInstall %s/%s noopDelete field", namespace_, name);
  }
  return base::Ok();
}

base::Error NoopDeletePackageInstall(clusterclient::Client& workload, const std::string& name,
                                     const std::string& namespace_) {
  kapp::PackageInstall install;
  if (base::Error err = workload.PatchResource(install, name, namespace_, std::string(kNoopDeletePatch),
                                               clusterclient::kMergePatchType, &kMigratePoll)) {
    return base::Wrapf(err, "unable to patch the packageInstall %s/%s with noopDelete", namespace_, name);
  }
  // Deleting before kapp-controller has seen the flag would take the workload with it.
  if (base::Error err = CheckPackageInstallNoopDelete(workload, name, namespace_)) return err;
  kapp::PackageInstall target;
  target.metadata.name = name;
  target.metadata.namespace_ = namespace_;
  if (base::Error err = workload.DeleteResource(target)) {
    return base::Wrapf(err, "failed to delete the packageInstall %s/%s", namespace_, name);
  }
  return base::Ok();
}

base::Error ApplyAppConfigmap(clusterclient::Client& workload, core::ConfigMap& configmap) {
  const std::string name = configmap.metadata.name;
  const std::string ns = configmap.metadata.namespace_;
  if (base::Error err = workload.CreateResource(configmap, name, ns)) {
    if (base::IsAlreadyExists(err)) {
      return base::Errorf("new ConfigMap %s has existed. Please check it and try to use 'plenx addon install'", name);
    }
    return base::Wrapf(err, "failed to apply the new ConfigMap %s under namespace %s", name, ns);
  }
  return base::Ok();
}

base::Result<WorkloadHandOver> PrepareHandOverWithClient(clusterclient::Client& workload, MigratePKGIOptions& options) {
  WorkloadHandOver handover;
  base::Result<kapp::PackageInstall> install = CheckPackageInstall(workload, options.PkgiName, options.PkgiNamespace);
  if (!install) {
    if (!IsPackageInstallGone(install.error())) return base::Fail(install.error());
    if (options.PkgiNamespace.empty()) {
      return base::Fail(base::Errorf(
          "packageInstall %s has been deleted. Please specify --existing-package-install-namespace if you want to "
          "continue migration",
          options.PkgiName));
    }
    // An earlier run got past the deletion; go on from the ConfigMap copy.
    handover.delete_package_install = false;
  } else {
    if (!ReconcileSucceeded(*install)) {
      return base::Fail(base::Errorf("unable to migrate for packageInstall %s/%s is not in ReconcileSucceeded status",
                                     install->metadata.namespace_, install->metadata.name));
    }
    options.PkgiNamespace = install->metadata.namespace_;
  }

  base::Result<core::ConfigMap> configmap = RenamePKGIAppConfigmap(workload, options);
  if (!configmap) return base::Fail(configmap.error());
  handover.configmap = std::move(*configmap);
  // Found only when creating it, a taken name would stop the hand-over after the
  // PackageInstall is gone.
  const std::string& name = handover.configmap.metadata.name;
  if (base::Error err = RefuseIfExists<core::ConfigMap>(
          workload, name, handover.configmap.metadata.namespace_,
          base::Errorf("new ConfigMap %s has existed. Please check it and try to use 'plenx addon install'", name))) {
    return base::Fail(err);
  }
  return handover;
}

base::Error ApplyHandOverWithClient(clusterclient::Client& workload, const MigratePKGIOptions& options,
                                    WorkloadHandOver& handover) {
  if (handover.delete_package_install) {
    if (base::Error err = NoopDeletePackageInstall(workload, options.PkgiName, options.PkgiNamespace)) return err;
  }
  return ApplyAppConfigmap(workload, handover.configmap);
}

base::Error MigratePackageInstallWithClient(clusterclient::Client& workload, MigratePKGIOptions& options) {
  base::Result<WorkloadHandOver> handover = PrepareHandOverWithClient(workload, options);
  if (!handover) return handover.error();
  return ApplyHandOverWithClient(workload, options, *handover);
}

std::map<std::string, std::string> ListPkgiCreatedResources(const std::string& name, const std::string& namespace_) {
  return {
      {"ConfigMap", getConfigMapName(name)},
      {"ClusterRole", base::Sprintf("%s-%s-cluster-role", name, namespace_)},
      {"ClusterRoleBinding", base::Sprintf("%s-%s-cluster-rolebinding", name, namespace_)},
      {"ServiceAccount", base::Sprintf("%s-%s-sa", name, namespace_)},
      {"Secret", base::Sprintf("%s-%s-values", name, namespace_)},
  };
}

base::Error DeleteConfigMapsByPattern(clusterclient::Client& workload, const std::string& name,
                                      const std::string& namespace_) {
  core::ConfigMapList list;
  clusterclient::ListOptions options;
  options.namespace_ = namespace_;
  if (base::Error err = workload.ListResources(list, options)) {
    return base::Wrapf(err, "failed to list ConfigMaps contains %s under namespace %s",
                       base::Sprintf("%s.app-change-.*", name), namespace_);
  }
  // A literal prefix: the change records of another PackageInstall whose name merely ends
  // with this one, or has another character in place of the point, are not ours.
  const std::string prefix = name + ".app-change-";
  for (const core::ConfigMap& item : list.items) {
    if (!base::HasPrefix(item.metadata.name, prefix)) continue;
    if (base::Error err = deletePkgiResource(workload, core::ConfigMap{}, item.metadata.name, namespace_)) {
      log::Warningf("Failed to delete ConfigMap %s under namespace %s. Please delete it manually", item.metadata.name,
                    namespace_);
      return err;
    }
  }
  return base::Ok();
}

base::Error DeletePkgiCreatedResources(clusterclient::Client& workload, const std::string& name,
                                       const std::string& namespace_) {
  std::map<std::string, std::string> names = ListPkgiCreatedResources(name, namespace_);
  std::vector<base::Error> errors;
  auto collect = [&errors](base::Error err) {
    if (err) errors.push_back(std::move(err));
  };
  collect(deletePkgiResource(workload, core::ConfigMap{}, names["ConfigMap"], namespace_));
  collect(deletePkgiResource(workload, rbac::ClusterRole{}, names["ClusterRole"], namespace_));
  collect(deletePkgiResource(workload, rbac::ClusterRoleBinding{}, names["ClusterRoleBinding"], namespace_));
  collect(deletePkgiResource(workload, core::ServiceAccount{}, names["ServiceAccount"], namespace_));
  collect(deletePkgiResource(workload, core::Secret{}, names["Secret"], namespace_));
  collect(DeleteConfigMapsByPattern(workload, name, namespace_));
  if (errors.empty()) return base::Ok();
  log::Error(base::Join(errors), "errors occurred while clearing PackageInstall Created Resources");
  return base::Errorf(
      "migration finished with errors. Some resources failed to be deleted. Please delete them manually");
}

namespace {

// The install of the migrated add-on, read and checked before anything changes: the Cluster,
// the add-on and the release as an install reads them, and that the names of the new
// AddonInstall and (with values to apply) AddonConfig are free. values: those a release takes.
base::Result<AddonInstallPlan> PrepareMigratedInstall(clusterclient::Client& management,
                                                      const MigratePKGIOptions& options,
                                                      const std::string& release_name,
                                                      const std::optional<codec::Json>& values) {
  CreateAddonInstallOptions install_options;
  install_options.AddonName = options.AddonName;
  install_options.Version = options.Version;
  install_options.AddonReleaseName = release_name;
  install_options.ClusterName = options.ClusterName;
  install_options.Namespace = options.Namespace;
  // The values are composed already: the plan reads no file.
  base::Result<AddonInstallPlan> plan = PrepareAddonInstallWithClusterClient(management, install_options);
  if (!plan) return plan;
  plan->options.ConfigFile = options.ConfigFile;
  if (plan->release && HasValues(values)) plan->values = *values;

  const std::string install_name = getAddonInstallName(options.AddonName, options.ClusterName);
  if (base::Error err = RefuseIfExists<v1::AddonInstall>(
          management, install_name, options.Namespace,
          base::Errorf("AddonInstall %s under namespace %s already exists: addon %s is already installed in the "
                       "cluster %s",
                       install_name, options.Namespace, options.AddonName, options.ClusterName))) {
    return base::Fail(err);
  }
  if (plan->values) {
    // The name an install gives the AddonConfig of its values.
    const std::string config_name = base::Sprintf("%s-%s", options.ClusterName, options.AddonName);
    if (base::Error err = RefuseIfExists<v1::AddonConfig>(
            management, config_name, options.Namespace,
            base::Errorf("AddonConfig %s under namespace %s already exists: the migration creates it with the "
                         "values of addon %s. Please check it and delete it if it is not in use",
                         config_name, options.Namespace, options.AddonName))) {
      return base::Fail(err);
    }
  }
  return plan;
}

}  // namespace

base::Error QuibClient::MigratePackageInstall(MigratePKGIOptions options) const {
  auto management = getClusterClient();
  if (!management) {
    return base::Wrapf(management.error(), "when migrating installed pkgi %s to addon %s for cluster %s",
                       options.PkgiName, options.AddonName, options.ClusterName);
  }
  clusterclient::Client& mgmt = **management;

  if (base::Error err = DefaultToCurrentNamespace(mgmt, options.Namespace)) return err;

  if (auto addon = GetAddonObjectsWithClient(mgmt, options.AddonName); !addon) {
    return WrapReadOfExisting(addon.error(), base::Sprintf("addon %s does not exist", options.AddonName),
                              base::Sprintf("unable to read addon %s", options.AddonName));
  }

  base::Result<std::optional<v1::AddonRelease>> release = ResolveAddonRelease(mgmt, options);
  if (!release) return base::Wrap(release.error(), "failed to resolve addon release");
  const v1::AddonRelease* resolved = release->has_value() ? &**release : nullptr;
  const std::string release_name = resolved != nullptr ? resolved->metadata.name : std::string();

  base::Result<WorkloadClusterClient> workload = getWorkloadClusterClient(options.ClusterName, options.Namespace);
  if (!workload) {
    return base::Wrapf(workload.error(), "unable to get clusterclient for cluster %s under namespace %s",
                       options.ClusterName, options.Namespace);
  }
  clusterclient::Client& wl = workload->client();

  base::Result<std::optional<codec::Json>> values = ComposeDataValues(wl, options);
  if (!values) return base::Wrap(values.error(), "failed to compose addon data values");
  const bool carried_over = options.ConfigFile.empty() && HasValues(*values);

  // An add-on installed without a release takes no values, and the clean-up deletes the
  // PackageInstall's values Secret: going on would lose the values. Refused before anything
  // changes.
  if (resolved == nullptr && HasValues(*values)) {
    if (!options.ConfigFile.empty()) {
      return base::Errorf(
          "the configuration values in %s would not be applied to addon %s without a release: "
          "please name the release with --version or --addon-release-name",
          options.ConfigFile, options.AddonName);
    }
    return base::Errorf(
        "PackageInstall %s/%s has configuration values, which would be lost: an addon installed "
        "without a release takes no values. Please name the release to migrate to with --version "
        "or --addon-release-name",
        options.PkgiNamespace, options.PkgiName);
  }
  // An AddonConfig holds a mapping of keys to values, as a values file must.
  if (carried_over && !(*values)->is_object()) {
    return base::Errorf("the values of PackageInstall %s/%s cannot be carried over: they must be a YAML mapping, %s",
                        options.PkgiNamespace, options.PkgiName, DescribeNonMapping(**values));
  }

  if (resolved == nullptr) {
    log::Warningf(
        "Warning: Data values are not validated because neither --version nor --addon-release-name was "
        "specified\n");
  } else if (HasValues(*values)) {
    if (base::Error err = PreCheckDataValues(mgmt, resolved, *values)) {
      return base::Wrapf(err, "failed during pre-check of data values for addon %s", release_name);
    }
  } else {
    log::Infof("No configuration values found — skipping pre-check validation for PackageInstall %s", options.PkgiName);
  }

  // Every check that can refuse the migration comes before its first change, on both clusters:
  // found after the PackageInstall is gone, a refusal would leave the add-on half migrated.
  base::Result<WorkloadHandOver> handover = PrepareHandOverWithClient(wl, options);
  if (!handover) return handover.error();
  base::Result<AddonInstallPlan> install =
      PrepareMigratedInstall(mgmt, options, release_name, resolved != nullptr ? *values : std::optional<codec::Json>());
  if (!install) return install.error();

  // The values carried over from the PackageInstall's Secret, saved where a re-run can find
  // them: once the PackageInstall is deleted they can no longer be read from the cluster. A dry
  // run deletes nothing and keeps no file.
  std::string saved_file;
  std::string saved_note;
  if (options.ConfigFile.empty()) {
    if (!carried_over) {
      log::Infof("Skipping config file save — no configuration data to persist for PackageInstall %s",
                 options.PkgiName);
    } else if (mgmt.dry_run() != nullptr) {
      log::Infof("Configurations for PackageInstall %s would be saved to a new temporary file", options.PkgiName);
    } else {
      base::Result<std::string> path =
          SaveResource(base::Sprintf("%s-%s-config", options.PkgiName, options.PkgiNamespace), *values);
      if (!path) {
        return base::Wrapf(path.error(), "failed to save configurations for PackageInstall %s", options.PkgiName);
      }
      log::Infof("Configurations for PackageInstall %s saved to %s", options.PkgiName, *path);
      saved_file = *path;
      options.ConfigFile = *path;
      install->options.ConfigFile = *path;
      // Said after an interrupt as well, which ends the command without an error.
      saved_note = base::Sprintf("the values of PackageInstall %s/%s are saved in %s", options.PkgiNamespace,
                                 options.PkgiName, saved_file);
      Changes().AddNote(saved_note);
    }
  }

  // A failure from here on leaves what was done so far: the error says what that is and where
  // the values are.
  const size_t first_change = Changes().Mark();
  auto with_progress = [&](base::Error err) {
    std::string changed = Changes().ChangesSince(first_change);
    std::string note = changed.empty() ? "nothing was changed on the clusters" : "changed so far: " + changed;
    if (!saved_note.empty()) {
      note += "; " + saved_note;
    } else if (changed.empty()) {
      return err;
    }
    return base::WithNote(err, note);
  };
  if (base::Error err = ApplyHandOverWithClient(wl, options, *handover)) return with_progress(err);
  if (base::Error err = ApplyAddonInstallWithClusterClient(mgmt, *install)) return with_progress(err);

  if (base::Error err = DeletePkgiCreatedResources(wl, options.PkgiName, options.PkgiNamespace)) return err;

  // The saved file holds what may be secrets; once the values live in the AddonConfig it has
  // served its purpose. (Values are saved only when a release takes them, see above.)
  if (!saved_file.empty()) {
    if (base::Error err = base::RemoveFile(saved_file)) {
      log::Warningf("unable to remove the saved configurations %s: %s", saved_file, err.Text());
    } else {
      Changes().DropNote(saved_note);
      log::V(4).Infof("Removed the saved configurations %s of PackageInstall %s", saved_file, options.PkgiName);
    }
  }
  return base::Ok();
}

}  // namespace addon::client
