// The transport against the test API server: every credential form over real TLS, API errors,
// connection reuse, connect failures, and that no credential reaches the log.
#include "kube/transport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "apiserver/fixture.h"
#include "base/base64.h"
#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"
#include "codec/json.h"
#include "common/connect_proxy.h"
#include "common/error_matchers.h"
#include "kube/kubeconfig.h"
#include "kube/rest_config.h"

// Cases are written with designated initializers that name only the fields they set.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace addon::kube {
namespace {

using testenv::ErrorIs;
using testenv::IsOk;

using testapiserver::Auth;
using testapiserver::KubeconfigOptions;
using testapiserver::TestApiServer;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Runs the transport against a real test API server, and against small sockets where a server has
// to misbehave. A test writes a kubeconfig, builds a RestConfig from it, changes the fields it is
// about, makes a transport and compares the result or the exact error text. The server is shared
// by the suite, so tests reset its statistics and clear injected faults before they count requests
// or provoke errors. Log lines, sleeps, the clock and the environment are passed in as options,
// which lets a test observe them or replace real waiting.
struct LogLines {
  std::vector<std::string> lines;
  LogFunc Func() {
    // The returned function writes through this pointer, so the object must live longer than a
    // transport that was given it.
    return [this](int, const std::string& line, const std::source_location&) { lines.push_back(line); };
  }
  std::string All() const { return base::Join(lines, "\n"); }
};

// The server lives for the whole suite, while log_ is new for each test, as GoogleTest makes a new
// fixture object per test. Objects, tokens and faults left on the server are seen by the tests
// that run later.
class TransportTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto server = TestApiServer::Start();
    ASSERT_THAT(server, IsOk());
    // Ownership passes to the static pointer until TearDownTestSuite. After a failed start it
    // stays null, which SetUp turns into a failure of the test.
    server_ = server->release();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override { ASSERT_NE(server_, nullptr) << "the test API server did not start"; }

  TestApiServer& server() { return *server_; }

  // Takes the way a user's configuration takes: the kubeconfig is written to a file, loaded by its
  // explicit path and built into a RestConfig. The first step that fails returns its error.
  base::Result<RestConfig> RestFor(const KubeconfigOptions& options, const std::string& name) {
    auto path = server().WriteKubeconfig(server().Path(name), options);
    if (!path) return base::Fail(path.error());
    auto config = Load(LoadingRules{.explicit_path = *path});
    if (!config) return base::Fail(config.error());
    return BuildRestConfig(*config, {});
  }

  // GoogleTest's ASSERT macros need a function that returns void, so failures are recorded with
  // EXPECT and answered with null. Callers have to check the pointer before they use it.
  std::unique_ptr<Transport> TransportFor(const KubeconfigOptions& options, const std::string& name) {
    auto rc = RestFor(options, name);
    EXPECT_THAT(rc, IsOk());
    if (!rc) return nullptr;
    auto t = Transport::New(*rc, {.log = log_.Func()});
    EXPECT_THAT(t, IsOk());
    return t ? std::move(*t) : nullptr;
  }

  // Every secret a kubeconfig of this run can carry.
  std::vector<std::string> Secrets() {
    std::vector<std::string> secrets{*server().Token(), *server().BasicPassword()};
    auto key = base::ReadFile(server().client_key_file());
    if (key) {
      secrets.push_back(*key);
      // The key as base64, the form it has in a kubeconfig with embedded data. The first 40
      // characters are enough to find it even if a log line were cut short.
      secrets.push_back(base::Base64Encode(*key).substr(0, 40));
      // A distinctive line from the middle of the PEM body.
      auto lines = base::Split(*key, "\n");
      if (lines.size() > 3) secrets.push_back(lines[2]);
    }
    secrets.push_back("exec-token-123");
    return secrets;
  }

  static TestApiServer* server_;
  LogLines log_;
};

TestApiServer* TransportTest::server_ = nullptr;

const Request kListNamespaces{.method = "GET", .path = "/api/v1/namespaces"};

