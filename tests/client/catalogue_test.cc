/*
 * Checks the read side of the add-on catalogue: listing and describing releases, listing what is
 * installed in a cluster, and the small rules that turn conditions and selectors into the words
 * shown in a row. The fixture seeds releases, Addons, AddonInstalls and ClusterAddons, which refer
 * to each other by name, and the QuibClient or a directly connected client then reads them back.
 * An installed row is put together from a ClusterAddon, the AddonInstall its status names and the
 * Addon, so several tests also count requests. Those tests reset the server's counters after
 * connecting and before the call they measure. The last tests call the rules directly, without a
 * server.
 */
#include "client/catalogue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "apis/capi.h"
#include "base/error.h"
#include "client/quib_client.h"
#include "client_fixture.h"

namespace addon::client {
namespace {

using clienttest::ClientSuite;
using clienttest::Json;
using ::testing::HasSubstr;
using ::testing::StartsWith;
namespace v1 = apis::v1alpha1;

using clienttest::kPublic;

// The schema of the worked example: replicas (default 1), image (repository default "x",
// required tag) and an empty object extra.
Json ExampleSchema() {
  // Only "metrics" releases seeded with this schema have a config definition. "tag" has no default
  // and "extra" has no properties, and the two are treated differently in the generated default
  // values.
  return Json::parse(R"({
    "type": "object",
    "properties": {
      "replicas": {"type": "integer", "default": 1},
      "image": {"type": "object", "required": ["tag"], "properties": {
        "repository": {"type": "string", "default": "x"},
        "tag": {"type": "string"}}},
      "extra": {"type": "object"}
    }})");
}

class CatalogueTest : public ClientSuite {};

TEST_F(CatalogueTest, AvailableReleasesAreListedAndFilteredByAddonName) {
  SeedRelease("metrics", "v1.0.0", "metrics.v1.0.0", ExampleSchema(),
              Json{{"refName", "metrics.pkg"}, {"version", "1.0.0"}});
  SeedRelease("metrics", "v1.1.0", "metrics.v1.1.0");
  SeedRelease("logging", "v2.0.0", "logging.v2.0.0");
  QuibClient quib = NewQuibClient();

  auto all = quib.ListAvailableAddons({});
  ASSERT_TRUE(all.has_value()) << all.error().Text();
  // An empty filter means no filtering, so the releases of both add-ons are returned.
  EXPECT_EQ(all->size(), 3u);

  auto metrics = quib.ListAvailableAddons({"metrics"});
  ASSERT_TRUE(metrics.has_value()) << metrics.error().Text();
  ASSERT_EQ(metrics->size(), 2u);
  // The rows are read by position, so the test relies on "metrics.v1.0.0" coming before
  // "metrics.v1.1.0".
  const AvailableAddonInfo& first = (*metrics)[0];
  EXPECT_EQ(first.AddonName, "metrics");
  EXPECT_EQ(first.Namespace, kPublic);
  EXPECT_EQ(first.Version, "v1.0.0");
  EXPECT_EQ(first.AddonReleaseName, "metrics.v1.0.0");
  EXPECT_EQ(first.PackageName, "metrics.pkg");
  EXPECT_EQ(first.PackageVersion, "1.0.0");
  EXPECT_EQ(first.AddonConfigDefinitionName, "metrics.v1.0.0-def");
  EXPECT_EQ(first.AddonConfigDefinitionNamespace, kPublic);
  // This release was seeded without a schema or package reference. The related fields are then
  // empty strings, not an error, and the row is still listed.
  const AvailableAddonInfo& second = (*metrics)[1];
  EXPECT_EQ(second.PackageName, "");
  EXPECT_EQ(second.PackageVersion, "");
  EXPECT_EQ(second.AddonConfigDefinitionName, "");
  EXPECT_EQ(second.AddonConfigDefinitionNamespace, "");

  // "metric" is a prefix of "metrics" and still matches nothing: the filter compares whole names,
  // and no match is an empty list, not a failure.
  auto none = quib.ListAvailableAddons({"metric"});
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());

  auto text = codec::EncodeJSON(ToJSON(first));
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, R"({"addonName":"metrics","namespace":")" + kPublic +
                       R"(","version":"v1.0.0","addonReleaseName":"metrics.v1.0.0","packageName":"metrics.pkg",)"
                       R"("packageVersion":"1.0.0","addonConfigDefinitionName":"metrics.v1.0.0-def",)"
                       R"("addonConfigDefinitionNamespace":")" +
                       kPublic + R"("})");
}

