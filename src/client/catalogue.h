// Read-only queries behind the list and get commands: the catalogue of add-ons and add-on
// releases in the public namespace, the add-ons installed on a workload cluster with their
// readiness, and the installed-add-on look-ups that installation, update and deletion share.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apis/meta.h"
#include "apis/v1alpha1.h"
#include "base/error.h"
#include "client/quib_client.h"
#include "client/records.h"
#include "client/row_warnings.h"
#include "clusterclient/client.h"

namespace addon::client {

// Readiness text of a ClusterAddon (or repository install) without a matching condition.
inline constexpr std::string_view kNotReady = "NotReady";
inline constexpr std::string_view kAllowed = "Allowed";
inline constexpr std::string_view kNotAllowed = "NotAllowed";
inline constexpr std::string_view kInternalUnknown = "unknown";

// ---- Catalogue ----

// One row per AddonRelease of the public namespace, in list order; only the releases of
// options.AddonName when it is set.
base::Result<std::vector<AvailableAddonInfo>> GetAvailableAddonObjects(clusterclient::Client& client,
                                                                       const GetAvailableAddonOptions& options);
// One row per Addon listed with the options, in list order.
base::Result<std::vector<AddonObjectInfo>> ListAddonObjectsWithClient(clusterclient::Client& client,
                                                                      const clusterclient::ListOptions& options);
// The Addon of that name in the public namespace.
base::Result<apis::v1alpha1::Addon> GetAddonObjectsWithClient(clusterclient::Client& client,
                                                              const std::string& addon_name);
// The first release with options.Name and options.Version (both exact), with its default
// values when options.ExportConfigSchema is set.
base::Result<AvailableAddonDescription> DescribeAvalAddonWithClient(clusterclient::Client& client,
                                                                    const DescribeAvalAddonOptions& options);
// The release named options.AddonReleaseName, checked against Name and Version when given.
base::Result<AvailableAddonDescription> DescribeAddonReleaseWithClient(clusterclient::Client& client,
                                                                       const DescribeAvalAddonOptions& options);

// ---- Installed add-ons ----

// One row per ClusterAddon of the cluster listed with the options. Reads the active
// AddonInstall and the Addon of each; their failures show as "NotAllowed" and "unknown".
// Warnings about rows go to warnings, or, without it, are said once the list is made.
base::Result<std::vector<InstalledAddonInfo>> GetInstalledAddonObjects(clusterclient::Client& client,
                                                                       const clusterclient::ListOptions& options,
                                                                       const std::string& cluster_name,
                                                                       RowWarnings* warnings = nullptr);
base::Result<InstalledAddonDescription> DescribeInstalledAddonWithClient(clusterclient::Client& client,
                                                                         const DescribeInstalledAddonOptions& options);
// The one ClusterAddon of options.AddonName on options.ClusterName (empty namespace: all).
base::Result<apis::v1alpha1::ClusterAddon> GetClusterAddonWithClient(clusterclient::Client& client,
                                                                     const InstalledAddonOptions& options);

// "true", "false", or "unknown" when the Addon cannot be read.
std::string DetermineAddonInternal(clusterclient::Client& client, const std::string& addon_name);
// The same for an Addon already read (or the error of reading it).
std::string DetermineAddonInternal(const std::string& addon_name, const base::Result<apis::v1alpha1::Addon>& addon,
                                   RowWarnings* warnings = nullptr);
// "true" only for a present add-on whose internal label is exactly "true".
std::string InternalValue(const apis::v1alpha1::Addon* addon);
std::string InternalValue(const std::optional<apis::v1alpha1::Addon>& addon);
// The status of the first "Ready" condition, or "NotReady" (with a warning: no conditions list,
// or none of that type). The warning goes to warnings when given, else to the log at once.
std::string GetClusterAddonStatus(const apis::v1alpha1::ClusterAddon& cluster_addon, RowWarnings* warnings = nullptr);
// The status of the first condition of the type, or "NotReady" (with a warning).
std::string ParseConditions(const std::vector<apis::meta::Condition>& conditions, std::string_view type);
// The same for a row of a list: plural names what the rows are ("ClusterAddons"), row this one.
std::string ParseConditionsOf(const std::vector<apis::meta::Condition>& conditions, std::string_view type,
                              RowWarnings* warnings, const std::string& plural, const std::string& row);

// ---- Installed-add-on look-ups ----

// The cluster must exist, then its one ClusterAddon of the add-on.
base::Result<apis::v1alpha1::ClusterAddon> CheckClusterAddonWithClient(clusterclient::Client& client,
                                                                       const InstalledAddonOptions& options);
// The AddonInstall named by the ClusterAddon's status.activeAddonInstall.
base::Result<apis::v1alpha1::AddonInstall> GetAddonInstallByClusterAddon(
    clusterclient::Client& client, const apis::v1alpha1::ClusterAddon& cluster_addon);
base::Result<apis::v1alpha1::AddonInstall> GetAddonInstallWithClusterClient(clusterclient::Client& client,
                                                                            const std::string& name,
                                                                            const std::string& namespace_);
// Succeeds only when the selectors are exactly one, selecting the cluster by its Cluster API
// cluster-name label. Absent selectors count as none.
base::Error CheckAddonInstallSelectors(const std::optional<std::vector<apis::v1alpha1::ClusterSelector>>& selectors,
                                       const std::string& cluster_name);
// True when the selector is present and its matchLabels map key to exactly value.
bool labelsMatch(const std::optional<apis::meta::LabelSelector>& selector, const std::string& key,
                 const std::string& value);
// The AddonConfig in effect: the ClusterAddon's status.addonConfigName, else the install's
// spec.addonConfigNameTemplate, else "".
std::string GetAddonConfigName(const apis::v1alpha1::AddonInstall& install,
                               const apis::v1alpha1::ClusterAddon& cluster_addon);
// Whether the active AddonInstall targets exactly this ClusterAddon's cluster; false when it
// cannot be read.
bool DeleteOrUpgradeAllowed(clusterclient::Client& client, const apis::v1alpha1::ClusterAddon& cluster_addon);
// The same for an active AddonInstall already read (or the error of reading it).
bool DeleteOrUpgradeAllowed(const apis::v1alpha1::ClusterAddon& cluster_addon,
                            const base::Result<apis::v1alpha1::AddonInstall>& install, RowWarnings* warnings = nullptr);

}  // namespace addon::client