TEST_F(TransportTest, EveryCredentialFormAuthenticates) {
  auto plugin = server().WriteExecPlugin(server().Path("plugin.sh"), "exec-token-123");
  ASSERT_TRUE(plugin);
  // The server has to know the token that the plugins print. The call returns an error value, so
  // ASSERT_FALSE means that it worked.
  ASSERT_FALSE(server().AddToken("exec-token-123", "exec-user"));
  auto plugin_beta = server().WriteExecPlugin(server().Path("plugin-beta.sh"), "exec-token-123",
                                              "client.authentication.k8s.io/v1beta1");
  ASSERT_TRUE(plugin_beta);
  struct Case {
    const char* name;
    KubeconfigOptions options;
  } cases[] = {
      {"cert data", {.auth = Auth::kClientCertData}},
      {"cert files", {.auth = Auth::kClientCertFiles, .ca_file = true}},
      {"token", {.auth = Auth::kToken}},
      {"token file", {.auth = Auth::kTokenFile}},
      {"basic", {.auth = Auth::kBasic}},
      {"exec v1", {.auth = Auth::kExec, .exec_command = *plugin}},
      {"exec v1beta1",
       {.auth = Auth::kExec, .exec_command = *plugin_beta, .exec_api_version = "client.authentication.k8s.io/v1beta1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = TransportFor(c.options, std::string("kc-") + c.name);
    ASSERT_TRUE(t);
    // More than one call per transport, so that the count of plugin runs below can tell a cached
    // credential from one fetched for each request.
    for (int i = 0; i < 3; ++i) {
      auto r = t->Call(kListNamespaces);
      ASSERT_THAT(r, IsOk());
      EXPECT_EQ(r->code, 200);
      auto list = codec::ParseJSON(r->body);
      ASSERT_TRUE(list);
      EXPECT_EQ((*list)["kind"], "NamespaceList");
    }
  }
  // The exec plugin ran once per transport; its credential was cached for the later calls.
  EXPECT_EQ(base::Split(std::string(base::TrimSpace(*base::ReadFile(*plugin + ".calls"))), "\n").size(), 1u);

  // The server saw our User-Agent.
  auto requests = server().Requests();
  ASSERT_TRUE(requests);
  EXPECT_THAT(*requests, HasSubstr("\"userAgent\": \"" + DefaultUserAgent() + "\""));

  // Nothing secret reached any log line.
  ASSERT_FALSE(log_.lines.empty());
  // The masked forms prove that the headers are logged at all; otherwise the search for secrets
  // below would pass on a log that has nothing in it to hide.
  EXPECT_THAT(log_.All(), HasSubstr("Authorization: Bearer <masked>"));
  EXPECT_THAT(log_.All(), HasSubstr("Authorization: Basic <masked>"));
  for (const std::string& secret : Secrets()) {
    // An empty string is contained in every text, so an empty secret would be reported as a leak
    // below. This stops the test with the real cause.
    ASSERT_FALSE(secret.empty());
    EXPECT_THAT(log_.All(), ::testing::Not(HasSubstr(secret))) << "secret leaked";
  }
}

TEST_F(TransportTest, PathsGoOutAsBuilt) {
  // Dot segments are not removed: "/secrets/.." must not become the namespace.
  ASSERT_FALSE(server().ResetStats());
  auto t = TransportFor({.auth = Auth::kToken}, "kc-as-is");
  ASSERT_TRUE(t);
  // Do is content with an answer of whatever status, where Call turns an API error into a failure.
  // What counts here is the path that went out, not the reply.
  ASSERT_TRUE(t->Do({.method = "DELETE", .path = "/api/v1/namespaces/default/secrets/.."}));
  ASSERT_TRUE(t->Do({.method = "GET", .path = "/api/v1/namespaces/default/configmaps/./x"}));
  EXPECT_EQ(server().RequestCount("DELETE", "/api/v1/namespaces/default/secrets/..").value_or(-1), 1);
  EXPECT_EQ(server().RequestCount("GET", "/api/v1/namespaces/default/configmaps/./x").value_or(-1), 1);
  // With ".." resolved, the DELETE above would have been aimed at the namespace itself. No request
  // for that path may have arrived.
  EXPECT_EQ(server().RequestCount("", "/api/v1/namespaces/default").value_or(-1), 0);
}

TEST_F(TransportTest, ManyCallsShareOneTlsConnection) {
  ASSERT_FALSE(server().ResetStats());
  auto t = TransportFor({.auth = Auth::kClientCertData}, "kc-reuse");
  ASSERT_TRUE(t);
  for (int i = 0; i < 25; ++i) {
    // The 25 requests rotate through a list, a missing secret and a create, so the connection must
    // also survive error replies and requests with a body. The index in the ConfigMap name keeps
    // the creates from colliding.
    Request req = kListNamespaces;
    if (i % 3 == 1) req = Request{.method = "GET", .path = "/api/v1/namespaces/default/secrets/none"};
    if (i % 3 == 2) {
      req = Request{
          .method = "POST",
          .path = "/api/v1/namespaces/default/configmaps",
          .body = R"({"apiVersion":"v1","kind":"ConfigMap","metadata":{"name":"cm)" + std::to_string(i) + R"("}})"};
    }
    ASSERT_TRUE(t->Do(req)) << i;
  }
  EXPECT_EQ(t->connections(), 1);
  // The server's count confirms the transport's own: one TLS handshake served all 25 requests.
  EXPECT_EQ(server().TlsConnections().value_or(-1), 1);
}

TEST_F(TransportTest, ApiErrorsComeBackAsStatusErrors) {
  auto t = TransportFor({.auth = Auth::kToken}, "kc-errors");
  ASSERT_TRUE(t);
  auto missing =
      t->Call({.method = "GET", .path = "/api/v1/namespaces/default/secrets/nope", .target = {"", "secrets", "nope"}});
  ASSERT_THAT(missing, ErrorIs("secrets \"nope\" not found"));
  // The check looks through wrapping, so callers may add context to an error and still ask what
  // kind it is.
  EXPECT_TRUE(base::IsNotFound(base::Wrap(missing.error(), "outer")));

  Request create{.method = "POST",
                 .path = "/api/v1/namespaces/default/configmaps",
                 .body = R"({"apiVersion":"v1","kind":"ConfigMap","metadata":{"name":"dup"}})"};
  ASSERT_TRUE(t->Call(create));
  // The same request is sent a second time; the object from the first call makes it a conflict of
  // names.
  auto again = t->Call(create);
  ASSERT_FALSE(again);
  EXPECT_TRUE(base::IsAlreadyExists(again.error()));

  // Merge patch through the transport.
  auto patched = t->Call({.method = "PATCH",
                          .path = "/api/v1/namespaces/default/configmaps/dup",
                          .body = R"({"data":{"k":"v"}})",
                          .content_type = "application/merge-patch+json"});
  ASSERT_THAT(patched, IsOk());
  EXPECT_EQ((*codec::ParseJSON(patched->body))["data"]["k"], "v");
  // Removes the object again, as the server and what it stores are shared with the other tests.
  ASSERT_TRUE(t->Call({.method = "DELETE", .path = "/api/v1/namespaces/default/configmaps/dup"}));

  // A path no API serves: the plain-text 404 gets the generic text.
  auto unknown = t->Call({.method = "GET",
                          .path = "/apis/nothing.example.com/v1/namespaces/default/things/x",
                          .target = {"nothing.example.com", "things", "x"}});
  ASSERT_FALSE(unknown);
  // The reply holds no Status object, so the text is put together from the request: GET gives
  // "get", and target gives the resource with its group and the name.
  EXPECT_EQ(unknown.error().Text(),
            "the server could not find the requested resource (get things.nothing.example.com x)");
}

TEST_F(TransportTest, RejectedCredentialsGive401) {
  auto t = TransportFor({.auth = Auth::kToken, .token_override = "not-a-valid-token"}, "kc-401");
  ASSERT_TRUE(t);
  auto r = t->Call(kListNamespaces);
  ASSERT_THAT(r, ErrorIs("Unauthorized"));
  // The status is found inside the error, so a caller gets at the code and the reason without
  // parsing the text.
  EXPECT_EQ(r.error().FindStatus()->code, 401);
  EXPECT_EQ(r.error().FindStatus()->reason, "Unauthorized");
  // This token is not among Secrets(), so it is looked for separately.
  EXPECT_THAT(log_.All(), ::testing::Not(HasSubstr("not-a-valid-token")));

  // No credentials at all is refused the same way.
  auto anonymous = TransportFor({.auth = Auth::kNone}, "kc-none");
  ASSERT_TRUE(anonymous);
  auto a = anonymous->Call(kListNamespaces);
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().FindStatus()->code, 401);
}

// A plugin whose token the server refuses is asked again on the next request.
TEST_F(TransportTest, ExecPluginRerunsAfter401AndSeesExecInfo) {
  std::string dir = server().dir();
  std::string script = dir + "/rotating.sh";
  std::string token = *server().Token();
  // The script saves the two variables it was given and adds a line to rotating.calls. It then
  // counts the lines: at 1 it prints the token "stale", at 2 or more the server's real token.
  ASSERT_FALSE(
      base::WriteFile(script,
                      "#!/bin/sh\n"
                      "printf '%s' \"$KUBERNETES_EXEC_INFO\" > '" +
                          dir +
                          "/exec-info'\n"
                          "printf '%s' \"$PLUGIN_SETTING\" > '" +
                          dir +
                          "/exec-env'\n"
                          "echo run >> '" +
                          dir +
                          "/rotating.calls'\n"
                          "n=$(wc -l < '" +
                          dir +
                          "/rotating.calls')\n"
                          "if [ \"$n\" -eq 1 ]; then t=stale; else t='" +
                          token +
                          "'; fi\n"
                          "echo "
                          "\"{\\\"apiVersion\\\":\\\"client.authentication.k8s.io/"
                          "v1\\\",\\\"kind\\\":\\\"ExecCredential\\\",\\\"status\\\":{\\\"token\\\":\\\"$t\\\"}}\"\n",
                      0700));
  auto rc = RestFor({.auth = Auth::kExec, .exec_command = script}, "kc-rotating");
  ASSERT_THAT(rc, IsOk());
  // These settings are put on the built configuration, past the kubeconfig. The script writes the
  // variable to exec-env and the cluster information to exec-info, where both are compared below.
  rc->exec->env = std::vector<ExecEnvVar>{{"PLUGIN_SETTING", "from-kubeconfig"}};
  rc->exec->provide_cluster_info = true;
  rc->exec_cluster.server = server().url();
  auto t = Transport::New(*rc, {.log = log_.Func()});
  ASSERT_THAT(t, IsOk());
  // The 401 goes back to the caller; the transport does not repeat the request by itself. It does
  // give up the refused credential, so the next call runs the plugin again.
  auto first = (*t)->Call(kListNamespaces);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().FindStatus()->code, 401);
  auto second = (*t)->Call(kListNamespaces);
  ASSERT_THAT(second, IsOk());
  ASSERT_TRUE((*t)->Call(kListNamespaces));
  // Two runs for three calls: the first gave the stale token, the second the good one, and the
  // third call used that from the cache.
  EXPECT_EQ(base::Split(std::string(base::TrimSpace(*base::ReadFile(dir + "/rotating.calls"))), "\n").size(), 2u);
  EXPECT_EQ(*base::ReadFile(dir + "/exec-env"), "from-kubeconfig");
  // Compared as text, so the order of the keys counts too. The script's printf adds no newline,
  // which means that the one expected here is part of the variable.
  EXPECT_EQ(*base::ReadFile(dir + "/exec-info"),
            R"({"kind":"ExecCredential","apiVersion":"client.authentication.k8s.io/v1","spec":{"cluster":{"server":")" +
                server().url() + R"("},"interactive":false}})" + "\n");
  EXPECT_THAT(log_.All(), ::testing::Not(HasSubstr(token)));
}

TEST_F(TransportTest, ExecPluginFailuresNameTheCommand) {
  std::string dir = server().dir();
  ASSERT_FALSE(base::WriteFile(dir + "/fails.sh", "#!/bin/sh\necho oops >&2\nexit 3\n", 0700));
  ASSERT_FALSE(base::WriteFile(dir + "/garbage.sh", "#!/bin/sh\necho not json\n", 0700));
  // Mode 0600 leaves out the execute permission, so starting the file fails in the system and not
  // in the script.
  ASSERT_FALSE(base::WriteFile(dir + "/notexecutable.sh", "#!/bin/sh\n", 0600));
  ASSERT_FALSE(base::WriteFile(dir + "/wrongversion.sh",
                               "#!/bin/sh\necho "
                               "'{\"apiVersion\":\"client.authentication.k8s.io/"
                               "v1beta1\",\"kind\":\"ExecCredential\",\"status\":{\"token\":\"x\"}}'\n",
                               0700));
  ASSERT_FALSE(base::WriteFile(
      dir + "/nostatus.sh",
      "#!/bin/sh\necho '{\"apiVersion\":\"client.authentication.k8s.io/v1\",\"kind\":\"ExecCredential\"}'\n", 0700));
  // Version and kind of another type than string: the decoder once threw out of the program.
  ASSERT_FALSE(base::WriteFile(dir + "/objectversion.sh",
                               "#!/bin/sh\necho '{\"apiVersion\":{\"token\":\"t\"},\"kind\":\"ExecCredential\"}'\n",
                               0700));
  ASSERT_FALSE(base::WriteFile(dir + "/numberkind.sh",
                               "#!/bin/sh\necho '{\"apiVersion\":\"client.authentication.k8s.io/v1\",\"kind\":7}'\n",
                               0700));
  // A plugin failure is reported as a failure of the request that needed the credential, with its
  // method and URL in front.
  std::string url_prefix = "Get \"" + server().url() + "/api/v1/namespaces\": getting credentials: ";
  struct Case {
    std::string command;
    std::string error;
  } cases[] = {
      {"no-such-login-plugin-xyz",
       url_prefix + "exec: executable no-such-login-plugin-xyz not found\n\nIt looks like you are trying to "
                    "use a client-go credential plugin that is not installed.\n\nTo learn more about this "
                    "feature, consult the documentation available at:\n      "
                    "https://kubernetes.io/docs/reference/access-authn-authz/authentication/"
                    "#client-go-credential-plugins\n\nInstall it with: apt install login"},
      {dir + "/fails.sh", url_prefix + "exec: executable " + dir + "/fails.sh failed with exit code 3"},
      {dir + "/garbage.sh", url_prefix + "decoding stdout: "},
      {dir + "/wrongversion.sh",
       url_prefix + "exec plugin is configured to use API version client.authentication.k8s.io/v1, plugin "
                    "returned version client.authentication.k8s.io/v1beta1"},
      {dir + "/nostatus.sh", url_prefix + "exec plugin didn't return a status field"},
      {dir + "/objectversion.sh",
       url_prefix +
           "decoding stdout: couldn't get version/kind; json parse error: json: cannot unmarshal object into Go "
           "struct field .apiVersion of type string"},
      {dir + "/numberkind.sh",
       url_prefix +
           "decoding stdout: couldn't get version/kind; json parse error: json: cannot unmarshal number into Go "
           "struct field .kind of type string"},
      // The system's words as Go prints them.
      {dir + "/notexecutable.sh", url_prefix + "exec: fork/exec " + dir + "/notexecutable.sh: permission denied"},
  };
  for (const Case& c : cases) {
    auto rc = RestFor({.auth = Auth::kExec, .exec_command = c.command}, "kc-exec-fail");
    ASSERT_THAT(rc, IsOk());
    // The hint comes with terminal escape sequences for bold text. The expected message has "apt
    // install login" without them, so they are removed before the hint is shown.
    rc->exec->install_hint = "Install it with: \x1b[1mapt install login\x1b[0m";
    auto t = Transport::New(*rc);
    ASSERT_TRUE(t);
    auto r = (*t)->Call(kListNamespaces);
    // Making the transport succeeded; the plugin runs when a request first needs a credential, so
    // this is where its failure appears.
    ASSERT_FALSE(r) << c.command;
    // A prefix is compared because the "garbage.sh" case gives no more than the start of the
    // decoder's message.
    EXPECT_THAT(r.error().Text(), StartsWith(c.error));
  }
  // An unknown plugin version is refused before anything runs.
  auto rc = RestFor({.auth = Auth::kExec, .exec_command = dir + "/fails.sh"}, "kc-exec-version");
  ASSERT_TRUE(rc);
  // The script would fail with exit code 3 if it ran. The error below is about the version instead
  // and comes from New, before a call is made.
  rc->exec->api_version = "client.authentication.k8s.io/v2";
  auto t = Transport::New(*rc);
  ASSERT_THAT(t, ErrorIs("exec plugin: invalid apiVersion \"client.authentication.k8s.io/v2\""));
}

