// Migrating a kapp-controller PackageInstall of a workload cluster to an add-on of the
// management cluster, across two test API servers.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.h"

namespace addon::e2e {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The add-on that takes over, with a release whose schema accepts the PackageInstall's values.
const char kLoggingCatalogue[] = R"([
  {"apiVersion": "@ADDON_GROUP@/v1alpha1", "kind": "Addon",
   "metadata": {"name": "logging", "namespace": "halvex-system-ruvo-public"},
   "spec": {"description": "Log shipping", "displayName": "Logging"}},
  {"apiVersion": "@ADDON_GROUP@/v1alpha1", "kind": "AddonConfigDefinition",
   "metadata": {"name": "logging-config", "namespace": "halvex-system-ruvo-public"},
   "spec": {"schema": {"openAPIV3Schema": {"type": "object", "x-kubernetes-preserve-unknown-fields": true,
     "properties": {"level": {"type": "string", "enum": ["debug", "info", "warn", "error"]}}}}}},
  {"apiVersion": "@ADDON_GROUP@/v1alpha1", "kind": "AddonRelease",
   "metadata": {"name": "logging-2.0.0", "namespace": "halvex-system-ruvo-public",
                "labels": {"@ADDON_LABEL_PREFIX@/addon-release-version": "2.0.0"}},
   "spec": {"addonRef": {"name": "logging"}, "version": "2.0.0",
            "package": {"refName": "logging.example.com", "version": "2.0.0"},
            "addonConfigDefinitionRef": {"name": "logging-config", "namespace": "halvex-system-ruvo-public"}}}
])";

class MigrateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    management_ = StartServer({ReadFileOr(ADDON_SOURCE_DIR "/tests/e2e/catalogue.json"), kLoggingCatalogue});
    ASSERT_NE(management_, nullptr);
    // The workload cluster of the demo: a reconciled PackageInstall "logging" in "packages" with
    // its values secret, app ConfigMaps, change records, service account and RBAC objects.
    workload_ = StartServer({ReadFileOr(ADDON_SOURCE_DIR "/tests/demo/workload.json")});
    ASSERT_NE(workload_, nullptr);
    home_ = std::make_unique<Home>(*management_, "team-a");

    // Cluster API keeps the workload cluster's kubeconfig in the secret "<cluster>-kubeconfig".
    testapiserver::KubeconfigOptions kc;
    kc.context = "c1-admin@c1";
    kc.cluster = "c1";
    kc.user = "c1-admin";
    const std::string path = home_->WorkPath("workload.kubeconfig");
    ASSERT_TRUE(workload_->WriteKubeconfig(path, kc));
    ASSERT_FALSE(management_->Seed(
        R"({"apiVersion":"v1","kind":"Secret","metadata":{"name":"c1-kubeconfig","namespace":"team-a",)"
        R"("labels":{"cluster.x-k8s.io/cluster-name":"c1"}},"type":"cluster.x-k8s.io/secret",)"
        R"("data":{"value":")" +
        testapiserver::Base64(ReadFileOr(path)) + R"("}})"));
    // kapp-controller answers within moments: reads of PackageInstalls are answered once the
    // simulation has caught up with what came before them, so the wait of the binary after its
    // patch succeeds at its first look, however busy the machine.
    ASSERT_FALSE(
        workload_->InjectFault(R"({"verb":"get","path":"/apis/packaging.carvel.dev/*","action":"settle","count":-1})"));
  }

  std::unique_ptr<testapiserver::TestApiServer> management_, workload_;
  std::unique_ptr<Home> home_;
};

TEST_F(MigrateTest, HandsThePackageInstallOverToAnAddon) {
  Outcome r = home_->Exec({"install", "migrate", "logging", "--addon-name", "logging", "--version", "2.0.0",
                           "--cluster-name", "c1", "--yes"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err,
              AllOf(HasSubstr("No --config-file specified. Using data values from the legacy PackageInstall resource."),
                    HasSubstr("Migrating the installed PackageInstall 'logging' for cluster 'c1'. Proceeding "
                              "automatically (--yes flag set)."),
                    HasSubstr("PackageInstall 'logging' in the cluster c1 is being migrated \n")));
  // One look at the PackageInstall before the patch, one by the wait after it.
  EXPECT_EQ(workload_->RequestCount("GET", "/apis/packaging.carvel.dev/*/packageinstalls/logging").value_or(-1), 2)
      << "the wait needed a second attempt";

  // The add-on carries the PackageInstall's values; the PackageInstall and its leftovers are gone
  // from the workload cluster, its app ConfigMap lives on under the new name.
  codec::Json config = GetObject(*management_, AddonAPI(), "AddonConfig", "team-a", "c1-logging");
  EXPECT_EQ(config["spec"]["values"]["level"], "warn") << config.dump();
  EXPECT_TRUE(GetObject(*management_, AddonAPI(), "AddonInstall", "team-a", "logging-c1").is_object());
  EXPECT_TRUE(WaitForObjectGone(*workload_, "packaging.carvel.dev/v1alpha1", "PackageInstall", "packages", "logging"));
  EXPECT_TRUE(GetObject(*workload_, "v1", "ConfigMap", "halvex-system-quib", "c1-logging.app").is_object());
  for (const char* name : {"logging.app", "logging.app-change-1", "logging.app-change-2"}) {
    EXPECT_TRUE(GetObject(*workload_, "v1", "ConfigMap", "packages", name).is_null()) << name;
  }
  EXPECT_TRUE(GetObject(*workload_, "v1", "ConfigMap", "packages", "audit-logging.app-change-1").is_object());
  EXPECT_TRUE(GetObject(*workload_, "v1", "Secret", "packages", "logging-packages-values").is_null());
  EXPECT_FALSE(Exists(home_->LogDir() + "/c1.log"));

  Outcome list = home_->Exec({"install", "list", "--cluster-name", "c1", "-o", "json"});
  ASSERT_EQ(list.code, 0) << list.err;
  EXPECT_THAT(list.out, HasSubstr(R"("addonName": "logging")"));
}

TEST_F(MigrateTest, QuestionsAndRefusal) {
  // Without --version and without a values file there are three questions; refusing the first
  // ends the migration before anything changes, and the audit log stays.
  Outcome r = home_->Exec({"install", "migrate", "logging", "--addon-name", "logging", "--cluster-name", "c1"}, "n\n");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err,
            "No --version or --addon-release-name provided. Data values will NOT be validated against any AddonRelease "
            "schema.\nDo you want to continue without schema validation? [y/N]: Error: aborted\n");
  EXPECT_TRUE(
      GetObject(*workload_, "packaging.carvel.dev/v1alpha1", "PackageInstall", "packages", "logging").is_object());
  EXPECT_TRUE(GetObject(*management_, AddonAPI(), "AddonInstall", "team-a", "logging-c1").is_null());
  EXPECT_TRUE(Exists(home_->LogDir()));

  // With a version and a values file only the summary is asked.
  WriteText(home_->WorkPath("v.yaml"), "level: info\n");
  Outcome summary = home_->Exec({"install", "migrate", "logging", "--addon-name", "logging", "-v", "2.0.0", "-f",
                                 "v.yaml", "--cluster-name", "c1", "-n", "team-a"},
                                "");
  EXPECT_EQ(summary.code, 1);
  EXPECT_EQ(summary.err,
            "Migrating the installed PackageInstall 'logging' for cluster 'c1'.\nAre you sure you want to continue? "
            "[y/N]: Error: aborted\n");

  // Values that break the release's schema stop the migration with the validator's finding.
  WriteText(home_->WorkPath("bad.yaml"), "level: loud\n");
  Outcome invalid = home_->Exec({"install", "migrate", "logging", "--addon-name", "logging", "-v", "2.0.0", "-f",
                                 "bad.yaml", "--cluster-name", "c1", "--yes"});
  EXPECT_EQ(invalid.code, 1);
  EXPECT_THAT(invalid.err, AllOf(HasSubstr("Error: "), HasSubstr("validation failed"), HasSubstr("loud")));
  EXPECT_TRUE(
      GetObject(*workload_, "packaging.carvel.dev/v1alpha1", "PackageInstall", "packages", "logging").is_object());
  // The failed migration's entries are kept in the cluster's audit log.
  EXPECT_FALSE(ReadFileOr(home_->LogDir() + "/c1.log").empty());
}

// The files in the binary's temporary folder whose names start with prefix.
std::vector<std::string> TempFiles(const Home& home, const std::string& prefix) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(home.root() + "/tmp")) {
    std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0) found.push_back(name);
  }
  return found;
}

// Requests that change something on the server since its counters were last reset.
long Writes(const testapiserver::TestApiServer& server) {
  long n = 0;
  for (const char* method : {"POST", "PUT", "PATCH", "DELETE"}) n += server.RequestCount(method, "*").value_or(1000);
  return n;
}

