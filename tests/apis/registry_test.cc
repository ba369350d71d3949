/*
 * Checks the registry that ties a record type to its API version, kind, plural and scope. The
 * static_asserts settle at compile time which types have an entry and how objects and lists point
 * at each other; the tests then read the entries through EntryOf, stamp a record with SetTypeMeta
 * and collect the addon kinds with AddKnownTypes. Expected names in the addon group are built from
 * build::kAddonGroup, so they follow the build's setting.
 */
#include "apis/registry.h"

#include <gtest/gtest.h>

#include "apis/capi.h"
#include "apis/core.h"
#include "apis/kapp.h"
#include "apis/rbac.h"
#include "apis/v1alpha1.h"

namespace addon::apis {
namespace {

// A record without a registry entry is rejected at compile time by every registry template.
struct NotRegistered {};
static_assert(!Registered<NotRegistered>);
static_assert(!Registered<int>);
// A spec is only a part of an object and has no entry of its own.
static_assert(!Registered<v1alpha1::AddonSpec>);
// Object and list are separate roles: templates constrained to objects must refuse a list type and
// the other way round.
static_assert(RegisteredObject<v1alpha1::AddonInstall> && !RegisteredList<v1alpha1::AddonInstall>);
static_assert(RegisteredList<v1alpha1::AddonInstallList>);
// The links run both ways, from a list to its item here and from an object to its list in the next
// line.
static_assert(std::is_same_v<TypeInfo<v1alpha1::ClusterAddonList>::Item, v1alpha1::ClusterAddon>);
static_assert(std::is_same_v<TypeInfo<core::Secret>::List, core::SecretList>);
// Turns a rejected EntryOf call into false, so the refusal itself can be asserted without breaking
// the build. This works as long as the limit sits in EntryOf's declaration; an error raised inside
// its body would not make the expression invalid.
template <typename T>
concept CanAskEntry = requires { EntryOf<T>(); };
static_assert(CanAskEntry<core::ConfigMap> && !CanAskEntry<NotRegistered>);

// Core types have no group, so Secret gives "v1" and plain "secrets", while ClusterRoleBinding
// gets its group before the version and after the plural. A list entry shares the plural of its
// items, and the printed name uses the version as its package, which is why core and rbac types
// both print as v1.
TEST(RegistryTest, Entries) {
  const std::string g = build::kAddonGroup;
  struct Case {
    TypeEntry got;
    std::string api_version, printed, plural, group_resource;
    bool namespaced;
  };
  const Case cases[] = {
      {EntryOf<v1alpha1::AddonInstall>(), g + "/v1alpha1", "*v1alpha1.AddonInstall", "addoninstalls",
       "addoninstalls." + g, true},
      {EntryOf<v1alpha1::AddonRepositoryList>(), g + "/v1alpha1", "*v1alpha1.AddonRepositoryList", "addonrepositories",
       "addonrepositories." + g, true},
      {EntryOf<core::Secret>(), "v1", "*v1.Secret", "secrets", "secrets", true},
      {EntryOf<core::Namespace>(), "v1", "*v1.Namespace", "namespaces", "namespaces", false},
      {EntryOf<rbac::ClusterRoleBinding>(), "rbac.authorization.k8s.io/v1", "*v1.ClusterRoleBinding",
       "clusterrolebindings", "clusterrolebindings.rbac.authorization.k8s.io", false},
      {EntryOf<capi::ClusterList>(), "cluster.x-k8s.io/v1beta2", "*v1beta2.ClusterList", "clusters",
       "clusters.cluster.x-k8s.io", true},
      {EntryOf<kapp::PackageInstallList>(), "packaging.carvel.dev/v1alpha1", "*v1alpha1.PackageInstallList",
       "packageinstalls", "packageinstalls.packaging.carvel.dev", true},
      {EntryOf<kapp::Package>(), "data.packaging.carvel.dev/v1alpha1", "*v1alpha1.Package", "packages",
       "packages.data.packaging.carvel.dev", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.got.APIVersion(), c.api_version) << c.printed;
    EXPECT_EQ(c.got.PrintedTypeName(), c.printed);
    EXPECT_EQ(c.got.plural, c.plural) << c.printed;
    EXPECT_EQ(c.got.GroupResource(), c.group_resource) << c.printed;
    EXPECT_EQ(c.got.namespaced, c.namespaced) << c.printed;
  }
}

// A new record has a blank header; its kind and apiVersion stay empty until SetTypeMeta fills them
// in.
TEST(RegistryTest, SetTypeMetaAndHeader) {
  v1alpha1::AddonInstall ai;
  EXPECT_EQ(meta::TypeHeader(ai.type_meta), "&TypeMeta{Kind:,APIVersion:,}");
  SetTypeMeta(ai);
  EXPECT_EQ(meta::TypeHeader(ai.type_meta),
            "&TypeMeta{Kind:AddonInstall,APIVersion:" + std::string(build::kAddonGroup) + "/v1alpha1,}");
}

TEST(RegistryTest, AddonKnownTypesInRegistrationOrder) {
  std::vector<TypeEntry> reg;
  v1alpha1::AddKnownTypes(reg);
  std::vector<std::string> kinds;
  for (const auto& e : reg) {
    kinds.emplace_back(e.kind);
    EXPECT_EQ(e.APIVersion(), v1alpha1::GroupVersion());
    // Scope is checked just for entries that have a plural, since an entry with an empty one names
    // no resource.
    if (!e.plural.empty()) {
      EXPECT_TRUE(e.namespaced) << e.kind;
    }
  }
  // The comparison covers order and length, so a newly registered type must be added here at its
  // place. Each object kind is followed by its list, the objects run alphabetically, and the
  // option kinds come last.
  const std::vector<std::string> want = {"Addon",
                                         "AddonList",
                                         "AddonConfig",
                                         "AddonConfigList",
                                         "AddonConfigDefinition",
                                         "AddonConfigDefinitionList",
                                         "AddonInstall",
                                         "AddonInstallList",
                                         "AddonRelease",
                                         "AddonReleaseList",
                                         "AddonRepository",
                                         "AddonRepositoryList",
                                         "AddonRepositoryInstall",
                                         "AddonRepositoryInstallList",
                                         "CertificateExport",
                                         "CertificateExportList",
                                         "ClusterAddon",
                                         "ClusterAddonList",
                                         "ConfigExport",
                                         "ConfigExportList",
                                         "ServiceAccountExport",
                                         "ServiceAccountExportList",
                                         "ListOptions",
                                         "GetOptions",
                                         "DeleteOptions",
                                         "CreateOptions",
                                         "UpdateOptions",
                                         "PatchOptions"};
  EXPECT_EQ(kinds, want);
}

}  // namespace
}  // namespace addon::apis