TEST_F(TransportTest, TlsSettings) {
  // tls-server-name: connect to 127.0.0.1 but verify the certificate for "localhost".
  auto rc = RestFor({.auth = Auth::kToken}, "kc-tls");
  ASSERT_TRUE(rc);
  // Works on a copy, like the cases below, so that *rc stays as the kubeconfig gave it and each
  // case differs from it in what it sets.
  RestConfig named = *rc;
  named.server_name = "localhost";
  auto t1 = Transport::New(named);
  ASSERT_TRUE(t1);
  EXPECT_TRUE((*t1)->Call(kListNamespaces));

  // A name the certificate does not carry fails verification.
  RestConfig wrong_name = *rc;
  wrong_name.server_name = "other.example";
  auto t2 = Transport::New(wrong_name);
  // A wrong name is no mistake in the configuration itself: the transport is made, and the
  // handshake of the first call finds the mismatch.
  ASSERT_TRUE(t2);
  auto r2 = (*t2)->Call(kListNamespaces);
  ASSERT_FALSE(r2);
  // The URL keeps the server's address; the name is the one verified.
  EXPECT_EQ(r2.error().Text(), "Get \"" + server().url() +
                                   "/api/v1/namespaces\": tls: failed to verify certificate: x509: certificate is "
                                   "valid for localhost, not other.example");

  // Without the CA the server is not trusted; insecure-skip-tls-verify accepts it.
  RestConfig no_ca = *rc;
  // An empty CA does not switch verification off. The server is still checked and refused, until
  // insecure is set below.
  no_ca.ca_data.clear();
  auto t3 = Transport::New(no_ca);
  ASSERT_TRUE(t3);
  auto r3 = (*t3)->Call(kListNamespaces);
  ASSERT_THAT(r3, ErrorIs("Get \"" + server().url() +
                          "/api/v1/namespaces\": tls: failed to verify certificate: x509: certificate "
                          "signed by unknown authority"));
  no_ca.insecure = true;
  auto t4 = Transport::New(no_ca);
  ASSERT_TRUE(t4);
  EXPECT_TRUE((*t4)->Call(kListNamespaces));

  // Only the configured CA is trusted: one the test made, which did not sign the server's
  // certificate, fails verification.
  const std::string other_ca_dir = server().Path("other-ca");
  ASSERT_FALSE(base::MkdirAll(other_ca_dir, 0700));
  // Makes a self-signed CA with a fresh P-256 key, valid for one day. -nodes leaves the key
  // without a passphrase, so that openssl does not stop to ask for one.
  const std::string make_ca =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 "
      "-subj /CN=other-test-ca -keyout '" +
      other_ca_dir + "/ca.key' -out '" + other_ca_dir + "/ca.crt' >/dev/null 2>&1";
  ASSERT_EQ(std::system(make_ca.c_str()), 0) << make_ca;
  RestConfig other_ca = *rc;
  other_ca.ca_data = base::ReadFile(other_ca_dir + "/ca.crt").value_or("");
  // With an empty CA this case would fall back to the one above and pass with the same error,
  // without testing a foreign CA.
  ASSERT_FALSE(other_ca.ca_data.empty());
  auto t5 = Transport::New(other_ca);
  ASSERT_THAT(t5, IsOk());
  auto r5 = (*t5)->Call(kListNamespaces);
  ASSERT_THAT(r5, ErrorIs("Get \"" + server().url() +
                          "/api/v1/namespaces\": tls: failed to verify certificate: x509: certificate "
                          "signed by unknown authority"));

  // A CA that does not parse is reported as such when the transport is made, not silently
  // replaced by the system roots (which would fail later, with the unknown authority above).
  RestConfig bad_ca = *rc;
  bad_ca.ca_data = "not a certificate";
  auto t6 = Transport::New(bad_ca);
  ASSERT_FALSE(t6) << "a transport was made with a CA that does not parse";
  EXPECT_EQ(t6.error().Text(), "unable to load root certificates: unable to parse bytes as PEM block");
}

TEST_F(TransportTest, ConnectFailures) {
  // A port nobody listens on: bound by this test, so that no other process can take it while
  // the test runs, but not listening, so that connections are refused.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The address was zeroed, so the port is 0 and the kernel picks a free one. getsockname then
  // reads back which one it was.
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  int port = ntohs(addr.sin_port);
  RestConfig refused;
  refused.host = "https://127.0.0.1:" + std::to_string(port);
  refused.insecure = true;
  auto t = Transport::New(refused);
  ASSERT_TRUE(t);
  auto r = (*t)->Call({.method = "GET", .path = "/api/v1/namespaces/default/secrets/x"});
  // The address appears twice: in the URL of the request and as the target of the dial that
  // failed.
  ASSERT_THAT(r, ErrorIs("Get \"https://127.0.0.1:" + std::to_string(port) +
                         "/api/v1/namespaces/default/secrets/x\": dial tcp 127.0.0.1:" + std::to_string(port) +
                         ": connect: connection refused"));
  close(fd);

  // A listener that never answers the TLS handshake: the handshake time-out ends the wait.
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  // getsockname stored the first socket's port in addr. It goes back to 0 so that the kernel
  // chooses again.
  addr.sin_port = 0;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // The kernel completes TCP connections for a listening socket even though accept is not called.
  // The client therefore connects and then waits in the TLS handshake.
  ASSERT_EQ(listen(listener, 4), 0);
  len = sizeof addr;
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  RestConfig silent;
  silent.host = "https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  silent.insecure = true;
  silent.tls_handshake_timeout = std::chrono::milliseconds(300);
  auto ts = Transport::New(silent);
  ASSERT_TRUE(ts);
  auto start = std::chrono::steady_clock::now();
  auto rs = (*ts)->Call(kListNamespaces);
  auto took = std::chrono::steady_clock::now() - start;
  close(listener);
  ASSERT_THAT(rs, ErrorIs("Get \"" + silent.host + "/api/v1/namespaces\": net/http: TLS handshake timeout"));
  // The limit is 300 ms; the generous bound allows for a slow machine and still shows that the
  // configured limit ended the wait.
  EXPECT_LT(took, std::chrono::seconds(2));
}

TEST_F(TransportTest, BasicWithTokenIsRefused) {
  RestConfig both;
  both.host = server().url();
  // Both kinds of credential are set, which New refuses as a conflict; no request is needed to
  // find it.
  both.bearer_token = "t";
  both.username = "u";
  auto t = Transport::New(both);
  ASSERT_THAT(t, ErrorIs("username/password or bearer token may be set, but not both"));
}

// A socket listening on a free port of 127.0.0.1 with the given backlog; returns the socket
// and stores the port the kernel chose in *port.
int ListenOnLoopback(int backlog, int* port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 in the zeroed address asks the kernel for a free port, which getsockname reads back
  // after the socket listens.
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  listen(fd, backlog);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  *port = ntohs(addr.sin_port);
  return fd;
}

