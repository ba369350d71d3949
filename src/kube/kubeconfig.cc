/*
 * Reads kubeconfig YAML into Config records, merges several files into one, and writes a Config
 * back out. On the way in, text becomes JSON, and a path-tracking decoder fills the records,
 * stopping at the first type error. Each record loaded from a file is stamped with that file's
 * path; the stamp survives merging, which is what lets relative paths be anchored to the right
 * folder afterwards. Load ties this together: choose files, read them, merge with earlier files
 * winning, then resolve paths. Writing goes the opposite way, from records to JSON to YAML, and
 * leaves the stamp out.
 */
#include "kube/kubeconfig.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "base/base64.h"
#include "base/env.h"
#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"
#include "codec/yaml.h"

namespace addon::kube {

using base::Error;
using base::Fail;
using base::Result;
using codec::Json;

// True for a Config that carries no settings, which is also what Load returns when none of the
// listed files exists. Callers that need a usable configuration must test for this, since that
// case is not reported as an error.
bool Config::Empty() const {
  return clusters.empty() && auth_infos.empty() && contexts.empty() && current_context.empty() && extensions.empty() &&
         preferences == Preferences{};
}

namespace {

// ---------------------------------------------------------------------------------------------
// Decoding: the JSON form of a kubeconfig into the records, with the type errors Go's decoder
// reports ("json: cannot unmarshal string into Go struct field Cluster.clusters.cluster.server
// of type bool"). Unknown keys are ignored; null leaves a field at its zero value.

const char* JsonTypeName(const Json& v) {
  switch (v.type()) {
    case Json::value_t::string: return "string";
    case Json::value_t::boolean: return "bool";
    // The JSON library keeps three kinds of number apart, but the error text knows only one.
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return "number";
    case Json::value_t::array: return "array";
    case Json::value_t::object: return "object";
    default: return "null";
  }
}

// Holds nothing but the dotted path of the object being decoded, so it can be copied and passed
// around freely. The scalar readers share one contract: a missing or null key succeeds and leaves
// the output as it was, a wrong type fails, and the output is assigned only after the check. An
// Error tests true when it holds a failure, hence the "if (Error e = ...) return e" chains below.
class Decoder {
 public:
  explicit Decoder(std::string path) : path_(std::move(path)) {}

  // Joins the path and the field for the message. With path "clusters.cluster", struct "Cluster"
  // and field "server", the text names "Cluster.clusters.cluster.server"; with the empty top-level
  // path it is just "Config.clusters".
  Error TypeError(const Json& v, const std::string& strct, const std::string& field, const std::string& go_type) const {
    std::string where = path_.empty() ? field : path_ + "." + field;
    return base::Errorf("json: cannot unmarshal %s into Go struct field %s.%s of type %s", JsonTypeName(v), strct,
                        where, go_type);
  }

  // Returns a new decoder one level deeper and leaves this one unchanged, so siblings can be
  // decoded with the same parent.
  Decoder Sub(const std::string& field) const { return Decoder(path_.empty() ? field : path_ + "." + field); }

  Error String(const Json& obj, const char* strct, const char* key, std::string& out) const {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return base::Ok();
    if (!it->is_string()) return TypeError(*it, strct, key, "string");
    out = it->get<std::string>();
    return base::Ok();
  }

  Error Bool(const Json& obj, const char* strct, const char* key, bool& out) const {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return base::Ok();
    if (!it->is_boolean()) return TypeError(*it, strct, key, "bool");
    out = it->get<bool>();
    return base::Ok();
  }

  // The file holds base64 and the record holds the decoded bytes; ClusterToJSON and AuthInfoToJSON
  // encode them again. A base64 failure is passed on as it is, without the field path that
  // TypeError would add.
  Error Bytes(const Json& obj, const char* strct, const char* key, std::string& out) const {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return base::Ok();
    if (!it->is_string()) return TypeError(*it, strct, key, "[]uint8");
    auto decoded = base::Base64Decode(it->get_ref<const std::string&>());
    if (!decoded) return decoded.error();
    out = std::move(*decoded);
    return base::Ok();
  }

