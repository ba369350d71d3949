// The Cluster API Cluster kind (cluster.x-k8s.io/v1beta2). The program reads only its name,
// namespace and UID; spec and status are carried as the server sends them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apis/json_form.h"
#include "apis/meta.h"
#include "apis/registry.h"

namespace addon::apis::capi {

inline constexpr std::string_view kGroup = "cluster.x-k8s.io";
inline constexpr std::string_view kVersion = "v1beta2";
// "cluster.x-k8s.io/v1beta2": the owner-reference API version of a Cluster.
inline constexpr std::string_view kGroupVersion = "cluster.x-k8s.io/v1beta2";
// The label that names the cluster an object belongs to.
inline constexpr std::string_view kClusterNameLabel = "cluster.x-k8s.io/cluster-name";

struct Cluster {
  meta::TypeMeta type_meta;
  meta::ObjectMeta metadata;
  std::optional<codec::Json> spec;
  std::optional<codec::Json> status;
  codec::Json unknown_fields;
};

ADDON_APIS_LIST_KIND(Cluster);

ADDON_APIS_JSON_FORM(Cluster);
ADDON_APIS_JSON_FORM(ClusterList);

}  // namespace addon::apis::capi

ADDON_APIS_REGISTER_KIND(addon::apis::capi::Cluster, addon::apis::capi::ClusterList, "cluster.x-k8s.io", "v1beta2",
                         "Cluster", "clusters", true);
