/*
 * Loads the shared client configuration from YAML files into one SharedClientConfig.
 * GetClientConfig first reads a metadata setting that picks the layout: either the next-generation
 * file alone, or the main file merged with it. Each file is read under its lock, which is released
 * before the result is checked or decoded. Both layouts end in DecodeSharedClientConfig, which
 * lets a later top-level key replace an earlier one, and the merge counts on that. A missing or
 * empty file acts as a mapping without keys.
 */
#include "hostconfig/shared_config.h"

#include "base/env.h"
#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"
#include "hostconfig/node_decoder.h"

namespace addon::hostconfig {

using codec::yaml::Node;
using codec::yaml::NodeKind;

namespace {

// A set variable replaces the whole path, file name included, and the home directory is then not
// looked up.
base::Result<std::string> DorvikFilePath(const char* variable, const char* name) {
  if (auto path = base::LookupEnv(variable)) return *path;
  auto dir = DorvikLocalDir();
  if (!dir) return dir;
  return base::JoinPath(*dir, name);
}

Node EmptyDocument() {
  Node node;
  node.kind = NodeKind::kMapping;
  return node;
}

// The first document of a file, or an empty one when the file cannot be read, is empty or
// holds no document. parse_message wraps syntax errors. A file too large to read is an error.
base::Result<Node> ReadDocument(const std::string& path, const char* parse_message) {
  auto data = base::ReadFile(path);
  // Checked before the general failure below, which would take the oversized file for an empty one
  // and lose its settings without a word.
  if (!data && data.error().FindErrno() == EFBIG) return base::Fail(data.error());
  if (!data || data->empty()) return EmptyDocument();
  auto documents = codec::yaml::ParseDocuments(*data);
  if (!documents) return base::Fail(base::Wrap(documents.error(), parse_message));
  if (documents->empty()) return EmptyDocument();
  return std::move(documents->front());
}

base::Result<Node> ReadMainDocument() {
  auto path = DorvikConfigPath();
  if (!path) {
    return base::Fail(base::Wrap(path.error(), "getClientConfigNodeNoLock: failed getting client config path"));
  }
  return ReadDocument(*path, "getClientConfigNodeNoLock: failed to construct struct from config data");
}

base::Result<Node> ReadNextGenDocument() {
  auto path = DorvikConfigNextGenPath();
  if (!path) return base::Fail(base::Wrap(path.error(), "failed getting client config path"));
  return ReadDocument(*path, "failed to construct struct from config ng data");
}

base::Result<ConfigMetadata> ReadMetadata() {
  auto path = DorvikConfigMetadataPath();
  if (!path) return base::Fail(base::Wrap(path.error(), "failed getting config metadata path"));
  auto document = ReadDocument(*path, "failed to construct struct from config metadata data");
  if (!document) return base::Fail(document.error());
  NodeDecoder d;
  ConfigMetadata metadata;
  // Keys other than those tested are ignored, but a repeated key or a wrong shape fails the whole
  // read, and UseUnifiedConfig then falls back to the multi-file layout.
  d.Mapping(*document, "Metadata", [&](const std::string& key, const Node& value) {
    if (key == "configMetadata") {
      d.Mapping(value, "ConfigMetadata", [&](const std::string& field, const Node& inner) {
        if (field == "patchStrategy")
          d.StringMap(inner, metadata.patch_strategy);
        else if (field == "settings")
          d.StringMap(inner, metadata.settings);
      });
    }
  });
  if (base::Error err = d.Finish()) return base::Fail(base::Wrap(err, "failed to convert node to Metadata"));
  return metadata;
}

// Unified mode only when the metadata says so; a missing file, a missing setting or a file
// that cannot be read all mean the older multi-file layout.
base::Result<bool> UseUnifiedConfig(ConfigLocks& locks) {
  if (base::Error err = locks.AcquireMetadata()) return base::Fail(err);
  auto metadata = ReadMetadata();
  // Released before the read result is looked at, so no return below leaves the metadata lock
  // held.
  if (base::Error err = locks.ReleaseMetadata()) return base::Fail(err);
  if (!metadata) return false;
  auto value = GetConfigMetadataSetting(*metadata, "useUnifiedConfig");
  // Case does not matter, so True and TRUE select unified mode; yes or 1 do not.
  return value && base::ToLower(*value) == "true";
}

// A top level that is neither a mapping nor empty cannot be merged key by key; report it as
// the shape error it is instead of dropping the file's content.
base::Error CheckTopLevel(const Node& document) {
  NodeDecoder d;
  // The empty callback leaves just the shape and key checks. Repeated keys pass, because the
  // decoding of the top level accepts them too.
  d.Mapping(
      document, "ClientConfig", [](const std::string&, const Node&) {}, true);
  return d.Finish();
}

void DecodeContext(NodeDecoder& d, const Node& node, SharedContext& context) {
  d.Record(node, "Context",
           {{"name", &context.name}, {"target", &context.target}, {"contextType", &context.context_type}},
           [&](const std::string& key, const Node& value) {
             if (key == "clusterOpts") {
               DecodeClusterServer(d, value, context.cluster_opts);
             } else if (key == "globalOpts") {
               d.Any(value, context.global_opts);
             } else if (key == "discoverySources") {
               d.Any(value, context.discovery_sources);
             } else if (key == "additionalMetadata") {
               d.Any(value, context.additional_metadata);
             }
           });
}

}  // namespace

base::Result<std::string> DorvikLocalDir() {
  auto home = base::HomeDir();
  if (!home) return base::Fail(base::Wrap(home.error(), "could not locate local dorvik dir"));
  return base::JoinPath(*home, ".config/dorvik");
}

base::Result<std::string> DorvikConfigPath() { return DorvikFilePath("DORVIK_CONFIG", "config.yaml"); }

base::Result<std::string> DorvikConfigNextGenPath() {
  return DorvikFilePath("DORVIK_CONFIG_NEXT_GEN", "config-ng.yaml");
}

base::Result<std::string> DorvikConfigMetadataPath() {
  return DorvikFilePath("DORVIK_CONFIG_METADATA", ".config-metadata.yaml");
}

base::Result<std::string> GetConfigMetadataSetting(const ConfigMetadata& metadata, const std::string& key) {
  if (key.empty()) return base::Fail(base::Error("key cannot be empty"));
  auto it = metadata.settings.find(key);
  if (it == metadata.settings.end()) return base::Fail(base::Error("not found"));
  return it->second;
}

Node MergeConfigNodes(const Node& main, const Node& next_gen) {
  Node merged = EmptyDocument();
  if (main.kind == NodeKind::kMapping) {
    // Walking the wanted keys instead of the file leaves every other key of the main file out and
    // takes the first match of each.
    for (const char* wanted : kMainFileKeys) {
      for (size_t i = 0; i + 1 < main.items.size(); i += 2) {
        if (main.items[i].kind == NodeKind::kScalar && main.items[i].value == wanted) {
          merged.items.push_back(main.items[i]);
          merged.items.push_back(main.items[i + 1]);
          break;
        }
      }
    }
  }
  if (next_gen.kind == NodeKind::kMapping) {
    // These pairs must come last, because the decoder lets the last key win. If both files hold
    // contexts and kMainFileKeys lists it, the merged node has two contexts pairs and the
    // next-generation one decides.
    merged.items.insert(merged.items.end(), next_gen.items.begin(), next_gen.items.end());
  }
  return merged;
}

base::Result<SharedClientConfig> DecodeSharedClientConfig(const Node& document) {
  NodeDecoder d;
  SharedClientConfig config;
  d.Record(
      document, "ClientConfig",
      {{"apiVersion", &config.api_version}, {"kind", &config.kind}, {"current", &config.current}},
      [&](const std::string& key, const Node& value) {
        if (key == "metadata") {
          d.Any(value, config.metadata);
        } else if (key == "clientOptions") {
          d.Any(value, config.client_options);
        } else if (key == "servers") {
          d.Any(value, config.servers);
        } else if (key == "contexts") {
          // The key can come twice in a merged document, so the list is emptied first: [a, b]
          // followed by [c] gives [c], not all three. A later null leaves the list empty.
          config.known_contexts.clear();
          d.Sequence(value, "[]*Context", [&](const Node& item) {
            // Tested before DecodeContext, which walks nothing on a null item and would leave a
            // nameless context in place of the empty slot.
            if (d.IsNull(item)) {
              config.known_contexts.emplace_back(std::nullopt);
              return;
            }
            SharedContext context;
            DecodeContext(d, item, context);
            config.known_contexts.emplace_back(std::move(context));
          });
        } else if (key == "currentContext") {
          config.current_context.clear();
          d.StringMap(value, config.current_context);
        } else if (key == "cli") {
          d.Any(value, config.core_cli_options);
        }
      },
      true);
  if (base::Error err = d.Finish()) return base::Fail(base::Wrap(err, "failed to convert node to ClientConfig"));
  // Runs after decoding because target and contextType may come in either order. With target
  // kubernetes and no contextType, the type becomes kubernetes; a contextType that is set stays.
  for (auto& context : config.known_contexts) {
    if (context && context->context_type.empty()) context->context_type = context->target;
  }
  return config;
}

base::Result<SharedClientConfig> GetClientConfig(ConfigLocks& locks) {
  auto unified = UseUnifiedConfig(locks);
  if (!unified) return base::Fail(unified.error());

  if (*unified) {
    if (base::Error err = locks.AcquireNextGen()) return base::Fail(err);
    auto next_gen = ReadNextGenDocument();
    if (base::Error err = locks.ReleaseNextGen()) return base::Fail(err);
    if (!next_gen) return base::Fail(next_gen.error());
    if (base::Error err = CheckTopLevel(*next_gen))
      return base::Fail(base::Wrap(err, "failed to convert node to ClientConfig"));
    return DecodeSharedClientConfig(*next_gen);
  }

  if (base::Error err = locks.AcquireMain()) return base::Fail(err);
  auto main = ReadMainDocument();
  if (base::Error err = locks.ReleaseMain()) return base::Fail(err);
  if (!main) return base::Fail(main.error());

  // AcquireMain also took the next-generation lock, so ReleaseMain has to come first. FileLock
  // opens a new descriptor on each Acquire, and flock treats two separately opened descriptors of
  // one process as rivals, so asking again while still holding it would wait until the time-out.
  if (base::Error err = locks.AcquireNextGen()) return base::Fail(err);
  auto next_gen = ReadNextGenDocument();
  if (base::Error err = locks.ReleaseNextGen()) return base::Fail(err);
  if (!next_gen) return base::Fail(next_gen.error());

  // MergeConfigNodes passes over a node that is not a mapping, so a wrong top level has to be
  // caught here.
  for (const Node* document : {&*main, &*next_gen}) {
    if (base::Error err = CheckTopLevel(*document))
      return base::Fail(base::Wrap(err, "failed to convert node to ClientConfig"));
  }
  return DecodeSharedClientConfig(MergeConfigNodes(*main, *next_gen));
}

// With the default lock options a lock failure ends the process, so callers of this overload do
// not get lock errors back.
base::Result<SharedClientConfig> GetClientConfig() { return GetClientConfig(DefaultConfigLocks()); }

}  // namespace addon::hostconfig
