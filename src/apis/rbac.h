// RBAC kinds (rbac.authorization.k8s.io/v1) that the migration cleans up, and the policy rule
// record that other kinds embed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "apis/json_form.h"
#include "apis/meta.h"
#include "apis/registry.h"

namespace addon::apis::rbac {

// Registration below repeats this group as a literal, so both must change together.
inline constexpr std::string_view kGroup = "rbac.authorization.k8s.io";

struct PolicyRule {
  std::optional<std::vector<std::string>> verbs;  // always written; null when absent
  std::vector<std::string> api_groups;
  std::vector<std::string> resources;
  std::vector<std::string> resource_names;
  // The JSON key is nonResourceURLs, with the capitals kept.
  std::vector<std::string> non_resource_urls;
  codec::Json unknown_fields;
};

struct AggregationRule {
  // Left out of the JSON when empty, unlike the rules of a ClusterRole.
  std::vector<meta::LabelSelector> cluster_role_selectors;
  codec::Json unknown_fields;
};

struct ClusterRole {
  meta::TypeMeta type_meta;
  meta::ObjectMeta metadata;
  std::optional<std::vector<PolicyRule>> rules;  // always written; null when absent
  // Optional, so a role without aggregation differs from one whose rule holds no selectors.
  std::optional<AggregationRule> aggregation_rule;
  codec::Json unknown_fields;
};

ADDON_APIS_LIST_KIND(ClusterRole);

struct Subject {
  std::string kind;
  std::string api_group;
  std::string name;
  // The trailing underscore only avoids the C++ keyword; the key is "namespace".
  std::string namespace_;
  codec::Json unknown_fields;
};

struct RoleRef {
  std::string api_group;
  std::string kind;
  std::string name;
  codec::Json unknown_fields;
};

struct ClusterRoleBinding {
  meta::TypeMeta type_meta;
  meta::ObjectMeta metadata;
  // A binding without subjects is written without the key.
  std::vector<Subject> subjects;
  // Held by value, and all three of its keys are always written.
  RoleRef role_ref;
  codec::Json unknown_fields;
};

ADDON_APIS_LIST_KIND(ClusterRoleBinding);

ADDON_APIS_JSON_FORM(PolicyRule);
ADDON_APIS_JSON_FORM(AggregationRule);
ADDON_APIS_JSON_FORM(ClusterRole);
ADDON_APIS_JSON_FORM(ClusterRoleList);
ADDON_APIS_JSON_FORM(Subject);
ADDON_APIS_JSON_FORM(RoleRef);
ADDON_APIS_JSON_FORM(ClusterRoleBinding);
ADDON_APIS_JSON_FORM(ClusterRoleBindingList);

}  // namespace addon::apis::rbac

// Cluster-scoped, hence false. The API version reads "rbac.authorization.k8s.io/v1" and the
// resource "clusterroles.rbac.authorization.k8s.io"; the list entry shares that plural and differs
// in kind, "ClusterRoleList".
ADDON_APIS_REGISTER_KIND(addon::apis::rbac::ClusterRole, addon::apis::rbac::ClusterRoleList,
                         "rbac.authorization.k8s.io", "v1", "ClusterRole", "clusterroles", false);
ADDON_APIS_REGISTER_KIND(addon::apis::rbac::ClusterRoleBinding, addon::apis::rbac::ClusterRoleBindingList,
                         "rbac.authorization.k8s.io", "v1", "ClusterRoleBinding", "clusterrolebindings", false);
