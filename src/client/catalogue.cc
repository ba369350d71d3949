/*
 * Reads the add-on catalogue and the add-ons installed on a cluster, and shapes them into the rows
 * and descriptions that QuibClient returns. The QuibClient methods obtain a cluster client, settle
 * an empty namespace where installed add-ons are concerned, and hand over to free functions that
 * take the client as an argument. A ClusterAddon leads to the other objects: its spec names the
 * Addon, and its status names the active AddonInstall, whose cluster selector decides whether
 * delete or upgrade is allowed. Warnings met while building installed rows are gathered in a
 * RowWarnings, which has to be flushed once the rows are done.
 */
#include "client/catalogue.h"

#include <utility>

#include "base/format.h"
#include "client/access.h"
#include "client/pending_installs.h"
#include "client/values.h"
#include "clusterclient/batch_read.h"
#include "log/logger.h"

namespace addon::client {

namespace v1 = apis::v1alpha1;

namespace {

// AddonReleases and Addons are read from this one namespace, whatever namespace the user chose;
// the user's namespace applies to ClusterAddons and what belongs to them.
const std::string kPublicNamespace(v1::kPublicNamespace);

// The package and the configuration definition are optional in a release. When one is absent, its
// columns keep their default values and the row is still produced.
AvailableAddonInfo ToAvailableAddonInfo(const v1::AddonRelease& release) {
  AvailableAddonInfo info;
  info.AddonName = release.spec.addon_ref.name;
  info.Namespace = release.metadata.namespace_;
  info.Version = release.spec.version;
  info.AddonReleaseName = release.metadata.name;
  if (release.spec.package) {
    info.PackageName = release.spec.package->ref_name;
    info.PackageVersion = release.spec.package->version;
  }
  if (release.spec.addon_config_definition_ref) {
    info.AddonConfigDefinitionName = release.spec.addon_config_definition_ref->name;
    info.AddonConfigDefinitionNamespace = release.spec.addon_config_definition_ref->namespace_;
  }
  return info;
}

// The release with its default values and its configuration schema, each when asked for.
base::Result<AvailableAddonDescription> Describe(clusterclient::Client& client, v1::AddonRelease release,
                                                 const DescribeAvalAddonOptions& options) {
  AvailableAddonDescription described;
  if (options.ExportConfigSchema) {
    // On this path the release to report is the one that comes back with the defaults, so the
    // whole description is taken over rather than only the values.
    auto with_defaults = DescribeAddonConfigWithClient(client, release);
    if (!with_defaults) return with_defaults;
    described = std::move(*with_defaults);
  } else {
    described.release = std::move(release);
  }
  if (options.ReadValuesSchema) {
    // Must read described.release, not release: the branch without defaults has already moved
    // release away, and the other branch has replaced it with the returned one.
    auto schema = GetValuesSchemaWithClient(client, described.release);
    if (!schema) return base::Fail(schema.error());
    described.values_schema = std::move(*schema);
  }
  return described;
}

// What the rows of `install list` read: each ClusterAddon's active AddonInstall and its Addon,
// sent together, in the order the rows read them one by one.
struct RowObjects {
  // Both vectors have one entry per ClusterAddon passed in, at the same index. A failed read stays
  // in its slot as an error, so one unreadable object spoils one column of one row and not the
  // whole list.
  std::vector<base::Result<v1::AddonInstall>> installs;
  std::vector<base::Result<v1::Addon>> addons;
};

RowObjects ReadRowObjects(clusterclient::Client& client, const std::vector<const v1::ClusterAddon*>& cluster_addons) {
  const size_t n = cluster_addons.size();
  // Sized once and never grown, because the reads queued below refer to individual slots; a
  // reallocation would leave them pointing at freed memory.
  std::vector<v1::AddonInstall> installs(n);
  std::vector<v1::Addon> addons(n);
  std::vector<clusterclient::ObjectRead> reads;
  std::vector<std::optional<size_t>> install_read(n);  // none: nothing to read
  for (size_t i = 0; i < n; ++i) {
    const v1::ClusterAddon& ca = *cluster_addons[i];
    log::V(9).Infof("Getting ActiveAddonInstall by clusterAddon %s under namespace %s\n", ca.metadata.name,
                    ca.metadata.namespace_);
    if (const auto& active = ca.status.active_addon_install) {
      log::V(9).Infof("Getting AddonInstall with name %s under namespace %s\n", active->name, active->namespace_);
      install_read[i] = reads.size();
      reads.push_back(clusterclient::ObjectRead::Into(installs[i], active->name, active->namespace_));
    }
    // Queued for every ClusterAddon, after its install if it has one. The loop that hands out the
    // errors relies on exactly this order.
    reads.push_back(clusterclient::ObjectRead::Into(addons[i], ca.spec.addon_ref.name, kPublicNamespace));
  }
  std::vector<base::Error> errors = clusterclient::GetResources(client, reads);
  RowObjects rows;
  // Walks the errors in the order the reads were queued. With two ClusterAddons of which only the
  // second has an active install, the reads are addon 0, install 1, addon 1; errors[0] then
  // belongs to addon 0, errors[1] to install 1 and errors[2] to addon 1.
  size_t next = 0;
  for (size_t i = 0; i < n; ++i) {
    const v1::ClusterAddon& ca = *cluster_addons[i];
    if (install_read[i]) {
      const base::Error& err = errors[next++];
      rows.installs.push_back(
          err ? base::Result<v1::AddonInstall>(base::Fail(
                    base::Wrapf(err, "unable to get AddonInstall with name %s", ca.status.active_addon_install->name)))
              : std::move(installs[i]));
    } else {
      // Nothing was queued for this entry, so next must not advance here. The error pushed instead
      // keeps installs aligned with addons, and its text matches that of
      // GetAddonInstallByClusterAddon.
      rows.installs.push_back(
          base::Fail(base::Errorf("No Status.ActiveAddonInstall in the ClusterAddon %s under namespace %s",
                                  ca.metadata.name, ca.metadata.namespace_)));
    }
    const base::Error& err = errors[next++];
    rows.addons.push_back(err ? base::Result<v1::Addon>(base::Fail(
                                    base::Wrapf(err, "unable to get the addon object %s", ca.spec.addon_ref.name)))
                              : std::move(addons[i]));
  }
  return rows;
}

bool SameAddonOnCluster(const v1::ClusterAddon& ca, const std::string& cluster_name, const std::string& addon_name) {
  return ca.spec.cluster_name == cluster_name && ca.spec.addon_ref.name == addon_name;
}

// The ClusterAddons of the namespace that stand for the add-on on the cluster (one, unless
// something is amiss); a failed list is wrapped in list_error.
base::Result<std::vector<v1::ClusterAddon>> ClusterAddonsOf(clusterclient::Client& client,
                                                            const InstalledAddonOptions& addon,
                                                            const char* list_error) {
  v1::ClusterAddonList cluster_addons;
  clusterclient::ListOptions list_options;
  list_options.namespace_ = addon.Namespace;
  if (base::Error err = client.ListResources(cluster_addons, list_options)) {
    return base::Fail(base::Wrap(err, list_error));
  }
  std::vector<v1::ClusterAddon> selected;
  for (auto& ca : cluster_addons.items) {
    // Both names are compared here, after the whole namespace has been listed. The number of
    // matches is left to the callers, which treat anything but one as an error in their own words.
    if (SameAddonOnCluster(ca, addon.ClusterName, addon.AddonName)) selected.push_back(std::move(ca));
  }
  return selected;
}

}  // namespace

// ---- QuibClient operations ----

base::Result<std::vector<AvailableAddonInfo>> QuibClient::ListAvailableAddons(GetAvailableAddonOptions options) const {
  return withClusterClient("when listing available addons",
                           [&](clusterclient::Client& client) { return GetAvailableAddonObjects(client, options); });
}

base::Result<std::vector<AddonObjectInfo>> QuibClient::ListAddonObjects() const {
  return withClusterClient("when listing available addon objects", [](clusterclient::Client& client) {
    clusterclient::ListOptions list_options;
    list_options.namespace_ = kPublicNamespace;
    return ListAddonObjectsWithClient(client, list_options);
  });
}

base::Result<AvailableAddonDescription> QuibClient::DescribeAvalAddon(DescribeAvalAddonOptions options) const {
  return withClusterClient(
      base::Sprintf("unable to get cluster client while getting the available addon %s details", options.Name),
      [&](clusterclient::Client& client) {
        // A release name takes precedence over the search by add-on name and version; those two
        // then only serve as a cross-check of the release found.
        if (!options.AddonReleaseName.empty()) return DescribeAddonReleaseWithClient(client, options);
        return DescribeAvalAddonWithClient(client, options);
      });
}

base::Result<std::vector<InstalledAddonInfo>> QuibClient::ListInstalledAddons(ListInstalledAddonOptions options) const {
  auto client = getClusterClient();
  if (!client) {
    return base::Fail(base::Wrapf(client.error(), "when listing installed addons for cluster %s", options.ClusterName));
  }
  if (options.Namespace.empty()) {
    auto current = (*client)->GetCurrentNamespace();
    if (!current) return base::Fail(base::Error("failed to get current namespace"));
    // Written into this call's own copy of the options, so that the list of ClusterAddons and the
    // pending installs below use the same namespace.
    options.Namespace = *current;
  }
  clusterclient::ListOptions list_options;
  list_options.namespace_ = options.Namespace;
  // The rows and the pending installs warn together: one warning per kind and reason.
  RowWarnings warnings;
  // Handing over the collector keeps GetInstalledAddonObjects from flushing on its own; that duty
  // stays with this method.
  auto rows = GetInstalledAddonObjects(**client, list_options, options.ClusterName, &warnings);
  if (rows && options.IncludePending) {
    // Runs only after the installed rows were read, since it takes them as input. The pending rows
    // are appended behind them.
    auto pending = GetPendingInstalls(**client, options.Namespace, options.ClusterName, *rows, &warnings);
    if (pending) {
      rows->insert(rows->end(), pending->begin(), pending->end());
    } else {
      // A failure here replaces the rows already read, so the caller gets either the full list or
      // an error, never a list that silently lacks its pending part.
      rows = base::Fail(pending.error());
    }
  }
  // Reached on failure as well as on success, so warnings gathered before an error are not lost.
  warnings.Flush();
  return rows;
}

base::Result<InstalledAddonDescription> QuibClient::DescribeInstalledAddon(
    DescribeInstalledAddonOptions options) const {
  auto client = getClusterClient();
  if (!client) {
    return base::Fail(base::Wrapf(client.error(),
                                  "unable to get cluster client while getting the installed addon %s for cluster %s",
                                  options.AddonName, options.ClusterName));
  }
  // Has to come before the look-up, which uses the namespace both to list ClusterAddons and to
  // read the configuration.
  if (base::Error err = DefaultToCurrentNamespace(**client, options.Namespace)) return base::Fail(err);
  return DescribeInstalledAddonWithClient(**client, options);
}

// ---- Catalogue ----

base::Result<std::vector<AvailableAddonInfo>> GetAvailableAddonObjects(clusterclient::Client& client,
                                                                       const GetAvailableAddonOptions& options) {
  v1::AddonReleaseList releases;
  clusterclient::ListOptions list_options;
  list_options.namespace_ = kPublicNamespace;
  if (base::Error err = client.ListResources(releases, list_options)) {
    return base::Fail(
        base::Wrapf(err, "unable to get the list of available addons in the namespace %s", kPublicNamespace));
  }
  std::vector<AvailableAddonInfo> rows;
  for (const auto& release : releases.items) {
    // An empty AddonName keeps every release. A name that no release carries gives an empty list,
    // not an error.
    if (!options.AddonName.empty() && release.spec.addon_ref.name != options.AddonName) continue;
    rows.push_back(ToAvailableAddonInfo(release));
  }
  return rows;
}

base::Result<std::vector<AddonObjectInfo>> ListAddonObjectsWithClient(clusterclient::Client& client,
                                                                      const clusterclient::ListOptions& options) {
  v1::AddonList addons;
  if (base::Error err = client.ListResources(addons, options)) {
    return base::Fail(
        base::Wrapf(err, "unable to get the list of addon objects in the namespace %s", options.namespace_));
  }
  std::vector<AddonObjectInfo> rows;
  for (const auto& addon : addons.items) {
    rows.push_back({addon.metadata.name, addon.metadata.namespace_, addon.spec.description, InternalValue(&addon)});
  }
  return rows;
}

base::Result<v1::Addon> GetAddonObjectsWithClient(clusterclient::Client& client, const std::string& addon_name) {
  v1::Addon addon;
  if (base::Error err = client.GetResource(addon, addon_name, kPublicNamespace)) {
    return base::Fail(base::Wrapf(err, "unable to get the addon object %s", addon_name));
  }
  return addon;
}

// Lists all releases and takes the first whose add-on name and version both equal the options
// exactly. Unlike in DescribeAddonReleaseWithClient, an empty Version is no wildcard here: it
// matches only a release whose version is empty.
base::Result<AvailableAddonDescription> DescribeAvalAddonWithClient(clusterclient::Client& client,
                                                                    const DescribeAvalAddonOptions& options) {
  v1::AddonReleaseList releases;
  clusterclient::ListOptions list_options;
  list_options.namespace_ = kPublicNamespace;
  if (base::Error err = client.ListResources(releases, list_options)) {
    return base::Fail(base::Wrap(err, "when getting all the available addons"));
  }
  for (auto& release : releases.items) {
    if (release.spec.addon_ref.name == options.Name && release.spec.version == options.Version) {
      // Moving the release out of the list is fine because the loop ends here and the list is not
      // read again.
      return Describe(client, std::move(release), options);
    }
  }
  return base::Fail(base::Errorf("can not get the addon %s with version %s", options.Name, options.Version));
}

base::Result<AvailableAddonDescription> DescribeAddonReleaseWithClient(clusterclient::Client& client,
                                                                       const DescribeAvalAddonOptions& options) {
  v1::AddonRelease release;
  if (base::Error err = client.GetResource(release, options.AddonReleaseName, kPublicNamespace)) {
    return base::Fail(base::Wrapf(err, "when getting the addonRelease with name %s", options.AddonReleaseName));
  }
  // Name and Version are optional next to a release name, and each is checked only when given. A
  // mismatch is an error, so that contradictory input does not describe a release the user did not
  // mean.
  if (!options.Name.empty() && options.Name != release.spec.addon_ref.name) {
    return base::Fail(
        base::Errorf("the addonRelease %s doesn't match addon name %s", options.AddonReleaseName, options.Name));
  }
  if (!options.Version.empty() && options.Version != release.spec.version) {
    return base::Fail(
        base::Errorf("the addonRelease %s doesn't match addon version %s", options.AddonReleaseName, options.Version));
  }
  return Describe(client, std::move(release), options);
}

// ---- Installed add-ons ----

namespace {

// Lists the ClusterAddons once, fetches what they refer to in one batch, then builds the rows from
// memory. Only a failed list fails the whole result; a failed read of an install or an Addon
// becomes a warning and a fallback value in its row.
base::Result<std::vector<InstalledAddonInfo>> InstalledAddonRows(clusterclient::Client& client,
                                                                 const clusterclient::ListOptions& options,
                                                                 const std::string& cluster_name,
                                                                 RowWarnings& warnings) {
  v1::ClusterAddonList cluster_addons;
  if (base::Error err = client.ListResources(cluster_addons, options)) {
    return base::Fail(base::Wrap(err, "unable to get the list of installed Addons per cluster"));
  }
  // These pointers lead into cluster_addons.items, so that list must stay alive and unchanged
  // until the last row is built.
  std::vector<const v1::ClusterAddon*> selected;
  for (const auto& ca : cluster_addons.items) {
    if (ca.spec.cluster_name == cluster_name) selected.push_back(&ca);
  }
  // The result is indexed like selected, not like cluster_addons.items, which may also hold
  // ClusterAddons of other clusters.
  RowObjects objects = ReadRowObjects(client, selected);
  std::vector<InstalledAddonInfo> rows;
  for (size_t i = 0; i < selected.size(); ++i) {
    const v1::ClusterAddon& ca = *selected[i];
    InstalledAddonInfo row;
    row.Name = ca.metadata.name;
    row.Namespace = ca.metadata.namespace_;
    row.AddonName = ca.spec.addon_ref.name;
    row.Paused = ca.spec.paused;
    row.Ready = GetClusterAddonStatus(ca, &warnings);
    // Reason and Message come from the same Ready condition that supplies the status above;
    // without one they stay empty.
    if (const apis::meta::Condition* ready = apis::meta::FindCondition(v1::GetConditions(ca), v1::kReadyCondition)) {
      row.Reason = ready->reason;
      row.Message = ready->message;
    }
    row.DeleteOrUpgrade =
        std::string(DeleteOrUpgradeAllowed(ca, objects.installs[i], &warnings) ? kAllowed : kNotAllowed);
    if (ca.status.release_ref) row.AddonReleaseName = ca.status.release_ref->name;
    row.Internal = DetermineAddonInternal(ca.spec.addon_ref.name, objects.addons[i], &warnings);
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace

base::Result<std::vector<InstalledAddonInfo>> GetInstalledAddonObjects(clusterclient::Client& client,
                                                                       const clusterclient::ListOptions& options,
                                                                       const std::string& cluster_name,
                                                                       RowWarnings* warnings) {
  // Used only when the caller passes no collector, and flushed below before returning. With a
  // collector from the caller it stays empty, and the caller has to flush its own.
  RowWarnings own;
  auto rows = InstalledAddonRows(client, options, cluster_name, warnings != nullptr ? *warnings : own);
  own.Flush();
  return rows;
}

base::Result<InstalledAddonDescription> DescribeInstalledAddonWithClient(clusterclient::Client& client,
                                                                         const DescribeInstalledAddonOptions& options) {
  auto selected = ClusterAddonsOf(
      client, {.AddonName = options.AddonName, .ClusterName = options.ClusterName, .Namespace = options.Namespace},
      "unable to get the list of installed Addons per cluster");
  if (!selected) return base::Fail(selected.error());
  // Must precede the access to front(), which is undefined on an empty vector. Two or more matches
  // are refused as well, because choosing one could describe the wrong installation.
  if (selected->size() != 1) {
    return base::Fail(base::Errorf("%d Addon with name %s found in the cluster %s under namespace %s", selected->size(),
                                   options.AddonName, options.ClusterName, options.Namespace));
  }
  // The values start out as nullopt and end in one of three states: a default Json when they were
  // not asked for, nullopt when they were asked for but the ClusterAddon names no configuration,
  // and otherwise the configuration that was read.
  InstalledAddonDescription description{std::move(selected->front()), std::nullopt};
  if (!options.ExportConfigValues) {
    description.values = codec::Json();
    return description;
  }
  const auto& config_name = description.cluster_addon.status.addon_config_name;
  if (!config_name) return description;
  auto values = GetAddonConfig(client, *config_name, options.Namespace);
  if (!values) return base::Fail(values.error());
  description.values = std::move(*values);
  return description;
}

// Finds the single ClusterAddon of an add-on on a cluster. No match and several matches both fail,
// but only no match carries a not-found status; with two matches the error is plain, so that
// ambiguity is not mistaken for absence.
base::Result<v1::ClusterAddon> GetClusterAddonWithClient(clusterclient::Client& client,
                                                         const InstalledAddonOptions& options) {
  auto selected = ClusterAddonsOf(client, options, "unable to get the list of ClusterAddons");
  if (!selected) return base::Fail(selected.error());
  if (selected->size() != 1) {
    base::Error err = base::Errorf("%d ClusterAddons found with addon name %s for cluster %s", selected->size(),
                                   options.AddonName, options.ClusterName);
    // None at all is the add-on's absence, told apart like the API's own not-found answers.
    if (selected->empty()) {
      base::ApiStatus status;
      status.code = 404;
      status.reason = "NotFound";
      status.group = std::string(apis::EntryOf<v1::ClusterAddon>().group);
      // The plural resource name goes into kind, as in the details of a Kubernetes NotFound
      // status.
      status.kind = std::string(apis::EntryOf<v1::ClusterAddon>().plural);
      err.SetStatus(std::move(status));
    }
    return base::Fail(err);
  }
  return std::move(selected->front());
}

std::string DetermineAddonInternal(clusterclient::Client& client, const std::string& addon_name) {
  return DetermineAddonInternal(addon_name, GetAddonObjectsWithClient(client, addon_name));
}

// Has three outcomes: "true", "false", or kInternalUnknown when the Addon could not be read. The
// last keeps a failed read from passing as "not internal".
std::string DetermineAddonInternal(const std::string& addon_name, const base::Result<v1::Addon>& addon,
                                   RowWarnings* warnings) {
  if (!addon) {
    const std::string quoted = base::Sprintf("%q", addon_name);
    Warn(warnings, {.one = "failed to check internal status for addon " + quoted,
                    .many = "failed to check internal status for %s",
                    .plural = "addons",
                    .row = quoted,
                    .reason = ReasonOf(addon.error()),
                    .key = ReasonKeyOf(addon.error(), addon_name)});
    return std::string(kInternalUnknown);
  }
  return InternalValue(&*addon);
}

// A null pointer counts as not internal. Callers that need to tell a failed read apart must do so
// beforehand, as DetermineAddonInternal does.
std::string InternalValue(const v1::Addon* addon) {
  return addon != nullptr && v1::IsInternal(*addon) ? "true" : "false";
}

std::string InternalValue(const std::optional<v1::Addon>& addon) { return InternalValue(addon ? &*addon : nullptr); }

// Gives the status text of the Ready condition as the cluster reports it. It falls back to
// kNotReady, with a different warning each time, when there is no conditions list or when the list
// has no Ready entry.
std::string GetClusterAddonStatus(const v1::ClusterAddon& cluster_addon, RowWarnings* warnings) {
  const std::string& name = cluster_addon.metadata.name;
  const std::string& ns = cluster_addon.metadata.namespace_;
  // No conditions list at all means the platform has not reported on the add-on yet; an empty
  // one is a report without a Ready condition.
  if (!cluster_addon.status.conditions) {
    Warn(warnings,
         {.one = base::Sprintf("no status or conditions found for the ClusterAddon %s under namespace %s", name, ns),
          .many = "no status or conditions found for %s under namespace " + ns,
          .plural = "ClusterAddons",
          .row = name});
    return std::string(kNotReady);
  }
  return ParseConditionsOf(*cluster_addon.status.conditions, v1::kReadyCondition, warnings, "ClusterAddons", name);
}

std::string ParseConditions(const std::vector<apis::meta::Condition>& conditions, std::string_view type) {
  return ParseConditionsOf(conditions, type, nullptr, "", "");
}

std::string ParseConditionsOf(const std::vector<apis::meta::Condition>& conditions, std::string_view type,
                              RowWarnings* warnings, const std::string& plural, const std::string& row) {
  // The status is passed on verbatim, so for a Kubernetes condition the result is a word such as
  // "True" or "False", not a Ready or not-ready label made here.
  if (const apis::meta::Condition* c = apis::meta::FindCondition(conditions, type)) return c->status;
  const std::string missing = base::Sprintf("No condition type %s found in Status", type);
  // For the type Ready, one reads "No condition type Ready found in Status", and many adds " of
  // %s", whose placeholder is left unfilled here.
  Warn(warnings, {.one = missing, .many = missing + " of %s", .plural = plural, .row = row});
  return std::string(kNotReady);
}

// ---- Installed-add-on look-ups ----

base::Result<v1::ClusterAddon> CheckClusterAddonWithClient(clusterclient::Client& client,
                                                           const InstalledAddonOptions& options) {
  // Checked first so that a missing or ambiguous cluster is reported as such, and not as an add-on
  // that is not installed. Only the success of the look-up matters; the cluster itself is not used
  // further.
  if (auto cluster = findCluster(client, options.ClusterName, options.Namespace); !cluster) {
    return base::Fail(base::Wrapf(cluster.error(), "failed to get cluster %s under namespace %s", options.ClusterName,
                                  options.Namespace));
  }
  auto cluster_addon = GetClusterAddonWithClient(client, options);
  if (!cluster_addon) {
    return base::Fail(base::Wrapf(cluster_addon.error(),
                                  "clusterAddon for addon %s installed in the cluster %s not found", options.AddonName,
                                  options.ClusterName));
  }
  return cluster_addon;
}

base::Result<v1::AddonInstall> GetAddonInstallByClusterAddon(clusterclient::Client& client,
                                                             const v1::ClusterAddon& cluster_addon) {
  log::V(9).Infof("Getting ActiveAddonInstall by clusterAddon %s under namespace %s\n", cluster_addon.metadata.name,
                  cluster_addon.metadata.namespace_);
  const auto& active = cluster_addon.status.active_addon_install;
  if (!active) {
    return base::Fail(base::Errorf("No Status.ActiveAddonInstall in the ClusterAddon %s under namespace %s",
                                   cluster_addon.metadata.name, cluster_addon.metadata.namespace_));
  }
  // The namespace comes from the reference in the status, which need not be that of the
  // ClusterAddon.
  return GetAddonInstallWithClusterClient(client, active->name, active->namespace_);
}

base::Result<v1::AddonInstall> GetAddonInstallWithClusterClient(clusterclient::Client& client, const std::string& name,
                                                                const std::string& namespace_) {
  log::V(9).Infof("Getting AddonInstall with name %s under namespace %s\n", name, namespace_);
  v1::AddonInstall install;
  if (base::Error err = client.GetResource(install, name, namespace_)) {
    return base::Fail(base::Wrapf(err, "unable to get AddonInstall with name %s", name));
  }
  return install;
}

// Succeeds only if the install has exactly one cluster selector and that selector names the given
// cluster. An absent list counts as 0, so it fails just like an empty one; two selectors fail even
// if one of them fits.
base::Error CheckAddonInstallSelectors(const std::optional<std::vector<v1::ClusterSelector>>& selectors,
                                       const std::string& cluster_name) {
  size_t count = selectors ? selectors->size() : 0;
  if (count != 1) return base::Errorf("%d cluster selectors in the AddonInstall", count);
  // Indexing [0] relies on the count check above. Only the cluster name label is compared; other
  // labels in the selector do not change the outcome.
  if (labelsMatch((*selectors)[0].selector, std::string(apis::capi::kClusterNameLabel), cluster_name)) {
    return base::Ok();
  }
  return base::Errorf("the cluster selector cannot identify the unique cluster %s", cluster_name);
}

// An absent selector or an absent key is no match, even when the value looked for is empty;
// otherwise the values must be equal to the letter.
bool labelsMatch(const std::optional<apis::meta::LabelSelector>& selector, const std::string& key,
                 const std::string& value) {
  if (!selector) return false;
  auto found = selector->match_labels.find(key);
  return found != selector->match_labels.end() && found->second == value;
}

// The name recorded in the ClusterAddon's status wins over the template in the AddonInstall's
// spec. The template is returned as written, with nothing filled in, and an empty string means
// that neither is set.
std::string GetAddonConfigName(const v1::AddonInstall& install, const v1::ClusterAddon& cluster_addon) {
  log::V(9).Info("Acquiring AddonConfig Name");
  if (cluster_addon.status.addon_config_name) {
    log::V(9).Info("AddonConfig name is read from ClusterAddon.Status");
    return *cluster_addon.status.addon_config_name;
  }
  if (install.spec.addon_config_name_template) {
    log::V(9).Info("AddonConfig name is read from AddonInstall.Spec");
    return *install.spec.addon_config_name_template;
  }
  return std::string();
}

bool DeleteOrUpgradeAllowed(clusterclient::Client& client, const v1::ClusterAddon& cluster_addon) {
  return DeleteOrUpgradeAllowed(cluster_addon, GetAddonInstallByClusterAddon(client, cluster_addon));
}

// Answers false when the install could not be read, with a warning, so that a failed read never
// counts as permission. The overload with a client reads the install itself; the row builder
// passes in the one from its batch.
bool DeleteOrUpgradeAllowed(const v1::ClusterAddon& cluster_addon, const base::Result<v1::AddonInstall>& install,
                            RowWarnings* warnings) {
  if (!install) {
    const std::string& name = cluster_addon.metadata.name;
    const std::string& ns = cluster_addon.metadata.namespace_;
    Warn(warnings, {.one = base::Sprintf("cannot get AddonInstall for ClusterAddon %s under namespace %s", name, ns),
                    .many = "cannot get AddonInstall for %s under namespace " + ns,
                    .plural = "ClusterAddons",
                    .row = name,
                    .reason = ReasonOf(install.error()),
                    .key = ReasonKeyOf(install.error(), name)});
    return false;
  }
  // An Error converts to true when it holds a failure, hence the negation: no error means allowed.
  // An install with one selector labelled for cluster dev is allowed for a ClusterAddon on dev and
  // refused for one on prod. The text of the failed check is dropped, so a refusal gives no
  // warning.
  return !CheckAddonInstallSelectors(install->spec.clusters, cluster_addon.spec.cluster_name);
}

}  // namespace addon::client
