// Installs that exist but that the platform has not reported on yet: an AddonInstall selecting a
// cluster lives some time (or, when it cannot be reconciled, for ever) before the ClusterAddon
// that the installed-add-on list is made of.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "client/records.h"
#include "client/row_warnings.h"
#include "clusterclient/client.h"

namespace addon::client {

// The READY text of an install that has no ClusterAddon yet.
inline constexpr std::string_view kPending = "Pending";

// Rows for the AddonInstalls in namespace_ that select cluster_name by its cluster-name label and
// whose add-on has no row in reported: READY "Pending", and as reason and message those of the
// install's Reconciled condition when it is not "True". Warnings about rows go to warnings
// (logged at once without it).
base::Result<std::vector<InstalledAddonInfo>> GetPendingInstalls(clusterclient::Client& client,
                                                                 const std::string& namespace_,
                                                                 const std::string& cluster_name,
                                                                 const std::vector<InstalledAddonInfo>& reported,
                                                                 RowWarnings* warnings = nullptr);

}  // namespace addon::client
