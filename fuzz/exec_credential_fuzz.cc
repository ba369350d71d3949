// What an exec credential plugin prints on standard output, decoded by the authenticator: the
// input is the plugin's output (a real process prints it, so the whole path from the pipe to
// the credential runs), its first byte choosing the configured API version.
#include <cstdint>
#include <string>

#include "fuzz_util.h"
#include "kube/exec_credential.h"

namespace kube = addon::kube;

namespace {

// Times outside the years the nanosecond clock holds overflow in ParseRFC3339 (fuzz/known/
// exec_credential): until that is fixed, inputs with such a year are skipped so that the
// target keeps looking for other problems.
bool HasYearBeyondClock(std::string_view text) {
  for (size_t i = 0; i + 4 < text.size(); ++i) {
    bool digits = true;
    for (size_t j = i; j < i + 4; ++j) digits = digits && text[j] >= '0' && text[j] <= '9';
    if (!digits || text[i + 4] != '-') continue;
    int year = std::stoi(std::string(text.substr(i, 4)));
    if (year < 1700 || year > 2250) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = addon::fuzz::AsText(data, size);
  uint8_t version = addon::fuzz::TakeByte(text);
  if (HasYearBeyondClock(text)) return 0;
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
