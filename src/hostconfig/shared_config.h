// The host tool's shared client configuration: a main file, a next-generation file and a
// metadata file below ~/.config/dorvik, each guarded by a lock file (see locks.h). The files are
// loaded once per command, merged, and decoded into SharedClientConfig.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "codec/json.h"
#include "codec/yaml.h"
#include "hostconfig/client_config.h"
#include "hostconfig/locks.h"

namespace addon::hostconfig {

// The home directory joined with ".config/dorvik".
base::Result<std::string> DorvikLocalDir();
// Each path is replaced whole by its variable when that is set, even to the empty text:
// DORVIK_CONFIG, DORVIK_CONFIG_NEXT_GEN, DORVIK_CONFIG_METADATA.
base::Result<std::string> DorvikConfigPath();          // "config.yaml"
base::Result<std::string> DorvikConfigNextGenPath();   // "config-ng.yaml"
base::Result<std::string> DorvikConfigMetadataPath();  // ".config-metadata.yaml"

// The keys taken from the main file when the files are merged, in this order.
inline constexpr const char* kMainFileKeys[] = {"apiVersion",    "kind",    "metadata",
                                                "clientOptions", "servers", "current"};

struct SharedContext {
  std::string name;                           // "name"
  std::string target;                         // "target"
  std::string context_type;                   // "contextType"; the target when left empty
  std::optional<ClusterServer> cluster_opts;  // "clusterOpts"
  codec::Json global_opts;                    // "globalOpts"
  codec::Json discovery_sources;              // "discoverySources"
  codec::Json additional_metadata;            // "additionalMetadata"
};

struct SharedClientConfig {
  std::string api_version;                                   // "apiVersion"
  std::string kind;                                          // "kind"
  codec::Json metadata;                                      // "metadata"
  codec::Json client_options;                                // "clientOptions"
  codec::Json servers;                                       // "servers"
  std::string current;                                       // "current"
  std::vector<std::optional<SharedContext>> known_contexts;  // "contexts"
  std::map<std::string, std::string> current_context;        // "currentContext"
  codec::Json core_cli_options;                              // "cli"
};

struct ConfigMetadata {
  std::map<std::string, std::string> patch_strategy;  // "patchStrategy"
  std::map<std::string, std::string> settings;        // "settings"
};

// A setting of the metadata; "key cannot be empty" and "not found" are its failures.
base::Result<std::string> GetConfigMetadataSetting(const ConfigMetadata& metadata, const std::string& key);

// The merged document: the main file's six keys (in the order of kMainFileKeys, when present),
// then every top-level pair of the next-generation file. Keys are not de-duplicated.
codec::yaml::Node MergeConfigNodes(const codec::yaml::Node& main, const codec::yaml::Node& next_gen);

// Decodes a (possibly merged) document; where a top-level key repeats, the later pair wins.
// Contexts without a context type take their target's value.
base::Result<SharedClientConfig> DecodeSharedClientConfig(const codec::yaml::Node& document);

// Loads the configuration under the given locks: the metadata decides between unified mode
// (next-generation file alone) and multi-file mode (main and next-generation files merged).
base::Result<SharedClientConfig> GetClientConfig(ConfigLocks& locks);
// The same with the process's locks.
base::Result<SharedClientConfig> GetClientConfig();

}  // namespace addon::hostconfig
