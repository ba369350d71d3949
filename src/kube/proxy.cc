/*
 * Decides from environment variables whether a request goes through a proxy and through which one.
 * ProxyFromEnvironment picks the variable by scheme, asks UseProxy whether the host is exempt, and
 * only then checks the form of the proxy address, so a malformed value does no harm to an exempt
 * host. UseProxy tries each NO_PROXY entry as a CIDR block, then as an address, then as a name,
 * and the first match ends the search. Variables are read through the EnvLookup passed in, so a
 * caller can supply its own set.
 */
#include "kube/proxy.h"

#include <arpa/inet.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/format.h"
#include "base/strings.h"

namespace addon::kube {

namespace {

// An address in its 16-byte form (IPv4 as an IPv4-mapped IPv6 address), as Go's net.IP holds it.
struct IP {
  std::array<unsigned char, 16> bytes{};
  bool v4 = false;
};

// Accepts numeric addresses only and never resolves a name; nullopt tells the caller to treat the
// text as a host name.
std::optional<IP> ParseIP(const std::string& text) {
  IP ip;
  in_addr a4{};
  if (inet_pton(AF_INET, text.c_str(), &a4) == 1) {
    ip.v4 = true;
    ip.bytes[10] = ip.bytes[11] = 0xff;
    std::memcpy(ip.bytes.data() + 12, &a4, 4);
    return ip;
  }
  in6_addr a6{};
  if (inet_pton(AF_INET6, text.c_str(), &a6) == 1) {
    std::memcpy(ip.bytes.data(), &a6, 16);
    static const unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    ip.v4 = std::memcmp(ip.bytes.data(), kMapped, 12) == 0;
    return ip;
  }
  return std::nullopt;
}

bool IsLoopback(const IP& ip) {
  if (ip.v4) return ip.bytes[12] == 127;
  static const std::array<unsigned char, 16> kLoopback6 = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return ip.bytes == kLoopback6;
}

struct Cidr {
  IP base;
  int bits = 0;  // prefix length within the 16-byte form
  bool Contains(const IP& ip) const {
    if (ip.v4 != base.v4) return false;
    for (int i = 0; i < 16; ++i) {
      int left = bits - i * 8;
      if (left <= 0) break;
      unsigned char mask = left >= 8 ? 0xff : static_cast<unsigned char>(0xff << (8 - left));
      if ((ip.bytes[i] & mask) != (base.bytes[i] & mask)) return false;
    }
    return true;
  }
};

std::optional<Cidr> ParseCidr(const std::string& text) {
  size_t slash = text.find('/');
  if (slash == std::string::npos) return std::nullopt;
  std::optional<IP> ip = ParseIP(text.substr(0, slash));
  std::string len = text.substr(slash + 1);
  // At most three digits reach atoi, so it cannot overflow.
  if (!ip || len.empty() || len.size() > 3) return std::nullopt;
  for (char c : len)
    if (c < '0' || c > '9') return std::nullopt;
  int bits = std::atoi(len.c_str());
  if (bits > (ip->v4 ? 32 : 128)) return std::nullopt;
  // An IPv4 prefix starts after the 96 mapped bits, so /8 is stored as 104.
  return Cidr{*ip, ip->v4 ? bits + 96 : bits};
}

// Go's net.SplitHostPort for the entries of NO_PROXY: "host:port" or "[v6]:port".
bool SplitHostPort(const std::string& text, std::string& host, std::string& port) {
  if (!text.empty() && text[0] == '[') {
    size_t close = text.find(']');
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') return false;
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
    return port.find(':') == std::string::npos;
  }
  size_t colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  host = text.substr(0, colon);
  port = text.substr(colon + 1);
  return host.find(':') == std::string::npos;  // a bare IPv6 address has no port
}

// An empty variable counts as unset, so an empty upper-case one still lets the lower-case one
// apply.
std::string FirstSet(const EnvLookup& env, const char* upper, const char* lower) {
  for (const char* name : {upper, lower}) {
    std::optional<std::string> v = env(name);
    if (v && !v->empty()) return *v;
  }
  return "";
}

}  // namespace

EnvLookup ProcessEnvironment() {
  // Reads the environment at each call, not once when the function is made.
  return [](const std::string& name) -> std::optional<std::string> {
    const char* v = std::getenv(name.c_str());
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  };
}

bool UseProxy(const std::string& no_proxy, const std::string& host_in, int port_number) {
  std::string host = base::ToLower(base::TrimSpace(host_in));
  std::string port = std::to_string(port_number);
  if (host == "localhost") return false;
  std::optional<IP> ip = ParseIP(host);
  if (ip && IsLoopback(*ip)) return false;
  for (const std::string& raw : base::Split(no_proxy, ",")) {
    std::string entry = base::ToLower(base::TrimSpace(raw));
    if (entry.empty()) continue;
    if (entry == "*") return false;
    if (std::optional<Cidr> cidr = ParseCidr(entry)) {
      if (ip && cidr->Contains(*ip)) return false;
      // A CIDR entry is finished here whether it matched or not; it is never tried as a name.
      continue;
    }
    std::string entry_host = entry, entry_port;
    if (SplitHostPort(entry, entry_host, entry_port)) {
      if (entry_host.empty()) continue;
    } else {
      // A failed split may have written both outputs already ("::1" leaves ":" and "1"), so they
      // are reset to the whole entry and no port.
      entry_host = entry;
      entry_port.clear();
    }
    bool port_matches = entry_port.empty() || entry_port == port;
    if (std::optional<IP> entry_ip = ParseIP(entry_host)) {
      if (ip && entry_ip->bytes == ip->bytes && port_matches) return false;
      continue;
    }
    // "*.example.com" becomes ".example.com", which matches sub-domains only. A plain
    // "example.com" gets the dot added but also matches itself; the dot keeps it from matching
    // "badexample.com".
    if (base::HasPrefix(entry_host, "*.")) entry_host = entry_host.substr(1);
    bool match_host = entry_host[0] != '.';
    if (match_host) entry_host = "." + entry_host;
    bool matches = base::HasSuffix(host, entry_host) || (match_host && host == entry_host.substr(1));
    if (matches && port_matches) return false;
  }
  return true;
}

base::Result<std::string> ProxyFromEnvironment(const std::string& scheme, const std::string& host, int port,
                                               const EnvLookup& env) {
  std::string proxy;
  if (scheme == "https") {
    proxy = FirstSet(env, "HTTPS_PROXY", "https_proxy");
  } else if (scheme == "http") {
    proxy = FirstSet(env, "HTTP_PROXY", "http_proxy");
  }
  if (proxy.empty()) return std::string();
  if (!UseProxy(FirstSet(env, "NO_PROXY", "no_proxy"), host, port)) return std::string();
  size_t sep = proxy.find("://");
  if (sep == std::string::npos) return "http://" + proxy;
  if (sep == 0 || sep + 3 >= proxy.size()) {
    return base::Fail(base::Errorf("invalid proxy address %q: missing host", proxy));
  }
  return proxy;
}

}  // namespace addon::kube