// An AddonConfig of the add-on's name on the management cluster: found only when creating it,
// the migration would stop with the PackageInstall already gone.
TEST_F(MigrateTest, ANameTakenOnTheManagementClusterIsRefusedBeforeAnyChange) {
  ASSERT_FALSE(management_->Seed(R"({"apiVersion":")" + AddonAPI() +
                                 R"(","kind":"AddonConfig",)"
                                 R"("metadata":{"name":"c1-logging","namespace":"team-a"},"spec":{}})"));
  ASSERT_FALSE(management_->ResetStats());
  ASSERT_FALSE(workload_->ResetStats());
  Outcome r = home_->Exec({"install", "migrate", "logging", "--addon-name", "logging", "--version", "2.0.0",
                           "--cluster-name", "c1", "--yes"});
  EXPECT_EQ(r.code, 1);
  EXPECT_THAT(r.err, HasSubstr("Error: AddonConfig c1-logging under namespace team-a already exists: the migration "
                               "creates it with the values of addon logging. Please check it and delete it if it is "
                               "not in use\n"));
  EXPECT_EQ(Writes(*workload_), 0);
  EXPECT_EQ(Writes(*management_), 0);
  codec::Json pkgi = GetObject(*workload_, "packaging.carvel.dev/v1alpha1", "PackageInstall", "packages", "logging");
  ASSERT_TRUE(pkgi.is_object());
  EXPECT_FALSE(pkgi["spec"].contains("noopDelete"));
  EXPECT_TRUE(TempFiles(*home_, "logging-packages-config").empty());
}

