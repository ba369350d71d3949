/*
 * Binds the members of the kapp-controller records to their JSON keys, then defines the JSON
 * conversions that the header declares. The work is in two passes: field tables in the jsonform
 * namespace, then one definition per record back in the kapp namespace. Tables for nested records
 * come before the tables that embed them, so PackageRef and PackageInstallValues precede
 * PackageInstallSpec, and the two list tables follow their item kinds. Tables for the embedded
 * type and object metadata come from apis/meta_fields.h.
 */
#include "apis/kapp.h"

#include "apis/meta_fields.h"

namespace addon::apis::jsonform {

using namespace addon::apis::kapp;

// Inside a table, T stands for the record being described. The key is a separate literal, so
// renaming a member leaves the JSON alone, while changing the literal changes what is read and
// written. No table here lists unknown_fields. The using directive makes plain Condition mean the
// kapp record; the standard one is spelled meta::Condition.
ADDON_APIS_RECORD_DESC(PackageRef, "v1alpha1.PackageRef", Omit<&T::ref_name>("refName"),
                       Omit<&T::version_selection>("versionSelection"))

ADDON_APIS_RECORD_DESC(PackageInstallValuesSecretRef, "v1alpha1.PackageInstallValuesSecretRef", Omit<&T::name>("name"),
                       Omit<&T::key>("key"))

ADDON_APIS_RECORD_DESC(PackageInstallValues, "v1alpha1.PackageInstallValues", Omit<&T::secret_ref>("secretRef"))

ADDON_APIS_RECORD_DESC(PackageInstallSpec, "v1alpha1.PackageInstallSpec",
                       Omit<&T::service_account_name>("serviceAccountName"), Omit<&T::cluster>("cluster"),
                       Omit<&T::package_ref>("packageRef"), Omit<&T::values>("values"), Omit<&T::paused>("paused"),
                       Omit<&T::canceled>("canceled"), Omit<&T::sync_period>("syncPeriod"),
                       Omit<&T::noop_delete>("noopDelete"), Omit<&T::default_namespace>("defaultNamespace"))

ADDON_APIS_RECORD_DESC(Condition, "v1alpha1.Condition", F<&T::type>("type"), F<&T::status>("status"),
                       Omit<&T::reason>("reason"), Omit<&T::message>("message"))

ADDON_APIS_RECORD_DESC(PackageInstallStatus, "v1alpha1.PackageInstallStatus",
                       Omit<&T::observed_generation>("observedGeneration"), Omit<&T::conditions>("conditions"),
                       Omit<&T::friendly_description>("friendlyDescription"),
                       Omit<&T::useful_error_message>("usefulErrorMessage"), Omit<&T::version>("version"),
                       Omit<&T::last_attempted_version>("lastAttemptedVersion"))

ADDON_APIS_RECORD_DESC(PackageInstall, "v1alpha1.PackageInstall", Inline<&T::type_meta>(), F<&T::metadata>("metadata"),
                       F<&T::spec>("spec"), F<&T::status>("status"))

ADDON_APIS_RECORD_DESC(PackageSpec, "v1alpha1.PackageSpec", Omit<&T::ref_name>("refName"), Omit<&T::version>("version"),
                       Omit<&T::licenses>("licenses"), Omit<&T::released_at>("releasedAt"),
                       Omit<&T::capacity_requirements_description>("capacityRequirementsDescription"),
                       Omit<&T::release_notes>("releaseNotes"), Omit<&T::values_schema>("valuesSchema"),
                       Omit<&T::template_>("template"), Omit<&T::included_software>("includedSoftware"),
                       Omit<&T::kubernetes_version_selection>("kubernetesVersionSelection"),
                       Omit<&T::kapp_controller_version_selection>("kappControllerVersionSelection"))

ADDON_APIS_RECORD_DESC(Package, "v1alpha1.Package", Inline<&T::type_meta>(), F<&T::metadata>("metadata"),
                       F<&T::spec>("spec"))

ADDON_APIS_LIST_DESC(PackageInstallList, "v1alpha1.PackageInstallList")
ADDON_APIS_LIST_DESC(PackageList, "v1alpha1.PackageList")

}  // namespace addon::apis::jsonform

namespace addon::apis::kapp {

// These stand in the kapp namespace to match the declarations in the header. Each record here has
// three entries to keep in step: the declaration, a table above and a definition in this list.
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