TEST_F(CatalogueTest, AddonObjectsShowTheInternalMarkExactly) {
  SeedAddon("a-internal", "A", "true");
  // Only the exact text "true" marks an add-on as internal. "True" is shown as "false", the same
  // as having no mark at all.
  SeedAddon("b-capital", "B", "True");
  SeedAddon("c-plain", "C");
  QuibClient quib = NewQuibClient();
  auto rows = quib.ListAddonObjects();
  ASSERT_TRUE(rows.has_value()) << rows.error().Text();
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[0].AddonName, "a-internal");
  EXPECT_EQ((*rows)[0].Namespace, kPublic);
  EXPECT_EQ((*rows)[0].Description, "A");
  EXPECT_EQ((*rows)[0].Internal, "true");
  EXPECT_EQ((*rows)[1].Internal, "false");
  EXPECT_EQ((*rows)[2].Internal, "false");
  // An absent Addon reads as "false" here, whereas a row of the installed list shows "unknown"
  // when its Addon cannot be read.
  EXPECT_EQ(InternalValue(std::optional<v1::Addon>()), "false");
}

TEST_F(CatalogueTest, DescribeAvailableAddonByVersion) {
  // Two releases share the add-on name and version, so a lookup by version has to choose; the
  // first one, "a-metrics", is expected. The third has an empty version.
  SeedRelease("metrics", "v1.0.0", "a-metrics", ExampleSchema());
  SeedRelease("metrics", "v1.0.0", "b-metrics");
  SeedRelease("metrics", "", "c-metrics-unversioned");
  QuibClient quib = NewQuibClient();

  // The options are, in order, add-on name, version, release name and whether default values are
  // wanted. The values stay empty unless asked for.
  auto first = quib.DescribeAvalAddon({"metrics", "v1.0.0", "", false});
  ASSERT_TRUE(first.has_value()) << first.error().Text();
  EXPECT_EQ(first->release.metadata.name, "a-metrics");
  EXPECT_EQ(first->default_values, "");

  auto with_values = quib.DescribeAvalAddon({"metrics", "v1.0.0", "", true});
  ASSERT_TRUE(with_values.has_value()) << with_values.error().Text();
  // The defaults come as commented-out YAML, with "image" ahead of "replicas" although the schema
  // lists them the other way round. "tag" has no default and shows as a bare key, and the empty
  // object "extra" gives no line.
  EXPECT_EQ(with_values->default_values, "# image:\n#   repository: x\n#   tag:\n# replicas: 1\n");

  // An empty version is not a wildcard. It matches only the release whose own version is empty;
  // otherwise "a-metrics" would have been returned first.
  auto unversioned = quib.DescribeAvalAddon({"metrics", "", "", false});
  ASSERT_TRUE(unversioned.has_value()) << unversioned.error().Text();
  EXPECT_EQ(unversioned->release.metadata.name, "c-metrics-unversioned");

  auto missing = quib.DescribeAvalAddon({"logging", "", "", false});
  ASSERT_FALSE(missing.has_value());
  // The text ends in a space because the empty version is put in as it is.
  EXPECT_EQ(missing.error().Text(), "can not get the addon logging with version ");

  // Naming the release selects "b-metrics" directly, past "a-metrics" with the same version. It
  // has no config definition, which is an error here because default values were asked for.
  auto no_definition = quib.DescribeAvalAddon({"metrics", "v1.0.0", "b-metrics", true});
  ASSERT_FALSE(no_definition.has_value());
  EXPECT_EQ(no_definition.error().Text(), "can not get default config values for the addon");
}

TEST_F(CatalogueTest, DescribeAvailableAddonByReleaseName) {
  SeedRelease("metrics", "v1.0.0", "metrics.v1.0.0");
  QuibClient quib = NewQuibClient();
  struct Case {
    DescribeAvalAddonOptions options;
    std::string want_error;  // empty: success
  };
  // With a release name given, the release is fetched by that name, and the add-on name and
  // version serve only as cross-checks. An empty one is skipped; one that differs is an error.
  const Case cases[] = {
      {{"", "", "metrics.v1.0.0", false}, ""},
      {{"metrics", "v1.0.0", "metrics.v1.0.0", false}, ""},
      {{"logging", "", "metrics.v1.0.0", false}, "the addonRelease metrics.v1.0.0 doesn't match addon name logging"},
      {{"metrics", "v2", "metrics.v1.0.0", false}, "the addonRelease metrics.v1.0.0 doesn't match addon version v2"},
  };
  for (const auto& c : cases) {
    auto got = quib.DescribeAvalAddon(c.options);
    if (c.want_error.empty()) {
      ASSERT_TRUE(got.has_value()) << got.error().Text();
      EXPECT_EQ(got->release.spec.version, "v1.0.0");
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().Text(), c.want_error);
    }
  }
  auto missing = quib.DescribeAvalAddon({"", "", "nope", false});
  ASSERT_FALSE(missing.has_value());
  EXPECT_THAT(missing.error().Text(), StartsWith("when getting the addonRelease with name nope: "));
  // The added words must not hide the kind of error: callers can still tell a missing release from
  // other failures.
  EXPECT_TRUE(base::IsNotFound(missing.error()));
}

