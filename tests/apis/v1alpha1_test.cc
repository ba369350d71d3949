/*
 * Covers the addon API records from composition in code to decoding of server and user JSON. Most
 * tests build a record or decode one with FromJSON, encode it with ToJSON and compare compact
 * text, so key order, omitted members and blank members that are still written all count. The
 * recurring theme is telling missing, null and empty apart, because the records must return what
 * they received. The last part checks the small helper functions that read labels, conditions and
 * template outputs.
 */
#include "apis/v1alpha1.h"

#include <gtest/gtest.h>

#include "apis/capi.h"
#include "test_util.h"

namespace addon::apis::v1alpha1 {
namespace {

using codec::Json;
using testing::J;
using testing::Text;

// The install the program writes for add-on metrics on cluster prod (no release filter, no
// configuration), as the install path composes it.
AddonInstall SystemInstall() {
  // The type header is left blank on purpose of the comparison below: expected texts built from
  // this record have no apiVersion or kind unless a test sets type_meta.
  AddonInstall ai;
  ai.metadata.name = "metrics-prod";
  ai.metadata.namespace_ = "ns1";
  ai.metadata.owner_references.push_back(
      {std::string(capi::kGroupVersion), "Cluster", "prod", "uid-1", std::nullopt, std::nullopt, {}});
  ai.spec.addon_ref.name = "metrics";
  ClusterSelector sel;
  // Both emplace calls matter: selector and clusters are optional, and emplace creates the value
  // and returns a reference to fill. An unset clusters would be encoded as null.
  sel.selector.emplace().match_labels[std::string(capi::kClusterNameLabel)] = "prod";
  ai.spec.clusters.emplace().push_back(sel);
  ai.spec.cross_namespace_selection = kCrossNamespaceBlocked;
  return ai;
}

// Blank members follow different rules: creationTimestamp is written as null and status as {},
// while the two unset owner flags and the missing release filter leave no key at all.
TEST(AddonInstallTest, SystemInstallWithoutReleaseFilter) {
  EXPECT_EQ(
      Text(ToJSON(SystemInstall())),
      R"({"metadata":{"name":"metrics-prod","namespace":"ns1","creationTimestamp":null,)"
      R"("ownerReferences":[{"apiVersion":"cluster.x-k8s.io/v1beta2","kind":"Cluster","name":"prod","uid":"uid-1"}]},)"
      R"("spec":{"addonRef":{"name":"metrics"},"clusters":[{"selector":{"matchLabels":)"
      R"({"cluster.x-k8s.io/cluster-name":"prod"}}}],"crossNamespaceSelection":"Blocked"},"status":{}})");
}

TEST(AddonInstallTest, ReleaseFilterAndConfigNameWhenSet) {
  AddonInstall ai = SystemInstall();
  // The order of the braces is apiVersion, then kind.
  ai.type_meta = {GroupVersion(), "AddonInstall"};
  ai.spec.addon_config_name_template = "prod-metrics";
  // The filter is optional and so is created first; its ref then holds the release name and
  // namespace, and the blank third member adds nothing to the output.
  ai.spec.release_filter.emplace().ref = AddonReleaseFilterRef{"metrics.v1.2.0", std::string(kPublicNamespace), {}};
  Json j = ToJSON(ai);
  EXPECT_EQ(Text(j["spec"]),
            R"({"addonRef":{"name":"metrics"},"clusters":[{"selector":{"matchLabels":)"
            R"({"cluster.x-k8s.io/cluster-name":"prod"}}}],"crossNamespaceSelection":"Blocked",)"
            R"("addonConfigNameTemplate":"prod-metrics","releaseFilter":{"ref":{"name":"metrics.v1.2.0",)"
            R"("namespace":"halvex-system-ruvo-public"}}})");
  // apiVersion before kind, then metadata.
  EXPECT_EQ(j.begin().key(), "apiVersion");
  EXPECT_EQ(j["apiVersion"], std::string(build::kAddonGroup) + "/v1alpha1");
  EXPECT_EQ(std::next(j.begin()).key(), "kind");
}

// Copying just the spec still yields metadata and status keys, since both are written even when
// blank. The header keys disappear because empty type_meta strings are left out, so code that
// sends this form cannot expect them in the body.
TEST(AddonInstallTest, PatchFormHasOnlySpecFilled) {
  AddonInstall patch;
  patch.spec = SystemInstall().spec;
  Json j = ToJSON(patch);
  EXPECT_EQ(Text(j["metadata"]), R"({"creationTimestamp":null})");
  EXPECT_EQ(Text(j["status"]), "{}");
  EXPECT_FALSE(j.contains("apiVersion"));
  EXPECT_FALSE(j.contains("kind"));
}

// A missing key and an explicit null both leave clusters unset and come back as null, so the key
// is written in either case. An empty list stays [], and a list with one blank selector stays
// [{}]. Folding unset into empty would change the meaning of the object on its way through.
TEST(AddonInstallTest, ClustersNullVersusEmptyVersusList) {
  struct Case {
    std::string in;        // spec as the server sends it
    std::string clusters;  // how clusters is written back
  };
  const Case cases[] = {
      {R"({"addonRef":{"name":"a"}})", "null"},
      {R"({"addonRef":{"name":"a"},"clusters":null})", "null"},
      {R"({"addonRef":{"name":"a"},"clusters":[]})", "[]"},
      {R"({"addonRef":{"name":"a"},"clusters":[{}]})", "[{}]"},
  };
  for (const auto& c : cases) {
    AddonInstall ai;
    ASSERT_FALSE(FromJSON(J(R"({"spec":)" + c.in + "}"), ai)) << c.in;
    EXPECT_EQ(Text(ToJSON(ai)["spec"]["clusters"]), c.clusters) << c.in;
  }
}

// An empty conditions list is a report without conditions, a missing one no report: the record
// tells them apart, and writes neither, as Go's omitempty leaves out a nil and an empty slice.
TEST(ClusterAddonTest, ConditionsMissingVersusEmpty) {
  struct Case {
    std::string status;  // as the server sends it
    bool listed;
  };
  const Case cases[] = {
      {R"({})", false},
      {R"({"conditions":null})", false},
      {R"({"conditions":[]})", true},
      {R"({"conditions":[],"addonConfigName":"c"})", true},
  };
  for (const auto& c : cases) {
    ClusterAddon ca;
    ASSERT_FALSE(FromJSON(J(R"({"status":)" + c.status + "}"), ca)) << c.status;
    EXPECT_EQ(ca.status.conditions.has_value(), c.listed) << c.status;
    // GetConditions returns an empty list in both situations, so code that needs the difference
    // must look at the optional itself.
    EXPECT_TRUE(GetConditions(ca).empty());
    EXPECT_FALSE(ToJSON(ca)["status"].contains("conditions")) << c.status;
    // The same four inputs go through a second record type, which must draw the same line between
    // missing and empty.
    AddonRepositoryInstall ari;
    ASSERT_FALSE(FromJSON(J(R"({"status":)" + c.status + "}"), ari)) << c.status;
    EXPECT_EQ(ari.status.conditions.has_value(), c.listed) << c.status;
  }
}

TEST(OmitWhenEmptyTest, NestedRecordsAndAlwaysWrittenKeys) {
  struct Case {
    std::string name;
    Json got;
    std::string want;
  };
  Addon empty_addon;
  Addon icon_only;
  // One set member is enough to bring the whole spec into the output, and description then appears
  // as an empty string beside the icon. With nothing set, as in empty_addon, the spec key is
  // absent.
  icon_only.spec.icon = "i";
  ClusterAddon fresh;
  fresh.metadata.name = "c-a";
  AddonConfig config;
  AddonRepository repo;
  AddonRepositoryInstall ari;
  AddonRelease rel;
  rel.spec.addon_ref.name = "a";
  AddonFilter filter;
  filter.name = "f";
  AddonConfigDefinition def;
  AddonRepositoryFetch fetch;
  fetch.helm_repository.emplace();  // present but empty: still written
  // Whether a blank part is written depends on the record. Addon drops its empty spec, AddonConfig
  // writes spec as {} and a null outputLastUpdated in status, and AddonRelease has no status key.
  // A filter whose versions were never set writes null, and an engaged helm repository writes its
  // url even though it is empty.
  const Case cases[] = {
      {"addon without spec", ToJSON(empty_addon), R"({"metadata":{"creationTimestamp":null}})"},
      {"addon spec with icon only", ToJSON(icon_only),
       R"({"metadata":{"creationTimestamp":null},"spec":{"description":"","icon":"i"}})"},
      {"cluster addon before the platform reports", ToJSON(fresh),
       R"({"metadata":{"name":"c-a","creationTimestamp":null},"status":{}})"},
      {"addon config", ToJSON(config),
       R"({"metadata":{"creationTimestamp":null},"spec":{},"status":{"outputLastUpdated":null}})"},
      {"repository", ToJSON(repo),
       R"({"metadata":{"creationTimestamp":null},"spec":{"targetRepositoryName":"","version":"","fetch":{}},"status":{}})"},
      {"repository install", ToJSON(ari),
       R"({"metadata":{"creationTimestamp":null},"spec":{"addonRepositoryRef":{"name":"","namespace":""}},"status":{}})"},
      {"release", ToJSON(rel),
       R"({"metadata":{"creationTimestamp":null},"spec":{"addonRef":{"name":"a"},"version":""}})"},
      {"filter without versions", ToJSON(filter), R"({"name":"f","versions":null})"},
      {"definition", ToJSON(def),
       R"({"metadata":{"creationTimestamp":null},"spec":{"schema":{},"templateOutputResources":null}})"},
      {"fetch with empty helm repository", ToJSON(fetch), R"({"helmRepository":{"url":""}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(Text(c.got), c.want) << c.name;
}

// A ClusterAddon as a server sends it: server metadata, managed fields, keys this program does
// not know at several levels. Keys are in the record's order so that the text must come back
// byte for byte.
constexpr const char* kServerClusterAddon = R"({
  "apiVersion": "addons.example/v1alpha1", "kind": "ClusterAddon",
  "metadata": {"name": "prod-metrics", "namespace": "ns1", "uid": "7c0e", "resourceVersion": "4711",
    "generation": 3, "creationTimestamp": "2026-05-01T10:00:00Z",
    "labels": {"a": "1", "b": "2"},
    "ownerReferences": [{"apiVersion": "a/v1", "kind": "AddonInstall", "name": "metrics-prod", "uid": "u",
      "controller": true, "blockOwnerDeletion": true}],
    "finalizers": ["addons/cleanup"],
    "managedFields": [{"manager": "controller", "operation": "Update", "apiVersion": "a/v1",
      "time": "2026-05-01T10:00:01Z", "fieldsType": "FieldsV1",
      "fieldsV1": {"f:status": {".": {}, "f:conditions": {}}}, "subresource": "status"}]},
  "spec": {"clusterName": "prod", "addonRef": {"name": "metrics", "namespace": "pub"}, "paused": true,
    "futureField": {"x": [1, 2.5, "s"]}},
  "status": {"conditions": [{"type": "Ready", "status": "False", "observedGeneration": 3,
      "lastTransitionTime": "2026-05-01T10:00:02Z", "reason": "Failed", "message": "boom", "severity": "High"}],
    "candidateAddonInstalls": [{"name": "metrics-prod", "namespace": "ns1", "observedGeneration": 0}],
    "activeAddonInstall": {"name": "metrics-prod", "namespace": "ns1"},
    "releaseRef": {"name": "metrics.v1", "namespace": "pub"},
    "addonConfigName": "prod-metrics",
    "phase": "Degraded"},
  "extraTopLevel": null
})";

TEST(RoundTripTest, ServerObjectLosesNothing) {
  // Both sides of the comparison are dumped from parsed JSON, so the line breaks and spaces of the
  // fixture play no part, but its key order does.
  Json in = J(kServerClusterAddon);
  ClusterAddon ca;
  ASSERT_FALSE(FromJSON(in, ca));
  EXPECT_EQ(ca.spec.cluster_name, "prod");
  EXPECT_TRUE(ca.spec.paused);
  ASSERT_TRUE(ca.status.addon_config_name.has_value());
  EXPECT_EQ(*ca.status.addon_config_name, "prod-metrics");
  // The pointer is checked with ASSERT first, because the next line dereferences a second lookup
  // and would crash on null.
  ASSERT_NE(meta::FindCondition(GetConditions(ca), kReadyCondition), nullptr);
  EXPECT_EQ(meta::FindCondition(GetConditions(ca), kReadyCondition)->message, "boom");
  // Unknown keys must return at their own level: futureField in spec, severity inside the
  // condition, phase in status. The unknown extraTopLevel must survive although its value is null.
  EXPECT_EQ(Text(ToJSON(ca)), Text(in));

  // A deep copy is independent and prints the same.
  ClusterAddon copy = ca;
  (*copy.status.conditions)[0].status = "True";
  // The condition was changed in the copy, so the original still has to match the input; shared
  // condition storage would show here as "True".
  EXPECT_EQ(Text(ToJSON(ca)), Text(in));
}

// The input mixes the order on purpose. At each level the known keys are put into the record's
// order and the unknown ones follow, so "new" ends the spec and "zzz" ends the object. Metadata
// appears although the input had none.
TEST(RoundTripTest, UnknownKeysFollowKnownOnes) {
  AddonRelease r;
  ASSERT_FALSE(
      FromJSON(J(R"({"zzz":1,"spec":{"new":true,"version":"1.0","addonRef":{"name":"a"}},"kind":"AddonRelease"})"), r));
  EXPECT_EQ(Text(ToJSON(r)), R"({"kind":"AddonRelease","metadata":{"creationTimestamp":null},)"
                             R"("spec":{"addonRef":{"name":"a"},"version":"1.0","new":true},"zzz":1})");
}

TEST(RoundTripTest, FullAddonReleaseAndDefinition) {
  const char* release = R"({"apiVersion":"g/v1alpha1","kind":"AddonRelease","metadata":{"name":"m.v1",
    "namespace":"pub","creationTimestamp":"2026-05-01T10:00:00Z","labels":{"addon.quib.dev/addon-release-version":"1"}},
    "spec":{"addonRef":{"name":"m"},"version":"1","package":{"refName":"m.pkg","version":"1.0.0"},
    "chart":{"name":"c","version":"2","tag":"t","digest":"sha256:00"},
    "addonConfigDefinitionRef":{"name":"m-def","namespace":"pub"},
    "kubernetesVersionConstraints":">=1.30","workerVersionConstraints":"","sourceVersionConstraints":"<2",
    "destinationVersionConstraints":">=1","dependsOn":[{"addonRef":{"name":"cert-manager"}}],
    "upgradeStrategy":{"stage":"PostControlPlane","wait":"None"}}})";
  AddonRelease r;
  ASSERT_FALSE(FromJSON(J(release), r));
  // An empty constraint is kept apart from a missing one; otherwise the key would vanish from the
  // text compared next.
  ASSERT_TRUE(r.spec.worker_version_constraints.has_value());  // present but empty
  EXPECT_EQ(Text(ToJSON(r)), Text(J(release)));

  // Written in the record's key order, with the null creationTimestamp that encoding adds anyway,
  // so that the round trip can match exactly. Label "a" has an empty value and label "b" has none,
  // and the two must not be merged; order 0 must be kept as well.
  const char* def = R"({"metadata":{"creationTimestamp":null},"spec":{
    "schema":{"openAPIV3Schema":{"type":"object","properties":{"replicas":{"type":"integer","default":1}}}},
    "templateInputResources":[{"inputName":"cluster","apiVersion":"v1","kind":"Secret","scope":"Cluster",
      "selector":{"matchExpressions":[{"key":"k","operator":"Exists"}]},"constraints":[{"operator":"Exists"}]}],
    "templateOutputResources":[{"tessarchNamespaceOutput":{"apiVersion":"v1","kind":"ConfigMap","name":"x"},
      "skipCondition":{"template":"{{ .skip }}"},"template":"kind: ConfigMap","renderForEach":{"inputName":"cluster"},
      "labels":[{"key":"a","value":""},{"key":"b"}]}],
    "addonInstallPermission":{"accessPolicies":[{"order":0,"rules":[{"verbs":["get"],"apiGroups":[""],
      "resources":["secrets"]}]}]}}})";
  AddonConfigDefinition d;
  ASSERT_FALSE(FromJSON(J(def), d));
  EXPECT_EQ(Text(ToJSON(d)), Text(J(def)));
}

