// Update and deletion against the test API server: values replacement, release upgrades by
// merge patch (what is sent and what the server keeps), the readiness pre-check with --force,
// the refusal to touch shared installs, and deletion with its three waits. Waits run on a fake
// clock; a hook on its Sleep plays the platform's part where a test needs an object to vanish
// between two attempts.
#include "client/update_delete.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "client/install.h"
#include "client/quib_client.h"
#include "client_fixture.h"
#include "log/logger.h"

namespace addon::client {
namespace {

using clienttest::ClientSuite;
using clienttest::ConsoleCapture;
using clienttest::Json;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using Plain = nlohmann::json;  // key order does not matter when comparing stored objects
namespace v1 = apis::v1alpha1;

using clienttest::kClusterLabel;
using clienttest::kPublic;

// Fake time whose Sleep can run a hook, e.g. to remove an object the way a controller would.
class HookClock : public base::Clock {
 public:
  // Time moves in Sleep alone, so a deadline worked out from Now can be reached only by code that
  // sleeps on this same clock.
  std::chrono::steady_clock::time_point Now() override { return now_; }
  // Returns at once without real waiting. The order matters: time moves first, then the
  // controllers react, then the hook runs, so both see the clock as it stands after the pause, and
  // the caller's next check sees what they changed.
  void Sleep(std::chrono::nanoseconds ns) override {
    // Rounding up keeps a short positive wait from counting as zero, which would leave a polling
    // loop standing still in time.
    auto d = std::chrono::ceil<clusterclient::Duration>(ns);
    now_ += d;
    slept_ += d;
    // Null unless LetControllersAct was called, so most tests run without controllers. An error
    // from Settle fails the test but does not break off the sleep.
    if (controllers_ != nullptr) {
      EXPECT_FALSE(controllers_->Settle());
    }
    // An empty std::function throws when called, hence the check; tests that want nothing to
    // happen during a wait just leave the hook unset.
    if (hook) hook();
  }
  clusterclient::Duration slept() const { return slept_; }
  // Every sleep lasts until the controllers of server have reacted to what came before it.
  void LetControllersAct(const testapiserver::TestApiServer* server) { controllers_ = server; }

  // Runs at the end of each Sleep, so it must cope with being called again after its work is done.
  // It stays set for the rest of the test, across ResetServer too, until another one is assigned.
  std::function<void()> hook;

 private:
  // Begins an hour past the clock's epoch, so a default-constructed time_point lies in the past
  // rather than at the present moment.
  std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  // The sum of the sleeps so far. Nothing sets it back, so in a test with several cases a check on
  // it covers the cases before as well.
  clusterclient::Duration slept_{0};
  // Not owned; the server must outlive the last Sleep on this clock.
  const testapiserver::TestApiServer* controllers_ = nullptr;
};

// What SeedInstalled puts on the server: metrics installed on prod in ns1.
struct Installed {
  // Upgrades are held back on this value unless forced; updates of values are not.
  std::string ready = "True";                               // the ClusterAddon's Ready status; "" = no conditions
  std::string active_install = "metrics-prod";              // status.activeAddonInstall
  // What the status names, kept apart from config_object, which is what is really stored. Setting
  // just one of them gives a status that names a missing object, or a stored object that no status
  // names.
  std::optional<std::string> config_name = "prod-metrics";  // status.addonConfigName
  std::optional<std::string> name_template;                 // the install's addonConfigNameTemplate
  std::string config_object = "prod-metrics";               // AddonConfig stored; "" = none
  // Null and an empty array differ: null is replaced by the selector for prod, while Json::array()
  // is stored as it is and gives an install without selectors.
  Json clusters = nullptr;                                  // the install's spec.clusters; null = select prod
  Json release_filter = nullptr;                            // the install's spec.releaseFilter; null = none
  // An object with finalizers stays on a Kubernetes API server after a delete request until they
  // are cleared. Tests use this to make the wait for the install, or below for the configuration,
  // run into its timeout.
  std::vector<std::string> install_finalizers;
  std::vector<std::string> config_finalizers;
};

// Installed with the changes of f applied.
template <typename F>
Installed With(F f) {
  // Starts from the defaults on each call, so a case states just what differs from a healthy
  // install and cases do not affect each other.
  Installed s;
  f(s);
  return s;
}

// Fixture that joins the test server with the fake clock. The clients made by NewQuibClient and by
// ConnectHooked both poll through hooked_poller_, so retries and deletion waits of many minutes
// take no real time and can be measured with hook_clock_.slept().
class UpdateDeleteTest : public ClientSuite {
 protected:
  void SetUp() override {
    // The base set-up runs first so that the factory assigned next is the one that stands.
    ClientSuite::SetUp();
    factory_ = std::make_shared<clienttest::TestClusterClientFactory>(&hooked_poller_);
  }

  // A bare cluster client for tests that call the functions below QuibClient directly. Returns
  // null after recording the failure, so callers must check the pointer before using it.
  std::unique_ptr<clusterclient::Client> ConnectHooked() {
    clusterclient::Options options;
    options.poller = &hooked_poller_;
    auto client = clusterclient::NewClient(kubeconfig(), kContextName, options);
    // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void. The
    // error is read only when the check fails, so it is not touched on success.
    EXPECT_TRUE(client.has_value()) << client.error().Text();
    return client ? std::move(*client) : nullptr;
  }

  // Clusters prod and staging in ns1, the add-on metrics with releases 1.0.0 and 2.0.0.
  void SeedCatalogue() {
    SeedCluster("prod", "ns1");
    SeedCluster("staging", "ns1");
    SeedAddon("metrics", "Metrics");
    // The second argument is the version, the third the name of the release object. An upgrade to
    // version 2.0.0 therefore ends up as a reference to metrics.2.0.0.
    SeedRelease("metrics", "1.0.0", "metrics.1.0.0");
    SeedRelease("metrics", "2.0.0", "metrics.2.0.0");
  }