// The installed list of cluster wc1 in ns1:
//   wc1-metrics: Ready False then True, active install targets wc1 only, internal add-on;
//   wc1-logging: no status at all, add-on missing;
//   wc1-dns: Ready Unknown, paused, active install shared with wc2, add-on without label;
// plus ClusterAddons of wc2 and of wc1 in ns2 that must not show.
class InstalledListTest : public ClientSuite {
 protected:
  void SeedInstalled() {
    SeedAddon("metrics", "", "true");
    SeedAddon("dns", "");
    // Without a name of its own this install is stored as "metrics-wc1", the add-on and cluster
    // joined. The ClusterAddon's active_install below has to repeat that name exactly, or the row
    // could not find its install.
    SeedAddonInstall("metrics", {"wc1"}, "ns1");
    SeedAddonInstall("dns", {"wc1", "wc2"}, "ns1", "dns-shared");
    SeedClusterAddon({.cluster = "wc1",
                      .addon = "metrics",
                      .conditions = Json::array({Condition("Ready", "False"), Condition("Ready", "True")}),
                      .active_install = "metrics-wc1",
                      .release = "metrics.v1.0.0"});
    SeedClusterAddon({.cluster = "wc1", .addon = "logging"});
    SeedClusterAddon({.cluster = "wc1",
                      .addon = "dns",
                      .conditions = Json::array({Condition("Reconciled", "True"), Condition("Ready", "Unknown")}),
                      .active_install = "dns-shared",
                      .paused = true});
    SeedClusterAddon({.cluster = "wc2", .addon = "dns", .active_install = "dns-shared"});
    // Has the same cluster and add-on as the first entry, so a list that ignored the namespace
    // would return one row too many.
    SeedClusterAddon({.cluster = "wc1", .addon = "metrics", .namespace_ = "ns2"});
  }
};

TEST_F(InstalledListTest, RowsReadinessPermissionsAndInternalMarks) {
  SeedInstalled();
  QuibClient quib = NewQuibClient();
  // Drops what was counted so far, so that the request counts at the end cover the list call
  // alone.
  ASSERT_FALSE(server().ResetStats());
  auto rows = quib.ListInstalledAddons({"wc1", ""});  // empty namespace: the context's (ns1)
  ASSERT_TRUE(rows.has_value()) << rows.error().Text();
  ASSERT_EQ(rows->size(), 3u);

  // The rows are expected in the order of the ClusterAddon names: wc1-dns, wc1-logging,
  // wc1-metrics.
  const InstalledAddonInfo& dns = (*rows)[0];
  EXPECT_EQ(dns.Name, "wc1-dns");
  EXPECT_EQ(dns.Namespace, "ns1");
  EXPECT_EQ(dns.AddonName, "dns");
  EXPECT_TRUE(dns.Paused);
  // The status of the Ready condition is passed on as it stands, and the Reconciled condition
  // before it is skipped.
  EXPECT_EQ(dns.Ready, "Unknown");
  // The active install also selects wc2, so changing it on behalf of wc1 would touch another
  // cluster.
  EXPECT_EQ(dns.DeleteOrUpgrade, "NotAllowed");
  EXPECT_EQ(dns.AddonReleaseName, "");
  EXPECT_EQ(dns.Internal, "false");

  const InstalledAddonInfo& logging = (*rows)[1];
  EXPECT_EQ(logging.Name, "wc1-logging");
  EXPECT_FALSE(logging.Paused);
  EXPECT_EQ(logging.Ready, "NotReady");
  EXPECT_EQ(logging.DeleteOrUpgrade, "NotAllowed");
  // No Addon "logging" was seeded. The failed read shows up as "unknown" in this one field and
  // does not fail the list.
  EXPECT_EQ(logging.Internal, "unknown");

  const InstalledAddonInfo& metrics = (*rows)[2];
  EXPECT_EQ(metrics.Name, "wc1-metrics");
  // Two Ready conditions are present and the first decides, so the later "True" is ignored.
  EXPECT_EQ(metrics.Ready, "False");
  // Permission depends on the install's selectors, not on readiness: this row is not ready and may
  // still be deleted or upgraded.
  EXPECT_EQ(metrics.DeleteOrUpgrade, "Allowed");
  EXPECT_EQ(metrics.AddonReleaseName, "metrics.v1.0.0");
  EXPECT_EQ(metrics.Internal, "true");

  // One list, then per row at most the active install and the Addon: wc1-logging has no
  // active install to read.
  const std::string group = "/apis/" + std::string(build::kAddonGroup) + "/v1alpha1/";
  EXPECT_EQ(Requests(group + "namespaces/ns1/clusteraddons"), 1);
  EXPECT_EQ(Requests(group + "namespaces/ns1/addoninstalls/*"), 2);
  EXPECT_EQ(Requests(group + "namespaces/" + kPublic + "/addons/*"), 3);
  // The total over the whole API group must equal the three counts above, 6 in all, so an extra
  // request of another kind fails the test too.
  EXPECT_EQ(Requests(group + "*"), 1 + 2 + 3);

  auto text = codec::EncodeJSON(ToJSON(metrics));
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, R"({"name":"wc1-metrics","namespace":"ns1","addonName":"metrics","paused":false,"ready":"False",)"
                   R"("deleteOrUpgrade":"Allowed","addonReleaseName":"metrics.v1.0.0","internal":"true"})");
}

