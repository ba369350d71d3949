// Installation against the test API server: the objects created, their names, owner reference,
// release filter and configuration template; the release look-up; the failures that must leave
// nothing behind; and the readiness waits (on a fake clock, or a paced one where the controller
// simulation must get a chance to act).
#include "client/install.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "base/strings.h"
#include "client/quib_client.h"
#include "client_fixture.h"
#include "log/logger.h"

namespace addon::client {
namespace {

using clienttest::ClientSuite;
using clienttest::ConsoleCapture;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using Plain = nlohmann::json;  // key order does not matter when comparing stored objects
namespace v1 = apis::v1alpha1;

using clienttest::kClusterLabel;
using clienttest::kPublic;

// Fake time in which the controllers of the test server act: every sleep lasts until they have
// reacted to what the code under test did before it, however busy the machine is.
class ControllerClock : public base::Clock {
 public:
  explicit ControllerClock(const testapiserver::TestApiServer& server) : server_(server) {}
  std::chrono::steady_clock::time_point Now() override { return now_; }
  // Rounding up keeps a sleep shorter than one clusterclient::Duration tick from becoming zero, so
  // time moves forward on every positive sleep. Time is advanced before Settle, and no real
  // waiting is tied to the length asked for: a ten-minute sleep takes only as long as the server
  // needs to settle.
  void Sleep(std::chrono::nanoseconds ns) override {
    auto d = std::chrono::ceil<clusterclient::Duration>(ns);
    now_ += d;
    sleeps_ += 1;
    EXPECT_FALSE(server_.Settle());
  }
  int sleeps() const { return sleeps_; }

 private:
  // Held by reference, so the server must outlive the clock.
  const testapiserver::TestApiServer& server_;
  // Starting one hour after the epoch keeps the first reading distinct from a default-constructed
  // time_point.
  std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  int sleeps_ = 0;
};

// Common base of the install and wait tests. The helpers read objects straight from the test
// server and not through the client under test, so a mistake in how the client reads or writes
// cannot hide itself from the checks.
class InstallTest : public ClientSuite {
 protected:
  // Cluster prod in ns1; add-ons metrics and logging; two metrics releases with the same version
  // (a before b in list order), one with another version, and a logging release.
  void SeedCatalogue() {
    SeedCluster("prod", "ns1");
    SeedAddon("metrics", "Metrics");
    SeedAddon("logging", "Logging");
    SeedRelease("metrics", "1.2.0", "metrics.1.2.0-a");
    SeedRelease("metrics", "1.2.0", "metrics.1.2.0-b");
    SeedRelease("metrics", "2.0.0", "metrics.2.0.0");
    SeedRelease("logging", "1.0.0", "logging.1.0.0");
  }

  // Clusters belong to a different API group than the add-on kinds, so the version is chosen by
  // kind; any kind other than Cluster is looked up in the add-on group. A failed look-up of
  // whatever cause comes back as nullopt, which the tests read as "does not exist".
  std::optional<Plain> Stored(const std::string& kind, const std::string& ns, const std::string& name) {
    const std::string api_version =
        kind == "Cluster" ? std::string(apis::capi::kGroupVersion) : clienttest::AddonAPIVersion();
    auto text = server().GetObject(api_version, kind, ns, name);
    if (!text) return std::nullopt;
    return Plain::parse(*text);
  }

  // Takes no namespace, so an object created in the wrong one is counted as well. The size is the
  // number of objects only because the server answers with a JSON array. A failed listing returns
  // 0, but it also records a test failure, so it cannot pass for an empty server.
  size_t Count(const std::string& kind) {
    auto text = server().ListObjects(clienttest::AddonAPIVersion(), kind);
    EXPECT_TRUE(text.has_value()) << text.error().Text();
    return text ? Plain::parse(*text).size() : 0;
  }

  // The content has to agree with the values expected in CreatesInstallAndConfigAsAsked: a number,
  // and a nested map holding a string.
  std::string ValuesFile() { return WriteFile("values.yaml", "replicas: 2\nimage:\n  tag: v1\n"); }