// A port of 127.0.0.1 that accepts connections (the kernel completes them) and never reads or
// answers; closed with the object.
class SilentListener {
 public:
  // Nothing calls accept on this socket. With a backlog of 8 the kernel still takes the
  // connections, so a client gets as far as sending and then waits.
  SilentListener() { fd_ = ListenOnLoopback(8, &port_); }
  ~SilentListener() { close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A port nobody listens on.
int ClosedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  // The socket was bound just to learn a free port number. Closing it leaves the port without a
  // listener, so a connection to it is refused.
  close(fd);
  return ntohs(addr.sin_port);
}

TEST_F(TransportTest, EveryRequestHasATimeLimit) {
  using namespace std::chrono_literals;
  SilentListener silent;
  auto rc = RestFor({.auth = Auth::kToken}, "kc-limits");
  ASSERT_TRUE(rc);
  // The limits at 0 in a case are not the ones it is about. The scheme of the silent listener
  // picks the phase: https stalls in the handshake, plain http gets its request out and waits for
  // headers.
  struct Case {
    const char* name;
    std::string host;   // empty: the test API server
    std::string fault;  // injected for the request
    std::chrono::milliseconds request_timeout;
    std::chrono::milliseconds deadline;
    std::string cause;
  } cases[] = {
      {"handshake that stalls", "https://127.0.0.1:" + std::to_string(silent.port()), "", 0ms, 0ms,
       "net/http: TLS handshake timeout"},
      {"server that accepts and never answers", "http://127.0.0.1:" + std::to_string(silent.port()), "", 300ms, 0ms,
       "net/http: request canceled (Client.Timeout exceeded while awaiting headers)"},
      {"request that never gets its answer", "", R"({"path":"/api/v1/namespaces","action":"hang","seconds":30})", 300ms,
       0ms, "net/http: request canceled (Client.Timeout exceeded while awaiting headers)"},
      {"body that stops coming", "", R"({"path":"/api/v1/namespaces","action":"endlessBody","pauseSeconds":30})", 300ms,
       0ms, "net/http: request canceled (Client.Timeout exceeded while reading body)"},
      {"caller's deadline", "", R"({"path":"/api/v1/namespaces","action":"hang","seconds":30})", 0ms, 300ms,
       "context deadline exceeded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Faults stay on the shared server until they are cleared or used up, so one left by the case
    // before could answer this request.
    ASSERT_FALSE(server().ClearFaults());
    if (!c.fault.empty()) {
      ASSERT_FALSE(server().InjectFault(c.fault));
    }
    RestConfig config = *rc;
    if (!c.host.empty()) {
      config.host = c.host;
      // The silent listener has no certificate, so the CA of the test server is dropped and
      // verification is switched off for it.
      config.ca_data.clear();
      config.insecure = true;
    }
    // Set in all cases, but it can run out in the first one alone: the others use plain HTTP or a
    // server that completes its handshake.
    config.tls_handshake_timeout = 300ms;
    config.request_timeout = c.request_timeout;
    auto t = Transport::New(config);
    ASSERT_TRUE(t);
    Request request = kListNamespaces;
    // The deadline belongs to the request and not to the configuration, and its error has other
    // words than the client's own time-outs.
    request.deadline = c.deadline;
    auto start = std::chrono::steady_clock::now();
    auto r = (*t)->Call(request);
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_THAT(r, ErrorIs("Get \"" + (*t)->URL(kListNamespaces) + "\": " + c.cause));
    // The lower bound shows that the transport really waited for its 300 ms limit, with some slack
    // for timers. The upper one is far below the 30 seconds the faults last.
    EXPECT_GE(took, 250ms);
    EXPECT_LT(took, 1500ms);
    if (c.host.empty()) {
      // The same transport goes on working once the server answers again.
      ASSERT_FALSE(server().ClearFaults());
      // One request that timed out must not spoil the transport. The silent listener is left out,
      // as it would stall again.
      EXPECT_TRUE((*t)->Call(kListNamespaces));
    }
  }
}

// RestConfig::timeout (kubectl's --request-timeout) bounds the whole request: a body that
// trickles in faster than the pause limit still ends at it.
TEST_F(TransportTest, TheWholeRequestTimeOutEndsATrickle) {
  using namespace std::chrono_literals;
  auto rc = RestFor({.auth = Auth::kToken}, "kc-trickle");
  ASSERT_TRUE(rc);
  struct Case {
    const char* name;
    std::string fault;
    std::string cause;
  } cases[] = {
      {"body that trickles",
       R"({"path":"/api/v1/namespaces","action":"endlessBody","chunkBytes":1,"intervalSeconds":0.1})",
       "net/http: request canceled (Client.Timeout exceeded while reading body)"},
      {"headers that never come", R"({"path":"/api/v1/namespaces","action":"hang","seconds":30})",
       "net/http: request canceled (Client.Timeout exceeded while awaiting headers)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(server().ClearFaults());
    ASSERT_FALSE(server().InjectFault(c.fault));
    RestConfig config = *rc;
    config.request_timeout = 5s;  // never reached by the pauses of the trickle
    // One byte comes every 100 ms, so no pause gets near the 5 s limit and about eight bytes
    // arrive before this one ends the request. The second case shows the same limit while the
    // headers are still awaited.
    config.timeout = 800ms;
    auto t = Transport::New(config);
    ASSERT_TRUE(t);
    auto start = std::chrono::steady_clock::now();
    auto r = (*t)->Call(kListNamespaces);
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_THAT(r, ErrorIs("Get \"" + (*t)->URL(kListNamespaces) + "\": " + c.cause));
    // An end before 750 ms could not come from the 800 ms limit, and one near 5 s would mean that
    // the pause limit had ended the request instead.
    EXPECT_GE(took, 750ms);
    EXPECT_LT(took, 2500ms);
  }
  ASSERT_FALSE(server().ClearFaults());
}

TEST_F(TransportTest, ReplyBodiesAreBoundedAfterDecompression) {
  auto rc = RestFor({.auth = Auth::kToken}, "kc-bodies");
  ASSERT_TRUE(rc);
  // The limit is 1 MiB, or 1048576 bytes. The gzip case inflates to 67108864 bytes, 64 times as
  // much, so it is the inflated size that has to be counted and not the compressed bytes received.
  rc->max_body_bytes = 1 << 20;
  struct Case {
    const char* name;
    const char* fault;
  } cases[] = {
      {"gzip that inflates to 64 MiB", R"({"path":"/api/v1/namespaces","action":"gzipBomb","bytes":67108864})"},
      {"chunked body without end", R"({"path":"/api/v1/namespaces","action":"endlessBody"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(server().ClearFaults());
    ASSERT_FALSE(server().InjectFault(c.fault));
    auto t = Transport::New(*rc);
    ASSERT_TRUE(t);
    auto r = (*t)->Call(kListNamespaces);
    // Both bodies end in the same error. The endless one has no length to check in advance, so the
    // limit must act while the body is being read.
    ASSERT_THAT(
        r, ErrorIs("Get \"" + (*t)->URL(kListNamespaces) + "\": response body exceeds the limit of 1048576 bytes"));
  }
  ASSERT_FALSE(server().ClearFaults());
  auto t = Transport::New(*rc);
  ASSERT_TRUE(t);
  // With the faults gone, an ordinary reply passes under the same limit.
  EXPECT_TRUE((*t)->Call(kListNamespaces));
}

// A kubeconfig's server URL is outside input: a port that no number type holds is refused like
// any other bad port, not converted.
TEST(TransportServerTest, PortsOutOfRangeAreBadPorts) {
  // One past the highest port, a number too large for 32 bits, and 5000 digits, which no integer
  // type holds. A conversion that wraps or throws would show in the last two.
  for (const std::string& port : std::vector<std::string>{"65536", "99999999999", std::string(5000, '9')}) {
    RestConfig rc;
    rc.host = "https://127.0.0.1:" + port;
    auto t = Transport::New(rc);
    ASSERT_FALSE(t) << port.size();
    // Prints the number of digits and not the port, which is 5000 characters long in the last
    // case.
    EXPECT_EQ(t.error().Text(), "invalid server URL \"" + rc.host + "\": bad port") << port.size();
  }
}

TEST_F(TransportTest, CredentialsWithControlCharactersAreRefusedBeforeAnyRequest) {
  auto rc = RestFor({.auth = Auth::kToken}, "kc-control");
  ASSERT_TRUE(rc);
  std::string token_file = server().Path("crlf-token");
  // Stripping white space from the ends of the file would remove the last newline but leave the CR
  // LF in the middle, and with it a second header line.
  ASSERT_FALSE(base::WriteFile(token_file, *server().Token() + "\r\nX-Injected: 1\n", 0600));
  struct Case {
    const char* name;
    std::function<void(RestConfig&)> set;
    const char* header;
  } cases[] = {
      {"token", [](RestConfig& c) { c.bearer_token = "abc\r\nX-Injected: 1"; }, "Authorization"},
      {"token file",
       [&](RestConfig& c) {
         c.bearer_token_file = token_file;
         // "x" is a valid token by itself, so the refusal shows that the content of the file is
         // what gets used.
         c.bearer_token = "x";
       },
       "Authorization"},
      {"user name",
       [](RestConfig& c) {
         // The token has to go first: together with a user name it would be refused by New as two
         // credentials, and the control character would not be reached.
         c.bearer_token.clear();
         c.username = "u\n";
         c.password = "p";
       },
       "Authorization"},
      {"password",
       [](RestConfig& c) {
         c.bearer_token.clear();
         c.username = "u";
         // 0x7f, the DEL character, lies above the printable range and is refused like the control
         // characters below the space.
         c.password = "p\x7f";
       },
       "Authorization"},
      {"impersonated user", [](RestConfig& c) { c.impersonate = "bob\nX: 1"; }, "Impersonate-User"},
      {"impersonated uid",
       [](RestConfig& c) {
         // The user is valid here and in the next two cases, so that the error has to name the
         // header of the other field.
         c.impersonate = "bob";
         c.impersonate_uid = "1\r";
       },
       "Impersonate-Uid"},
      {"impersonated group",
       [](RestConfig& c) {
         c.impersonate = "bob";
         // The bad value is the second one, so a check of the first group alone would let it
         // through.
         c.impersonate_groups = {"ok", "g\n"};
       },
       "Impersonate-Group"},
      {"impersonated extra",
       [](RestConfig& c) {
         c.impersonate = "bob";
         c.impersonate_user_extra = {{"scopes", {"a\x01"}}};
       },
       "Impersonate-Extra-scopes"},
  };
  ASSERT_FALSE(server().ResetStats());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RestConfig config = *rc;
    c.set(config);
    auto t = Transport::New(config);
    // The values are not examined when the transport is made; the error comes with the first
    // request that would send them.
    ASSERT_TRUE(t);
    auto r = (*t)->Call(kListNamespaces);
    ASSERT_THAT(r, ErrorIs("Get \"" + (*t)->URL(kListNamespaces) + "\": net/http: invalid header field value for \"" +
                           c.header + "\""));
    // No connection was opened, so the header is checked before dialling and nothing of the
    // credential has left the process.
    EXPECT_EQ((*t)->connections(), 0);
  }
  // Counts across all the cases: the statistics were reset once, before the loop.
  EXPECT_EQ(server().RequestCount("", "*").value_or(-1), 0);
  // A tab is a valid header character.
  RestConfig tab = *rc;
  tab.impersonate = "bob";
  tab.impersonate_groups = {"a\tb"};
  auto t = Transport::New(tab);
  ASSERT_TRUE(t);
  // Do accepts an answer of whatever status. That one came at all shows that the header was let
  // through.
  auto r = (*t)->Do(kListNamespaces);
  EXPECT_TRUE(r);
}

TEST_F(TransportTest, ProxiesAreChosenAsGoChoosesThem) {
  // The proxy sends its tunnels on to the test server's port and records the targets it was asked
  // for, which is how a case knows whether it was used.
  testenv::ConnectProxy proxy(server().port());
  int down = ClosedPort();
  testenv::ConnectProxy refusing(ClosedPort());  // answers every CONNECT with 502
  std::string down_url = "http://127.0.0.1:" + std::to_string(down);
  auto rc = RestFor({.auth = Auth::kToken}, "kc-proxy");
  ASSERT_TRUE(rc);
  // A server name that only the proxy can reach (it sends every tunnel to the test server); the
  // certificate is checked for "localhost".
  std::string remote = "https://apiserver.test:" + std::to_string(server().port());
  std::string loopback = server().url();
  std::string unresolved = "dial tcp: lookup apiserver.test: no such host";
  std::string refused =
      "proxyconnect tcp: dial tcp 127.0.0.1:" + std::to_string(down) + ": connect: connection refused";
  // Environment proxies leave loopback servers alone, so a dead one does no harm there, while
  // proxy_url applies to loopback too. NO_PROXY ".test" covers apiserver.test by suffix;
  // "apiserver.test:1" names another port, so the proxy stays in use.
  struct Case {
    const char* name;
    std::string host;
    std::map<std::string, std::string> env;
    std::string proxy_url;
    std::string cause;  // "" for success
    bool tunnelled;
  } cases[] = {
      {"HTTPS_PROXY", remote, {{"HTTPS_PROXY", proxy.url()}}, "", "", true},
      {"https_proxy", remote, {{"https_proxy", proxy.url()}}, "", "", true},
      {"HTTP_PROXY is for http servers", remote, {{"HTTP_PROXY", proxy.url()}}, "", unresolved, false},
      {"ALL_PROXY is not consulted",
       remote,
       {{"ALL_PROXY", proxy.url()}, {"all_proxy", proxy.url()}},
       "",
       unresolved,
       false},
      {"NO_PROXY names the server",
       remote,
       {{"HTTPS_PROXY", proxy.url()}, {"NO_PROXY", "other.test,.test"}},
       "",
       unresolved,
       false},
      {"NO_PROXY names another port",
       remote,
       {{"HTTPS_PROXY", proxy.url()}, {"NO_PROXY", "apiserver.test:1"}},
       "",
       "",
       true},
      {"proxy down", remote, {{"HTTPS_PROXY", down_url}}, "", refused, false},
      {"loopback server with the proxy down", loopback, {{"HTTPS_PROXY", down_url}}, "", "", false},
      {"proxy-url wins over the environment", remote, {{"HTTPS_PROXY", down_url}}, proxy.url(), "", true},
      {"proxy-url also for loopback", loopback, {}, down_url, refused, false},
      {"proxy that refuses the tunnel", remote, {{"HTTPS_PROXY", refusing.url()}}, "", "Bad Gateway", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RestConfig config = *rc;
    config.host = c.host;
    config.server_name = "localhost";
    config.proxy_url = c.proxy_url;
    auto env = c.env;
    // The proxy and its list serve all the cases, so a case looks at the growth of the list and
    // not at its length.
    size_t tunnels_before = proxy.targets().size();
    // The transport asks this function in place of the process environment, so proxy variables of
    // the machine have no influence. The map is captured by value, which keeps the function
    // independent of the loop's variables.
    auto t = Transport::New(config, {.env = [env](const std::string& name) -> std::optional<std::string> {
                              auto it = env.find(name);
                              if (it == env.end()) return std::nullopt;
                              return it->second;
                            }});
    // A proxy that is down or a name that does not resolve is no error yet; these come up when the
    // call dials.
    ASSERT_THAT(t, IsOk());
    auto r = (*t)->Call(kListNamespaces);
    if (c.cause.empty()) {
      EXPECT_THAT(r, IsOk());
    } else {
      ASSERT_FALSE(r);
      // The URL names the server, not the proxy nor the tls-server-name.
      EXPECT_EQ(r.error().Text(), "Get \"" + c.host + "/api/v1/namespaces\": " + c.cause);
    }
    // For the proxy that refuses, the flag is false because that is another proxy object; this one
    // saw no tunnel.
    EXPECT_EQ(proxy.targets().size() > tunnels_before, c.tunnelled);
  }
}

// The requests the server logged since the last ResetStats, oldest first.
codec::Json LoggedRequests(const TestApiServer& server) {
  auto text = server.Requests();
  if (!text) return codec::Json::array();
  auto parsed = codec::ParseJSON(*text);
  return parsed ? *parsed : codec::Json::array();
}

TEST_F(TransportTest, ImpersonationHeadersReachTheServer) {
  auto rc = RestFor({.auth = Auth::kToken}, "kc-impersonate");
  ASSERT_TRUE(rc);
  rc->impersonate = "bob";
  rc->impersonate_uid = "1234";
  rc->impersonate_groups = {"devs", "ops"};
  // The server reads an extra's key back with url.PathUnescape (and lower-cases it).
  rc->impersonate_user_extra = {{"scopes", {"read", "write"}}, {"acme.io/reason why%", {"audit"}}};
  ASSERT_FALSE(server().ResetStats());
  auto t = Transport::New(*rc);
  ASSERT_TRUE(t);
  ASSERT_TRUE((*t)->Call(kListNamespaces));
  codec::Json requests = LoggedRequests(server());
  ASSERT_EQ(requests.size(), 1u);
  // A pair per value: several groups, or several values of one extra, are sent as repeated headers
  // and not joined into one.
  EXPECT_EQ(requests[0]["impersonate"], codec::Json::parse(R"([
      ["Impersonate-User", "bob"], ["Impersonate-Uid", "1234"],
      ["Impersonate-Group", "devs"], ["Impersonate-Group", "ops"],
      ["Impersonate-Extra-acme.io%2Freason%20why%25", "audit"],
      ["Impersonate-Extra-scopes", "read"], ["Impersonate-Extra-scopes", "write"]])"));
  // The transport's own credential still authenticates the request.
  EXPECT_EQ(requests[0]["auth"], "token");
}

// Timeouts are the client's: no "?timeout=" goes out with a request, whatever its limits.
TEST_F(TransportTest, RequestTimeoutsAddNoQuery) {
  using namespace std::chrono_literals;
  auto rc = RestFor({.auth = Auth::kToken}, "kc-timeout-query");
  ASSERT_TRUE(rc);
  // Both limits of the configuration are set here and a deadline is added to the second request,
  // so all three have the chance to show up in a query.
  rc->request_timeout = 7s;
  rc->timeout = 7s;
  ASSERT_FALSE(server().ResetStats());
  auto t = Transport::New(*rc);
  ASSERT_TRUE(t);
  ASSERT_TRUE((*t)->Call(kListNamespaces));
  Request selected = kListNamespaces;
  selected.query = {{"labelSelector", "a=b"}};
  selected.deadline = 5s;
  ASSERT_TRUE((*t)->Call(selected));
  codec::Json requests = LoggedRequests(server());
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0]["query"], "");
  // The caller's own parameter is there, with "=" escaped as %3D, and nothing stands beside it.
  EXPECT_EQ(requests[1]["query"], "labelSelector=a%3Db");
}

// The server compresses large replies for a client that asks for gzip; the transport asks
// unless compression is switched off, and hands over the inflated body either way.
TEST_F(TransportTest, LargeRepliesComeGzippedUnlessCompressionIsOff) {
  std::string blob;
  // The multiples of 7919 (0, 7919, 15838 and so on) until there are 300 KiB. That takes some tens
  // of thousands of steps, so the product stays within an int.
  for (int i = 0; blob.size() < 300 * 1024; ++i) blob += std::to_string(i * 7919) + ",";
  codec::Json seed = {{"apiVersion", "v1"},
                      {"kind", "ConfigMap"},
                      {"metadata", {{"name", "large"}, {"namespace", "default"}}},
                      {"data", {{"blob", blob}}}};
  ASSERT_FALSE(server().Seed(seed.dump()));
  auto rc = RestFor({.auth = Auth::kToken}, "kc-gzip");
  ASSERT_TRUE(rc);
  // Both rounds read the same object with a new transport, so the bodies must agree and the
  // request header is what differs.
  for (bool disable : {false, true}) {
    SCOPED_TRACE(disable ? "compression off" : "compression on");
    rc->disable_compression = disable;
    ASSERT_FALSE(server().ResetStats());
    auto t = Transport::New(*rc);
    ASSERT_TRUE(t);
    auto r = (*t)->Call({.method = "GET", .path = "/api/v1/namespaces/default/configmaps/large"});
    ASSERT_THAT(r, IsOk());
    auto object = codec::ParseJSON(r->body);
    // On failure just the start of the body is printed; 40 characters tell JSON from compressed
    // bytes without filling the output with 300 KiB.
    ASSERT_TRUE(object) << r->body.substr(0, 40);
    EXPECT_EQ((*object)["data"]["blob"], blob);
    codec::Json requests = LoggedRequests(server());
    ASSERT_EQ(requests.size(), 1u);
    // Proves that the two rounds differed on the wire. The equal blobs alone would not show
    // whether compression had been asked for.
    EXPECT_EQ(requests[0]["acceptEncoding"], disable ? "" : "gzip");
  }
}

// Answers one request on 127.0.0.1, over plain HTTP, with a fixed reply.
class OneReplyServer {
 public:
  explicit OneReplyServer(std::string reply) {
    // The socket listens before the thread starts, so url() is valid and a client can connect as
    // soon as the constructor returns.
    fd_ = ListenOnLoopback(1, &port_);
    // The thread reaches fd_ through this, so the object has to stay where it is until the
    // destructor has joined the thread. The reply is moved into the thread and belongs to it.
    thread_ = std::thread([this, reply = std::move(reply)] {
      int conn = accept(fd_, nullptr, nullptr);
      if (conn < 0) return;
      std::string request;
      char buf[4096];
      // Reads up to the blank line that ends the headers, however the request is split over reads.
      // A request body would not be read, which is enough for the GET requests used here.
      while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = read(conn, buf, sizeof buf);
        if (n <= 0) break;
        request.append(buf, size_t(n));
      }
      // A client that gives up early must not end the test with SIGPIPE.
      for (size_t sent = 0; sent < reply.size();) {
        // send may take just a part of the data, above all of the 8 MiB reply, so the loop goes on
        // from the bytes already sent. An error ends it, as when the client has hung up.
        ssize_t n = send(conn, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += size_t(n);
      }
      close(conn);
    });
  }
  ~OneReplyServer() {
    shutdown(fd_, SHUT_RDWR);  // ends an accept that no client came to
    // The thread may still be using fd_, so it is joined before the descriptor is closed. Closed
    // first, the number could be handed out again while accept still uses it.
    thread_.join();
    close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// Warning headers come back in order, each one logged at verbosity 1; those of an interim
// answer are not the reply's.
TEST_F(TransportTest, WarningHeadersAreKeptAndLogged) {
  // The second warning has its header name in lower case, as names are compared without regard to
  // case. The interim answer has a warning as well, which must not appear in the result.
  OneReplyServer server(
      "HTTP/1.1 100 Continue\r\nWarning: 299 - \"interim\"\r\n\r\n"
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
      "Warning: 299 - \"unknown field \\\"spec.extra\\\"\"\r\n"
      "warning: 299 - \"second, with a comma\"\r\n"
      "Content-Length: 2\r\nConnection: close\r\n\r\n{}");
  RestConfig config;
  config.host = server.url();
  std::vector<std::pair<int, std::string>> lines;
  // The function refers to lines, which is declared before the transport and so is destroyed after
  // it.
  auto t = Transport::New(config, {.log = [&](int v, const std::string& line, const std::source_location&) {
                            lines.emplace_back(v, line);
                          }});
  ASSERT_TRUE(t);
  auto r = (*t)->Call(kListNamespaces);
  ASSERT_THAT(r, IsOk());
  // The values stay as they were sent, with the code, the agent and the escaped quotes. The comma
  // in the second one does not split it.
  const std::vector<std::string> expected = {R"(299 - "unknown field \"spec.extra\"")",
                                             R"(299 - "second, with a comma")"};
  EXPECT_EQ(r->warnings, expected);
  std::vector<std::string> logged;
  for (const auto& [v, line] : lines)
    if (base::HasPrefix(line, "Warning: ")) {
      EXPECT_EQ(v, 1) << line;
      // "Warning: " has nine characters, so this leaves the value alone for the comparison.
      logged.push_back(line.substr(9));
    }
  EXPECT_EQ(logged, expected);
}

// What the headers of a reply can make the transport hold is bounded, and a body whose
// Content-Length is over the limit is refused before it is read (here the server sends a
// little of it and closes: read, that would end in "unexpected EOF").
TEST_F(TransportTest, ReplyHeadersAndDeclaredLengthsAreBoundedBeforeTheBody) {
  std::string many_lines;
  // The lines have 74 to 77 bytes, and 2000 of them come to about 153,000 bytes. The total passes
  // the limit of 102400 although no single line is large.
  for (int i = 0; i < 2000; ++i) many_lines += "X-Filler-" + std::to_string(i) + ": " + std::string(60, 'f') + "\r\n";
  const std::string headers_error = "net/http: server response headers exceeded 102400 bytes; aborted";
  struct Case {
    const char* name;
    std::string reply;
    std::string cause;
  } cases[] = {
      {"one header of 8 MiB", "HTTP/1.1 200 OK\r\nX-Huge: " + std::string(8 << 20, 'h') + "\r\n\r\n{}", headers_error},
      {"thousands of headers", "HTTP/1.1 200 OK\r\n" + many_lines + "Content-Length: 2\r\n\r\n{}", headers_error},
      {"interim answers without end",
       [] {
         std::string r;
         // An interim answer has 54 bytes, so 5000 of them make 270,000. The limit must therefore
         // count across interim answers; counted anew for each, it would not be reached and the
         // reading would go on.
         for (int i = 0; i < 5000; ++i) r += "HTTP/1.1 100 Continue\r\nX-Pad: " + std::string(20, 'p') + "\r\n\r\n";
         return r;
       }(),
       headers_error},
      {"declared length over the limit",
       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1048577\r\n\r\n{\"items\":[",
       "response body exceeds the limit of 1048576 bytes"},
      {"declared length no number holds", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n{",
       "response body exceeds the limit of 1048576 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each case, because it answers one connection and then ends.
    OneReplyServer server(c.reply);
    RestConfig config;
    config.host = server.url();
    // A limit of 1048576 bytes. The declared length of 1048577 is one more, and the length with 23
    // digits has to be treated as too large and not as unreadable.
    config.max_body_bytes = 1 << 20;
    auto t = Transport::New(config);
    ASSERT_TRUE(t);
    auto r = (*t)->Call(kListNamespaces);
    ASSERT_THAT(r, ErrorIs("Get \"" + (*t)->URL(kListNamespaces) + "\": " + c.cause));
  }
  // A length at the limit is read.
  std::string body = "\"" + std::string((1 << 20) - 2, 'b') + "\"";
  OneReplyServer server("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  RestConfig config;
  config.host = server.url();
  config.max_body_bytes = 1 << 20;
  auto t = Transport::New(config);
  ASSERT_TRUE(t);
  auto r = (*t)->Call(kListNamespaces);
  ASSERT_THAT(r, IsOk());
  EXPECT_EQ(r->body, body);
}

// Sleeps recorded instead of slept; a limiter clock whose time moves only when it is told to wait.
struct RecordedSleeps {
  std::vector<std::chrono::milliseconds> sleeps;
  bool interrupt = false;
  std::function<bool(std::chrono::milliseconds)> Func() {
    // Records through this pointer, so the object must outlive the transport that holds the
    // function.
    return [this](std::chrono::milliseconds d) {
      sleeps.push_back(d);
      return !interrupt;
    };
  }
};

class StepClock : public base::Clock {
 public:
  TimePoint Now() override { return now; }
  // Moves the time on by the whole wait, so that a limiter which looks at the clock afterwards
  // finds the time it waited for has passed.
  void Sleep(std::chrono::nanoseconds d) override {
    waits.push_back(d);
    now += d;
  }
  // Public so that a test can also move the time by hand, without a wait being recorded.
  TimePoint now{};
  std::vector<std::chrono::nanoseconds> waits;
};

TEST_F(TransportTest, RetryAfterAnswersAreRetried) {
  using namespace std::chrono_literals;
  using Sleeps = std::vector<std::chrono::milliseconds>;
  auto rc = RestFor({.auth = Auth::kToken}, "kc-retry");
  ASSERT_TRUE(rc);
  const std::string create_body = R"({"apiVersion":"v1","kind":"ConfigMap","metadata":{"name":"retried"}})";
  const Request create{.method = "POST", .path = "/api/v1/namespaces/default/configmaps", .body = create_body};
  // A rule without "count" answers once, and -1 keeps it in force. In the 503 case ten answers say
  // "warming up" and the next "still warming up", so the error shows that the eleventh answer is
  // the one returned. The number of requests is the number of sleeps plus one.
  struct Case {
    const char* name;
    std::string faults;  // a JSON array of rules
    Request request = kListNamespaces;
    Sleeps sleeps;      // asked for, in order
    long requests;      // seen by the server
    std::string error;  // of Call, "" for success
  } cases[] = {
      {"429 with Retry-After, then success",
       R"([{"path":"/api/v1/namespaces","action":"status","code":429,"reason":"TooManyRequests",
            "message":"storage is (re)initializing","retryAfter":3}])",
       kListNamespaces,
       {3s},
       2,
       ""},
      {"503 with Retry-After every time: ten retries, then the last answer",
       R"([{"path":"/api/v1/namespaces","action":"status","code":503,"reason":"ServiceUnavailable",
            "message":"warming up","retryAfter":1,"count":10},
           {"path":"/api/v1/namespaces","action":"status","code":503,"reason":"ServiceUnavailable",
            "message":"still warming up","retryAfter":1,"count":-1}])",
       kListNamespaces, Sleeps(10, 1s), 11, "still warming up"},
      {"500 without Retry-After",
       R"([{"path":"/api/v1/namespaces","action":"status","code":500,"reason":"InternalError",
            "message":"boom","count":-1}])",
       kListNamespaces,
       {},
       1,
       "boom"},
      {"429 without Retry-After",
       R"([{"path":"/api/v1/namespaces","action":"status","code":429,"reason":"TooManyRequests",
            "message":"slow down","count":-1}])",
       kListNamespaces,
       {},
       1,
       "slow down"},
      {"other 4xx with Retry-After",
       R"([{"path":"/api/v1/namespaces","action":"status","code":409,"reason":"Conflict",
            "message":"busy","retryAfter":1,"count":-1}])",
       kListNamespaces,
       {},
       1,
       "busy"},
      {"Retry-After as a date",
       R"([{"path":"/api/v1/namespaces","action":"status","code":503,"raw":"later",
            "retryAfter":"Fri, 31 Dec 1999 23:59:59 GMT","count":-1}])",
       kListNamespaces,
       {},
       1,
       "the server is currently unable to handle the request"},
      {"Retry-After with two signs",
       R"([{"path":"/api/v1/namespaces","action":"status","code":503,"raw":"later","retryAfter":"+-1","count":-1}])",
       kListNamespaces,
       {},
       1,
       "the server is currently unable to handle the request"},
      {"Retry-After 0 asks again at once",
       R"([{"path":"/api/v1/namespaces","action":"status","code":502,"raw":"bad gateway",
            "retryAfter":0,"count":2}])",
       kListNamespaces,
       {0s, 0s},
       3,
       ""},
      {"negative Retry-After is no wait",
       R"([{"path":"/api/v1/namespaces","action":"status","code":500,"raw":"oops","retryAfter":"-5"}])",
       kListNamespaces,
       {0s},
       2,
       ""},
      {"Retry-After of the longest wait",
       R"([{"path":"/api/v1/namespaces","action":"status","code":503,"reason":"ServiceUnavailable",
            "message":"warming up","retryAfter":60}])",
       kListNamespaces,
       {60s},
       2,
       ""},
      {"Retry-After beyond the longest wait: the server's answer stands",
       R"([{"path":"/api/v1/namespaces","action":"status","code":429,"reason":"TooManyRequests",
            "message":"come back in eleven days","retryAfter":999999,"count":-1}])",
       kListNamespaces,
       {},
       1,
       "come back in eleven days"},
      {"a create is sent again with its body",
       R"([{"verb":"create","path":"/api/v1/namespaces/default/configmaps","action":"status","code":429,
            "reason":"TooManyRequests","message":"slow down","retryAfter":2}])",
       create,
       {2s},
       2,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(server().ClearFaults());
    ASSERT_FALSE(server().ResetStats());
    ASSERT_FALSE(server().InjectFault(c.faults));
    RecordedSleeps sleeps;
    log_.lines.clear();
    // Sleeps are recorded and return at once, so the case with a wait of 60 seconds costs no time.
    auto t = Transport::New(*rc, {.log = log_.Func(), .sleep = sleeps.Func()});
    ASSERT_TRUE(t);
    auto r = (*t)->Call(c.request);
    if (c.error.empty()) {
      ASSERT_THAT(r, IsOk());
      // The server answers a create with 201 and a list with 200.
      EXPECT_EQ(r->code, c.request.method == "POST" ? 201 : 200);
    } else {
      ASSERT_THAT(r, ErrorIs(c.error));
    }
    // The waits are compared one by one: a Retry-After of 0 or a negative one is recorded as a
    // wait of 0s, while an answer that is not retried leaves the list empty.
    EXPECT_EQ(sleeps.sleeps, c.sleeps);
    EXPECT_EQ(server().RequestCount(c.request.method, c.request.path).value_or(-1), c.requests);
    // One line per retry, and the first names the wait and the request.
    std::vector<std::string> retry_lines;
    for (const std::string& line : log_.lines)
      if (base::HasPrefix(line, "Got a Retry-After ")) retry_lines.push_back(line);
    ASSERT_EQ(retry_lines.size(), c.sleeps.size());
    if (!c.sleeps.empty()) {
      EXPECT_EQ(retry_lines[0], "Got a Retry-After " + base::GoDuration(c.sleeps[0]) + " response for attempt 1 to " +
                                    (*t)->URL(c.request));
    }
  }
  // The retried create stored the object it carried.
  auto stored = server().GetObject("v1", "ConfigMap", "default", "retried");
  EXPECT_THAT(stored, IsOk());
  ASSERT_FALSE(server().ClearFaults());
}

