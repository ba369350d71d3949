// Internal to the apis module: JSON field tables of the RBAC records.
#pragma once

#include "apis/meta_fields.h"
#include "apis/rbac.h"

namespace addon::apis::jsonform {

template <>
struct RecordDesc<rbac::PolicyRule> {
  using T = rbac::PolicyRule;
  static constexpr std::string_view kGoName = "v1.PolicyRule";
  static constexpr auto kFields =
      std::make_tuple(F("verbs", &T::verbs), Omit("apiGroups", &T::api_groups), Omit("resources", &T::resources),
                      Omit("resourceNames", &T::resource_names), Omit("nonResourceURLs", &T::non_resource_urls));
};

}  // namespace addon::apis::jsonform
