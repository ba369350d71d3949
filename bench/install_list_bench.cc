// `addon install list` over a cluster with 500 installed add-ons, against the test API server:
// wall time of the command, the requests it makes and the connections it opens. The list should
// cost one version request, one list of ClusterAddons and two reads per ClusterAddon (its
// active AddonInstall and its Addon) over a single connection; the run fails when it costs more.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "e2e/harness.h"

namespace {

constexpr int kAddons = 500;
constexpr int kRuns = 5;

int Run() {
  using namespace addon::e2e;
  auto server = StartServer({});
  if (!server) return 1;
  if (server->SetSimulation(false) || server->Seed(Render(InstalledAddonsSeed("fleet", "big", kAddons)))) {
    std::fprintf(stderr, "install_list_bench: cannot seed the test API server\n");
    return 1;
  }
  Home home(*server, "fleet");
  const long expected_requests = 1 + 1 + 2 * kAddons;
  std::vector<double> seconds, cpu_seconds;
  for (int run = 0; run < kRuns; ++run) {
    if (server->ResetStats()) return 1;
    Outcome r = home.Exec({"install", "list", "--cluster-name", "big", "-o", "json"});
    if (r.code != 0) {
      std::fprintf(stderr, "install_list_bench: addon install list failed: %s\n", r.err.c_str());
      return 1;
    }
    const long requests = server->RequestCount("", "*").value_or(-1);
    const long connections = server->TlsConnections().value_or(-1);
    if (requests != expected_requests || connections != 1) {
      std::fprintf(stderr, "install_list_bench: %ld requests over %ld connections, expected %ld over 1\n", requests,
                   connections, expected_requests);
      return 1;
    }
    seconds.push_back(r.seconds);
    cpu_seconds.push_back(r.cpu_seconds);
  }
  std::sort(seconds.begin(), seconds.end());
  std::sort(cpu_seconds.begin(), cpu_seconds.end());
  // The wall time is mostly the test server's (a Python process); the CPU time is the command's.
  std::printf(
      "addon install list, %d ClusterAddons: %ld requests over 1 connection, "
      "wall median %.0f ms, cpu median %.0f ms (%d runs)\n",
      kAddons, expected_requests, seconds[kRuns / 2] * 1000, cpu_seconds[kRuns / 2] * 1000, kRuns);
  return 0;
}

}  // namespace

int main() { return Run(); }
