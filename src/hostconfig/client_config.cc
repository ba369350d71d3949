/*
 * Reads the host tool's YAML configuration and picks the context the commands work with.
 * GetActiveContext calls GetAllActiveContextsMap, which calls ReadClientConfig; that finds the
 * path, loads the file and passes the text to ParseClientConfig. The decoding functions walk the
 * parsed nodes with one shared NodeDecoder, which holds type mismatches until DecodeClientConfig
 * asks for them through Finish. Nothing is cached here, so each call reads the file again.
 */
#include "hostconfig/client_config.h"

#include "base/env.h"
#include "base/files.h"
#include "base/format.h"
#include "codec/yaml.h"
#include "hostconfig/node_decoder.h"

namespace addon::hostconfig {

using codec::yaml::Node;

// A null node leaves out untouched, so an empty optional stays empty, while an empty mapping sets
// it to a record with default fields. An absent section can thus be told from an empty one.
void DecodeClusterServer(NodeDecoder& d, const Node& node, std::optional<ClusterServer>& out) {
  if (d.IsNull(node)) return;
  ClusterServer server;
  d.Record(node, "ClusterServer",
           {{"endpoint", &server.endpoint}, {"path", &server.path}, {"context", &server.context}});
  out = std::move(server);
}

namespace {

void DecodeAuth(NodeDecoder& d, const Node& node, GlobalServerAuth& auth) {
  // The keys are matched as the file spells them, in mixed styles (userName, IDToken,
  // refresh_token), so they must not be made uniform. permissions is a list and is therefore
  // handled in the callback instead of the field table.
  d.Record(node, "GlobalServerAuth",
           {{"issuer", &auth.issuer},
            {"userName", &auth.user_name},
            {"accessToken", &auth.access_token},
            {"IDToken", &auth.id_token},
            {"refresh_token", &auth.refresh_token},
            {"expiration", &auth.expiration},
            {"type", &auth.type}},
           [&](const std::string& key, const Node& value) {
             if (key == "permissions") d.StringList(value, auth.permissions);
           });
}

void DecodeGlobalServer(NodeDecoder& d, const Node& node, std::optional<GlobalServer>& out) {
  if (d.IsNull(node)) return;
  GlobalServer server;
  d.Mapping(node, "GlobalServer", [&](const std::string& key, const Node& value) {
    if (key == "endpoint")
      d.String(value, server.endpoint);
    else if (key == "auth")
      DecodeAuth(d, value, server.auth);
  });
  out = std::move(server);
}

void DecodeMetadata(NodeDecoder& d, const Node& node, codec::Json& out) {
  if (d.IsNull(node)) return;
  // A list or scalar is reported here and never reaches Any, so out keeps its previous value in
  // that case.
  if (node.kind != codec::yaml::NodeKind::kMapping) {
    d.Mismatch(node, "map[string]interface {}");
    return;
  }
  d.Any(node, out);
}

Context DecodeContext(NodeDecoder& d, const Node& node) {
  Context context;
  d.Record(node, "Context", {{"name", &context.name}, {"contextType", &context.context_type}},
           [&](const std::string& key, const Node& value) {
             if (key == "globalOpts")
               DecodeGlobalServer(d, value, context.global_opts);
             else if (key == "clusterOpts")
               DecodeClusterServer(d, value, context.cluster_opts);
             else if (key == "additionalMetadata")
               DecodeMetadata(d, value, context.additional_metadata);
           });
  return context;
}

void DecodeClientOptions(NodeDecoder& d, const Node& node, std::optional<ClientOptions>& out) {
  if (d.IsNull(node)) return;
  ClientOptions options;
  d.Mapping(node, "ClientOptions", [&](const std::string& key, const Node& value) {
    if (key == "features") {
      // The outer key is the plugin and the inner pairs are its flags, so features: {a: {x: "1"}}
      // ends up as features["a"]["x"] = "1". Indexing creates the plugin's entry before its flags
      // are read, so a plugin without flags is still listed.
      d.Mapping(value, "map[string]map[string]string",
                [&](const std::string& plugin, const Node& flags) { d.StringMap(flags, options.features[plugin]); });
    } else if (key == "env") {
      d.StringMap(value, options.env);
    }
  });
  out = std::move(options);
}

void DecodeCerts(NodeDecoder& d, const Node& node, std::vector<Cert>& out) {
  d.Sequence(node, "[]Cert", [&](const Node& item) {
    Cert cert;
    d.Record(item, "Cert",
             {{"host", &cert.host},
              {"caCertData", &cert.ca_cert_data},
              {"insecure", &cert.insecure},
              {"skipCertVerify", &cert.skip_cert_verify}});
    out.push_back(std::move(cert));
  });
}

base::Result<ClientConfig> DecodeClientConfig(const Node& root) {
  NodeDecoder d;
  ClientConfig config;
  d.Mapping(root, "ClientConfig", [&](const std::string& key, const Node& value) {
    if (key == "contexts") {
      d.Sequence(value, "[]*Context", [&](const Node& item) {
        // A null list item keeps its place as an empty optional, which is why GetContext tests
        // each entry before reading its name.
        if (d.IsNull(item)) {
          config.known_contexts.emplace_back(std::nullopt);
          return;
        }
        config.known_contexts.emplace_back(DecodeContext(d, item));
      });
    } else if (key == "currentContext") {
      d.StringMap(value, config.current_context);
    } else if (key == "clientOptions") {
      DecodeClientOptions(d, value, config.client_options);
    } else if (key == "cli") {
      DecodeMetadata(d, value, config.core_cli_options);
    } else if (key == "certs") {
      DecodeCerts(d, value, config.certs);
    }
  });
  // The decoders report no mismatch to their callers, so this is where one becomes an error;
  // without it a partly filled configuration would be returned as a success.
  if (base::Error err = d.Finish()) return base::Fail(err);
  return config;
}

}  // namespace

// Searches in file order and returns a copy of the first match, so a later context of the same
// name is not reached.
base::Result<Context> ClientConfig::GetContext(const std::string& name) const {
  for (const auto& context : known_contexts) {
    if (context && context->name == name) return *context;
  }
  return base::Fail(base::Errorf("could not find context %q", name));
}

// Takes two lookups: type to name in current_context, then name to record. With currentContext
// {kubernetes: dev}, the type kubernetes gives dev, and if no context is called dev the error from
// GetContext is wrapped. An entry with an empty name counts as not set.
base::Result<Context> ClientConfig::GetActiveContext(const std::string& type) const {
  auto entry = current_context.find(type);
  if (entry == current_context.end() || entry->second.empty())
    return base::Fail(base::Errorf("no current context set for type %q", type));
  auto context = GetContext(entry->second);
  if (!context) return base::Fail(base::Errorf("unable to get current context: %s", context.error()));
  return context;
}

base::Result<std::string> LocalDir() {
  auto home = base::HomeDir();
  if (!home) return base::Fail(base::Wrap(home.error(), "could not locate local plenx dir"));
  return base::JoinPath(*home, ".config/plenx");
}

base::Result<std::string> ClientConfigPath() {
  // The local directory comes first even when the variable names the file: a user without a
  // home directory has no host tool configuration at all.
  auto dir = LocalDir();
  if (!dir) return dir;
  // The variable's value is taken as the whole file path and is not joined to dir.
  if (auto path = base::LookupEnv("PLENX_CONFIG")) return *path;
  return base::JoinPath(*dir, "config.yaml");
}

base::Result<ClientConfig> ParseClientConfig(const std::string& data) {
  if (data.empty()) return ClientConfig{};
  auto documents = codec::yaml::ParseDocuments(data);
  if (!documents) return base::Fail(base::Wrap(documents.error(), "failed to construct struct from config data"));
  // Only the first YAML document is decoded; a stream with none gives the same empty configuration
  // as empty data.
  if (documents->empty()) return ClientConfig{};
  auto config = DecodeClientConfig(documents->front());
  if (!config) return base::Fail(base::Wrap(config.error(), "failed to convert node to ClientConfig"));
  return config;
}

base::Result<ClientConfig> ReadClientConfig() {
  auto path = ClientConfigPath();
  if (!path) return base::Fail(base::Wrap(path.error(), "failed getting client config path"));
  // A missing, unreadable or directory path means the user has not logged in anywhere yet;
  // that ends in "no current context set" rather than in a file error. A file too large to be
  // a configuration (or a device that never ends) is a mistake to show, though.
  auto data = base::ReadFile(*path);
  if (!data) {
    if (data.error().FindErrno() == EFBIG) return base::Fail(data.error());
    return ClientConfig{};
  }
  return ParseClientConfig(*data);
}

base::Result<std::map<std::string, Context>> GetAllActiveContextsMap() {
  auto config = ReadClientConfig();
  if (!config) return base::Fail(config.error());
  std::map<std::string, Context> active;
  for (const char* type : {kContextTypeKubernetes, kContextTypeMervane}) {
    // A type whose lookup fails is left out without an error, whether it has no entry or names a
    // context that does not exist. If the kubernetes entry is stale and the mervane one resolves,
    // GetActiveContext therefore returns the mervane context.
    auto context = config->GetActiveContext(type);
    if (context) active.emplace(type, std::move(*context));
  }
  return active;
}

base::Result<Context> GetActiveContext() {
  auto active = GetAllActiveContextsMap();
  if (!active) return base::Fail(active.error());
  // Reached for an absent or empty file as well as for one whose current contexts do not resolve,
  // since all of these end in an empty map.
  if (active->empty()) return base::Fail(base::Error("no current context set"));
  // Only a kubernetes context carries the kubeconfig the commands need, so it is preferred.
  for (const char* type : {kContextTypeKubernetes, kContextTypeMervane}) {
    auto it = active->find(type);
    if (it != active->end()) return it->second;
  }
  return active->begin()->second;
}

}  // namespace addon::hostconfig
