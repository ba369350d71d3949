// Shared fixture of the addon client tests: one test API server per test suite, a QuibClient
// pointed at it through ClusterKubeConfig, cluster clients whose waits run on a fake clock, and
// helpers that seed a catalogue (add-ons, releases with schemas), Clusters, AddonInstalls and
// ClusterAddons.
//
//   class CatalogueTest : public addon::client::clienttest::ClientSuite {};
//   TEST_F(CatalogueTest, ...) {
//     SeedAddon("metrics", "Metrics server");
//     SeedRelease("metrics", "v1.0.0", "metrics.v1.0.0", schema);
//     auto quib = NewQuibClient();
//     auto rows = quib.ListAvailableAddons({});
//     auto client = Connect();  // for the ...WithClient forms
//   }
//
// Every test starts from an empty store (the addon kinds, Clusters, Secrets, ConfigMaps and
// PackageInstalls are removed), with no faults, the simulation off and the counters at zero.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../apiserver/fixture.h"
#include "apis/capi.h"
#include "apis/v1alpha1.h"
#include "base/error.h"
#include "base/files.h"
#include "build_info.h"
#include "client/quib_client.h"
#include "clusterclient/client.h"
#include "clusterclient/poller.h"
#include "codec/json.h"
#include "log/logger.h"

namespace addon::client::clienttest {

using codec::Json;

// Time that moves only when someone sleeps, so that every wait ends at once. A hook runs after
// each sleep, e.g. to change an object the way someone else would between two attempts.
class FakeClock : public base::Clock {
 public:
  std::chrono::steady_clock::time_point Now() override { return now_; }
  void Sleep(std::chrono::nanoseconds ns) override {
    auto d = std::chrono::ceil<clusterclient::Duration>(ns);
    now_ += d;
    slept_ += d;
    if (hook) hook();
  }
  clusterclient::Duration slept() const { return slept_; }

  std::function<void()> hook;

 private:
  std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  clusterclient::Duration slept_{0};
};

// Makes real cluster clients, giving those without a poller the fake-clock poller, and
// remembers every request so that tests can check what was asked for.
class TestClusterClientFactory : public clusterclient::ClusterClientFactory {
 public:
  struct Call {
    std::string kubeconfig_path;
    std::string context;
    clusterclient::Options options;
  };

  explicit TestClusterClientFactory(const clusterclient::Poller* poller) : poller_(poller) {}

  base::Result<std::unique_ptr<clusterclient::Client>> NewClient(const std::string& kubeconfig_path,
                                                                 const std::string& context,
                                                                 const clusterclient::Options& options) override {
    calls.push_back({kubeconfig_path, context, options});
    clusterclient::Options o = options;
    if (o.poller == nullptr) o.poller = poller_;
    return clusterclient::NewClient(kubeconfig_path, context, o);
  }

  std::vector<Call> calls;

 private:
  const clusterclient::Poller* poller_;
};

inline std::string Encode(const Json& value) {
  auto text = codec::EncodeJSON(value);
  return text ? *text : std::string();
}

// The public namespace of the catalogue and the Cluster API cluster-name label.
inline const std::string kPublic(apis::v1alpha1::kPublicNamespace);
inline const std::string kClusterLabel(apis::capi::kClusterNameLabel);

// Console output of the operations logger while alive.
class ConsoleCapture {
 public:
  ConsoleCapture() { log::ProcessWriter().SetConsole(&out_, &err_); }
  ~ConsoleCapture() { log::ProcessWriter().SetConsole(nullptr, nullptr); }
  std::string err() const { return err_.str(); }

 private:
  std::ostringstream out_;
  std::ostringstream err_;
};

inline std::string AddonAPIVersion() { return std::string(build::kAddonGroup) + "/v1alpha1"; }

class ClientSuite : public ::testing::Test {
 public:
  // Namespace of the kubeconfig context the QuibClient uses.
  static constexpr const char* kContextNamespace = "ns1";
  static constexpr const char* kContextName = "apiserver-test";