  void ExpectNothingCreated() {
    EXPECT_EQ(Count("AddonInstall"), 0u);
    EXPECT_EQ(Count("AddonConfig"), 0u);
  }
};

// The spec is compared as a whole, so an unexpected key fails the test just as a missing one does.
// That is why an empty argument leaves its key out here instead of writing an empty string or
// null.
Plain ExpectedSpec(const std::string& release, const std::string& config) {
  // The JSON library turns a braced list of pairs that start with a string into an object. The
  // list of clusters therefore needs an explicit array call, while the doubled braces elsewhere
  // make objects.
  Plain spec = {{"addonRef", {{"name", "metrics"}}},
                {"clusters", Plain::array({{{"selector", {{"matchLabels", {{kClusterLabel, "prod"}}}}}}})},
                {"crossNamespaceSelection", "Blocked"}};
  if (!release.empty()) spec["releaseFilter"] = {{"ref", {{"name", release}, {"namespace", kPublic}}}};
  if (!config.empty()) spec["addonConfigNameTemplate"] = config;
  return spec;
}

TEST_F(InstallTest, CreatesInstallAndConfigAsAsked) {
  struct Case {
    std::string label;
    std::string version;
    std::string release_name;
    bool values;
    std::string want_release;  // empty: no release filter
    bool want_config;
  };
  // Traced for "version and values": 1.2.0 fits both metrics.1.2.0-a and metrics.1.2.0-b, the
  // first in list order wins, and the values file then yields the AddonConfig prod-metrics, which
  // the install names as its template. With "nothing", the install is still created but carries
  // neither filter nor template.
  const std::vector<Case> cases = {
      {"version", "1.2.0", "", false, "metrics.1.2.0-a", false},
      {"version and values", "1.2.0", "", true, "metrics.1.2.0-a", true},
      {"release name and values", "", "metrics.2.0.0", true, "metrics.2.0.0", true},
      {"release name", "", "metrics.2.0.0", false, "metrics.2.0.0", false},
      {"nothing", "", "", false, "", false},
      // A values file counts only together with a resolved release.
      {"values alone", "", "", true, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The cases all create metrics-prod in ns1, so without a fresh server the second one would
    // fail with "already exists".
    ResetServer();
    SeedCatalogue();
    // The expected owner reference needs the UID of the stored cluster, so it is read back here
    // and not written as a constant.
    auto cluster = Stored("Cluster", "ns1", "prod");
    ASSERT_TRUE(cluster.has_value());

    CreateAddonInstallOptions options;
    options.AddonName = "metrics";
    options.Version = c.version;
    options.AddonReleaseName = c.release_name;
    options.ClusterName = "prod";
    options.Namespace = "ns1";
    if (c.values) options.ConfigFile = ValuesFile();
    base::Error err = NewQuibClient().CreateAddonInstall(options);
    ASSERT_FALSE(err) << err.Text();

    // The two names are built in opposite order: the install is add-on then cluster
    // (metrics-prod), the configuration is cluster then add-on (prod-metrics).
    auto install = Stored("AddonInstall", "ns1", "metrics-prod");
    ASSERT_TRUE(install.has_value());
    EXPECT_EQ((*install)["spec"], ExpectedSpec(c.want_release, c.want_config ? "prod-metrics" : ""));
    const Plain& meta = (*install)["metadata"];
    // The whole array is compared, so a second owner or an additional field such as controller or
    // blockOwnerDeletion would fail here.
    EXPECT_EQ(meta["ownerReferences"], Plain::array({{{"apiVersion", "cluster.x-k8s.io/v1beta2"},
                                                      {"kind", "Cluster"},
                                                      {"name", "prod"},
                                                      {"uid", (*cluster)["metadata"]["uid"]}}}));
    EXPECT_FALSE(meta.contains("labels"));
    EXPECT_FALSE(meta.contains("annotations"));
    EXPECT_EQ(Count("AddonInstall"), 1u);

    // Both the look-up and the count are needed: the look-up proves the name and namespace, the
    // count proves that no other AddonConfig was made somewhere else.
    auto config = Stored("AddonConfig", "ns1", "prod-metrics");
    EXPECT_EQ(config.has_value(), c.want_config);
    EXPECT_EQ(Count("AddonConfig"), c.want_config ? 1u : 0u);
    if (config) {
      // The comparison is typed: replicas must arrive as the number 2, and the string "2" would
      // not be equal.
      EXPECT_EQ((*config)["spec"], Plain({{"values", {{"replicas", 2}, {"image", {{"tag", "v1"}}}}}}));
    }
  }
}

// The namespace is left empty in the options, and both objects must still land in ns1, where the
// cluster is also looked up.
TEST_F(InstallTest, EmptyNamespaceMeansTheContextNamespace) {
  SeedCatalogue();
  // Positional initialisation depends on the field order of CreateAddonInstallOptions: add-on
  // first, version second, release name third, cluster sixth, namespace seventh, values file
  // eighth. As the fields are strings, a changed order would still compile and quietly fill the
  // wrong ones.
  CreateAddonInstallOptions options{"metrics", "1.2.0", "", "", "", "prod", "", ValuesFile()};
  base::Error err = NewQuibClient().CreateAddonInstall(options);
  ASSERT_FALSE(err) << err.Text();
  EXPECT_TRUE(Stored("AddonInstall", "ns1", "metrics-prod").has_value());
  EXPECT_TRUE(Stored("AddonConfig", "ns1", "prod-metrics").has_value());
}

TEST_F(InstallTest, FailuresCreateNothing) {
  struct Case {
    std::string label;
    CreateAddonInstallOptions options;
    std::string want;  // the whole text, or its start when prefix
    bool prefix;
    // The default lets a case leave the flag out when its error does not stem from a "not found"
    // answer.
    bool not_found = false;
  };
  // This path is only composed and never written, so reading it has to fail.
  const std::string missing = server().Path("no-such-values.yaml");
  // The same key twice must be refused; taking the last value would silently drop a setting.
  const std::string dup = WriteFile("dup.yaml", "a: 1\na: 2\n");
  const std::string values = ValuesFile();
  // A prefix is compared where the rest of the text comes from the server, the file system or the
  // YAML parser. The blank before the colon in "failed to find AddonRelease : " is intended, as
  // the release name printed there is empty. Apart from the cases about the file itself, valid
  // values are supplied, so that a configuration created too early would show up.
  const std::vector<Case> cases = {
      {"no cluster",
       {"metrics", "1.2.0", "", "", "", "staging", "ns1", values},
       "failed to get cluster staging under namespace ns1: ",
       true,
       true},
      {"cluster in another namespace",
       {"metrics", "1.2.0", "", "", "", "prod", "ns2", values},
       "failed to get cluster prod under namespace ns2: ",
       true,
       true},
      {"no add-on",
       {"nope", "1.2.0", "", "", "", "prod", "ns1", values},
       "addon nope does not exist: unable to get the addon object nope: ",
       true,
       true},
      {"release of another add-on",
       {"metrics", "", "logging.1.0.0", "", "", "prod", "ns1", values},
       "failed to find AddonRelease logging.1.0.0: the addonRelease logging.1.0.0 doesn't match addon name metrics",
       false},
      {"no release with that version",
       {"metrics", "9.9.9", "", "", "", "prod", "ns1", values},
       "failed to find AddonRelease : cannot find addonRelease with addon name metrics and version 9.9.9",
       false},
      {"no release with that name",
       {"metrics", "", "ghost", "", "", "prod", "ns1", values},
       "failed to find AddonRelease ghost: unable to get AddonRelease with name ghost: ",
       true,
       true},
      {"values file missing",
       {"metrics", "1.2.0", "", "", "", "prod", "ns1", missing},
       "failed to convert config file " + missing + " to JSON values: could not read addon config from file " +
           missing + ": ",
       true},
      {"values file with a duplicate key",
       {"metrics", "1.2.0", "", "", "", "prod", "ns1", dup},
       "failed to convert config file " + dup + " to JSON values: could not convert to json from yaml from file " + dup,
       true},
  };
  // Seeding once is enough because no case may leave anything behind. If one does, the cases after
  // it fail in ExpectNothingCreated too, so the first failure reported is the one to look at.
  SeedCatalogue();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    base::Error err = NewQuibClient().CreateAddonInstall(c.options);
    ASSERT_TRUE(err);
    if (c.prefix) {
      EXPECT_THAT(err.Text(), StartsWith(c.want));
    } else {
      EXPECT_EQ(err.Text(), c.want);
    }
    // The "not found" kind must survive the wrapping of the error. Only a look-up of a single
    // object by name has it; a search by version that matches nothing says "cannot find" but is
    // not of that kind.
    EXPECT_EQ(base::IsNotFound(err), c.not_found) << err.Text();
    ExpectNothingCreated();
  }
}

// Only the server's "not found" makes an add-on absent; a refused read keeps its own words.
TEST_F(InstallTest, AnAddonThatMayNotBeReadIsNotCalledAbsent) {
  SeedCatalogue();
  // InjectFault returns an error of its own, so asserting on it keeps a malformed rule from
  // letting the test run without the fault. Only the read of this one add-on is refused; the
  // cluster look-up before it still succeeds.
  ASSERT_FALSE(server().InjectFault(R"({"verb":"get","path":"*/addons/metrics","action":"status","code":403,
      "reason":"Forbidden","message":"addons \"metrics\" is forbidden: User \"bob\" cannot get resource \"addons\""})"));
  base::Error err = NewQuibClient().CreateAddonInstall({"metrics", "1.2.0", "", "", "", "prod", "ns1", ""});
  EXPECT_EQ(err.Text(),
            "unable to read addon metrics: unable to get the addon object metrics: addons \"metrics\" is forbidden: "
            "User \"bob\" cannot get resource \"addons\"");
  ExpectNothingCreated();
}

// An owner reference without a UID cannot bind the install to its cluster. Valid values are passed
// along, so the final check also proves that the refusal comes before the AddonConfig is created.
TEST_F(InstallTest, ClusterWithoutUIDIsRefused) {
  SeedCatalogue();
  Seed({{"apiVersion", std::string(apis::capi::kGroupVersion)},
        {"kind", "Cluster"},
        {"metadata", {{"name", "bare"}, {"namespace", "ns1"}, {"uid", ""}}}});
  base::Error err = NewQuibClient().CreateAddonInstall({"metrics", "1.2.0", "", "", "", "bare", "ns1", ValuesFile()});
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text(), "retrieved cluster bare but it has no UID; cannot bind AddonInstall");
  ExpectNothingCreated();
}

// The two variants pin the order of creation. With values the AddonConfig comes first, so the
// second run already stops at prod-metrics; without values there is no such object and the run
// stops at the AddonInstall.
TEST_F(InstallTest, InstallingTwiceFailsAtTheFirstExistingObject) {
  for (bool with_values : {true, false}) {
    SCOPED_TRACE(with_values ? "with values" : "without values");
    ResetServer();
    SeedCatalogue();
    CreateAddonInstallOptions options{"metrics", "1.2.0", "", "", "", "prod", "ns1", with_values ? ValuesFile() : ""};
    ASSERT_FALSE(NewQuibClient().CreateAddonInstall(options));
    base::Error err = NewQuibClient().CreateAddonInstall(options);
    ASSERT_TRUE(err);
    EXPECT_TRUE(base::IsAlreadyExists(err)) << err.Text();
    if (with_values) {
      EXPECT_THAT(
          err.Text(),
          StartsWith(
              "failed to create AddonConfig prod-metrics under namespace ns1: error while creating object for "));
    } else {
      EXPECT_THAT(err.Text(), StartsWith("error while creating object for "));
      EXPECT_THAT(err.Text(), HasSubstr(" ns1/metrics-prod: "));
    }
    // The install of the first run must still be there after the second run has failed.
    EXPECT_EQ(Count("AddonInstall"), 1u);
  }
}

// An AddonConfig left behind by a failed install would make every retry fail with "already
// exists", so it goes again, and the error says so; but not when the install may exist after
// all (the answer was lost), since the install would then lose its values.
TEST_F(InstallTest, FailedInstallDeletesTheConfigItsRunCreated) {
  struct Case {
    std::string label;
    std::string faults;      // JSON array of fault rules
    bool install_exists;     // an AddonInstall metrics-prod without values is there beforehand
    std::string want_cause;  // in the error
    // Compared as the end of the text, because the note on what became of the configuration is
    // appended after the cause.
    std::string want_note;   // the error's end
    bool config_left;
    // Three states: true and false are checked against IsAlreadyExists, while nullopt skips the
    // check because either result is correct.
    std::optional<bool> already_exists = false;  // none: either
  };
  const std::string deleted =
      "; the AddonConfig prod-metrics under namespace ns1 created for it has been deleted again";
  // Each case lets the AddonConfig be created and makes the AddonInstall fail after it. In the
  // lost-answer case the server carries out the create and then drops the connection, so the
  // client sees a failure although the install exists and refers to prod-metrics. Deleting the
  // configuration is right in the other cases, and the last one makes that deletion fail as well.
  const std::vector<Case> cases = {
      {"admission denial",
       R"([{"verb":"create","path":"/apis/*/addoninstalls","action":"admission","name":"vaddon.example.com",
            "message":"not now"}])",
       false, "denied the request: not now", deleted, false},
      {"install already there", "[]", true, " ns1/metrics-prod: ", deleted, false, true},
      {"server error, install not created",
       R"([{"verb":"create","path":"/apis/*/addoninstalls","action":"status","code":500,"reason":"InternalError",
            "message":"try later"}])",
       false, "try later", deleted, false},
      {"answer lost after the install was created",
       R"([{"verb":"create","path":"/apis/*/addoninstalls","action":"drop","afterProcessing":true}])", false, "",
       // The connection may be retried, which then finds the install that the lost answer created.
       "; the AddonConfig prod-metrics under namespace ns1 created for it is kept, as the AddonInstall metrics-prod "
       "that exists uses it",
       true, std::nullopt},
      {"config cannot be deleted",
       R"([{"verb":"create","path":"/apis/*/addoninstalls","action":"admission","message":"not now"},
           {"verb":"delete","path":"/apis/*/addonconfigs/*","action":"status","code":500,"reason":"InternalError",
            "message":"disk full"}])",
       false, "denied the request: not now", "; delete it before retrying", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ResetServer();
    SeedCatalogue();
    // It has the same name as the install about to be created, which forces the conflict. It
    // refers to no configuration, so the AddonConfig made by this run can be deleted without harm
    // to it.
    if (c.install_exists) SeedAddonInstall("metrics", {"prod"}, "ns1", "metrics-prod");
    ASSERT_FALSE(server().InjectFault(c.faults));
    base::Error err = NewQuibClient().CreateAddonInstall({"metrics", "1.2.0", "", "", "", "prod", "ns1", ValuesFile()});
    ASSERT_TRUE(err);
    // An empty want_cause matches any text, so the lost-answer case makes no claim about the
    // cause.
    EXPECT_THAT(err.Text(), HasSubstr(c.want_cause));
    EXPECT_THAT(err.Text(), ::testing::EndsWith(c.want_note));
    // This asks whether an expectation is present, not whether it is true; the expected value is
    // read by the dereference below.
    if (c.already_exists) {
      EXPECT_EQ(base::IsAlreadyExists(err), *c.already_exists) << err.Text();
    }
    EXPECT_EQ(Stored("AddonConfig", "ns1", "prod-metrics").has_value(), c.config_left);
  }
  // An AddonConfig that was there before is not this run's: it stays whatever happens.
  ResetServer();
  SeedCatalogue();
  // The create of prod-metrics now collides with this object, so the run fails without having
  // created a configuration of its own, and its clean-up must not touch this one.
  SeedAddonConfig("prod-metrics", "ns1", codec::Json{{"replicas", 1}});
  ASSERT_TRUE(NewQuibClient().CreateAddonInstall({"metrics", "1.2.0", "", "", "", "prod", "ns1", ValuesFile()}));
  EXPECT_TRUE(Stored("AddonConfig", "ns1", "prod-metrics").has_value());
}

