/*
 * Binds the C++ RBAC records to their JSON keys and turns those bindings into the JSON forms that
 * the header declares. The tables come first, in the jsonform namespace, and the definitions that
 * follow in the rbac namespace depend on them. PolicyRule is defined here too, though its table
 * comes from the shared fields header.
 */
#include "apis/rbac.h"

#include "apis/rbac_fields.h"

namespace addon::apis::jsonform {

using namespace addon::apis::rbac;

ADDON_APIS_RECORD_DESC(AggregationRule, "v1.AggregationRule", Omit<&T::cluster_role_selectors>("clusterRoleSelectors"))

ADDON_APIS_RECORD_DESC(ClusterRole, "v1.ClusterRole", Inline<&T::type_meta>(), F<&T::metadata>("metadata"),
                       F<&T::rules>("rules"), Omit<&T::aggregation_rule>("aggregationRule"))

ADDON_APIS_RECORD_DESC(Subject, "v1.Subject", F<&T::kind>("kind"), Omit<&T::api_group>("apiGroup"), F<&T::name>("name"),
                       Omit<&T::namespace_>("namespace"))

ADDON_APIS_RECORD_DESC(RoleRef, "v1.RoleRef", F<&T::api_group>("apiGroup"), F<&T::kind>("kind"), F<&T::name>("name"))

ADDON_APIS_RECORD_DESC(ClusterRoleBinding, "v1.ClusterRoleBinding", Inline<&T::type_meta>(),
                       F<&T::metadata>("metadata"), Omit<&T::subjects>("subjects"), F<&T::role_ref>("roleRef"))

ADDON_APIS_LIST_DESC(ClusterRoleList, "v1.ClusterRoleList")
ADDON_APIS_LIST_DESC(ClusterRoleBindingList, "v1.ClusterRoleBindingList")

}  // namespace addon::apis::jsonform

namespace addon::apis::rbac {

// PolicyRule's table sits in rbac_fields.h because the v1alpha1 records embed policy rules as well
// and need the same keys.
ADDON_APIS_DEFINE_JSON_FORM(PolicyRule)
ADDON_APIS_DEFINE_JSON_FORM(AggregationRule)
ADDON_APIS_DEFINE_JSON_FORM(ClusterRole)
ADDON_APIS_DEFINE_JSON_FORM(ClusterRoleList)
ADDON_APIS_DEFINE_JSON_FORM(Subject)
ADDON_APIS_DEFINE_JSON_FORM(RoleRef)
ADDON_APIS_DEFINE_JSON_FORM(ClusterRoleBinding)
ADDON_APIS_DEFINE_JSON_FORM(ClusterRoleBindingList)

}  // namespace addon::apis::rbac