  // Stores the catalogue, the install, its ClusterAddon and, if wanted, its AddonConfig. Tests
  // that seed more than once call ResetServer in between, so that an object a case leaves out is
  // not still there from the case before.
  void SeedInstalled(const Installed& s = {}) {
    SeedCatalogue();

    // One selector with the single cluster label is the form update and delete accept as belonging
    // to one cluster. The explicit Json::array keeps the outer list an array.
    Json clusters =
        s.clusters.is_null() ? Json::array({{{"selector", {{"matchLabels", {{kClusterLabel, "prod"}}}}}}}) : s.clusters;
    Json spec = {{"addonRef", {{"name", "metrics"}}}, {"clusters", clusters}, {"crossNamespaceSelection", "Blocked"}};
    // Optional fields are left out rather than stored as null, so the install looks like one that
    // never had them.
    if (s.name_template) spec["addonConfigNameTemplate"] = *s.name_template;
    if (!s.release_filter.is_null()) spec["releaseFilter"] = s.release_filter;
    // The label takes no part in any operation; it is there so that the upgrade test can show that
    // labels survive the patch.
    Json meta = Meta("metrics-prod", "ns1", {{"team", "a"}});
    if (!s.install_finalizers.empty()) meta["finalizers"] = s.install_finalizers;
    Seed({{"apiVersion", clienttest::AddonAPIVersion()},
          {"kind", "AddonInstall"},
          {"metadata", meta},
          {"spec", spec},
          {"status", {{"conditions", Json::array({Condition("Reconciled", "True")})}}}});

    // Mind the two name orders: the install is metrics-prod, add-on first, while the ClusterAddon
    // and the default AddonConfig are prod-metrics, cluster first.
    ClusterAddonSeed ca;
    ca.cluster = "prod";
    ca.addon = "metrics";
    // An empty ready leaves the conditions unset altogether, which the upgrade pre-check reports
    // as NotReady, unlike a Ready condition whose status is False or Unknown.
    if (!s.ready.empty()) ca.conditions = Json::array({Condition("Ready", s.ready)});
    ca.active_install = s.active_install;
    ca.release = "metrics.1.0.0";
    ca.config_name = s.config_name;
    SeedClusterAddon(ca);

    if (!s.config_object.empty()) {
      Json config_meta = Meta(s.config_object, "ns1");
      if (!s.config_finalizers.empty()) config_meta["finalizers"] = s.config_finalizers;
      // The values {"a": 1} are the baseline: a test that still finds them afterwards knows that
      // no new values were written.
      Seed({{"apiVersion", clienttest::AddonAPIVersion()},
            {"kind", "AddonConfig"},
            {"metadata", config_meta},
            {"spec", {{"clusterName", "prod"}, {"values", {{"a", 1}}}}}});
    }
  }

  // Reads straight from the server rather than through a client. Nullopt stands for a failed read
  // of whatever kind, so a caller that dereferences without checking relies on the object being
  // there. Catalogue objects live in another namespace and need ns given.
  std::optional<Plain> Stored(const std::string& kind, const std::string& name, const std::string& ns = "ns1") {
    auto text = server().GetObject(clienttest::AddonAPIVersion(), kind, ns, name);
    if (!text) return std::nullopt;
    return Plain::parse(*text);
  }

  // The request log entries of a method on paths containing fragment.
  std::vector<Plain> RequestsOf(const std::string& method, const std::string& fragment) {
    auto text = server().Requests();
    EXPECT_TRUE(text.has_value()) << text.error().Text();
    std::vector<Plain> found;
    // The check above does not end the function, so this return keeps a missing log from being
    // parsed.
    if (!text) return found;
    for (const Plain& r : Plain::parse(*text)) {
      // The method must match exactly, the path just has to contain the fragment. A trailing
      // slash, as in "/addoninstalls/", leaves out requests on the collection itself; "/" alone
      // matches whatever the path is.
      if (r["method"] == method && r["path"].get<std::string>().find(fragment) != std::string::npos) {
        found.push_back(r);
      }
    }
    return found;
  }

  // Upgrades reach the server as a PATCH of the install, so zero here means that no upgrade was
  // sent.
  size_t Patches() { return RequestsOf("PATCH", "/addoninstalls/").size(); }

  // Version and release name are two ways to choose the target, and tests fill in one of them.
  // With both left empty the options ask for no upgrade, which NewValues builds on.
  UpdateAddonInstallOptions Upgrade(const std::string& version, const std::string& release = "", bool force = false) {
    UpdateAddonInstallOptions o;
    o.AddonName = "metrics";
    o.ClusterName = "prod";
    o.Namespace = "ns1";
    o.UpdateVersion = version;
    o.UpdateAddonReleaseName = release;
    o.Force = force;
    return o;
  }

  UpdateAddonInstallOptions NewValues(const std::string& file) {
    UpdateAddonInstallOptions o = Upgrade("");
    o.UpdateConfigFile = file;
    return o;
  }