// The first half has the configuration turn up on the third read, the second half never. Time is
// fake, so the ten minutes cost no real waiting.
TEST_F(InstallTest, ConfigReadBackIsPolledEveryTenSecondsForTenMinutes) {
  SeedCatalogue();
  const std::string path = "/apis/*/namespaces/ns1/addonconfigs/prod-metrics";
  ASSERT_FALSE(
      server().InjectFault(R"({"verb":"get","path":")" + path +
                           R"(","action":"status","code":404,"reason":"NotFound","message":"not yet","count":2})"));
  base::Error err = NewQuibClient().CreateAddonInstall({"metrics", "1.2.0", "", "", "", "prod", "ns1", ValuesFile()});
  ASSERT_FALSE(err) << err.Text();
  // Two refused reads, each followed by a ten-second sleep, make 20 seconds; the third read
  // succeeds. The first read therefore happens without a sleep before it.
  EXPECT_EQ(clock_.slept(), std::chrono::seconds(20));
  EXPECT_TRUE(Stored("AddonInstall", "ns1", "metrics-prod").has_value());

  ResetServer();
  SeedCatalogue();
  ASSERT_FALSE(
      server().InjectFault(R"({"verb":"get","path":")" + path +
                           R"(","action":"status","code":404,"reason":"NotFound","message":"never","count":-1})"));
  // The slept time adds up over the whole test and already holds the 20 seconds from above, so
  // only the difference is compared.
  const auto before = clock_.slept();
  err = NewQuibClient().CreateAddonInstall({"metrics", "1.2.0", "", "", "", "prod", "ns1", ValuesFile()});
  ASSERT_TRUE(err);
  EXPECT_THAT(err.Text(), StartsWith("unable to get the AddonConfig prod-metrics under namespace ns1: "));
  EXPECT_THAT(err.Text(), HasSubstr("never"));
  // Ten minutes are 600 seconds; one interval of ten seconds either way leaves open whether the
  // last sleep before the deadline is taken.
  EXPECT_GE(clock_.slept() - before, std::chrono::seconds(590));
  EXPECT_LE(clock_.slept() - before, std::chrono::seconds(610));
  // The install is created only after its configuration could be read back, so giving up on the
  // read leaves no AddonInstall.
  EXPECT_EQ(Count("AddonInstall"), 0u);
}

