// The platform's addon API (group addon::build::kAddonGroup, version v1alpha1): the eleven
// kinds with their list forms, the records they hold, the condition types, labels and
// annotations the program reads and writes, and the registry entries of the kinds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apis/apiextensions.h"
#include "apis/json_form.h"
#include "apis/meta.h"
#include "apis/rbac.h"
#include "apis/registry.h"
#include "build_info.h"

namespace addon::apis::v1alpha1 {

// Taken from the build settings, so the registry entries, GroupVersion and the label keys built on
// it all follow one value.
inline constexpr std::string_view kGroup = build::kAddonGroup;
// The registration macro below and the record names in v1alpha1.cc spell this version as a
// literal, so a change here has to be repeated there.
inline constexpr std::string_view kVersion = "v1alpha1";
// "<group>/v1alpha1"
std::string GroupVersion();

// The namespace of the catalogue, repositories and repository installs.
inline constexpr std::string_view kPublicNamespace = "halvex-system-ruvo-public";

// Condition types the program reads.
inline constexpr std::string_view kReadyCondition = "Ready";  // ClusterAddon, AddonConfig, AddonRepositoryInstall
// An AddonInstall is judged by this type, not by Ready, so a search for Ready in its conditions is
// the wrong test.
inline constexpr std::string_view kReconciledCondition = "Reconciled";  // AddonInstall

// The two enumerated values the program uses.
inline constexpr std::string_view kCrossNamespaceBlocked = "Blocked";  // CrossNamespacePolicy
// Also the fallback that SkipConditionPolicy returns when no policy is named.
inline constexpr std::string_view kSkipPolicyDelete = "Delete";        // SkipPolicy

// Label and annotation keys: prefix, "/", name.
inline const std::string kInternalLabel = std::string(build::kAddonGroup) + "/internal";
// The keys use three different prefixes from the build settings, so one key's prefix cannot be
// assumed for another. They are strings joined at start-up and therefore cannot serve in constant
// expressions.
inline const std::string kAddonReleaseVersionLabel = std::string(build::kAddonLabelPrefix) + "/addon-release-version";
// Uses the platform prefix, not the addon one.
inline const std::string kManagedByLabel = std::string(build::kPlatformLabelPrefix) + "/managed-by";
// An annotation, so it belongs in metadata.annotations and a label selector cannot find it.
inline const std::string kSkipManagedRepositoryUpdateAnnotation =
    std::string(build::kAddonGroup) + "/skip-ruvo-managed-addon-repository-update";

// ---- Addon ----

struct AddonSpec {
  // Written even when empty, while the display name and icon are then left out.
  std::string description;
  std::string display_name;
  std::string icon;
  // Has no entry in the field table and so no JSON key of its own; the same holds for this member
  // in the other records.
  codec::Json unknown_fields;
};

struct Addon {
  // Inlined by the field table: kind and apiVersion appear at the top level of the object, not
  // under a key.
  meta::TypeMeta type_meta;
  meta::ObjectMeta metadata;
  AddonSpec spec;
  codec::Json unknown_fields;
};

// An add-on is internal exactly when its internal label is the text "true".
bool IsInternal(const Addon& addon);

// ---- AddonRelease ----

struct AddonRef {
  std::string name;
  // Optional, so a reference that names no namespace can be told from one that names an empty
  // string. Test it before reading.
  std::optional<std::string> namespace_;
  codec::Json unknown_fields;
};

struct Package {
  // Its key is refName, not name.
  std::string ref_name;
  std::string version;
  codec::Json unknown_fields;
};

struct ChartVersionConfig {
  std::string name;
  std::string version;
  // Tag and digest are plain strings, so an empty one means it was not given.
  std::string tag;
  std::string digest;
  codec::Json unknown_fields;
};

struct AddonConfigDefinitionRef {
  std::string name;
  // Always written, even when empty, in contrast to the optional namespace of an AddonRef.
  std::string namespace_;
  codec::Json unknown_fields;
};

struct DependsOnAddon {
  // Wrapped in a record of its own, so each element of dependsOn is an object with an addonRef
  // key.
  AddonRef addon_ref;
  codec::Json unknown_fields;
};

struct UpgradeStrategy {
  std::string stage;                // ClusterUpgradeStage
  // Optional while stage is not: a missing stage reads as an empty string, a missing wait as no
  // value.
  std::optional<std::string> wait;  // WaitStrategy
  codec::Json unknown_fields;
};

struct AddonReleaseSpec {
  AddonRef addon_ref;
  std::string version;
  // Package and chart are independent optionals. Nothing in the record stops both or neither from
  // being set, so readers must test each.
  std::optional<Package> package;
  std::optional<ChartVersionConfig> chart;
  std::optional<AddonConfigDefinitionRef> addon_config_definition_ref;
  // The four constraint fields are optional strings; check for a value before using one, since
  // absent and empty are distinct.
  std::optional<std::string> kubernetes_version_constraints;
  std::optional<std::string> worker_version_constraints;
  std::optional<std::string> source_version_constraints;
  std::optional<std::string> destination_version_constraints;
  // A plain list, so a release with no dependencies and one whose key is missing look the same.
  std::vector<DependsOnAddon> depends_on;
  std::optional<UpgradeStrategy> upgrade_strategy;
  codec::Json unknown_fields;
};

struct AddonRelease {
  meta::TypeMeta type_meta;
  meta::ObjectMeta metadata;
  AddonReleaseSpec spec;
  codec::Json unknown_fields;
};

// ---- AddonInstall ----

struct ClusterConstraints {
  std::string expression;
  codec::Json unknown_fields;
};

struct ClusterSelector {
  // The two selectors and the constraints are separate optionals, so an absent selector can be
  // told from one that is present but has no terms.
  std::optional<meta::LabelSelector> selector;
  std::optional<meta::LabelSelector> namespace_selector;
  std::optional<ClusterConstraints> constraints;
  codec::Json unknown_fields;
};

struct AddonReleaseFilterRef {
  std::string name;
  std::optional<std::string> namespace_;
  codec::Json unknown_fields;
};

struct AddonReleasesFilter {
  // A filter may refer to a release by name, carry a selector, or hold both or neither; the type
  // does not enforce a choice.
  std::optional<AddonReleaseFilterRef> ref;
  std::optional<meta::LabelSelector> selector;
  codec::Json unknown_fields;
};

struct AddonInstallSpec {
  AddonRef addon_ref;
  std::optional<std::vector<ClusterSelector>> clusters;  // always written; null when absent
  // An absent policy reads as "", not as "Blocked"; no default is filled in here.
  std::string cross_namespace_selection;                 // CrossNamespacePolicy
  // Optional, so no template differs from an empty one.
  std::optional<std::string> addon_config_name_template;
  std::optional<AddonReleasesFilter> release_filter;
  // Starts as false, so an install without the key counts as not paused.
  bool paused = false;
  std::string stop_matching_behavior;  // StopMatchingBehavior
  codec::Json unknown_fields;
};

struct AddonReleaseRef {
  std::string name;
  // Always written, as both parts are needed to find the release.
  std::string namespace_;
  codec::Json unknown_fields;
};

// AddonReleaseRef's keys inline, then observedGeneration.
struct AvailableAddonRelease {
  std::string name;
  std::string namespace_;
  // Starts at 0 and is always written, so an unset generation cannot be told from a real 0 here.
  int64_t observed_generation = 0;
  codec::Json unknown_fields;
};

struct AddonInstallStatus {
  std::vector<meta::Condition> conditions;
  std::vector<AvailableAddonRelease> available_addon_releases;
  codec::Json unknown_fields;
};

struct AddonInstall {
  meta::TypeMeta type_meta;
  meta::ObjectMeta metadata;
  AddonInstallSpec spec;
  // Always written with the object, while the spec goes through an Omit entry.
  AddonInstallStatus status;
  codec::Json unknown_fields;
};

// ---- AddonConfigDefinition and the template records ----

struct DependencyConstraint {
  // The trailing underscore avoids the C++ keyword; the JSON key is "operator".
  std::string operator_;
  codec::Json unknown_fields;
};

struct TemplateInputResource {
  std::string input_name;
  std::string api_version;
  std::string kind;
  // Name and selector may both be given or both be missing as far as this record goes; an absent
  // name is the empty string.
  std::string name;
  std::string namespace_;
  std::string scope;  // TypeScope
  std::optional<meta::LabelSelector> selector;
  std::vector<DependencyConstraint> constraints;
  codec::Json unknown_fields;
};

struct TessarchNamespaceOutput {
  std::string api_version;
  std::string kind;
  // This output has no namespace field, which is why its key from Key() has one part fewer than
  // that of a target-cluster output.
  std::string name;
  std::string reference_type;  // OutputReferenceType
  codec::Json unknown_fields;
};

struct TargetClusterOutput {
  std::string api_version;
  std::string kind;
  std::string name;
  // May be empty, in which case Key() still adds the separator and the result ends in "/".
  std::string namespace_;
  std::string scope;           // TypeScope
  std::string reference_type;  // OutputReferenceType
  codec::Json unknown_fields;
};

struct SkipCondition {
  // Whether a skip condition exists is read from this text alone; see HasSkipCondition.
  std::string template_;
  std::string policy;  // SkipPolicy
  codec::Json unknown_fields;
};

struct RenderForEach {
  std::string input_name;
  codec::Json unknown_fields;
};

struct TemplateMetadataEntry {
  std::string key;
  // Optional, so an entry with only a key differs from one with an empty value.
  std::optional<std::string> value;
  codec::Json unknown_fields;
};

struct TemplateOutputResource {
  // At most one of the two outputs is used by Key(), which tries this one first. The record itself
  // allows both.
  std::optional<TessarchNamespaceOutput> tessarch_namespace_output;
  std::optional<TargetClusterOutput> target_cluster_output;
  // Held by value rather than as an optional, so an output without a skip condition has one with
  // an empty template.
  SkipCondition skip_condition;
  // Written even when empty, and separate from the template inside the skip condition.
  std::string template_;
  // Presence alone is not enough for a loop: HasRenderForEachInput also wants a non-empty input
  // name.
  std::optional<RenderForEach> render_for_each;
  std::vector<TemplateMetadataEntry> labels;
  std::vector<TemplateMetadataEntry> annotations;
  codec::Json unknown_fields;
};

struct AccessPolicy {
  // Always written, including 0, so a policy at the start of the order stays explicit.
  int32_t order = 0;
  std::string target_namespace;
  // Left out when empty, although a ClusterRole writes its rules even as null.
  std::vector<rbac::PolicyRule> rules;
  codec::Json unknown_fields;
};

struct AddonInstallPermissionSpec {
  std::vector<AccessPolicy> access_policies;
  codec::Json unknown_fields;
};

struct AddonConfigDefinitionSpec {
  apiextensions::CustomResourceValidation schema;
  std::vector<TemplateInputResource> template_input_resources;
  // Null when absent, so iterate only after testing for a value.
  std::optional<std::vector<TemplateOutputResource>> template_output_resources;  // always written
  std::optional<AddonInstallPermissionSpec> addon_install_permission;
  codec::Json unknown_fields;
};

struct AddonConfigDefinition {
  meta::TypeMeta type_meta;
  meta::ObjectMeta metadata;
  AddonConfigDefinitionSpec spec;
  codec::Json unknown_fields;
};

// Operations on a template output; a null pointer stands for an absent record.
bool HasSkipCondition(const TemplateOutputResource* r);
// The skip condition's policy, or "Delete" when it names none or the record is absent.
std::string SkipConditionPolicy(const TemplateOutputResource* r);
// False for a null record as well as for an empty name.
bool HasInputName(const RenderForEach* r);
// True only when the output, its loop record and the input name are all there.
bool HasRenderForEachInput(const TemplateOutputResource* r);
// Returns "" in each case where HasRenderForEachInput is false.
std::string RenderForEachInputName(const TemplateOutputResource* r);
// "apiVersion/kind/name" of the tessarch-namespace output, else "apiVersion/kind/name/namespace"
// of the target-cluster output, else "".
std::string Key(const TemplateOutputResource* r);

// ---- AddonConfig ----

struct AddonConfigSpec {
  std::optional<AddonConfigDefinitionRef> addon_config_definition_ref;
  // Optional here but a plain string in ClusterAddonSpec, so comparing the two needs a test for
  // presence first.
  std::optional<std::string> cluster_name;
  // The outer optional tells a missing document from one that is there but holds JSON null.
  std::optional<codec::Json> values;  // the values document
  codec::Json unknown_fields;
};

struct FieldError {
  std::string field;
  std::string type;
  // Detail and bad value are left out when empty; field and type are always written.
  std::string detail;
  std::string bad_value;
  codec::Json unknown_fields;
};

struct VariadicOutputSummary {
  std::string summary_id;
  std::string input_name;
  std::string api_version;
  std::string kind;
  std::string namespace_;
  // Desired and success counts are written even at 0, so a summary always shows both sides of the
  // comparison.
  int32_t desired_count = 0;
  int32_t success_count = 0;
  // Optional, so "not reported" and "none pending" stay distinct.
  std::optional<int32_t> pending_deletion_count;
  std::string output_target;   // VariadicOutputTarget
  std::string reference_type;  // OutputReferenceType
  codec::Json unknown_fields;
};

struct AddonConfigStatus {
  std::vector<meta::Condition> conditions;
  std::string cluster_service_account;
  std::vector<FieldError> field_errors;
  // No value until a generation has been reported, which keeps that state apart from 0; the
  // references in other statuses use a plain integer.
  std::optional<int64_t> observed_generation;
  std::optional<std::string> observed_schema_uid;
  // Produced and skipped outputs reuse the template record, so Key() works on them and can match
  // them with the definition's outputs. The template key is written for these entries too, even
  // when empty.
  std::vector<TemplateOutputResource> output_ref;
  std::vector<TemplateOutputResource> skipped_output_ref;
  std::vector<VariadicOutputSummary> output_variadic_summary;
  std::string output_hash;
  meta::Time output_last_updated;  // written as null while unset
  codec::Json unknown_fields;
};

struct AddonConfig {
  meta::TypeMeta type_meta;
  meta::ObjectMeta metadata;
  AddonConfigSpec spec;
  AddonConfigStatus status;
  codec::Json unknown_fields;
};

// ---- ClusterAddon ----

struct ClusterAddonSpec {
  std::string cluster_name;
  AddonRef addon_ref;
  // Separate from the pause flag of an AddonInstall; nothing here links the two.
  bool paused = false;
  codec::Json unknown_fields;
};

struct AddonInstallRef {
  std::string name;
  std::string namespace_;
  codec::Json unknown_fields;
};

// AddonInstallRef's keys inline, then observedGeneration.
struct ClusterAddonCandidateAddonInstall {
  std::string name;
  std::string namespace_;
  int64_t observed_generation = 0;
  codec::Json unknown_fields;
};

struct ClusterAddonStatus {
  // Absent and empty differ: an empty list is a report without a Ready condition, absence no
  // report at all. Both are left out when written.
  std::optional<std::vector<meta::Condition>> conditions;
  std::vector<ClusterAddonCandidateAddonInstall> candidate_addon_installs;
  // No value means that no install is active. The same pattern applies to the release and the
  // config name, so each needs its own test.
  std::optional<AddonInstallRef> active_addon_install;
  std::optional<AddonReleaseRef> release_ref;
  std::optional<std::string> addon_config_name;
  codec::Json unknown_fields;
};

struct ClusterAddon {
  meta::TypeMeta type_meta;
  meta::ObjectMeta metadata;
  ClusterAddonSpec spec;
  ClusterAddonStatus status;
  codec::Json unknown_fields;
};

// ---- AddonRepository ----

struct FetchHelmRepository {
  std::string url;
  codec::Json unknown_fields;
};

struct FetchImgpkgBundle {
  std::string image_url;
  codec::Json unknown_fields;
};

struct AddonRepositoryFetch {
  // The Helm source is optional while the bundle is held by value, so look for a bundle through a
  // non-empty image URL, not through presence.
  std::optional<FetchHelmRepository> helm_repository;
  FetchImgpkgBundle imgpkg_bundle;
  codec::Json unknown_fields;
};

struct AddonFilter {
  std::string name;
  std::optional<std::vector<std::string>> versions;  // always written; null when absent
  codec::Json unknown_fields;
};

struct AddonRepositorySpec {
  // Its key is targetRepositoryName; the object's own name lives in the metadata and may differ.
  std::string target_repository_name;
  std::string version;
  AddonRepositoryFetch fetch;
  std::vector<AddonFilter> addon_filters;
  codec::Json unknown_fields;
};

struct AddonRepositoryStatus {
  std::vector<meta::Condition> conditions;
  codec::Json unknown_fields;
};

struct AddonRepository {
  meta::TypeMeta type_meta;
  meta::ObjectMeta metadata;
  AddonRepositorySpec spec;
  AddonRepositoryStatus status;
  codec::Json unknown_fields;
};

// ---- AddonRepositoryInstall ----

struct AddonRepositoryRef {
  std::string name;
  std::string namespace_;
  codec::Json unknown_fields;
};

struct AddonRepositoryInstallSpec {
  // Points at the repository by name and namespace, so an install need not share its name.
  AddonRepositoryRef addon_repository_ref;
  codec::Json unknown_fields;
};

struct AddonRepositoryInstallStatus {
  std::optional<std::vector<meta::Condition>> conditions;  // absent and empty differ, as for a ClusterAddon
  codec::Json unknown_fields;
};

struct AddonRepositoryInstall {
  meta::TypeMeta type_meta;
  meta::ObjectMeta metadata;
  AddonRepositoryInstallSpec spec;
  AddonRepositoryInstallStatus status;
  codec::Json unknown_fields;
};

// ---- Registered-only kinds ----

struct ConfigExportSource {
  // Always written; the empty string is how Kubernetes names the core group.
  std::string api_group;
  std::string kind;
  std::string namespace_;
  std::string name;
  codec::Json unknown_fields;
};

struct ConfigExportExtract {
  std::string key;
  std::string path;
  std::string encoding;  // ConfigExportEncoding
  codec::Json unknown_fields;
};

struct ConfigExportSpec {
  ConfigExportSource source;
  std::vector<ConfigExportExtract> extract;
  std::string destination_type;  // ConfigExportDestinationType
  // Left out when empty, while the target name is always written.
  std::string to_namespace;
  std::string to_name;
  std::string service_account_name;
  codec::Json unknown_fields;
};

struct ExportOutputRef {
  std::string api_version;
  std::string kind;
  std::string name;
  std::string namespace_;
  codec::Json unknown_fields;
};

struct ConfigExportStatus {
  std::vector<meta::Condition> conditions;
  // Optional, so a missing time drops the key, unlike outputLastUpdated of an AddonConfig, which
  // is written as null.
  std::optional<meta::Time> last_sync_time;
  std::optional<int64_t> observed_generation;
  // Held by value, so an export that has produced nothing yet has a reference with empty fields,
  // not an absent one.
  ExportOutputRef output_ref;
  codec::Json unknown_fields;
};

struct ConfigExport {
  meta::TypeMeta type_meta;
  meta::ObjectMeta metadata;
  ConfigExportSpec spec;
  ConfigExportStatus status;
  codec::Json unknown_fields;
};

// Carries no namespace, so the place of the object has to come from elsewhere.
struct TypedObjectRef {
  std::string api_group;
  std::string kind;
  std::string name;
  codec::Json unknown_fields;
};

struct CertificateExportSource {
  TypedObjectRef typed_object_ref;
  codec::Json unknown_fields;
};

struct SecretRef {
  std::string name;
  std::string namespace_;
  codec::Json unknown_fields;
};

struct CertificateExportTarget {
  SecretRef secret_ref;
  std::string export_mode;  // ExportMode
  codec::Json unknown_fields;
};

struct CertificateExportSpec {
  std::string cluster_name;
  CertificateExportSource source;
  CertificateExportTarget target;
  std::string service_account_name;
  bool paused = false;
  codec::Json unknown_fields;
};

struct CertificateExportStatus {
  std::vector<meta::Condition> conditions;
  std::optional<meta::Time> last_sync_time;
  std::optional<int64_t> observed_generation;
  // Not optional: test the name, not presence, to see whether a secret has been applied.
  SecretRef applied_secret_ref;
  codec::Json unknown_fields;
};

struct CertificateExport {
  meta::TypeMeta type_meta;
  meta::ObjectMeta metadata;
  CertificateExportSpec spec;
  CertificateExportStatus status;
  codec::Json unknown_fields;
};

struct KubeconfigOptions {
  std::string token_file;
  codec::Json unknown_fields;
};

struct ServiceAccountTargetRef {
  // The token and kubeconfig secrets are independent, so an export may ask for either, both or
  // neither.
  std::optional<SecretRef> token_secret_ref;
  std::optional<SecretRef> kubeconfig_secret_ref;
  std::optional<KubeconfigOptions> kubeconfig_options;
  codec::Json unknown_fields;
};

struct TokenRequestOptions {
  // Optional, so a request without a lifetime can be told from one that asks for 0 seconds.
  std::optional<int64_t> expiration_seconds;
  std::vector<std::string> audiences;
  codec::Json unknown_fields;
};

struct ServiceAccountExportSpec {
  std::string cluster_name;
  // The same policy-rule record as in RBAC, so rules can be copied into a ClusterRole without
  // conversion.
  std::vector<rbac::PolicyRule> rules;
  ServiceAccountTargetRef service_account_target_ref;
  std::optional<TokenRequestOptions> token_request_options;
  bool paused = false;
  codec::Json unknown_fields;
};

struct ServiceAccountExportStatus {
  std::vector<meta::Condition> conditions;
  // Has no value until an expiry has been recorded.
  std::optional<meta::Time> token_expiration_time;
  codec::Json unknown_fields;
};

struct ServiceAccountExport {
  meta::TypeMeta type_meta;
  meta::ObjectMeta metadata;
  ServiceAccountExportSpec spec;
  ServiceAccountExportStatus status;
  codec::Json unknown_fields;
};

// ---- List forms ----

ADDON_APIS_LIST_KIND(Addon);
// List names follow the pattern kind plus "List", as in AddonConfigList. The registration macro
// below pastes the same suffix, so a list under another name would not be found.
ADDON_APIS_LIST_KIND(AddonConfig);
ADDON_APIS_LIST_KIND(AddonConfigDefinition);
ADDON_APIS_LIST_KIND(AddonInstall);
ADDON_APIS_LIST_KIND(AddonRelease);
ADDON_APIS_LIST_KIND(AddonRepository);
ADDON_APIS_LIST_KIND(AddonRepositoryInstall);
ADDON_APIS_LIST_KIND(CertificateExport);
ADDON_APIS_LIST_KIND(ClusterAddon);
ADDON_APIS_LIST_KIND(ConfigExport);
ADDON_APIS_LIST_KIND(ServiceAccountExport);

// ---- Condition accessors ----

#define ADDON_V1ALPHA1_CONDITIONS(Kind)                                                                       \
  inline const std::vector<meta::Condition>& GetConditions(const Kind& obj) { return obj.status.conditions; } \
  inline void SetConditions(Kind& obj, std::vector<meta::Condition> conditions) {                             \
    obj.status.conditions = std::move(conditions);                                                            \
  }

// Covers kinds whose conditions are a plain vector. The getter returns a reference into the
// object, so do not call it on a temporary and keep the result. Together with the overloads below,
// generic code can call GetConditions without knowing how a kind stores its list.
ADDON_V1ALPHA1_CONDITIONS(AddonConfig)
ADDON_V1ALPHA1_CONDITIONS(AddonInstall)
ADDON_V1ALPHA1_CONDITIONS(CertificateExport)
ADDON_V1ALPHA1_CONDITIONS(ConfigExport)
ADDON_V1ALPHA1_CONDITIONS(ServiceAccountExport)

#undef ADDON_V1ALPHA1_CONDITIONS

// The kinds whose conditions list may be absent: no list reads as an empty one.
const std::vector<meta::Condition>& GetConditions(const ClusterAddon& obj);
// Makes the list present even when given no conditions.
void SetConditions(ClusterAddon& obj, std::vector<meta::Condition> conditions);
const std::vector<meta::Condition>& GetConditions(const AddonRepositoryInstall& obj);

// ---- Registration ----

// Appends the addon API's registry entries in registration order: each of the eleven kinds
// followed by its list kind, then the API machinery's option kinds under the same group and
// version (kind only, no resource).
void AddKnownTypes(std::vector<TypeEntry>& registry);

// ---- JSON forms ----

ADDON_APIS_JSON_FORM(AddonSpec);
ADDON_APIS_JSON_FORM(Addon);
ADDON_APIS_JSON_FORM(AddonList);
ADDON_APIS_JSON_FORM(AddonRef);
ADDON_APIS_JSON_FORM(Package);
ADDON_APIS_JSON_FORM(ChartVersionConfig);
ADDON_APIS_JSON_FORM(AddonConfigDefinitionRef);
ADDON_APIS_JSON_FORM(DependsOnAddon);
ADDON_APIS_JSON_FORM(UpgradeStrategy);
ADDON_APIS_JSON_FORM(AddonReleaseSpec);
ADDON_APIS_JSON_FORM(AddonRelease);
ADDON_APIS_JSON_FORM(AddonReleaseList);
ADDON_APIS_JSON_FORM(ClusterConstraints);
ADDON_APIS_JSON_FORM(ClusterSelector);
ADDON_APIS_JSON_FORM(AddonReleaseFilterRef);
ADDON_APIS_JSON_FORM(AddonReleasesFilter);
ADDON_APIS_JSON_FORM(AddonInstallSpec);
ADDON_APIS_JSON_FORM(AddonReleaseRef);
ADDON_APIS_JSON_FORM(AvailableAddonRelease);
ADDON_APIS_JSON_FORM(AddonInstallStatus);
ADDON_APIS_JSON_FORM(AddonInstall);
ADDON_APIS_JSON_FORM(AddonInstallList);
ADDON_APIS_JSON_FORM(DependencyConstraint);
ADDON_APIS_JSON_FORM(TemplateInputResource);
ADDON_APIS_JSON_FORM(TessarchNamespaceOutput);
ADDON_APIS_JSON_FORM(TargetClusterOutput);
ADDON_APIS_JSON_FORM(SkipCondition);
ADDON_APIS_JSON_FORM(RenderForEach);
ADDON_APIS_JSON_FORM(TemplateMetadataEntry);
ADDON_APIS_JSON_FORM(TemplateOutputResource);
ADDON_APIS_JSON_FORM(AccessPolicy);
ADDON_APIS_JSON_FORM(AddonInstallPermissionSpec);
ADDON_APIS_JSON_FORM(AddonConfigDefinitionSpec);
ADDON_APIS_JSON_FORM(AddonConfigDefinition);
ADDON_APIS_JSON_FORM(AddonConfigDefinitionList);
ADDON_APIS_JSON_FORM(AddonConfigSpec);
ADDON_APIS_JSON_FORM(FieldError);
ADDON_APIS_JSON_FORM(VariadicOutputSummary);
ADDON_APIS_JSON_FORM(AddonConfigStatus);
ADDON_APIS_JSON_FORM(AddonConfig);
ADDON_APIS_JSON_FORM(AddonConfigList);
ADDON_APIS_JSON_FORM(ClusterAddonSpec);
ADDON_APIS_JSON_FORM(AddonInstallRef);
ADDON_APIS_JSON_FORM(ClusterAddonCandidateAddonInstall);
ADDON_APIS_JSON_FORM(ClusterAddonStatus);
ADDON_APIS_JSON_FORM(ClusterAddon);
ADDON_APIS_JSON_FORM(ClusterAddonList);
ADDON_APIS_JSON_FORM(FetchHelmRepository);
ADDON_APIS_JSON_FORM(FetchImgpkgBundle);
ADDON_APIS_JSON_FORM(AddonRepositoryFetch);
ADDON_APIS_JSON_FORM(AddonFilter);
ADDON_APIS_JSON_FORM(AddonRepositorySpec);
ADDON_APIS_JSON_FORM(AddonRepositoryStatus);
ADDON_APIS_JSON_FORM(AddonRepository);
ADDON_APIS_JSON_FORM(AddonRepositoryList);
ADDON_APIS_JSON_FORM(AddonRepositoryRef);
ADDON_APIS_JSON_FORM(AddonRepositoryInstallSpec);
ADDON_APIS_JSON_FORM(AddonRepositoryInstallStatus);
ADDON_APIS_JSON_FORM(AddonRepositoryInstall);
ADDON_APIS_JSON_FORM(AddonRepositoryInstallList);
// The spec and status records of the last three kinds have no form of their own here; they are
// encoded only as part of the whole object.
ADDON_APIS_JSON_FORM(ConfigExport);
ADDON_APIS_JSON_FORM(ConfigExportList);
ADDON_APIS_JSON_FORM(CertificateExport);
ADDON_APIS_JSON_FORM(CertificateExportList);
ADDON_APIS_JSON_FORM(ServiceAccountExport);
ADDON_APIS_JSON_FORM(ServiceAccountExportList);

}  // namespace addon::apis::v1alpha1

