/*
 * Turns a loaded kubeconfig and explicit overrides into the settings of one API connection, and
 * builds the User-Agent text. BuildRestConfig selects a context, then the user and cluster it
 * names, and gathers the validation problems into one error before it reads any certificate or
 * token contents. Certificates and keys are then checked, so that bad material fails here and not
 * during a handshake. File paths are opened as they stand, so relative ones need ResolveLocalPaths
 * first, or they are taken against the working directory.
 */
#include "kube/rest_config.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"
#include "build_info.h"
#include "build_sha.h"
#include "kube/tls_material.h"

// glibc sets this to the program's name without its directory; DefaultUserAgent uses it as the
// product name.
extern char* program_invocation_short_name;

namespace addon::kube {

using base::Error;
using base::Fail;
using base::Result;

namespace {

const char kEmptyConfig[] = "no configuration has been provided, try setting KUBERNETES_MASTER environment variable";
// Also serves as a marker: BuildRestConfig compares against this text to recognise a wholly empty
// cluster.
const char kEmptyCluster[] = "cluster has no server defined";

// An empty list is success, so callers can pass their findings on unconditionally. One problem
// stands bare, several are joined in brackets: "invalid configuration: [a, b]".
Error ConfigurationInvalid(const std::vector<std::string>& errors) {
  if (errors.empty()) return base::Ok();
  if (errors.size() == 1) return Error("invalid configuration: " + errors[0]);
  return Error("invalid configuration: [" + base::Join(errors, ", ") + "]");
}

// The text of a failed open, as Go's os.Open reports it.
std::optional<std::string> OpenError(const std::string& path) {
  // Only tests that the file opens; DataOrFile reads the contents later. O_CLOEXEC keeps the
  // descriptor out of a child process started in the meantime.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return base::PathError("open", path, errno).Text();
  close(fd);
  return std::nullopt;
}

std::vector<std::string> ValidateCluster(const std::string& name, const Cluster& c) {
  std::vector<std::string> errors;
  // Returns this one message alone so that the caller can recognise it. The comparison includes
  // location_of_origin, so a blank entry that was read from a file is not equal to Cluster{} and
  // gets the "no server found" message below instead.
  if (c == Cluster{}) return {kEmptyCluster};
  if (c.server.empty()) {
    if (name.empty())
      errors.push_back("default cluster has no server defined");
    else
      errors.push_back(base::Sprintf("no server found for cluster %q", name));
  }
  if (!c.proxy_url.empty()) {
    size_t colon = c.proxy_url.find("://");
    std::string scheme = colon == std::string::npos ? "" : c.proxy_url.substr(0, colon);
    if (scheme != "http" && scheme != "https" && scheme != "socks5") {
      errors.push_back(
          base::Sprintf("invalid 'proxy-url' %q for cluster %q: unsupported scheme %q, must be http, https, or socks5",
                        c.proxy_url, name, scheme));
    }
  }
  if (!c.certificate_authority.empty() && !c.certificate_authority_data.empty()) {
    errors.push_back(
        base::Sprintf("certificate-authority-data and certificate-authority are both specified for %v. "
                      "certificate-authority-data will override.",
                      name));
  }
  if (!c.certificate_authority.empty()) {
    if (auto err = OpenError(c.certificate_authority)) {
      errors.push_back(base::Sprintf("unable to read certificate-authority %v for %v due to %s",
                                     c.certificate_authority, name, *err));
    }
  }
  return errors;
}

// Collects every problem of the user entry instead of stopping at the first, so one run shows all
// that needs correcting. An empty AuthInfo has none, which is how anonymous access passes.
std::vector<std::string> ValidateAuthInfo(const std::string& name, const AuthInfo& a) {
  std::vector<std::string> errors;
  // Holds only the methods that exclude each other, token and basic auth. A client certificate or
  // an exec plugin is not counted and may accompany either; a token together with a username gives
  // "found [token basicAuth]".
  std::vector<std::string> methods;
  if (!a.token.empty()) methods.push_back("token");
  if (!a.username.empty() || !a.password.empty()) methods.push_back("basicAuth");
  // The key is examined only when a certificate is given. A key on its own passes here and, for an
  // https server, is left to CheckKeyPair in BuildRestConfig.
  if (!a.client_certificate.empty() || !a.client_certificate_data.empty()) {
    if (!a.client_certificate.empty() && !a.client_certificate_data.empty()) {
      errors.push_back(
          base::Sprintf("client-cert-data and client-cert are both specified for %v. client-cert-data will "
                        "override.",
                        name));
    }
    if (!a.client_key.empty() && !a.client_key_data.empty()) {
      errors.push_back(
          base::Sprintf("client-key-data and client-key are both specified for %v; client-key-data will "
                        "override",
                        name));
    }
    if (a.client_key.empty() && a.client_key_data.empty()) {
      errors.push_back(
          base::Sprintf("client-key-data or client-key must be specified for %v to use the clientCert "
                        "authentication method.",
                        name));
    }
    if (!a.client_certificate.empty()) {
      if (auto err = OpenError(a.client_certificate))
        errors.push_back(
            base::Sprintf("unable to read client-cert %v for %v due to %s", a.client_certificate, name, *err));
    }
    if (!a.client_key.empty()) {
      if (auto err = OpenError(a.client_key))
        errors.push_back(base::Sprintf("unable to read client-key %v for %v due to %s", a.client_key, name, *err));
    }
  }
  if (a.exec) {
    if (a.auth_provider)
      errors.push_back(
          base::Sprintf("authProvider cannot be provided in combination with an exec plugin for %s", name));
    if (a.exec->command.empty())
      errors.push_back(base::Sprintf("command must be specified for %v to use exec authentication plugin", name));
    if (a.exec->api_version.empty())
      errors.push_back(base::Sprintf("apiVersion must be specified for %v to use exec authentication plugin", name));
    // A missing list and an empty one are both fine; only an entry without a name is a problem.
    if (a.exec->env) {
      for (const ExecEnvVar& v : *a.exec->env) {
        if (v.name.empty())
          errors.push_back(
              base::Sprintf("env variable name must be specified for %v to use exec authentication plugin", name));
      }
    }
    const std::string& mode = a.exec->interactive_mode;
    // No default is filled in here, so a Config built in code has to set the mode itself.
    if (mode.empty()) {
      errors.push_back(
          base::Sprintf("interactiveMode must be specified for %v to use exec authentication plugin", name));
    } else if (mode != "Never" && mode != "IfAvailable" && mode != "Always") {
      errors.push_back(base::Sprintf("invalid interactiveMode for %v: %q", name, mode));
    }
  }
  if (methods.size() > 1) {
    errors.push_back(
        base::Sprintf("more than one authentication method found for %v; found [%s], only one "
                      "is allowed",
                      name, base::Join(methods, " ")));
  }
  // These values only refine an impersonated identity, and the API server does not accept them
  // without the user name.
  if ((!a.impersonate_uid.empty() || !a.impersonate_groups.empty() || !a.impersonate_user_extra.empty()) &&
      a.impersonate.empty()) {
    errors.push_back(base::Sprintf("requesting uid, groups or user-extra for %v without impersonating a user", name));
  }
  return errors;
}

// Inline data wins and the file is then not touched. With neither set the result is an empty
// string rather than an error, which callers read as "not configured".
Result<std::string> DataOrFile(const std::string& data, const std::string& file) {
  if (!data.empty()) return data;
  if (file.empty()) return std::string();
  return base::ReadFile(file);
}

}  // namespace

// An empty override means "not given". The result may itself be empty when the file sets no
// current context.
std::string SelectedContextName(const Config& config, const ConfigOverrides& overrides) {
  return overrides.context.empty() ? config.current_context : overrides.context;
}

// Never fails: an unknown context simply gives "default", and reporting the wrong name is left to
// BuildRestConfig.
std::string ContextNamespace(const Config& config, const ConfigOverrides& overrides) {
  if (!overrides.namespace_.empty()) return overrides.namespace_;
  auto it = config.contexts.find(SelectedContextName(config, overrides));
  if (it == config.contexts.end() || it->second.namespace_.empty()) return "default";
  return it->second.namespace_;
}

Result<RestConfig> BuildRestConfig(const Config& config, const ConfigOverrides& overrides) {
  // Names given explicitly must exist; names that come from the file fall back to empty
  // entries, which the usability check below then reports.
  std::string context_name = SelectedContextName(config, overrides);
  Context context;
  if (auto it = config.contexts.find(context_name); it != config.contexts.end()) {
    context = it->second;
  } else if (!overrides.context.empty()) {
    return Fail(base::Errorf("context %q does not exist", overrides.context));
  }
  // An override replaces just this one name; the rest of the context still applies. With a context
  // of cluster "c1" and user "dev", overriding the user with "admin" connects to "c1" as "admin".
  std::string user_name = overrides.auth_info.empty() ? context.auth_info : overrides.auth_info;
  AuthInfo user;
  if (auto it = config.auth_infos.find(user_name); it != config.auth_infos.end()) {
    user = it->second;
  } else if (!overrides.auth_info.empty()) {
    return Fail(base::Errorf("auth info %q does not exist", overrides.auth_info));
  }
  std::string cluster_name = overrides.cluster.empty() ? context.cluster : overrides.cluster;
  Cluster cluster;
  if (auto it = config.clusters.find(cluster_name); it != config.clusters.end()) {
    cluster = it->second;
  } else if (!overrides.cluster.empty()) {
    return Fail(base::Errorf("cluster %q does not exist", overrides.cluster));
  }

  std::vector<std::string> errors;
  // An empty context name is no problem in itself, since overrides can name the cluster and user
  // directly.
  if (!context_name.empty() && !config.contexts.contains(context_name))
    errors.push_back("context was not found for specified context: " + context_name);
  // User problems come before cluster problems in the combined message.
  for (std::string& e : ValidateAuthInfo(user_name, user)) errors.push_back(std::move(e));
  for (std::string& e : ValidateCluster(cluster_name, cluster)) errors.push_back(std::move(e));
  // Only when the empty cluster is the sole finding does the message speak of missing
  // configuration. If, say, the context was not found either, both messages stay as they are.
  if (errors.size() == 1 && errors[0] == kEmptyCluster) errors[0] = kEmptyConfig;
  if (Error err = ConfigurationInvalid(errors)) return Fail(err);

  // No auth provider is supported, so a user entry that names one ends in an error whatever the
  // name.
  if (user.auth_provider) {
    if (user.exec) return Fail(Error("execProvider and authProvider cannot be used in combination"));
    return Fail(base::Errorf("no Auth Provider found for name %q", user.auth_provider->name));
  }

  RestConfig rc;
  rc.host = cluster.server;
  if (rc.host.find("://") == std::string::npos) rc.host = "https://" + rc.host;
  rc.insecure = cluster.insecure_skip_tls_verify;
  rc.server_name = cluster.tls_server_name;
  rc.proxy_url = cluster.proxy_url;
  rc.disable_compression = cluster.disable_compression;
  rc.ca_file = cluster.certificate_authority;
  auto ca = DataOrFile(cluster.certificate_authority_data, cluster.certificate_authority);
  if (!ca) return Fail(ca.error());
  rc.ca_data = std::move(*ca);
  // Tested on the loaded bytes, so it catches a root certificate from either source. With
  // verification off the certificate would have no effect, and the contradiction is refused rather
  // than resolved silently.
  if (rc.insecure && !rc.ca_data.empty()) {
    return Fail(Error("specifying a root certificates file with the insecure flag is not allowed"));
  }
  if (!rc.ca_data.empty()) {
    if (Error err = CheckRootCertificates(rc.ca_data)) {
      // The path is added to the error only when the bytes came from that file; for inline data
      // there is no file to point at.
      bool from_file = cluster.certificate_authority_data.empty();
      return Fail(from_file ? base::Wrapf(err, "certificate-authority %s", rc.ca_file) : err);
    }
  }

  // Credentials only travel over TLS.
  if (base::HasPrefix(rc.host, "https://")) {
    // For a plain http server this whole block is skipped: no credential is copied into the result
    // and the token file is never read.
    rc.cert_file = user.client_certificate;
    rc.key_file = user.client_key;
    auto cert = DataOrFile(user.client_certificate_data, user.client_certificate);
    if (!cert) return Fail(cert.error());
    auto key = DataOrFile(user.client_key_data, user.client_key);
    if (!key) return Fail(key.error());
    rc.cert_data = std::move(*cert);
    rc.key_data = std::move(*key);
    // One half is enough to run the check, so a key without its certificate is caught as well.
    if (!rc.cert_data.empty() || !rc.key_data.empty()) {
      if (Error err = CheckKeyPair(rc.cert_data, rc.key_data)) {
        // Names only the halves that were read from files. With an inline certificate and a key
        // file, the error mentions just the key file.
        std::vector<std::string> files;
        if (user.client_certificate_data.empty() && !user.client_certificate.empty())
          files.push_back("client-certificate " + user.client_certificate);
        if (user.client_key_data.empty() && !user.client_key.empty()) files.push_back("client-key " + user.client_key);
        return Fail(files.empty() ? err : base::Wrap(err, base::Join(files, ", ")));
      }
    }
    // An inline token takes precedence: the token file is not read here, but its path is still
    // handed on beside the token.
    if (!user.token.empty()) {
      rc.bearer_token = user.token;
      rc.bearer_token_file = user.token_file;
    } else if (!user.token_file.empty()) {
      auto token = base::ReadFile(user.token_file);
      if (!token) return Fail(token.error());
      // Surrounding white space (the file's final newline) is not part of the token, and a
      // file without one must not send an empty "Bearer".
      rc.bearer_token = std::string(base::TrimSpace(*token));
      if (rc.bearer_token.empty()) return Fail(base::Errorf("read empty token from file %q", user.token_file));
      rc.bearer_token_file = user.token_file;
    }
    rc.username = user.username;
    rc.password = user.password;
    rc.impersonate = user.impersonate;
    rc.impersonate_uid = user.impersonate_uid;
    rc.impersonate_groups = user.impersonate_groups;
    rc.impersonate_user_extra = user.impersonate_user_extra;
    if (user.exec) {
      rc.exec = user.exec;
      // The plugin gets the cluster's details only when its entry asks for them; otherwise
      // exec_cluster keeps its initial value.
      if (user.exec->provide_cluster_info) {
        ExecClusterInfo& info = rc.exec_cluster;
        info.server = cluster.server;
        info.tls_server_name = cluster.tls_server_name;
        info.insecure_skip_tls_verify = cluster.insecure_skip_tls_verify;
        // Taken from rc.ca_data, which already holds the bytes from either source, so a plugin
        // receives the certificate even when the kubeconfig only names a file.
        info.certificate_authority_data = rc.ca_data;
        info.proxy_url = cluster.proxy_url;
        info.disable_compression = cluster.disable_compression;
        // The extension name that Kubernetes reserves for per-cluster plugin settings. Its value
        // is passed on as it was read, whatever its shape.
        if (auto it = cluster.extensions.find("client.authentication.k8s.io/exec"); it != cluster.extensions.end())
          info.config = it->second;
      }
    }
  }
  return rc;
}

std::string BuildUserAgent(const std::string& program, const std::string& version, const std::string& os,
                           const std::string& arch, const std::string& commit) {
  // Every empty part becomes "unknown", so the text keeps its shape and no slash is left without a
  // value.
  auto or_unknown = [](std::string s) { return s.empty() ? std::string("unknown") : s; };
  // Without a '-' find returns npos, and substr then keeps the whole version.
  std::string v = version.substr(0, version.find('-'));
  std::string c = commit.substr(0, 7);
  return or_unknown(program) + "/" + or_unknown(v) + " (" + or_unknown(os) + "/" + or_unknown(arch) + ") kubernetes/" +
         or_unknown(c);
}

std::string DefaultUserAgent() {
#if defined(__x86_64__)
  // Go's architecture names, which differ from the compiler's: x86_64 is "amd64" and aarch64 is
  // "arm64".
  const char* arch = "amd64";
#elif defined(__aarch64__)
  const char* arch = "arm64";
#elif defined(__i386__)
  const char* arch = "386";
#else
  // Left empty so that BuildUserAgent writes "unknown".
  const char* arch = "";
#endif
  std::string sha = build::kSHA;
  if (sha == "unknown") sha.clear();
  return BuildUserAgent(program_invocation_short_name ? program_invocation_short_name : "", build::kVersion, "linux",
                        arch, sha);
}

}  // namespace addon::kube
