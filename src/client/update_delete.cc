#include "client/update_delete.h"

#include <utility>

#include "apis/meta.h"
#include "base/format.h"
#include "base/interrupt.h"
#include "client/access.h"
#include "client/catalogue.h"
#include "client/conflict_retry.h"
#include "client/install.h"
#include "client/quib_client.h"
#include "client/values.h"
#include "codec/json.h"
#include "kube/merge_patch.h"
#include "log/logger.h"

namespace addon::client {

namespace v1 = apis::v1alpha1;

namespace {

// An absent or empty status.addonConfigName both mean that no configuration is in effect.
bool HasConfigName(const v1::ClusterAddon& cluster_addon) {
  return cluster_addon.status.addon_config_name.has_value() && !cluster_addon.status.addon_config_name->empty();
}

// Replaces the values of the AddonConfig as read. Everything else stays as read, resource
// version included, so that a change made by someone else since the read is never lost: the
// server refuses the write, and it is made again on a fresh read only when the values in use
// are still those that were read.
base::Error WriteValues(clusterclient::Client& client, const v1::AddonConfig& read, const codec::Json& values,
                        bool shown) {
  ReadModifyWrite<v1::AddonConfig> change;
  change.first = &read;
  change.shown = shown;
  auto values_of = [](const v1::AddonConfig& config) { return config.spec.values.value_or(codec::Json()); };
  change.unchanged = [&](const v1::AddonConfig& first, const v1::AddonConfig& fresh) {
    return SameJSON(values_of(first), values_of(fresh));
  };
  change.done = [&](const v1::AddonConfig& fresh) { return SameJSON(values_of(fresh), values); };
  change.write = [&](const v1::AddonConfig& current) {
    v1::AddonConfig config = current;
    config.spec.values = values;
    return client.UpdateResource(config, current.metadata.name, current.metadata.namespace_);
  };
  return WriteRetryingConflicts(client, change);
}

codec::Json ReleaseFilterOf(const v1::AddonInstall& install) {
  return install.spec.release_filter ? ToJSON(*install.spec.release_filter) : codec::Json();
}

// Points the install at the new release: a merge patch carrying the install's whole spec as
// read with the plan's release filter, and the resourceVersion of that read as a
// precondition, so that the copy never overwrites a change made since. After a conflict the
// patch is made again from a fresh read, as long as its release filter is still the one read
// first (the new filter was computed from it).
base::Error ApplyUpgrade(clusterclient::Client& client, const AddonUpdatePlan& plan) {
  ReadModifyWrite<v1::AddonInstall> change;
  change.first = &*plan.install;
  change.shown = plan.shown;
  change.unchanged = [](const v1::AddonInstall& first, const v1::AddonInstall& fresh) {
    return SameJSON(ReleaseFilterOf(first), ReleaseFilterOf(fresh));
  };
  change.done = [&](const v1::AddonInstall& fresh) {
    const codec::Json filter = ReleaseFilterOf(fresh);
    return SameJSON(kube::ApplyMergePatch(filter, ReleaseFilterOf(plan.patch)), filter);
  };
  change.write = [&](const v1::AddonInstall& current) -> base::Error {
    // Never on behalf of one cluster while the install serves others.
    if (base::Error err = CheckAddonInstallSelectors(current.spec.clusters, plan.options.ClusterName)) {
      return base::Wrapf(err, "failed to upgrade the installed addon %s for AddonInstall %s", plan.options.AddonName,
                         current.metadata.name);
    }
    v1::AddonInstall patch;
    patch.metadata.resource_version = current.metadata.resource_version;
    patch.spec = current.spec;
    patch.spec.release_filter = plan.patch.spec.release_filter;
    auto text = codec::EncodeJSON(ToJSON(patch));
    if (!text) return text.error();
    v1::AddonInstall target = current;
    return client.PatchResource(target, current.metadata.name, current.metadata.namespace_, *text,
                                clusterclient::kMergePatchType, nullptr);
  };
  return WriteRetryingConflicts(client, change);
}

}  // namespace

base::Result<AddonUpdatePlan> QuibClient::PrepareAddonUpdate(UpdateAddonInstallOptions options) const {
  return preparePlan(options,
                     base::Sprintf("unable to get cluster client while updating addon %s in the cluster %s under "
                                   "namespace %s",
                                   options.AddonName, options.ClusterName, options.Namespace),
                     PrepareAddonUpdateWithClient);
}

base::Error QuibClient::ApplyAddonUpdate(const AddonUpdatePlan& plan) const {
  return ApplyAddonUpdateWithClient(*plan.client, plan);
}

base::Error QuibClient::UpdateAddonInstall(UpdateAddonInstallOptions options) const {
  auto plan = PrepareAddonUpdate(std::move(options));
  if (!plan) return plan.error();
  return ApplyAddonUpdate(*plan);
}

base::Result<AddonUpdatePlan> PrepareAddonUpdateWithClient(clusterclient::Client& client,
                                                           const UpdateAddonInstallOptions& options) {
  AddonUpdatePlan plan;
  plan.options = options;
  auto cluster_addon = PreCheckBeforeAddonUpdate(client, options);
  if (!cluster_addon) {
    return base::Fail(base::Wrapf(cluster_addon.error(),
                                  "pre-check for update addon %s installed in the cluster %s:%s failed",
                                  options.AddonName, options.ClusterName, options.Namespace));
  }
  plan.cluster_addon = std::move(*cluster_addon);

  if (options.UpdateConfigFile.empty()) {
    auto upgrade = BuildUpgradePatchWithClient(client, options, plan.cluster_addon);
    if (!upgrade) return base::Fail(upgrade.error());
    plan.install = std::move(upgrade->first);
    plan.patch = std::move(upgrade->second);
    return plan;
  }

  if (!HasConfigName(plan.cluster_addon)) {
    return base::Fail(base::Errorf("Status.AddonConfigName is nil for ClusterAddon %s under namespace %s",
                                   plan.cluster_addon.metadata.name, plan.cluster_addon.metadata.namespace_));
  }
  auto config =
      GetAddonConfigWithClusterClient(client, *plan.cluster_addon.status.addon_config_name, options.Namespace);
  if (!config) return base::Fail(config.error());
  auto values = composeAddonConfigJSON(options.UpdateConfigFile);
  if (!values) return base::Fail(values.error());
  plan.config = std::move(*config);
  plan.new_values = std::move(*values);
  return plan;
}

base::Error ApplyAddonUpdateWithClient(clusterclient::Client& client, const AddonUpdatePlan& plan) {
  if (plan.install) return ApplyUpgrade(client, plan);
  if (!plan.config || !HasConfigName(plan.cluster_addon)) return base::Error("the update has nothing to change");
  return WriteValues(client, *plan.config, plan.new_values, plan.shown);
}

base::Result<v1::ClusterAddon> PreCheckBeforeAddonUpdate(clusterclient::Client& client,
                                                         const UpdateAddonInstallOptions& options) {
  InstalledAddonOptions installed{options.AddonName, options.ClusterName, options.Namespace};
  auto cluster_addon = CheckClusterAddonWithClient(client, installed);
  if (!cluster_addon) return cluster_addon;

  // Moving a broken add-on to another release may make matters worse, so an upgrade needs a
  // ready add-on unless the user insists. New values can always be applied.
  if (options.UpdateConfigFile.empty()) {
    const std::string ready = GetClusterAddonStatus(*cluster_addon);
    if (ready != apis::meta::kConditionTrue) {
      if (!options.Force) {
        return base::Fail(base::Errorf("cannot upgrade installed addon %s/%s for its status is Ready:%s",
                                       cluster_addon->metadata.namespace_, cluster_addon->metadata.name, ready));
      }
      log::Warningf("Force an installed addon %s/%s to upgrade even though its status is Ready:%s",
                    cluster_addon->metadata.namespace_, cluster_addon->metadata.name, ready);
    }
  }
  return cluster_addon;
}

base::Error UpdateAddonInstallWithClient(clusterclient::Client& client, const std::string& name,
                                         const std::string& namespace_, const std::string& file) {
  auto config = GetAddonConfigWithClusterClient(client, name, namespace_);
  if (!config) return config.error();

  auto values = composeAddonConfigJSON(file);
  if (!values) return values.error();
  return WriteValues(client, *config, *values, false);
}

base::Result<v1::AddonConfig> GetAddonConfigWithClusterClient(clusterclient::Client& client, const std::string& name,
                                                              const std::string& namespace_) {
  log::Infof("Getting AddonConfig with name %s under namespace %s\n", name, namespace_);
  v1::AddonConfig config;
  if (base::Error err = client.GetResource(config, name, namespace_)) {
    return base::Fail(base::Wrapf(err, "unable to get AddonConfig with name %s", name));
  }
  return config;
}

base::Result<std::pair<v1::AddonInstall, v1::AddonInstall>> BuildUpgradePatchWithClient(
    clusterclient::Client& client, const UpdateAddonInstallOptions& options, const v1::ClusterAddon& cluster_addon) {
  auto release = GetAddonReleaseWithClusterClient(client, options.UpdateAddonReleaseName, options.AddonName,
                                                  options.UpdateVersion);
  if (!release) {
    return base::Fail(
        base::Wrapf(release.error(), "failed to find AddonRelease during addon %s upgrading", options.AddonName));
  }

  auto install = GetAddonInstallByClusterAddon(client, cluster_addon);
  if (!install) return base::Fail(install.error());

  if (base::Error err = CheckAddonInstallSelectors(install->spec.clusters, options.ClusterName)) {
    return base::Fail(base::Wrapf(err, "failed to upgrade the installed addon %s for AddonInstall %s",
                                  options.AddonName, install->metadata.name));
  }

  // The patch carries the whole spec and nothing else of the install: merge-patch keeps the
  // install's metadata and status as they are on the server.
  v1::AddonInstall patch;
  patch.spec = install->spec;
  const std::string release_namespace = release->metadata.namespace_;
  if (!patch.spec.release_filter) {
    log::V(9).Infof("Spec.ReleaseFilter is nil and it is upgraded to AddonRelease %s under namespace %s\n",
                    release->metadata.name, release_namespace);
    v1::AddonReleaseFilterRef ref;
    ref.name = release->metadata.name;
    ref.namespace_ = release_namespace;
    patch.spec.release_filter.emplace();
    patch.spec.release_filter->ref = std::move(ref);
  }
  v1::AddonReleasesFilter& filter = *patch.spec.release_filter;
  if (filter.selector) {
    // An upgrade by release name carries no version; the selector then gets the version of the
    // release that the name resolved to, never an empty label value that no release matches.
    const std::string version = options.UpdateVersion.empty() ? release->spec.version : options.UpdateVersion;
    apis::meta::LabelSelector selector;
    selector.match_labels[v1::kAddonReleaseVersionLabel] = version;
    filter.selector = std::move(selector);
  } else {
    v1::AddonReleaseFilterRef ref;
    ref.name = release->metadata.name;
    ref.namespace_ = release_namespace;
    filter.ref = std::move(ref);
  }

  return std::make_pair(std::move(*install), std::move(patch));
}

base::Error UpgradeAddonInstallWithClient(clusterclient::Client& client, const UpdateAddonInstallOptions& options,
                                          const v1::ClusterAddon& cluster_addon) {
  auto upgrade = BuildUpgradePatchWithClient(client, options, cluster_addon);
  if (!upgrade) return upgrade.error();
  AddonUpdatePlan plan;
  plan.options = options;
  plan.install = std::move(upgrade->first);
  plan.patch = std::move(upgrade->second);
  return ApplyAddonUpdateWithClient(client, plan);
}

base::Error QuibClient::DeleteInstalledAddon(InstalledAddonOptions options) const {
  auto client = getClusterClient();
  if (!client) {
    return base::Wrapf(client.error(), "unable to get cluster client while deleting addon %s under namespace %s",
                       options.AddonName, options.Namespace);
  }
  if (base::Error err = DefaultToCurrentNamespace(**client, options.Namespace)) return err;
  return DeleteInstalledAddonWithClusterClient(**client, options);
}

namespace {

bool DryRun(const clusterclient::Client& client) { return client.dry_run() != nullptr; }

// Waits until the object is gone, saying so in the log; a dry run deleted nothing and waits for
// nothing. deleted: this command asked for the deletion (the ClusterAddon goes by itself).
template <typename T>
base::Error WaitUntilDeleted(clusterclient::Client& client, const std::string& name, const std::string& namespace_,
                             bool deleted = true) {
  if (DryRun(client)) return base::Ok();
  const std::string kind(apis::EntryOf<T>().kind);
  log::Infof("Waiting for deleting %s %s under namespace %s", kind, name, namespace_);
  T gone;
  if (base::Error err = client.WaitForResourceDeletion<T>(gone, name, namespace_, nullptr, &kAddonDeletionPoll)) {
    // Cut short, the wait tells nothing about the deletion itself, which the server accepted.
    if (base::Interrupted()) {
      if (deleted) {
        log::Infof("deletion of the %s %s under namespace %s was accepted; interrupted while waiting for it to be gone",
                   kind, name, namespace_);
      } else {
        log::Infof("interrupted while waiting for the %s %s under namespace %s to be gone", kind, name, namespace_);
      }
      return err;
    }
    log::Infof("Failed to delete %s %s under namespace %s", kind, name, namespace_);
    return err;
  }
  return base::Ok();
}

// Deletes the AddonInstall and waits until it is gone, logging as a deletion does.
base::Error DeleteAddonInstallAndWait(clusterclient::Client& client, const v1::AddonInstall& install) {
  const std::string& install_name = install.metadata.name;
  const std::string& install_namespace = install.metadata.namespace_;
  log::V(9).Infof(DryRun(client) ? "would delete AddonInstall %s under namespace %s"
                                 : "Deleting AddonInstall %s under namespace %s",
                  install_name, install_namespace);
  if (base::Error err = client.DeleteResource(install)) return err;
  return WaitUntilDeleted<v1::AddonInstall>(client, install_name, install_namespace);
}

// The ClusterAddon is gone (an earlier deletion was cut short after the platform removed it), but
// what this tool creates for an add-on may remain: the AddonInstall "<addon>-<cluster>" and the
// AddonConfig "<cluster>-<addon>". They are deleted as a deletion would; with neither left, the
// add-on is not installed and the look-up's error stands.
base::Error DeleteRemainsWithoutClusterAddon(clusterclient::Client& client, const InstalledAddonOptions& options,
                                             const base::Error& missing) {
  const std::string install_name = getAddonInstallName(options.AddonName, options.ClusterName);
  const std::string config_name = options.ClusterName + "-" + options.AddonName;

  v1::AddonInstall install;
  base::Error install_err = client.GetResource(install, install_name, options.Namespace);
  if (install_err && !base::IsNotFound(install_err)) return install_err;
  const bool install_left = !install_err;
  v1::AddonConfig config;
  base::Error config_err = client.GetResource(config, config_name, options.Namespace);
  if (config_err && !base::IsNotFound(config_err)) return config_err;
  const bool config_left = !config_err;
  if (!install_left && !config_left) return missing;

  log::Infof(DryRun(client)
                 ? "ClusterAddon for addon %s in the cluster %s is already gone; what remains of it would be deleted"
                 : "ClusterAddon for addon %s in the cluster %s is already gone; deleting what remains of it",
             options.AddonName, options.ClusterName);
  if (install_left) {
    // As with a ClusterAddon: never delete an install that serves other clusters too.
    if (base::Error err = CheckAddonInstallSelectors(install.spec.clusters, options.ClusterName)) {
      return base::Wrapf(err, "failed to delete the installed addon %s for AddonInstall %s", options.AddonName,
                         install_name);
    }
    if (base::Error err = DeleteAddonInstallAndWait(client, install)) return err;
  }
  return DeleteAddonConfigWithClusterClient(client, config_left ? config_name : std::string(), options.Namespace);
}

}  // namespace

base::Error DeleteInstalledAddonWithClusterClient(clusterclient::Client& client, const InstalledAddonOptions& options) {
  auto cluster_addon = CheckClusterAddonWithClient(client, options);
  if (!cluster_addon) {
    if (!base::IsNotFound(cluster_addon.error())) return cluster_addon.error();
    return DeleteRemainsWithoutClusterAddon(client, options, cluster_addon.error());
  }
  auto install = GetAddonInstallByClusterAddon(client, *cluster_addon);
  if (!install) return install.error();

  if (base::Error err = CheckAddonInstallSelectors(install->spec.clusters, options.ClusterName)) {
    return base::Wrapf(err, "failed to delete the installed addon %s for AddonInstall %s", options.AddonName,
                       install->metadata.name);
  }

  // Read before anything goes away: the ClusterAddon and the install are what name it.
  const std::string config_name = GetAddonConfigName(*install, *cluster_addon);

  if (base::Error err = DeleteAddonInstallAndWait(client, *install)) return err;

  // The platform removes the ClusterAddon once the install is gone.
  if (base::Error err = WaitUntilDeleted<v1::ClusterAddon>(client, cluster_addon->metadata.name,
                                                           cluster_addon->metadata.namespace_, false)) {
    return err;
  }

  return DeleteAddonConfigWithClusterClient(client, config_name, options.Namespace);
}

base::Error DeleteAddonConfigWithClusterClient(clusterclient::Client& client, const std::string& name,
                                               const std::string& namespace_) {
  // A dry run says what it would do, once it knows (the server's dry run may find it gone).
  const bool dry_run = DryRun(client);
  if (!dry_run) log::Info("Checking and deleting AddonConfig");
  if (name.empty()) return base::Ok();

  v1::AddonConfig config;
  apis::SetTypeMeta(config);
  config.metadata.name = name;
  config.metadata.namespace_ = namespace_;
  if (base::Error err = client.DeleteResource(config)) {
    if (base::IsNotFound(err)) {
      log::Infof(dry_run ? "AddonConfig %s under namespace %s is already gone"
                         : "AddonConfig %s under namespace %s has been deleted",
                 name, namespace_);
      return base::Ok();
    }
    return base::Wrapf(err, "unable to delete AddonConfig Resource %s:%s", name, namespace_);
  }
  if (dry_run) {
    log::Infof("would delete AddonConfig %s under namespace %s", name, namespace_);
    return base::Ok();
  }
  return WaitUntilDeleted<v1::AddonConfig>(client, name, namespace_);
}

}  // namespace addon::client
