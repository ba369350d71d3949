#include "apis/kapp.h"

#include "apis/meta_fields.h"

namespace addon::apis::jsonform {

using namespace addon::apis::kapp;

template <>
struct RecordDesc<PackageRef> {
  using T = PackageRef;
  static constexpr std::string_view kGoName = "v1alpha1.PackageRef";
  static constexpr auto kFields =
      std::make_tuple(Omit("refName", &T::ref_name), Omit("versionSelection", &T::version_selection));
};

template <>
struct RecordDesc<PackageInstallValuesSecretRef> {
  using T = PackageInstallValuesSecretRef;
  static constexpr std::string_view kGoName = "v1alpha1.PackageInstallValuesSecretRef";
  static constexpr auto kFields = std::make_tuple(Omit("name", &T::name), Omit("key", &T::key));
};

template <>
struct RecordDesc<PackageInstallValues> {
  using T = PackageInstallValues;
  static constexpr std::string_view kGoName = "v1alpha1.PackageInstallValues";
  static constexpr auto kFields = std::make_tuple(Omit("secretRef", &T::secret_ref));
};

template <>
struct RecordDesc<PackageInstallSpec> {
  using T = PackageInstallSpec;
  static constexpr std::string_view kGoName = "v1alpha1.PackageInstallSpec";
  static constexpr auto kFields =
      std::make_tuple(Omit("serviceAccountName", &T::service_account_name), Omit("cluster", &T::cluster),
                      Omit("packageRef", &T::package_ref), Omit("values", &T::values), Omit("paused", &T::paused),
                      Omit("canceled", &T::canceled), Omit("syncPeriod", &T::sync_period),
                      Omit("noopDelete", &T::noop_delete), Omit("defaultNamespace", &T::default_namespace));
};

template <>
struct RecordDesc<Condition> {
  using T = Condition;
  static constexpr std::string_view kGoName = "v1alpha1.Condition";
  static constexpr auto kFields = std::make_tuple(F("type", &T::type), F("status", &T::status),
                                                  Omit("reason", &T::reason), Omit("message", &T::message));
};

template <>
struct RecordDesc<PackageInstallStatus> {
  using T = PackageInstallStatus;
  static constexpr std::string_view kGoName = "v1alpha1.PackageInstallStatus";
  static constexpr auto kFields = std::make_tuple(
      Omit("observedGeneration", &T::observed_generation), Omit("conditions", &T::conditions),
      Omit("friendlyDescription", &T::friendly_description), Omit("usefulErrorMessage", &T::useful_error_message),
      Omit("version", &T::version), Omit("lastAttemptedVersion", &T::last_attempted_version));
};

template <>
struct RecordDesc<PackageInstall> {
  using T = PackageInstall;
  static constexpr std::string_view kGoName = "v1alpha1.PackageInstall";
  static constexpr auto kFields =
      std::make_tuple(Inline(&T::type_meta), F("metadata", &T::metadata), F("spec", &T::spec), F("status", &T::status));
};

template <>
struct RecordDesc<PackageSpec> {
  using T = PackageSpec;
  static constexpr std::string_view kGoName = "v1alpha1.PackageSpec";
  static constexpr auto kFields =
      std::make_tuple(Omit("refName", &T::ref_name), Omit("version", &T::version), Omit("licenses", &T::licenses),
                      Omit("releasedAt", &T::released_at),
                      Omit("capacityRequirementsDescription", &T::capacity_requirements_description),
                      Omit("releaseNotes", &T::release_notes), Omit("valuesSchema", &T::values_schema),
                      Omit("template", &T::template_), Omit("includedSoftware", &T::included_software),
                      Omit("kubernetesVersionSelection", &T::kubernetes_version_selection),
                      Omit("kappControllerVersionSelection", &T::kapp_controller_version_selection));
};

template <>
struct RecordDesc<Package> {
  using T = Package;
  static constexpr std::string_view kGoName = "v1alpha1.Package";
  static constexpr auto kFields =
      std::make_tuple(Inline(&T::type_meta), F("metadata", &T::metadata), F("spec", &T::spec));
};

ADDON_APIS_LIST_DESC(PackageInstallList, "v1alpha1.PackageInstallList")
ADDON_APIS_LIST_DESC(PackageList, "v1alpha1.PackageList")

}  // namespace addon::apis::jsonform

namespace addon::apis::kapp {

ADDON_APIS_DEFINE_JSON_FORM(PackageRef)
ADDON_APIS_DEFINE_JSON_FORM(PackageInstallValuesSecretRef)
ADDON_APIS_DEFINE_JSON_FORM(PackageInstallValues)
ADDON_APIS_DEFINE_JSON_FORM(PackageInstallSpec)
ADDON_APIS_DEFINE_JSON_FORM(Condition)
ADDON_APIS_DEFINE_JSON_FORM(PackageInstallStatus)
ADDON_APIS_DEFINE_JSON_FORM(PackageInstall)
ADDON_APIS_DEFINE_JSON_FORM(PackageInstallList)
ADDON_APIS_DEFINE_JSON_FORM(PackageSpec)
ADDON_APIS_DEFINE_JSON_FORM(Package)
ADDON_APIS_DEFINE_JSON_FORM(PackageList)

}  // namespace addon::apis::kapp