TEST_F(TransportTest, RetriesStopAtTheDeadlineAndAtAnInterrupt) {
  using namespace std::chrono_literals;
  auto rc = RestFor({.auth = Auth::kToken}, "kc-retry-stop");
  ASSERT_TRUE(rc);
  // The rule stays in force, so a retry would meet the same answer. The wait of 5 s is longer than
  // the limits of 4 s used below.
  const std::string unavailable =
      R"({"path":"/api/v1/namespaces","action":"status","code":503,"reason":"ServiceUnavailable",
          "message":"warming up","retryAfter":5,"count":-1})";

  // A wait that would pass the caller's deadline is not begun: the answer stands.
  ASSERT_FALSE(server().ClearFaults());
  ASSERT_FALSE(server().ResetStats());
  ASSERT_FALSE(server().InjectFault(unavailable));
  RecordedSleeps sleeps;
  auto t = Transport::New(*rc, {.sleep = sleeps.Func()});
  ASSERT_TRUE(t);
  Request request = kListNamespaces;
  // 4 s are left and the server asks for 5 s, so no sleep is begun and the 503 itself is returned,
  // which says more than an expired deadline would.
  request.deadline = 4s;
  auto r = (*t)->Call(request);
  ASSERT_THAT(r, ErrorIs("warming up"));
  EXPECT_TRUE(sleeps.sleeps.empty());
  EXPECT_EQ(server().RequestCount("GET", "/api/v1/namespaces").value_or(-1), 1);

  // An interrupt during the wait ends the request with the interrupted error.
  ASSERT_FALSE(server().ResetStats());
  RecordedSleeps interrupted{.interrupt = true};
  auto ti = Transport::New(*rc, {.sleep = interrupted.Func()});
  ASSERT_TRUE(ti);
  auto ri = (*ti)->Call(kListNamespaces);
  ASSERT_THAT(ri, ErrorIs("interrupted"));
  // One wait of 5 s was asked for and cut short; no second attempt followed it.
  EXPECT_EQ(interrupted.sleeps, std::vector<std::chrono::milliseconds>{5s});
  EXPECT_EQ(server().RequestCount("GET", "/api/v1/namespaces").value_or(-1), 1);

  // The deadline bounds the attempts and the waits together: after a wait, the next attempt
  // only has what is left of it. (The wait is really slept here, shortened to 400 ms.)
  ASSERT_FALSE(server().ClearFaults());
  // The first answer asks for a retry after 1 s, which fits into the deadline of 1.2 s, so the
  // wait is begun. The attempts after it hang until something ends them.
  ASSERT_FALSE(server().InjectFault(
      R"([{"path":"/api/v1/namespaces","action":"status","code":503,"raw":"later","retryAfter":1},
          {"path":"/api/v1/namespaces","action":"hang","seconds":30,"count":2}])"));
  auto tb = Transport::New(*rc, {.sleep = [](std::chrono::milliseconds) {
    std::this_thread::sleep_for(400ms);
    return true;
  }});
  ASSERT_TRUE(tb);
  // The wait takes 400 ms, which leaves 800 ms for the second attempt and 1200 ms in all. If that
  // attempt had the full deadline again, the call would last 1600 ms and fail the upper bound
  // below.
  request.deadline = 1200ms;
  auto start = std::chrono::steady_clock::now();
  auto rb = (*tb)->Call(request);
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_THAT(rb, ErrorIs("Get \"" + (*tb)->URL(request) + "\": context deadline exceeded"));
  EXPECT_GE(took, 1100ms);
  EXPECT_LT(took, 1500ms);

  // The whole-request time-out bounds the waits as the caller's deadline does.
  ASSERT_FALSE(server().ClearFaults());
  ASSERT_FALSE(server().ResetStats());
  ASSERT_FALSE(server().InjectFault(unavailable));
  // The limit is in the configuration this time, and the request has no deadline of its own.
  RestConfig timed = *rc;
  timed.timeout = 4s;
  RecordedSleeps timed_sleeps;
  auto tt = Transport::New(timed, {.sleep = timed_sleeps.Func()});
  ASSERT_TRUE(tt);
  ASSERT_THAT((*tt)->Call(kListNamespaces), ErrorIs("warming up"));
  EXPECT_TRUE(timed_sleeps.sleeps.empty());
  EXPECT_EQ(server().RequestCount("GET", "/api/v1/namespaces").value_or(-1), 1);
  ASSERT_FALSE(server().ClearFaults());
}

