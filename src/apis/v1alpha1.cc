#include "apis/v1alpha1.h"

#include "apis/apiextensions_fields.h"
#include "apis/meta_fields.h"
#include "apis/rbac_fields.h"

namespace addon::apis::jsonform {

using namespace addon::apis::v1alpha1;

#define ADDON_DESC(Type, ...) ADDON_APIS_RECORD_DESC(Type, "v1alpha1." #Type, __VA_ARGS__)

// Object envelope: kind and apiVersion, metadata, then spec and status.
#define ENVELOPE Inline(&T::type_meta), F("metadata", &T::metadata)

ADDON_DESC(AddonSpec, F("description", &T::description), Omit("displayName", &T::display_name), Omit("icon", &T::icon))
ADDON_DESC(Addon, ENVELOPE, Omit("spec", &T::spec))

ADDON_DESC(AddonRef, F("name", &T::name), Omit("namespace", &T::namespace_))
ADDON_DESC(Package, F("refName", &T::ref_name), F("version", &T::version))
ADDON_DESC(ChartVersionConfig, F("name", &T::name), F("version", &T::version), Omit("tag", &T::tag),
           Omit("digest", &T::digest))
ADDON_DESC(AddonConfigDefinitionRef, F("name", &T::name), F("namespace", &T::namespace_))
ADDON_DESC(DependsOnAddon, F("addonRef", &T::addon_ref))
ADDON_DESC(UpgradeStrategy, Omit("stage", &T::stage), Omit("wait", &T::wait))
ADDON_DESC(AddonReleaseSpec, F("addonRef", &T::addon_ref), F("version", &T::version), Omit("package", &T::package),
           Omit("chart", &T::chart), Omit("addonConfigDefinitionRef", &T::addon_config_definition_ref),
           Omit("kubernetesVersionConstraints", &T::kubernetes_version_constraints),
           Omit("workerVersionConstraints", &T::worker_version_constraints),
           Omit("sourceVersionConstraints", &T::source_version_constraints),
           Omit("destinationVersionConstraints", &T::destination_version_constraints),
           Omit("dependsOn", &T::depends_on), Omit("upgradeStrategy", &T::upgrade_strategy))
ADDON_DESC(AddonRelease, ENVELOPE, Omit("spec", &T::spec))

ADDON_DESC(ClusterConstraints, Omit("expression", &T::expression))
ADDON_DESC(ClusterSelector, Omit("selector", &T::selector), Omit("namespaceSelector", &T::namespace_selector),
           Omit("constraints", &T::constraints))
ADDON_DESC(AddonReleaseFilterRef, F("name", &T::name), Omit("namespace", &T::namespace_))
ADDON_DESC(AddonReleasesFilter, Omit("ref", &T::ref), Omit("selector", &T::selector))
ADDON_DESC(AddonInstallSpec, F("addonRef", &T::addon_ref), F("clusters", &T::clusters),
           Omit("crossNamespaceSelection", &T::cross_namespace_selection),
           Omit("addonConfigNameTemplate", &T::addon_config_name_template), Omit("releaseFilter", &T::release_filter),
           Omit("paused", &T::paused), Omit("stopMatchingBehavior", &T::stop_matching_behavior))
ADDON_DESC(AddonReleaseRef, F("name", &T::name), F("namespace", &T::namespace_))
ADDON_DESC(AvailableAddonRelease, F("name", &T::name), F("namespace", &T::namespace_),
           F("observedGeneration", &T::observed_generation))
ADDON_DESC(AddonInstallStatus, Omit("conditions", &T::conditions),
           Omit("availableAddonReleases", &T::available_addon_releases))
ADDON_DESC(AddonInstall, ENVELOPE, Omit("spec", &T::spec), F("status", &T::status))

ADDON_DESC(DependencyConstraint, F("operator", &T::operator_))
ADDON_DESC(TemplateInputResource, F("inputName", &T::input_name), F("apiVersion", &T::api_version), F("kind", &T::kind),
           Omit("name", &T::name), Omit("namespace", &T::namespace_), Omit("scope", &T::scope),
           Omit("selector", &T::selector), Omit("constraints", &T::constraints))
ADDON_DESC(TessarchNamespaceOutput, F("apiVersion", &T::api_version), F("kind", &T::kind), F("name", &T::name),
           Omit("referenceType", &T::reference_type))
ADDON_DESC(TargetClusterOutput, F("apiVersion", &T::api_version), F("kind", &T::kind), F("name", &T::name),
           Omit("namespace", &T::namespace_), Omit("scope", &T::scope), Omit("referenceType", &T::reference_type))
ADDON_DESC(SkipCondition, F("template", &T::template_), Omit("policy", &T::policy))
ADDON_DESC(RenderForEach, F("inputName", &T::input_name))
ADDON_DESC(TemplateMetadataEntry, F("key", &T::key), Omit("value", &T::value))
ADDON_DESC(TemplateOutputResource, Omit("tessarchNamespaceOutput", &T::tessarch_namespace_output),
           Omit("targetClusterOutput", &T::target_cluster_output), Omit("skipCondition", &T::skip_condition),
           F("template", &T::template_), Omit("renderForEach", &T::render_for_each), Omit("labels", &T::labels),
           Omit("annotations", &T::annotations))
ADDON_DESC(AccessPolicy, F("order", &T::order), Omit("targetNamespace", &T::target_namespace), Omit("rules", &T::rules))
ADDON_DESC(AddonInstallPermissionSpec, Omit("accessPolicies", &T::access_policies))
ADDON_DESC(AddonConfigDefinitionSpec, F("schema", &T::schema),
           Omit("templateInputResources", &T::template_input_resources),
           F("templateOutputResources", &T::template_output_resources),
           Omit("addonInstallPermission", &T::addon_install_permission))
ADDON_DESC(AddonConfigDefinition, ENVELOPE, F("spec", &T::spec))

ADDON_DESC(AddonConfigSpec, Omit("addonConfigDefinitionRef", &T::addon_config_definition_ref),
           Omit("clusterName", &T::cluster_name), Omit("values", &T::values))
ADDON_DESC(FieldError, F("field", &T::field), F("type", &T::type), Omit("detail", &T::detail),
           Omit("badValue", &T::bad_value))
ADDON_DESC(VariadicOutputSummary, F("summaryID", &T::summary_id), F("inputName", &T::input_name),
           F("apiVersion", &T::api_version), F("kind", &T::kind), Omit("namespace", &T::namespace_),
           F("desiredCount", &T::desired_count), F("successCount", &T::success_count),
           Omit("pendingDeletionCount", &T::pending_deletion_count), F("outputTarget", &T::output_target),
           Omit("referenceType", &T::reference_type))
ADDON_DESC(AddonConfigStatus, Omit("conditions", &T::conditions),
           Omit("clusterServiceAccount", &T::cluster_service_account), Omit("fieldErrors", &T::field_errors),
           Omit("observedGeneration", &T::observed_generation), Omit("observedSchemaUID", &T::observed_schema_uid),
           Omit("outputRef", &T::output_ref), Omit("skippedOutputRef", &T::skipped_output_ref),
           Omit("outputVariadicSummary", &T::output_variadic_summary), Omit("outputHash", &T::output_hash),
           F("outputLastUpdated", &T::output_last_updated))
ADDON_DESC(AddonConfig, ENVELOPE, F("spec", &T::spec), F("status", &T::status))

ADDON_DESC(ClusterAddonSpec, F("clusterName", &T::cluster_name), F("addonRef", &T::addon_ref),
           Omit("paused", &T::paused))
ADDON_DESC(AddonInstallRef, F("name", &T::name), F("namespace", &T::namespace_))
ADDON_DESC(ClusterAddonCandidateAddonInstall, F("name", &T::name), F("namespace", &T::namespace_),
           F("observedGeneration", &T::observed_generation))
ADDON_DESC(ClusterAddonStatus, Omit("conditions", &T::conditions),
           Omit("candidateAddonInstalls", &T::candidate_addon_installs),
           Omit("activeAddonInstall", &T::active_addon_install), Omit("releaseRef", &T::release_ref),
           Omit("addonConfigName", &T::addon_config_name))
ADDON_DESC(ClusterAddon, ENVELOPE, Omit("spec", &T::spec), F("status", &T::status))

ADDON_DESC(FetchHelmRepository, F("url", &T::url))
ADDON_DESC(FetchImgpkgBundle, F("imageURL", &T::image_url))
ADDON_DESC(AddonRepositoryFetch, Omit("helmRepository", &T::helm_repository), Omit("imgpkgBundle", &T::imgpkg_bundle))
ADDON_DESC(AddonFilter, F("name", &T::name), F("versions", &T::versions))
ADDON_DESC(AddonRepositorySpec, F("targetRepositoryName", &T::target_repository_name), F("version", &T::version),
           F("fetch", &T::fetch), Omit("addonFilters", &T::addon_filters))
ADDON_DESC(AddonRepositoryStatus, Omit("conditions", &T::conditions))
ADDON_DESC(AddonRepository, ENVELOPE, F("spec", &T::spec), F("status", &T::status))

ADDON_DESC(AddonRepositoryRef, F("name", &T::name), F("namespace", &T::namespace_))
ADDON_DESC(AddonRepositoryInstallSpec, F("addonRepositoryRef", &T::addon_repository_ref))
ADDON_DESC(AddonRepositoryInstallStatus, Omit("conditions", &T::conditions))
ADDON_DESC(AddonRepositoryInstall, ENVELOPE, F("spec", &T::spec), F("status", &T::status))

ADDON_DESC(ConfigExportSource, F("apiGroup", &T::api_group), F("kind", &T::kind), Omit("namespace", &T::namespace_),
           F("name", &T::name))
ADDON_DESC(ConfigExportExtract, F("key", &T::key), F("path", &T::path), Omit("encoding", &T::encoding))
ADDON_DESC(ConfigExportSpec, F("source", &T::source), Omit("extract", &T::extract),
           Omit("destinationType", &T::destination_type), Omit("toNamespace", &T::to_namespace),
           F("toName", &T::to_name), F("serviceAccountName", &T::service_account_name))
ADDON_DESC(ExportOutputRef, F("apiVersion", &T::api_version), F("kind", &T::kind), F("name", &T::name),
           F("namespace", &T::namespace_))
ADDON_DESC(ConfigExportStatus, Omit("conditions", &T::conditions), Omit("lastSyncTime", &T::last_sync_time),
           Omit("observedGeneration", &T::observed_generation), Omit("outputRef", &T::output_ref))
ADDON_DESC(ConfigExport, ENVELOPE, F("spec", &T::spec), F("status", &T::status))

ADDON_DESC(TypedObjectRef, F("apiGroup", &T::api_group), F("kind", &T::kind), F("name", &T::name))
ADDON_DESC(CertificateExportSource, F("typedObjectRef", &T::typed_object_ref))
ADDON_DESC(SecretRef, F("name", &T::name), F("namespace", &T::namespace_))
ADDON_DESC(CertificateExportTarget, F("secretRef", &T::secret_ref), Omit("exportMode", &T::export_mode))
ADDON_DESC(CertificateExportSpec, F("clusterName", &T::cluster_name), F("source", &T::source), F("target", &T::target),
           F("serviceAccountName", &T::service_account_name), Omit("paused", &T::paused))
ADDON_DESC(CertificateExportStatus, Omit("conditions", &T::conditions), Omit("lastSyncTime", &T::last_sync_time),
           Omit("observedGeneration", &T::observed_generation), Omit("appliedSecretRef", &T::applied_secret_ref))
ADDON_DESC(CertificateExport, ENVELOPE, Omit("spec", &T::spec), Omit("status", &T::status))

ADDON_DESC(KubeconfigOptions, Omit("tokenFile", &T::token_file))
ADDON_DESC(ServiceAccountTargetRef, Omit("tokenSecretRef", &T::token_secret_ref),
           Omit("kubeconfigSecretRef", &T::kubeconfig_secret_ref), Omit("kubeconfigOptions", &T::kubeconfig_options))
ADDON_DESC(TokenRequestOptions, Omit("expirationSeconds", &T::expiration_seconds), Omit("audiences", &T::audiences))
ADDON_DESC(ServiceAccountExportSpec, F("clusterName", &T::cluster_name), Omit("rules", &T::rules),
           F("serviceAccountTargetRef", &T::service_account_target_ref),
           Omit("tokenRequestOptions", &T::token_request_options), Omit("paused", &T::paused))
ADDON_DESC(ServiceAccountExportStatus, Omit("conditions", &T::conditions),
           Omit("tokenExpirationTime", &T::token_expiration_time))
ADDON_DESC(ServiceAccountExport, ENVELOPE, Omit("spec", &T::spec), Omit("status", &T::status))

#undef ENVELOPE
#undef ADDON_DESC

ADDON_APIS_LIST_DESC(AddonList, "v1alpha1.AddonList")
ADDON_APIS_LIST_DESC(AddonConfigList, "v1alpha1.AddonConfigList")
ADDON_APIS_LIST_DESC(AddonConfigDefinitionList, "v1alpha1.AddonConfigDefinitionList")
ADDON_APIS_LIST_DESC(AddonInstallList, "v1alpha1.AddonInstallList")
ADDON_APIS_LIST_DESC(AddonReleaseList, "v1alpha1.AddonReleaseList")
ADDON_APIS_LIST_DESC(AddonRepositoryList, "v1alpha1.AddonRepositoryList")
ADDON_APIS_LIST_DESC(AddonRepositoryInstallList, "v1alpha1.AddonRepositoryInstallList")
ADDON_APIS_LIST_DESC(CertificateExportList, "v1alpha1.CertificateExportList")
ADDON_APIS_LIST_DESC(ClusterAddonList, "v1alpha1.ClusterAddonList")
ADDON_APIS_LIST_DESC(ConfigExportList, "v1alpha1.ConfigExportList")
ADDON_APIS_LIST_DESC(ServiceAccountExportList, "v1alpha1.ServiceAccountExportList")

}  // namespace addon::apis::jsonform

