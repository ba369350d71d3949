#include "apis/rbac.h"

#include "apis/rbac_fields.h"

namespace addon::apis::jsonform {

using namespace addon::apis::rbac;

ADDON_APIS_RECORD_DESC(AggregationRule, "v1.AggregationRule", Omit("clusterRoleSelectors", &T::cluster_role_selectors))

ADDON_APIS_RECORD_DESC(ClusterRole, "v1.ClusterRole", Inline(&T::type_meta), F("metadata", &T::metadata),
                       F("rules", &T::rules), Omit("aggregationRule", &T::aggregation_rule))

ADDON_APIS_RECORD_DESC(Subject, "v1.Subject", F("kind", &T::kind), Omit("apiGroup", &T::api_group), F("name", &T::name),
                       Omit("namespace", &T::namespace_))

ADDON_APIS_RECORD_DESC(RoleRef, "v1.RoleRef", F("apiGroup", &T::api_group), F("kind", &T::kind), F("name", &T::name))

ADDON_APIS_RECORD_DESC(ClusterRoleBinding, "v1.ClusterRoleBinding", Inline(&T::type_meta), F("metadata", &T::metadata),
                       Omit("subjects", &T::subjects), F("roleRef", &T::role_ref))

ADDON_APIS_LIST_DESC(ClusterRoleList, "v1.ClusterRoleList")
ADDON_APIS_LIST_DESC(ClusterRoleBindingList, "v1.ClusterRoleBindingList")

}  // namespace addon::apis::jsonform

namespace addon::apis::rbac {

ADDON_APIS_DEFINE_JSON_FORM(PolicyRule)
ADDON_APIS_DEFINE_JSON_FORM(AggregationRule)
ADDON_APIS_DEFINE_JSON_FORM(ClusterRole)
ADDON_APIS_DEFINE_JSON_FORM(ClusterRoleList)
ADDON_APIS_DEFINE_JSON_FORM(Subject)
ADDON_APIS_DEFINE_JSON_FORM(RoleRef)
ADDON_APIS_DEFINE_JSON_FORM(ClusterRoleBinding)
ADDON_APIS_DEFINE_JSON_FORM(ClusterRoleBindingList)

}  // namespace addon::apis::rbac