TEST_F(TransportTest, EachRetryWaitsForItsRateLimiterToken) {
  using namespace std::chrono_literals;
  auto rc = RestFor({.auth = Auth::kToken}, "kc-retry-qps");
  ASSERT_TRUE(rc);
  // One request per second and no reserve beyond a single token, so a second attempt at the same
  // moment has to wait.
  rc->qps = 1;
  rc->burst = 1;
  ASSERT_FALSE(server().ClearFaults());
  ASSERT_FALSE(server().InjectFault(
      R"({"path":"/api/v1/namespaces","action":"status","code":429,"raw":"later","retryAfter":0,"count":2})"));
  // Passed by address, so the clock has to live as long as the transport; declared first, it is
  // destroyed after it.
  StepClock clock;
  RecordedSleeps sleeps;
  auto t = Transport::New(*rc, {.clock = &clock, .sleep = sleeps.Func()});
  ASSERT_TRUE(t);
  ASSERT_TRUE((*t)->Call(kListNamespaces));
  // The first attempt took the one token of the burst; each of the two retries waited a second.
  EXPECT_EQ(clock.waits, (std::vector<std::chrono::nanoseconds>{1s, 1s}));
  // The waits asked for by Retry-After, both 0s here, go to the sleep function and not to the
  // limiter's clock, so the two are counted apart.
  EXPECT_EQ(sleeps.sleeps.size(), 2u);
}

