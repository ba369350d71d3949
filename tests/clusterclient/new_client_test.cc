// Making a cluster client: kubeconfig path resolution, contexts, the connection poll and its
// defaults, and the factory. Every wait runs on a fake clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "apis/core.h"
#include "base/files.h"
#include "base/format.h"
#include "clusterclient/client.h"
#include "clusterclient/test_server.h"
#include "common/test_env.h"
#include "kube/kubeconfig.h"

namespace addon::clusterclient {
namespace {

using namespace std::chrono_literals;
using testapiserver::TestApiServer;
using testenv::ScopedEnv;
using testing::FakeTime;
using ::testing::HasSubstr;
using ::testing::StartsWith;

::testing::Environment* const quiet_log = ::testing::AddGlobalTestEnvironment(new testing::QuietLogEnvironment);

// The server is shared by the suite, and an injected fault stays with it beyond the test that set
// it. Faults are therefore cleared both before and after each test.
class NewClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto started = TestApiServer::Start();
    ASSERT_TRUE(started.has_value()) << started.error().Text();
    server_ = started->release();
    auto kc = server_->WriteKubeconfig(server_->Path("kubeconfig"));
    ASSERT_TRUE(kc.has_value()) << kc.error().Text();
    kubeconfig_ = new std::string(*kc);
  }
  static void TearDownTestSuite() {
    delete server_;
    delete kubeconfig_;
    server_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(server_, nullptr);
    ASSERT_FALSE(server_->ClearFaults());
    // The counts are kept by the shared server, so without a reset the calls of earlier tests
    // would be included.
    ASSERT_FALSE(server_->ResetStats());
  }
  void TearDown() override { ASSERT_FALSE(server_->ClearFaults()); }

  // NewClient probes the server with GET /version, so this is the number of connection attempts
  // that reached it.
  static long VersionCalls() { return testing::CountRequests(*server_, "GET", "/version"); }

  static inline TestApiServer* server_ = nullptr;
  static inline std::string* kubeconfig_ = nullptr;
};

TEST_F(NewClientTest, ConnectsWithEveryCommonCredentialKind) {
  for (auto auth :
       {testapiserver::Auth::kClientCertData, testapiserver::Auth::kClientCertFiles, testapiserver::Auth::kToken}) {
    testapiserver::KubeconfigOptions options;
    options.auth = auth;
    auto kc = server_->WriteKubeconfig(server_->Path("kc-auth"), options);
    ASSERT_TRUE(kc.has_value());
    FakeTime time;
    auto client = NewClient(*kc, "", time.ClientOptions());
    ASSERT_TRUE(client.has_value()) << client.error().Text();
    apis::core::Namespace ns;
    // Goes beyond the version probe by reading an API object with the credentials under test. A
    // Namespace belongs to no namespace, hence the empty last argument.
    EXPECT_FALSE((*client)->GetResource(ns, "default", ""));
  }
  // The counts are not reset inside the loop: three credential kinds, each connected at the first
  // attempt, make three calls.
  EXPECT_EQ(VersionCalls(), 3);
}

// A context that cannot be resolved is retried like a failed connection until the budget is spent.
// No usable configuration ever comes out of it, so no request is sent.
TEST_F(NewClientTest, MissingContextFailsAfterTheConnectTimeout) {
  FakeTime time;
  auto client = NewClient(*kubeconfig_, "nope", time.ClientOptions(1s, 3s));
  ASSERT_FALSE(client.has_value());
  EXPECT_EQ(client.error().Text(),
            "unable to get client: Unable to set up rest config due to : invalid configuration: "
            "[context was not found for specified context: nope, cluster has no server defined]");
  EXPECT_EQ(time.clock.Elapsed(), 3s);
  EXPECT_EQ(VersionCalls(), 0);
}

