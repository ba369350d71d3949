#include "apis/kapp.h"

#include "apis/meta_fields.h"

namespace addon::apis::jsonform {

using namespace addon::apis::kapp;

ADDON_APIS_RECORD_DESC(PackageRef, "v1alpha1.PackageRef", Omit("refName", &T::ref_name),
                       Omit("versionSelection", &T::version_selection))

ADDON_APIS_RECORD_DESC(PackageInstallValuesSecretRef, "v1alpha1.PackageInstallValuesSecretRef", Omit("name", &T::name),
                       Omit("key", &T::key))

ADDON_APIS_RECORD_DESC(PackageInstallValues, "v1alpha1.PackageInstallValues", Omit("secretRef", &T::secret_ref))

ADDON_APIS_RECORD_DESC(PackageInstallSpec, "v1alpha1.PackageInstallSpec",
                       Omit("serviceAccountName", &T::service_account_name), Omit("cluster", &T::cluster),
                       Omit("packageRef", &T::package_ref), Omit("values", &T::values), Omit("paused", &T::paused),
                       Omit("canceled", &T::canceled), Omit("syncPeriod", &T::sync_period),
                       Omit("noopDelete", &T::noop_delete), Omit("defaultNamespace", &T::default_namespace))

ADDON_APIS_RECORD_DESC(Condition, "v1alpha1.Condition", F("type", &T::type), F("status", &T::status),
                       Omit("reason", &T::reason), Omit("message", &T::message))

ADDON_APIS_RECORD_DESC(PackageInstallStatus, "v1alpha1.PackageInstallStatus",
                       Omit("observedGeneration", &T::observed_generation), Omit("conditions", &T::conditions),
                       Omit("friendlyDescription", &T::friendly_description),
                       Omit("usefulErrorMessage", &T::useful_error_message), Omit("version", &T::version),
                       Omit("lastAttemptedVersion", &T::last_attempted_version))

ADDON_APIS_RECORD_DESC(PackageInstall, "v1alpha1.PackageInstall", Inline(&T::type_meta), F("metadata", &T::metadata),
                       F("spec", &T::spec), F("status", &T::status))

ADDON_APIS_RECORD_DESC(PackageSpec, "v1alpha1.PackageSpec", Omit("refName", &T::ref_name), Omit("version", &T::version),
                       Omit("licenses", &T::licenses), Omit("releasedAt", &T::released_at),
                       Omit("capacityRequirementsDescription", &T::capacity_requirements_description),
                       Omit("releaseNotes", &T::release_notes), Omit("valuesSchema", &T::values_schema),
                       Omit("template", &T::template_), Omit("includedSoftware", &T::included_software),
                       Omit("kubernetesVersionSelection", &T::kubernetes_version_selection),
                       Omit("kappControllerVersionSelection", &T::kapp_controller_version_selection))

ADDON_APIS_RECORD_DESC(Package, "v1alpha1.Package", Inline(&T::type_meta), F("metadata", &T::metadata),
                       F("spec", &T::spec))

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