  // Tells an absent or null list from an empty one through present: "args: []" sets it to true
  // with nothing in out, while "args: null" leaves it false. Elements are appended, so out should
  // start empty, and it may be partly filled when a later element fails.
  Error Strings(const Json& obj, const char* strct, const char* key, std::vector<std::string>& out,
                bool& present) const {
    present = false;
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return base::Ok();
    if (!it->is_array()) return TypeError(*it, strct, key, "[]string");
    present = true;
    for (const Json& e : *it) {
      // A null element keeps its place as an empty string, so the positions of later elements do
      // not shift.
      if (e.is_null()) {
        out.emplace_back();
        continue;
      }
      if (!e.is_string()) return TypeError(e, strct, key, "string");
      out.push_back(e.get<std::string>());
    }
    return base::Ok();
  }

  // A list of {name, <value_key>: {...}} entries into a map, refusing duplicate names.
  template <typename T, typename F>
  Error NamedList(const Json& obj, const char* key, const char* value_key, const char* list_type, const char* map_type,
                  std::map<std::string, T>& out, F decode_one) const {
    // Decodes each entry in two steps: the name from the entry itself, then the object under
    // value_key through decode_one, which gets a decoder two levels down (for clusters,
    // "clusters.cluster").
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return base::Ok();
    if (!it->is_array()) return TypeError(*it, "Config", key, list_type);
    Decoder sub = Sub(key);
    for (const Json& entry : *it) {
      // Null entries are skipped before the name is read, so they never count towards duplicates.
      if (entry.is_null()) continue;
      if (!entry.is_object()) return TypeError(entry, "Config", key, list_type);
      std::string name;
      if (Error err = sub.String(entry, "Named", "name", name)) return err;
      // An entry with a name but no value object is still stored, with default fields.
      T value{};
      auto v = entry.find(value_key);
      if (v != entry.end() && !v->is_null()) {
        if (!v->is_object()) return sub.TypeError(*v, "Named", value_key, "object");
        if (Error err = decode_one(sub.Sub(value_key), *v, value)) return err;
      }
      // Checked after the value is decoded, so a type error inside a repeated entry is reported
      // ahead of the duplicate name. A missing name counts as the empty string, so two unnamed
      // entries collide too.
      if (out.contains(name)) {
        return base::Errorf("error converting *%s into *%s: duplicate name %q in list", list_type, map_type, name);
      }
      out.emplace(name, std::move(value));
    }
    return base::Ok();
  }

  // Extension bodies are kept as raw JSON and not interpreted, so they can be written back with
  // the same content. Unlike in NamedList, a null entry in the list is a type error.
  Error ExtensionList(const Json& obj, const char* strct, Extensions& out) const {
    auto it = obj.find("extensions");
    if (it == obj.end() || it->is_null()) return base::Ok();
    if (!it->is_array()) return TypeError(*it, strct, "extensions", "[]NamedExtension");
    for (const Json& entry : *it) {
      if (!entry.is_object()) return TypeError(entry, strct, "extensions", "NamedExtension");
      std::string name;
      if (Error err = Sub("extensions").String(entry, "NamedExtension", "name", name)) return err;
      if (out.contains(name)) {
        return base::Errorf(
            "error converting *[]NamedExtension into *map[string]runtime.Object: duplicate name "
            "%q in list",
            name);
      }
      // An entry without a body is stored as JSON null, so its name is not lost.
      auto ext = entry.find("extension");
      out.emplace(name, ext == entry.end() ? Json() : *ext);
    }
    return base::Ok();
  }