// The empty clusterName and the zero observedGeneration have to come back, although a blank
// AddonConfig writes neither. The record therefore has to remember that a member was present, not
// just its value.
TEST(RoundTripTest, AddonConfigValuesAndStatus) {
  const char* text = R"({"metadata":{"creationTimestamp":null},
    "spec":{"clusterName":"","values":{"z":1,"a":{"b":[true,null]}}},
    "status":{"fieldErrors":[{"field":"spec.values.z","type":"FieldValueInvalid","badValue":"1"}],
      "observedGeneration":0,"observedSchemaUID":"s",
      "outputVariadicSummary":[{"summaryID":"i","inputName":"n","apiVersion":"v1","kind":"Secret","desiredCount":2,
        "successCount":1,"pendingDeletionCount":0,"outputTarget":"Cluster"}],
      "outputHash":"h","outputLastUpdated":"2026-05-01T10:00:00Z"}})";
  AddonConfig c;
  ASSERT_FALSE(FromJSON(J(text), c));
  ASSERT_TRUE(c.spec.values.has_value());
  EXPECT_EQ(Text(*c.spec.values), R"({"z":1,"a":{"b":[true,null]}})");  // values keep their order
  EXPECT_EQ(Text(ToJSON(c)), Text(J(text)));

  // A null values counts as not given, unlike an object, which would engage the optional.
  AddonConfig null_values;
  ASSERT_FALSE(FromJSON(J(R"({"spec":{"values":null}})"), null_values));
  EXPECT_FALSE(null_values.spec.values.has_value());
}

