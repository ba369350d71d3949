// Cluster API, kapp-controller, core and RBAC records.
#include <gtest/gtest.h>

#include "apis/capi.h"
#include "apis/core.h"
#include "apis/kapp.h"
#include "apis/rbac.h"
#include "test_util.h"

namespace addon::apis {
namespace {

using testing::J;
using testing::Text;

// spec and status hold free-form JSON here, so "paused":false inside spec survives the round trip,
// whereas PackageInstall drops a false paused from its typed spec.
TEST(ClusterTest, SpecAndStatusCarriedUnchanged) {
  const char* text = R"({"apiVersion":"cluster.x-k8s.io/v1beta2","kind":"Cluster","metadata":{"name":"prod",
    "namespace":"ns1","uid":"c-uid","creationTimestamp":"2026-05-01T10:00:00Z"},
    "spec":{"topology":{"version":"v1.31.0","classRef":{"name":"cc"}},"paused":false},
    "status":{"phase":"Provisioned","conditions":[{"type":"Available","status":"True"}]}})";
  capi::Cluster c;
  ASSERT_FALSE(capi::FromJSON(J(text), c));
  EXPECT_EQ(c.metadata.uid, "c-uid");
  // Both sides pass through Text, so the line breaks and indentation of the raw literal don't
  // count; keys and values must still match.
  EXPECT_EQ(Text(capi::ToJSON(c)), Text(J(text)));
  // An empty Cluster leaves out apiVersion, kind, spec and status, but an unset creationTimestamp
  // is written as null, as Go does for a zero metav1.Time.
  EXPECT_EQ(Text(capi::ToJSON(capi::Cluster{})), R"({"metadata":{"creationTimestamp":null}})");
}

// Decodes twice into the same record: first a full object, then a small answer that must leave
// nothing of the first behind.
TEST(PackageInstallTest, ReadPatchAndPrint) {
  const char* text = R"({"apiVersion":"packaging.carvel.dev/v1alpha1","kind":"PackageInstall",
    "metadata":{"name":"my-addon","namespace":"tools","creationTimestamp":"2026-05-01T10:00:00Z"},
    "spec":{"serviceAccountName":"installer","packageRef":{"refName":"addon.example.com",
      "versionSelection":{"constraints":"1.2.3"}},"values":[{"secretRef":{"name":"my-addon-values","key":"values.yaml"}}],
      "syncPeriod":"10m0s"},
    "status":{"observedGeneration":2,"conditions":[{"type":"ReconcileSucceeded","status":"True"}],
      "friendlyDescription":"Reconcile succeeded","version":"1.2.3"}})";
  kapp::PackageInstall pi;
  ASSERT_FALSE(kapp::FromJSON(J(text), pi));
  // ASSERT rather than EXPECT, because the lines below index values[0] and dereference its
  // optional secret_ref; going on after a failure would be undefined behavior.
  ASSERT_EQ(pi.spec.values.size(), 1u);
  ASSERT_TRUE(pi.spec.values[0].secret_ref.has_value());
  EXPECT_EQ(pi.spec.values[0].secret_ref->name, "my-addon-values");
  EXPECT_FALSE(pi.spec.noop_delete);
  ASSERT_EQ(pi.status.conditions.size(), 1u);
  EXPECT_EQ(pi.status.conditions[0].type, kapp::kReconcileSucceeded);
  // noopDelete is absent from the input and decodes to false; a false value is not written, so the
  // text still matches.
  EXPECT_EQ(Text(kapp::ToJSON(pi)), Text(J(text)));

  // The answer to the no-op deletion patch.
  ASSERT_FALSE(kapp::FromJSON(J(R"({"spec":{"noopDelete":true,"paused":false}})"), pi));
  EXPECT_TRUE(pi.spec.noop_delete);
  // The name, values and conditions from the first decode are gone, so FromJSON replaces the whole
  // record instead of merging into it. "paused":false is accepted but not written back, while the
  // emptied status still appears as {}.
  EXPECT_EQ(Text(kapp::ToJSON(pi)),
            R"({"metadata":{"creationTimestamp":null},"spec":{"noopDelete":true},"status":{}})");
}

TEST(PackageTest, SpecFields) {
  const char* text = R"({"metadata":{"name":"addon.example.com.1.2.3","creationTimestamp":null},
    "spec":{"refName":"addon.example.com","version":"1.2.3","releasedAt":"2026-01-01T00:00:00Z",
      "valuesSchema":{"openAPIv3":{"type":"object"}},"template":{"spec":{"fetch":[]}}}})";
  kapp::Package p;
  ASSERT_FALSE(kapp::FromJSON(J(text), p));
  EXPECT_EQ(p.spec.ref_name, "addon.example.com");
  // The literal spells out "creationTimestamp":null because the encoder writes it for an unset
  // time; without it the two texts would differ.
  EXPECT_EQ(Text(kapp::ToJSON(p)), Text(J(text)));
}