// Installs that select the cluster but have no ClusterAddon yet are listed only when asked for,
// as Pending, with the reason of a failed reconcile; other clusters' installs stay out.
TEST_F(InstalledListTest, PendingInstallsOnlyWhenAskedFor) {
  SeedInstalled();
  // "cache" selects wc1 but gets no ClusterAddon, which makes it pending. "queue" is in the same
  // state for wc2 and must not appear.
  SeedAddon("cache", "");
  SeedAddonInstall("cache", {"wc1"}, "ns1");
  SeedAddonInstall("queue", {"wc2"}, "ns1");
  // Written out in full because this install needs a failed Reconciled condition, whose reason and
  // message are expected in its row. No Addon "broken" exists either.
  Seed({{"apiVersion", clienttest::AddonAPIVersion()},
        {"kind", "AddonInstall"},
        {"metadata", Meta("broken-wc1", "ns1")},
        {"spec",
         {{"addonRef", {{"name", "broken"}}},
          {"clusters",
           Json::array({{{"selector", {{"matchLabels", {{std::string(apis::capi::kClusterNameLabel), "wc1"}}}}}}})}}},
        {"status",
         {{"conditions", Json::array({{{"type", "Reconciled"},
                                       {"status", "False"},
                                       {"reason", "ReleaseNotFound"},
                                       {"message", "no AddonRelease found for addon broken"}}})}}}});
  QuibClient quib = NewQuibClient();
  auto narrow = quib.ListInstalledAddons({"wc1", "ns1"});
  ASSERT_TRUE(narrow.has_value()) << narrow.error().Text();
  EXPECT_EQ(narrow->size(), 3u);

  auto wide = quib.ListInstalledAddons({"wc1", "ns1", true});
  ASSERT_TRUE(wide.has_value()) << wide.error().Text();
  // The three installed rows plus "cache" and "broken". The metrics and dns installs select wc1 as
  // well but already have ClusterAddons, so they must not be listed a second time as pending.
  ASSERT_EQ(wide->size(), 5u);
  std::map<std::string, InstalledAddonInfo> pending;
  for (const InstalledAddonInfo& row : *wide) {
    if (row.Ready == "Pending") pending[row.AddonName] = row;
  }
  // The size is asserted before the lookups because operator[] on a map inserts an empty row for a
  // key that is missing.
  ASSERT_EQ(pending.size(), 2u);
  // A pending row has no ClusterAddon to take its name from, so it carries the install's name.
  EXPECT_EQ(pending["cache"].Name, "cache-wc1");
  EXPECT_EQ(pending["cache"].Namespace, "ns1");
  EXPECT_EQ(pending["cache"].DeleteOrUpgrade, "NotAllowed");
  EXPECT_EQ(pending["cache"].Internal, "false");
  EXPECT_EQ(pending["cache"].Reason, "");
  EXPECT_EQ(pending["broken"].Reason, "ReleaseNotFound");
  EXPECT_EQ(pending["broken"].Message, "no AddonRelease found for addon broken");
}