TEST_F(InstallTest, GetAddonReleaseWithClusterClient) {
  SeedCatalogue();
  // Only the public namespace counts.
  Seed({{"apiVersion", clienttest::AddonAPIVersion()},
        {"kind", "AddonRelease"},
        {"metadata", {{"name", "metrics.3.0.0"}, {"namespace", "ns1"}}},
        {"spec", {{"addonRef", {{"name", "metrics"}}}, {"version", "3.0.0"}}}});
  struct Case {
    std::string release_name, addon, version;
    std::string want_name;  // empty: failure
    std::string want_error;
  };
  // With a release name, the add-on and version only verify the release found, and an empty one is
  // not checked. Without a name they are the search keys and an empty version is no wildcard: it
  // matches nothing, and the error ends in a blank where the version would stand. The add-on
  // "metric" shows that names are compared whole, not by prefix.
  const std::vector<Case> cases = {
      {"metrics.2.0.0", "metrics", "", "metrics.2.0.0", ""},
      {"metrics.2.0.0", "", "", "metrics.2.0.0", ""},
      {"metrics.2.0.0", "metrics", "2.0.0", "metrics.2.0.0", ""},
      {"metrics.2.0.0", "logging", "", "", "the addonRelease metrics.2.0.0 doesn't match addon name logging"},
      {"metrics.2.0.0", "metrics", "1.2.0", "", "the addonRelease metrics.2.0.0 doesn't match addon version 1.2.0"},
      {"", "metrics", "1.2.0", "metrics.1.2.0-a", ""},
      {"", "metrics", "2.0.0", "metrics.2.0.0", ""},
      {"", "metrics", "", "", "cannot find addonRelease with addon name metrics and version "},
      {"", "metrics", "3.0.0", "", "cannot find addonRelease with addon name metrics and version 3.0.0"},
      {"", "metric", "1.2.0", "", "cannot find addonRelease with addon name metric and version 1.2.0"},
  };
  // One client serves all cases, since the look-up only reads and leaves nothing for the next case
  // to trip over.
  auto client = Connect();
  ASSERT_NE(client, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.release_name + "|" + c.addon + "|" + c.version);
    auto release = GetAddonReleaseWithClusterClient(*client, c.release_name, c.addon, c.version);
    if (c.want_name.empty()) {
      ASSERT_FALSE(release.has_value());
      EXPECT_EQ(release.error().Text(), c.want_error);
    } else {
      ASSERT_TRUE(release.has_value()) << release.error().Text();
      EXPECT_EQ(release->metadata.name, c.want_name);
      EXPECT_EQ(release->metadata.namespace_, kPublic);
    }
  }

  // The release exists, but in ns1, so the look-up by name must report it as not found.
  auto missing = GetAddonReleaseWithClusterClient(*client, "metrics.3.0.0", "metrics", "");
  ASSERT_FALSE(missing.has_value());
  EXPECT_THAT(missing.error().Text(), StartsWith("unable to get AddonRelease with name metrics.3.0.0: "));
  EXPECT_TRUE(base::IsNotFound(missing.error()));

  // Injected last, because the fault would also break the cases above that search by version. The
  // empty release name in the call below is what leads to the listing.
  ASSERT_FALSE(server().InjectFault(R"({"verb":"list","path":"/apis/*/addonreleases","action":"status","code":500,
                                       "reason":"InternalError","message":"boom"})"));
  auto listed = GetAddonReleaseWithClusterClient(*client, "", "metrics", "1.2.0");
  ASSERT_FALSE(listed.has_value());
  EXPECT_THAT(listed.error().Text(), StartsWith("when listing AddonReleases: failed to list "));
}

TEST(ComposeAddonInstallObject, WritesOnlyWhatIsGiven) {
  // The version and the values file path leave no trace of their own in the result: the release is
  // referred to by name and namespace, the configuration by its name.
  v1::AddonInstall full = composeAddonInstallObject("metrics", "1.2.0", "metrics.1.2.0", "pub", "prod-metrics", "prod",
                                                    "ns1", "values.yaml");
  auto meta = codec::EncodeJSON(ToJSON(full.metadata));
  ASSERT_TRUE(meta.has_value());
  // Comparing the encoded text, unlike the comparisons of stored objects above, also fixes the
  // order of the keys and the explicit null for creationTimestamp.
  EXPECT_EQ(*meta, R"({"name":"metrics-prod","namespace":"ns1","creationTimestamp":null})");
  auto spec = codec::EncodeJSON(ToJSON(full.spec));
  ASSERT_TRUE(spec.has_value());
  EXPECT_EQ(*spec, R"({"addonRef":{"name":"metrics"},"clusters":[{"selector":{"matchLabels":{")" + kClusterLabel +
                       R"(":"prod"}}}],"crossNamespaceSelection":"Blocked","addonConfigNameTemplate":"prod-metrics",)"
                       R"("releaseFilter":{"ref":{"name":"metrics.1.2.0","namespace":"pub"}}})");

  // No release name: no filter, even with a namespace; no configuration name: no template.
  v1::AddonInstall bare = composeAddonInstallObject("metrics", "1.2.0", "", "pub", "", "prod", "ns1", "values.yaml");
  EXPECT_FALSE(bare.spec.release_filter.has_value());
  EXPECT_FALSE(bare.spec.addon_config_name_template.has_value());
  // Composing does not set the owner, as the cluster's UID is not among the arguments; the stored
  // install in the tests above does carry one.
  EXPECT_TRUE(bare.metadata.owner_references.empty());
  EXPECT_FALSE(bare.spec.paused);
  EXPECT_TRUE(bare.spec.stop_matching_behavior.empty());

  EXPECT_EQ(getAddonInstallName("metrics", "prod"), "metrics-prod");
}

// ---- Readiness checks and waits ----

apis::meta::Condition Cond(const std::string& type, const std::string& status, const std::string& message = "",
                           int64_t observed_generation = 0) {
  // The default observed generation of 0 equals the default generation in the cases below, so a
  // condition counts as current unless a case sets both numbers.
  apis::meta::Condition c;
  c.type = type;
  c.status = status;
  c.message = message;
  c.observed_generation = observed_generation;
  return c;
}

// One list of conditions is given to all three checks: the install looks at Reconciled, the
// ClusterAddon and the AddonConfig look at Ready. A status of Unknown is reported like False, with
// the condition's message as the reason.
TEST(VerifyChecks, DecideOnTheFirstConditionOfTheirType) {
  struct Case {
    std::vector<apis::meta::Condition> conditions;
    std::string install_error, cluster_addon_error, config_error;
    int64_t generation = 0;
  };
  // In the third case Ready is False first and True later, and the earlier entry decides, so the
  // check fails with "first". In the fifth the object is at generation 2 while the conditions
  // observed 1, so even Reconciled True only means waiting. The last case accepts observed
  // generations 2 and 3 for generation 2: equal or newer is current.
  const std::vector<Case> cases = {
      {{Cond("Reconciled", "True"), Cond("Ready", "True")}, "", "", ""},
      {{Cond("Ready", "False", "bad values"), Cond("Reconciled", "Unknown", "later")},
       "failed to deploy AddonInstall x, reason: later",
       "failed to deploy ClusterAddon: x, reason: bad values",
       "failed to deploy AddonConfig: x, reason: bad values"},
      {{Cond("Ready", "False", "first"), Cond("Ready", "True"), Cond("Reconciled", "False", "r1"),
        Cond("Reconciled", "True")},
       "failed to deploy AddonInstall x, reason: r1",
       "failed to deploy ClusterAddon: x, reason: first",
       "failed to deploy AddonConfig: x, reason: first"},
      {{},
       "waiting for AddonInstall 'x' to be ready",
       "waiting for ClusterAddon 'x' to be ready",
       "waiting for AddonConfig 'x' to be ready"},
      // A verdict on an older generation is no verdict on the change just made (an update).
      {{Cond("Reconciled", "True", "", 1), Cond("Ready", "False", "old failure", 1)},
       "waiting for AddonInstall 'x' to be ready",
       "waiting for ClusterAddon 'x' to be ready",
       "waiting for AddonConfig 'x' to be ready",
       2},
      {{Cond("Reconciled", "True", "", 2), Cond("Ready", "True", "", 3)}, "", "", "", 2},
  };
  for (const Case& c : cases) {
    v1::AddonInstall install;
    install.metadata.name = "x";
    install.metadata.generation = c.generation;
    install.status.conditions = c.conditions;
    v1::ClusterAddon cluster_addon;
    cluster_addon.metadata.name = "x";
    cluster_addon.metadata.generation = c.generation;
    cluster_addon.status.conditions = c.conditions;
    v1::AddonConfig config;
    config.metadata.name = "x";
    config.metadata.generation = c.generation;
    config.status.conditions = c.conditions;
    // Success is an error with empty text, which is why the ready cases expect "".
    EXPECT_EQ(VerifyAddonInstallReconciled(install).Text(), c.install_error);
    EXPECT_EQ(VerifyClusterAddonReady(cluster_addon).Text(), c.cluster_addon_error);
    EXPECT_EQ(VerifyAddonConfigReady(config).Text(), c.config_error);
  }

  // The checks accept any object type and report a wrong one as an error that names both the type
  // and the check.
  EXPECT_EQ(VerifyAddonInstallReconciled(v1::AddonConfig{}).Text(),
            "invalid type: *v1alpha1.AddonConfig during VerifyAddonInstallReconciled");
  EXPECT_EQ(VerifyClusterAddonReady(v1::AddonInstall{}).Text(),
            "invalid type: *v1alpha1.AddonInstall during VerifyClusterAddonReady");
  EXPECT_EQ(VerifyAddonConfigReady(v1::ClusterAddon{}).Text(),
            "invalid type: *v1alpha1.ClusterAddon during VerifyAddonConfigReady");
}

// Here the conditions are written straight into the stored objects, so a stage can be held in a
// chosen state for as long as the wait lasts. Only the last test turns the controller simulation
// on.
class WaitTest : public InstallTest {
 protected:
  // The objects of an installed metrics on prod with the given readiness.
  void SeedInstalled(const std::string& reconciled, const std::string& ready, const std::string& config_ready,
                     bool with_config = true) {
    SeedCluster("prod", "ns1");
    Seed({{"apiVersion", clienttest::AddonAPIVersion()},
          {"kind", "AddonInstall"},
          {"metadata", Meta("metrics-prod", "ns1")},
          {"spec", {{"addonRef", {{"name", "metrics"}}}}},
          {"status", {{"conditions", clienttest::Json::array({Condition("Reconciled", reconciled)})}}}});
    ClusterAddonSeed ca;
    ca.cluster = "prod";
    ca.addon = "metrics";
    ca.conditions = clienttest::Json::array({Condition("Ready", ready)});
    ca.active_install = "metrics-prod";
    // The AddonConfig below is seeded in either case. Without this reference it exists but is not
    // in effect for the ClusterAddon, which is the situation NoConfigInEffectSkipsTheConfigWait
    // needs.
    if (with_config) ca.config_name = "prod-metrics";
    SeedClusterAddon(ca);
    Seed({{"apiVersion", clienttest::AddonAPIVersion()},
          {"kind", "AddonConfig"},
          {"metadata", Meta("prod-metrics", "ns1")},
          {"spec", {{"values", {{"a", 1}}}}},
          {"status", {{"conditions", clienttest::Json::array({Condition("Ready", config_ready)})}}}});
  }

  // No values file is given, and yet the AddonConfig is waited for in ReadyInstallNeedsNoSleep:
  // what counts is the configuration the ClusterAddon names, not the options.
  const CreateAddonInstallOptions options_{"metrics", "", "", "", "", "prod", "ns1", ""};
  const clusterclient::Duration timeout_ = std::chrono::seconds(60);
};

TEST_F(WaitTest, ReadyInstallNeedsNoSleep) {
  SeedInstalled("True", "True", "True");
  auto client = Connect();
  ASSERT_NE(client, nullptr);
  // The capture has to exist before the wait starts, as the progress lines are written during it.
  ConsoleCapture console;
  base::Error err = WaitAddonInstallReady(*client, options_, timeout_);
  ASSERT_FALSE(err) << err.Text();
  // Every stage checks its object before it sleeps, so objects that are ready already cost no
  // time.
  EXPECT_EQ(clock_.slept(), clusterclient::Duration(0));
  EXPECT_THAT(console.err(), HasSubstr("Waiting for AddonInstall name metrics-prod:ns1 Reconciled successfully"));
  EXPECT_THAT(console.err(), HasSubstr("Waiting for ClusterAddon name prod-metrics:ns1 to be ready"));
  EXPECT_THAT(console.err(), HasSubstr("Waiting for AddonConfig name prod-metrics:ns1 to be ready"));
  EXPECT_THAT(console.err(), HasSubstr("Addon metrics is installed successfully in the cluster prod:ns1"));
}

TEST_F(WaitTest, EachStageFailsWithItsMessageAfterTheTimeout) {
  struct Case {
    std::string label;
    std::string reconciled, ready, config_ready;
    bool with_config;
    std::string want;
  };
  // The stages run in the order install, ClusterAddon, configuration, so each case leaves the
  // earlier ones at True to reach the stage it is about. The expected texts end in "reason: "
  // because the seeded conditions carry no message.
  const std::vector<Case> cases = {
      {"install failed", "False", "True", "True", true,
       "unable to wait for AddonInstall to be ReconcileSucceeded: failed to deploy AddonInstall metrics-prod, "
       "reason: "},
      {"ClusterAddon not ready", "True", "False", "True", true,
       "unable to wait for ClusterAddon to be Ready: failed to deploy ClusterAddon: prod-metrics, reason: "},
      {"config not ready", "True", "True", "Unknown", true,
       "unable to wait for AddonConfig to be Ready: failed to deploy AddonConfig: prod-metrics, reason: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ResetServer();
    SeedInstalled(c.reconciled, c.ready, c.config_ready, c.with_config);
    auto client = Connect();
    ASSERT_NE(client, nullptr);
    const auto before = clock_.slept();
    base::Error err = WaitAddonInstallReady(*client, options_, timeout_);
    EXPECT_EQ(err.Text(), c.want);
    // A False condition does not end the wait early, since a controller may still recover; the
    // stage is polled until the timeout and then returns the error of its last check. One interval
    // either way is allowed for the final sleep.
    EXPECT_GE(clock_.slept() - before, timeout_ - kAddonWaitInterval);
    EXPECT_LE(clock_.slept() - before, timeout_ + kAddonWaitInterval);
  }
}

TEST_F(WaitTest, NoConfigInEffectSkipsTheConfigWait) {
  SeedInstalled("True", "True", "False", /*with_config=*/false);
  auto client = Connect();
  ASSERT_NE(client, nullptr);
  // The seeded configuration is not ready, so success here proves that it was not looked at.
  EXPECT_FALSE(WaitAddonInstallReady(*client, options_, timeout_));
}

