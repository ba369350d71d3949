// Internal to the apis module: JSON field tables of the RBAC records.
#pragma once

#include "apis/meta_fields.h"
#include "apis/rbac.h"

namespace addon::apis::jsonform {

ADDON_APIS_RECORD_DESC(rbac::PolicyRule, "v1.PolicyRule", F("verbs", &T::verbs), Omit("apiGroups", &T::api_groups),
                       Omit("resources", &T::resources), Omit("resourceNames", &T::resource_names),
                       Omit("nonResourceURLs", &T::non_resource_urls))

}  // namespace addon::apis::jsonform
