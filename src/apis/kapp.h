// kapp-controller records: PackageInstall (packaging.carvel.dev/v1alpha1), which the migration
// reads, patches and deletes, and Package (data.packaging.carvel.dev/v1alpha1), which the
// cluster client reads. Members the program does not use are carried unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apis/json_form.h"
#include "apis/meta.h"
#include "apis/registry.h"

namespace addon::apis::kapp {

// The registrations at the end of this header repeat both group names as literals, so a change
// here must be made there too.
inline constexpr std::string_view kPackagingGroup = "packaging.carvel.dev";
inline constexpr std::string_view kDataPackagingGroup = "data.packaging.carvel.dev";

// Condition types, to be matched against Condition::type. The outcome also depends on the status
// text: a type of ReconcileSucceeded holds only when its status is "True".
inline constexpr std::string_view kReconcileSucceeded = "ReconcileSucceeded";
inline constexpr std::string_view kReconcileFailed = "ReconcileFailed";

// The selection rules stay as raw JSON, so their inner layout is not checked by this type. The
// optional tells a missing selection from an empty object.
struct PackageRef {
  std::string ref_name;
  std::optional<codec::Json> version_selection;
  codec::Json unknown_fields;
};

struct PackageInstallValuesSecretRef {
  std::string name;
  std::string key;
  codec::Json unknown_fields;
};

// An entry may lack a secret reference, so test secret_ref before reading it.
struct PackageInstallValues {
  std::optional<PackageInstallValuesSecretRef> secret_ref;
  codec::Json unknown_fields;
};

// The plain bools and strings cannot tell a missing key from false or empty text; the optional
// members can.
struct PackageInstallSpec {
  std::string service_account_name;
  std::optional<codec::Json> cluster;
  std::optional<PackageRef> package_ref;
  std::vector<PackageInstallValues> values;
  bool paused = false;
  bool canceled = false;
  std::optional<std::string> sync_period;  // a duration text such as "10m0s"
  bool noop_delete = false;
  std::string default_namespace;
  codec::Json unknown_fields;
};

// kapp-controller's own condition record (no timestamps).
struct Condition {
  std::string type;
  std::string status;
  std::string reason;
  std::string message;
  codec::Json unknown_fields;
};

struct PackageInstallStatus {
  // Compare with metadata.generation: if that is 4 and this is 3, the status does not yet cover
  // the latest spec.
  int64_t observed_generation = 0;
  std::vector<Condition> conditions;
  std::string friendly_description;
  std::string useful_error_message;
  std::string version;
  std::string last_attempted_version;
  codec::Json unknown_fields;
};

struct PackageInstall {
  meta::TypeMeta type_meta;
  meta::ObjectMeta metadata;
  PackageInstallSpec spec;
  PackageInstallStatus status;
  codec::Json unknown_fields;
};

// Expands to struct PackageInstallList, which holds a vector of PackageInstall, so it follows the
// kind and stays in this namespace.
ADDON_APIS_LIST_KIND(PackageInstall);

struct PackageSpec {
  std::string ref_name;
  std::string version;
  std::vector<std::string> licenses;
  // Not optional: an unset release time is the zero Time, so check IsZero() before using it.
  meta::Time released_at;
  std::string capacity_requirements_description;
  std::string release_notes;
  std::optional<codec::Json> values_schema;
  // The trailing underscore avoids the C++ keyword; the JSON key is "template".
  std::optional<codec::Json> template_;
  std::vector<codec::Json> included_software;
  std::optional<codec::Json> kubernetes_version_selection;
  std::optional<codec::Json> kapp_controller_version_selection;
  codec::Json unknown_fields;
};

struct Package {
  meta::TypeMeta type_meta;
  meta::ObjectMeta metadata;
  PackageSpec spec;
  codec::Json unknown_fields;
};

ADDON_APIS_LIST_KIND(Package);

// The list types must already exist here, so these declarations come after both list macros.
ADDON_APIS_JSON_FORM(PackageRef);
ADDON_APIS_JSON_FORM(PackageInstallValuesSecretRef);
ADDON_APIS_JSON_FORM(PackageInstallValues);
ADDON_APIS_JSON_FORM(PackageInstallSpec);
ADDON_APIS_JSON_FORM(Condition);
ADDON_APIS_JSON_FORM(PackageInstallStatus);
ADDON_APIS_JSON_FORM(PackageInstall);
ADDON_APIS_JSON_FORM(PackageInstallList);
ADDON_APIS_JSON_FORM(PackageSpec);
ADDON_APIS_JSON_FORM(Package);
ADDON_APIS_JSON_FORM(PackageList);

}  // namespace addon::apis::kapp

// Placed outside the namespace, hence the fully qualified type names. Group and version are passed
// separately; joined by a slash they give the object's apiVersion.
ADDON_APIS_REGISTER_KIND(addon::apis::kapp::PackageInstall, addon::apis::kapp::PackageInstallList,
                         "packaging.carvel.dev", "v1alpha1", "PackageInstall", "packageinstalls", true);
ADDON_APIS_REGISTER_KIND(addon::apis::kapp::Package, addon::apis::kapp::PackageList, "data.packaging.carvel.dev",
                         "v1alpha1", "Package", "packages", true);