// First nothing is installed, then the AddonInstall is there and reconciled but has no
// ClusterAddon.
TEST_F(WaitTest, MissingObjects) {
  SeedCluster("prod", "ns1");
  auto client = Connect();
  ASSERT_NE(client, nullptr);
  base::Error err = WaitAddonInstallReady(*client, options_, timeout_);
  EXPECT_THAT(err.Text(), StartsWith("unable to wait for AddonInstall to be ReconcileSucceeded: "));
  // The missing install must still be recognisable as "not found" through the text put in front of
  // it.
  EXPECT_TRUE(base::IsNotFound(err));

  Seed({{"apiVersion", clienttest::AddonAPIVersion()},
        {"kind", "AddonInstall"},
        {"metadata", Meta("metrics-prod", "ns1")},
        {"spec", {{"addonRef", {{"name", "metrics"}}}}},
        {"status", {{"conditions", clienttest::Json::array({Condition("Reconciled", "True")})}}}});
  err = WaitAddonInstallReady(*client, options_, timeout_);
  EXPECT_EQ(err.Text(),
            "unable to find ClusterAddon: clusterAddon for addon metrics installed in the cluster prod not found: "
            "0 ClusterAddons found with addon name metrics for cluster prod");
}

TEST_F(WaitTest, InstallBecomesReadyThroughTheControllers) {
  // The poller keeps a pointer to this clock, so the clock is declared first and is destroyed
  // after it.
  ControllerClock clock(server());
  clusterclient::Poller poller(&clock);
  factory_ = std::make_shared<clienttest::TestClusterClientFactory>(&poller);
  SeedCatalogue();
  // The controllers start only once the catalogue is complete, so they never act on a half-seeded
  // one.
  ASSERT_FALSE(server().SetSimulation(true));
  CreateAddonInstallOptions options{"metrics", "1.2.0", "", "", "", "prod", "ns1", ValuesFile()};
  base::Error err = NewQuibClient().CreateAddonInstall(options);
  ASSERT_FALSE(err) << err.Text();

  clusterclient::Options client_options;
  // The wait uses a client built here, which needs the same poller: its sleeps are what give the
  // controllers time to react and what the clock counts.
  client_options.poller = &poller;
  auto client = clusterclient::NewClient(kubeconfig(), kContextName, client_options);
  ASSERT_TRUE(client.has_value()) << client.error().Text();
  err = WaitAddonInstallReady(**client, options, std::chrono::seconds(600));
  ASSERT_FALSE(err) << err.Text();
  // The controllers answer the install in one pass: the wait looked twice at most.
  EXPECT_LE(clock.sleeps(), 1);
  auto cluster_addon = Stored("ClusterAddon", "ns1", "prod-metrics");
  ASSERT_TRUE(cluster_addon.has_value());
  // Both releases with version 1.2.0 would fit; the one chosen at installation, first in list
  // order, must be the one that takes effect.
  EXPECT_EQ((*cluster_addon)["status"]["releaseRef"]["name"], "metrics.1.2.0-a");
}

}  // namespace
}  // namespace addon::client