// Builds a ConfigMap under a new name and namespace from an existing one, carrying over labels,
// annotations and data only. The uid-bound ownerReferences and the resourceVersion stay behind:
// the API server refuses a create that sets resourceVersion, and a namespaced owner must live in
// its dependent's namespace.
TEST(CoreTest, ConfigMapCopyForNewName) {
  const char* text = R"({"apiVersion":"v1","kind":"ConfigMap","metadata":{"name":"my-addon.app","namespace":"tools",
    "resourceVersion":"12","creationTimestamp":"2026-05-01T10:00:00Z","labels":{"kapp.k14s.io/app":"1"},
    "annotations":{"kapp.k14s.io/is-app":""},"ownerReferences":[{"apiVersion":"v1","kind":"X","name":"x","uid":"1"}]},
    "data":{"spec":"{}"}})";
  core::ConfigMap old_cm;
  ASSERT_FALSE(core::FromJSON(J(text), old_cm));
  EXPECT_EQ(Text(core::ToJSON(old_cm)), Text(J(text)));
  core::ConfigMap fresh;
  fresh.metadata.name = "prod-my-addon.app";
  fresh.metadata.namespace_ = "halvex-system-quib";
  fresh.metadata.labels = old_cm.metadata.labels;
  fresh.metadata.annotations = old_cm.metadata.annotations;
  fresh.data = old_cm.data;
  // Starting from a fresh record rather than a copy of old_cm is what keeps resourceVersion "12",
  // the old timestamp and the owner out of this text.
  EXPECT_EQ(Text(core::ToJSON(fresh)),
            R"({"metadata":{"name":"prod-my-addon.app","namespace":"halvex-system-quib","creationTimestamp":null,)"
            R"("labels":{"kapp.k14s.io/app":"1"},"annotations":{"kapp.k14s.io/is-app":""}},"data":{"spec":"{}"}})");
}

TEST(CoreTest, NamespaceAndServiceAccount) {
  EXPECT_EQ(Text(core::ToJSON(core::Namespace{})), R"({"metadata":{"creationTimestamp":null},"spec":{},"status":{}})");
  core::ServiceAccount sa;
  ASSERT_FALSE(core::FromJSON(
      J(R"({"metadata":{"name":"sa"},"secrets":[{"name":"t"}],"automountServiceAccountToken":false})"), sa));
  // automountServiceAccountToken keeps an explicit false, so false and unset stay distinct. The
  // input had no creationTimestamp, yet the output gains a null one.
  EXPECT_EQ(
      Text(core::ToJSON(sa)),
      R"({"metadata":{"name":"sa","creationTimestamp":null},"secrets":[{"name":"t"}],"automountServiceAccountToken":false})");
}

TEST(RbacTest, BodiesAsTheServerWritesThem) {
  const char* role =
      R"({"apiVersion":"rbac.authorization.k8s.io/v1","kind":"ClusterRole","metadata":{"name":"addon-reader",
    "creationTimestamp":null},"rules":[{"verbs":["get","list","watch"],"apiGroups":["example.com"],"resources":["addons"]}]})";
  const char* binding =
      R"({"apiVersion":"rbac.authorization.k8s.io/v1","kind":"ClusterRoleBinding","metadata":{"name":"addon-reader",
    "creationTimestamp":null},"subjects":[{"kind":"ServiceAccount","name":"installer","namespace":"tools"}],
    "roleRef":{"apiGroup":"rbac.authorization.k8s.io","kind":"ClusterRole","name":"addon-reader"}})";
  rbac::ClusterRole r;
  ASSERT_FALSE(rbac::FromJSON(J(role), r));
  EXPECT_EQ(Text(rbac::ToJSON(r)), Text(J(role)));
  rbac::ClusterRoleBinding b;
  ASSERT_FALSE(rbac::FromJSON(J(binding), b));
  EXPECT_EQ(Text(rbac::ToJSON(b)), Text(J(binding)));
  // verbs and rules are written even when absent.
  EXPECT_EQ(Text(rbac::ToJSON(rbac::PolicyRule{})), R"({"verbs":null})");
  // An absent rules list becomes null, not [], as a nil Go slice without omitempty does;
  // SecretList below writes [] for its empty items.
  EXPECT_EQ(Text(rbac::ToJSON(rbac::ClusterRole{})), R"({"metadata":{"creationTimestamp":null},"rules":null})");
}

TEST(ListTest, ItemsAndListMeta) {
  core::SecretList l;
  ASSERT_FALSE(core::FromJSON(J(R"({"apiVersion":"v1","kind":"SecretList","metadata":{"resourceVersion":"9",
      "continue":"c","remainingItemCount":0},"items":[{"metadata":{"name":"a"}},{"metadata":{"name":"b"}}]})"),
                              l));
  // Stops the test before items[1] is read if fewer than two items were decoded.
  ASSERT_EQ(l.items.size(), 2u);
  EXPECT_EQ(l.items[1].metadata.name, "b");
  // A remainingItemCount of 0 is written because it was given; the empty list below omits it, so
  // zero and absent are told apart.
  EXPECT_EQ(Text(core::ToJSON(l)["metadata"]), R"({"resourceVersion":"9","continue":"c","remainingItemCount":0})");
  // List metadata has no creationTimestamp, so it encodes as {} where an object's metadata would
  // carry a null time.
  EXPECT_EQ(Text(core::ToJSON(core::SecretList{})), R"({"metadata":{},"items":[]})");
}

}  // namespace
}  // namespace addon::apis
