/*
 * Shows what a prepared update would change by turning both sides into YAML text and comparing the
 * lines. A plan that holds an install is compared by its release filter, any other plan by its
 * values. A side that is absent becomes empty text, and a comparison without differences yields a
 * sentence, so the caller has something to print in each case.
 */
#include "quibctl/diff.h"

#include "apis/v1alpha1.h"
#include "base/format.h"
#include "base/unified_diff.h"
#include "codec/yaml.h"

namespace addon::quibctl {

std::string ValuesYAML(const codec::Json& value) {
  if (value.is_null()) return "";
  codec::yaml::EmitOptions options;
  options.indent = 2;
  // Sorting keeps key order from showing up as a change: {b: 1, a: 2} and {a: 2, b: 1} give the
  // same text.
  options.sort_keys = true;
  auto text = codec::yaml::Emit(value, options);
  // Values that came from the server or a values file always encode; should one not, its
  // error text stands in for it rather than an empty side that would hide a change.
  return text ? *text : text.error().Text() + "\n";
}

std::string UpdateDiff(const client::AddonUpdatePlan& plan) {
  if (plan.install) {
    const apis::v1alpha1::AddonInstall& install = *plan.install;
    // With no filter in use this side is empty, so a newly set filter appears entirely as added
    // lines.
    const std::string in_use =
        install.spec.release_filter ? ValuesYAML(apis::v1alpha1::ToJSON(*install.spec.release_filter)) : "";
    const std::string next =
        plan.patch.spec.release_filter ? ValuesYAML(apis::v1alpha1::ToJSON(*plan.patch.spec.release_filter)) : "";
    const std::string subject =
        base::Sprintf("AddonInstall %s/%s releaseFilter", install.metadata.namespace_, install.metadata.name);
    std::string diff = base::UnifiedDiff(subject + " (in use)", in_use, subject + " (new)", next);
    return diff.empty() ? "No differences between the release filter in use and the new one\n" : diff;
  }
  // Both a missing config and a config without values end up as null, which ValuesYAML writes as
  // empty text.
  const codec::Json in_use = plan.config && plan.config->spec.values ? *plan.config->spec.values : codec::Json();
  const std::string config_name = plan.cluster_addon.status.addon_config_name.value_or("");
  std::string diff = base::UnifiedDiff(
      base::Sprintf("AddonConfig %s/%s values (in use)", plan.options.Namespace, config_name), ValuesYAML(in_use),
      base::Sprintf("%s (new values)", plan.options.UpdateConfigFile), ValuesYAML(plan.new_values));
  return diff.empty() ? "No differences between the values in use and the new values\n" : diff;
}

}  // namespace addon::quibctl
