// The standard Kubernetes object metadata records (meta/v1) shared by every kind: type and
// object metadata, list metadata, owner references, label selectors, conditions, and the
// timestamp type with its RFC 3339 form.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apis/json_form.h"
#include "base/error.h"
#include "codec/json.h"

namespace addon::apis::meta {

// A point in time with whole-second JSON form (metav1.Time). The zero value is Go's zero time
// (0001-01-01T00:00:00Z), written as JSON null.
struct Time {
  static constexpr int64_t kZeroUnix = -62135596800;  // 0001-01-01T00:00:00Z

  int64_t unix_seconds = kZeroUnix;
  int32_t nanos = 0;

  static Time FromUnix(int64_t seconds, int32_t nanos = 0) { return Time{seconds, nanos}; }
  static Time Now();
  bool IsZero() const { return unix_seconds == kZeroUnix && nanos == 0; }
  // RFC 3339 in UTC with whole seconds ("2026-05-01T10:00:00Z"); the fraction is dropped.
  std::string Format() const;
  // Accepts RFC 3339 with or without a fraction and with "Z" or a numeric offset.
  static base::Result<Time> Parse(std::string_view text);

  friend auto operator<=>(const Time&, const Time&) = default;
};

// kind and apiVersion. Embedded in every kind; written before metadata, apiVersion first.
struct TypeMeta {
  std::string api_version;
  std::string kind;
};

struct OwnerReference {
  std::string api_version;
  std::string kind;
  std::string name;
  std::string uid;
  std::optional<bool> controller;
  std::optional<bool> block_owner_deletion;
  codec::Json unknown_fields;
};

struct ManagedFieldsEntry {
  std::string manager;
  std::string operation;
  std::string api_version;
  std::optional<Time> time;
  std::string fields_type;
  std::optional<codec::Json> fields_v1;
  std::string subresource;
  codec::Json unknown_fields;
};

struct ObjectMeta {
  std::string name;
  std::string generate_name;
  std::string namespace_;
  std::string self_link;
  std::string uid;
  std::string resource_version;
  int64_t generation = 0;
  Time creation_timestamp;  // written as null while unset
  std::optional<Time> deletion_timestamp;
  std::optional<int64_t> deletion_grace_period_seconds;
  std::map<std::string, std::string> labels;
  std::map<std::string, std::string> annotations;
  std::vector<OwnerReference> owner_references;
  std::vector<std::string> finalizers;
  std::vector<ManagedFieldsEntry> managed_fields;
  codec::Json unknown_fields;
};

struct ListMeta {
  std::string self_link;
  std::string resource_version;
  std::string continue_;
  std::optional<int64_t> remaining_item_count;
  codec::Json unknown_fields;
};

struct LabelSelectorRequirement {
  std::string key;
  std::string operator_;  // In, NotIn, Exists, DoesNotExist
  std::vector<std::string> values;
  codec::Json unknown_fields;
};

struct LabelSelector {
  std::map<std::string, std::string> match_labels;
  std::vector<LabelSelectorRequirement> match_expressions;
  codec::Json unknown_fields;
};

// A standard condition (metav1.Condition).
struct Condition {
  std::string type;
  std::string status;  // "True", "False" or "Unknown"
  int64_t observed_generation = 0;
  Time last_transition_time;
  std::string reason;
  std::string message;
  codec::Json unknown_fields;
};

inline constexpr std::string_view kConditionTrue = "True";
inline constexpr std::string_view kConditionFalse = "False";
inline constexpr std::string_view kConditionUnknown = "Unknown";

// The first condition of the given type, in list order, or nullptr.
const Condition* FindCondition(const std::vector<Condition>& conditions, std::string_view type);

// The kind header of API messages: "&TypeMeta{Kind:<kind>,APIVersion:<apiVersion>,}".
std::string TypeHeader(const TypeMeta& type_meta);

ADDON_APIS_JSON_FORM(TypeMeta);
ADDON_APIS_JSON_FORM(OwnerReference);
ADDON_APIS_JSON_FORM(ManagedFieldsEntry);
ADDON_APIS_JSON_FORM(ObjectMeta);
ADDON_APIS_JSON_FORM(ListMeta);
ADDON_APIS_JSON_FORM(LabelSelectorRequirement);
ADDON_APIS_JSON_FORM(LabelSelector);
ADDON_APIS_JSON_FORM(Condition);

}  // namespace addon::apis::meta

// Declares the list form of a kind (KindList: type metadata, list metadata, items), inside the
// kind's namespace.
#define ADDON_APIS_LIST_KIND(Kind)           \
  struct Kind##List {                        \
    ::addon::apis::meta::TypeMeta type_meta; \
    ::addon::apis::meta::ListMeta metadata;  \
    std::vector<Kind> items;                 \
    ::addon::codec::Json unknown_fields;     \
  }