// A user who may not read Addons: every row's Addon read is refused alike. Each kind of warning
// is said once, with its reason and the count of rows; a warning of one row reads as always.
TEST_F(InstalledListTest, WarningsOfManyRowsAreSaidOnceWithTheReason) {
  for (const std::string addon : {"gen01", "gen02", "gen03"}) {
    SeedAddon(addon, "");
    SeedAddonInstall(addon, {"wc1"}, "ns1");
    // An empty conditions list: reported, but without a Ready condition.
    SeedClusterAddon({.cluster = "wc1", .addon = addon, .conditions = Json::array(), .active_install = addon + "-wc1"});
  }
  // "solo" has no status, no active install and no Addon, which produces the one-row warnings next
  // to the grouped ones.
  SeedClusterAddon({.cluster = "wc1", .addon = "solo"});
  // Every read of a single Addon is answered with 403. The fault has to hold for all four rows, so
  // it is not limited to the first read.
  ASSERT_FALSE(server().InjectFault(R"({"verb":"get","path":"*/addons/*","action":"status","code":403,
      "reason":"Forbidden","message":"addons is forbidden: User \"bob\" cannot get resource \"addons\"",
      "count":-1})"));
  log::SetVerbosity(0);
  // The capture has to exist before the call, because the warnings are written while the list is
  // being made.
  clienttest::ConsoleCapture console;
  auto rows = NewQuibClient().ListInstalledAddons({"wc1", "ns1"});
  ASSERT_TRUE(rows.has_value()) << rows.error().Text();
  ASSERT_EQ(rows->size(), 4u);
  for (const InstalledAddonInfo& row : *rows) {
    EXPECT_EQ(row.Ready, "NotReady");
    EXPECT_EQ(row.Internal, "unknown");
  }
  // The refused Addon read affects only the internal mark; the install could be read, so the
  // permission is still worked out.
  EXPECT_EQ((*rows)[0].DeleteOrUpgrade, "Allowed");
  // Three gen rows lack a Ready condition, giving "wc1-gen01 and 2 more". All four Addon reads
  // fail, giving "gen01" and 3 more with the reason from gen01. Kinds first met on gen01 come
  // before those met only on solo, and the latter name their single row in full.
  EXPECT_EQ(console.err(),
            "No condition type Ready found in Status of 3 ClusterAddons (wc1-gen01 and 2 more)\n"
            "failed to check internal status for 4 addons (\"gen01\" and 3 more): unable to get the addon object "
            "gen01: addons is forbidden: User \"bob\" cannot get resource \"addons\"\n"
            "no status or conditions found for the ClusterAddon wc1-solo under namespace ns1\n"
            "cannot get AddonInstall for ClusterAddon wc1-solo under namespace ns1: No Status.ActiveAddonInstall in "
            "the ClusterAddon wc1-solo under namespace ns1\n");
}

TEST_F(InstalledListTest, TwoReadsPerEntryAfterTheList) {
  for (const std::string addon : {"a", "b", "c", "d"}) {
    SeedAddon(addon);
    SeedAddonInstall(addon, {"wc1"}, "ns1");
    SeedClusterAddon({.cluster = "wc1",
                      .addon = addon,
                      .conditions = Json::array({Condition("Ready", "True")}),
                      .active_install = addon + "-wc1"});
  }
  // Connecting comes before the reset so that any request it makes stays out of the count.
  auto client = Connect();
  ASSERT_NE(client, nullptr);
  ASSERT_FALSE(server().ResetStats());
  clusterclient::ListOptions options;
  options.namespace_ = "ns1";
  auto rows = GetInstalledAddonObjects(*client, options, "wc1");
  ASSERT_TRUE(rows.has_value()) << rows.error().Text();
  ASSERT_EQ(rows->size(), 4u);
  for (const auto& row : *rows) {
    EXPECT_EQ(row.Ready, "True");
    EXPECT_EQ(row.DeleteOrUpgrade, "Allowed");
    EXPECT_EQ(row.Internal, "false");
  }
  // One list plus an install and an Addon read for each of four rows makes 9. A further read per
  // row would give 13, so the exact count guards against the cost per row growing.
  EXPECT_EQ(Requests("/apis/*"), 1 + 2 * 4);
}

TEST_F(InstalledListTest, ListFailureAndEmptyCluster) {
  SeedInstalled();
  QuibClient quib = NewQuibClient();
  // A cluster without ClusterAddons gives an empty list and no error, even if no such cluster was
  // ever seeded.
  auto empty = quib.ListInstalledAddons({"wc7", "ns1"});
  ASSERT_TRUE(empty.has_value()) << empty.error().Text();
  EXPECT_TRUE(empty->empty());

  // Injected only after the successful call, since it makes listing ClusterAddons fail.
  ASSERT_FALSE(server().InjectFault(
      R"({"verb":"list","path":"*/clusteraddons","action":"status","code":500,"reason":"InternalError","message":"boom"})"));
  auto failed = quib.ListInstalledAddons({"wc1", "ns1"});
  ASSERT_FALSE(failed.has_value());
  EXPECT_THAT(failed.error().Text(), StartsWith("unable to get the list of installed Addons per cluster: "));
  EXPECT_THAT(failed.error().Text(), HasSubstr("boom"));
}

