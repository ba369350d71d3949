/*
 * Turns kubeconfig text into connection settings and checks both the values and the error
 * messages. MustLoad parses the text, BuildRestConfig picks a context, follows it to its cluster
 * and user and validates them, and ContextNamespace answers for the same choice of context. The
 * failing cases need no server, since the errors arise while the settings are built. The user
 * agent text is checked separately.
 */
#include "kube/rest_config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/error_matchers.h"

// Cases are written with designated initializers that name only the fields they set.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace addon::kube {
namespace {

using testenv::IsOk;

// On a parse error the failure is recorded and an empty Config is returned, so a caller never
// dereferences a missing value.
Config MustLoad(const char* text) {
  auto c = LoadKubeconfig(text);
  EXPECT_THAT(c, IsOk());
  return c ? *c : Config{};
}

// Context a goes to an https server and b to a plain http one, with the same token for both users.
// That makes the server's scheme the reason why the token is missing in the second half.
TEST(RestConfig, SelectsContextAndCarriesSettings) {
  Config config = MustLoad(R"(
current-context: a
clusters:
- {name: ca, cluster: {server: "https://a:6443/prefix", tls-server-name: name.example, proxy-url: "socks5://p:1080"}}
- {name: cb, cluster: {server: "http://b:8080"}}
users:
- {name: ua, user: {token: t, as: alice, as-groups: [g]}}
- {name: ub, user: {token: t}}
contexts:
- {name: a, context: {cluster: ca, user: ua, namespace: ns-a}}
- {name: b, context: {cluster: cb, user: ub}}
)");
  // Empty overrides select the current-context, here a.
  auto a = BuildRestConfig(config, {});
  ASSERT_THAT(a, IsOk());
  // The path of the server URL stays part of the host value.
  EXPECT_EQ(a->host, "https://a:6443/prefix");
  EXPECT_EQ(a->server_name, "name.example");
  EXPECT_EQ(a->proxy_url, "socks5://p:1080");
  EXPECT_EQ(a->bearer_token, "t");
  EXPECT_EQ(a->impersonate, "alice");
  // The kubeconfig says nothing about rates or timeouts, so this and the checks below pin the
  // defaults. A change of a default has to be made here too.
  EXPECT_EQ(a->qps, 200);
  EXPECT_EQ(a->burst, 200);
  EXPECT_EQ(a->dial_timeout, std::chrono::seconds(30));
  EXPECT_EQ(a->tls_handshake_timeout, std::chrono::seconds(10));
  EXPECT_EQ(a->request_timeout, std::chrono::seconds(30));
  EXPECT_EQ(ContextNamespace(config, {}), "ns-a");

  // Credentials never go to a plain-http server.
  auto b = BuildRestConfig(config, {.context = "b"});
  ASSERT_TRUE(b);
  EXPECT_EQ(b->bearer_token, "");
  // Context b names no namespace, so the answer is "default".
  EXPECT_EQ(ContextNamespace(config, {.context = "b"}), "default");
}

// Texts are compared in full, so any change of wording shows up. A single problem is reported
// alone, while several are joined in brackets: a current context that does not exist is also a
// cluster without a server. A context named by an override is reported by itself, without the
// "invalid configuration" prefix. Exec with v1 must state interactiveMode, whereas v1beta1 gets a
// default. The value Q0E= is valid base64 but not PEM, so such cases pass the loader and fail only
// when the certificates are used.
TEST(RestConfig, ValidationMessages) {
  struct Case {
    const char* name;
    const char* kubeconfig;
    // Only the case of the missing override context sets this; the others rely on current-context.
    ConfigOverrides overrides;
    const char* error;
  } cases[] = {
      {"empty config",
       "",
       {},
       "invalid configuration: no configuration has been provided, try setting KUBERNETES_MASTER "
       "environment variable"},
      {"missing override context", "current-context: x\n", {.context = "nope"}, "context \"nope\" does not exist"},
      {"missing current context",
       "current-context: x\n",
       {},
       "invalid configuration: [context was not found for specified context: x, cluster has no "
       "server defined]"},
      {"cluster without server",
       "current-context: c\ncontexts: [{name: c, context: {cluster: k, user: u}}]\nclusters: "
       "[{name: k, cluster: {insecure-skip-tls-verify: true}}]\n",
       {},
       "invalid configuration: no server found for cluster \"k\""},
      {"token and basic",
       "current-context: c\ncontexts: [{name: c, context: {cluster: k, user: u}}]\nclusters: "
       "[{name: k, cluster: {server: 'https://x'}}]\nusers: [{name: u, user: {token: t, username: "
       "a, password: b}}]\n",
       {},
       "invalid configuration: more than one authentication method found for u; found [token "
       "basicAuth], only one is allowed"},
      {"cert without key",
       "current-context: c\ncontexts: [{name: c, context: {cluster: k, user: u}}]\nclusters: "
       "[{name: k, cluster: {server: 'https://x'}}]\nusers: [{name: u, user: "
       "{client-certificate-data: Q0E=}}]\n",
       {},
       "invalid configuration: client-key-data or client-key must be specified for u to use the "
       "clientCert authentication method."},
      {"exec without mode",
       "current-context: c\ncontexts: [{name: c, context: {cluster: k, user: u}}]\nclusters: "
       "[{name: k, cluster: {server: 'https://x'}}]\nusers: [{name: u, user: {exec: {command: x, "
       "apiVersion: client.authentication.k8s.io/v1}}}]\n",
       {},
       "invalid configuration: interactiveMode must be specified for u to use exec authentication "
       "plugin"},
      {"bad proxy",
       "current-context: c\ncontexts: [{name: c, context: {cluster: k, user: u}}]\nclusters: "
       "[{name: k, cluster: {server: 'https://x', proxy-url: 'ftp://p'}}]\n",
       {},
       "invalid configuration: invalid 'proxy-url' \"ftp://p\" for cluster \"k\": unsupported "
       "scheme \"ftp\", must be http, https, or socks5"},
      {"missing CA file",
       "current-context: c\ncontexts: [{name: c, context: {cluster: k, user: u}}]\nclusters: "
       "[{name: k, cluster: {server: 'https://x', certificate-authority: /nonexistent/ca}}]\n",
       {},
       "invalid configuration: unable to read certificate-authority /nonexistent/ca for k due to "
       "open /nonexistent/ca: no such file or directory"},
      {"CA with insecure",
       "current-context: c\ncontexts: [{name: c, context: {cluster: k, user: u}}]\nclusters: "
       "[{name: k, cluster: {server: 'https://x', insecure-skip-tls-verify: true, "
       "certificate-authority-data: Q0E=}}]\n",
       {},
       "specifying a root certificates file with the insecure flag is not allowed"},
      {"auth provider",
       "current-context: c\ncontexts: [{name: c, context: {cluster: k, user: u}}]\nclusters: "
       "[{name: k, cluster: {server: 'https://x'}}]\nusers: [{name: u, user: {auth-provider: "
       "{name: gcp}}}]\n",
       {},
       "no Auth Provider found for name \"gcp\""},
      {"CA data that is not PEM",
       "current-context: c\ncontexts: [{name: c, context: {cluster: k, user: u}}]\nclusters: "
       "[{name: k, cluster: {server: 'https://x', certificate-authority-data: Q0E=}}]\n",
       {},
       "unable to load root certificates: unable to parse bytes as PEM block"},
      {"client certificate data without a certificate",
       "current-context: c\ncontexts: [{name: c, context: {cluster: k, user: u}}]\nclusters: "
       "[{name: k, cluster: {server: 'https://x'}}]\nusers: [{name: u, user: {client-certificate-data: Q0E=, "
       "client-key-data: Q0E=}}]\n",
       {},
       "tls: failed to find any PEM data in certificate input"},
      {"missing token file",
       "current-context: c\ncontexts: [{name: c, context: {cluster: k, user: u}}]\nclusters: "
       "[{name: k, cluster: {server: 'https://x'}}]\nusers: [{name: u, user: {tokenFile: "
       "/nonexistent/t}}]\n",
       {},
       "open /nonexistent/t: no such file or directory"},
  };
  for (const Case& c : cases) {
    // MustLoad records a failure of its own if the text does not parse, so the error checked below
    // comes from BuildRestConfig.
    auto rc = BuildRestConfig(MustLoad(c.kubeconfig), c.overrides);
    ASSERT_FALSE(rc) << c.name;
    // The case name is printed because several kubeconfig texts look much alike.
    EXPECT_EQ(rc.error().Text(), c.error) << c.name;
  }
}

// The version is cut at its first dash, v3.8.0-rc.1 to v3.8.0, and the commit to seven characters,
// 6911225abc to 6911225. Each empty part becomes "unknown", so the text keeps its shape.
TEST(RestConfig, UserAgent) {
  EXPECT_EQ(BuildUserAgent("addon", "v3.8.0-rc.1", "linux", "amd64", "6911225abc"),
            "addon/v3.8.0 (linux/amd64) kubernetes/6911225");
  EXPECT_EQ(BuildUserAgent("addon", "", "linux", "", ""), "addon/unknown (linux/unknown) kubernetes/unknown");
  // The name at the front is that of the running program. The pattern must match the whole text,
  // so it lists both test programs this code may be built into, and it leaves version and
  // architecture open.
  EXPECT_THAT(DefaultUserAgent(),
              ::testing::MatchesRegex("rest_config_test/v[^ ]+ \\(linux/[a-z0-9]+\\) kubernetes/.+|kube_test/v[^ ]+ "
                                      "\\(linux/[a-z0-9]+\\) kubernetes/.+"));
}

}  // namespace
}  // namespace addon::kube
