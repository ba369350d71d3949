/*
 * Installs an add-on on a workload cluster in two phases, then optionally waits for the result.
 * Preparation reads the cluster, the add-on, the release and the values file into an
 * AddonInstallPlan, so bad input fails before anything is created. Applying the plan creates the
 * AddonConfig first, when there are values, and then the AddonInstall that names it; if the second
 * creation fails, the first is taken back where that can be done. Waiting follows the same chain
 * through AddonInstall, ClusterAddon and AddonConfig under one shared deadline.
 */
#include "client/install.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "apis/capi.h"
#include "apis/meta.h"
#include "base/format.h"
#include "base/interrupt.h"
#include "client/access.h"
#include "client/catalogue.h"
#include "client/quib_client.h"
#include "client/values.h"
#include "log/logger.h"

namespace addon::client {

namespace v1 = apis::v1alpha1;

namespace {

using base::WithNote;

// The AddonInstall could not be created after this run created its AddonConfig. Left in place,
// the AddonConfig would make every retry fail with "already exists", and no command removes an
// AddonConfig without an install, so it is deleted again; but not while an AddonInstall of that
// name uses it (the request may have gone through after all: its answer was lost and a retry
// found the install), nor when that cannot be told (interrupted, unreadable).
base::Error UndoAddonConfig(clusterclient::Client& client, const v1::AddonInstall& install,
                            const std::string& config_name, const std::string& namespace_, base::Error create_err) {
  // A dry run created no AddonConfig to take back.
  if (base::Interrupted() || client.dry_run() != nullptr) return create_err;
  // An error without an API status, such as a lost connection, gives null here and is treated as
  // an unknown outcome rather than a refusal.
  const base::ApiStatus* status = create_err.FindStatus();
  // A refusal by the server (admission, validation, quota) created nothing.
  const bool refused =
      status != nullptr && status->code >= 400 && status->code < 500 && !base::IsAlreadyExists(create_err);
  // A 403 goes straight to the deletion below. A 500, an error without a status or an "already
  // exists" answer first needs a look at the cluster, because an AddonInstall of that name may be
  // there and may depend on the AddonConfig.
  if (!refused) {
    v1::AddonInstall existing;
    base::Error read = client.GetResource(existing, install.metadata.name, namespace_);
    if (read && !base::IsNotFound(read)) {
      return WithNote(create_err, base::Sprintf("the AddonConfig %s under namespace %s created for it is kept, as the "
                                                "AddonInstall %s may exist",
                                                config_name, namespace_, install.metadata.name));
    }
    // Two cases fall through to the deletion: no AddonInstall was found, or the one found names a
    // different AddonConfig and so does not need this one.
    if (!read && existing.spec.addon_config_name_template == config_name) {
      return WithNote(create_err, base::Sprintf("the AddonConfig %s under namespace %s created for it is kept, as the "
                                                "AddonInstall %s that exists uses it",
                                                config_name, namespace_, install.metadata.name));
    }
  }
  // Type, name and namespace are all that is filled in to identify the object to delete.
  v1::AddonConfig config;
  apis::SetTypeMeta(config);
  config.metadata.name = config_name;
  config.metadata.namespace_ = namespace_;
  base::Error del = client.DeleteResource(config);
  // An AddonConfig that is already gone counts as deleted, since the aim is only that a retry does
  // not run into it. Whatever happens here, the creation error stays the one returned, with a note
  // on the fate of the AddonConfig.
  if (del && !base::IsNotFound(del)) {
    return WithNote(create_err, base::Sprintf("the AddonConfig %s under namespace %s created for it could not be "
                                              "deleted again (%s); delete it before retrying",
                                              config_name, namespace_, del.Text()));
  }
  return WithNote(create_err,
                  base::Sprintf("the AddonConfig %s under namespace %s created for it has been deleted again",
                                config_name, namespace_));
}

}  // namespace

// The error text is formatted before preparePlan runs, so it shows the namespace as the caller
// passed it, even if that was empty.
base::Result<AddonInstallPlan> QuibClient::PrepareAddonInstall(CreateAddonInstallOptions options) const {
  return preparePlan(options,
                     base::Sprintf("unable to get cluster client while installing addon %s in the cluster %s under "
                                   "namespace %s",
                                   options.AddonName, options.ClusterName, options.Namespace),
                     PrepareAddonInstallWithClusterClient);
}

// Needs a plan whose client is set, as it is dereferenced unchecked.
// PrepareAddonInstallWithClusterClient does not fill that member, so a plan taken directly from it
// belongs with ApplyAddonInstallWithClusterClient and an explicit client.
base::Error QuibClient::ApplyAddonInstall(const AddonInstallPlan& plan) const {
  return ApplyAddonInstallWithClusterClient(*plan.client, plan);
}

base::Error QuibClient::CreateAddonInstall(CreateAddonInstallOptions options) const {
  auto plan = PrepareAddonInstall(std::move(options));
  if (!plan) return plan.error();
  return ApplyAddonInstall(*plan);
}

// Runs both phases on the client given and never looks at plan.client. An error in the first phase
// returns before any object is created.
base::Error CreateAddonInstallWithClusterClient(clusterclient::Client& client,
                                                const CreateAddonInstallOptions& options) {
  auto plan = PrepareAddonInstallWithClusterClient(client, options);
  if (!plan) return plan.error();
  return ApplyAddonInstallWithClusterClient(client, *plan);
}

// The checks run in order: cluster, its UID, add-on, release, values file. The first failure ends
// the preparation, and the plan keeps its own copy of the options, so applying it later does not
// depend on the caller's object.
base::Result<AddonInstallPlan> PrepareAddonInstallWithClusterClient(clusterclient::Client& client,
                                                                    const CreateAddonInstallOptions& options) {
  AddonInstallPlan plan;
  plan.options = options;
  apis::capi::Cluster& cluster = plan.cluster;
  if (base::Error err = client.GetResource(cluster, options.ClusterName, options.Namespace)) {
    return base::Fail(
        base::Wrapf(err, "failed to get cluster %s under namespace %s", options.ClusterName, options.Namespace));
  }
  // The install is bound to the cluster through its owner reference; without a UID the
  // reference would be refused or, worse, point at nothing.
  if (cluster.metadata.uid.empty()) {
    return base::Fail(
        base::Errorf("retrieved cluster %s but it has no UID; cannot bind AddonInstall", options.ClusterName));
  }

  // Only the existence of the add-on matters here; the object read is dropped. The two texts let
  // the error tell a missing add-on from one that could not be read.
  if (auto addon = GetAddonObjectsWithClient(client, options.AddonName); !addon) {
    return base::Fail(WrapReadOfExisting(addon.error(), base::Sprintf("addon %s does not exist", options.AddonName),
                                         base::Sprintf("unable to read addon %s", options.AddonName)));
  }

  // Either option is enough to resolve a release. With neither, plan.release and plan.values stay
  // empty, and the install is later composed without a release filter.
  if (!options.Version.empty() || !options.AddonReleaseName.empty()) {
    // An empty release name makes this search by add-on and version; otherwise the named release
    // is fetched and checked against whichever of the two is given.
    auto release =
        GetAddonReleaseWithClusterClient(client, options.AddonReleaseName, options.AddonName, options.Version);
    if (!release) {
      return base::Fail(base::Wrapf(release.error(), "failed to find AddonRelease %s", options.AddonReleaseName));
    }
    plan.release = std::move(*release);
    // A values file is applied only together with a resolved release.
    if (!options.ConfigFile.empty()) {
      auto values = composeAddonConfigJSON(options.ConfigFile);
      if (!values) {
        return base::Fail(
            base::Wrapf(values.error(), "failed to convert config file %s to JSON values", options.ConfigFile));
      }
      // The values are parsed during preparation so that a malformed file is reported before the
      // AddonConfig or the AddonInstall exists.
      plan.values = std::move(*values);
    }
  }
  return plan;
}

// Starts from the names in the options and lets what the plan resolved replace them. For example,
// options with only a version have an empty AddonReleaseName, and the name and namespace then come
// from the release that was found.
base::Error ApplyAddonInstallWithClusterClient(clusterclient::Client& client, const AddonInstallPlan& plan) {
  const CreateAddonInstallOptions& options = plan.options;
  std::string release_name = options.AddonReleaseName;
  std::string release_namespace = options.AddonReleaseNamespace;
  std::string config_name = options.AddonConfigName;
  bool created_config = false;
  if (plan.release) {
    release_name = plan.release->metadata.name;
    release_namespace = plan.release->metadata.namespace_;
    // Values in the plan take precedence over options.AddonConfigName: a new AddonConfig is
    // created and its name is used instead. It must come before the install, which refers to it by
    // name.
    if (plan.values) {
      auto created = CreateAddonConfigWithValues(client, options, *plan.values);
      if (!created) return created.error();
      config_name = *created;
      // Remembers that the AddonConfig came from this run. One that the user named in the options
      // must survive a failed install.
      created_config = true;
    }
  }

  v1::AddonInstall install =
      composeAddonInstallObject(options.AddonName, options.Version, release_name, release_namespace, config_name,
                                options.ClusterName, options.Namespace, options.ConfigFile);
  // Kubernetes identifies an owner by UID as well as name, so a cluster deleted and made again
  // under the same name is not the same owner. A namespaced owner must also share its dependent's
  // namespace, which holds because the cluster was read from options.Namespace and the install is
  // created there.
  apis::meta::OwnerReference owner;
  owner.api_version = std::string(apis::capi::kGroupVersion);
  owner.kind = "Cluster";
  owner.name = plan.cluster.metadata.name;
  owner.uid = plan.cluster.metadata.uid;
  install.metadata.owner_references.push_back(std::move(owner));

  std::string name = install.metadata.name;
  base::Error err = client.CreateResource(install, name, options.Namespace);
  // Success, or a failure with no AddonConfig of this run behind it, is returned unchanged. Only
  // the remaining case has something to take back.
  if (!err || !created_config) return err;
  return UndoAddonConfig(client, install, config_name, options.Namespace, std::move(err));
}

// Finds a release in one of two ways. A release name leads to a direct read, after which a
// non-empty add-on name or version must agree with it. Without a release name, the public
// namespace is listed and both the add-on name and the version have to match.
base::Result<v1::AddonRelease> GetAddonReleaseWithClusterClient(clusterclient::Client& client,
                                                                const std::string& release_name,
                                                                const std::string& addon_name,
                                                                const std::string& version) {
  log::V(9).Infof("Getting Release with name %s for addon name %s\n", release_name, addon_name);
  const std::string public_namespace(v1::kPublicNamespace);
  if (!release_name.empty()) {
    v1::AddonRelease release;
    if (base::Error err = client.GetResource(release, release_name, public_namespace)) {
      return base::Fail(base::Wrapf(err, "unable to get AddonRelease with name %s", release_name));
    }
    // An empty add-on name skips this check, as an empty version skips the next one, so a caller
    // can ask for a release by its name alone.
    if (!addon_name.empty() && addon_name != release.spec.addon_ref.name) {
      return base::Fail(base::Errorf("the addonRelease %s doesn't match addon name %s", release_name, addon_name));
    }
    if (!version.empty() && version != release.spec.version) {
      return base::Fail(base::Errorf("the addonRelease %s doesn't match addon version %s", release_name, version));
    }
    return release;
  }

  v1::AddonReleaseList releases;
  clusterclient::ListOptions list_options;
  list_options.namespace_ = public_namespace;
  if (base::Error err = client.ListResources(releases, list_options)) {
    return base::Fail(base::Wrap(err, "when listing AddonReleases"));
  }
  // The first match in list order wins. Versions are compared as plain text, so "1.2" does not
  // match "1.2.0". The release can be moved out because the list is local and is dropped on
  // return.
  for (v1::AddonRelease& release : releases.items) {
    if (release.spec.addon_ref.name == addon_name && release.spec.version == version) return std::move(release);
  }
  return base::Fail(base::Errorf("cannot find addonRelease with addon name %s and version %s", addon_name, version));
}

// Parses the file before it contacts the server, so an unreadable file leaves no AddonConfig
// behind. The preparation phase parses separately and hands its values straight to
// CreateAddonConfigWithValues.
base::Result<std::string> CreateAddonConfigWithClusterClient(clusterclient::Client& client,
                                                             const CreateAddonInstallOptions& options) {
  auto values = composeAddonConfigJSON(options.ConfigFile);
  if (!values) {
    return base::Fail(
        base::Wrapf(values.error(), "failed to convert config file %s to JSON values", options.ConfigFile));
  }
  return CreateAddonConfigWithValues(client, options, std::move(*values));
}

base::Result<std::string> CreateAddonConfigWithValues(clusterclient::Client& client,
                                                      const CreateAddonInstallOptions& options, codec::Json values) {
  // The cluster comes first here, whereas getAddonInstallName puts the add-on first: add-on
  // metrics on cluster prod gives AddonConfig "prod-metrics" and AddonInstall "metrics-prod". As
  // the name is fixed by the two inputs, a second creation in the same namespace is refused while
  // the first object exists.
  const std::string name = options.ClusterName + "-" + options.AddonName;
  v1::AddonConfig config;
  apis::SetTypeMeta(config);
  config.metadata.name = name;
  config.metadata.namespace_ = options.Namespace;
  config.spec.values = std::move(values);
  if (base::Error err = client.CreateResource(config, name, options.Namespace)) {
    return base::Fail(base::Wrapf(err, "failed to create AddonConfig %s under namespace %s", name, options.Namespace));
  }

  // The install names the AddonConfig; make sure the API serves it before the install exists.
  v1::AddonConfig read_back;
  const clusterclient::PollOptions poll{kAddonWaitInterval, kAddonConfigReadBackTimeout};
  // The null argument stands where the wait functions below pass a readiness check, so being able
  // to read the object is enough here. Waiting for it to be ready is left to WaitForAddonConfig.
  if (base::Error err = client.GetResource<v1::AddonConfig>(read_back, name, options.Namespace, nullptr, &poll)) {
    return base::Fail(base::Wrapf(err, "unable to get the AddonConfig %s under namespace %s", name, options.Namespace));
  }
  return name;
}

// Builds the object in memory without contacting the server. The version and the config file have
// no influence on it: by now they are expressed through the release name and the AddonConfig name.
// The owner reference is added by the caller, which holds the cluster's UID.
v1::AddonInstall composeAddonInstallObject(const std::string& addon_name, const std::string& /*version*/,
                                           const std::string& release_name, const std::string& release_namespace,
                                           const std::string& config_name, const std::string& cluster_name,
                                           const std::string& namespace_, const std::string& /*config_file*/) {
  v1::AddonInstall install;
  apis::SetTypeMeta(install);
  install.metadata.name = getAddonInstallName(addon_name, cluster_name);
  install.metadata.namespace_ = namespace_;
  install.spec.addon_ref.name = addon_name;

  // Exactly one selector, matching the cluster-name label, ties the install to a single cluster.
  // CheckAddonInstallSelectors accepts only this shape, so a second selector or another label here
  // would make it reject installs created by this code.
  v1::ClusterSelector selector;
  selector.selector.emplace();
  selector.selector->match_labels[std::string(apis::capi::kClusterNameLabel)] = cluster_name;
  install.spec.clusters.emplace();
  install.spec.clusters->push_back(std::move(selector));
  install.spec.cross_namespace_selection = std::string(v1::kCrossNamespaceBlocked);

  // The filter is left absent, not set with an empty name, when no release was chosen.
  if (!release_name.empty()) {
    v1::AddonReleaseFilterRef ref;
    ref.name = release_name;
    ref.namespace_ = release_namespace;
    install.spec.release_filter.emplace();
    install.spec.release_filter->ref = std::move(ref);
  }
  // Set only when there is a name; GetAddonConfigName falls back on this field while the
  // ClusterAddon's status names no AddonConfig.
  if (!config_name.empty()) install.spec.addon_config_name_template = config_name;
  return install;
}

// Creation and waiting both derive the name here, which is how the wait finds the install without
// being handed it. Changing the format would also stop it from finding installs made under the old
// one.
std::string getAddonInstallName(const std::string& addon_name, const std::string& cluster_name) {
  return addon_name + "-" + cluster_name;
}

base::Error QuibClient::WaitAddonInstallReady(CreateAddonInstallOptions options, Duration timeout) const {
  auto cluster_client = getClusterClient();
  if (!cluster_client) {
    return base::Wrapf(cluster_client.error(),
                       "unable to get cluster client while waiting for addon %s in the cluster %s under namespace %s",
                       options.AddonName, options.ClusterName, options.Namespace);
  }
  // The namespace has to be settled before the wait, which uses it for each look-up. options is
  // this method's own copy, so the caller's object is left as it was.
  if (base::Error err = DefaultToCurrentNamespace(**cluster_client, options.Namespace)) return err;
  // The qualifier is needed: inside the class, the unqualified name finds the member function,
  // which hides the free function of the same name.
  return client::WaitAddonInstallReady(**cluster_client, options, timeout);
}

namespace {

// The ClusterAddon of the add-on on the cluster. The platform makes it some time after the
// install, so a wait that has time left looks again until it appears.
base::Result<v1::ClusterAddon> WaitForClusterAddonToAppear(clusterclient::Client& client,
                                                           const InstalledAddonOptions& installed,
                                                           clusterclient::Duration timeout) {
  // Filled by the polling callback, which captures it by reference, and read only after the poll
  // has succeeded. Each successful look sets it before returning Ok, so the dereference at the end
  // always has a value.
  std::optional<v1::ClusterAddon> found;
  const std::string subject = base::Sprintf("ClusterAddon of addon %s on cluster %s/%s", installed.AddonName,
                                            installed.Namespace, installed.ClusterName);
  base::Error err = client.poller().PollWatched(kAddonWaitInterval, timeout, subject, "present",
                                                [&](clusterclient::WaitState& state) -> base::Error {
                                                  auto cluster_addon = CheckClusterAddonWithClient(client, installed);
                                                  if (!cluster_addon) {
                                                    state = {"not found", ""};
                                                    return cluster_addon.error();
                                                  }
                                                  found = std::move(*cluster_addon);
                                                  return base::Ok();
                                                });
  if (err) return base::Fail(err);
  return std::move(*found);
}

}  // namespace

// The time-out bounds the whole wait: each step gets what the steps before it left over (at
// least one look).
base::Error WaitAddonInstallReady(clusterclient::Client& client, const CreateAddonInstallOptions& options,
                                  clusterclient::Duration timeout) {
  // The deadline is measured on the poller's own clock, so the budget and the polling agree on the
  // time, including when that clock is not the system's.
  base::Clock& clock = client.poller().clock();
  const base::Clock::TimePoint deadline = clock.Now() + timeout;
  // With a time-out of 300 s and an AddonInstall that takes 200 s, the next step gets 100 s. Once
  // the deadline has passed, the result is zero rather than a negative duration.
  auto remaining = [&]() {
    return std::max(std::chrono::duration_cast<clusterclient::Duration>(deadline - clock.Now()),
                    clusterclient::Duration::zero());
  };
  // The steps follow the order in which the objects become available: the ClusterAddon appears
  // some time after the install, and the AddonConfig to wait for is known only from the
  // ClusterAddon's status.
  if (base::Error err = WaitForAddonInstall(client, getAddonInstallName(options.AddonName, options.ClusterName),
                                            options.Namespace, remaining())) {
    return base::Wrap(err, "unable to wait for AddonInstall to be ReconcileSucceeded");
  }
  // Initialised by position, so the values must keep the order in which InstalledAddonOptions
  // declares its fields. Swapping two of these strings would still compile.
  InstalledAddonOptions installed{options.AddonName, options.ClusterName, options.Namespace};
  auto cluster_addon = WaitForClusterAddonToAppear(client, installed, remaining());
  if (!cluster_addon) return base::Wrap(cluster_addon.error(), "unable to find ClusterAddon");
  if (base::Error err =
          WaitForClusterAddon(client, cluster_addon->metadata.name, cluster_addon->metadata.namespace_, remaining())) {
    return base::Wrap(err, "unable to wait for ClusterAddon to be Ready");
  }
  // Comes from the ClusterAddon as it was when it first appeared; WaitForClusterAddon reads into
  // an object of its own and does not refresh this one. An absent or empty name means that no
  // AddonConfig is waited for.
  const auto& config_name = cluster_addon->status.addon_config_name;
  if (config_name && !config_name->empty()) {
    if (base::Error err = WaitForAddonConfig(client, *config_name, cluster_addon->metadata.namespace_, remaining())) {
      return base::Wrap(err, "unable to wait for AddonConfig to be Ready");
    }
  }
  log::Infof("Addon %s is installed successfully in the cluster %s:%s\n", options.AddonName, options.ClusterName,
             options.Namespace);
  return base::Ok();
}

// Polls until the check accepts the install or the time runs out. The object read is local and
// discarded, so a caller that needs its contents has to read it again.
base::Error WaitForAddonInstall(clusterclient::Client& client, const std::string& name, const std::string& namespace_,
                                clusterclient::Duration timeout) {
  log::Infof("Waiting for AddonInstall name %s:%s Reconciled successfully\n", name, namespace_);
  v1::AddonInstall install;
  const clusterclient::PollOptions poll{kAddonWaitInterval, timeout};
  return client.GetResource<v1::AddonInstall>(install, name, namespace_, VerifyAddonInstallReconciled<v1::AddonInstall>,
                                              &poll);
}

// Expects a ClusterAddon whose name is already known, which is why WaitAddonInstallReady looks it
// up first. Its namespace is taken from the object found, not from the options.
base::Error WaitForClusterAddon(clusterclient::Client& client, const std::string& name, const std::string& namespace_,
                                clusterclient::Duration timeout) {
  log::Infof("Waiting for ClusterAddon name %s:%s to be ready\n", name, namespace_);
  v1::ClusterAddon cluster_addon;
  const clusterclient::PollOptions poll{kAddonWaitInterval, timeout};
  return client.GetResource<v1::ClusterAddon>(cluster_addon, name, namespace_,
                                              VerifyClusterAddonReady<v1::ClusterAddon>, &poll);
}

// Has the same form as the two waits above but its own readiness check, so a change to how one
// kind is judged ready does not affect the others.
base::Error WaitForAddonConfig(clusterclient::Client& client, const std::string& name, const std::string& namespace_,
                               clusterclient::Duration timeout) {
  log::Infof("Waiting for AddonConfig name %s:%s to be ready\n", name, namespace_);
  v1::AddonConfig config;
  const clusterclient::PollOptions poll{kAddonWaitInterval, timeout};
  return client.GetResource<v1::AddonConfig>(config, name, namespace_, VerifyAddonConfigReady<v1::AddonConfig>, &poll);
}

}  // namespace addon::client