// A dry run reads and checks everything, shows the writes with the carried-over values, and
// neither saves them nor says it did.
TEST_F(MigrateTest, ADryRunSavesNoValues) {
  ASSERT_FALSE(workload_->ResetStats());
  Outcome r = home_->Exec({"install", "migrate", "logging", "--addon-name", "logging", "--version", "2.0.0",
                           "--cluster-name", "c1", "--dry-run"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("Configurations for PackageInstall logging would be saved to a new temporary file\n"));
  EXPECT_THAT(r.err, ::testing::Not(HasSubstr("saved to /")));
  EXPECT_THAT(r.out, AllOf(HasSubstr("kind: AddonConfig\n"), HasSubstr("    level: warn\n"),
                           HasSubstr("kind: AddonInstall\n")));
  EXPECT_TRUE(TempFiles(*home_, "logging-packages-config").empty());
  EXPECT_EQ(Writes(*workload_), 0);
  EXPECT_TRUE(
      GetObject(*workload_, "packaging.carvel.dev/v1alpha1", "PackageInstall", "packages", "logging").is_object());
}

// Without a release the add-on would be installed without the PackageInstall's values, and the
// clean-up deletes their Secret: refused before anything changes, with nothing saved.
TEST_F(MigrateTest, ValuesWithoutAReleaseAreRefused) {
  Outcome r =
      home_->Exec({"install", "migrate", "logging", "--addon-name", "logging", "--cluster-name", "c1", "--yes"});
  EXPECT_EQ(r.code, 1);
  EXPECT_THAT(r.err, HasSubstr("Error: PackageInstall packages/logging has configuration values, which would be lost: "
                               "an addon installed without a release takes no values. Please name the release to "
                               "migrate to with --version or --addon-release-name\n"));
  codec::Json pkgi = GetObject(*workload_, "packaging.carvel.dev/v1alpha1", "PackageInstall", "packages", "logging");
  ASSERT_TRUE(pkgi.is_object());
  EXPECT_FALSE(pkgi["spec"].contains("noopDelete"));
  EXPECT_TRUE(GetObject(*workload_, "v1", "Secret", "packages", "logging-packages-values").is_object());
  EXPECT_TRUE(GetObject(*management_, AddonAPI(), "AddonInstall", "team-a", "logging-c1").is_null());
  EXPECT_TRUE(TempFiles(*home_, "").empty());
}

// True once the rule that delays the patch of the PackageInstall has been used: the patch has
// arrived and is being held.
bool PatchHeld(const testapiserver::TestApiServer& server) {
  auto faults = server.Control("GET", "/faults");
  return faults && faults->body.find("\"patch\"") == std::string::npos;
}

// Interrupted while the workload cluster holds the no-op deletion: the temporary kubeconfig with
// the workload cluster's credentials goes, and the line says the patch may have happened. A
// hang-up (the terminal closed, the ssh connection dropped) ends it the same way.
class MigrateInterruptTest : public MigrateTest, public ::testing::WithParamInterface<int> {};

TEST_P(MigrateInterruptTest, RemovesTheWorkloadKubeconfig) {
  ASSERT_FALSE(workload_->InjectFault(
      R"({"verb":"patch","path":"/apis/packaging.carvel.dev/*","action":"delay","seconds":30})"));
  auto running = home_->Start({"install", "migrate", "logging", "--addon-name", "logging", "--version", "2.0.0",
                               "--cluster-name", "c1", "--yes"});
  ASSERT_TRUE(WaitUntil([&] { return PatchHeld(*workload_); })) << "the patch never came";
  EXPECT_EQ(TempFiles(*home_, "workload-kubeconfig").size(), 1u);

  running->Signal(GetParam());
  Outcome r = running->Wait(60);
  EXPECT_EQ(r.signal, GetParam()) << r.err;
  // The values saved before the first change stay for a re-run, and the line says where.
  std::vector<std::string> saved = TempFiles(*home_, "logging-packages-config");
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_THAT(r.err,
              ::testing::EndsWith(
                  "interrupted after changes on the cluster: the PackageInstall logging in namespace packages on "
                  "workload cluster c1 may have been patched (the request had no answer yet); the values of "
                  "PackageInstall packages/logging are saved in " +
                  home_->root() + "/tmp/" + saved[0] + "\n"));
  EXPECT_TRUE(TempFiles(*home_, "workload-kubeconfig").empty());
  EXPECT_TRUE(GetObject(*management_, AddonAPI(), "AddonInstall", "team-a", "logging-c1").is_null());
}

INSTANTIATE_TEST_SUITE_P(Signals, MigrateInterruptTest, ::testing::Values(SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) { return sigabbrev_np(info.param); });

// `install migrate ... 2>&1 | head -2`: the reader goes while the workload cluster's kubeconfig
// exists; the next line the command writes ends it, and the kubeconfig goes with it.
TEST_F(MigrateTest, ReaderOfTheOutputGoneRemovesTheWorkloadKubeconfig) {
  // Held long enough for the test to close the pipe, then the migration writes its next line.
  ASSERT_FALSE(
      workload_->InjectFault(R"({"verb":"patch","path":"/apis/packaging.carvel.dev/*","action":"delay","seconds":3})"));
  int pipe[2];
  ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
  home_->redirects = {pipe[1], pipe[1]};
  // At this level the migration says what it is doing before and after the patch.
  auto running = home_->Start({"install", "migrate", "logging", "--addon-name", "logging", "--version", "2.0.0",
                               "--cluster-name", "c1", "--yes", "--verbose", "6"});
  ::close(pipe[1]);
  ASSERT_TRUE(WaitUntil([&] { return PatchHeld(*workload_); })) << "the patch never came";
  EXPECT_EQ(TempFiles(*home_, "workload-kubeconfig").size(), 1u);
  ::close(pipe[0]);

  Outcome r = running->Wait(60);
  EXPECT_EQ(r.signal, SIGPIPE) << "exited with " << r.code;
  EXPECT_TRUE(TempFiles(*home_, "workload-kubeconfig").empty());
}

// Interrupted while it still reads and checks: nothing changed, and no values were saved yet.
TEST_F(MigrateTest, InterruptBeforeTheFirstChangeLeavesNoValuesFile) {
  ASSERT_FALSE(workload_->InjectFault(
      R"({"verb":"get","path":"/api/v1/namespaces/packages/configmaps/logging.app","action":"delay","seconds":30})"));
  auto running = home_->Start({"install", "migrate", "logging", "--addon-name", "logging", "--version", "2.0.0",
                               "--cluster-name", "c1", "--yes"});
  ASSERT_TRUE(WaitUntil([&] {
    auto faults = workload_->Control("GET", "/faults");
    return faults && faults->body.find("logging.app") == std::string::npos;
  })) << "the read never came";
  running->Signal(SIGINT);
  Outcome r = running->Wait(60);
  EXPECT_EQ(r.signal, SIGINT) << r.err;
  EXPECT_THAT(r.err, ::testing::EndsWith("\ninterrupted before anything was changed on the cluster\n"));
  EXPECT_TRUE(TempFiles(*home_, "logging-packages-config").empty());
  codec::Json pkgi = GetObject(*workload_, "packaging.carvel.dev/v1alpha1", "PackageInstall", "packages", "logging");
  ASSERT_TRUE(pkgi.is_object());
  EXPECT_FALSE(pkgi["spec"].contains("noopDelete"));
}

}  // namespace
}  // namespace addon::e2e
