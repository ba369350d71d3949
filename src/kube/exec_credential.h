// Exec credential plugins (client.authentication.k8s.io v1 and v1beta1): a command named in
// the kubeconfig that prints an ExecCredential with a bearer token or a client certificate.
// The command runs directly (never through a shell) with the caller's environment, the
// configured variables and KUBERNETES_EXEC_INFO; its output is never logged, and its standard
// error goes to ours (a plugin may ask the user something there). Its standard output and its
// run time are bounded (ExecLimits); an interrupt stops it too. A plugin that does not talk to
// the user runs in a process group of its own, which is killed with it when it is stopped, and
// when it exits leaving its standard output held open by a process it started.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "base/error.h"
#include "kube/kubeconfig.h"
#include "kube/limits.h"
#include "kube/rest_config.h"

namespace addon::kube {

struct ExecCredential {
  std::string token;
  std::string client_certificate_data;  // PEM
  std::string client_key_data;          // PEM
  std::optional<std::chrono::system_clock::time_point> expiration;
};

// What a plugin may print and how long it may run. Beyond either it is killed, and the command
// fails with "exec: output of executable <command> exceeds the limit of <n> bytes" or
// "exec: executable <command> did not exit within the time limit of 5m0s". Its output is read
// for at most output_grace after it has exited.
struct ExecLimits {
  size_t max_output_bytes = kMaxExecOutputBytes;
  std::chrono::milliseconds timeout = kExecPluginTimeout;
  std::chrono::milliseconds output_grace = kExecOutputGrace;
};

class ExecAuthenticator {
 public:
  // Fails with "exec plugin: invalid apiVersion \"<v>\"" for unknown versions.
  static base::Result<ExecAuthenticator> New(const ExecConfig& config, const ExecClusterInfo& cluster,
                                             const ExecLimits& limits = {});

  // The cached credential, running the plugin when there is none or it has expired.
  base::Result<ExecCredential> Get();
  // Forgets the cached credential (the server refused it), so the next Get runs the plugin.
  void Invalidate() { cached_.reset(); }

  // The KUBERNETES_EXEC_INFO document handed to the plugin, ending with a newline.
  std::string ExecInfo(bool interactive) const;

 private:
  ExecAuthenticator(ExecConfig config, ExecClusterInfo cluster, ExecLimits limits)
      : config_(std::move(config)), cluster_(std::move(cluster)), limits_(limits) {}
  base::Result<ExecCredential> Run();

  ExecConfig config_;
  ExecClusterInfo cluster_;
  ExecLimits limits_;
  std::optional<ExecCredential> cached_;
};

// Parses an RFC 3339 time ("2026-05-01T11:00:00Z", offsets and fractions allowed).
std::optional<std::chrono::system_clock::time_point> ParseRFC3339(const std::string& text);

}  // namespace addon::kube