// The file is read before the poll begins, so a read error returns with no time passed, unlike the
// missing context above.
TEST_F(NewClientTest, UnreadableKubeconfigFailsAtOnce) {
  FakeTime time;
  std::string path = server_->Path("no-such-kubeconfig");
  auto client = NewClient(path, "", time.ClientOptions());
  ASSERT_FALSE(client.has_value());
  EXPECT_THAT(client.error().Text(), StartsWith("unable to read kube config: "));
  EXPECT_THAT(client.error().Text(), HasSubstr("no such file or directory"));
  EXPECT_EQ(time.clock.Elapsed(), 0s);
}

TEST_F(NewClientTest, ConnectionPollUsesTheOptionsOrTheirDefaults) {
  // A count of -1 keeps the fault in force until it is cleared, so every attempt of every case
  // fails.
  ASSERT_FALSE(server_->InjectFault(
      R"({"path":"/version","action":"status","code":500,"reason":"InternalError","message":"not up yet","count":-1})"));
  struct Case {
    Duration interval;
    Duration timeout;
    long attempts;
    Duration elapsed;
  };
  // Zero picks the default, 10s between attempts and 300s in all: 300 / 10 = 30 attempts. With 1s
  // and 3s, attempts run at 0s, 1s and 2s, and at 3s the poll gives up without another. With 2s
  // and the default time-out, 300 / 2 = 150. A negative time-out still allows one attempt and no
  // sleep.
  for (const Case& c : {Case{0s, 0s, 30, 300s}, Case{1s, 3s, 3, 3s}, Case{2s, 0s, 150, 300s}, Case{1s, -1s, 1, 0s}}) {
    // The expected attempts are per case, so the calls of the case before must not count.
    ASSERT_FALSE(server_->ResetStats());
    FakeTime time;
    auto client = NewClient(*kubeconfig_, "", time.ClientOptions(c.interval, c.timeout));
    ASSERT_FALSE(client.has_value());
    // The error of the last attempt is kept as the cause, here with the message of the injected
    // fault, instead of a bare time-out.
    EXPECT_EQ(client.error().Text(), "unable to get client: Failed to invoke API on cluster : not up yet");
    EXPECT_EQ(VersionCalls(), c.attempts) << c.interval.count() << " " << c.timeout.count();
    EXPECT_EQ(time.clock.Elapsed(), c.elapsed) << c.interval.count() << " " << c.timeout.count();
  }
}

TEST_F(NewClientTest, ConnectionPollSucceedsOnceTheServerAnswers) {
  // The fault is used up after two requests: the attempts at 0s and 1s fail and the one at 2s
  // succeeds. The failed ones are counted too, giving three calls and 2s elapsed.
  ASSERT_FALSE(server_->InjectFault(
      R"({"path":"/version","action":"status","code":503,"reason":"ServiceUnavailable","message":"starting","count":2})"));
  FakeTime time;
  auto client = NewClient(*kubeconfig_, "", time.ClientOptions(1s, 3s));
  ASSERT_TRUE(client.has_value()) << client.error().Text();
  EXPECT_EQ(VersionCalls(), 3);
  EXPECT_EQ(time.clock.Elapsed(), 2s);
}

TEST_F(NewClientTest, UnreachableServerReportsTheTransportError) {
  auto config = kube::LoadKubeconfigFile(*kubeconfig_);
  ASSERT_TRUE(config.has_value());
  // Points the loaded copy at a port where no server is expected to listen. It is written to a
  // file of its own, because the other tests share the original kubeconfig.
  for (auto& [_, cluster] : config->clusters) cluster.server = "https://127.0.0.1:1";
  std::string path = server_->Path("kc-closed-port");
  ASSERT_FALSE(kube::WriteKubeconfigFile(*config, path));
  FakeTime time;
  auto client = NewClient(path, "", time.ClientOptions(1s, 2s));
  ASSERT_FALSE(client.has_value());
  // Only the start is compared, as the rest is the transport's own wording for the failed
  // connection.
  EXPECT_THAT(
      client.error().Text(),
      StartsWith("unable to get client: Failed to invoke API on cluster : Get \"https://127.0.0.1:1/version\": "));
  EXPECT_EQ(time.clock.Elapsed(), 2s);
}

