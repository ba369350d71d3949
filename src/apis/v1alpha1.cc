/*
 * Implements the addon API's records in three layers. Field tables in the jsonform namespace tie
 * each member to its JSON key, small helpers answer questions about template outputs and
 * conditions, and the closing block defines the JSON forms that the header declares. The tables
 * must come before those definitions, and the tables of embedded metadata, schema and policy-rule
 * records arrive through the three fields headers. The helpers keep no changing state: they read
 * the record passed in, and the only shared object is a constant empty condition list.
 */
#include "apis/v1alpha1.h"

#include "apis/apiextensions_fields.h"
#include "apis/meta_fields.h"
#include "apis/rbac_fields.h"

namespace addon::apis::jsonform {

using namespace addon::apis::v1alpha1;

// Puts the record's own name into its printed name by stringising it, so AddonSpec becomes
// "v1alpha1.AddonSpec". The version is a literal here because adjacent string literals are joined
// by the compiler, which a string_view constant would not allow. Both helper macros are undefined
// again after the last table.
#define ADDON_DESC(Type, ...) ADDON_APIS_RECORD_DESC(Type, "v1alpha1." #Type, __VA_ARGS__)

// Object envelope: kind and apiVersion, metadata, then spec and status.
#define ENVELOPE Inline<&T::type_meta>(), F<&T::metadata>("metadata")

// In these tables F marks a key that is written even when the member is empty, and Omit one that
// is left out when there is nothing to write. Moving a field from one to the other changes the
// documents sent to the cluster: an AddonFilter without versions carries a null, while a status
// without conditions has no such key. The choice is made per record, so the status of a
// ConfigExport is F and that of a CertificateExport is Omit.
ADDON_DESC(AddonSpec, F<&T::description>("description"), Omit<&T::display_name>("displayName"), Omit<&T::icon>("icon"))
ADDON_DESC(Addon, ENVELOPE, Omit<&T::spec>("spec"))

ADDON_DESC(AddonRef, F<&T::name>("name"), Omit<&T::namespace_>("namespace"))
ADDON_DESC(Package, F<&T::ref_name>("refName"), F<&T::version>("version"))
ADDON_DESC(ChartVersionConfig, F<&T::name>("name"), F<&T::version>("version"), Omit<&T::tag>("tag"),
           Omit<&T::digest>("digest"))
ADDON_DESC(AddonConfigDefinitionRef, F<&T::name>("name"), F<&T::namespace_>("namespace"))
ADDON_DESC(DependsOnAddon, F<&T::addon_ref>("addonRef"))
ADDON_DESC(UpgradeStrategy, Omit<&T::stage>("stage"), Omit<&T::wait>("wait"))
ADDON_DESC(AddonReleaseSpec, F<&T::addon_ref>("addonRef"), F<&T::version>("version"), Omit<&T::package>("package"),
           Omit<&T::chart>("chart"), Omit<&T::addon_config_definition_ref>("addonConfigDefinitionRef"),
           Omit<&T::kubernetes_version_constraints>("kubernetesVersionConstraints"),
           Omit<&T::worker_version_constraints>("workerVersionConstraints"),
           Omit<&T::source_version_constraints>("sourceVersionConstraints"),
           Omit<&T::destination_version_constraints>("destinationVersionConstraints"),
           Omit<&T::depends_on>("dependsOn"), Omit<&T::upgrade_strategy>("upgradeStrategy"))
ADDON_DESC(AddonRelease, ENVELOPE, Omit<&T::spec>("spec"))

ADDON_DESC(ClusterConstraints, Omit<&T::expression>("expression"))
ADDON_DESC(ClusterSelector, Omit<&T::selector>("selector"), Omit<&T::namespace_selector>("namespaceSelector"),
           Omit<&T::constraints>("constraints"))
ADDON_DESC(AddonReleaseFilterRef, F<&T::name>("name"), Omit<&T::namespace_>("namespace"))
ADDON_DESC(AddonReleasesFilter, Omit<&T::ref>("ref"), Omit<&T::selector>("selector"))
ADDON_DESC(AddonInstallSpec, F<&T::addon_ref>("addonRef"), F<&T::clusters>("clusters"),
           Omit<&T::cross_namespace_selection>("crossNamespaceSelection"),
           Omit<&T::addon_config_name_template>("addonConfigNameTemplate"), Omit<&T::release_filter>("releaseFilter"),
           Omit<&T::paused>("paused"), Omit<&T::stop_matching_behavior>("stopMatchingBehavior"))
ADDON_DESC(AddonReleaseRef, F<&T::name>("name"), F<&T::namespace_>("namespace"))
ADDON_DESC(AvailableAddonRelease, F<&T::name>("name"), F<&T::namespace_>("namespace"),
           F<&T::observed_generation>("observedGeneration"))
ADDON_DESC(AddonInstallStatus, Omit<&T::conditions>("conditions"),
           Omit<&T::available_addon_releases>("availableAddonReleases"))
ADDON_DESC(AddonInstall, ENVELOPE, Omit<&T::spec>("spec"), F<&T::status>("status"))

ADDON_DESC(DependencyConstraint, F<&T::operator_>("operator"))
ADDON_DESC(TemplateInputResource, F<&T::input_name>("inputName"), F<&T::api_version>("apiVersion"), F<&T::kind>("kind"),
           Omit<&T::name>("name"), Omit<&T::namespace_>("namespace"), Omit<&T::scope>("scope"),
           Omit<&T::selector>("selector"), Omit<&T::constraints>("constraints"))
ADDON_DESC(TessarchNamespaceOutput, F<&T::api_version>("apiVersion"), F<&T::kind>("kind"), F<&T::name>("name"),
           Omit<&T::reference_type>("referenceType"))
ADDON_DESC(TargetClusterOutput, F<&T::api_version>("apiVersion"), F<&T::kind>("kind"), F<&T::name>("name"),
           Omit<&T::namespace_>("namespace"), Omit<&T::scope>("scope"), Omit<&T::reference_type>("referenceType"))
ADDON_DESC(SkipCondition, F<&T::template_>("template"), Omit<&T::policy>("policy"))
ADDON_DESC(RenderForEach, F<&T::input_name>("inputName"))
ADDON_DESC(TemplateMetadataEntry, F<&T::key>("key"), Omit<&T::value>("value"))
ADDON_DESC(TemplateOutputResource, Omit<&T::tessarch_namespace_output>("tessarchNamespaceOutput"),
           Omit<&T::target_cluster_output>("targetClusterOutput"), Omit<&T::skip_condition>("skipCondition"),
           F<&T::template_>("template"), Omit<&T::render_for_each>("renderForEach"), Omit<&T::labels>("labels"),
           Omit<&T::annotations>("annotations"))
ADDON_DESC(AccessPolicy, F<&T::order>("order"), Omit<&T::target_namespace>("targetNamespace"), Omit<&T::rules>("rules"))
ADDON_DESC(AddonInstallPermissionSpec, Omit<&T::access_policies>("accessPolicies"))
ADDON_DESC(AddonConfigDefinitionSpec, F<&T::schema>("schema"),
           Omit<&T::template_input_resources>("templateInputResources"),
           F<&T::template_output_resources>("templateOutputResources"),
           Omit<&T::addon_install_permission>("addonInstallPermission"))
ADDON_DESC(AddonConfigDefinition, ENVELOPE, F<&T::spec>("spec"))

ADDON_DESC(AddonConfigSpec, Omit<&T::addon_config_definition_ref>("addonConfigDefinitionRef"),
           Omit<&T::cluster_name>("clusterName"), Omit<&T::values>("values"))
ADDON_DESC(FieldError, F<&T::field>("field"), F<&T::type>("type"), Omit<&T::detail>("detail"),
           Omit<&T::bad_value>("badValue"))
ADDON_DESC(VariadicOutputSummary, F<&T::summary_id>("summaryID"), F<&T::input_name>("inputName"),
           F<&T::api_version>("apiVersion"), F<&T::kind>("kind"), Omit<&T::namespace_>("namespace"),
           F<&T::desired_count>("desiredCount"), F<&T::success_count>("successCount"),
           Omit<&T::pending_deletion_count>("pendingDeletionCount"), F<&T::output_target>("outputTarget"),
           Omit<&T::reference_type>("referenceType"))
ADDON_DESC(AddonConfigStatus, Omit<&T::conditions>("conditions"),
           Omit<&T::cluster_service_account>("clusterServiceAccount"), Omit<&T::field_errors>("fieldErrors"),
           Omit<&T::observed_generation>("observedGeneration"), Omit<&T::observed_schema_uid>("observedSchemaUID"),
           Omit<&T::output_ref>("outputRef"), Omit<&T::skipped_output_ref>("skippedOutputRef"),
           Omit<&T::output_variadic_summary>("outputVariadicSummary"), Omit<&T::output_hash>("outputHash"),
           F<&T::output_last_updated>("outputLastUpdated"))
ADDON_DESC(AddonConfig, ENVELOPE, F<&T::spec>("spec"), F<&T::status>("status"))

ADDON_DESC(ClusterAddonSpec, F<&T::cluster_name>("clusterName"), F<&T::addon_ref>("addonRef"),
           Omit<&T::paused>("paused"))
ADDON_DESC(AddonInstallRef, F<&T::name>("name"), F<&T::namespace_>("namespace"))
ADDON_DESC(ClusterAddonCandidateAddonInstall, F<&T::name>("name"), F<&T::namespace_>("namespace"),
           F<&T::observed_generation>("observedGeneration"))
ADDON_DESC(ClusterAddonStatus, Omit<&T::conditions>("conditions"),
           Omit<&T::candidate_addon_installs>("candidateAddonInstalls"),
           Omit<&T::active_addon_install>("activeAddonInstall"), Omit<&T::release_ref>("releaseRef"),
           Omit<&T::addon_config_name>("addonConfigName"))
ADDON_DESC(ClusterAddon, ENVELOPE, Omit<&T::spec>("spec"), F<&T::status>("status"))

ADDON_DESC(FetchHelmRepository, F<&T::url>("url"))
ADDON_DESC(FetchImgpkgBundle, F<&T::image_url>("imageURL"))
ADDON_DESC(AddonRepositoryFetch, Omit<&T::helm_repository>("helmRepository"), Omit<&T::imgpkg_bundle>("imgpkgBundle"))
ADDON_DESC(AddonFilter, F<&T::name>("name"), F<&T::versions>("versions"))
ADDON_DESC(AddonRepositorySpec, F<&T::target_repository_name>("targetRepositoryName"), F<&T::version>("version"),
           F<&T::fetch>("fetch"), Omit<&T::addon_filters>("addonFilters"))
ADDON_DESC(AddonRepositoryStatus, Omit<&T::conditions>("conditions"))
ADDON_DESC(AddonRepository, ENVELOPE, F<&T::spec>("spec"), F<&T::status>("status"))

ADDON_DESC(AddonRepositoryRef, F<&T::name>("name"), F<&T::namespace_>("namespace"))
ADDON_DESC(AddonRepositoryInstallSpec, F<&T::addon_repository_ref>("addonRepositoryRef"))
ADDON_DESC(AddonRepositoryInstallStatus, Omit<&T::conditions>("conditions"))
ADDON_DESC(AddonRepositoryInstall, ENVELOPE, F<&T::spec>("spec"), F<&T::status>("status"))

ADDON_DESC(ConfigExportSource, F<&T::api_group>("apiGroup"), F<&T::kind>("kind"), Omit<&T::namespace_>("namespace"),
           F<&T::name>("name"))
ADDON_DESC(ConfigExportExtract, F<&T::key>("key"), F<&T::path>("path"), Omit<&T::encoding>("encoding"))
ADDON_DESC(ConfigExportSpec, F<&T::source>("source"), Omit<&T::extract>("extract"),
           Omit<&T::destination_type>("destinationType"), Omit<&T::to_namespace>("toNamespace"),
           F<&T::to_name>("toName"), F<&T::service_account_name>("serviceAccountName"))
ADDON_DESC(ExportOutputRef, F<&T::api_version>("apiVersion"), F<&T::kind>("kind"), F<&T::name>("name"),
           F<&T::namespace_>("namespace"))
ADDON_DESC(ConfigExportStatus, Omit<&T::conditions>("conditions"), Omit<&T::last_sync_time>("lastSyncTime"),
           Omit<&T::observed_generation>("observedGeneration"), Omit<&T::output_ref>("outputRef"))
ADDON_DESC(ConfigExport, ENVELOPE, F<&T::spec>("spec"), F<&T::status>("status"))

ADDON_DESC(TypedObjectRef, F<&T::api_group>("apiGroup"), F<&T::kind>("kind"), F<&T::name>("name"))
ADDON_DESC(CertificateExportSource, F<&T::typed_object_ref>("typedObjectRef"))
ADDON_DESC(SecretRef, F<&T::name>("name"), F<&T::namespace_>("namespace"))
ADDON_DESC(CertificateExportTarget, F<&T::secret_ref>("secretRef"), Omit<&T::export_mode>("exportMode"))
ADDON_DESC(CertificateExportSpec, F<&T::cluster_name>("clusterName"), F<&T::source>("source"), F<&T::target>("target"),
           F<&T::service_account_name>("serviceAccountName"), Omit<&T::paused>("paused"))
ADDON_DESC(CertificateExportStatus, Omit<&T::conditions>("conditions"), Omit<&T::last_sync_time>("lastSyncTime"),
           Omit<&T::observed_generation>("observedGeneration"), Omit<&T::applied_secret_ref>("appliedSecretRef"))
ADDON_DESC(CertificateExport, ENVELOPE, Omit<&T::spec>("spec"), Omit<&T::status>("status"))

ADDON_DESC(KubeconfigOptions, Omit<&T::token_file>("tokenFile"))
ADDON_DESC(ServiceAccountTargetRef, Omit<&T::token_secret_ref>("tokenSecretRef"),
           Omit<&T::kubeconfig_secret_ref>("kubeconfigSecretRef"), Omit<&T::kubeconfig_options>("kubeconfigOptions"))
ADDON_DESC(TokenRequestOptions, Omit<&T::expiration_seconds>("expirationSeconds"), Omit<&T::audiences>("audiences"))
ADDON_DESC(ServiceAccountExportSpec, F<&T::cluster_name>("clusterName"), Omit<&T::rules>("rules"),
           F<&T::service_account_target_ref>("serviceAccountTargetRef"),
           Omit<&T::token_request_options>("tokenRequestOptions"), Omit<&T::paused>("paused"))
ADDON_DESC(ServiceAccountExportStatus, Omit<&T::conditions>("conditions"),
           Omit<&T::token_expiration_time>("tokenExpirationTime"))
ADDON_DESC(ServiceAccountExport, ENVELOPE, Omit<&T::spec>("spec"), Omit<&T::status>("status"))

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

// Builds a new string on each call, since the group and version are separate constants.
std::string GroupVersion() { return std::string(kGroup) + "/" + std::string(kVersion); }

// The comparison is exact, so "True", "1" or an empty value all count as not internal, just like a
// missing label.
bool IsInternal(const Addon& addon) {
  // Uses find because the add-on is const and a lookup must not insert the label.
  auto it = addon.metadata.labels.find(kInternalLabel);
  return it != addon.metadata.labels.end() && it->second == "true";
}

// Only the template decides: a skip condition that names a policy but has an empty template counts
// as none.
bool HasSkipCondition(const TemplateOutputResource* r) { return r != nullptr && !r->skip_condition.template_.empty(); }

// Does not look at the template, so it also returns "Delete" for an output that has no skip
// condition at all. Ask HasSkipCondition first when the question is whether skipping applies.
std::string SkipConditionPolicy(const TemplateOutputResource* r) {
  // The null test must stand first, because the second operand dereferences the pointer. An empty
  // policy string is how an omitted one appears, as the field is not optional.
  if (r == nullptr || r->skip_condition.policy.empty()) return std::string(kSkipPolicyDelete);
  return r->skip_condition.policy;
}

// Treats a null record and an empty input name alike, so a caller need not tell "no loop" from
// "loop without an input".
bool HasInputName(const RenderForEach* r) { return r != nullptr && !r->input_name.empty(); }

// The optional has to be tested before it is dereferenced, since reading an empty one is undefined
// behaviour. Taking the address of its content turns it into the nullable pointer that
// HasInputName expects.
bool HasRenderForEachInput(const TemplateOutputResource* r) {
  return r != nullptr && r->render_for_each && HasInputName(&*r->render_for_each);
}

// Returns "" for a null output, for one without a renderForEach record and for one whose input
// name is empty. A non-empty result therefore means exactly that HasRenderForEachInput is true.
std::string RenderForEachInputName(const TemplateOutputResource* r) {
  if (r == nullptr || !r->render_for_each) return "";
  return r->render_for_each->input_name;
}

// The namespace-side output wins if both kinds are set, because it is tested first. The result
// depends on the API version too, so the same object under two versions gets two keys. Outputs
// with neither record all share the key "", which callers should not treat as an identity.
std::string Key(const TemplateOutputResource* r) {
  if (r == nullptr) return "";
  // The condition tests whether the optional holds a record, not whether its fields are filled; a
  // present but blank record gives "//". A Secret named "a" in version v1 gives "v1/Secret/a".
  if (const auto& o = r->tessarch_namespace_output) return o->api_version + "/" + o->kind + "/" + o->name;
  if (const auto& o = r->target_cluster_output) {
    // The namespace is always appended, so a Secret "a" in namespace "b" gives "v1/Secret/a/b" and
    // an output with no namespace ends in a slash, as in "v1/Namespace/a/".
    return o->api_version + "/" + o->kind + "/" + o->name + "/" + o->namespace_;
  }
  return "";
}

// Appends 28 entries, 11 kinds times 2 plus 6 option kinds. The vector is neither cleared nor
// checked for duplicates, so a second call on the same vector adds them all again.
void AddKnownTypes(std::vector<TypeEntry>& registry) {
  // Takes the kind as a template parameter, since the registry is looked up by type and there is
  // no value to pass.
  auto add = [&]<typename K>() {
    registry.push_back(EntryOf<K>());
    // The list type is reached through the item's registry entry, so a kind cannot be added here
    // without its list.
    registry.push_back(EntryOf<typename TypeInfo<K>::List>());
  };
  // The explicit operator() spelling is needed because the type cannot be deduced from an
  // argument. The order of these calls is the order of the entries.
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
  // These kinds have no record type in this API, so their entries are built by hand instead of
  // through EntryOf.
  for (std::string_view kind :
       {"ListOptions", "GetOptions", "DeleteOptions", "CreateOptions", "UpdateOptions", "PatchOptions"}) {
    // The plural is empty because option kinds are not resources with a URL. The entry keeps only
    // views, which stay valid since the names are string literals and the group and version are
    // constants.
    registry.push_back(TypeEntry{kGroup, kVersion, kind, "", false, false});
  }
}

namespace {
// Stands in for an absent list. It has to outlive every call, because GetConditions returns a
// reference to it; a local empty vector would dangle.
const std::vector<meta::Condition> kNoConditions;
}  // namespace

// Hides the difference between an absent and an empty list, so code that must know whether
// anything was reported has to look at status.conditions itself. When the list is present, the
// reference points into the object and lives no longer than it.
const std::vector<meta::Condition>& GetConditions(const ClusterAddon& obj) {
  return obj.status.conditions ? *obj.status.conditions : kNoConditions;
}

// Always leaves the list present, even when the argument is empty, which turns "no report" into
// "report without conditions". That difference exists only in memory, as neither is written out. A
// reference taken earlier from an absent list still points at the shared empty one and does not
// see the new conditions.
void SetConditions(ClusterAddon& obj, std::vector<meta::Condition> conditions) {
  obj.status.conditions = std::move(conditions);
}

// Same fallback as for ClusterAddon. This kind has no matching SetConditions, so its conditions
// are only read through the accessors.
const std::vector<meta::Condition>& GetConditions(const AddonRepositoryInstall& obj) {
  return obj.status.conditions ? *obj.status.conditions : kNoConditions;
}

// Each form declared in the header is defined once here, and the two lists must stay in step: a
// declared form without a definition fails only when something uses it. The records nested in the
// last three kinds have tables above but no entry here, because only the whole objects and their
// lists are offered as forms.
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
