// Updating and deleting an add-on installed on a workload cluster. Both start from the add-on's
// ClusterAddon and act only on an AddonInstall that targets exactly that one cluster, so that
// an install shared by several clusters is never changed or removed on behalf of one of them.
#pragma once

#include <string>
#include <utility>

#include "apis/v1alpha1.h"
#include "base/error.h"
#include "client/plans.h"
#include "client/records.h"
#include "clusterclient/client.h"
#include "clusterclient/poller.h"

namespace addon::client {

// Each of the three waits of a deletion (install, ClusterAddon, AddonConfig gone).
inline constexpr clusterclient::PollOptions kAddonDeletionPoll{clusterclient::Duration{10'000},
                                                               clusterclient::Duration{600'000}};

// The two halves of an update on a given client: the reads and checks (the ClusterAddon, the
// AddonConfig in effect and the values file, or the release and the install with the patch
// built), then the one change. options.Namespace must be filled in; the plan's client member
// is not used.
base::Result<AddonUpdatePlan> PrepareAddonUpdateWithClient(clusterclient::Client& client,
                                                           const UpdateAddonInstallOptions& options);
base::Error ApplyAddonUpdateWithClient(clusterclient::Client& client, const AddonUpdatePlan& plan);

// The install in effect and the patch record that points it at the release of options.
base::Result<std::pair<apis::v1alpha1::AddonInstall, apis::v1alpha1::AddonInstall>> BuildUpgradePatchWithClient(
    clusterclient::Client& client, const UpdateAddonInstallOptions& options,
    const apis::v1alpha1::ClusterAddon& cluster_addon);

// The ClusterAddon of the add-on on the cluster; for an upgrade (no values file) it must be
// ready unless options.Force.
base::Result<apis::v1alpha1::ClusterAddon> PreCheckBeforeAddonUpdate(clusterclient::Client& client,
                                                                     const UpdateAddonInstallOptions& options);

// Replaces the values of the AddonConfig name in namespace_ with those of the values file.
base::Error UpdateAddonInstallWithClient(clusterclient::Client& client, const std::string& name,
                                         const std::string& namespace_, const std::string& file);

base::Result<apis::v1alpha1::AddonConfig> GetAddonConfigWithClusterClient(clusterclient::Client& client,
                                                                          const std::string& name,
                                                                          const std::string& namespace_);

// Points the release filter of the ClusterAddon's active install at the release given by
// options.UpdateVersion or options.UpdateAddonReleaseName (a JSON merge patch).
base::Error UpgradeAddonInstallWithClient(clusterclient::Client& client, const UpdateAddonInstallOptions& options,
                                          const apis::v1alpha1::ClusterAddon& cluster_addon);

// Deletes the active install, waits until it and the ClusterAddon are gone, then deletes the
// AddonConfig in effect. options.Namespace must be filled in.
base::Error DeleteInstalledAddonWithClusterClient(clusterclient::Client& client, const InstalledAddonOptions& options);

// Deletes the AddonConfig and waits until it is gone; an empty name or an AddonConfig that is
// already gone is success.
base::Error DeleteAddonConfigWithClusterClient(clusterclient::Client& client, const std::string& name,
                                               const std::string& namespace_);

}  // namespace addon::client