  static void SetUpTestSuite() {
    testapiserver::ServerOptions options;
    options.group = build::kAddonGroup;
    auto started = testapiserver::TestApiServer::Start(options);
    ASSERT_TRUE(started.has_value()) << started.error().Text();
    server_ = std::move(*started);
    testapiserver::KubeconfigOptions kc;
    kc.namespace_name = kContextNamespace;
    kc.context = kContextName;
    auto path = server_->WriteKubeconfig(server_->Path("kubeconfig"), kc);
    ASSERT_TRUE(path.has_value()) << path.error().Text();
    kubeconfig_ = *path;
  }

  static void TearDownTestSuite() { server_.reset(); }

 protected:
  void SetUp() override {
    ASSERT_NE(server_, nullptr) << "the test API server did not start";
    ResetServer();
  }

  static testapiserver::TestApiServer& server() { return *server_; }
  static const std::string& kubeconfig() { return kubeconfig_; }

  // The kinds removed before every test.
  static std::vector<std::pair<std::string, std::string>> WipedKinds() {
    std::string addons = AddonAPIVersion();
    return {{addons, "AddonInstall"},
            {addons, "ClusterAddon"},
            {addons, "AddonConfig"},
            {addons, "AddonConfigDefinition"},
            {addons, "AddonRelease"},
            {addons, "Addon"},
            {addons, "AddonRepositoryInstall"},
            {addons, "AddonRepository"},
            {std::string(apis::capi::kGroupVersion), "Cluster"},
            {"packaging.carvel.dev/v1alpha1", "PackageInstall"},
            {"v1", "Secret"},
            {"v1", "ConfigMap"},
            {"v1", "ServiceAccount"}};
  }

  void ResetServer() {
    ASSERT_FALSE(server_->ClearFaults());
    ASSERT_FALSE(server_->SetSimulation(false));
    for (const auto& [api_version, kind] : WipedKinds()) {
      auto listed = server_->ListObjects(api_version, kind);
      ASSERT_TRUE(listed.has_value()) << listed.error().Text();
      auto objects = codec::ParseJSON(*listed);
      ASSERT_TRUE(objects.has_value()) << objects.error().Text();
      for (const Json& object : *objects) {
        const Json& meta = object["metadata"];
        std::string ns = meta.contains("namespace") ? meta["namespace"].get<std::string>() : "";
        ASSERT_FALSE(server_->RemoveObject(api_version, kind, ns, meta["name"].get<std::string>()));
      }
    }
    ASSERT_FALSE(server_->ResetStats());
  }

  // A QuibClient for the test server's kubeconfig and context, making its clients through
  // factory_ (fake-clock waits).
  QuibClient NewQuibClient(std::optional<ClusterKubeConfig> kubeconfig_override = std::nullopt) {
    QuibClientOptions options;
    options.quibConfigDir = server_->Path("quib");
    options.clusterKubeConfig = kubeconfig_override
                                    ? kubeconfig_override
                                    : std::optional<ClusterKubeConfig>(ClusterKubeConfig{kubeconfig_, kContextName});
    options.clusterClientFactory = factory_;
    return QuibClient::New(std::move(options));
  }

  // A cluster client of the management cluster for the ...WithClient forms.
  std::unique_ptr<clusterclient::Client> Connect() {
    clusterclient::Options options;
    options.poller = &poller_;
    auto client = clusterclient::NewClient(kubeconfig_, kContextName, options);
    EXPECT_TRUE(client.has_value()) << client.error().Text();
    return client ? std::move(*client) : nullptr;
  }

  // ---- Seeding (objects are stored as given, status included) ----

  void Seed(const Json& object) {
    base::Error err = server_->Seed(Encode(object));
    ASSERT_FALSE(err) << err.Text();
  }

  static Json Meta(const std::string& name, const std::string& namespace_, const Json& labels = Json::object()) {
    Json meta = {{"name", name}, {"namespace", namespace_}};
    if (!labels.empty()) meta["labels"] = labels;
    return meta;
  }

