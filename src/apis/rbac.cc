#include "apis/rbac.h"

#include "apis/rbac_fields.h"

namespace addon::apis::jsonform {

using namespace addon::apis::rbac;

template <>
struct RecordDesc<AggregationRule> {
  using T = AggregationRule;
  static constexpr std::string_view kGoName = "v1.AggregationRule";
  static constexpr auto kFields = std::make_tuple(Omit("clusterRoleSelectors", &T::cluster_role_selectors));
};

template <>
struct RecordDesc<ClusterRole> {
  using T = ClusterRole;
  static constexpr std::string_view kGoName = "v1.ClusterRole";
  static constexpr auto kFields = std::make_tuple(Inline(&T::type_meta), F("metadata", &T::metadata),
                                                  F("rules", &T::rules), Omit("aggregationRule", &T::aggregation_rule));
};

template <>
struct RecordDesc<Subject> {
  using T = Subject;
  static constexpr std::string_view kGoName = "v1.Subject";
  static constexpr auto kFields = std::make_tuple(F("kind", &T::kind), Omit("apiGroup", &T::api_group),
                                                  F("name", &T::name), Omit("namespace", &T::namespace_));
};

template <>
struct RecordDesc<RoleRef> {
  using T = RoleRef;
  static constexpr std::string_view kGoName = "v1.RoleRef";
  static constexpr auto kFields =
      std::make_tuple(F("apiGroup", &T::api_group), F("kind", &T::kind), F("name", &T::name));
};

template <>
struct RecordDesc<ClusterRoleBinding> {
  using T = ClusterRoleBinding;
  static constexpr std::string_view kGoName = "v1.ClusterRoleBinding";
  static constexpr auto kFields = std::make_tuple(Inline(&T::type_meta), F("metadata", &T::metadata),
                                                  Omit("subjects", &T::subjects), F("roleRef", &T::role_ref));
};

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
