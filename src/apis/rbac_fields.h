// Internal to the apis module: JSON field tables of the RBAC records.
#pragma once

#include "apis/meta_fields.h"
#include "apis/rbac.h"

namespace addon::apis::jsonform {

ADDON_APIS_RECORD_DESC(rbac::PolicyRule, "v1.PolicyRule", F<&T::verbs>("verbs"), Omit<&T::api_groups>("apiGroups"),
                       Omit<&T::resources>("resources"), Omit<&T::resource_names>("resourceNames"),
                       Omit<&T::non_resource_urls>("nonResourceURLs"))

}  // namespace addon::apis::jsonform