  // An Addon in the public namespace; internal_label sets the internal label's value.
  void SeedAddon(const std::string& name, const std::string& description = "",
                 std::optional<std::string> internal_label = std::nullopt) {
    Json labels = Json::object();
    if (internal_label) labels[apis::v1alpha1::kInternalLabel] = *internal_label;
    Seed({{"apiVersion", AddonAPIVersion()},
          {"kind", "Addon"},
          {"metadata", Meta(name, std::string(apis::v1alpha1::kPublicNamespace), labels)},
          {"spec", {{"description", description}}}});
  }

  // An AddonRelease in the public namespace. With a schema, also an AddonConfigDefinition named
  // "<release>-def" holding it (an absent schema object when schema is null), referenced by the
  // release.
  void SeedRelease(const std::string& addon, const std::string& version, const std::string& release_name,
                   std::optional<Json> schema = std::nullopt, std::optional<Json> package = std::nullopt) {
    const std::string ns(apis::v1alpha1::kPublicNamespace);
    Json spec = {{"addonRef", {{"name", addon}}}, {"version", version}};
    if (package) spec["package"] = *package;
    if (schema) {
      std::string def = release_name + "-def";
      SeedDefinition(def, *schema);
      spec["addonConfigDefinitionRef"] = {{"name", def}, {"namespace", ns}};
    }
    Seed({{"apiVersion", AddonAPIVersion()},
          {"kind", "AddonRelease"},
          {"metadata", Meta(release_name, ns)},
          {"spec", spec}});
  }

  // An AddonConfigDefinition in the public namespace whose openAPIV3Schema is schema (left out
  // when schema is null).
  void SeedDefinition(const std::string& name, const Json& schema) {
    Json spec_schema = Json::object();
    if (!schema.is_null()) spec_schema["openAPIV3Schema"] = schema;
    Seed({{"apiVersion", AddonAPIVersion()},
          {"kind", "AddonConfigDefinition"},
          {"metadata", Meta(name, std::string(apis::v1alpha1::kPublicNamespace))},
          {"spec", {{"schema", spec_schema}}}});
  }

  // A Cluster API Cluster, labelled with its own name as Cluster API does.
  void SeedCluster(const std::string& name, const std::string& namespace_) {
    Seed({{"apiVersion", std::string(apis::capi::kGroupVersion)},
          {"kind", "Cluster"},
          {"metadata", Meta(name, namespace_, {{std::string(apis::capi::kClusterNameLabel), name}})},
          {"spec", Json::object()}});
  }

  // An AddonInstall named "<addon>-<cluster>" selecting the clusters by their cluster-name
  // label (one selector per name; none gives an empty list).
  void SeedAddonInstall(const std::string& addon, const std::vector<std::string>& clusters,
                        const std::string& namespace_, const std::string& name = "",
                        std::optional<std::string> config_name_template = std::nullopt) {
    Json selectors = Json::array();
    for (const auto& c : clusters) {
      selectors.push_back({{"selector", {{"matchLabels", {{std::string(apis::capi::kClusterNameLabel), c}}}}}});
    }
    Json spec = {{"addonRef", {{"name", addon}}}, {"clusters", selectors}};
    if (config_name_template) spec["addonConfigNameTemplate"] = *config_name_template;
    std::string install_name = name.empty() ? addon + "-" + (clusters.empty() ? "none" : clusters[0]) : name;
    Seed({{"apiVersion", AddonAPIVersion()},
          {"kind", "AddonInstall"},
          {"metadata", Meta(install_name, namespace_)},
          {"spec", spec}});
  }

  struct ClusterAddonSeed {
    std::string cluster = "";
    std::string addon = "";
    std::string namespace_ = kContextNamespace;
    std::string name = "";                                  // "<cluster>-<addon>" when empty
    std::optional<Json> conditions = std::nullopt;          // status.conditions as given; none when absent
    std::string active_install = "";                        // status.activeAddonInstall name (same namespace)
    std::string release = "";                               // status.releaseRef name
    std::optional<std::string> config_name = std::nullopt;  // status.addonConfigName
    bool paused = false;
  };

