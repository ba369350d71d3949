// The proxy choice of the environment, case by case as Go's http.ProxyFromEnvironment decides.
#include "kube/proxy.h"

#include <gtest/gtest.h>

#include <map>

#include "kube/duration.h"

namespace addon::kube {
namespace {

// Builds a lookup over fixed values, so the real environment cannot influence a test. The lambda
// owns the map and stays valid after this function returns. An absent name gives nullopt and a
// variable set to nothing gives "", which lets tests tell the two apart.
EnvLookup Env(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(Proxy, NoProxyForms) {
  struct Case {
    const char* no_proxy;
    const char* host;
    int port;
    bool use_proxy;
  } cases[] = {
      {"", "api.example.com", 443, true},
      {"*", "api.example.com", 443, false},
      // Host names: the name and its sub-domains; a leading dot or "*." only sub-domains.
      {"example.com", "example.com", 443, false},
      {"example.com", "api.example.com", 443, false},
      {"example.com", "badexample.com", 443, true},
      {".example.com", "example.com", 443, true},
      {".example.com", "api.example.com", 443, false},
      {"*.example.com", "api.example.com", 443, false},
      {"*.example.com", "example.com", 443, true},
      {" Example.COM ", "api.example.com", 443, false},
      {"other.org, example.com", "api.example.com", 443, false},
      // With a port only that port.
      {"example.com:6443", "api.example.com", 6443, false},
      {"example.com:6443", "api.example.com", 443, true},
      // Addresses, CIDR blocks, IPv6.
      {"10.0.0.5", "10.0.0.5", 443, false},
      {"10.0.0.5", "10.0.0.6", 443, true},
      {"10.0.0.5:6443", "10.0.0.5", 443, true},
      {"10.0.0.0/8", "10.20.30.40", 443, false},
      {"10.0.0.0/8", "11.0.0.1", 443, true},
      {"10.0.0.0/8", "ten.example.com", 443, true},
      {"fd00::/8", "fd12::1", 443, false},
      {"[fd00::1]:443", "fd00::1", 443, false},
      {"fd00::1", "fd00::1", 6443, false},
      // Never a proxy for localhost or loopback addresses, whatever NO_PROXY says.
      {"", "localhost", 443, false},
      {"", "127.0.0.1", 6443, false},
      {"", "127.1.2.3", 6443, false},
      {"", "::1", 6443, false},
      // Entries that name nothing are skipped.
      {":80, ,", "api.example.com", 80, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UseProxy(c.no_proxy, c.host, c.port), c.use_proxy) << c.no_proxy << " / " << c.host << ":" << c.port;
  }
}

// The scheme of the request picks the variable: HTTPS_PROXY for https, http_proxy for http. An
// empty string as the result means that no proxy is used, which is different from an error.
TEST(Proxy, VariablesPerScheme) {
  auto env = Env({{"HTTPS_PROXY", "http://secure-proxy:3128"},
                  {"http_proxy", "plain-proxy:8080"},
                  {"ALL_PROXY", "http://all-proxy:1"},
                  {"no_proxy", "internal.example"}});
  EXPECT_EQ(*ProxyFromEnvironment("https", "api.example.com", 443, env), "http://secure-proxy:3128");
  // A value without a scheme is an http proxy.
  EXPECT_EQ(*ProxyFromEnvironment("http", "api.example.com", 80, env), "http://plain-proxy:8080");
  // The host is a sub-domain of the no_proxy entry, so the proxy that is set for https is passed
  // over.
  EXPECT_EQ(*ProxyFromEnvironment("https", "k8s.internal.example", 443, env), "");
  EXPECT_EQ(*ProxyFromEnvironment("https", "127.0.0.1", 6443, env), "");
  // ALL_PROXY alone is never used.
  auto only_all = Env({{"ALL_PROXY", "http://all-proxy:1"}, {"all_proxy", "http://all-proxy:1"}});
  // With no variable for the scheme the answer is a direct connection, in either spelling of
  // ALL_PROXY.
  EXPECT_EQ(*ProxyFromEnvironment("https", "api.example.com", 443, only_all), "");
  // The upper-case name wins; an empty value counts as unset.
  auto both =
      Env({{"HTTPS_PROXY", ""}, {"https_proxy", "http://lower:1"}, {"NO_PROXY", "api.example.com"}, {"no_proxy", ""}});
  EXPECT_EQ(*ProxyFromEnvironment("https", "api.example.com", 443, both), "");
  EXPECT_EQ(*ProxyFromEnvironment("https", "other.example.com", 443, both), "http://lower:1");
}

// A bare integer counts as seconds, so "30" and "30s" both give 30000 ms. A fraction needs a unit:
// "1.5s" is accepted, "1.5" is not. Negative values parse as well, so a caller has to decide what
// -1000 ms means. Every bad text gives the same message.
TEST(Durations, RequestTimeoutValuesAsKubectlReadsThem) {
  using std::chrono::milliseconds;
  struct Case {
    const char* text;
    bool ok;
    long long ms;
  } cases[] = {{"0", true, 0},       {"30", true, 30000},  {"30s", true, 30000},  {"1m30s", true, 90000},
               {"250ms", true, 250}, {"1.5s", true, 1500}, {"2h", true, 7200000}, {"-1s", true, -1000},
               {"abc", false, 0},    {"1.5", false, 0},    {"1x", false, 0},      {"", false, 0},
               {"s", false, 0}};
  for (const Case& c : cases) {
    auto d = ParseTimeout(c.text);
    // The error and the value are each read only after the matching ASSERT, as just one of them
    // exists.
    if (!c.ok) {
      ASSERT_FALSE(d) << c.text;
      EXPECT_EQ(d.error().Text(),
                "Invalid timeout value. Timeout must be a single integer in seconds, or an integer followed by a "
                "corresponding time unit (e.g. 1s | 2m | 3h)");
    } else {
      ASSERT_TRUE(d) << c.text;
      EXPECT_EQ(d->count(), c.ms) << c.text;
    }
  }
}

}  // namespace
}  // namespace addon::kube
