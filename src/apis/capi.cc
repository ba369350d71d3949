/*
 * Builds the JSON forms of Cluster and its list from field tables.
 */
#include "apis/capi.h"

#include "apis/meta_fields.h"

namespace addon::apis::jsonform {

// A spec read as {} is written back; one read as null is left out.
ADDON_APIS_RECORD_DESC(capi::Cluster, "v1beta2.Cluster", Inline<&T::type_meta>(), F<&T::metadata>("metadata"),
                       Omit<&T::spec>("spec"), Omit<&T::status>("status"))

ADDON_APIS_LIST_DESC(capi::ClusterList, "v1beta2.ClusterList")

}  // namespace addon::apis::jsonform

namespace addon::apis::capi {

ADDON_APIS_DEFINE_JSON_FORM(Cluster)
ADDON_APIS_DEFINE_JSON_FORM(ClusterList)

}  // namespace addon::apis::capi