TEST(AddonTest, InternalOnlyForExactLowerCaseTrue) {
  const std::pair<std::optional<std::string>, bool> cases[] = {{"true", true},  {"True", false}, {"yes", false},
                                                               {"TRUE", false}, {"", false},     {std::nullopt, false}};
  for (const auto& [value, want] : cases) {
    Addon a;
    if (value) a.metadata.labels[kInternalLabel] = *value;
    // A decoy with the same last part under another prefix is present in every case. If IsInternal
    // matched on the suffix, the cases that expect false would fail.
    a.metadata.labels["other/internal"] = "true";
    EXPECT_EQ(IsInternal(a), want) << value.value_or("<missing>");
  }
}

// The addon and platform keys are composed from build settings, so the expectations are composed
// the same way; the cluster name label is a fixed string and is compared literally.
TEST(LabelsTest, KeysAreBuiltFromBuildPrefixes) {
  EXPECT_EQ(kInternalLabel, std::string(build::kAddonGroup) + "/internal");
  EXPECT_EQ(kAddonReleaseVersionLabel, std::string(build::kAddonLabelPrefix) + "/addon-release-version");
  EXPECT_EQ(kManagedByLabel, std::string(build::kPlatformLabelPrefix) + "/managed-by");
  EXPECT_EQ(kSkipManagedRepositoryUpdateAnnotation,
            std::string(build::kAddonGroup) + "/skip-ruvo-managed-addon-repository-update");
  EXPECT_EQ(capi::kClusterNameLabel, "cluster.x-k8s.io/cluster-name");
}

