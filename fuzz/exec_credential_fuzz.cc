// What an exec credential plugin prints on standard output, decoded by the authenticator: the
// input is the plugin's output (a real process prints it, so the whole path from the pipe to
// the credential runs), its first byte choosing the configured API version.
#include <cstdint>
#include <string>

#include "fuzz_util.h"
#include "kube/exec_credential.h"

namespace kube = addon::kube;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = addon::fuzz::AsText(data, size);
  uint8_t version = addon::fuzz::TakeByte(text);
  addon::fuzz::MemFile output(text);

  kube::ExecConfig config;
  config.command = "/bin/cat";
  config.args = std::vector<std::string>{output.path()};
  config.api_version = (version & 1) ? "client.authentication.k8s.io/v1beta1" : "client.authentication.k8s.io/v1";
  config.interactive_mode = "Never";
  auto authenticator = kube::ExecAuthenticator::New(config, kube::ExecClusterInfo{});
  if (!authenticator) addon::fuzz::Violated("a valid exec configuration was refused", authenticator.error().Text());
  auto credential = authenticator->Get();
  if (credential) {
    addon::fuzz::Require(!credential->token.empty() || !credential->client_certificate_data.empty(),
                         "a credential without token or certificate was accepted");
  }
  // The expiration time alone, as the plugin writes it.
  (void)kube::ParseRFC3339(std::string(text));
  return 0;
}
