// Which proxy a request to the API server goes through, chosen from the environment as Go's
// http.ProxyFromEnvironment chooses (the rule kubectl follows): HTTPS_PROXY or https_proxy for
// https servers, HTTP_PROXY or http_proxy for http ones, never for localhost or a loopback
// address, and not for hosts that NO_PROXY (or no_proxy) names. ALL_PROXY is not consulted.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/error.h"

namespace addon::kube {

// Reads one environment variable; nullopt when it is unset.
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;

// The process environment.
EnvLookup ProcessEnvironment();

// The proxy URL for a request to scheme://host:port (host without IPv6 brackets), or "" for a
// direct connection. A proxy value without a scheme is taken as http://; one that cannot be
// parsed is an error ("invalid proxy address ...").
base::Result<std::string> ProxyFromEnvironment(const std::string& scheme, const std::string& host, int port,
                                               const EnvLookup& env);

// Whether NO_PROXY lets a request to host:port go through a proxy: entries are separated by
// commas; "*" matches every host; an IP address or CIDR block matches addresses; "name" matches
// the host and its sub-domains, ".name" and "*.name" only sub-domains; any entry may end in
// ":port" to match that port only.
bool UseProxy(const std::string& no_proxy, const std::string& host, int port);

}  // namespace addon::kube