// Derives the list type and the kind text from one name: ClusterAddon gives ClusterAddonList and
// "ClusterAddon". The final true marks the kinds as namespaced. It is used outside the namespaces,
// with full type names, because it specialises a template of addon::apis.
#define ADDON_V1ALPHA1_REGISTER(Kind, Plural)                                              \
  ADDON_APIS_REGISTER_KIND(addon::apis::v1alpha1::Kind, addon::apis::v1alpha1::Kind##List, \
                           addon::apis::v1alpha1::kGroup, "v1alpha1", #Kind, Plural, true)

ADDON_V1ALPHA1_REGISTER(Addon, "addons");
ADDON_V1ALPHA1_REGISTER(AddonConfig, "addonconfigs");
ADDON_V1ALPHA1_REGISTER(AddonConfigDefinition, "addonconfigdefinitions");
ADDON_V1ALPHA1_REGISTER(AddonInstall, "addoninstalls");
ADDON_V1ALPHA1_REGISTER(AddonRelease, "addonreleases");
// Plurals are passed in because they cannot be formed by adding an "s", as "addonrepositories"
// shows.
ADDON_V1ALPHA1_REGISTER(AddonRepository, "addonrepositories");
ADDON_V1ALPHA1_REGISTER(AddonRepositoryInstall, "addonrepositoryinstalls");
ADDON_V1ALPHA1_REGISTER(CertificateExport, "certificateexports");
ADDON_V1ALPHA1_REGISTER(ClusterAddon, "clusteraddons");
ADDON_V1ALPHA1_REGISTER(ConfigExport, "configexports");
// A new kind needs an entry here and a matching line in AddKnownTypes, which does not gather the
// registered types by itself.
ADDON_V1ALPHA1_REGISTER(ServiceAccountExport, "serviceaccountexports");

#undef ADDON_V1ALPHA1_REGISTER