  // Must stay declared before hooked_poller_: the poller is given the clock's address when
  // constructed, and members are destroyed in reverse order, so the clock outlives it.
  HookClock hook_clock_;
  clusterclient::Poller hooked_poller_{&hook_clock_};
};

// ---- Values update ----

TEST_F(UpdateDeleteTest, NewValuesReplaceOnlyTheValues) {
  // A values update is never held back by readiness.
  SeedInstalled(With([&](Installed& s) { s.ready = "Unknown"; }));
  // Kept for its resourceVersion and uid, which tell below whether the object was written and
  // whether it is still the same object.
  auto before = Stored("AddonConfig", "prod-metrics");
  ASSERT_TRUE(before.has_value());
  ConsoleCapture console;
  base::Error err = NewQuibClient().UpdateAddonInstall(NewValues(WriteFile("new.yaml", "b: 2\nlist: [x, z]\n")));
  ASSERT_FALSE(err) << err.Text();

  auto after = Stored("AddonConfig", "prod-metrics");
  ASSERT_TRUE(after.has_value());
  // The whole spec is compared: the old key a is gone, so values are replaced and not merged,
  // while clusterName beside them is kept.
  EXPECT_EQ((*after)["spec"], Plain({{"clusterName", "prod"}, {"values", {{"b", 2}, {"list", {"x", "z"}}}}}));
  // A new resourceVersion shows that a write took place; the unchanged uid below shows that the
  // object was updated in place, not deleted and created again.
  EXPECT_NE((*after)["metadata"]["resourceVersion"], (*before)["metadata"]["resourceVersion"]);
  EXPECT_EQ((*after)["metadata"]["uid"], (*before)["metadata"]["uid"]);
  EXPECT_EQ(Patches(), 0u);
  EXPECT_THAT(console.err(), HasSubstr("Getting AddonConfig with name prod-metrics under namespace ns1"));
}

// A prepared update has read everything and changed nothing; applying it makes the one change
// without reading again.
TEST_F(UpdateDeleteTest, PreparedUpdatesChangeOnlyWhenApplied) {
  SeedInstalled(With([&](Installed& s) { s.ready = "True"; }));
  // One client and one server state serve both cases. That works because the values case writes
  // the AddonConfig and leaves the install alone, so the upgrade case still finds it as seeded.
  QuibClient quib = NewQuibClient();
  struct Case {
    const char* name;
    UpdateAddonInstallOptions options;
    const char* changed_path;
  } cases[] = {{"values", NewValues(WriteFile("new.yaml", "b: 2\n")), "/addonconfigs/prod-metrics"},
               {"upgrade", Upgrade("2.0.0"), "/addoninstalls/metrics-prod"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Empties the request log, so the counts below belong to this case. Without it the PUT of the
    // values case would be counted in the upgrade case, where nothing may have been written before
    // the plan is applied.
    ASSERT_FALSE(server().ResetStats());
    auto plan = quib.PrepareAddonUpdate(c.options);
    ASSERT_TRUE(plan.has_value()) << plan.error().Text();
    EXPECT_EQ(RequestsOf("PUT", "/apis/").size() + RequestsOf("PATCH", "/apis/").size(), 0u);
    // The look-ups behind the plan are not made again (the patch's own read of its target is
    // the cluster client's).
    auto lookups = [&] {
      return RequestsOf("GET", "/clusteraddons").size() + RequestsOf("GET", "/addonreleases").size() +
             RequestsOf("GET", "/addonconfigs/").size();
    };
    const size_t reads = lookups();

    ASSERT_FALSE(quib.ApplyAddonUpdate(*plan));
    EXPECT_EQ(lookups(), reads);
    // A values update is a PUT and an upgrade a PATCH; adding the two counts lets one check serve
    // both cases, and also rules out a second write.
    EXPECT_EQ(RequestsOf("PUT", c.changed_path).size() + RequestsOf("PATCH", c.changed_path).size(), 1u);
  }
  // Checked after both cases, so it shows too that the upgrade left the new values in place.
  EXPECT_EQ((*Stored("AddonConfig", "prod-metrics"))["spec"]["values"], Plain({{"b", 2}}));
}

TEST_F(UpdateDeleteTest, NewValuesNeedAConfigInEffect) {
  // An AddonConfig prod-metrics is still stored, but the status does not name it. The update must
  // fail rather than guess the object from its usual name, as the unchanged values at the end
  // confirm.
  SeedInstalled(With([&](Installed& s) { s.config_name = std::nullopt; }));
  base::Error err = NewQuibClient().UpdateAddonInstall(NewValues(WriteFile("new.yaml", "b: 2\n")));
  EXPECT_EQ(err.Text(), "Status.AddonConfigName is nil for ClusterAddon prod-metrics under namespace ns1");
  EXPECT_EQ((*Stored("AddonConfig", "prod-metrics"))["spec"]["values"], Plain({{"a", 1}}));
}

TEST_F(UpdateDeleteTest, NewValuesFailures) {
  const std::string good = WriteFile("new.yaml", "b: 2\n");
  {
    SCOPED_TRACE("configuration named but gone");
    SeedInstalled(With([&](Installed& s) { s.config_object = ""; }));
    base::Error err = NewQuibClient().UpdateAddonInstall(NewValues(good));
    EXPECT_THAT(err.Text(), StartsWith("unable to get AddonConfig with name prod-metrics: "));
    // The added prefix must not hide the kind of error: callers can still tell not found from
    // other failures.
    EXPECT_TRUE(base::IsNotFound(err));
  }
  {
    SCOPED_TRACE("unreadable values file");
    ResetServer();
    SeedInstalled();
    // Nothing writes this file; only its path is needed.
    const std::string missing = server().Path("missing.yaml");
    base::Error err = NewQuibClient().UpdateAddonInstall(NewValues(missing));
    EXPECT_THAT(err.Text(), StartsWith("could not read addon config from file " + missing));
    EXPECT_EQ((*Stored("AddonConfig", "prod-metrics"))["spec"]["values"], Plain({{"a", 1}}));
  }
  {
    SCOPED_TRACE("refused with a conflict at every attempt");
    ResetServer();
    SeedInstalled();
    // The count of -1 keeps the fault in force for each matching request. A fault without a count,
    // as in the AddonConfig deletion test below, hits one request and is then used up.
    ASSERT_FALSE(server().InjectFault(R"({"verb":"update","path":"/apis/*/addonconfigs/prod-metrics",
                                         "action":"status","code":409,"reason":"Conflict",
                                         "message":"the object has been modified","count":-1})"));
    base::Error err = NewQuibClient().UpdateAddonInstall(NewValues(good));
    EXPECT_TRUE(base::IsConflict(err)) << err.Text();
    EXPECT_THAT(err.Text(), StartsWith("error while creating object for "));
    // Five attempts, each a fresh GET followed by a PUT. The equal counts show that the object is
    // read again before each retry; sending the old resourceVersion again could not succeed after
    // a real conflict.
    EXPECT_EQ(RequestsOf("PUT", "/addonconfigs/prod-metrics").size(), 5u);
    EXPECT_EQ(RequestsOf("GET", "/addonconfigs/prod-metrics").size(), 5u);
    // Four pauses of 10 ms and up to 10% more.
    EXPECT_GE(hook_clock_.slept(), std::chrono::milliseconds(40));
    // Four pauses of at most 11 ms make 44 ms, and the bound leaves a little room above that. The
    // clock still counts from the start of the test, so this also means that the two failures
    // before did not spend time on retries.
    EXPECT_LE(hook_clock_.slept(), std::chrono::milliseconds(48));
  }
}

TEST_F(UpdateDeleteTest, ValuesUpdateSendsTheResourceVersionItRead) {
  SeedInstalled();
  auto client = ConnectHooked();
  ASSERT_NE(client, nullptr);
  // Someone else changes the AddonConfig between our read and our write: our update must fail
  // rather than overwrite their change.
  auto config = GetAddonConfigWithClusterClient(*client, "prod-metrics", "ns1");
  ASSERT_TRUE(config.has_value()) << config.error().Text();
  // Seeding an existing name replaces the stored object and moves its resourceVersion on, which
  // makes the copy held in config stale.
  Seed({{"apiVersion", clienttest::AddonAPIVersion()},
        {"kind", "AddonConfig"},
        {"metadata", Meta("prod-metrics", "ns1")},
        {"spec", {{"values", {{"theirs", true}}}}}});
  // Only the values change; the metadata of the earlier read, with its resourceVersion, goes back
  // to the server and is what lets it notice the conflict.
  config->spec.values = codec::Json{{"ours", true}};
  base::Error err = client->UpdateResource(*config, "prod-metrics", "ns1");
  EXPECT_TRUE(base::IsConflict(err)) << err.Text();

  // Through the operation the read and the write are back to back and succeed.
  err = UpdateAddonInstallWithClient(*client, "prod-metrics", "ns1", WriteFile("v.yaml", "ours: true\n"));
  ASSERT_FALSE(err) << err.Text();
  // The key theirs is gone. The operation replaces the values it has just read; the conflict check
  // guards against changes made after the read, not before it.
  EXPECT_EQ((*Stored("AddonConfig", "prod-metrics"))["spec"]["values"], Plain({{"ours", true}}));
}

// ---- Upgrade ----

TEST_F(UpdateDeleteTest, UpgradePatchesTheReleaseFilter) {
  const std::string version_label = v1::kAddonReleaseVersionLabel;
  struct Case {
    std::string label;
    Json filter;  // the install's filter before
    std::string version, release;
    Plain sent_filter;    // releaseFilter in the patch
    Plain stored_filter;  // releaseFilter on the server afterwards
  };
  const Plain ref1 = {{"name", "metrics.1.0.0"}, {"namespace", kPublic}};
  const Plain ref2 = {{"name", "metrics.2.0.0"}, {"namespace", kPublic}};
  // Carries both a ref and a selector, plus a second label and an expression. The selector decides
  // where the version goes: its version label is changed and the ref stays at pinned.
  const Json selector_filter = {
      {"ref", {{"name", "pinned"}, {"namespace", kPublic}}},
      {"selector",
       {{"matchLabels", {{version_label, "1.0.0"}, {"tier", "x"}}},
        {"matchExpressions", Json::array({{{"key", "arch"}, {"operator", "In"}, {"values", {"amd64"}}}})}}}};
  const Plain pinned = {{"name", "pinned"}, {"namespace", kPublic}};
  const Plain expressions = Plain::array({{{"key", "arch"}, {"operator", "In"}, {"values", {"amd64"}}}});
  // Without a selector the whole ref is set to the resolved release, whether the version or the
  // release name was given. With one, only the version label moves: from 1.0.0 to 2.0.0 with tier
  // still x, because a merge patch leaves keys it does not mention as they are.
  const std::vector<Case> cases = {
      {"no filter, by version", nullptr, "2.0.0", "", {{"ref", ref2}}, {{"ref", ref2}}},
      {"no filter, by release name", nullptr, "", "metrics.2.0.0", {{"ref", ref2}}, {{"ref", ref2}}},
      {"ref only, by version", Json{{"ref", Json(ref1)}}, "2.0.0", "", {{"ref", ref2}}, {{"ref", ref2}}},
      {"ref only, by release name", Json{{"ref", Json(ref1)}}, "", "metrics.2.0.0", {{"ref", ref2}}, {{"ref", ref2}}},
      // The selector sent holds only the version label; merge-patch keeps the rest on the server.
      {"selector, by version",
       selector_filter,
       "2.0.0",
       "",
       {{"ref", pinned}, {"selector", {{"matchLabels", {{version_label, "2.0.0"}}}}}},
       {{"ref", pinned},
        {"selector", {{"matchLabels", {{version_label, "2.0.0"}, {"tier", "x"}}}, {"matchExpressions", expressions}}}}},
      // By release name the selector gets the version of the release the name resolved to.
      {"selector, by release name",
       selector_filter,
       "",
       "metrics.2.0.0",
       {{"ref", pinned}, {"selector", {{"matchLabels", {{version_label, "2.0.0"}}}}}},
       {{"ref", pinned},
        {"selector", {{"matchLabels", {{version_label, "2.0.0"}, {"tier", "x"}}}, {"matchExpressions", expressions}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ResetServer();
    SeedInstalled(With([&](Installed& s) { s.release_filter = c.filter; }));
    auto before = Stored("AddonInstall", "metrics-prod");
    ASSERT_TRUE(before.has_value());

    base::Error err = NewQuibClient().UpdateAddonInstall(Upgrade(c.version, c.release));
    ASSERT_FALSE(err) << err.Text();

    auto patches = RequestsOf("PATCH", "/namespaces/ns1/addoninstalls/metrics-prod");
    // Fatal, because the lines below index the first entry.
    ASSERT_EQ(patches.size(), 1u);
    EXPECT_THAT(patches[0]["contentType"].get<std::string>(), StartsWith("application/merge-patch+json"));
    Plain sent = Plain::parse(patches[0]["body"].get<std::string>());
    EXPECT_FALSE(sent.contains("apiVersion"));
    EXPECT_FALSE(sent.contains("kind"));
    // The resourceVersion read is the patch's precondition: a change made since is never overwritten.
    EXPECT_EQ(sent["metadata"],
              Plain({{"resourceVersion", (*before)["metadata"]["resourceVersion"]}, {"creationTimestamp", nullptr}}));
    // An empty object in a merge patch changes nothing, so the stored status is kept, as the last
    // check of the loop confirms.
    EXPECT_EQ(sent["status"], Plain::object());
    EXPECT_EQ(sent["spec"]["releaseFilter"], c.sent_filter);
    // A merge patch replaces arrays as a whole. The selectors are therefore sent complete although
    // they do not change; a partial list would drop the others.
    EXPECT_EQ(sent["spec"]["clusters"], (*before)["spec"]["clusters"]);

    auto after = Stored("AddonInstall", "metrics-prod");
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ((*after)["spec"]["releaseFilter"], c.stored_filter);
    EXPECT_EQ((*after)["spec"]["clusters"], (*before)["spec"]["clusters"]);
    EXPECT_EQ((*after)["spec"]["addonRef"], (*before)["spec"]["addonRef"]);
    EXPECT_EQ((*after)["metadata"]["labels"], (*before)["metadata"]["labels"]);
    // The patch carries a null creationTimestamp, which in a merge patch asks for removal; the
    // server keeps its own value all the same.
    EXPECT_EQ((*after)["metadata"]["creationTimestamp"], (*before)["metadata"]["creationTimestamp"]);
    EXPECT_EQ((*after)["status"], (*before)["status"]);
  }
}

TEST_F(UpdateDeleteTest, UpgradeNeedsAReadyAddonUnlessForced) {
  struct Case {
    std::string ready;  // "" = no conditions at all
    std::string shown;
  };
  // The empty case stands for an add-on that has not reported yet: with no Ready condition to
  // quote, the message says NotReady.
  for (const Case& c : std::vector<Case>{{"False", "False"}, {"Unknown", "Unknown"}, {"", "NotReady"}}) {
    SCOPED_TRACE(c.shown);
    ResetServer();
    SeedInstalled(With([&](Installed& s) { s.ready = c.ready; }));
    base::Error err = NewQuibClient().UpdateAddonInstall(Upgrade("2.0.0"));
    EXPECT_EQ(err.Text(),
              "pre-check for update addon metrics installed in the cluster prod:ns1 failed: "
              "cannot upgrade installed addon ns1/prod-metrics for its status is Ready:" +
                  c.shown);
    EXPECT_EQ(Patches(), 0u);

    // Created after the refused attempt, so it captures the output of the forced run alone.
    ConsoleCapture console;
    err = NewQuibClient().UpdateAddonInstall(Upgrade("2.0.0", "", /*force=*/true));
    ASSERT_FALSE(err) << err.Text();
    EXPECT_THAT(console.err(), HasSubstr("Force an installed addon ns1/prod-metrics to upgrade even though its "
                                         "status is Ready:" +
                                         c.shown));
    // ResetServer started this case from nothing and the refused attempt sent no patch, so the one
    // counted here is the forced upgrade's.
    EXPECT_EQ(Patches(), 1u);
    EXPECT_EQ((*Stored("AddonInstall", "metrics-prod"))["spec"]["releaseFilter"]["ref"]["name"], "metrics.2.0.0");
  }
}

// ---- Changes made by others between the read and the write ----

// Someone else (the platform's controller writing the status, another user) changes what a
// prepared update has read before it is applied. Only status, metadata or parts the update does
// not touch moved: the update is made again on a fresh read. What it changes moved: it is
// refused, and what the other one wrote stays.
TEST_F(UpdateDeleteTest, ChangesSinceTheReadAreMergedOrRefused) {
  const Json ready = Json::array({Condition("Ready", "True")});
  const Plain ref2 = {{"name", "metrics.2.0.0"}, {"namespace", kPublic}};
  const std::string values_changed =
      "AddonConfig prod-metrics under namespace ns1 was changed by someone else since it was read; nothing was "
      "changed: run the command again to apply the change to its current state";
  const std::string filter_changed_after_diff =
      "AddonInstall metrics-prod under namespace ns1 was changed by someone else since it was read and the diff was "
      "shown; nothing was changed: run the command again to see the diff against its current state";
  // In each case a plan is prepared, meanwhile alters the stored object behind its back, and the
  // plan is then applied. The first write always carries a stale resourceVersion; the cases differ
  // in what the fresh read after the refusal leads to.
  struct Case {
    std::string label;
    bool upgrade;
    std::function<void(Json&)> meanwhile;  // what someone else does to the object read
    // Chooses the wording of the refusal: after a diff was shown the message speaks of the diff,
    // otherwise of applying the change again.
    bool shown = false;                    // the diff was shown before the question
    std::string want_error = "";           // "" = success
    // Two is the refused first write plus the one made on the fresh read. One means that the fresh
    // read ended the matter: either the other change clashes and the update is refused, or the
    // object already holds the wanted content and there is nothing left to write.
    size_t writes = 2;                     // PUT or PATCH requests of the object
  };
  const std::vector<Case> cases = {
      {"values: the status written", false,
       [&](Json& o) {
         o["status"] = {{"conditions", ready}};
       }},
      {"values: a label and another spec field", false,
       [&](Json& o) {
         o["metadata"]["labels"] = {{"team", "b"}};
         o["spec"]["clusterName"] = "prod2";
       }},
      {"values: other values", false,
       [&](Json& o) {
         o["spec"]["values"] = {{"theirs", true}};
       },
       false, values_changed, 1},
      {"values: the same new values", false,
       [&](Json& o) {
         o["spec"]["values"] = {{"b", 2}};
       },
       false, "", 1},
      {"upgrade: the status and another spec field", true,
       [&](Json& o) {
         o["status"] = {{"conditions", Json::array({Condition("Reconciled", "False")})}};
         o["spec"]["paused"] = true;
       }},
      {"upgrade: another release filter", true,
       [&](Json& o) {
         o["spec"]["releaseFilter"] = {{"ref", {{"name", "pinned"}, {"namespace", kPublic}}}};
       },
       true, filter_changed_after_diff, 1},
      {"upgrade: the same release", true,
       [&](Json& o) {
         o["spec"]["releaseFilter"] = {{"ref", Json(ref2)}};
       },
       false, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ResetServer();
    SeedInstalled();
    const std::string kind = c.upgrade ? "AddonInstall" : "AddonConfig";
    const std::string name = c.upgrade ? "metrics-prod" : "prod-metrics";
    QuibClient quib = NewQuibClient();
    auto plan = quib.PrepareAddonUpdate(c.upgrade ? Upgrade("2.0.0") : NewValues(WriteFile("new.yaml", "b: 2\n")));
    ASSERT_TRUE(plan.has_value()) << plan.error().Text();
    // Set by hand here, in place of a caller that showed the diff and asked before applying.
    plan->shown = c.shown;

    auto read = server().GetObject(clienttest::AddonAPIVersion(), kind, "ns1", name);
    ASSERT_TRUE(read.has_value());
    Json object = Json::parse(*read);
    c.meanwhile(object);
    // Written back in full under the same name, which gives the object a new resourceVersion and
    // so outdates the plan.
    Seed(object);
    // Read after the seeding, so it includes the metadata the server set. Comparing a refused case
    // with this copy therefore proves that not even a write without effect took place.
    Plain theirs = *Stored(kind, name);

    base::Error err = quib.ApplyAddonUpdate(*plan);
    // Text() is empty when there is no error, so one comparison covers both the successes and the
    // refusals.
    EXPECT_EQ(err.Text(), c.want_error);
    const std::string method = c.upgrade ? "PATCH" : "PUT";
    EXPECT_EQ(RequestsOf(method, (c.upgrade ? "/addoninstalls/" : "/addonconfigs/") + name).size(), c.writes);

    Plain after = *Stored(kind, name);
    if (!c.want_error.empty()) {
      EXPECT_EQ(after, theirs);
      continue;
    }
    // Some of these objects have no status or labels. Operator [] on a non-const nlohmann object
    // yields null for a missing key, so absent on both sides compares as equal.
    EXPECT_EQ(after["status"], theirs["status"]);
    EXPECT_EQ(after["metadata"]["labels"], theirs["metadata"]["labels"]);
    if (c.upgrade) {
      EXPECT_EQ(after["spec"]["releaseFilter"], Plain({{"ref", ref2}}));
      EXPECT_EQ(after["spec"]["paused"], theirs["spec"]["paused"]);
    } else {
      EXPECT_EQ(after["spec"]["values"], Plain({{"b", 2}}));
      // In the case that changes the cluster name, prod2 must survive: the retry puts the new
      // values into the freshly read object instead of sending the old copy again.
      EXPECT_EQ(after["spec"]["clusterName"], theirs["spec"]["clusterName"]);
    }
  }
}

// ---- Refusals shared by update and delete ----

TEST_F(UpdateDeleteTest, RefusalsChangeAndDeleteNothing) {
  // Each case runs the upgrade first and then the deletion on the same seeded objects. This works
  // because the refused upgrade must leave them as they were.
  struct Case {
    std::string label;
    Installed seed;
    std::string addon = "metrics";
    std::string cluster = "prod";
    std::string version = "2.0.0";
    std::string update_error;  // "" = the upgrade itself is not refused
    std::string delete_error;
  };
  // Deleting or upgrading this install for prod would hit staging as well, so the number of
  // selectors alone is enough to refuse it.
  const Json two = Json::array({{{"selector", {{"matchLabels", {{kClusterLabel, "prod"}}}}}},
                                {{"selector", {{"matchLabels", {{kClusterLabel, "staging"}}}}}}});
  // Not null, so SeedInstalled stores the empty list instead of putting in its default selector.
  const Json none = Json::array();
  // This picks just prod, as the accepted label form does, yet it is refused: a single cluster is
  // recognised from the label and not worked out from expressions.
  const Json expression = {{"key", kClusterLabel}, {"operator", "In"}, {"values", Json::array({"prod"})}};
  // The Json wrappers settle what is an object and what an array. Left to itself, nlohmann reads a
  // braced list of pairs that each begin with a string as one object.
  const Json by_expression = Json::array({Json{{"selector", Json{{"matchExpressions", Json::array({expression})}}}}});
  const Json other_label = Json::array({{{"selector", {{"matchLabels", {{kClusterLabel, "staging"}}}}}}});
  const std::string not_installed =
      "clusterAddon for addon logging installed in the cluster prod not found: "
      "0 ClusterAddons found with addon name logging for cluster prod";
  // The upgrade looks up the cluster and the ClusterAddon in its pre-check, so those failures
  // carry the pre-check prefix, while the deletion reports the same causes bare. The later
  // refusals differ just in the verb, upgrade or delete.
  const std::vector<Case> cases = {
      {"no such cluster", Installed{}, "metrics", "gone", "2.0.0",
       "pre-check for update addon metrics installed in the cluster gone:ns1 failed: "
       "failed to get cluster gone under namespace ns1: cluster gone not found",
       "failed to get cluster gone under namespace ns1: cluster gone not found"},
      {"add-on not installed", Installed{}, "logging", "prod", "2.0.0",
       "pre-check for update addon logging installed in the cluster prod:ns1 failed: " + not_installed, not_installed},
      {"no such release", Installed{}, "metrics", "prod", "9.9",
       "failed to find AddonRelease during addon metrics upgrading: "
       "cannot find addonRelease with addon name metrics and version 9.9",
       ""},
      {"no active install", With([&](Installed& s) { s.active_install = ""; }), "metrics", "prod", "2.0.0",
       "No Status.ActiveAddonInstall in the ClusterAddon prod-metrics under namespace ns1",
       "No Status.ActiveAddonInstall in the ClusterAddon prod-metrics under namespace ns1"},
      {"install shared by two clusters", With([&](Installed& s) { s.clusters = two; }), "metrics", "prod", "2.0.0",
       "failed to upgrade the installed addon metrics for AddonInstall metrics-prod: 2 cluster selectors in the "
       "AddonInstall",
       "failed to delete the installed addon metrics for AddonInstall metrics-prod: 2 cluster selectors in the "
       "AddonInstall"},
      {"install without selectors", With([&](Installed& s) { s.clusters = none; }), "metrics", "prod", "2.0.0",
       "failed to upgrade the installed addon metrics for AddonInstall metrics-prod: 0 cluster selectors in the "
       "AddonInstall",
       "failed to delete the installed addon metrics for AddonInstall metrics-prod: 0 cluster selectors in the "
       "AddonInstall"},
      {"cluster chosen by expression", With([&](Installed& s) { s.clusters = by_expression; }), "metrics", "prod",
       "2.0.0",
       "failed to upgrade the installed addon metrics for AddonInstall metrics-prod: "
       "the cluster selector cannot identify the unique cluster prod",
       "failed to delete the installed addon metrics for AddonInstall metrics-prod: "
       "the cluster selector cannot identify the unique cluster prod"},
      {"install selects another cluster", With([&](Installed& s) { s.clusters = other_label; }), "metrics", "prod",
       "2.0.0",
       "failed to upgrade the installed addon metrics for AddonInstall metrics-prod: "
       "the cluster selector cannot identify the unique cluster prod",
       "failed to delete the installed addon metrics for AddonInstall metrics-prod: "
       "the cluster selector cannot identify the unique cluster prod"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ResetServer();
    SeedInstalled(c.seed);
    auto before = Stored("AddonInstall", "metrics-prod");
    ASSERT_TRUE(before.has_value());

    UpdateAddonInstallOptions update = Upgrade(c.version);
    update.AddonName = c.addon;
    update.ClusterName = c.cluster;
    EXPECT_EQ(NewQuibClient().UpdateAddonInstall(update).Text(), c.update_error);
    EXPECT_EQ(Patches(), 0u);
    EXPECT_EQ((*Stored("AddonInstall", "metrics-prod"))["spec"], (*before)["spec"]);

    // The release that does not exist matters to the upgrade only; a deletion would succeed there,
    // so it is not tried.
    if (c.delete_error.empty()) continue;
    base::Error err = NewQuibClient().DeleteInstalledAddon({c.addon, c.cluster, "ns1"});
    EXPECT_EQ(err.Text(), c.delete_error);
    // The fragment "/" matches whatever the path is, so no DELETE was sent for an object of any
    // kind. The checks below confirm that all three objects are still stored.
    EXPECT_TRUE(RequestsOf("DELETE", "/").empty());
    EXPECT_TRUE(Stored("AddonInstall", "metrics-prod").has_value());
    EXPECT_TRUE(Stored("ClusterAddon", "prod-metrics").has_value());
    EXPECT_TRUE(Stored("AddonConfig", "prod-metrics").has_value());
  }
}

// ---- Deletion ----

TEST_F(UpdateDeleteTest, DeleteRemovesInstallThenWaitsThenRemovesConfig) {
  SeedInstalled();
  // Lies in the same namespace but belongs to nothing being deleted; it must still be there at the
  // end.
  SeedAddonConfig("unrelated", "ns1", Json{{"x", 1}});
  // The platform removes the ClusterAddon some time after its install is gone.
  hook_clock_.hook = [&] {
    // Runs in each sleep but acts only once the install is gone, as a controller would. The result
    // of the removal is ignored because a later sleep may find the ClusterAddon already removed.
    if (!Stored("AddonInstall", "metrics-prod")) {
      (void)server().RemoveObject(clienttest::AddonAPIVersion(), "ClusterAddon", "ns1", "prod-metrics");
    }
  };
  ConsoleCapture console;
  // With an empty namespace the one from the kubeconfig context is used, and the objects in ns1
  // are found just as if it had been given.
  base::Error err = NewQuibClient().DeleteInstalledAddon({"metrics", "prod", ""});  // context namespace
  ASSERT_FALSE(err) << err.Text();

  EXPECT_FALSE(Stored("AddonInstall", "metrics-prod").has_value());
  EXPECT_FALSE(Stored("ClusterAddon", "prod-metrics").has_value());
  EXPECT_FALSE(Stored("AddonConfig", "prod-metrics").has_value());
  EXPECT_TRUE(Stored("AddonConfig", "unrelated").has_value());
  EXPECT_TRUE(Stored("Addon", "metrics", kPublic).has_value());
  // Ten seconds for all three waits together. The hook removes the ClusterAddon in the first sleep
  // that finds the install gone, so its wait ends at the next check.
  EXPECT_EQ(hook_clock_.slept(), std::chrono::seconds(10));

  const std::string log = console.err();
  const std::vector<std::string> lines = {
      "Waiting for deleting AddonInstall metrics-prod under namespace ns1",
      "Waiting for deleting ClusterAddon prod-metrics under namespace ns1",
      "Checking and deleting AddonConfig",
      "Waiting for deleting AddonConfig prod-metrics under namespace ns1",
  };
  // Each search begins where the match before it ended, so the messages must appear in this order
  // and not merely somewhere in the log.
  size_t at = 0;
  for (const std::string& line : lines) {
    size_t found = log.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\nin:\n" << log;
    at = found + line.size();
  }
  EXPECT_THAT(log, Not(HasSubstr("Failed to delete")));
}

TEST_F(UpdateDeleteTest, DeleteStopsAtTheWaitThatTimesOut) {
  {
    SCOPED_TRACE("ClusterAddon stays");
    // No hook is set, so nothing removes the ClusterAddon and its wait runs to the timeout.
    SeedInstalled();
    ConsoleCapture console;
    base::Error err = NewQuibClient().DeleteInstalledAddon({"metrics", "prod", "ns1"});
    // The error does not say which of the three waits gave up; that is told by the console line
    // checked next.
    EXPECT_EQ(err.Text(), "resource is still present");
    EXPECT_THAT(console.err(), HasSubstr("Failed to delete ClusterAddon prod-metrics under namespace ns1"));
    EXPECT_FALSE(Stored("AddonInstall", "metrics-prod").has_value());
    EXPECT_TRUE(Stored("AddonConfig", "prod-metrics").has_value());
    // The wait lasts about 600 seconds of fake time, with ten to either side for how the pauses
    // fall. Only this first block can check it, as the clock adds up over the blocks.
    EXPECT_GE(hook_clock_.slept(), std::chrono::seconds(590));
    EXPECT_LE(hook_clock_.slept(), std::chrono::seconds(610));
    EXPECT_TRUE(RequestsOf("DELETE", "/addonconfigs/").empty());

    // Run again: the ClusterAddon is still there, but its install is gone.
    err = NewQuibClient().DeleteInstalledAddon({"metrics", "prod", "ns1"});
    // The ClusterAddon still names metrics-prod as its active install, so this run fails on
    // reading it, unlike a deletion where the ClusterAddon is gone too.
    EXPECT_THAT(err.Text(), StartsWith("unable to get AddonInstall with name metrics-prod: "));
  }
  {
    SCOPED_TRACE("AddonInstall stays");
    ResetServer();
    // The finalizer keeps the install stored after its DELETE, so the first wait times out and the
    // later steps must not begin.
    SeedInstalled(With([&](Installed& s) { s.install_finalizers = {"example.com/hold"}; }));
    ConsoleCapture console;
    base::Error err = NewQuibClient().DeleteInstalledAddon({"metrics", "prod", "ns1"});
    EXPECT_EQ(err.Text(), "resource is still present");
    EXPECT_THAT(console.err(), HasSubstr("Failed to delete AddonInstall metrics-prod under namespace ns1"));
    EXPECT_THAT(console.err(), Not(HasSubstr("Waiting for deleting ClusterAddon")));
    EXPECT_TRUE(Stored("ClusterAddon", "prod-metrics").has_value());
    EXPECT_TRUE(Stored("AddonConfig", "prod-metrics").has_value());
  }
  {
    SCOPED_TRACE("AddonConfig stays");
    ResetServer();
    SeedInstalled(With([&](Installed& s) { s.config_finalizers = {"example.com/hold"}; }));
    // Lets the second wait end so that the deletion gets as far as the AddonConfig, whose
    // finalizer then holds up the third.
    hook_clock_.hook = [&] {
      (void)server().RemoveObject(clienttest::AddonAPIVersion(), "ClusterAddon", "ns1", "prod-metrics");
    };
    ConsoleCapture console;
    base::Error err = NewQuibClient().DeleteInstalledAddon({"metrics", "prod", "ns1"});
    EXPECT_EQ(err.Text(), "resource is still present");
    EXPECT_THAT(console.err(), HasSubstr("Failed to delete AddonConfig prod-metrics under namespace ns1"));
    EXPECT_FALSE(Stored("ClusterAddon", "prod-metrics").has_value());
  }
}

// An earlier deletion cut short after the platform removed the ClusterAddon leaves what this
// tool created for the add-on; deleting again removes that instead of failing with not found.
TEST_F(UpdateDeleteTest, DeleteWithoutClusterAddonRemovesWhatRemains) {
  // The two flags say what the interrupted deletion left behind. The ClusterAddon is missing in
  // each case.
  struct Case {
    std::string label;
    bool install;  // the AddonInstall metrics-prod remains
    bool config;   // the AddonConfig prod-metrics remains
    Json clusters = nullptr;
    std::string want_error = "";  // "" = success
  };
  const std::string not_installed =
      "clusterAddon for addon metrics installed in the cluster prod not found: "
      "0 ClusterAddons found with addon name metrics for cluster prod";
  // With nothing left the usual not found error comes back. The shared install shows that the
  // check on selectors still applies here: it is refused although the ClusterAddon, which normally
  // leads to it, is gone.
  const std::vector<Case> cases = {
      {"install and config", true, true},
      {"install only", true, false},
      {"config only", false, true},
      {"nothing", false, false, nullptr, not_installed},
      {"install shared by two clusters", true, true,
       Json::array({{{"selector", {{"matchLabels", {{kClusterLabel, "prod"}}}}}},
                    {{"selector", {{"matchLabels", {{kClusterLabel, "staging"}}}}}}}),
       "failed to delete the installed addon metrics for AddonInstall metrics-prod: 2 cluster selectors in the "
       "AddonInstall"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ResetServer();
    SeedInstalled(With([&](Installed& s) {
      s.clusters = c.clusters;
      if (!c.config) s.config_object = "";
    }));
    // Removed directly on the server before the deletion starts, so the state is in place from its
    // first look-up and no hook is needed.
    ASSERT_FALSE(server().RemoveObject(clienttest::AddonAPIVersion(), "ClusterAddon", "ns1", "prod-metrics"));
    if (!c.install) {
      ASSERT_FALSE(server().RemoveObject(clienttest::AddonAPIVersion(), "AddonInstall", "ns1", "metrics-prod"));
    }
    ConsoleCapture console;
    base::Error err = NewQuibClient().DeleteInstalledAddon({"metrics", "prod", "ns1"});
    EXPECT_EQ(err.Text(), c.want_error);
    if (c.want_error.empty()) {
      EXPECT_FALSE(Stored("AddonInstall", "metrics-prod").has_value());
      EXPECT_FALSE(Stored("AddonConfig", "prod-metrics").has_value());
      EXPECT_THAT(console.err(), HasSubstr("ClusterAddon for addon metrics in the cluster prod is already gone; "
                                           "deleting what remains of it"));
    } else {
      EXPECT_TRUE(RequestsOf("DELETE", "/").empty());
      // The expected state is compared rather than plain presence, because the errors cover both a
      // case where nothing was left and one where everything must stay.
      EXPECT_EQ(Stored("AddonInstall", "metrics-prod").has_value(), c.install);
      EXPECT_EQ(Stored("AddonConfig", "prod-metrics").has_value(), c.config);
    }
  }
}

// The configuration to delete is the one named by the ClusterAddon's status, or failing that by
// the install's template. When neither names one, nothing is deleted, even if an AddonConfig with
// the usual name exists.
TEST_F(UpdateDeleteTest, DeleteFindsTheConfigInEffect) {
  struct Case {
    std::string label;
    Installed seed;
    std::string deleted;  // the AddonConfig expected gone; "" = none touched
    std::string log;      // a line expected in the log
  };
  const std::vector<Case> cases = {
      {"already gone", With([&](Installed& s) { s.config_object = ""; }), "",
       "AddonConfig prod-metrics under namespace ns1 has been deleted"},
      {"from the install's template", With([&](Installed& s) {
         s.config_name = std::nullopt;
         // The template holds no placeholders, so the name it yields is the text itself,
         // custom-cfg.
         s.name_template = "custom-cfg";
         s.config_object = "custom-cfg";
       }),
       "custom-cfg", "Waiting for deleting AddonConfig custom-cfg under namespace ns1"},
      {"none at all", With([&](Installed& s) { s.config_name = std::nullopt; }), "",
       "Checking and deleting AddonConfig"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ResetServer();
    SeedInstalled(c.seed);
    // The ClusterAddon goes in the first sleep, without regard to the install, since this test is
    // about the step after that wait.
    hook_clock_.hook = [&] {
      (void)server().RemoveObject(clienttest::AddonAPIVersion(), "ClusterAddon", "ns1", "prod-metrics");
    };
    ConsoleCapture console;
    base::Error err = NewQuibClient().DeleteInstalledAddon({"metrics", "prod", "ns1"});
    ASSERT_FALSE(err) << err.Text();
    EXPECT_THAT(console.err(), HasSubstr(c.log));
    if (c.deleted.empty()) {
      // With no AddonConfig removed there must be no wait for one either.
      EXPECT_THAT(console.err(), Not(HasSubstr("Waiting for deleting AddonConfig")));
    } else {
      EXPECT_FALSE(Stored("AddonConfig", c.deleted).has_value());
    }
    // "none at all" keeps the stored prod-metrics, which is not in effect.
    if (c.label == "none at all") {
      EXPECT_TRUE(Stored("AddonConfig", "prod-metrics").has_value());
      EXPECT_TRUE(RequestsOf("DELETE", "/addonconfigs/").empty());
    }
  }
}

// A dry run says what it would delete, and waits for nothing.
TEST_F(UpdateDeleteTest, DryRunDeletionSaysWhatWouldBeDone) {
  struct Case {
    clusterclient::DryRunMode mode;
    std::string config_object;  // the AddonConfig stored; "" = none
    // Compared for equality, so an extra line, such as a message about waiting, fails the case.
    std::string log;            // the whole console output
  };
  const std::vector<Case> cases = {
      {clusterclient::DryRunMode::kClient, "prod-metrics",
       "would delete AddonConfig prod-metrics under namespace ns1\n"},
      {clusterclient::DryRunMode::kServer, "prod-metrics",
       "would delete AddonConfig prod-metrics under namespace ns1\n"},
      // The server's dry run finds it gone already.
      {clusterclient::DryRunMode::kServer, "", "AddonConfig prod-metrics under namespace ns1 is already gone\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(clusterclient::DryRunModeName(c.mode)) + " " + c.config_object);
    ResetServer();
    SeedInstalled(With([&](Installed& s) { s.config_object = c.config_object; }));
    // Built by hand because the dry run has to be part of the options the client is created from.
    // The factory is still the fixture's, so a wait would show on hook_clock_.
    QuibClientOptions options;
    options.quibConfigDir = server().Path("quib");
    options.clusterKubeConfig = ClusterKubeConfig{kubeconfig(), kContextName};
    options.clusterClientFactory = factory_;
    options.dryRun = std::make_shared<clusterclient::DryRun>(c.mode);
    // The whole output is compared below, so the verbosity is set explicitly before the capture
    // begins.
    log::SetVerbosity(0);
    ConsoleCapture console;
    base::Error err = QuibClient::New(std::move(options)).DeleteInstalledAddon({"metrics", "prod", "ns1"});
    ASSERT_FALSE(err) << err.Text();
    EXPECT_EQ(console.err(), c.log);
    // The clock runs on across the cases, so zero here means that neither this case nor an earlier
    // one has slept.
    EXPECT_EQ(hook_clock_.slept(), std::chrono::seconds(0));
    EXPECT_TRUE(Stored("AddonInstall", "metrics-prod").has_value());
  }
}

TEST_F(UpdateDeleteTest, DeleteAddonConfigWithClusterClient) {
  auto client = ConnectHooked();
  ASSERT_NE(client, nullptr);
  // Clears the log after connecting, so requests made while setting up the client do not count
  // below.
  ASSERT_FALSE(server().ResetStats());
  // An empty name means there is no configuration to delete: success, and not a single request
  // sent.
  EXPECT_FALSE(DeleteAddonConfigWithClusterClient(*client, "", "ns1"));
  EXPECT_EQ(Requests("*"), 0);

  SeedAddonConfig("cfg", "ns1", Json{{"a", 1}});
  // Without a count the fault hits one request. The first deletion fails with it and leaves the
  // object stored; the same call made again further down goes through.
  ASSERT_FALSE(server().InjectFault(R"({"verb":"delete","path":"/apis/*/addonconfigs/cfg","action":"status",
                                       "code":500,"reason":"InternalError","message":"boom"})"));
  base::Error err = DeleteAddonConfigWithClusterClient(*client, "cfg", "ns1");
  EXPECT_THAT(err.Text(), StartsWith("unable to delete AddonConfig Resource cfg:ns1: failed to delete "));
  EXPECT_THAT(err.Text(), HasSubstr("boom"));
  EXPECT_TRUE(Stored("AddonConfig", "cfg").has_value());

  EXPECT_FALSE(DeleteAddonConfigWithClusterClient(*client, "cfg", "ns1"));
  EXPECT_FALSE(Stored("AddonConfig", "cfg").has_value());
  // A configuration that is already gone counts as success, so a deletion can be repeated after
  // being cut short.
  EXPECT_FALSE(DeleteAddonConfigWithClusterClient(*client, "cfg", "ns1"));  // already gone
}

// ---- The whole life of an install with the controller simulation ----

TEST_F(UpdateDeleteTest, InstallUpdateUpgradeDeleteWithTheControllers) {
  // Ties the controllers to the fake clock: they catch up in each sleep, so the waits below see
  // their work without real time passing.
  hook_clock_.LetControllersAct(&server());
  // Only the catalogue is seeded. The install, the ClusterAddon and the AddonConfig must come from
  // the client and the simulated controllers.
  SeedCatalogue();
  ASSERT_FALSE(server().SetSimulation(true));
  QuibClient quib = NewQuibClient();

  // Filled in by position: add-on, version, three fields left empty, cluster, namespace and the
  // values file. A change in the order of the struct's fields would shift these without an error
  // from the compiler where the types agree.
  CreateAddonInstallOptions create{"metrics", "1.0.0", "", "", "", "prod", "ns1", WriteFile("v1.yaml", "a: 1\n")};
  base::Error err = quib.CreateAddonInstall(create);
  ASSERT_FALSE(err) << err.Text();
  auto client = ConnectHooked();
  ASSERT_NE(client, nullptr);
  // Must come before the updates. A values update needs the configuration name in the
  // ClusterAddon's status, and an upgrade without force needs the add-on to be Ready.
  err = WaitAddonInstallReady(*client, create, std::chrono::seconds(600));
  ASSERT_FALSE(err) << err.Text();

  err = quib.UpdateAddonInstall(NewValues(WriteFile("v2.yaml", "a: 2\n")));
  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ((*Stored("AddonConfig", "prod-metrics"))["spec"]["values"], Plain({{"a", 2}}));

  // Sent without force, so it also shows that the add-on still counts as Ready after the change of
  // values.
  err = quib.UpdateAddonInstall(Upgrade("2.0.0"));
  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ((*Stored("AddonInstall", "metrics-prod"))["spec"]["releaseFilter"]["ref"]["name"], "metrics.2.0.0");

  // No hook is set here: the ClusterAddon has to be removed by the simulated controllers while the
  // deletion sleeps, or its wait would time out.
  err = quib.DeleteInstalledAddon({"metrics", "prod", "ns1"});
  ASSERT_FALSE(err) << err.Text();
  EXPECT_FALSE(Stored("AddonInstall", "metrics-prod").has_value());
  EXPECT_FALSE(Stored("ClusterAddon", "prod-metrics").has_value());
  EXPECT_FALSE(Stored("AddonConfig", "prod-metrics").has_value());
}

}  // namespace
}  // namespace addon::client