TEST_F(InstalledListTest, DescribeInstalledAddonAndItsValues) {
  SeedInstalled();
  // The configuration is named after wc1 but used by wc3, so finding it shows that the name
  // recorded in the ClusterAddon is followed, not one built from cluster and add-on.
  SeedAddonConfig("wc1-metrics", "ns1", Json{{"replicas", 2}});
  SeedClusterAddon({.cluster = "wc3", .addon = "metrics", .config_name = "wc1-metrics"});
  SeedClusterAddon({.cluster = "wc4", .addon = "metrics", .config_name = "gone"});
  QuibClient quib = NewQuibClient();

  // Values were not asked for, and the result holds a null value instead of an absent one. Absent
  // is kept for a ClusterAddon that has no configuration in effect, so the two cases can be told
  // apart.
  auto plain = quib.DescribeInstalledAddon({"metrics", "wc3", "", false});
  ASSERT_TRUE(plain.has_value()) << plain.error().Text();
  EXPECT_EQ(plain->cluster_addon.metadata.name, "wc3-metrics");
  ASSERT_TRUE(plain->values.has_value());  // present, without content
  EXPECT_TRUE(plain->values->is_null());

  auto with_values = quib.DescribeInstalledAddon({"metrics", "wc3", "ns1", true});
  ASSERT_TRUE(with_values.has_value()) << with_values.error().Text();
  ASSERT_TRUE(with_values->values.has_value());
  EXPECT_EQ(*with_values->values, (Json{{"replicas", 2}}));

  // No configuration in effect: the ClusterAddon and no values.
  auto no_config = quib.DescribeInstalledAddon({"metrics", "wc1", "ns1", true});
  // An AddonConfig called "wc1-metrics" does exist in ns1, but this ClusterAddon does not refer to
  // it. It must not be picked up by name alone.
  ASSERT_TRUE(no_config.has_value()) << no_config.error().Text();
  EXPECT_EQ(no_config->cluster_addon.metadata.name, "wc1-metrics");
  EXPECT_FALSE(no_config->values.has_value());

  // A recorded name whose AddonConfig is missing is an error, unlike having no recorded name.
  auto gone = quib.DescribeInstalledAddon({"metrics", "wc4", "ns1", true});
  ASSERT_FALSE(gone.has_value());
  EXPECT_THAT(gone.error().Text(), StartsWith("when getting AddonConfig with name gone: "));
  EXPECT_TRUE(base::IsNotFound(gone.error()));

  auto absent = quib.DescribeInstalledAddon({"metrics", "wc9", "ns1", false});
  ASSERT_FALSE(absent.has_value());
  EXPECT_EQ(absent.error().Text(), "0 Addon with name metrics found in the cluster wc9 under namespace ns1");

  // Added last on purpose: from here on wc1 has two ClusterAddons for metrics in ns1, which would
  // make the earlier lookup fail. Anything but exactly one match is an error that states the
  // count.
  SeedClusterAddon({.cluster = "wc1", .addon = "metrics", .name = "wc1-metrics-copy"});
  auto twice = quib.DescribeInstalledAddon({"metrics", "wc1", "ns1", false});
  ASSERT_FALSE(twice.has_value());
  EXPECT_EQ(twice.error().Text(), "2 Addon with name metrics found in the cluster wc1 under namespace ns1");
}

