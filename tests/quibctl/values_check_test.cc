// New values checked against the release's configuration schema (warnings, or a refusal with
// StrictValues) and the diff of an update, over the real addon client and the test API server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "test_util.h"

namespace addon::quibctl {
namespace {

using client::clienttest::Json;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Installs and updates an add-on with a values file and checks two aids around the write: the
// comparison with the release's schema, and the diff between the values in use and the new ones.
// The scene is built in layers: SeedCatalogue offers two releases, and SeedInstalled adds a
// running install with stored values. Each test then calls the facade and compares the console,
// the diff stream and the stored AddonConfig. Violations are warnings that follow the question, or
// with StrictValues a refusal that precedes it. The diff goes to a stream of its own, so console
// texts can be compared exactly.
const char kPublicNs[] = "halvex-system-ruvo-public";

class ValuesCheckTest : public testing::FacadeSuite {
 protected:
  // Nothing here is required, so a file may leave fields out. Undeclared fields are not forbidden
  // by the schema either, but the check reports them.
  static Json Schema() {
    return Json::parse(R"({"type":"object","properties":{
        "replicas":{"type":"integer","maximum":10},
        "image":{"type":"object","properties":{"tag":{"type":"string"}}}}})");
  }
  // Cluster prod in ns1; metrics 1.0.0 with the schema above, 2.0.0 without a schema.
  void SeedCatalogue() {
    SeedCluster("prod", "ns1");
    SeedAddon("metrics", "Metrics");
    SeedRelease("metrics", "1.0.0", "metrics.1.0.0", Schema());
    // No schema argument: this is the release for which there is nothing to check against.
    SeedRelease("metrics", "2.0.0", "metrics.2.0.0");
  }
  // metrics 1.0.0 installed on prod with the values {replicas: 1, image: {tag: v1}}.
  void SeedInstalled() {
    // Two names are easy to mix up: the AddonInstall is metrics-prod, add-on first, while the
    // AddonConfig is prod-metrics, cluster first. The ClusterAddon ties them together and names
    // the release in use, which is where an update without a version finds its schema.
    SeedCatalogue();
    SeedAddonInstall("metrics", {"prod"}, "ns1", "", "prod-metrics");
    SeedClusterAddon({.cluster = "prod",
                      .addon = "metrics",
                      .namespace_ = "ns1",
                      .conditions = Json::array({Condition("Ready", "True")}),
                      .active_install = "metrics-prod",
                      .release = "metrics.1.0.0",
                      .config_name = "prod-metrics"});
    SeedAddonConfig("prod-metrics", "ns1", Json{{"replicas", 1}, {"image", {{"tag", "v1"}}}});
  }
  // Breaks the schema twice: replicas 11 is above the maximum of 10, and image.pull is not
  // declared. The tag is valid and must not be reported. Returns the path, which the refusal
  // messages quote.
  std::string BadValues() { return dir_.Write("values.yaml", "replicas: 11\nimage:\n  tag: v1\n  pull: Always\n"); }
  Json StoredValues() { return Stored("AddonConfig", "ns1", "prod-metrics")["spec"]["values"]; }

  // The limit comes first and the unknown field second. A strict refusal lists the same two
  // findings in the same order, joined in brackets.
  static constexpr const char* kWarnings =
      "Warning: values: replicas: Invalid value: 11: replicas in body should be less than or equal to 10\n"
      "Warning: values: unknown field \"image.pull\"\n";
};

TEST_F(ValuesCheckTest, InstallWarnsAboutEachViolationAndGoesOn) {
  SeedCatalogue();
  base::Error err = Facade("y\n")->InstallAddon({.AddonName = "metrics",
                                                 .ClusterName = "prod",
                                                 .Namespace = "ns1",
                                                 .ConfigFile = BadValues(),
                                                 .Version = "1.0.0"});
  ASSERT_FALSE(err) << err.Text();
  // The warnings directly follow the question, so they are printed after the answer has been read
  // and do not stop the install.
  EXPECT_EQ(log_.err.str(), std::string("Installing addon 'metrics' for cluster 'prod'. Are you sure? [y/N]: ") +
                                kWarnings + "Addon 'metrics' is being installed in the cluster prod\n");
  // The value above the maximum is stored as given, neither clamped nor dropped.
  EXPECT_EQ(StoredValues()["replicas"], 11);
  EXPECT_FALSE(Stored("AddonInstall", "ns1", "metrics-prod").is_null());
}

