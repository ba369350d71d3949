// Internal to the apis module: JSON field tables of the meta/v1 records, shared by the .cc files
// whose records embed them.
#pragma once

#include "apis/json_form_impl.h"
#include "apis/meta.h"

namespace addon::apis::jsonform {

// metav1.Time: RFC 3339 text, or null when zero.
template <>
struct Codec<meta::Time> {
  static std::string GoName() { return "v1.Time"; }
  static bool IsZero(const meta::Time& v) { return v.IsZero(); }
  static Json Encode(const meta::Time& v) { return v.IsZero() ? Json(nullptr) : Json(v.Format()); }
  static bool Decode(const Json& j, meta::Time& v, Ctx& ctx) {
    if (j.is_null()) {
      v = meta::Time{};
      return true;
    }
    if (!j.is_string()) return ctx.TypeError(j, "string");
    auto t = meta::Time::Parse(j.get_ref<const std::string&>());
    if (!t) {
      ctx.err = t.error();
      return false;
    }
    v = *t;
    return true;
  }
};

ADDON_APIS_RECORD_DESC(meta::TypeMeta, "v1.TypeMeta", Omit("apiVersion", &T::api_version), Omit("kind", &T::kind))

ADDON_APIS_RECORD_DESC(meta::OwnerReference, "v1.OwnerReference", F("apiVersion", &T::api_version), F("kind", &T::kind),
                       F("name", &T::name), F("uid", &T::uid), Omit("controller", &T::controller),
                       Omit("blockOwnerDeletion", &T::block_owner_deletion))

ADDON_APIS_RECORD_DESC(meta::ManagedFieldsEntry, "v1.ManagedFieldsEntry", Omit("manager", &T::manager),
                       Omit("operation", &T::operation), Omit("apiVersion", &T::api_version), Omit("time", &T::time),
                       Omit("fieldsType", &T::fields_type), Omit("fieldsV1", &T::fields_v1),
                       Omit("subresource", &T::subresource))

ADDON_APIS_RECORD_DESC(meta::ObjectMeta, "v1.ObjectMeta", Omit("name", &T::name),
                       Omit("generateName", &T::generate_name), Omit("namespace", &T::namespace_),
                       Omit("selfLink", &T::self_link), Omit("uid", &T::uid),
                       Omit("resourceVersion", &T::resource_version), Omit("generation", &T::generation),
                       // Kept as null when unset, as the API machinery of the platform's clients writes it.
                       F("creationTimestamp", &T::creation_timestamp),
                       Omit("deletionTimestamp", &T::deletion_timestamp),
                       Omit("deletionGracePeriodSeconds", &T::deletion_grace_period_seconds),
                       Omit("labels", &T::labels), Omit("annotations", &T::annotations),
                       Omit("ownerReferences", &T::owner_references), Omit("finalizers", &T::finalizers),
                       Omit("managedFields", &T::managed_fields))

ADDON_APIS_RECORD_DESC(meta::ListMeta, "v1.ListMeta", Omit("selfLink", &T::self_link),
                       Omit("resourceVersion", &T::resource_version), Omit("continue", &T::continue_),
                       Omit("remainingItemCount", &T::remaining_item_count))

ADDON_APIS_RECORD_DESC(meta::LabelSelectorRequirement, "v1.LabelSelectorRequirement", F("key", &T::key),
                       F("operator", &T::operator_), Omit("values", &T::values))

ADDON_APIS_RECORD_DESC(meta::LabelSelector, "v1.LabelSelector", Omit("matchLabels", &T::match_labels),
                       Omit("matchExpressions", &T::match_expressions))

ADDON_APIS_RECORD_DESC(meta::Condition, "v1.Condition", F("type", &T::type), F("status", &T::status),
                       Omit("observedGeneration", &T::observed_generation),
                       F("lastTransitionTime", &T::last_transition_time), F("reason", &T::reason),
                       F("message", &T::message))

}  // namespace addon::apis::jsonform