TEST_F(InstalledListTest, ClusterAddonLookups) {
  SeedInstalled();
  // CheckClusterAddonWithClient looks for the Cluster object before the ClusterAddon, so the
  // clusters have to be seeded too. This is what separates the two failures for wc9 and for
  // ingress.
  SeedCluster("wc1", "ns1");
  SeedCluster("wc2", "ns1");
  auto client = Connect();
  ASSERT_NE(client, nullptr);

  auto found = CheckClusterAddonWithClient(*client, {"metrics", "wc1", "ns1"});
  ASSERT_TRUE(found.has_value()) << found.error().Text();
  EXPECT_EQ(found->metadata.name, "wc1-metrics");

  auto no_cluster = CheckClusterAddonWithClient(*client, {"metrics", "wc9", "ns1"});
  ASSERT_FALSE(no_cluster.has_value());
  EXPECT_EQ(no_cluster.error().Text(), "failed to get cluster wc9 under namespace ns1: cluster wc9 not found");

  auto no_addon = CheckClusterAddonWithClient(*client, {"ingress", "wc1", "ns1"});
  ASSERT_FALSE(no_addon.has_value());
  EXPECT_EQ(no_addon.error().Text(),
            "clusterAddon for addon ingress installed in the cluster wc1 not found: 0 ClusterAddons found with addon "
            "name ingress for cluster wc1");

  // An empty namespace searches everywhere: wc1's metrics exists in ns1 and ns2.
  auto everywhere = GetClusterAddonWithClient(*client, {"metrics", "wc1", ""});
  // The QuibClient calls above replace an empty namespace with the context's, while this
  // lower-level function searches all of them. Callers here must pass the namespace they mean.
  ASSERT_FALSE(everywhere.has_value());
  EXPECT_EQ(everywhere.error().Text(), "2 ClusterAddons found with addon name metrics for cluster wc1");

  // The install is found through the ClusterAddon's status, not by searching for one that selects
  // the cluster.
  auto install = GetAddonInstallByClusterAddon(*client, *found);
  ASSERT_TRUE(install.has_value()) << install.error().Text();
  EXPECT_EQ(install->metadata.name, "metrics-wc1");
  EXPECT_FALSE(CheckAddonInstallSelectors(install->spec.clusters, "wc1"));

  auto shared = GetClusterAddonWithClient(*client, {"dns", "wc1", "ns1"});
  ASSERT_TRUE(shared.has_value());
  auto shared_install = GetAddonInstallByClusterAddon(*client, *shared);
  ASSERT_TRUE(shared_install.has_value());
  // The install was seeded for wc1 and wc2, which gives two selectors. The count alone rejects it,
  // although one of them does name wc1.
  EXPECT_EQ(CheckAddonInstallSelectors(shared_install->spec.clusters, "wc1").Text(),
            "2 cluster selectors in the AddonInstall");

  auto logging = GetClusterAddonWithClient(*client, {"logging", "wc1", "ns1"});
  ASSERT_TRUE(logging.has_value());
  auto no_active = GetAddonInstallByClusterAddon(*client, *logging);
  ASSERT_FALSE(no_active.has_value());
  // Without a recorded active install there is no name to look up, so this error arises from the
  // ClusterAddon itself and not from a failed read.
  EXPECT_EQ(no_active.error().Text(),
            "No Status.ActiveAddonInstall in the ClusterAddon wc1-logging under namespace ns1");

  auto missing_install = GetAddonInstallWithClusterClient(*client, "nope", "ns1");
  ASSERT_FALSE(missing_install.has_value());
  EXPECT_THAT(missing_install.error().Text(), StartsWith("unable to get AddonInstall with name nope: "));
  EXPECT_TRUE(base::IsNotFound(missing_install.error()));

  auto addon = GetAddonObjectsWithClient(*client, "nope");
  ASSERT_FALSE(addon.has_value());
  EXPECT_THAT(addon.error().Text(), StartsWith("unable to get the addon object nope: "));
  EXPECT_TRUE(base::IsNotFound(addon.error()));
}