// A token file is read again once a minute, so that a rotated token is picked up; a file that
// is emptied or removed meanwhile keeps the last good token in use.
TEST_F(TransportTest, TokenFilesAreReadAgainEveryMinute) {
  using namespace std::chrono_literals;
  // Each token belongs to another user, so the user in the server's log tells which token a
  // request carried.
  ASSERT_FALSE(server().AddToken("rotated-token-1", "first-user"));
  ASSERT_FALSE(server().AddToken("rotated-token-2", "second-user"));
  const std::string file = server().Path("rotating-token");
  ASSERT_FALSE(base::WriteFile(file, "rotated-token-1\n", 0600));
  auto rc = RestFor({.auth = Auth::kToken}, "kc-token-file");
  ASSERT_TRUE(rc);
  // Without this the token from the kubeconfig would stay beside the file, and the file would not
  // be the one source under test.
  rc->bearer_token.clear();
  rc->bearer_token_file = file;
  StepClock clock;
  auto t = Transport::New(*rc, {.clock = &clock});
  ASSERT_TRUE(t);
  // The clock starts at 0 and the times add up. At 59 s the first token is still in use, at 60 s
  // the file is read again, at 120 s it is empty and at 180 s it is gone. At 240 s the first token
  // is back.
  struct Step {
    const char* name;
    std::chrono::seconds later;
    std::optional<std::string> content;  // nullopt: the file is removed
    const char* user;
  } steps[] = {
      {"first read", 0s, "rotated-token-1\n", "first-user"},
      {"rotated, within the minute", 59s, "rotated-token-2\n", "first-user"},
      {"a minute after the read", 1s, "rotated-token-2\n", "second-user"},
      {"emptied", 60s, "", "second-user"},
      {"removed", 60s, std::nullopt, "second-user"},
      {"back", 60s, "rotated-token-1", "first-user"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // An empty string is content too and writes an empty file; a missing value removes the file.
    if (step.content) {
      ASSERT_FALSE(base::WriteFile(file, *step.content, 0600));
    } else {
      ASSERT_EQ(::unlink(file.c_str()), 0);
    }
    // The file is changed before the time moves and the request goes out, so a new token has a
    // chance to be seen at once. The step at 59 s shows that it is not.
    clock.now += step.later;
    ASSERT_FALSE(server().ResetStats());
    ASSERT_TRUE((*t)->Call(kListNamespaces));
    codec::Json requests = LoggedRequests(server());
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["user"], step.user);
  }
}