 private:
  std::string path_;
};

Error DecodeCluster(const Decoder& d, const Json& j, Cluster& c) {
  const char* s = "Cluster";
  if (Error e = d.String(j, s, "server", c.server)) return e;
  if (Error e = d.String(j, s, "tls-server-name", c.tls_server_name)) return e;
  if (Error e = d.Bool(j, s, "insecure-skip-tls-verify", c.insecure_skip_tls_verify)) return e;
  if (Error e = d.String(j, s, "certificate-authority", c.certificate_authority)) return e;
  if (Error e = d.Bytes(j, s, "certificate-authority-data", c.certificate_authority_data)) return e;
  if (Error e = d.String(j, s, "proxy-url", c.proxy_url)) return e;
  if (Error e = d.Bool(j, s, "disable-compression", c.disable_compression)) return e;
  return d.ExtensionList(j, s, c.extensions);
}

Error DecodeExec(const Decoder& d, const Json& j, ExecConfig& x) {
  const char* s = "ExecConfig";
  if (Error e = d.String(j, s, "command", x.command)) return e;
  std::vector<std::string> args;
  bool present = false;
  if (Error e = d.Strings(j, s, "args", args, present)) return e;
  // Left unset when the key is absent or null, because ExecToJSON writes an unset list as null and
  // an empty one as [].
  if (present) x.args = std::move(args);
  if (auto it = j.find("env"); it != j.end() && !it->is_null()) {
    if (!it->is_array()) return d.TypeError(*it, s, "env", "[]ExecEnvVar");
    // Engaged before the loop, so that "env: []" is remembered as an empty list and not as a
    // missing one.
    x.env.emplace();
    for (const Json& v : *it) {
      if (!v.is_object()) return d.TypeError(v, s, "env", "ExecEnvVar");
      ExecEnvVar var;
      Decoder sub = d.Sub("env");
      if (Error e = sub.String(v, "ExecEnvVar", "name", var.name)) return e;
      if (Error e = sub.String(v, "ExecEnvVar", "value", var.value)) return e;
      x.env->push_back(std::move(var));
    }
  }
  if (Error e = d.String(j, s, "apiVersion", x.api_version)) return e;
  if (Error e = d.String(j, s, "installHint", x.install_hint)) return e;
  if (Error e = d.Bool(j, s, "provideClusterInfo", x.provide_cluster_info)) return e;
  // The default below depends on both apiVersion and interactiveMode, so it must come after both
  // have been read. For any other version an empty mode stays empty.
  if (Error e = d.String(j, s, "interactiveMode", x.interactive_mode)) return e;
  // The older plugin versions predate the setting and were allowed to prompt when they could.
  if (x.interactive_mode.empty() && (x.api_version == "client.authentication.k8s.io/v1beta1" ||
                                     x.api_version == "client.authentication.k8s.io/v1alpha1")) {
    x.interactive_mode = "IfAvailable";
  }
  return base::Ok();
}

Error DecodeAuthInfo(const Decoder& d, const Json& j, AuthInfo& a) {
  const char* s = "AuthInfo";
  if (Error e = d.String(j, s, "client-certificate", a.client_certificate)) return e;
  if (Error e = d.Bytes(j, s, "client-certificate-data", a.client_certificate_data)) return e;
  if (Error e = d.String(j, s, "client-key", a.client_key)) return e;
  if (Error e = d.Bytes(j, s, "client-key-data", a.client_key_data)) return e;
  if (Error e = d.String(j, s, "token", a.token)) return e;
  if (Error e = d.String(j, s, "tokenFile", a.token_file)) return e;
  if (Error e = d.String(j, s, "as", a.impersonate)) return e;
  if (Error e = d.String(j, s, "as-uid", a.impersonate_uid)) return e;
  bool present = false;
  if (Error e = d.Strings(j, s, "as-groups", a.impersonate_groups, present)) return e;
  if (auto it = j.find("as-user-extra"); it != j.end() && !it->is_null()) {
    if (!it->is_object()) return d.TypeError(*it, s, "as-user-extra", "map[string][]string");
    for (auto& [k, v] : it->items()) {
      std::vector<std::string> values;
      // Strings looks its list up by key inside an object, so each value is wrapped in a one-key
      // object to reuse its checks. Errors then name the extra key, as in
      // "users.user.as-user-extra.<key>". A null value ends up as an empty list under its key.
      Json wrapper = Json::object();
      wrapper[k] = v;
      if (Error e = d.Sub("as-user-extra").Strings(wrapper, s, k.c_str(), values, present)) return e;
      a.impersonate_user_extra[k] = std::move(values);
    }
  }
  if (Error e = d.String(j, s, "username", a.username)) return e;
  if (Error e = d.String(j, s, "password", a.password)) return e;
  if (auto it = j.find("auth-provider"); it != j.end() && !it->is_null()) {
    if (!it->is_object()) return d.TypeError(*it, s, "auth-provider", "AuthProviderConfig");
    AuthProviderConfig p;
    Decoder sub = d.Sub("auth-provider");
    if (Error e = sub.String(*it, "AuthProviderConfig", "name", p.name)) return e;
    if (auto c = it->find("config"); c != it->end() && !c->is_null()) {
      if (!c->is_object()) return sub.TypeError(*c, "AuthProviderConfig", "config", "map[string]string");
      for (auto& [k, v] : c->items()) {
        // A null value keeps its key, with an empty string.
        if (v.is_null()) {
          p.config[k] = "";
          continue;
        }
        if (!v.is_string()) return sub.TypeError(v, "AuthProviderConfig", "config", "string");
        p.config[k] = v.get<std::string>();
      }
    }
    a.auth_provider = std::move(p);
  }
  if (auto it = j.find("exec"); it != j.end() && !it->is_null()) {
    if (!it->is_object()) return d.TypeError(*it, s, "exec", "ExecConfig");
    ExecConfig x;
    if (Error e = DecodeExec(d.Sub("exec"), *it, x)) return e;
    a.exec = std::move(x);
  }
  return d.ExtensionList(j, s, a.extensions);
}

Error DecodeContext(const Decoder& d, const Json& j, Context& c) {
  const char* s = "Context";
  if (Error e = d.String(j, s, "cluster", c.cluster)) return e;
  if (Error e = d.String(j, s, "user", c.auth_info)) return e;
  if (Error e = d.String(j, s, "namespace", c.namespace_)) return e;
  return d.ExtensionList(j, s, c.extensions);
}

Result<Config> DecodeConfig(const Json& j) {
  Config config;
  // A document that is only null gives an empty Config, just as blank input does in
  // LoadKubeconfig.
  if (j.is_null()) return config;
  // The empty path makes top-level fields appear in errors without a leading dot.
  Decoder d("");
  if (!j.is_object())
    return Fail(base::Errorf("json: cannot unmarshal %s into Go value of type v1.Config", JsonTypeName(j)));
  if (auto it = j.find("preferences"); it != j.end() && !it->is_null()) {
    if (!it->is_object()) return Fail(d.TypeError(*it, "Config", "preferences", "v1.Preferences"));
    Decoder sub = d.Sub("preferences");
    if (Error e = sub.Bool(*it, "Preferences", "colors", config.preferences.colors)) return Fail(e);
    if (Error e = sub.ExtensionList(*it, "Preferences", config.preferences.extensions)) return Fail(e);
  }
  if (Error e = d.NamedList(j, "clusters", "cluster", "[]NamedCluster", "map[string]*api.Cluster", config.clusters,
                            DecodeCluster))
    return Fail(e);
  if (Error e = d.NamedList(j, "users", "user", "[]NamedAuthInfo", "map[string]*api.AuthInfo", config.auth_infos,
                            DecodeAuthInfo))
    return Fail(e);
  if (Error e = d.NamedList(j, "contexts", "context", "[]NamedContext", "map[string]*api.Context", config.contexts,
                            DecodeContext))
    return Fail(e);
  // Only stored, not checked against the contexts decoded above; a name that matches none of them
  // is accepted here.
  if (Error e = d.String(j, "Config", "current-context", config.current_context)) return Fail(e);
  if (Error e = d.ExtensionList(j, "Config", config.extensions)) return Fail(e);
  return config;
}

// ---------------------------------------------------------------------------------------------
// Encoding: the v1 file form. Keys are sorted by the YAML writer, so the order here only
// matters for JSON callers.

Json ExtensionsToJSON(const Extensions& extensions) {
  // The map iterates in name order, so the list comes out sorted by name whatever order the file
  // had.
  Json list = Json::array();
  for (const auto& [name, ext] : extensions) list.push_back(Json{{"name", name}, {"extension", ext}});
  return list;
}

Json ClusterToJSON(const Cluster& c) {
  Json j = Json::object();
  // Written even when empty, unlike the optional fields below, which are left out at their zero
  // value.
  j["server"] = c.server;
  if (!c.tls_server_name.empty()) j["tls-server-name"] = c.tls_server_name;
  if (c.insecure_skip_tls_verify) j["insecure-skip-tls-verify"] = true;
  if (!c.certificate_authority.empty()) j["certificate-authority"] = c.certificate_authority;
  if (!c.certificate_authority_data.empty())
    j["certificate-authority-data"] = base::Base64Encode(c.certificate_authority_data);
  if (!c.proxy_url.empty()) j["proxy-url"] = c.proxy_url;
  if (c.disable_compression) j["disable-compression"] = true;
  if (!c.extensions.empty()) j["extensions"] = ExtensionsToJSON(c.extensions);
  return j;
}

Json ExecToJSON(const ExecConfig& x) {
  Json j = Json::object();
  j["command"] = x.command;
  // Null stands for an unset list and [] for an empty one, which keeps the distinction DecodeExec
  // made. The same holds for env.
  j["args"] = x.args ? Json(*x.args) : Json();
  if (x.env) {
    Json env = Json::array();
    for (const ExecEnvVar& v : *x.env) env.push_back(Json{{"name", v.name}, {"value", v.value}});
    j["env"] = env;
  } else {
    j["env"] = nullptr;
  }
  if (!x.api_version.empty()) j["apiVersion"] = x.api_version;
  if (!x.install_hint.empty()) j["installHint"] = x.install_hint;
  j["provideClusterInfo"] = x.provide_cluster_info;
  if (!x.interactive_mode.empty()) j["interactiveMode"] = x.interactive_mode;
  return j;
}

// Tokens, passwords and private keys are written in full, with nothing masked, so the result must
// not be logged or shown as it stands.
Json AuthInfoToJSON(const AuthInfo& a) {
  Json j = Json::object();
  if (!a.client_certificate.empty()) j["client-certificate"] = a.client_certificate;
  if (!a.client_certificate_data.empty()) j["client-certificate-data"] = base::Base64Encode(a.client_certificate_data);
  if (!a.client_key.empty()) j["client-key"] = a.client_key;
  if (!a.client_key_data.empty()) j["client-key-data"] = base::Base64Encode(a.client_key_data);
  if (!a.token.empty()) j["token"] = a.token;
  if (!a.token_file.empty()) j["tokenFile"] = a.token_file;
  if (!a.impersonate.empty()) j["as"] = a.impersonate;
  if (!a.impersonate_uid.empty()) j["as-uid"] = a.impersonate_uid;
  if (!a.impersonate_groups.empty()) j["as-groups"] = a.impersonate_groups;
  if (!a.impersonate_user_extra.empty()) {
    Json extra = Json::object();
    for (const auto& [k, v] : a.impersonate_user_extra) extra[k] = v;
    j["as-user-extra"] = extra;
  }
  if (!a.username.empty()) j["username"] = a.username;
  if (!a.password.empty()) j["password"] = a.password;
  if (a.auth_provider) {
    Json config = Json::object();
    for (const auto& [k, v] : a.auth_provider->config) config[k] = v;
    // Go writes a nil map as null; an entry read from a file always has a (maybe empty) map.
    j["auth-provider"] =
        Json{{"name", a.auth_provider->name}, {"config", a.auth_provider->config.empty() ? Json() : config}};
  }
  if (a.exec) j["exec"] = ExecToJSON(*a.exec);
  if (!a.extensions.empty()) j["extensions"] = ExtensionsToJSON(a.extensions);
  return j;
}

Json ContextToJSON(const Context& c) {
  Json j = Json::object();
  j["cluster"] = c.cluster;
  j["user"] = c.auth_info;
  if (!c.namespace_.empty()) j["namespace"] = c.namespace_;
  if (!c.extensions.empty()) j["extensions"] = ExtensionsToJSON(c.extensions);
  return j;
}

template <typename T, typename F>
Json NamedListToJSON(const std::map<std::string, T>& entries, const char* value_key, F encode) {
  // An empty map becomes null, not []. NamedList accepts null as "no entries", so reading the
  // output back gives an empty map again.
  if (entries.empty()) return Json();
  Json list = Json::array();
  for (const auto& [name, value] : entries) {
    Json entry = Json::object();
    entry["name"] = name;
    entry[value_key] = encode(value);
    list.push_back(std::move(entry));
  }
  return list;
}

// A relative path made absolute against base; empty and absolute paths stay.
void ResolvePath(std::string& path, const std::string& base) {
  if (path.empty() || path[0] == '/') return;
  path = base::JoinPath(base, path);
}

// Folder that relative paths in a kubeconfig are resolved against. For origin "conf/dev.yaml" and
// working folder "/work" it is "/work/conf"; for "/etc/k/config" it is "/etc/k".
std::string OriginDir(const std::string& origin) {
  std::string dir = base::DirName(origin);
  if (!dir.empty() && dir[0] != '/') {
    // Keep the result absolute even for a file named relative to the working folder.
    char buf[4096];
    // If the working folder cannot be read, for instance because its path does not fit in buf, dir
    // stays relative.
    if (getcwd(buf, sizeof buf) != nullptr) dir = base::JoinPath(buf, dir);
  }
  return dir;
}

}  // namespace

Result<Config> LoadKubeconfig(std::string_view data) {
  // Blank input is a valid, empty configuration and never reaches the YAML parser.
  if (base::TrimSpace(data).empty()) return Config{};
  auto json = codec::yaml::YAMLToJSON(data, false);
  if (!json) return Fail(json.error());
  return DecodeConfig(*json);
}

Result<Config> LoadKubeconfigFile(const std::string& path) {
  // Puts the file name in front of both read and parse errors, since with several files the inner
  // message alone would not say which one is at fault.
  auto fail = [&](const Error& err) {
    return Fail(base::Errorf("error loading config file %q: %s", path, err.Text()));
  };
  auto data = base::ReadFile(path);
  if (!data) return fail(data.error());
  auto config = LoadKubeconfig(*data);
  if (!config) return fail(config.error());
  // Paths inside the entries are left as written here. The stamp goes with each entry through
  // MergeOverwrite, and ResolveLocalPaths later uses it to find the folder; without it the entry
  // would be skipped there.
  for (auto& [_, c] : config->clusters) c.location_of_origin = path;
  for (auto& [_, a] : config->auth_infos) a.location_of_origin = path;
  for (auto& [_, c] : config->contexts) c.location_of_origin = path;
  return config;
}

// Works per entry, because after a merge neighbouring entries may come from different files.
// Entries without an origin, such as those parsed by LoadKubeconfig from text, are left alone.
// Paths that are already absolute do not change, so calling it again on them does no harm.
void ResolveLocalPaths(Config& config) {
  for (auto& [_, c] : config.clusters) {
    if (c.location_of_origin.empty()) continue;
    std::string dir = OriginDir(c.location_of_origin);
    ResolvePath(c.certificate_authority, dir);
  }
  for (auto& [_, a] : config.auth_infos) {
    if (a.location_of_origin.empty()) continue;
    std::string dir = OriginDir(a.location_of_origin);
    ResolvePath(a.client_certificate, dir);
    ResolvePath(a.client_key, dir);
    ResolvePath(a.token_file, dir);
    // A bare command name is looked up in PATH when it runs; only paths are anchored here.
    if (a.exec && a.exec->command.find('/') != std::string::npos) ResolvePath(a.exec->command, dir);
  }
}

// The returned precedence list is never empty; DefaultKubeconfigFile relies on that when it takes
// the front element.
LoadingRules DefaultLoadingRules() {
  LoadingRules rules;
  std::string list = base::Getenv("KUBECONFIG");
  if (!list.empty()) {
    std::set<std::string> seen;
    for (std::string& p : base::Split(list, ":")) {
      // Blank items and exact repeats are dropped and the first position counts: "a::b:a" gives a,
      // then b. The comparison is on the text, so two spellings of one path both stay.
      if (p.empty() || seen.contains(p)) continue;
      // Must come before the move on the next line, which empties p.
      seen.insert(p);
      rules.precedence.push_back(std::move(p));
    }
  }
  // Also reached when KUBECONFIG is set but holds nothing but separators, such as ":".
  if (rules.precedence.empty()) {
    auto home = base::HomeDir();
    rules.precedence.push_back(base::JoinPath(base::JoinPath(home ? *home : "", ".kube"), "config"));
  }
  return rules;
}

// Gives the first listed file that exists. When none does, it gives the first of the list, so the
// returned path may not exist yet.
std::string DefaultKubeconfigFile() {
  LoadingRules rules = DefaultLoadingRules();
  for (const std::string& p : rules.precedence) {
    if (base::PathExists(p)) return p;
  }
  return rules.precedence.front();
}

// Whatever src sets replaces what dst has. A map entry is replaced whole, never field by field: if
// both have user "dev", a token only in dst's "dev" is gone afterwards.
void MergeOverwrite(Config& dst, const Config& src) {
  // False cannot be told from unset, so src can only turn colors on. An empty current context is
  // likewise treated as unset.
  if (src.preferences.colors) dst.preferences.colors = true;
  for (const auto& [k, v] : src.preferences.extensions) dst.preferences.extensions[k] = v;
  for (const auto& [k, v] : src.clusters) dst.clusters[k] = v;
  for (const auto& [k, v] : src.auth_infos) dst.auth_infos[k] = v;
  for (const auto& [k, v] : src.contexts) dst.contexts[k] = v;
  if (!src.current_context.empty()) dst.current_context = src.current_context;
  for (const auto& [k, v] : src.extensions) dst.extensions[k] = v;
}

Result<Config> Load(const LoadingRules& rules) {
  std::vector<std::string> files;
  // An explicit path replaces the precedence list entirely and must exist. Files from the list may
  // be missing and are passed over, but one that exists and cannot be read or parsed fails the
  // whole load.
  if (!rules.explicit_path.empty()) {
    struct stat st;
    if (stat(rules.explicit_path.c_str(), &st) != 0) return Fail(base::PathError("stat", rules.explicit_path, errno));
    files.push_back(rules.explicit_path);
  } else {
    for (const std::string& p : rules.precedence) {
      if (base::PathExists(p)) files.push_back(p);
    }
  }
  // Walking from the last file to the first and letting each overwrite gives the first file
  // the last word: names and settings from earlier files win, entries are taken whole.
  Config merged;
  // Files are read first to last, so the error returned belongs to the earliest bad file, and only
  // then merged in reverse. With files A and B both defining "dev", B's entry goes in first and
  // A's overwrites it.
  std::vector<Config> loaded;
  for (const std::string& p : files) {
    auto config = LoadKubeconfigFile(p);
    if (!config) return Fail(config.error());
    loaded.push_back(std::move(*config));
  }
  for (auto it = loaded.rbegin(); it != loaded.rend(); ++it) MergeOverwrite(merged, *it);
  // Can run once on the merged result because every entry still carries the path of its own file.
  ResolveLocalPaths(merged);
  return merged;
}

// Empty cluster, user and context lists are written as null, and preferences and current-context
// are present even when empty. The origin stamps are not part of the output.
Json ToJSON(const Config& config) {
  Json j = Json::object();
  j["kind"] = "Config";
  j["apiVersion"] = "v1";
  Json prefs = Json::object();
  if (config.preferences.colors) prefs["colors"] = true;
  if (!config.preferences.extensions.empty()) prefs["extensions"] = ExtensionsToJSON(config.preferences.extensions);
  j["preferences"] = prefs;
  j["clusters"] = NamedListToJSON(config.clusters, "cluster", ClusterToJSON);
  j["users"] = NamedListToJSON(config.auth_infos, "user", AuthInfoToJSON);
  j["contexts"] = NamedListToJSON(config.contexts, "context", ContextToJSON);
  j["current-context"] = config.current_context;
  if (!config.extensions.empty()) j["extensions"] = ExtensionsToJSON(config.extensions);
  return j;
}

Result<std::string> WriteKubeconfig(const Config& config) {
  return codec::yaml::Emit(ToJSON(config), codec::yaml::KubeStyle());
}

Error WriteKubeconfigFile(const Config& config, const std::string& path) {
  // The text is built before anything on disk is touched, so an encoding failure leaves an
  // existing file as it was and creates no folder.
  auto text = WriteKubeconfig(config);
  if (!text) return text.error();
  std::string dir = base::DirName(path);
  if (!base::PathExists(dir)) {
    if (Error err = base::MkdirAll(dir, 0755)) return err;
  }
  return base::WritePrivateFile(path, *text);
}

}  // namespace addon::kube