TEST(CatalogueRules, ClusterSelectors) {
  const std::string key(apis::capi::kClusterNameLabel);
  auto selector = [&](std::map<std::string, std::string> labels) {
    v1::ClusterSelector s;
    s.selector = apis::meta::LabelSelector{};
    s.selector->match_labels = std::move(labels);
    return s;
  };
  // This expression selects exactly wc1, yet it is refused below: the check reads only
  // match_labels.
  v1::ClusterSelector expressions_only;
  expressions_only.selector = apis::meta::LabelSelector{};
  expressions_only.selector->match_expressions.push_back({key, "In", {"wc1"}, {}});
  // The right label sits in the namespace selector here, which does not count as naming the
  // cluster.
  v1::ClusterSelector no_selector;
  no_selector.namespace_selector = apis::meta::LabelSelector{{{key, "wc1"}}, {}, {}};

  struct Case {
    std::optional<std::vector<v1::ClusterSelector>> selectors;
    std::string want;  // empty: success
  };
  const std::string unique = "the cluster selector cannot identify the unique cluster wc1";
  // An unset list and an empty one both count as 0. A single selector passes if its cluster-name
  // label equals "wc1" exactly, with further labels allowed, so "WC1" fails. Two identical
  // selectors are still 2, since duplicates are not folded.
  const Case cases[] = {
      {std::nullopt, "0 cluster selectors in the AddonInstall"},
      {std::vector<v1::ClusterSelector>{}, "0 cluster selectors in the AddonInstall"},
      {std::vector{selector({{key, "wc1"}})}, ""},
      {std::vector{selector({{key, "wc1"}, {"tier", "gold"}})}, ""},
      {std::vector{selector({{key, "wc2"}})}, unique},
      {std::vector{selector({{key, "WC1"}})}, unique},
      {std::vector{selector({{"other", "wc1"}})}, unique},
      {std::vector{selector({})}, unique},
      {std::vector{expressions_only}, unique},
      {std::vector{no_selector}, unique},
      {std::vector{selector({{key, "wc1"}}), selector({{key, "wc1"}})}, "2 cluster selectors in the AddonInstall"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    // The text of an Error without a failure is empty, so one comparison covers both outcomes.
    EXPECT_EQ(CheckAddonInstallSelectors(cases[i].selectors, "wc1").Text(), cases[i].want) << "case " << i;
  }
}

TEST(CatalogueRules, ReadinessTexts) {
  auto condition = [](std::string type, std::string status) {
    apis::meta::Condition c;
    c.type = std::move(type);
    c.status = std::move(status);
    return c;
  };
  // A new ClusterAddon has no conditions list at all, which is a different state from an empty
  // list and gives a different warning.
  v1::ClusterAddon ca;
  {
    log::SetVerbosity(0);
    // Limited to this block, so the later calls do not add to the captured text.
    clienttest::ConsoleCapture console;
    EXPECT_EQ(GetClusterAddonStatus(ca), "NotReady");
    ca.metadata.name = "c";
    ca.metadata.namespace_ = "ns1";
    EXPECT_EQ(GetClusterAddonStatus(ca), "NotReady");
    // An empty list is a report without a Ready condition, not the lack of any report.
    ca.status.conditions.emplace();
    EXPECT_EQ(GetClusterAddonStatus(ca), "NotReady");
    // The first line has gaps where the name and namespace are empty. The third, from a single
    // direct call, does not name the ClusterAddon, unlike the grouped warning of a list.
    EXPECT_EQ(console.err(),
              "no status or conditions found for the ClusterAddon  under namespace \n"
              "no status or conditions found for the ClusterAddon c under namespace ns1\n"
              "No condition type Ready found in Status\n");
  }
  ca.status.conditions = {condition("Reconciled", "True")};
  EXPECT_EQ(GetClusterAddonStatus(ca), "NotReady");
  ca.status.conditions = {condition("Ready", "False"), condition("Ready", "True")};
  EXPECT_EQ(GetClusterAddonStatus(ca), "False");
  // Condition types are compared with their case, so "ready" is passed over and the later "Ready"
  // decides.
  ca.status.conditions = {condition("ready", "True"), condition("Ready", "Unknown")};
  EXPECT_EQ(GetClusterAddonStatus(ca), "Unknown");
  EXPECT_EQ(ParseConditions({condition("Reconciled", "True")}, "Reconciled"), "True");
  // No condition of the wanted type gives "NotReady", the same word as for a list without any
  // conditions.
  EXPECT_EQ(ParseConditions({}, "Ready"), "NotReady");
}

TEST(CatalogueRules, AddonConfigNameInEffect) {
  v1::AddonInstall install;
  v1::ClusterAddon ca;
  // The name recorded in the status wins over the install's template, and the template serves
  // while the status has none. With neither set the name is empty, meaning no configuration.
  EXPECT_EQ(GetAddonConfigName(install, ca), "");
  install.spec.addon_config_name_template = "from-install";
  EXPECT_EQ(GetAddonConfigName(install, ca), "from-install");
  ca.status.addon_config_name = "from-status";
  EXPECT_EQ(GetAddonConfigName(install, ca), "from-status");
}

}  // namespace
}  // namespace addon::client