TEST_F(ValuesCheckTest, StrictInstallRefusesBeforeTheQuestionAndCreatesNothing) {
  SeedCatalogue();
  const std::string file = BadValues();
  // The y is there so that an accepted question could not be mistaken for the refusal: the schema
  // error has to come first.
  base::Error err = Facade("y\n")->InstallAddon({.AddonName = "metrics",
                                                 .ClusterName = "prod",
                                                 .Namespace = "ns1",
                                                 .ConfigFile = file,
                                                 .Version = "1.0.0",
                                                 .StrictValues = true});
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text(), "the values of " + file +
                            " do not match the configuration schema of AddonRelease metrics.1.0.0: [replicas: Invalid "
                            "value: 11: replicas in body should be less than or equal to 10, unknown field "
                            "\"image.pull\"]");
  EXPECT_THAT(log_.err.str(), Not(HasSubstr("Are you sure?")));
  EXPECT_TRUE(Stored("AddonConfig", "ns1", "prod-metrics").is_null());
  EXPECT_TRUE(Stored("AddonInstall", "ns1", "metrics-prod").is_null());
  // Stronger than the two lookups above: an object that was created and then removed again would
  // still have left a POST.
  EXPECT_EQ(Requests("/apis/*", "POST"), 0);
}

TEST_F(ValuesCheckTest, ValidValuesOrAReleaseWithoutSchemaPrintNothing) {
  SeedCatalogue();
  // 3 is within the maximum of 10, and the absent image is no violation.
  const std::string good = dir_.Write("good.yaml", "replicas: 3\n");
  base::Error err = Facade("")->InstallAddon({.AddonName = "metrics",
                                              .ClusterName = "prod",
                                              .Namespace = "ns1",
                                              .ConfigFile = good,
                                              .Version = "1.0.0",
                                              .SkipPrompt = true,
                                              .StrictValues = true});
  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ(log_.err.str(), "Addon 'metrics' is being installed in the cluster prod\n");

  // Starts from an empty store, so the second install does not meet the objects of the first.
  ResetServer();
  SeedCatalogue();
  log_.err.str("");
  // The same bad values pass even with StrictValues, because release 2.0.0 has no schema to hold
  // them against.
  err = Facade("")->InstallAddon({.AddonName = "metrics",
                                  .ClusterName = "prod",
                                  .Namespace = "ns1",
                                  .ConfigFile = BadValues(),
                                  .Version = "2.0.0",
                                  .SkipPrompt = true,
                                  .StrictValues = true});
  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ(log_.err.str(), "Addon 'metrics' is being installed in the cluster prod\n");
}

