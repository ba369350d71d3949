// Kubeconfig files: the in-memory form, loading (one file or the KUBECONFIG list with the
// first-file-wins merge rules of the Kubernetes tools), merging with overwriting, and writing
// files that kubectl reads back unchanged.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "codec/json.h"

namespace addon::kube {

// Extensions are free-form objects kept as they were read, by name.
using Extensions = std::map<std::string, codec::Json>;

struct Cluster {
  std::string server;
  std::string tls_server_name;
  bool insecure_skip_tls_verify = false;
  std::string certificate_authority;       // path
  std::string certificate_authority_data;  // decoded PEM bytes
  std::string proxy_url;
  bool disable_compression = false;
  Extensions extensions;
  // The file this entry was read from; not written.
  std::string location_of_origin;

  bool operator==(const Cluster&) const = default;
};

struct ExecEnvVar {
  std::string name;
  std::string value;
  bool operator==(const ExecEnvVar&) const = default;
};

struct ExecConfig {
  std::string command;
  // Absent lists are written as null, present ones (even empty) as lists.
  std::optional<std::vector<std::string>> args;
  std::optional<std::vector<ExecEnvVar>> env;
  std::string api_version;
  std::string install_hint;
  bool provide_cluster_info = false;
  std::string interactive_mode;  // "Never", "IfAvailable", "Always"
  bool operator==(const ExecConfig&) const = default;
};

struct AuthProviderConfig {
  std::string name;
  std::map<std::string, std::string> config;
  bool operator==(const AuthProviderConfig&) const = default;
};

struct AuthInfo {
  std::string client_certificate;       // path
  std::string client_certificate_data;  // decoded PEM bytes
  std::string client_key;               // path
  std::string client_key_data;          // decoded PEM bytes
  std::string token;
  std::string token_file;
  std::string impersonate;  // "as"
  std::string impersonate_uid;
  std::vector<std::string> impersonate_groups;
  std::map<std::string, std::vector<std::string>> impersonate_user_extra;
  std::string username;
  std::string password;
  std::optional<AuthProviderConfig> auth_provider;
  std::optional<ExecConfig> exec;
  Extensions extensions;
  std::string location_of_origin;

  bool operator==(const AuthInfo&) const = default;
};

struct Context {
  std::string cluster;
  std::string auth_info;  // "user"
  std::string namespace_;
  Extensions extensions;
  std::string location_of_origin;

  bool operator==(const Context&) const = default;
};

struct Preferences {
  bool colors = false;
  Extensions extensions;
  bool operator==(const Preferences&) const = default;
};

struct Config {
  Preferences preferences;
  std::map<std::string, Cluster> clusters;
  std::map<std::string, AuthInfo> auth_infos;
  std::map<std::string, Context> contexts;
  std::string current_context;
  Extensions extensions;

  bool operator==(const Config&) const = default;
  bool Empty() const;
};

// Parses kubeconfig text (YAML or JSON). An empty text is an empty config. Paths stay as
// written; location_of_origin stays empty.
base::Result<Config> LoadKubeconfig(std::string_view data);

// Reads and parses one file and records it as every entry's origin. Paths stay as written, so
// that a file read, changed and written back keeps its relative paths. Failures read
// "error loading config file \"<path>\": <cause>".
base::Result<Config> LoadKubeconfigFile(const std::string& path);

// Makes the relative certificate, key, token-file and exec command paths (the command only
// when it contains a "/") absolute against the folder of the entry's origin file.
void ResolveLocalPaths(Config& config);

// Which files make up the configuration.
struct LoadingRules {
  // When set, only this file is read and it must exist.
  std::string explicit_path;
  // The files in order; the first file wins for every name and setting.
  std::vector<std::string> precedence;
};

// The rules of the Kubernetes tools: the KUBECONFIG list (path-list separated, duplicates and
// empty entries dropped), else ~/.kube/config.
LoadingRules DefaultLoadingRules();
// The file new configuration is written to under the default rules: the first existing file
// of the KUBECONFIG list, else its first entry; without KUBECONFIG, ~/.kube/config.
std::string DefaultKubeconfigFile();

// Loads and merges the files of the rules, then resolves relative paths. Missing files of the
// precedence list are skipped (all missing gives an empty config); a file that exists but
// cannot be read or parsed fails; a missing explicit file fails with the stat error.
base::Result<Config> Load(const LoadingRules& rules);

// Merges src into dst, src winning: every named cluster, user, context and extension of src
// replaces dst's entry of that name; every non-empty setting of src replaces dst's.
void MergeOverwrite(Config& dst, const Config& src);

// The file form (apiVersion v1, kind Config) as JSON, ready for the YAML writer.
codec::Json ToJSON(const Config& config);
// The YAML text kubectl writes for this config.
base::Result<std::string> WriteKubeconfig(const Config& config);
// Writes the YAML text to path with mode 0600, creating its folder (0755) when missing.
base::Error WriteKubeconfigFile(const Config& config, const std::string& path);

}  // namespace addon::kube
