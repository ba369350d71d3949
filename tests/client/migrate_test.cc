// Migration of a PackageInstall to an AddonInstall, against two test API servers: the
// management cluster (the suite's server) and a workload cluster, whose kubeconfig the
// management cluster serves as the Secret "<cluster>-kubeconfig".
#include "client/migrate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "apis/capi.h"
#include "apis/v1alpha1.h"
#include "base/error.h"
#include "base/files.h"
#include "client/change_record.h"
#include "client/quib_client.h"
#include "client_fixture.h"
#include "clusterclient/dry_run.h"
#include "codec/json.h"
#include "log/logger.h"

namespace addon::client {
namespace {

using clienttest::AddonAPIVersion;
using clienttest::ClientSuite;
using clienttest::Encode;
using clienttest::Json;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace fs = std::filesystem;

// The expected names and messages below spell these values out: the cluster and the add-on give
// "wl1-metrics" for the AddonConfig, "metrics-wl1" for the AddonInstall and "wl1-metrics.app" for
// the new app ConfigMap. Changing one constant alone breaks the literals built on it.
constexpr const char* kCluster = "wl1";
constexpr const char* kPkgi = "metrics";
constexpr const char* kPkgiNs = "pkg-ns";
// ResetAll seeds the release under this name with add-on "metrics" and version "v1.0.0", so
// Options() can ask for the version while the assertions expect this name.
constexpr const char* kRelease = "metrics.v1.0.0";
constexpr const char* kNewConfigMap = "wl1-metrics.app";
// Compared as a whole with the paths in the workload server's request log, so it has to follow
// kPkgi and kPkgiNs.
constexpr const char* kPkgiPath = "/apis/packaging.carvel.dev/v1alpha1/namespaces/pkg-ns/packageinstalls/metrics";

// The workload server lives as long as the suite, and ResetAll brings it back to a known scene
// before each test and between the cases of a table. A test seeds objects on either server, calls
// Migrate, and then judges the outcome from four places: the objects left, the recorded requests,
// the log text in err_ and the files in tmpdir_.
class MigrateTest : public ClientSuite {
 public:
  // A failed ASSERT here returns from this function and leaves the later steps undone, so
  // workload_ can still be null when a test begins; SetUp checks for that.
  static void SetUpTestSuite() {
    ClientSuite::SetUpTestSuite();
    auto started = testapiserver::TestApiServer::Start({});
    ASSERT_TRUE(started.has_value()) << started.error().Text();
    workload_ = std::move(*started);
    testapiserver::KubeconfigOptions kc;
    kc.context = "wl1-admin@wl1";
    kc.cluster = "wl1";
    kc.user = "wl1-admin";
    // The kubeconfig is written to a file and read back because the tests need its text, which
    // ResetAll encodes into the management cluster's Secret.
    auto path = workload_->WriteKubeconfig(workload_->Path("kubeconfig"), kc);
    ASSERT_TRUE(path.has_value()) << path.error().Text();
    auto text = base::ReadFile(*path);
    ASSERT_TRUE(text.has_value());
    workload_kubeconfig_ = *text;
    // Saved values files and workload kubeconfigs go to a folder of the suite's own.
    if (const char* old = std::getenv("TMPDIR")) old_tmpdir_ = old;
    // The folder lies under the workload server's own path, so the server must have been started
    // before this line.
    tmpdir_ = workload_->Path("tmp");
    // A base::Error tests true when it holds an error, so ASSERT_FALSE around such a call means
    // that the call succeeded. The same reading applies throughout these tests.
    ASSERT_FALSE(base::MkdirAll(tmpdir_, 0700));
    ::setenv("TMPDIR", tmpdir_.c_str(), 1);
  }

