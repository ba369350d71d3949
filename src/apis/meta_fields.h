// Internal to the apis module: JSON field tables of the meta/v1 records, shared by the .cc files
// whose records embed them.
#pragma once

#include "apis/json_form_impl.h"
#include "apis/meta.h"

namespace addon::apis::jsonform {

// metav1.Time: RFC 3339 text, or null when zero (meta.cc).
extern const TypeOps kTimeOps;
// Makes the JSON layer treat Time as a single value with its own hooks, not as a record of seconds
// and nanoseconds. It must stay above the tables below that have Time members, because a
// specialization has to be declared before its first use.
template <>
struct TypeOpsOf<meta::Time> {
  // Binding a reference needs only the address of kTimeOps, so this can be constexpr while the
  // object itself is defined in meta.cc.
  static constexpr const TypeOps& kOps = kTimeOps;
};

// The tables follow dependency order: OwnerReference and ManagedFieldsEntry before ObjectMeta, and
// LabelSelectorRequirement before LabelSelector. The choice between F and Omit decides how an
// unset member appears: creationTimestamp uses F and shows up as null, while deletionTimestamp
// uses Omit and is left out. A Condition's lastTransitionTime is also F, so a zero time there is
// written as null. Members such as namespace_, operator_ and continue_ carry an underscore only
// because the bare words are C++ keywords; their JSON keys have none.
ADDON_APIS_RECORD_DESC(meta::TypeMeta, "v1.TypeMeta", Omit<&T::api_version>("apiVersion"), Omit<&T::kind>("kind"))

ADDON_APIS_RECORD_DESC(meta::OwnerReference, "v1.OwnerReference", F<&T::api_version>("apiVersion"), F<&T::kind>("kind"),
                       F<&T::name>("name"), F<&T::uid>("uid"), Omit<&T::controller>("controller"),
                       Omit<&T::block_owner_deletion>("blockOwnerDeletion"))

ADDON_APIS_RECORD_DESC(meta::ManagedFieldsEntry, "v1.ManagedFieldsEntry", Omit<&T::manager>("manager"),
                       Omit<&T::operation>("operation"), Omit<&T::api_version>("apiVersion"), Omit<&T::time>("time"),
                       Omit<&T::fields_type>("fieldsType"), Omit<&T::fields_v1>("fieldsV1"),
                       Omit<&T::subresource>("subresource"))

ADDON_APIS_RECORD_DESC(meta::ObjectMeta, "v1.ObjectMeta", Omit<&T::name>("name"),
                       Omit<&T::generate_name>("generateName"), Omit<&T::namespace_>("namespace"),
                       Omit<&T::self_link>("selfLink"), Omit<&T::uid>("uid"),
                       Omit<&T::resource_version>("resourceVersion"), Omit<&T::generation>("generation"),
                       // Kept as null when unset, as the API machinery of the platform's clients writes it.
                       F<&T::creation_timestamp>("creationTimestamp"),
                       Omit<&T::deletion_timestamp>("deletionTimestamp"),
                       Omit<&T::deletion_grace_period_seconds>("deletionGracePeriodSeconds"),
                       Omit<&T::labels>("labels"), Omit<&T::annotations>("annotations"),
                       Omit<&T::owner_references>("ownerReferences"), Omit<&T::finalizers>("finalizers"),
                       Omit<&T::managed_fields>("managedFields"))

ADDON_APIS_RECORD_DESC(meta::ListMeta, "v1.ListMeta", Omit<&T::self_link>("selfLink"),
                       Omit<&T::resource_version>("resourceVersion"), Omit<&T::continue_>("continue"),
                       Omit<&T::remaining_item_count>("remainingItemCount"))

ADDON_APIS_RECORD_DESC(meta::LabelSelectorRequirement, "v1.LabelSelectorRequirement", F<&T::key>("key"),
                       F<&T::operator_>("operator"), Omit<&T::values>("values"))

ADDON_APIS_RECORD_DESC(meta::LabelSelector, "v1.LabelSelector", Omit<&T::match_labels>("matchLabels"),
                       Omit<&T::match_expressions>("matchExpressions"))

ADDON_APIS_RECORD_DESC(meta::Condition, "v1.Condition", F<&T::type>("type"), F<&T::status>("status"),
                       Omit<&T::observed_generation>("observedGeneration"),
                       F<&T::last_transition_time>("lastTransitionTime"), F<&T::reason>("reason"),
                       F<&T::message>("message"))

}  // namespace addon::apis::jsonform