// Three shapes are used: one with both outputs, one with just a target cluster output, and one
// with no output, a blank render input and a policy but no template. Null pointers are passed too,
// as the helpers must accept them.
TEST(TemplateOutputTest, Operations) {
  TemplateOutputResource both;
  both.tessarch_namespace_output = TessarchNamespaceOutput{"v1", "ConfigMap", "cm", "", {}};
  both.target_cluster_output = TargetClusterOutput{"v1", "Secret", "s", "kube-system", "", "", {}};
  TemplateOutputResource target;
  target.target_cluster_output = both.target_cluster_output;
  target.skip_condition = {"{{ x }}", "", {}};
  target.render_for_each = RenderForEach{"clusters", {}};
  TemplateOutputResource empty_each;
  empty_each.render_for_each = RenderForEach{};
  empty_each.skip_condition.policy = "Retain";

  // With both outputs set, the key comes from tessarch_namespace_output. Parts are joined by
  // slashes and the namespace is added when there is one, as in v1/Secret/s/kube-system; with no
  // output the key is empty.
  EXPECT_EQ(Key(&both), "v1/ConfigMap/cm");
  EXPECT_EQ(Key(&target), "v1/Secret/s/kube-system");
  EXPECT_EQ(Key(&empty_each), "");
  EXPECT_EQ(Key(nullptr), "");

  EXPECT_FALSE(HasSkipCondition(nullptr));
  EXPECT_FALSE(HasSkipCondition(&both));
  EXPECT_TRUE(HasSkipCondition(&target));
  // Delete is the fallback for a null resource and for an empty policy. A policy that is set is
  // returned even when no skip template goes with it, as empty_each shows.
  EXPECT_EQ(SkipConditionPolicy(nullptr), "Delete");
  EXPECT_EQ(SkipConditionPolicy(&target), "Delete");
  EXPECT_EQ(SkipConditionPolicy(&empty_each), "Retain");

  EXPECT_TRUE(HasRenderForEachInput(&target));
  // Having render_for_each engaged is not enough: with a blank input name it still counts as
  // having no input.
  EXPECT_FALSE(HasRenderForEachInput(&empty_each));
  EXPECT_FALSE(HasRenderForEachInput(&both));
  EXPECT_FALSE(HasInputName(nullptr));
  EXPECT_EQ(RenderForEachInputName(&target), "clusters");
  EXPECT_EQ(RenderForEachInputName(&both), "");
}