namespace addon::apis::v1alpha1 {

std::string GroupVersion() { return std::string(kGroup) + "/" + std::string(kVersion); }

bool IsInternal(const Addon& addon) {
  auto it = addon.metadata.labels.find(kInternalLabel);
  return it != addon.metadata.labels.end() && it->second == "true";
}

bool HasSkipCondition(const TemplateOutputResource* r) { return r != nullptr && !r->skip_condition.template_.empty(); }

std::string SkipConditionPolicy(const TemplateOutputResource* r) {
  if (r == nullptr || r->skip_condition.policy.empty()) return std::string(kSkipPolicyDelete);
  return r->skip_condition.policy;
}

bool HasInputName(const RenderForEach* r) { return r != nullptr && !r->input_name.empty(); }

bool HasRenderForEachInput(const TemplateOutputResource* r) {
  return r != nullptr && r->render_for_each && HasInputName(&*r->render_for_each);
}

std::string RenderForEachInputName(const TemplateOutputResource* r) {
  if (r == nullptr || !r->render_for_each) return "";
  return r->render_for_each->input_name;
}

std::string Key(const TemplateOutputResource* r) {
  if (r == nullptr) return "";
  if (const auto& o = r->tessarch_namespace_output) return o->api_version + "/" + o->kind + "/" + o->name;
  if (const auto& o = r->target_cluster_output) {
    return o->api_version + "/" + o->kind + "/" + o->name + "/" + o->namespace_;
  }
  return "";
}

void AddKnownTypes(std::vector<TypeEntry>& registry) {
  auto add = [&]<typename K>() {
    registry.push_back(EntryOf<K>());
    registry.push_back(EntryOf<typename TypeInfo<K>::List>());
  };
  add.operator()<Addon>();
  add.operator()<AddonConfig>();
  add.operator()<AddonConfigDefinition>();
  add.operator()<AddonInstall>();
  add.operator()<AddonRelease>();
  add.operator()<AddonRepository>();
  add.operator()<AddonRepositoryInstall>();
  add.operator()<CertificateExport>();
  add.operator()<ClusterAddon>();
  add.operator()<ConfigExport>();
  add.operator()<ServiceAccountExport>();
  for (std::string_view kind :
       {"ListOptions", "GetOptions", "DeleteOptions", "CreateOptions", "UpdateOptions", "PatchOptions"}) {
    registry.push_back(TypeEntry{kGroup, kVersion, kind, "", false, false});
  }
}

ADDON_APIS_DEFINE_JSON_FORM(AddonSpec)
ADDON_APIS_DEFINE_JSON_FORM(Addon)
ADDON_APIS_DEFINE_JSON_FORM(AddonList)
ADDON_APIS_DEFINE_JSON_FORM(AddonRef)
ADDON_APIS_DEFINE_JSON_FORM(Package)
ADDON_APIS_DEFINE_JSON_FORM(ChartVersionConfig)
ADDON_APIS_DEFINE_JSON_FORM(AddonConfigDefinitionRef)
ADDON_APIS_DEFINE_JSON_FORM(DependsOnAddon)
ADDON_APIS_DEFINE_JSON_FORM(UpgradeStrategy)
ADDON_APIS_DEFINE_JSON_FORM(AddonReleaseSpec)
ADDON_APIS_DEFINE_JSON_FORM(AddonRelease)
ADDON_APIS_DEFINE_JSON_FORM(AddonReleaseList)
ADDON_APIS_DEFINE_JSON_FORM(ClusterConstraints)
ADDON_APIS_DEFINE_JSON_FORM(ClusterSelector)
ADDON_APIS_DEFINE_JSON_FORM(AddonReleaseFilterRef)
ADDON_APIS_DEFINE_JSON_FORM(AddonReleasesFilter)
ADDON_APIS_DEFINE_JSON_FORM(AddonInstallSpec)
ADDON_APIS_DEFINE_JSON_FORM(AddonReleaseRef)
ADDON_APIS_DEFINE_JSON_FORM(AvailableAddonRelease)
ADDON_APIS_DEFINE_JSON_FORM(AddonInstallStatus)
ADDON_APIS_DEFINE_JSON_FORM(AddonInstall)
ADDON_APIS_DEFINE_JSON_FORM(AddonInstallList)
ADDON_APIS_DEFINE_JSON_FORM(DependencyConstraint)
ADDON_APIS_DEFINE_JSON_FORM(TemplateInputResource)
ADDON_APIS_DEFINE_JSON_FORM(TessarchNamespaceOutput)
ADDON_APIS_DEFINE_JSON_FORM(TargetClusterOutput)
ADDON_APIS_DEFINE_JSON_FORM(SkipCondition)
ADDON_APIS_DEFINE_JSON_FORM(RenderForEach)
ADDON_APIS_DEFINE_JSON_FORM(TemplateMetadataEntry)
ADDON_APIS_DEFINE_JSON_FORM(TemplateOutputResource)
ADDON_APIS_DEFINE_JSON_FORM(AccessPolicy)
ADDON_APIS_DEFINE_JSON_FORM(AddonInstallPermissionSpec)
ADDON_APIS_DEFINE_JSON_FORM(AddonConfigDefinitionSpec)
ADDON_APIS_DEFINE_JSON_FORM(AddonConfigDefinition)
ADDON_APIS_DEFINE_JSON_FORM(AddonConfigDefinitionList)
ADDON_APIS_DEFINE_JSON_FORM(AddonConfigSpec)
ADDON_APIS_DEFINE_JSON_FORM(FieldError)
ADDON_APIS_DEFINE_JSON_FORM(VariadicOutputSummary)
ADDON_APIS_DEFINE_JSON_FORM(AddonConfigStatus)
ADDON_APIS_DEFINE_JSON_FORM(AddonConfig)
ADDON_APIS_DEFINE_JSON_FORM(AddonConfigList)
ADDON_APIS_DEFINE_JSON_FORM(ClusterAddonSpec)
ADDON_APIS_DEFINE_JSON_FORM(AddonInstallRef)
ADDON_APIS_DEFINE_JSON_FORM(ClusterAddonCandidateAddonInstall)
ADDON_APIS_DEFINE_JSON_FORM(ClusterAddonStatus)
ADDON_APIS_DEFINE_JSON_FORM(ClusterAddon)
ADDON_APIS_DEFINE_JSON_FORM(ClusterAddonList)
ADDON_APIS_DEFINE_JSON_FORM(FetchHelmRepository)
ADDON_APIS_DEFINE_JSON_FORM(FetchImgpkgBundle)
ADDON_APIS_DEFINE_JSON_FORM(AddonRepositoryFetch)
ADDON_APIS_DEFINE_JSON_FORM(AddonFilter)
ADDON_APIS_DEFINE_JSON_FORM(AddonRepositorySpec)
ADDON_APIS_DEFINE_JSON_FORM(AddonRepositoryStatus)
ADDON_APIS_DEFINE_JSON_FORM(AddonRepository)
ADDON_APIS_DEFINE_JSON_FORM(AddonRepositoryList)
ADDON_APIS_DEFINE_JSON_FORM(AddonRepositoryRef)
ADDON_APIS_DEFINE_JSON_FORM(AddonRepositoryInstallSpec)
ADDON_APIS_DEFINE_JSON_FORM(AddonRepositoryInstallStatus)
ADDON_APIS_DEFINE_JSON_FORM(AddonRepositoryInstall)
ADDON_APIS_DEFINE_JSON_FORM(AddonRepositoryInstallList)
ADDON_APIS_DEFINE_JSON_FORM(ConfigExport)
ADDON_APIS_DEFINE_JSON_FORM(ConfigExportList)
ADDON_APIS_DEFINE_JSON_FORM(CertificateExport)
ADDON_APIS_DEFINE_JSON_FORM(CertificateExportList)
ADDON_APIS_DEFINE_JSON_FORM(ServiceAccountExport)
ADDON_APIS_DEFINE_JSON_FORM(ServiceAccountExportList)

}  // namespace addon::apis::v1alpha1