  void SeedClusterAddon(const ClusterAddonSeed& s) {
    Json status = Json::object();
    if (s.conditions) status["conditions"] = *s.conditions;
    if (!s.active_install.empty()) {
      status["activeAddonInstall"] = {{"name", s.active_install}, {"namespace", s.namespace_}};
    }
    if (!s.release.empty()) {
      status["releaseRef"] = {{"name", s.release}, {"namespace", std::string(apis::v1alpha1::kPublicNamespace)}};
    }
    if (s.config_name) status["addonConfigName"] = *s.config_name;
    Json object = {{"apiVersion", AddonAPIVersion()},
                   {"kind", "ClusterAddon"},
                   {"metadata", Meta(s.name.empty() ? s.cluster + "-" + s.addon : s.name, s.namespace_)},
                   {"spec", {{"clusterName", s.cluster}, {"addonRef", {{"name", s.addon}}}, {"paused", s.paused}}}};
    if (!status.empty()) object["status"] = status;
    Seed(object);
  }

  static Json Condition(const std::string& type, const std::string& status) {
    return {{"type", type},
            {"status", status},
            {"lastTransitionTime", "2026-01-01T00:00:00Z"},
            {"reason", "Test"},
            {"message", ""}};
  }

  // An AddonRepository in the public namespace fetching an imgpkg bundle from url.
  void SeedRepository(const std::string& name, const std::string& version = "1.0.0",
                      const std::string& url = "registry.example.com/repo:1.0.0", const Json& finalizers = nullptr) {
    Json meta = Meta(name, kPublic);
    if (!finalizers.is_null()) meta["finalizers"] = finalizers;
    Seed(
        {{"apiVersion", AddonAPIVersion()},
         {"kind", "AddonRepository"},
         {"metadata", meta},
         {"spec",
          {{"targetRepositoryName", name}, {"version", version}, {"fetch", {{"imgpkgBundle", {{"imageURL", url}}}}}}}});
  }

  // An AddonRepositoryInstall in the public namespace referring to the repository there.
  void SeedRepositoryInstall(const std::string& name, const std::string& repository,
                             const Json& labels = Json::object(), const Json& annotations = Json::object(),
                             const Json& status = nullptr, const Json& finalizers = nullptr) {
    Json meta = Meta(name, kPublic, labels);
    if (!annotations.empty()) meta["annotations"] = annotations;
    if (!finalizers.is_null()) meta["finalizers"] = finalizers;
    Json object = {{"apiVersion", AddonAPIVersion()},
                   {"kind", "AddonRepositoryInstall"},
                   {"metadata", meta},
                   {"spec", {{"addonRepositoryRef", {{"name", repository}, {"namespace", kPublic}}}}}};
    if (!status.is_null()) object["status"] = status;
    Seed(object);
  }

  // An AddonConfig with the given values (no values key when absent).
  void SeedAddonConfig(const std::string& name, const std::string& namespace_, std::optional<Json> values) {
    Json spec = Json::object();
    if (values) spec["values"] = *values;
    Seed({{"apiVersion", AddonAPIVersion()},
          {"kind", "AddonConfig"},
          {"metadata", Meta(name, namespace_)},
          {"spec", spec}});
  }

  // API requests to paths matching the glob since the last reset. The server may book a
  // request made just before a reset after it (the connection check of a new client, GET
  // /version), so count the paths under test rather than "*".
  long Requests(const std::string& path_glob, const std::string& method = "") {
    auto n = server_->RequestCount(method, path_glob);
    EXPECT_TRUE(n.has_value()) << n.error().Text();
    return n ? *n : -1;
  }

  // A file in the suite's folder with the given content.
  std::string WriteFile(const std::string& name, const std::string& content) {
    std::string path = server_->Path(name);
    base::Error err = base::WriteFile(path, content, 0600);
    EXPECT_FALSE(err) << err.Text();
    return path;
  }

  FakeClock clock_;
  clusterclient::Poller poller_{&clock_};
  std::shared_ptr<TestClusterClientFactory> factory_ = std::make_shared<TestClusterClientFactory>(&poller_);

 private:
  inline static std::unique_ptr<testapiserver::TestApiServer> server_;
  inline static std::string kubeconfig_;
};

}  // namespace addon::client::clienttest