// A check that cannot run: with StrictValues a refusal that says why; without, nobody asked for
// it and nothing is said.
TEST_F(ValuesCheckTest, AnUnreadableSchemaIsARefusalWithStrictAndSilentWithout) {
  SeedCatalogue();
  // The fault stays for both installs below and hits just the reads of the definition that holds
  // the schema, so the rest of the install can go through.
  ASSERT_FALSE(server().InjectFault(R"({"verb":"get","path":"*/addonconfigdefinitions/*","action":"status",
                                        "code":403,"reason":"Forbidden","message":"no access","count":-1})"));
  base::Error err = Facade("")->InstallAddon({.AddonName = "metrics",
                                              .ClusterName = "prod",
                                              .Namespace = "ns1",
                                              .ConfigFile = BadValues(),
                                              .Version = "1.0.0",
                                              .SkipPrompt = true,
                                              .StrictValues = true});
  ASSERT_TRUE(err);
  EXPECT_THAT(err.Text(), StartsWith("the values of " + dir_.File("values.yaml") +
                                     " could not be checked against the configuration schema of AddonRelease "
                                     "metrics.1.0.0: failed to get AddonConfigDefinition"));
  // Being unable to check counts as a refusal here, so the install must not exist.
  EXPECT_TRUE(Stored("AddonInstall", "ns1", "metrics-prod").is_null());

  err = Facade("")->InstallAddon({.AddonName = "metrics",
                                  .ClusterName = "prod",
                                  .Namespace = "ns1",
                                  .ConfigFile = BadValues(),
                                  .Version = "1.0.0",
                                  .SkipPrompt = true});
  ASSERT_FALSE(err) << err.Text();
  // The console was not cleared between the two calls, so this also shows that the refused install
  // wrote nothing to it.
  EXPECT_EQ(log_.err.str(), "Addon 'metrics' is being installed in the cluster prod\n");
}

TEST_F(ValuesCheckTest, AValuesUpdateWithoutAKnownReleaseIsRefusedOnlyWithStrict) {
  // Brings the usual ClusterAddon, which the seeding below then states again with the same fields
  // except the release.
  SeedInstalled();
  // The platform has not named the release in use yet.
  SeedClusterAddon({.cluster = "prod",
                    .addon = "metrics",
                    .namespace_ = "ns1",
                    .conditions = Json::array({Condition("Ready", "True")}),
                    .active_install = "metrics-prod",
                    .config_name = "prod-metrics"});
  const std::string file = BadValues();
  base::Error err = Facade("")->UpdateAddon({.AddonName = "metrics",
                                             .ClusterName = "prod",
                                             .Namespace = "ns1",
                                             .ConfigFile = file,
                                             .SkipPrompt = true,
                                             .StrictValues = true});
  EXPECT_EQ(err.Text(), "the values of " + file +
                            " could not be checked against the configuration schema of the release in use: the "
                            "ClusterAddon prod-metrics under namespace ns1 does not name the AddonRelease in use");
  // The refusal came before the write: the seeded value 1 is still there and not the 11 of the
  // file.
  EXPECT_EQ(StoredValues()["replicas"], 1);

  log_.err.str("");
  // The same update without StrictValues goes through. The exact console text shows that neither
  // the violations nor the skipped check is mentioned.
  err = Facade("")->UpdateAddon(
      {.AddonName = "metrics", .ClusterName = "prod", .Namespace = "ns1", .ConfigFile = file, .SkipPrompt = true});
  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ(log_.err.str(),
            "Getting AddonConfig with name prod-metrics under namespace ns1\n"
            "Addon 'metrics' in the cluster prod is being updated \n");
  EXPECT_EQ(StoredValues()["replicas"], 11);
}

// The warning quotes the server's answer: its control characters are shown as escapes.
TEST_F(ValuesCheckTest, AWarningShowsTheServersControlCharactersAsEscapes) {
  // The validator quotes the schema's pattern as the server wrote it.
  SeedCluster("prod", "ns1");
  SeedAddon("metrics", "Metrics");
  // The raw string keeps the escapes as text, and the JSON parser turns them into real control
  // characters. The doubled backslash becomes a single one, which belongs to the pattern. The
  // value other does not match, so the warning has to quote the pattern.
  SeedRelease("metrics", "1.0.0", "metrics.1.0.0",
              Json::parse(R"({"type":"object","properties":{
                  "mode":{"type":"string","pattern":"^no\u001b]0;TITLE\u0007\u001b\\[2J\r access \u202e$"}}})"));
  base::Error err = Facade("")->InstallAddon({.AddonName = "metrics",
                                              .ClusterName = "prod",
                                              .Namespace = "ns1",
                                              .ConfigFile = dir_.Write("values.yaml", "mode: other\n"),
                                              .Version = "1.0.0",
                                              .SkipPrompt = true});
  ASSERT_FALSE(err) << err.Text();
  // This is a raw string as well, so it expects visible text: escape, bell and carriage return as
  // two hex digits, the direction override as a four-digit code. The pattern's own backslash is
  // left single.
  EXPECT_THAT(log_.err.str(), HasSubstr(R"(should match '^no\x1b]0;TITLE\x07\x1b\[2J\x0d access \u202e$')"));
  // The match above covers one place; this looks for a raw escape character in the whole console
  // text.
  EXPECT_EQ(log_.err.str().find('\x1b'), std::string::npos) << log_.err.str();
}

TEST_F(ValuesCheckTest, ValuesUpdateIsCheckedAgainstTheReleaseInUse) {
  SeedInstalled();
  // No version is given, so the schema is that of metrics.1.0.0, the release the ClusterAddon
  // names.
  base::Error err = Facade("")->UpdateAddon({.AddonName = "metrics",
                                             .ClusterName = "prod",
                                             .Namespace = "ns1",
                                             .ConfigFile = BadValues(),
                                             .SkipPrompt = true});
  ASSERT_FALSE(err) << err.Text();
  EXPECT_THAT(log_.err.str(), HasSubstr(kWarnings));
  EXPECT_EQ(StoredValues()["replicas"], 11);

  // Puts valid values back after the first update stored 11, so that the comparison at the end can
  // tell a refused update from one that was written.
  SeedAddonConfig("prod-metrics", "ns1", Json{{"replicas", 1}});
  err = Facade("y\n")->UpdateAddon({.AddonName = "metrics",
                                    .ClusterName = "prod",
                                    .Namespace = "ns1",
                                    .ConfigFile = BadValues(),
                                    .StrictValues = true});
  ASSERT_TRUE(err);
  EXPECT_THAT(err.Text(), HasSubstr("do not match the configuration schema of AddonRelease metrics.1.0.0"));
  // Compares the whole object, so a partial write, such as an added image, would show as well.
  EXPECT_EQ(StoredValues(), (Json{{"replicas", 1}}));
}

TEST_F(ValuesCheckTest, DiffOfValuesComesBeforeTheQuestion) {
  SeedInstalled();
  const std::string file = dir_.Write("new.yaml", "image:\n  tag: v1\nreplicas: 2\n");
  std::ostringstream out;
  // The answer is a refusal, so whatever is in out must have been written before the question was
  // answered.
  base::Error err = Facade("n\n")->UpdateAddon(
      {.AddonName = "metrics", .ClusterName = "prod", .Namespace = "ns1", .ConfigFile = file, .DiffOut = &out});
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text(), "aborted");
  // Both sides are printed in one normal form with sorted keys, image before replicas, although
  // the values were seeded the other way round. That gives three lines each, hence 1,3 on both
  // sides, and one changed line.
  EXPECT_EQ(out.str(),
            "--- AddonConfig ns1/prod-metrics values (in use)\n"
            "+++ " +
                file +
                " (new values)\n"
                "@@ -1,3 +1,3 @@\n"
                " image:\n"
                "   tag: v1\n"
                "-replicas: 1\n"
                "+replicas: 2\n");
  EXPECT_EQ(StoredValues()["replicas"], 1);

  // The same values: one line says so.
  out.str("");
  // Another key order and inline style, but equal data: the comparison is of values and not of the
  // file's text.
  const std::string same = dir_.Write("same.yaml", "replicas: 1\nimage: {tag: v1}\n");
  err = Facade("")->UpdateAddon({.AddonName = "metrics",
                                 .ClusterName = "prod",
                                 .Namespace = "ns1",
                                 .ConfigFile = same,
                                 .SkipPrompt = true,
                                 .DiffOut = &out});
  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ(out.str(), "No differences between the values in use and the new values\n");
}

// The values change under the user's eyes: refused by the server, the update reads again,
// finds other values than those the diff showed, and says so instead of overwriting them.
TEST_F(ValuesCheckTest, ValuesChangedAfterTheDiffAreNotOverwritten) {
  SeedInstalled();
  const std::string file = dir_.Write("new.yaml", "replicas: 2\n");
  // The first write is answered with a conflict, which sends the update back to read the object
  // again.
  ASSERT_FALSE(server().InjectFault(R"({"verb":"update","path":"*/addonconfigs/prod-metrics","action":"status",
                                        "code":409,"reason":"Conflict","message":"the object has been modified"})"));
  // Plays the other user: it stores 7, which is neither the 1 the diff started from nor the 2
  // being written, so the final check can tell the three apart.
  clock_.hook = [&] { SeedAddonConfig("prod-metrics", "ns1", Json{{"replicas", 7}}); };
  std::ostringstream out;
  base::Error err = Facade("y\n")->UpdateAddon(
      {.AddonName = "metrics", .ClusterName = "prod", .Namespace = "ns1", .ConfigFile = file, .DiffOut = &out});
  // The hook refers to this test's fixture and would store 7 again if the clock were used later.
  clock_.hook = nullptr;
  EXPECT_EQ(err.Text(),
            "AddonConfig prod-metrics under namespace ns1 was changed by someone else since it was read and the diff "
            "was shown; nothing was changed: run the command again to see the diff against its current state");
  EXPECT_THAT(out.str(), HasSubstr("+replicas: 2\n"));
  EXPECT_EQ(StoredValues(), (Json{{"replicas", 7}}));
}

