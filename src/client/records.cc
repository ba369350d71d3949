/*
 * Maps result rows to JSON objects, with an overload for each row type, so the compiler picks the
 * mapping from the argument. Each function builds a new object from its argument alone, without
 * shared state or a required order of calls. An empty string is written as an empty value, so a
 * row has the same keys whatever it holds.
 */
#include "client/records.h"

namespace addon::client {

// Each record as JSON, keys in the order written here (codec::Json keeps insertion order).

codec::Json ToJSON(const AvailableAddonInfo& info) {
  return codec::Json{{"addonName", info.AddonName},
                     {"namespace", info.Namespace},
                     {"version", info.Version},
                     {"addonReleaseName", info.AddonReleaseName},
                     {"packageName", info.PackageName},
                     {"packageVersion", info.PackageVersion},
                     {"addonConfigDefinitionName", info.AddonConfigDefinitionName},
                     {"addonConfigDefinitionNamespace", info.AddonConfigDefinitionNamespace}};
}

codec::Json ToJSON(const AddonObjectInfo& info) {
  return codec::Json{{"addonName", info.AddonName},
                     {"namespace", info.Namespace},
                     {"description", info.Description},
                     {"internal", info.Internal}};
}

codec::Json ToJSON(const InstalledAddonInfo& info) {
  // Reason and Message are not written, so they stay out of the JSON. paused becomes a JSON
  // boolean, while ready and internal are text because the record holds strings.
  return codec::Json{{"name", info.Name},
                     {"namespace", info.Namespace},
                     {"addonName", info.AddonName},
                     {"paused", info.Paused},
                     {"ready", info.Ready},
                     {"deleteOrUpgrade", info.DeleteOrUpgrade},
                     {"addonReleaseName", info.AddonReleaseName},
                     {"internal", info.Internal}};
}

codec::Json ToJSON(const AddonRepositoryInfo& info) {
  return codec::Json{{"name", info.Name}, {"namespace", info.Namespace}, {"version", info.Version}, {"url", info.URL}};
}

codec::Json ToJSON(const InstalledAddonRepoInfo& info) {
  return codec::Json{
      {"name", info.Name}, {"namespace", info.Namespace}, {"addonRepoName", info.AddonRepoName}, {"ready", info.Ready}};
}

codec::Json ToJSON(const RegionContext& context) {
  // The keys differ from the member names: ClusterName goes out as name, SourceFilePath as file.
  return codec::Json{{"name", context.ClusterName},
                     {"context", context.ContextName},
                     {"file", context.SourceFilePath},
                     {"status", context.Status},
                     {"isCurrentContext", context.IsCurrentContext}};
}

}  // namespace addon::client
