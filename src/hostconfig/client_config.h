// The host tool's own configuration file and the active context in it.
//
// Every command starts here: the active context names the kubeconfig file and context through
// which the management cluster is reached. The file belongs to the host tool; this program only
// reads it (no lock, no cache) and never writes it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "codec/json.h"

namespace addon::hostconfig {

// Context types in the order in which their current contexts are consulted.
inline constexpr const char* kContextTypeKubernetes = "kubernetes";
inline constexpr const char* kContextTypeMervane = "mervane";

struct ClusterServer {
  std::string endpoint;  // "endpoint": API server address
  std::string path;      // "path": kubeconfig file
  std::string context;   // "context": kubeconfig context name
};

struct GlobalServerAuth {
  std::string issuer;                    // "issuer"
  std::string user_name;                 // "userName"
  std::vector<std::string> permissions;  // "permissions"
  std::string access_token;              // "accessToken"
  std::string id_token;                  // "IDToken"
  std::string refresh_token;             // "refresh_token"
  std::string expiration;                // "expiration", kept as written
  std::string type;                      // "type"
};

struct GlobalServer {
  std::string endpoint;   // "endpoint"
  GlobalServerAuth auth;  // "auth"
};

struct Context {
  std::string name;                           // "name"
  std::string context_type;                   // "contextType"
  std::optional<GlobalServer> global_opts;    // "globalOpts"
  std::optional<ClusterServer> cluster_opts;  // "clusterOpts"
  codec::Json additional_metadata;            // "additionalMetadata": object, null when absent
};

struct ClientOptions {
  std::map<std::string, std::map<std::string, std::string>> features;  // "features"
  std::map<std::string, std::string> env;                              // "env"
};

struct Cert {
  std::string host;              // "host"
  std::string ca_cert_data;      // "caCertData"
  std::string insecure;          // "insecure"
  std::string skip_cert_verify;  // "skipCertVerify"
};

struct ClientConfig {
  // "contexts"; a null entry in the list stays as an empty slot and is never matched.
  std::vector<std::optional<Context>> known_contexts;
  std::map<std::string, std::string> current_context;  // "currentContext": type -> name
  std::optional<ClientOptions> client_options;         // "clientOptions"
  codec::Json core_cli_options;                        // "cli": the host tool's own options
  std::vector<Cert> certs;                             // "certs"

  // The first context named exactly name; "could not find context %q" otherwise.
  base::Result<Context> GetContext(const std::string& name) const;
  // The context named by the current-context entry of type.
  base::Result<Context> GetActiveContext(const std::string& type) const;
};

// The host tool's local directory: the home directory joined with ".config/plenx".
base::Result<std::string> LocalDir();
// PLENX_CONFIG when defined (even empty), else LocalDir()/config.yaml.
base::Result<std::string> ClientConfigPath();

// Decodes the text of a configuration file. Empty text, or text holding no YAML document,
// gives an empty configuration.
base::Result<ClientConfig> ParseClientConfig(const std::string& data);
// Reads the configuration file; a file that cannot be read counts as empty.
base::Result<ClientConfig> ReadClientConfig();

// The active context of every type that has one.
base::Result<std::map<std::string, Context>> GetAllActiveContextsMap();
// The context the commands work with; "kubernetes" wins when both types have one.
base::Result<Context> GetActiveContext();

}  // namespace addon::hostconfig