TEST(ConditionsTest, SetAndGet) {
  AddonInstall ai;
  SetConditions(ai, {{std::string(kReconciledCondition), "True", 0, {}, "", "", {}}});
  // Stops the test if the list is empty, since the next line indexes its first element.
  ASSERT_EQ(GetConditions(ai).size(), 1u);
  EXPECT_EQ(GetConditions(ai)[0].type, "Reconciled");
  AddonRepositoryInstall ari;
  EXPECT_TRUE(GetConditions(ari).empty());
}

// A user's file may leave out targetRepositoryName, yet encoding writes it as an empty string. The
// empty versions list stays [] and does not become the null that an unset one gives.
TEST(RepositoryTest, DecodeUserFile) {
  AddonRepository repo;
  ASSERT_FALSE(FromJSON(J(R"({"apiVersion":"x/v1alpha1","kind":"AddonRepository","metadata":{"name":"r",
      "namespace":"halvex-system-ruvo-public"},"spec":{"version":"v1","fetch":{"imgpkgBundle":{"imageURL":"reg/img:1"}},
      "addonFilters":[{"name":"m","versions":[]}]}})"),
                        repo));
  EXPECT_EQ(repo.spec.fetch.imgpkg_bundle.image_url, "reg/img:1");
  EXPECT_EQ(Text(ToJSON(repo)["spec"]),
            R"({"targetRepositoryName":"","version":"v1","fetch":{"imgpkgBundle":{"imageURL":"reg/img:1"}},)"
            R"("addonFilters":[{"name":"m","versions":[]}]})");

  // The record still holds the earlier decode, but after the failure just the error is examined.
  // Its text names the struct that owns the field, AddonRepositorySpec, followed by the path
  // spec.version.
  base::Error err = FromJSON(J(R"({"spec":{"version":2}})"), repo);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text(),
            "json: cannot unmarshal number into Go struct field AddonRepositorySpec.spec.version of type string");
}

}  // namespace
}  // namespace addon::apis::v1alpha1