// A dry run with a diff shows the diff only: no question, nothing recorded to send, nothing stored.
TEST_F(ValuesCheckTest, DryRunWithDiffShowsOnlyTheDiff) {
  SeedInstalled();
  const std::string file = dir_.Write("new.yaml", "image:\n  tag: v1\nreplicas: 2\n");
  for (clusterclient::DryRunMode mode : {clusterclient::DryRunMode::kClient, clusterclient::DryRunMode::kServer}) {
    SCOPED_TRACE(std::string(clusterclient::DryRunModeName(mode)));
    // A new recorder for each mode, so writes() starts empty. The test keeps its own share of it
    // to look at after the call.
    auto dry_run = std::make_shared<clusterclient::DryRun>(mode);
    std::ostringstream out;
    log_.err.str("");
    // The input says n: a question would end the run as aborted, while the dry run has to succeed
    // without reading it.
    base::Error err = Facade("n\n", dry_run)
                          ->UpdateAddon({.AddonName = "metrics",
                                         .ClusterName = "prod",
                                         .Namespace = "ns1",
                                         .ConfigFile = file,
                                         .DiffOut = &out});
    ASSERT_FALSE(err) << err.Text();
    EXPECT_THAT(out.str(), StartsWith("--- AddonConfig ns1/prod-metrics values (in use)\n"));
    EXPECT_THAT(out.str(), HasSubstr("+replicas: 2\n"));
    EXPECT_THAT(log_.err.str(), Not(HasSubstr("Are you sure?")));
    EXPECT_EQ(in_.tellg(), 0);
    EXPECT_TRUE(dry_run->writes().empty());
    EXPECT_EQ(StoredValues()["replicas"], 1);
  }
}

