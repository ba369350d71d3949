// Installing, updating and deleting an add-on with the built binary: the prompts on standard
// input, the success messages, the per-cluster audit log, the values file conversion (checked
// against kubectl's own YAML reading) and values files the command must refuse.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "common/tools.h"
#include "e2e/harness.h"

namespace addon::e2e {
namespace {

using ::testing::AllOf;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

class InstallTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = StartServer({ReadFileOr(ADDON_SOURCE_DIR "/tests/e2e/catalogue.json")}).release();
    ASSERT_NE(server_, nullptr);
  }
  static void TearDownTestSuite() { delete server_; }
  // The tests share the server: each leaves it as it found it.
  void TearDown() override { ASSERT_FALSE(server_->Rollback()); }

  void SetUp() override {
    ASSERT_FALSE(server_->ClearFaults());
    home_ = std::make_unique<Home>(*server_, "team-a");
  }

  codec::Json Get(const std::string& kind, const std::string& ns, const std::string& name) const {
    return GetObject(*server_, AddonAPI(), kind, ns, name);
  }

  // The platform removes a ClusterAddon moments after its install is deleted. Reads of
  // ClusterAddons are answered once the simulation has caught up with what came before them,
  // so the deletion wait of the binary finds the ClusterAddon gone at its first look, however
  // busy the machine, instead of waiting its 10 s interval.
  void LetClusterAddonReadsSettle() const {
    ASSERT_FALSE(
        server_->InjectFault(R"({"verb":"get","path":"/apis/*/clusteraddons/*","action":"settle","count":-1})"));
  }

  // GET requests for the object; a deletion wait that needs a second attempt makes one more.
  long Reads(const std::string& plural, const std::string& name) const {
    return server_->RequestCount("GET", "/apis/*/namespaces/*/" + plural + "/" + name).value_or(-1);
  }

  static testapiserver::TestApiServer* server_;
  std::unique_ptr<Home> home_;
};

testapiserver::TestApiServer* InstallTest::server_ = nullptr;

TEST_F(InstallTest, CreateUpdateDeleteLifecycle) {
  WriteText(home_->WorkPath("v1.yaml"), "replicas: 2\nimage:\n  tag: a\n");
  WriteText(home_->WorkPath("v2.yaml"), "replicas: 5\n");

  Outcome created =
      home_->Exec({"install", "create", "web", "--cluster-name", "c1", "-v", "1.0.0", "-f", "v1.yaml", "--yes"});
  ASSERT_EQ(created.code, 0) << created.err;
  EXPECT_EQ(created.out, "");
  EXPECT_EQ(created.err, "Addon 'web' is being installed in the cluster c1\n");
  codec::Json install = Get("AddonInstall", "team-a", "web-c1");
  ASSERT_TRUE(install.is_object());
  EXPECT_EQ(install["spec"]["addonRef"]["name"], "web");
  EXPECT_TRUE(SameJSON(Get("AddonConfig", "team-a", "c1-web")["spec"]["values"],
                       ParseOrNull(R"({"replicas":2,"image":{"tag":"a"}})")));
  ASSERT_TRUE(WaitForObject(*server_, AddonAPI(), "ClusterAddon", "team-a", "c1-web"));
  // Success removes the cluster's audit log.
  EXPECT_FALSE(Exists(home_->LogDir() + "/c1.log"));
  EXPECT_TRUE(Exists(home_->LogDir()));

  Outcome updated = home_->Exec({"install", "update", "web", "--cluster-name", "c1", "-f", "v2.yaml", "--yes"});
  ASSERT_EQ(updated.code, 0) << updated.err;
  EXPECT_THAT(updated.err, EndsWith("Addon 'web' in the cluster c1 is being updated \n"));
  EXPECT_TRUE(SameJSON(Get("AddonConfig", "team-a", "c1-web")["spec"]["values"], ParseOrNull(R"({"replicas":5})")));

  Outcome upgraded = home_->Exec({"install", "update", "web", "--cluster-name", "c1", "-v", "2.0.0", "--yes"});
  ASSERT_EQ(upgraded.code, 0) << upgraded.err;
  EXPECT_THAT(Get("AddonInstall", "team-a", "web-c1")["spec"].dump(), HasSubstr("2.0.0"));

  LetClusterAddonReadsSettle();
  ASSERT_FALSE(server_->ResetStats());
  Outcome deleted = home_->Exec({"install", "delete", "web", "--cluster-name", "c1", "--yes"});
  ASSERT_EQ(deleted.code, 0) << deleted.err;
  EXPECT_THAT(deleted.err, EndsWith("Addon 'web' installed in the cluster c1 has been deleted\n"));
  // One look at the install before its deletion; then each deletion wait (install,
  // ClusterAddon, config) found its object gone at its first look.
  EXPECT_EQ(Reads("addoninstalls", "web-c1"), 2) << "a deletion wait needed a second attempt";
  EXPECT_EQ(Reads("clusteraddons", "c1-web"), 1) << "a deletion wait needed a second attempt";
  EXPECT_EQ(Reads("addonconfigs", "c1-web"), 1) << "a deletion wait needed a second attempt";
  EXPECT_TRUE(Get("AddonInstall", "team-a", "web-c1").is_null());
  EXPECT_TRUE(Get("ClusterAddon", "team-a", "c1-web").is_null());
  EXPECT_TRUE(Get("AddonConfig", "team-a", "c1-web").is_null());
}

// New values are checked against the configuration schema of their release: each violation is
// a warning and the install goes on; --strict-values refuses before the question instead.
TEST_F(InstallTest, ValuesAreCheckedAgainstTheReleaseSchema) {
  WriteText(home_->WorkPath("bad.yaml"), "replicas: many\nimage:\n  tag: a\n  pullPolicy: Always\n");
  const std::string warnings =
      "Warning: values: replicas: Invalid value: \"string\": replicas in body must be of type integer: \"string\"\n"
      "Warning: values: unknown field \"image.pullPolicy\"\n";

  Outcome refused = home_->Exec(
      {"install", "create", "web", "--cluster-name", "c1", "-v", "1.0.0", "-f", "bad.yaml", "--strict-values"}, "y\n");
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err,
            "Error: the values of bad.yaml do not match the configuration schema of AddonRelease web-1.0.0: [replicas: "
            "Invalid value: \"string\": replicas in body must be of type integer: \"string\", unknown field "
            "\"image.pullPolicy\"]\n");
  EXPECT_TRUE(Get("AddonConfig", "team-a", "c1-web").is_null());
  EXPECT_TRUE(Get("AddonInstall", "team-a", "web-c1").is_null());

  Outcome warned =
      home_->Exec({"install", "create", "web", "--cluster-name", "c1", "-v", "1.0.0", "-f", "bad.yaml", "--yes"});
  ASSERT_EQ(warned.code, 0) << warned.err;
  EXPECT_EQ(warned.out, "");
  EXPECT_EQ(warned.err, warnings + "Addon 'web' is being installed in the cluster c1\n");
  EXPECT_EQ(Get("AddonConfig", "team-a", "c1-web")["spec"]["values"]["replicas"], "many");
}

// --diff prints the values in use against the new ones on standard output before the question.
TEST_F(InstallTest, UpdateDiffShowsTheValuesChangeBeforeTheQuestion) {
  WriteText(home_->WorkPath("v1.yaml"), "replicas: 2\nimage:\n  tag: a\n");
  WriteText(home_->WorkPath("v2.yaml"), "replicas: 5\nimage:\n  tag: a\n");
  Outcome created =
      home_->Exec({"install", "create", "web", "--cluster-name", "c1", "-v", "1.0.0", "-f", "v1.yaml", "--yes"});
  ASSERT_EQ(created.code, 0) << created.err;
  ASSERT_TRUE(WaitForObject(*server_, AddonAPI(), "ClusterAddon", "team-a", "c1-web"));

  Outcome declined =
      home_->Exec({"install", "update", "web", "--cluster-name", "c1", "-f", "v2.yaml", "--diff"}, "n\n");
  EXPECT_EQ(declined.code, 1);
  EXPECT_EQ(declined.out,
            "--- AddonConfig team-a/c1-web values (in use)\n"
            "+++ v2.yaml (new values)\n"
            "@@ -1,3 +1,3 @@\n"
            " image:\n"
            "   tag: a\n"
            "-replicas: 2\n"
            "+replicas: 5\n");
  EXPECT_THAT(declined.err,
              EndsWith("Updating installed addon 'web' for cluster 'c1'. Are you sure? [y/N]: Error: aborted\n"));
  EXPECT_EQ(Get("AddonConfig", "team-a", "c1-web")["spec"]["values"]["replicas"], 2);

  Outcome same = home_->Exec({"install", "update", "web", "--cluster-name", "c1", "-f", "v1.yaml", "--diff", "--yes"});
  ASSERT_EQ(same.code, 0) << same.err;
  EXPECT_EQ(same.out, "No differences between the values in use and the new values\n");
}

// The binary asks on standard error and reads the answer from standard input: a yes goes on,
// the end of input refuses. Which answers confirm is the prompt's own table (confirm_test.cc).
TEST_F(InstallTest, PromptIsAnsweredFromStandardInput) {
  struct Case {
    const char* input;  // nullptr: end of input
    const char* addon;
    bool confirms;
  };
  const Case cases[] = {{"y\n", "db", true}, {nullptr, "agent", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input ? c.input : "<end of input>");
    Outcome r = home_->Exec({"install", "create", c.addon, "--cluster-name", "c2", "-n", "team-b"}, c.input);
    const std::string prompt =
        std::string("Installing addon '") + c.addon + "' for cluster 'c2'. Are you sure? [y/N]: ";
    EXPECT_EQ(r.out, "");
    const bool exists = Get("AddonInstall", "team-b", std::string(c.addon) + "-c2").is_object();
    if (c.confirms) {
      EXPECT_EQ(r.code, 0) << r.err;
      EXPECT_EQ(r.err, prompt + "Addon '" + c.addon + "' is being installed in the cluster c2\n");
      EXPECT_TRUE(exists);
    } else {
      EXPECT_EQ(r.code, 1);
      EXPECT_EQ(r.err, prompt + "Error: aborted\n");
      EXPECT_FALSE(exists);
      // The log directory is made before the question; a refusal writes nothing to the audit log.
      EXPECT_TRUE(Exists(home_->LogDir()));
      EXPECT_EQ(ReadFileOr(home_->LogDir() + "/c2.log"), "");
    }
  }
}

TEST_F(InstallTest, AuditLogKeptAfterFailureAndLeftBySuccess) {
  const std::string audit = home_->LogDir() + "/c1.log";
  // The release does not exist: the operation fails after logging what it did.
  Outcome failed =
      home_->Exec({"install", "create", "web", "--cluster-name", "c1", "-v", "9.9.9", "--yes", "--verbose", "9"});
  EXPECT_EQ(failed.code, 1);
  EXPECT_THAT(failed.err, HasSubstr("Error: "));
  const std::string kept = ReadFileOr(audit);
  ASSERT_FALSE(kept.empty()) << "the audit log of the failed operation is missing";
  // Entries carry the header "Lmmdd hh:mm:ss.uuuuuu pid file:line] ", the process id right-aligned
  // in seven columns.
  EXPECT_THAT(kept.substr(0, kept.find('\n')),
              ::testing::MatchesRegex(
                  R"([IWEO][0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{6} [ 0-9]{6}[0-9] [^ ]+:[0-9]+\] .*)"));
  // The command's final error closes its record.
  EXPECT_THAT(kept, EndsWith("] command failed: " + failed.err.substr(failed.err.rfind("Error: ") + 7)));
  EXPECT_THAT(kept, HasSubstr("9.9.9"));
  EXPECT_TRUE(Get("AddonInstall", "team-a", "web-c1").is_null());

  // A success on the same cluster appends to the failure's record and leaves it in place.
  Outcome ok = home_->Exec({"install", "create", "web", "--cluster-name", "c1", "-v", "1.0.0", "--yes"});
  ASSERT_EQ(ok.code, 0) << ok.err;
  EXPECT_THAT(ReadFileOr(audit),
              AllOf(StartsWith(kept), HasSubstr("] Addon 'web' is being installed in the cluster c1\n")));

  LetClusterAddonReadsSettle();
  ASSERT_TRUE(WaitForObject(*server_, AddonAPI(), "ClusterAddon", "team-a", "c1-web"));
  Outcome cleanup = home_->Exec({"install", "delete", "web", "--cluster-name", "c1", "--yes"});
  ASSERT_EQ(cleanup.code, 0) << cleanup.err;
}

TEST_F(InstallTest, VerboseShowsDetailAndLogFileReceivesEntries) {
  const std::string log_file = home_->WorkPath("ops.log");
  Outcome quiet = home_->Exec({"install", "list", "--cluster-name", "c1"});
  Outcome verbose = home_->Exec({"install", "list", "--cluster-name", "c1", "--verbose", "9", "--log-file", log_file});
  ASSERT_EQ(quiet.code, 0) << quiet.err;
  ASSERT_EQ(verbose.code, 0) << verbose.err;
  EXPECT_EQ(quiet.err, "");
  EXPECT_NE(verbose.err, "") << "--verbose 9 showed no detail";
  // Each request is logged with the place in the transport that sent it.
  EXPECT_THAT(
      ReadFileOr(log_file),
      ::testing::ContainsRegex(R"(transport\.cc:[0-9]+\] GET https://127\.0\.0\.1:[0-9]+/apis/[^ ]+/clusteraddons )"
                               R"(200 in [0-9]+ milliseconds)"));
}

TEST_F(InstallTest, ValuesFileConversionMatchesKubectl) {
  const char values[] =
      "enabled: yes\n"
      "debug: off\n"
      "flags: [on, no, y, n, true, False, NO]\n"
      "octal: 010\n"
      "hex: 0x1F\n"
      "ratio: 1.50\n"
      "exp: 1e3\n"
      "quoted: \"yes\"\n"
      "version: 1.10\n"
      "nothing:\n"
      "tilde: ~\n"
      "nested:\n"
      "  list:\n"
      "  - a: 1\n"
      "  - text with: colon\n"
      "  block: |\n"
      "    two\n"
      "    lines\n";
  WriteText(home_->WorkPath("values.yaml"), values);
  Outcome r = home_->Exec({"install", "create", "web", "--cluster-name", "c2", "-n", "team-b", "-v", "1.0.0", "-f",
                           "values.yaml", "--yes"});
  ASSERT_EQ(r.code, 0) << r.err;
  codec::Json stored = Get("AddonConfig", "team-b", "c2-web")["spec"]["values"];
  ASSERT_TRUE(stored.is_object());
  EXPECT_EQ(stored["enabled"], true);
  EXPECT_EQ(stored["debug"], false);

  const std::string kubectl_path = testenv::KubectlPath();
  ADDON_REQUIRE_TOOL(kubectl_path);

  std::string document = Render(
      "apiVersion: @ADDON_GROUP@/v1alpha1\nkind: AddonConfig\nmetadata:\n  name: cross-check\n  namespace: team-b\n"
      "spec:\n  values:\n");
  std::string indented;
  for (const char* p = values; *p;) {
    const char* end = std::strchr(p, '\n');
    indented += "    " + std::string(p, end) + "\n";
    p = end + 1;
  }
  WriteText(home_->WorkPath("addonconfig.yaml"), document + indented);
  const std::string out = home_->WorkPath("kubectl.json");
  // kubectl keeps its cache in the home of the test, not in the one of the run.
  const std::string command = "HOME='" + home_->home() + "' " + kubectl_path + " --kubeconfig '" + home_->kubeconfig() +
                              "' create --dry-run=client -o json -f '" + home_->WorkPath("addonconfig.yaml") + "' > '" +
                              out + "' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << ReadFileOr(out);
  codec::Json theirs = ParseOrNull(ReadFileOr(out));
  ASSERT_TRUE(theirs.is_object()) << ReadFileOr(out);
  EXPECT_TRUE(SameJSON(stored, theirs["spec"]["values"]))
      << "ours:   " << stored.dump() << "\nkubectl: " << theirs["spec"]["values"].dump();
}

// Runs install create with each values file; every one must fail with its message and
// leave nothing behind on the cluster.
void ExpectRefused(const Home& home, const testapiserver::TestApiServer& server, const std::string& addon,
                   const std::string& version, const std::vector<std::pair<std::string, std::string>>& cases) {
  for (const auto& [file, message] : cases) {
    SCOPED_TRACE(file);
    Outcome r = home.Exec({"install", "create", addon, "--cluster-name", "c1", "-v", version, "-f", file, "--yes"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, AllOf(StartsWith("Error: "), HasSubstr(message), EndsWith("\n")));
    EXPECT_TRUE(GetObject(server, AddonAPI(), "AddonInstall", "team-a", addon + "-c1").is_null());
    EXPECT_TRUE(GetObject(server, AddonAPI(), "AddonConfig", "team-a", "c1-" + addon).is_null());
  }
}

TEST_F(InstallTest, RefusesBadValuesFiles) {
  WriteText(home_->WorkPath("broken.yaml"), "a: [1, 2\nb: {\n");
  WriteText(home_->WorkPath("dup.yaml"), "replicas: 1\nimage:\n  tag: a\nreplicas: 2\n");
  ExpectRefused(*home_, *server_, "db", "0.1.0",
                {{"missing.yaml",
                  "failed to convert config file missing.yaml to JSON values: could not read addon "
                  "config from file missing.yaml: open missing.yaml: no such file or directory"},
                 {"broken.yaml", "could not convert to json from yaml from file broken.yaml: yaml: line 1: "},
                 {"dup.yaml", "could not convert to json from yaml from file dup.yaml: "}});
}

// Values must be a mapping: a file without a document or holding a list is no configuration.
TEST_F(InstallTest, RefusesValuesFilesThatAreNotAMapping) {
  WriteText(home_->WorkPath("empty.yaml"), "");
  WriteText(home_->WorkPath("list.yaml"), "- a\n- b\n");
  ExpectRefused(*home_, *server_, "agent", "1.0.0", {{"empty.yaml", "empty.yaml"}, {"list.yaml", "list.yaml"}});
}

TEST_F(InstallTest, ChecksBeforeTheHandlerNeedNoConfiguration) {
  // Flag checks run before the active context is read.
  ::unlink((home_->home() + "/.config/plenx/config.yaml").c_str());
  Outcome r = home_->Exec({"install", "create", "web", "--values-config-file", "v.yaml", "--cluster-name", "c"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "Error: --values-config-file requires --addon-release-name or --version to be set\n");
  Outcome no_context = home_->Exec({"install", "list", "--cluster-name", "c1"});
  EXPECT_EQ(no_context.code, 1);
  EXPECT_EQ(no_context.err, "Error: no current context set\n");
}

}  // namespace
}  // namespace addon::e2e
