// Connection settings of one kubeconfig context: which server, how to trust it and how to
// prove who we are. Built from a loaded Config with the validation rules and messages of the
// Kubernetes tools.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "codec/json.h"
#include "kube/kubeconfig.h"
#include "kube/limits.h"

namespace addon::kube {

// Names chosen on the command line over the ones of the current context.
struct ConfigOverrides {
  std::string context;
  std::string cluster;
  std::string auth_info;
  std::string namespace_;
};

// What an exec credential plugin with provideClusterInfo is told about the cluster.
struct ExecClusterInfo {
  std::string server;
  std::string tls_server_name;
  bool insecure_skip_tls_verify = false;
  std::string certificate_authority_data;  // PEM
  std::string proxy_url;
  bool disable_compression = false;
  codec::Json config;  // the cluster's "client.authentication.k8s.io/exec" extension, or null
};

struct RestConfig {
  std::string host;  // the server URL; its path, if any, prefixes every API path

  // TLS. PEM data is read from the files at build time; the file names stay for messages.
  bool insecure = false;
  std::string server_name;
  std::string ca_data;
  std::string ca_file;
  std::string cert_data;
  std::string cert_file;
  std::string key_data;
  std::string key_file;

  // Credentials (only set for https servers).
  std::string bearer_token;
  std::string bearer_token_file;
  std::string username;
  std::string password;
  std::optional<ExecConfig> exec;
  ExecClusterInfo exec_cluster;

  std::string impersonate;
  std::string impersonate_uid;
  std::vector<std::string> impersonate_groups;
  std::map<std::string, std::vector<std::string>> impersonate_user_extra;

  std::string proxy_url;
  bool disable_compression = false;

  // Client-side limit: requests per second and burst of the token bucket. The cluster clients
  // of this program all use 200/200.
  double qps = 200;
  int burst = 200;
  // Time limits of every request. The TCP connect and the TLS handshake have Go's transport
  // defaults; a request that has no response headers within request_timeout fails, and so does
  // a body that stalls that long between two pieces (zero: no such limit).
  std::chrono::milliseconds dial_timeout{30000};
  std::chrono::milliseconds tls_handshake_timeout{10000};
  std::chrono::milliseconds request_timeout{30000};
  // A bound on the whole of each request, from its first attempt to the end of its reply body,
  // retries and their waits included, as kubectl's --request-timeout (Go's Client.Timeout);
  // zero: none, only the limits above.
  std::chrono::milliseconds timeout{0};
  // The largest reply body accepted, counted after decompression, so that a small compressed
  // answer cannot fill the memory.
  size_t max_body_bytes = kMaxResponseBodyBytes;
  // Empty means DefaultUserAgent().
  std::string user_agent;
};

// The REST settings of the selected context: the context of the overrides, else the current
// context. Errors read like the Kubernetes tools' ("context \"x\" does not exist",
// "invalid configuration: ...").
base::Result<RestConfig> BuildRestConfig(const Config& config, const ConfigOverrides& overrides);

// The name of the context that the overrides select (the override, else current-context).
std::string SelectedContextName(const Config& config, const ConfigOverrides& overrides);

// The namespace of the selected context, "default" when it names none.
std::string ContextNamespace(const Config& config, const ConfigOverrides& overrides);

// "<program>/<version> (<os>/<arch>) kubernetes/<commit>", with the program's name and build
// values; empty parts read "unknown".
std::string DefaultUserAgent();
std::string BuildUserAgent(const std::string& program, const std::string& version, const std::string& os,
                           const std::string& arch, const std::string& commit);

}  // namespace addon::kube