TEST_F(ValuesCheckTest, DiffReadsNothingMore) {
  SeedInstalled();
  const std::string file = dir_.Write("new.yaml", "replicas: 2\n");
  ASSERT_FALSE(server().ResetStats());
  ASSERT_FALSE(Facade("")->UpdateAddon(
      {.AddonName = "metrics", .ClusterName = "prod", .Namespace = "ns1", .ConfigFile = file, .SkipPrompt = true}));
  // The number of requests for a plain update, kept to compare with the same update when a diff is
  // asked for.
  const long without = AddonRequests();
  ASSERT_FALSE(server().ResetStats());
  std::ostringstream out;
  ASSERT_FALSE(Facade("")->UpdateAddon({.AddonName = "metrics",
                                        .ClusterName = "prod",
                                        .Namespace = "ns1",
                                        .ConfigFile = file,
                                        .SkipPrompt = true,
                                        .DiffOut = &out}));
  EXPECT_EQ(AddonRequests(), without);
  // The first update replaced the stored values with replicas 2 and dropped the image, so the
  // second finds the file and the store equal. The request count must match even then.
  EXPECT_THAT(out.str(), HasSubstr("No differences"));
}

TEST_F(ValuesCheckTest, DiffOfAnUpgradeShowsTheReleaseFilter) {
  SeedInstalled();
  std::ostringstream out;
  // Just the version is given and no values file, so the diff is about the install's releaseFilter
  // and not about the AddonConfig.
  base::Error err = Facade("y\n")->UpdateAddon(
      {.AddonName = "metrics", .ClusterName = "prod", .Namespace = "ns1", .Version = "2.0.0", .DiffOut = &out});
  ASSERT_FALSE(err) << err.Text();
  // The seeded install has no filter, so the old side is empty: 0,0 stands for no lines, and 1,3
  // for the three lines added. Version 2.0.0 appears as the name of its release, metrics.2.0.0.
  EXPECT_EQ(out.str(), std::string("--- AddonInstall ns1/metrics-prod releaseFilter (in use)\n"
                                   "+++ AddonInstall ns1/metrics-prod releaseFilter (new)\n"
                                   "@@ -0,0 +1,3 @@\n"
                                   "+ref:\n"
                                   "+  name: metrics.2.0.0\n"
                                   "+  namespace: ") +
                           kPublicNs + "\n");
  // After the y, the filter shown in the diff is the one the server holds.
  EXPECT_EQ(Stored("AddonInstall", "ns1", "metrics-prod")["spec"]["releaseFilter"]["ref"]["name"], "metrics.2.0.0");
}

}  // namespace
}  // namespace addon::quibctl