TEST_F(NewClientTest, OperationTimeoutDefaultsToThirtyMinutes) {
  FakeTime time;
  auto client = NewClient(*kubeconfig_, "", time.ClientOptions());
  ASSERT_TRUE(client.has_value()) << client.error().Text();
  // With null poll options the client's defaults apply. A secret that is not found is polled for
  // until the time-out, and the not-found error is what comes back. 1800s with 360 requests means
  // one every 5s.
  auto value = (*client)->GetSecretValue("absent", "value", "default", nullptr);
  ASSERT_FALSE(value.has_value());
  EXPECT_TRUE(base::IsNotFound(value.error()));
  EXPECT_EQ(time.clock.Elapsed(), 1800s);
  EXPECT_EQ(testing::CountRequests(*server_, "GET", "/api/v1/namespaces/default/secrets/absent"), 360);
}

TEST_F(NewClientTest, EmptyPathUsesKubeconfigListOrHomeConfig) {
  std::string home = server_->Path("home");
  ASSERT_FALSE(base::MkdirAll(base::JoinPath(home, ".kube"), 0700));
  std::string home_config = base::JoinPath(base::JoinPath(home, ".kube"), "config");
  auto text = base::ReadFile(*kubeconfig_);
  ASSERT_TRUE(text.has_value());
  // A copy of the shared kubeconfig: both files lead to the same server, so only the path the
  // client reports tells which one was chosen.
  ASSERT_FALSE(base::WriteFile(home_config, *text, 0600));
  ScopedEnv home_env("HOME", home);
  {
    // Clears the variable for this block, so that a value set where the tests run cannot take
    // precedence over the home folder.
    ScopedEnv kubeconfig_env("KUBECONFIG", std::nullopt);
    FakeTime time;
    auto client = NewClient("", "", time.ClientOptions());
    ASSERT_TRUE(client.has_value()) << client.error().Text();
    EXPECT_EQ((*client)->GetCurrentKubeconfigFile(), home_config);
  }
  {
    // The first file of the list that exists.
    std::string missing = server_->Path("missing-kubeconfig");
    // The missing entry is skipped, the second is taken, and the home file after it is not
    // reached.
    ScopedEnv kubeconfig_env("KUBECONFIG", missing + ":" + *kubeconfig_ + ":" + home_config);
    FakeTime time;
    auto client = NewClient("", "", time.ClientOptions());
    ASSERT_TRUE(client.has_value()) << client.error().Text();
    EXPECT_EQ((*client)->GetCurrentKubeconfigFile(), *kubeconfig_);
  }
  {
    // None exists: the first entry, which then cannot be read.
    std::string missing = server_->Path("missing-kubeconfig");
    // HOME still holds a readable config here, yet a list that is set is not replaced by it.
    ScopedEnv kubeconfig_env("KUBECONFIG", missing + ":" + server_->Path("missing-too"));
    FakeTime time;
    auto client = NewClient("", "", time.ClientOptions());
    ASSERT_FALSE(client.has_value());
    EXPECT_THAT(client.error().Text(), StartsWith("unable to read kube config: "));
    EXPECT_THAT(client.error().Text(), HasSubstr(missing));
  }
}