// An exec plugin's credential is kept until its expirationTimestamp; a credential may be a
// client certificate instead of a token.
TEST_F(TransportTest, ExecCredentialsExpireAndMayBeCertificates) {
  auto cert = base::ReadFile(server().client_cert_file());
  auto key = base::ReadFile(server().client_key_file());
  ASSERT_TRUE(cert && key);
  ASSERT_FALSE(server().AddToken("exec-expiring-token", "exec-user"));
  struct Case {
    const char* name;
    codec::Json status;
    // An expired credential is still used for the request it was fetched for, but it is not kept,
    // so three requests need three runs. With a date far ahead, or with none, one run serves all
    // three.
    int runs;          // of the plugin, for three requests
    const char* auth;  // as the server saw it
  } cases[] = {
      {"token that expired",
       {{"token", "exec-expiring-token"}, {"expirationTimestamp", "2000-01-01T00:00:00Z"}},
       3,
       "token"},
      {"token that lasts",
       {{"token", "exec-expiring-token"}, {"expirationTimestamp", "2999-01-01T00:00:00Z"}},
       1,
       "token"},
      {"token without expiry", {{"token", "exec-expiring-token"}}, 1, "token"},
      {"certificate", {{"clientCertificateData", *cert}, {"clientKeyData", *key}}, 1, "x509"},
      {"certificate that expired",
       {{"clientCertificateData", *cert}, {"clientKeyData", *key}, {"expirationTimestamp", "2000-01-01T00:00:00Z"}},
       3,
       "x509"},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A directory for each case keeps its "calls" file apart, so the runs of different cases are
    // not added up.
    const std::string dir = server().dir() + "/exec-" + std::to_string(index++);
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    codec::Json credential = {
        {"apiVersion", "client.authentication.k8s.io/v1"}, {"kind", "ExecCredential"}, {"status", c.status}};
    ASSERT_FALSE(base::WriteFile(dir + "/credential.json", credential.dump(), 0600));
    // The plugin notes its run and prints the prepared JSON, so the credential is the same each
    // time and the number of lines is the number of runs.
    ASSERT_FALSE(base::WriteFile(
        dir + "/plugin.sh", "#!/bin/sh\necho run >> '" + dir + "/calls'\ncat '" + dir + "/credential.json'\n", 0700));
    auto t = TransportFor({.auth = Auth::kExec, .exec_command = dir + "/plugin.sh"}, "kc-exec-expiry");
    ASSERT_TRUE(t);
    ASSERT_FALSE(server().ResetStats());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(t->Call(kListNamespaces)) << i;
    auto calls = base::ReadFile(dir + "/calls");
    ASSERT_TRUE(calls);
    EXPECT_EQ(base::Split(std::string(base::TrimSpace(*calls)), "\n").size(), size_t(c.runs));
    // The server reports how it authenticated a request, so a certificate from the plugin must
    // have been used in the handshake and a token in the header.
    for (const codec::Json& request : LoggedRequests(server())) EXPECT_EQ(request["auth"], c.auth);
    // The same certificate again keeps the connection.
    EXPECT_EQ(t->connections(), 1);
  }
}

}  // namespace
}  // namespace addon::kube
