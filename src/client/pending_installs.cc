#include "client/pending_installs.h"

#include <algorithm>

#include "apis/capi.h"
#include "apis/meta.h"
#include "apis/v1alpha1.h"
#include "client/catalogue.h"

namespace addon::client {

namespace v1 = apis::v1alpha1;

namespace {

// One matching selector among several is enough. Only exact match_labels entries count, so an
// install without clusters, or an entry without a selector or without the cluster-name label,
// selects nothing here.
bool SelectsCluster(const v1::AddonInstall& install, const std::string& cluster_name) {
  if (!install.spec.clusters) return false;
  return std::any_of(install.spec.clusters->begin(), install.spec.clusters->end(), [&](const v1::ClusterSelector& s) {
    if (!s.selector) return false;
    auto label = s.selector->match_labels.find(std::string(apis::capi::kClusterNameLabel));
    return label != s.selector->match_labels.end() && label->second == cluster_name;
  });
}

}  // namespace

base::Result<std::vector<InstalledAddonInfo>> GetPendingInstalls(clusterclient::Client& client,
                                                                 const std::string& namespace_,
                                                                 const std::string& cluster_name,
                                                                 const std::vector<InstalledAddonInfo>& reported,
                                                                 RowWarnings* warnings) {
  v1::AddonInstallList installs;
  clusterclient::ListOptions options;
  options.namespace_ = namespace_;
  if (base::Error err = client.ListResources(installs, options)) {
    return base::Fail(base::Wrap(err, "unable to get the list of AddonInstalls"));
  }
  std::vector<InstalledAddonInfo> rows;
  for (const v1::AddonInstall& install : installs.items) {
    if (!SelectsCluster(install, cluster_name)) continue;
    const std::string& addon = install.spec.addon_ref.name;
    // Matching goes by add-on, not by install name: with a row reported for add-on a, installs of
    // a and b yield a row for b alone. Rows added in this loop are not consulted, so two
    // unreported installs of b give two rows.
    const bool has_row = std::any_of(reported.begin(), reported.end(),
                                     [&](const InstalledAddonInfo& r) { return r.AddonName == addon; });
    if (has_row) continue;
    InstalledAddonInfo row;
    row.Name = install.metadata.name;
    row.Namespace = install.metadata.namespace_;
    row.AddonName = addon;
    row.Paused = install.spec.paused;
    row.Ready = std::string(kPending);
    // Without a ClusterAddon there is nothing the delete and update commands could act on.
    row.DeleteOrUpgrade = std::string(kNotAllowed);
    if (install.spec.release_filter && install.spec.release_filter->ref) {
      row.AddonReleaseName = install.spec.release_filter->ref->name;
    }
    row.Internal = DetermineAddonInternal(addon, GetAddonObjectsWithClient(client, addon), warnings);
    const apis::meta::Condition* reconciled =
        apis::meta::FindCondition(install.status.conditions, v1::kReconciledCondition);
    // Any status but "True" counts, "Unknown" as well as "False". Without the condition the reason
    // and message keep their defaults.
    if (reconciled != nullptr && reconciled->status != apis::meta::kConditionTrue) {
      row.Reason = reconciled->reason;
      row.Message = reconciled->message;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace addon::client