TEST_F(NewClientTest, RelativePathsResolveAgainstTheKubeconfigFolder) {
  // A kubeconfig in its own folder naming the CA, certificate and key by relative paths; the
  // test runs in another folder, so only resolution against the file's folder finds them.
  std::string dir = server_->Path("relative");
  ASSERT_FALSE(base::MkdirAll(base::JoinPath(dir, "certs"), 0700));
  // Copies the server's own certificate files, so the connection can only succeed if all three
  // relative paths are resolved.
  for (auto [from, to] :
       {std::pair{server_->ca_file(), "certs/ca.crt"}, std::pair{server_->client_cert_file(), "certs/client.crt"},
        std::pair{server_->client_key_file(), "certs/client.key"}}) {
    auto data = base::ReadFile(from);
    ASSERT_TRUE(data.has_value());
    ASSERT_FALSE(base::WriteFile(base::JoinPath(dir, to), *data, 0600));
  }
  std::string text = base::Sprintf(R"(apiVersion: v1
kind: Config
clusters:
- name: c
  cluster:
    server: %s
    certificate-authority: certs/ca.crt
users:
- name: u
  user:
    client-certificate: certs/client.crt
    client-key: certs/client.key
contexts:
- name: ctx
  context:
    cluster: c
    user: u
    namespace: rel
current-context: ""
)",
                                   server_->url());
  std::string path = base::JoinPath(dir, "config");
  ASSERT_FALSE(base::WriteFile(path, text, 0600));
  FakeTime time;
  // The file has no current context: the one given is applied in memory.
  auto client = NewClient(path, "ctx", time.ClientOptions());
  ASSERT_TRUE(client.has_value()) << client.error().Text();
  // The namespace comes from the context that was passed in. An error would turn into "?" and fail
  // the comparison.
  EXPECT_EQ((*client)->GetCurrentNamespace().value_or("?"), "rel");
  // The context passed in is not reported as the current one: the answer is still the empty value
  // of the file.
  EXPECT_EQ((*client)->GetCurrentKubeContext().value_or("?"), "");
  // The text must be unchanged, which shows that choosing a context does not rewrite the user's
  // kubeconfig.
  EXPECT_EQ(base::ReadFile(path).value_or(""), text);
}

TEST_F(NewClientTest, FactoryMakesRealClients) {
  auto factory = NewClusterClientFactory();
  ASSERT_TRUE(factory);
  FakeTime time;
  auto client = factory->NewClient(*kubeconfig_, "", time.ClientOptions());
  ASSERT_TRUE(client.has_value()) << client.error().Text();
  // Compares addresses: the client uses the very poller given in the options, so that poller must
  // outlive the client.
  EXPECT_EQ(&(*client)->poller(), &time.poller);
  // The zero time-out means the default of 300s, which passes at once on the fake clock.
  auto failed = factory->NewClient(*kubeconfig_, "nope", time.ClientOptions(1s, 0s));
  ASSERT_FALSE(failed.has_value());
  EXPECT_THAT(failed.error().Text(), StartsWith("unable to get client: Unable to set up rest config due to : "));
}

TEST_F(NewClientTest, DefaultPollerIsTheStandardOne) {
  // No poller is set, so the client falls back to one on the system clock. Sleeps would be real
  // here, hence the short interval and time-out.
  Options options;
  options.get_client_interval = 1s;
  options.get_client_timeout = 3s;
  auto client = NewClient(*kubeconfig_, "", options);
  ASSERT_TRUE(client.has_value()) << client.error().Text();
  EXPECT_EQ(&(*client)->poller().clock(), &base::SystemClock());
}

TEST_F(NewClientTest, TheConnectionProbeEndsWithItsBudget) {
  // A server that takes the probe and never answers: the poll's time-out alone, tested between
  // attempts, would wait for ever.
  ASSERT_FALSE(server_->InjectFault(R"({"path":"/version","action":"hang","seconds":30,"count":-1})"));
  // Runs on the real clock, because a hanging request takes real time that a fake clock would not
  // notice.
  Options options;
  options.get_client_interval = 100ms;
  // The probe may run up to 1s past this budget, so 1200ms is the expected limit, and 300ms more
  // allow for a slow machine. Both together stay far below the 30s for which the server hangs.
  options.get_client_timeout = 200ms;
  auto start = std::chrono::steady_clock::now();
  auto client = NewClient(*kubeconfig_, "", options);
  auto took = std::chrono::steady_clock::now() - start;
  // Cleared before the checks on the client, so that a failure there does not leave the fault in
  // force.
  ASSERT_FALSE(server_->ClearFaults());
  ASSERT_FALSE(client.has_value());
  EXPECT_EQ(client.error().Text(), "unable to get client: Failed to invoke API on cluster : Get \"" + server_->url() +
                                       "/version\": context deadline exceeded");
  // At most a second past the budget.
  EXPECT_LT(took, 1200ms + 300ms);
}

}  // namespace
}  // namespace addon::clusterclient