  static void TearDownTestSuite() {
    // An unset TMPDIR is different from an empty one, so the variable is removed again if the
    // process began without it.
    if (old_tmpdir_) {
      ::setenv("TMPDIR", old_tmpdir_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
    // The servers go down in the reverse order of SetUpTestSuite, the workload cluster first.
    workload_.reset();
    ClientSuite::TearDownTestSuite();
  }

 public:  // the case tables of the tests call the seeding helpers
  void SetUp() override {
    ClientSuite::SetUp();
    // Without a workload server ResetAll would dereference a null pointer, so the test stops here.
    ASSERT_NE(workload_, nullptr);
    // The writer and the logger are process-wide. Replacing both drops whatever an earlier test
    // set on them before this fixture's streams are attached.
    log::ProcessWriter() = log::Writer();
    log::ProcessLogger() = log::LoggerImpl();
    log::ProcessWriter().SetConsole(&out_, &err_);
    log::SetVerbosity(4);
    // The change record is process-wide too, and tests match its text through InterruptedLine.
    // Entries left by an earlier test would show up in that text.
    Changes().Clear();
    ResetAll();
  }
  void TearDown() override {
    // The writer was given the addresses of out_ and err_, which die with this fixture object. It
    // is replaced here so that later log output does not go to destroyed streams.
    log::ProcessWriter() = log::Writer();
    log::ProcessLogger() = log::LoggerImpl();
    Changes().Clear();
  }

  // Both servers back to the standard scene: the catalogue, the cluster and its kubeconfig
  // Secret on the management cluster; an empty workload cluster with the add-on namespace.
  void ResetAll() {
    // Tests with a case table call ResetAll at the top of each case, since SetUp runs once per
    // test and not once per case.
    ResetServer();
    // The server is shared by the suite, so a fault injected by an earlier test or case has to be
    // taken back before the next one runs.
    ASSERT_FALSE(workload_->ClearFaults());
    for (const auto& [api_version, kind] : WorkloadKinds()) {
      auto listed = workload_->ListObjects(api_version, kind);
      ASSERT_TRUE(listed.has_value()) << listed.error().Text();
      auto objects = codec::ParseJSON(*listed);
      ASSERT_TRUE(objects.has_value());
      for (const Json& object : *objects) {
        const Json& meta = object["metadata"];
        // Cluster-scoped objects such as a ClusterRole have no metadata.namespace. They are
        // removed with an empty namespace.
        std::string ns = meta.contains("namespace") ? meta["namespace"].get<std::string>() : "";
        ASSERT_FALSE(workload_->RemoveObject(api_version, kind, ns, meta["name"].get<std::string>()));
      }
    }
    // This removes values files saved by an earlier case, which SavedFiles would otherwise count
    // again. With an error code the iterator's constructor does not throw on an unreadable folder
    // but yields an empty range.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(tmpdir_, ec)) fs::remove_all(entry.path(), ec);

    SeedAddon("metrics", "Metrics");
    // The schema makes "replicas" an integer and "name" a string. The standard values "replicas:
    // 3" and "name: x" pass it, while "replicas: three" fails the pre-check.
    SeedRelease(
        "metrics", "v1.0.0", kRelease,
        Json::parse(R"({"type":"object","properties":{"replicas":{"type":"integer"},"name":{"type":"string"}}})"));
    SeedCluster(kCluster, kContextNamespace);
    // Kubernetes keeps Secret data in base64, so the kubeconfig text is encoded first.
    SeedKubeconfigSecret(testapiserver::Base64(workload_kubeconfig_));
    // Namespace is not among WorkloadKinds, so the loop above leaves this object in place and it
    // is seeded over the existing one on later resets.
    SeedWorkload(
        {{"apiVersion", "v1"}, {"kind", "Namespace"}, {"metadata", {{"name", std::string(kAddonAppNamespace)}}}});
    // Request statistics are cleared after the scene has been built, so that the counts start from
    // zero for the test. Tests that seed more and then count clear them once again.
    ASSERT_FALSE(server().ResetStats());
    ASSERT_FALSE(workload_->ResetStats());
    // Log text of an earlier case would satisfy the HasSubstr checks of the next one, and
    // LoggedSavedPath, which takes the first match, would return the earlier file.
    err_.str("");
  }

  // ResetAll empties exactly these kinds. A test that seeds or creates another kind on the
  // workload cluster must add it here, or its objects stay for the tests that follow.
  static std::vector<std::pair<std::string, std::string>> WorkloadKinds() {
    return {{"packaging.carvel.dev/v1alpha1", "PackageInstall"},
            {"v1", "ConfigMap"},
            {"v1", "Secret"},
            {"v1", "ServiceAccount"},
            {"rbac.authorization.k8s.io/v1", "ClusterRole"},
            {"rbac.authorization.k8s.io/v1", "ClusterRoleBinding"}};
  }

  // The value is taken already encoded and stored as it is, which lets a case put a broken
  // kubeconfig under the same Secret name.
  void SeedKubeconfigSecret(const std::string& value_base64) {
    Seed({{"apiVersion", "v1"},
          {"kind", "Secret"},
          {"metadata", Meta(std::string(kCluster) + "-kubeconfig", kContextNamespace)},
          {"data", {{"value", value_base64}}}});
  }

  void SeedWorkload(const Json& object) {
    // A failing ASSERT in a helper marks the test as failed but returns from the helper alone, so
    // the calling test runs on.
    base::Error err = workload_->Seed(Encode(object));
    ASSERT_FALSE(err) << err.Text();
  }

  // A PackageInstall; with a values Secret name, spec.values references it.
  void SeedPackageInstall(const std::string& ns, const std::string& values_secret,
                          const std::string& reconciled = "True", const std::string& type = "ReconcileSucceeded") {
    // By default the condition is ReconcileSucceeded with status "True", which the migration
    // demands. Either half can be changed: ReconcileSucceeded with "False" and ReconcileFailed
    // with "True" are both refused.
    Json spec = {{"serviceAccountName", "metrics-pkg-ns-sa"}, {"packageRef", {{"refName", "metrics.example.com"}}}};
    // The nested braces produce a list with one object,
    // [{"secretRef":{"name":"<values_secret>"}}]. An empty name leaves spec.values out altogether,
    // which is how a PackageInstall with default configuration looks.
    if (!values_secret.empty()) spec["values"] = Json::array({{{"secretRef", {{"name", values_secret}}}}});
    SeedWorkload({{"apiVersion", "packaging.carvel.dev/v1alpha1"},
                  {"kind", "PackageInstall"},
                  {"metadata", Meta(kPkgi, ns)},
                  {"spec", spec},
                  {"status", {{"conditions", Json::array({{{"type", type}, {"status", reconciled}}})}}}});
  }

  void SeedSecret(const std::string& name, const std::string& ns, const Json& data) {
    // Starting from an object rather than a null value makes empty data come out as {}. The values
    // must be strings, because get<std::string>() throws on other JSON types.
    Json encoded = Json::object();
    for (const auto& [k, v] : data.items()) encoded[k] = testapiserver::Base64(v.get<std::string>());
    SeedWorkload({{"apiVersion", "v1"}, {"kind", "Secret"}, {"metadata", Meta(name, ns)}, {"data", encoded}});
  }

  void SeedConfigMap(const std::string& name, const std::string& ns, const Json& extra_meta = Json::object(),
                     const Json& data = Json::object()) {
    Json meta = Meta(name, ns);
    // Extra entries are laid over the basic metadata key by key, so an entry named "labels"
    // replaces a whole "labels" value instead of merging with it.
    for (const auto& [k, v] : extra_meta.items()) meta[k] = v;
    SeedWorkload({{"apiVersion", "v1"}, {"kind", "ConfigMap"}, {"metadata", meta}, {"data", data}});
  }

  // What kapp-controller leaves beside a PackageInstall "metrics" in "pkg-ns", plus ConfigMaps
  // that only look like its change records.
  void SeedLeftovers() {
    // Labels, annotations and data of this ConfigMap must reappear in the migrated copy, while the
    // owner reference must not, so the source carries all four for the tests to compare.
    SeedConfigMap("metrics.app", kPkgiNs,
                  {{"labels", {{"kapp.k14s.io/app", "1700000000"}}},
                   {"annotations", {{"kapp.k14s.io/original", "x"}}},
                   {"ownerReferences", Json::array({{{"apiVersion", "packaging.carvel.dev/v1alpha1"},
                                                     {"kind", "PackageInstall"},
                                                     {"name", kPkgi},
                                                     {"uid", "1234"}}})}},
                  {{"spec", "{\"labelKey\":\"kapp.k14s.io/app\"}"}});
    SeedConfigMap("metrics.app-change-a", kPkgiNs);
    SeedConfigMap("metrics.app-change-b", kPkgiNs);
    // This name contains "metrics.app-change-" but does not begin with it, so it catches a
    // clean-up that searches anywhere in the name.
    SeedConfigMap("xmetrics.app-change-c", kPkgiNs);
    // Here a dash stands where the real records have a dot. It catches a match by regular
    // expression in which an unescaped dot accepts any character.
    SeedConfigMap("metrics-app-change-d", kPkgiNs);
    SeedWorkload({{"apiVersion", "v1"}, {"kind", "ServiceAccount"}, {"metadata", Meta("metrics-pkg-ns-sa", kPkgiNs)}});
    // ClusterRoles and ClusterRoleBindings have no namespace of their own, so the PackageInstall's
    // namespace is part of the name: "metrics" and "pkg-ns" give "metrics-pkg-ns-cluster-role".
    SeedWorkload({{"apiVersion", "rbac.authorization.k8s.io/v1"},
                  {"kind", "ClusterRole"},
                  {"metadata", {{"name", "metrics-pkg-ns-cluster-role"}}},
                  {"rules", Json::array()}});
    SeedWorkload({{"apiVersion", "rbac.authorization.k8s.io/v1"},
                  {"kind", "ClusterRoleBinding"},
                  {"metadata", {{"name", "metrics-pkg-ns-cluster-rolebinding"}}},
                  {"roleRef", {{"apiGroup", "rbac.authorization.k8s.io"}, {"kind", "ClusterRole"}, {"name", "x"}}}});
  }

  // The standard PackageInstall with its values Secret and leftovers.
  void SeedStandardPackageInstall(const std::string& values = "replicas: 3\nname: x\n") {
    // The Secret name given here must equal the one seeded on the next line, and it is also the
    // name under which the clean-up looks for the values Secret, "<name>-<namespace>-values".
    SeedPackageInstall(kPkgiNs, "metrics-pkg-ns-values");
    SeedSecret("metrics-pkg-ns-values", kPkgiNs, {{"values.yaml", values}});
    SeedLeftovers();
  }

  // PkgiNamespace and ConfigFile stay unset, so the migration has to find the PackageInstall by
  // its name and take the values from its Secret. Tests that want another route set these fields
  // on the returned copy.
  static MigratePKGIOptions Options() {
    MigratePKGIOptions o;
    o.PkgiName = kPkgi;
    o.AddonName = "metrics";
    o.Version = "v1.0.0";
    o.ClusterName = kCluster;
    return o;
  }

  static Json Get(testapiserver::TestApiServer& s, const std::string& api_version, const std::string& kind,
                  const std::string& ns, const std::string& name) {
    auto text = s.GetObject(api_version, kind, ns, name);
    // A null result stands for an object that could not be read, in the usual case because it does
    // not exist. The tests therefore check for absence with is_null() and for presence with its
    // opposite.
    if (!text) return nullptr;
    auto json = codec::ParseJSON(*text);
    return json ? *json : Json(nullptr);
  }
  static Json Workload(const std::string& api_version, const std::string& kind, const std::string& ns,
                       const std::string& name) {
    return Get(*workload_, api_version, kind, ns, name);
  }
  static Json Management(const std::string& kind, const std::string& name) {
    // AddonConfigs and AddonInstalls are looked up in the namespace of the client's context, which
    // appears as "ns1" in the expected messages.
    return Get(server(), AddonAPIVersion(), kind, kContextNamespace, name);
  }

  // Adds up the four writing methods over all paths. Zero is how the tests state that a cluster
  // was read at most.
  static long Mutations(testapiserver::TestApiServer& s) {
    long n = 0;
    for (const char* method : {"POST", "PUT", "PATCH", "DELETE"}) {
      auto c = s.RequestCount(method, "*");
      EXPECT_TRUE(c.has_value());
      n += c ? *c : 0;
    }
    return n;
  }

  // The methods and paths of the workload cluster's requests, in order.
  static std::vector<std::string> WorkloadRequests(const std::string& method,
                                                   std::vector<std::string>* bodies = nullptr) {
    std::vector<std::string> out;
    // The server's request log is a JSON array in order of arrival. An empty method keeps every
    // entry; otherwise entries of other methods are skipped.
    auto text = workload_->Requests();
    EXPECT_TRUE(text.has_value());
    auto requests = codec::ParseJSON(*text);
    if (!requests) return out;
    for (const Json& r : *requests) {
      if (!method.empty() && r["method"] != method) continue;
      out.push_back(r["method"].get<std::string>() + " " + r["path"].get<std::string>());
      // Bodies are added in step with the returned lines, so bodies[i] belongs to the request at
      // index i of the result.
      if (bodies != nullptr) bodies->push_back(r["body"].get<std::string>());
    }
    return out;
  }

  static std::vector<std::string> SavedFiles() {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(tmpdir_, ec)) {
      std::string name = entry.path().filename().string();
      // Other files may lie in this folder, so only names with the saved values' prefix count. The
      // prefix is made of the PackageInstall's name and namespace, "metrics" and "pkg-ns".
      if (name.starts_with("metrics-pkg-ns-config")) out.push_back(entry.path().string());
    }
    return out;
  }

  // The path in "Configurations for PackageInstall metrics saved to <path>".
  std::string LoggedSavedPath() const {
    const std::string marker = "Configurations for PackageInstall metrics saved to ";
    // An empty result means that no save was logged, so callers assert that it is non-empty before
    // using it as a path.
    std::string log = err_.str();
    auto at = log.find(marker);
    if (at == std::string::npos) return "";
    at += marker.size();
    // The path runs from the end of the marker to the end of the line. Without a newline find
    // returns npos, and substr then cuts the huge length down to the rest of the log.
    return log.substr(at, log.find('\n', at) - at);
  }

  // A client is requested for each call, so a second call within one test stands for a separate
  // run of the command.
  base::Error Migrate(const MigratePKGIOptions& options) { return NewQuibClient().MigratePackageInstall(options); }

  // The process-wide log writer holds pointers to these two streams from SetUp until TearDown.
  std::ostringstream out_;
  std::ostringstream err_;

  // These members are static because SetUpTestSuite and TearDownTestSuite have no fixture object,
  // and because each test gets a fixture object of its own while the server is to outlast it.
  inline static std::unique_ptr<testapiserver::TestApiServer> workload_;
  inline static std::string workload_kubeconfig_;
  inline static std::string tmpdir_;
  inline static std::optional<std::string> old_tmpdir_;
};

// ---- Whole migrations ----

TEST_F(MigrateTest, CarriesTheValuesOfTheSecretOver) {
  SeedStandardPackageInstall();
  base::Error err = Migrate(Options());
  ASSERT_FALSE(err) << err.Text() << "\n" << err_.str();

  // Workload cluster: the PackageInstall is gone after a no-op deletion, its app ConfigMap
  // lives on under the new name, and the leftovers are deleted.
  EXPECT_TRUE(Workload("packaging.carvel.dev/v1alpha1", "PackageInstall", kPkgiNs, kPkgi).is_null());
  std::vector<std::string> bodies;
  // One call collects both the request lines and the bodies, so patches[0] and bodies[0] describe
  // the same request.
  std::vector<std::string> patches = WorkloadRequests("PATCH", &bodies);
  ASSERT_EQ(patches.size(), 1u);
  EXPECT_EQ(patches[0], std::string("PATCH ") + kPkgiPath);
  // The body is compared as text, so its spacing counts. With spec.noopDelete set, kapp-controller
  // lets a PackageInstall be deleted without deleting the resources it deployed.
  EXPECT_EQ(bodies[0], R"({"spec": {"noopDelete": true}})");
  std::vector<std::string> all = WorkloadRequests("");
  // The order matters as much as the two requests: a deletion that came before the patch would
  // take the running workload down with the PackageInstall. Both searches run over the same list,
  // so the positions can be compared.
  auto patch_at = std::find(all.begin(), all.end(), std::string("PATCH ") + kPkgiPath);
  auto delete_at = std::find(all.begin(), all.end(), std::string("DELETE ") + kPkgiPath);
  // The patch is known to be in the list from the checks above, so the deletion is the one
  // position still to be confirmed before comparing.
  ASSERT_NE(delete_at, all.end());
  EXPECT_LT(patch_at, delete_at);

  Json copy = Workload("v1", "ConfigMap", std::string(kAddonAppNamespace), kNewConfigMap);
  ASSERT_FALSE(copy.is_null());
  // The copied data is what ties the new app to the resources already running: its labelKey and
  // the label value "1700000000" must arrive unchanged.
  EXPECT_EQ(copy["data"]["spec"], "{\"labelKey\":\"kapp.k14s.io/app\"}");
  EXPECT_EQ(copy["metadata"]["labels"]["kapp.k14s.io/app"], "1700000000");
  EXPECT_EQ(copy["metadata"]["annotations"]["kapp.k14s.io/original"], "x");
  // The owner named there is the deleted PackageInstall. Kubernetes garbage collection removes
  // objects whose owner no longer exists, so a copied reference would endanger the new ConfigMap.
  EXPECT_FALSE(copy["metadata"].contains("ownerReferences"));

  for (const char* name : {"metrics.app", "metrics.app-change-a", "metrics.app-change-b"}) {
    EXPECT_TRUE(Workload("v1", "ConfigMap", kPkgiNs, name).is_null()) << name;
  }
  // The lookalikes from SeedLeftovers must survive, which shows that the clean-up matches the
  // change records by their exact prefix.
  for (const char* name : {"xmetrics.app-change-c", "metrics-app-change-d"}) {
    EXPECT_FALSE(Workload("v1", "ConfigMap", kPkgiNs, name).is_null()) << name;
  }
  EXPECT_TRUE(Workload("v1", "ServiceAccount", kPkgiNs, "metrics-pkg-ns-sa").is_null());
  EXPECT_TRUE(Workload("v1", "Secret", kPkgiNs, "metrics-pkg-ns-values").is_null());
  EXPECT_TRUE(Workload("rbac.authorization.k8s.io/v1", "ClusterRole", "", "metrics-pkg-ns-cluster-role").is_null());
  EXPECT_TRUE(Workload("rbac.authorization.k8s.io/v1", "ClusterRoleBinding", "", "metrics-pkg-ns-cluster-rolebinding")
                  .is_null());

  // Management cluster: the values in an AddonConfig, the install pinned to the release.
  Json config = Management("AddonConfig", "wl1-metrics");
  ASSERT_FALSE(config.is_null());
  // The YAML text "replicas: 3" has to arrive as the number 3 and not as the string "3", since the
  // schema asks for an integer.
  EXPECT_EQ(config["spec"]["values"]["replicas"], 3);
  EXPECT_EQ(config["spec"]["values"]["name"], "x");
  Json install = Management("AddonInstall", "metrics-wl1");
  ASSERT_FALSE(install.is_null());
  // The version "v1.0.0" from the options was resolved to a release, and the install refers to
  // that release by name.
  EXPECT_EQ(install["spec"]["releaseFilter"]["ref"]["name"], kRelease);
  EXPECT_EQ(install["spec"]["addonConfigNameTemplate"], "wl1-metrics");

  std::string log = err_.str();
  EXPECT_THAT(log, HasSubstr("Reading data configurations for PackageInstall metrics in namespace pkg-ns\n"));
  EXPECT_THAT(log, HasSubstr("Waiting for deleting ServiceAccount metrics-pkg-ns-sa under namespace pkg-ns\n"));
  EXPECT_THAT(log, HasSubstr("ClusterRole metrics-pkg-ns-cluster-role under namespace pkg-ns has been deleted\n"));
  // The saved values held what the Secret held; once they live in the AddonConfig the file goes.
  std::string saved = LoggedSavedPath();
  ASSERT_FALSE(saved.empty()) << log;
  EXPECT_FALSE(base::PathExists(saved));
  EXPECT_TRUE(SavedFiles().empty());
  // The report for an interrupted command must stop naming the file once it is deleted, or it
  // would send the user to a path that is gone.
  EXPECT_THAT(Changes().InterruptedLine(), Not(HasSubstr(saved)));
}

// An add-on installed without a release takes no values, and the clean-up deletes the values
// Secret: with values to carry over and no release, the migration refuses before any change
// and saves nothing.
TEST_F(MigrateTest, ValuesWithoutAReleaseAreRefusedBeforeAnyChange) {
  struct Case {
    std::string label;
    bool values_file;
    std::string expected;
  };
  const Case cases[] = {
      {"values of the PackageInstall", false,
       "PackageInstall pkg-ns/metrics has configuration values, which would be lost: an addon installed without a "
       "release takes no values. Please name the release to migrate to with --version or --addon-release-name"},
      {"a values file", true,
       "would not be applied to addon metrics without a release: please name the release with "
       "--version or --addon-release-name"},
  };
  for (const Case& c : cases) {
    // The label appears in the output of each failing check, which otherwise would not tell which
    // case it belongs to.
    SCOPED_TRACE(c.label);
    ResetAll();
    SeedStandardPackageInstall();
    MigratePKGIOptions options = Options();
    // With the version emptied and no release name set, nothing names a release, while both cases
    // still have values: from the Secret in the first, from a file in the second.
    options.Version = "";
    if (c.values_file) options.ConfigFile = WriteFile("values.yaml", "replicas: 5\n");
    // The seeding done after ResetAll lies before this point, so the mutation counts below cover
    // the migration alone.
    ASSERT_FALSE(server().ResetStats());
    ASSERT_FALSE(workload_->ResetStats());

    base::Error err = Migrate(options);
    ASSERT_TRUE(err);
    EXPECT_THAT(err.Text(), HasSubstr(c.expected));
    EXPECT_EQ(Mutations(*workload_), 0);
    EXPECT_EQ(Mutations(server()), 0);
    EXPECT_TRUE(SavedFiles().empty());
    // The values Secret is the user's copy of the configuration, so the refusal must come before
    // the clean-up has deleted it.
    EXPECT_FALSE(Workload("v1", "Secret", kPkgiNs, "metrics-pkg-ns-values").is_null());
  }
}

TEST_F(MigrateTest, AValuesFileReplacesThePackageInstallValues) {
  // The Secret could not be carried over (two keys), but with a file it is never read.
  SeedPackageInstall(kPkgiNs, "metrics-pkg-ns-values");
  SeedSecret("metrics-pkg-ns-values", kPkgiNs, {{"a.yaml", "replicas: 1"}, {"b.yaml", "name: y"}});
  SeedLeftovers();
  MigratePKGIOptions options = Options();
  // The file makes the migration pass where the same two-key Secret alone leads to a refusal, as
  // the case "a values Secret with two keys" shows.
  options.ConfigFile = WriteFile("values.yaml", "replicas: 5\n");
  base::Error err = Migrate(options);
  ASSERT_FALSE(err) << err.Text() << "\n" << err_.str();

  Json config = Management("AddonConfig", "wl1-metrics");
  ASSERT_FALSE(config.is_null());
  // The whole object is compared, so the test would also fail if "name" or "replicas: 1" from the
  // Secret were merged into the file's values.
  EXPECT_EQ(config["spec"]["values"], Json::parse(R"({"replicas":5})"));
  EXPECT_TRUE(base::PathExists(options.ConfigFile));  // the user's file is the user's
  // Nothing needs saving when the values come from a file, because a re-run can be given the same
  // file again.
  EXPECT_THAT(err_.str(), Not(HasSubstr("saved to")));
  EXPECT_THAT(err_.str(), Not(HasSubstr("Reading data configurations")));
  EXPECT_TRUE(Workload("packaging.carvel.dev/v1alpha1", "PackageInstall", kPkgiNs, kPkgi).is_null());
}

TEST_F(MigrateTest, WithoutValuesTheInstallGetsNoConfiguration) {
  struct Case {
    std::string version;
    std::string expected_log;
    bool release_filter;
  };
  // An empty version is accepted here although the previous tests show it refused with values:
  // with nothing to carry over nothing can be lost, so a warning is enough.
  const Case cases[] = {
      {"v1.0.0", "No configuration values found — skipping pre-check validation for PackageInstall metrics\n", true},
      {"", "Warning: Data values are not validated because neither --version nor --addon-release-name was specified\n",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    ResetAll();
    SeedPackageInstall(kPkgiNs, "");
    SeedConfigMap("metrics.app", kPkgiNs);  // no other leftovers: absent ones count as deleted
    MigratePKGIOptions options = Options();
    options.Version = c.version;
    base::Error err = Migrate(options);
    ASSERT_FALSE(err) << err.Text() << "\n" << err_.str();

    std::string log = err_.str();
    EXPECT_THAT(log, HasSubstr("PackageInstall metrics:pkg-ns uses the default configuration\n"));
    EXPECT_THAT(log,
                HasSubstr("No data values for PackageInstall metrics:pkg-ns. Using default values configuration\n"));
    EXPECT_THAT(log, HasSubstr(c.expected_log));
    EXPECT_THAT(log,
                HasSubstr("Skipping config file save — no configuration data to persist for PackageInstall metrics\n"));
    // Neither this ServiceAccount nor the Secret below was seeded. A leftover that is not there is
    // reported in the same words as one that was deleted.
    EXPECT_THAT(log, HasSubstr("ServiceAccount metrics-pkg-ns-sa under namespace pkg-ns has been deleted\n"));
    EXPECT_THAT(log, HasSubstr("Secret metrics-pkg-ns-values under namespace pkg-ns has been deleted\n"));

    EXPECT_TRUE(Management("AddonConfig", "wl1-metrics").is_null());
    Json install = Management("AddonInstall", "metrics-wl1");
    ASSERT_FALSE(install.is_null());
    // With no values there is no AddonConfig, so the install must not refer to one either.
    EXPECT_FALSE(install["spec"].contains("addonConfigNameTemplate"));
    // The filter is present with "v1.0.0" and absent with the empty version, where the choice of
    // release is left open.
    EXPECT_EQ(install["spec"].contains("releaseFilter"), c.release_filter);
    EXPECT_FALSE(Workload("v1", "ConfigMap", std::string(kAddonAppNamespace), kNewConfigMap).is_null());
    EXPECT_TRUE(SavedFiles().empty());
  }
}

// ---- Refusals before anything changes ----

TEST_F(MigrateTest, RefusalsLeaveEveryObjectUntouched) {
  struct Case {
    std::string name;
    // Prepares the scene and may edit the options. It is called with the fixture itself, so "t"
    // and a captured "this" are the same object.
    std::function<void(MigrateTest&, MigratePKGIOptions&)> arrange;
    std::string expected;  // prefix of the error text
    // HasSubstr with an empty string matches any text, so cases that need no second check leave
    // this at its default.
    std::string contains = "";
  };
  const std::vector<Case> cases = {
      {"not reconciled",
       [](MigrateTest& t, MigratePKGIOptions&) {
         // The condition type is the right one here and its status wrong; the next case has the
         // status right and the type wrong. Together they show that both are examined.
         t.SeedPackageInstall(kPkgiNs, "metrics-pkg-ns-values", "False");
         t.SeedSecret("metrics-pkg-ns-values", kPkgiNs, {{"values.yaml", "replicas: 3"}});
         t.SeedLeftovers();
       },
       "unable to migrate for packageInstall pkg-ns/metrics is not in ReconcileSucceeded status"},
      {"only a failed reconcile",
       [](MigrateTest& t, MigratePKGIOptions&) {
         t.SeedPackageInstall(kPkgiNs, "", "True", "ReconcileFailed");
         t.SeedLeftovers();
       },
       "unable to migrate for packageInstall pkg-ns/metrics is not in ReconcileSucceeded status"},
      {"two PackageInstalls of the name",
       [](MigrateTest& t, MigratePKGIOptions&) {
         // The options name no namespace, so with "metrics" in both "pkg-ns" and "other-ns" the
         // migration cannot tell which one is meant. The expected text ends in an empty namespace
         // for that reason.
         t.SeedStandardPackageInstall();
         t.SeedPackageInstall("other-ns", "");
       },
       "failed to compose addon data values: 2 PackageInstall(s) found with name metrics and namespace "},
      {"a values Secret with two keys",
       [](MigrateTest& t, MigratePKGIOptions&) {
         // Two keys leave open which of them holds the values, so the Secret is refused and the
         // user is pointed to a values file.
         t.SeedPackageInstall(kPkgiNs, "metrics-pkg-ns-values");
         t.SeedSecret("metrics-pkg-ns-values", kPkgiNs, {{"a.yaml", "replicas: 1"}, {"b.yaml", "name: y"}});
         t.SeedLeftovers();
       },
       "failed to compose addon data values: failed to get PackageInstall configurations. Please use -f to run migrate "
       "command: manually created values Secret has 2 keys"},
      {"values the schema rejects",
       [](MigrateTest& t, MigratePKGIOptions&) { t.SeedStandardPackageInstall("replicas: three\n"); },
       "failed during pre-check of data values for addon metrics.v1.0.0: validation failed", "replicas"},
      {"an add-on that does not exist",
       [](MigrateTest& t, MigratePKGIOptions& o) {
         t.SeedStandardPackageInstall();
         o.AddonName = "absent";
       },
       "addon absent does not exist: unable to get the addon object absent: "},
      {"an add-on that may not be read",
       [](MigrateTest& t, MigratePKGIOptions&) {
         t.SeedStandardPackageInstall();
         // The add-on exists but reading it is forbidden. The message must differ from the one for
         // an absent add-on, or a user lacking rights would go looking for a missing object. The
         // fault is injected after seeding.
         ASSERT_FALSE(t.server().InjectFault(R"({"verb":"get","path":"*/addons/metrics","action":"status",
             "code":403,"reason":"Forbidden","message":"addons \"metrics\" is forbidden"})"));
       },
       "unable to read addon metrics: unable to get the addon object metrics: addons \"metrics\" is forbidden"},
      {"a version without release",
       [](MigrateTest& t, MigratePKGIOptions& o) {
         t.SeedStandardPackageInstall();
         // The seeded add-on has a single release, v1.0.0, so this version resolves to nothing.
         // The second check wants the requested version repeated in the message.
         o.Version = "v9.9.9";
       },
       "failed to resolve addon release: failed to resolve add-on metrics: ", "v9.9.9"},
      {"a missing app ConfigMap", [](MigrateTest& t, MigratePKGIOptions&) { t.SeedPackageInstall(kPkgiNs, ""); },
       "unable to get the ConfigMap metrics.app under namespace pkg-ns: "},
      // Names taken on either cluster, and what the install reads, are found before the
      // PackageInstall is touched.
      {"the new app ConfigMap exists",
       [](MigrateTest& t, MigratePKGIOptions&) {
         t.SeedStandardPackageInstall();
         t.SeedConfigMap(kNewConfigMap, std::string(kAddonAppNamespace));
       },
       "new ConfigMap wl1-metrics.app has existed. Please check it and try to use 'plenx addon install'"},
      {"the AddonInstall exists",
       [this](MigrateTest& t, MigratePKGIOptions&) {
         t.SeedStandardPackageInstall();
         // The install for "metrics" in "wl1" is the object "metrics-wl1", the very name that the
         // migration would create.
         SeedAddonInstall("metrics", {kCluster}, kContextNamespace);
       },
       "AddonInstall metrics-wl1 under namespace ns1 already exists: addon metrics is already installed in the "
       "cluster wl1"},
      {"the AddonConfig exists",
       [this](MigrateTest& t, MigratePKGIOptions&) {
         t.SeedStandardPackageInstall();
         // The AddonConfig is empty, which shows that its name alone is enough for a refusal,
         // whatever it contains.
         SeedAddonConfig("wl1-metrics", kContextNamespace, Json::object());
       },
       "AddonConfig wl1-metrics under namespace ns1 already exists: the migration creates it with the values of "
       "addon metrics. Please check it and delete it if it is not in use"},
      {"no Cluster object",
       [](MigrateTest& t, MigratePKGIOptions&) {
         t.SeedStandardPackageInstall();
         // The kubeconfig Secret stays, so the workload cluster can still be reached and it is the
         // Cluster object itself whose absence is noticed.
         ASSERT_FALSE(
             server().RemoveObject(std::string(apis::capi::kGroupVersion), "Cluster", kContextNamespace, kCluster));
       },
       "failed to get cluster wl1 under namespace ns1: "},
      {"values that are not a mapping",
       [this](MigrateTest& t, MigratePKGIOptions&) {
         t.SeedStandardPackageInstall("- a\n- b\n");
         // The standard schema demands an object and would reject the list at the pre-check with
         // another message. A definition that accepts everything lets the values through to the
         // check for a mapping.
         SeedDefinition(std::string(kRelease) + "-def",
                        Json::parse(R"({"x-kubernetes-preserve-unknown-fields":true})"));
       },
       "the values of PackageInstall pkg-ns/metrics cannot be carried over: they must be a YAML mapping, the values "
       "Secret holds an array"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetAll();
    MigratePKGIOptions options = Options();
    c.arrange(*this, options);
    ASSERT_FALSE(server().ResetStats());
    ASSERT_FALSE(workload_->ResetStats());
    // The full listing is kept as text, so the comparison below notices a change to any ConfigMap,
    // including the change records and their lookalikes.
    std::string before = *workload_->ListObjects("v1", "ConfigMap");

    base::Error err = Migrate(options);
    ASSERT_TRUE(err);
    EXPECT_THAT(err.Text(), StartsWith(c.expected));
    EXPECT_THAT(err.Text(), HasSubstr(c.contains));
    EXPECT_EQ(Mutations(*workload_), 0);
    EXPECT_EQ(Mutations(server()), 0);
    EXPECT_EQ(*workload_->ListObjects("v1", "ConfigMap"), before);
    Json pkgi = Workload("packaging.carvel.dev/v1alpha1", "PackageInstall", kPkgiNs, kPkgi);
    // The first half guards the second: each case seeds this PackageInstall, so it must still be
    // an object before its spec can be searched. A noopDelete flag would mean that the patch had
    // been sent.
    EXPECT_TRUE(pkgi.is_object() && !pkgi["spec"].contains("noopDelete")) << pkgi.dump();
    // Nothing to resume from, so no values are saved.
    EXPECT_TRUE(SavedFiles().empty());
  }
}

// Past the first change a failure leaves the migration half done: its error says what was
// changed and where the carried-over values are, which a re-run needs once the PackageInstall
// is gone.
TEST_F(MigrateTest, AFailureAfterTheFirstChangeSaysWhatWasChangedAndWhereTheValuesAre) {
  struct Case {
    std::string name;
    // Selects the server that receives the fault, since the two cases fail on different clusters.
    bool workload;  // the fault is on the workload cluster
    std::string fault;
    std::string expected;  // prefix of the error text
    std::string changed;   // what the error says was changed
  };
  // The second expected list shows a roll-back: the AddonConfig is created and then deleted once
  // the AddonInstall fails, so it does not stand in the way of a re-run, which refuses an existing
  // one. Its empty prefix matches any error text.
  const Case cases[] = {
      {"creating the new app ConfigMap", true,
       R"({"verb":"create","path":"*/configmaps","action":"status","code":500,"reason":"InternalError",
           "message":"busy"})",
       "failed to apply the new ConfigMap wl1-metrics.app under namespace halvex-system-quib: ",
       "; changed so far: the PackageInstall metrics in namespace pkg-ns on workload cluster wl1 was patched; the "
       "PackageInstall metrics in namespace pkg-ns on workload cluster wl1 was deleted; the values of PackageInstall "
       "pkg-ns/metrics are saved in "},
      {"creating the AddonInstall", false,
       R"({"verb":"create","path":"/apis/*/addoninstalls","action":"status","code":500,"reason":"InternalError",
           "message":"busy"})",
       "",
       "the ConfigMap wl1-metrics.app in namespace halvex-system-quib on workload cluster wl1 was created; the "
       "AddonConfig wl1-metrics in namespace ns1 was created; the AddonConfig wl1-metrics in namespace ns1 was "
       "deleted; the values of PackageInstall pkg-ns/metrics are saved in "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetAll();
    SeedStandardPackageInstall();
    ASSERT_FALSE((c.workload ? *workload_ : server()).InjectFault(c.fault));
    base::Error err = Migrate(Options());
    ASSERT_TRUE(err);
    EXPECT_THAT(err.Text(), StartsWith(c.expected));
    // The path is read from the log and then looked for in the error, right behind the list of
    // changes, so the two must name the same file.
    const std::string saved = LoggedSavedPath();
    ASSERT_FALSE(saved.empty()) << err_.str();
    EXPECT_THAT(err.Text(), HasSubstr(c.changed + saved));
    EXPECT_TRUE(base::PathExists(saved));
    // Both faults strike after the deletion of the PackageInstall, which is why the saved file is
    // needed to continue.
    EXPECT_TRUE(Workload("packaging.carvel.dev/v1alpha1", "PackageInstall", kPkgiNs, kPkgi).is_null());
  }
}

// A dry run goes through every check and shows the writes with the carried-over values, but
// saves no file: it deletes nothing the file would be needed for.
TEST_F(MigrateTest, ADryRunSavesNoValuesFile) {
  SeedStandardPackageInstall();
  // The client is built by hand because the dry-run recorder has to be part of its options. The
  // configuration folder, kubeconfig and client factory are the suite's.
  QuibClientOptions options;
  options.quibConfigDir = server().Path("quib");
  options.clusterKubeConfig = ClusterKubeConfig{kubeconfig(), kContextName};
  options.clusterClientFactory = factory_;
  // The recorder is shared with the client, so the test can read the collected writes from its own
  // copy of the pointer after the run.
  options.dryRun = std::make_shared<clusterclient::DryRun>(clusterclient::DryRunMode::kClient);
  base::Error err = QuibClient::New(options).MigratePackageInstall(Options());
  ASSERT_FALSE(err) << err.Text() << "\n" << err_.str();

  EXPECT_THAT(err_.str(), HasSubstr("Configurations for PackageInstall metrics would be saved to a new temporary "
                                    "file\n"));
  EXPECT_THAT(err_.str(), Not(HasSubstr("saved to " + tmpdir_)));
  EXPECT_TRUE(SavedFiles().empty());
  EXPECT_EQ(Mutations(*workload_), 0);
  EXPECT_EQ(Mutations(server()), 0);
  // Guards the loop below, which would pass without checking anything if no AddonConfig had been
  // recorded.
  bool config_written = false;
  for (const clusterclient::DryRunWrite& w : options.dryRun->writes()) {
    if (w.kind != "AddonConfig") continue;
    config_written = true;
    // JSON objects compare by content, so the order of "name" and "replicas" does not matter here,
    // though it differs from the Secret's text.
    EXPECT_EQ(w.sent["spec"]["values"], Json::parse(R"({"name":"x","replicas":3})"));
  }
  EXPECT_TRUE(config_written);
}

// ---- Re-runs ----

TEST_F(MigrateTest, RerunAfterThePackageInstallWasDeleted) {
  // An earlier run deleted the PackageInstall (with its values Secret still around) and stopped.
  SeedLeftovers();
  SeedSecret("metrics-pkg-ns-values", kPkgiNs, {{"values.yaml", "replicas: 3"}});

  // The first attempt has no values file. The values would have to come from the PackageInstall,
  // so its absence ends the run.
  base::Error err = Migrate(Options());
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text(),
            "failed to compose addon data values: packageinstalls.packaging.carvel.dev \"metrics\" not found");

  MigratePKGIOptions options = Options();
  // With a file the missing PackageInstall no longer matters for the values, but its namespace is
  // still needed to find the leftovers. The second attempt therefore asks for it.
  options.ConfigFile = WriteFile("saved.json", R"({"replicas":3})");
  err = Migrate(options);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text(),
            "packageInstall metrics has been deleted. Please specify --existing-package-install-namespace if you want "
            "to continue migration");
  // The statistics were last cleared in SetUp, so these zeros cover both failed attempts.
  EXPECT_EQ(Mutations(*workload_), 0);
  EXPECT_EQ(Mutations(server()), 0);

  // The third attempt has the file and the namespace, and carries on from the app ConfigMap as if
  // the earlier run had gone on.
  options.PkgiNamespace = kPkgiNs;
  err = Migrate(options);
  ASSERT_FALSE(err) << err.Text() << "\n" << err_.str();
  EXPECT_TRUE(WorkloadRequests("PATCH").empty());
  // There is no PackageInstall to patch or delete in this run, so the deletions must concern
  // leftovers alone.
  for (const std::string& r : WorkloadRequests("DELETE")) EXPECT_THAT(r, Not(HasSubstr("packageinstalls")));
  EXPECT_FALSE(Workload("v1", "ConfigMap", std::string(kAddonAppNamespace), kNewConfigMap).is_null());
  EXPECT_TRUE(Workload("v1", "ConfigMap", kPkgiNs, "metrics.app").is_null());
  EXPECT_EQ(Management("AddonConfig", "wl1-metrics")["spec"]["values"]["replicas"], 3);
  EXPECT_FALSE(Management("AddonInstall", "metrics-wl1").is_null());
}

TEST_F(MigrateTest, RerunAfterTheNewConfigMapExists) {
  SeedLeftovers();
  SeedConfigMap(kNewConfigMap, std::string(kAddonAppNamespace));
  MigratePKGIOptions options = Options();
  // Namespace and file are the same inputs that let the third attempt of the previous test
  // succeed, so the existing new ConfigMap is the one thing that stops this run.
  options.PkgiNamespace = kPkgiNs;
  options.ConfigFile = WriteFile("saved.json", R"({"replicas":3})");
  base::Error err = Migrate(options);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text(),
            "new ConfigMap wl1-metrics.app has existed. Please check it and try to use 'plenx addon install'");
  EXPECT_EQ(Mutations(server()), 0);
  EXPECT_TRUE(Management("AddonInstall", "metrics-wl1").is_null());
  // The old app ConfigMap must stay, since the refusal comes before the clean-up.
  EXPECT_FALSE(Workload("v1", "ConfigMap", kPkgiNs, "metrics.app").is_null());
}

TEST_F(MigrateTest, AFailedNoopDeletionKeepsThePackageInstallAndTheSavedValues) {
  SeedStandardPackageInstall();
  // The patch comes before the other changes, so making it fail shows the state in which values
  // are already saved but both clusters are as they were.
  ASSERT_FALSE(workload_->InjectFault(R"({"verb":"patch","path":"*/packageinstalls/metrics","count":-1,
                                          "action":"status","code":500,"reason":"InternalError","message":"busy"})"));
  base::Error err = Migrate(Options());
  ASSERT_TRUE(err);
  EXPECT_THAT(err.Text(), StartsWith("unable to patch the packageInstall pkg-ns/metrics with noopDelete: "));
  EXPECT_THAT(err.Text(), HasSubstr("busy"));
  // The deletion must not follow a failed patch: without noopDelete it would take the deployed
  // resources along.
  EXPECT_FALSE(Workload("packaging.carvel.dev/v1alpha1", "PackageInstall", kPkgiNs, kPkgi).is_null());
  EXPECT_TRUE(Workload("v1", "ConfigMap", std::string(kAddonAppNamespace), kNewConfigMap).is_null());

  // A re-run needs the values once the PackageInstall is gone: the file stays, private.
  std::string saved = LoggedSavedPath();
  ASSERT_FALSE(saved.empty());
  // The error has to end in the path itself, so that it can be taken from the end of the line
  // without trailing text.
  EXPECT_THAT(err.Text(), ::testing::EndsWith("; nothing was changed on the clusters; the values of PackageInstall "
                                              "pkg-ns/metrics are saved in " +
                                              saved));
  // An interrupt ends a command without its error: its report names the file too.
  EXPECT_THAT(Changes().InterruptedLine(), ::testing::EndsWith("; the values of PackageInstall pkg-ns/metrics are "
                                                               "saved in " +
                                                               saved));
  struct stat st {};
  ASSERT_EQ(::stat(saved.c_str(), &st), 0);
  // st_mode also holds the file type, so the mask keeps the nine permission bits. 0600 lets the
  // owner read and write and nobody else, as the values may contain passwords.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto content = base::ReadFile(saved);
  ASSERT_TRUE(content.has_value());
  auto json = codec::ParseJSON(*content);
  ASSERT_TRUE(json.has_value()) << *content;
  EXPECT_EQ((*json)["replicas"], 3);
  EXPECT_EQ((*json)["name"], "x");
}

// ---- Clean-up ----

TEST_F(MigrateTest, CleanUpFailuresAreCollectedAndReported) {
  SeedStandardPackageInstall();
  // The ClusterRole is held by a finalizer; deleting the ServiceAccount and the first change
  // record fails.
  SeedWorkload(
      {{"apiVersion", "rbac.authorization.k8s.io/v1"},
       {"kind", "ClusterRole"},
       {"metadata", {{"name", "metrics-pkg-ns-cluster-role"}, {"finalizers", Json::array({"example.com/hold"})}}},
       {"rules", Json::array()}});
  // The faults are injected after seeding and sit on two different steps, a named leftover and a
  // change record, because the two react differently to a failure.
  ASSERT_FALSE(workload_->InjectFault(R"([
      {"verb":"delete","path":"*/serviceaccounts/metrics-pkg-ns-sa","action":"status","code":500,
       "reason":"InternalError","message":"sa says no"},
      {"verb":"delete","path":"*/configmaps/metrics.app-change-a","action":"status","code":500,
       "reason":"InternalError","message":"cm says no"}])"));
  base::Error err = Migrate(Options());
  ASSERT_TRUE(err);
  // The returned error is a summary. Which resources failed, and why, is checked in the log below.
  EXPECT_EQ(err.Text(),
            "migration finished with errors. Some resources failed to be deleted. Please delete them manually");

  std::string log = err_.str();
  auto line_at = log.find("errors occurred while clearing PackageInstall Created Resources");
  ASSERT_NE(line_at, std::string::npos) << log;
  // Cuts out the one log line with the collected errors, so the checks that follow prove that they
  // were reported together.
  std::string line = log.substr(line_at, log.find('\n', line_at) - line_at);
  // Kubernetes accepts the deletion of an object with a finalizer but keeps the object until the
  // finalizer is removed, so the ClusterRole is found again afterwards.
  EXPECT_THAT(line, HasSubstr("resource is still present"));
  EXPECT_THAT(line, HasSubstr("unable to delete ServiceAccount Resource metrics-pkg-ns-sa:pkg-ns"));
  EXPECT_THAT(line, HasSubstr("sa says no"));
  EXPECT_THAT(line, HasSubstr("unable to delete ConfigMap Resource metrics.app-change-a:pkg-ns"));
  EXPECT_THAT(log, HasSubstr("Failed to delete ClusterRole metrics-pkg-ns-cluster-role under namespace pkg-ns. Please "
                             "delete it manually\n"));
  EXPECT_THAT(log, HasSubstr("Failed to delete ConfigMap metrics.app-change-a under namespace pkg-ns. Please delete it "
                             "manually\n"));

  // Past a failure the next leftover is still tried; the change records stop at the first.
  EXPECT_TRUE(Workload("v1", "Secret", kPkgiNs, "metrics-pkg-ns-values").is_null());
  EXPECT_TRUE(Workload("rbac.authorization.k8s.io/v1", "ClusterRoleBinding", "", "metrics-pkg-ns-cluster-rolebinding")
                  .is_null());
  // The ServiceAccount's failure does not keep the Secret and the ClusterRoleBinding from being
  // deleted, whereas "metrics.app-change-b" stays because "metrics.app-change-a" failed before it.
  EXPECT_FALSE(Workload("v1", "ServiceAccount", kPkgiNs, "metrics-pkg-ns-sa").is_null());
  EXPECT_FALSE(Workload("v1", "ConfigMap", kPkgiNs, "metrics.app-change-b").is_null());
  // The add-on is installed all the same.
  EXPECT_FALSE(Management("AddonInstall", "metrics-wl1").is_null());
  EXPECT_FALSE(Management("AddonConfig", "wl1-metrics").is_null());
  // The values file is kept when the clean-up had errors, unlike after a clean run, although the
  // AddonConfig already holds the values.
  EXPECT_EQ(SavedFiles().size(), 1u);
}

// ---- The workload cluster ----

TEST_F(MigrateTest, AnUnreachableWorkloadClusterStopsTheMigration) {
  struct Case {
    std::string name;
    // An absent optional means that no Secret is seeded, which is different from a Secret whose
    // content is unusable.
    std::optional<std::string> secret;  // base64 value of the kubeconfig Secret; none: no Secret
    std::string contains;
  };
  const Case cases[] = {
      {"no kubeconfig Secret", std::nullopt, "unable to get cluster kubeconfig"},
      {"a broken kubeconfig", testapiserver::Base64("clusters: [\n  - {name: x"),
       "unable to get workload cluster credentials"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetAll();
    SeedStandardPackageInstall();
    // ResetAll has just seeded a working Secret, so it is removed first and replaced if the case
    // brings one.
    ASSERT_FALSE(server().RemoveObject("v1", "Secret", kContextNamespace, std::string(kCluster) + "-kubeconfig"));
    if (c.secret) SeedKubeconfigSecret(*c.secret);
    ASSERT_FALSE(workload_->ResetStats());
    base::Error err = Migrate(Options());
    ASSERT_TRUE(err);
    EXPECT_THAT(err.Text(), StartsWith("unable to get clusterclient for cluster wl1 under namespace ns1: "));
    EXPECT_THAT(err.Text(), HasSubstr(c.contains));
    // Reads count here as well as writes. The pattern covers paths under both /api/ and /apis/, so
    // the workload cluster must not have been contacted for objects in any way.
    EXPECT_EQ(*workload_->RequestCount("", "/api*/*"), 0);
    EXPECT_EQ(Mutations(server()), 0);
  }
}

// ---- Steps on their own ----

TEST(MigrateStepsTest, NamesOfTheNewInstallationAndTheLeftovers) {
  // The cluster goes in front of the add-on name, so the same add-on gets a different name for
  // each cluster; the app ConfigMap then adds ".app".
  EXPECT_EQ(getNewAddonPKGIName("metrics", "prod"), "prod-metrics");
  EXPECT_EQ(getConfigMapName("prod-metrics"), "prod-metrics.app");
  // The map holds one name per kind, so the numerous change records have no place in it. Names
  // other than the app ConfigMap's include the namespace.
  std::map<std::string, std::string> expected = {{"ConfigMap", "m.app"},
                                                 {"ClusterRole", "m-ns-cluster-role"},
                                                 {"ClusterRoleBinding", "m-ns-cluster-rolebinding"},
                                                 {"ServiceAccount", "m-ns-sa"},
                                                 {"Secret", "m-ns-values"}};
  EXPECT_EQ(ListPkgiCreatedResources("m", "ns"), expected);
}

TEST(MigrateStepsTest, BytesToApiextensionsJSON) {
  auto none = BytesToApiextensionsJSON("");
  ASSERT_TRUE(none.has_value());
  // The result has two layers: the outer one says whether the conversion worked, the inner one
  // whether there was data. Empty input is a success without data, not an error.
  EXPECT_FALSE(none->has_value());

  auto yaml = BytesToApiextensionsJSON("replicas: 2\nenabled: yes\n");
  ASSERT_TRUE(yaml.has_value() && yaml->has_value());
  EXPECT_EQ((**yaml)["replicas"], 2);
  // An unquoted "yes" is read as the boolean true, as in YAML 1.1, and not as a string.
  EXPECT_EQ((**yaml)["enabled"], true);

  // JSON text goes through the same function, which is what allows a saved JSON file to be passed
  // back as a values file.
  auto json = BytesToApiextensionsJSON(R"({"a": [1, "b"]})");
  ASSERT_TRUE(json.has_value() && json->has_value());
  EXPECT_EQ((**json)["a"], Json::parse(R"([1,"b"])"));

  auto bad = BytesToApiextensionsJSON("a: [1, 2\n");
  ASSERT_FALSE(bad.has_value());
  EXPECT_THAT(bad.error().Text(), StartsWith("failed to convert to JSON: yaml: "));
}

TEST_F(MigrateTest, PreCheckNeedsAReleaseWithADefinition) {
  auto client = Connect();
  ASSERT_NE(client, nullptr);
  // The release is checked before the values, so an empty object suffices for both calls.
  base::Error err = PreCheckDataValues(*client, nullptr, Json::object());
  EXPECT_EQ(err.Text(), "addonRelease is nil: cannot perform PreCheckDataValues");
  apis::v1alpha1::AddonRelease release;
  // The release has a name but no reference to a definition, so there is no schema to validate
  // against. The name has to appear in the message.
  release.metadata.name = "r1";
  err = PreCheckDataValues(*client, &release, Json::object());
  EXPECT_EQ(err.Text(),
            "AddonConfigDefinition not found for AddonRelease r1. Please check the addon release is correct");
  // Both refusals are decided from the arguments alone, without a request to the API server.
  EXPECT_EQ(Requests("/apis/*"), 0);
}

// These tests exercise SaveResource without a server. The fixture redirects TMPDIR to a folder of
// its own and catches the log, and TearDown undoes both.
class SaveResourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // temp_directory_path reads TMPDIR on POSIX systems, so the folder is worked out before the
    // variable is changed below. The process id keeps test processes that run side by side apart.
    dir_ = (fs::temp_directory_path() / ("save-resource-" + std::to_string(::getpid()))).string();
    fs::create_directories(dir_);
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    ::setenv("TMPDIR", dir_.c_str(), 1);
    log::ProcessWriter() = log::Writer();
    log::ProcessLogger() = log::LoggerImpl();
    log::ProcessWriter().SetConsole(&err_, &err_);
  }
  void TearDown() override {
    if (old_) {
      ::setenv("TMPDIR", old_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
    // Takes along the files that a test saved, so the tests need not delete them themselves.
    fs::remove_all(dir_);
    log::ProcessWriter() = log::Writer();
    log::ProcessLogger() = log::LoggerImpl();
  }
  std::string dir_;
  std::optional<std::string> old_;
  std::ostringstream err_;
};

TEST_F(SaveResourceTest, WritesANewPrivateFileEachTime) {
  Json values = Json::parse(R"({"password":"s3cret","replicas":2})");
  // The same name pattern is used twice in a row: the second call must create another file and not
  // overwrite the first.
  auto first = SaveResource("p-ns-config", values);
  auto second = SaveResource("p-ns-config", values);
  ASSERT_TRUE(first.has_value()) << first.error().Text();
  ASSERT_TRUE(second.has_value()) << second.error().Text();
  EXPECT_NE(*first, *second);
  for (const std::string& path : {*first, *second}) {
    EXPECT_EQ(fs::path(path).parent_path(), fs::path(dir_));
    std::string name = fs::path(path).filename().string();
    ASSERT_TRUE(name.starts_with("p-ns-config"));
    // The prefix "p-ns-config" has 11 characters, so the check starts right behind it and accepts
    // nothing but digits.
    EXPECT_TRUE(std::all_of(name.begin() + 11, name.end(), ::isdigit)) << name;
    // all_of is true for an empty range, so a name without digits would pass the line above. This
    // check requires at least one.
    EXPECT_FALSE(name.size() == 11u);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    auto content = base::ReadFile(path);
    ASSERT_TRUE(content.has_value());
    // The file is parsed and compared as JSON, so its layout is free as long as the values survive
    // the round trip.
    EXPECT_EQ(*codec::ParseJSON(*content), values);
  }
}

TEST_F(SaveResourceTest, NothingToSaveAndBadPatterns) {
  // A missing value and a JSON null count alike as nothing to save. Both succeed with an empty
  // path, so callers must check for "" before using the result as a file.
  for (const std::optional<Json>& values : {std::optional<Json>(), std::optional<Json>(Json(nullptr))}) {
    auto path = SaveResource("p-ns-config", values);
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(*path, "");
  }
  EXPECT_THAT(err_.str(), HasSubstr("No configuration data provided, skipping save for p-ns-config\n"));

  // An empty object is still a value, so the call gets past the check for missing data and reaches
  // the name pattern. The slash in it would lead out of the temporary folder and is refused.
  auto escaped = SaveResource("../p-ns-config", Json::object());
  ASSERT_FALSE(escaped.has_value());
  EXPECT_EQ(escaped.error().Text(), "error while creating temp file: pattern contains path separator");
  // The folder must be empty after all three calls, which covers the two skipped saves as well as
  // the refused pattern.
  EXPECT_TRUE(fs::is_empty(dir_));
}

}  // namespace
}  // namespace addon::client
