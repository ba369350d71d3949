// `addon install list` over 30 and 200 ClusterAddons behind a proxy that adds a 20 ms round
// trip (tests/common/delay_proxy.py): the reads of the rows one after another
// (ADDON_SEQUENTIAL_READS=1) against together, with the requests and connections each run
// costs. Against the test API server (HTTP/1.1, where the reads always go one after another)
// and, when ADDON_CLUSTER_DIR names a running control plane (bench/run starts one when the
// cluster tier's binaries are built), against a real kube-apiserver (HTTP/2).
// A benchmark, not a test: it fails only when a command fails or costs more connections.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/strings.h"
#include "cluster/cluster.h"
#include "e2e/harness.h"

namespace {

using namespace addon;
using e2e::Outcome;

// Must stay above zero, since Median indexes into the results; an odd count gives a true middle
// value.
constexpr int kRuns = 3;
constexpr int kRttMs = 20;
constexpr int kSizes[] = {30, 200};

// The delaying proxy in front of 127.0.0.1:target_port.
class DelayProxy {
 public:
  // Returns once the proxy has written its port, or after 200 waits of 50 ms, about 10 seconds. On
  // a timeout port() stays 0, which callers must check before they use the proxy.
  explicit DelayProxy(int target_port) {
    const std::string script = std::string(ADDON_SOURCE_DIR) + "/tests/common/delay_proxy.py";
    running_ =
        // Programs start without a search of PATH: env searches it.
        e2e::StartProgram(
            "/usr/bin/env",
            {"python3", script, "--target-port", std::to_string(target_port), "--rtt-ms", std::to_string(kRttMs),
             "--port-file", dir_.Join("port"), "--stats-file", dir_.Join("stats")},
            e2e::EnvironmentWithout({}), nullptr, dir_.path(), dir_.path(), false);
    for (int i = 0; i < 200 && port_ == 0; ++i) {
      std::string text = e2e::ReadFileOr(dir_.Join("port"));
      // The trailing newline shows that the number is complete. Without this test a half-written
      // "54" of "54321" could be taken for the port.
      if (!text.empty() && text.back() == '\n') port_ = std::stoi(text);
      if (port_ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  int port() const { return port_; }
  long connections() const {
    std::string text = e2e::ReadFileOr(dir_.Join("stats"));
    // The count is the number after the first space, so "x 7" gives 7. An absent or empty file
    // counts as 0. Measure takes the difference of two readings, as the proxy outlives a single
    // command.
    return text.empty() ? 0 : std::atol(text.substr(text.find(' ') + 1).c_str());
  }

 private:
  // Declared before running_, so it is destroyed after it: the directory with the port and stats
  // files outlasts the process handle.
  testenv::TempDir dir_;
  std::unique_ptr<e2e::Running> running_;
  int port_ = 0;
};

// kubeconfig text with the server's port replaced by the proxy's.
std::string ThroughProxy(std::string kubeconfig, int server_port, int proxy_port) {
  const std::string from = "127.0.0.1:" + std::to_string(server_port);
  size_t at = kubeconfig.find(from);
  if (at != std::string::npos) kubeconfig.replace(at, from.size(), "127.0.0.1:" + std::to_string(proxy_port));
  return kubeconfig;
}

// Takes a copy, so the caller's order is kept. The vector must not be empty; three values give
// index 1, and an even count gives the upper of the two middle ones.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Runs the list kRuns times each way and prints a line per way; false when a run failed.
bool Measure(const char* server_kind, int addons, const e2e::Home& home, const DelayProxy& proxy) {
  // Verbosity 6 is needed for the request count below, which is read from the log lines on
  // standard error.
  const std::vector<std::string> args{"install", "list", "--cluster-name", "c1", "-o", "json", "--verbose", "6"};
  double sequential_ms = 0;
  // Sequential goes first because its median is the divisor for both printed lines: medians of
  // 1200 and 300 ms print as 1.00x and 0.25x.
  for (bool sequential : {true, false}) {
    std::vector<double> ms;
    long requests = 0, connections = 0;
    std::string output;
    for (int run = 0; run < kRuns; ++run) {
      long before = proxy.connections();
      Outcome r = home.Exec(args, nullptr, {sequential ? "ADDON_SEQUENTIAL_READS=1" : "ADDON_SEQUENTIAL_READS=0"});
      if (r.code != 0) {
        std::fprintf(stderr, "latency_bench: addon install list failed: %s\n", r.err.c_str());
        return false;
      }
      ms.push_back(r.seconds * 1000);
      connections = proxy.connections() - before;
      // Reset for each run, so the printed figure is the cost of one command and not a sum over
      // the runs.
      requests = 0;
      for (const std::string& line : base::Split(r.err, "\n")) requests += base::HasSuffix(line, " milliseconds");
      output = r.out;
    }
    if (connections != 1) {
      std::fprintf(stderr, "latency_bench: %ld connections for one command\n", connections);
      return false;
    }
    double median = Median(ms);
    if (sequential) sequential_ms = median;
    std::printf("install list, %3d ClusterAddons, %-16s %-10s %6.0f ms (%.2fx)  %ld requests, %ld connection\n", addons,
                server_kind, sequential ? "sequential" : "together", median, median / sequential_ms, requests,
                connections);
  }
  return true;
}

bool TestApiServer() {
  for (int addons : kSizes) {
    // Each size gets a fresh server, so the 30 add-ons of the first round do not add to the 200 of
    // the second.
    auto server = e2e::StartServer({});
    const std::string ns = "fleet";
    // SetSimulation and Seed return something that tests true on failure, and the chain stops at
    // the first failure, so seeding happens only with the simulation off.
    if (!server || server->SetSimulation(false) ||
        server->Seed(e2e::Render(e2e::InstalledAddonsSeed(ns, "c1", addons)))) {
      std::fprintf(stderr, "latency_bench: cannot start and seed the test API server\n");
      return false;
    }
    e2e::Home home(*server, ns);
    DelayProxy proxy(server->port());
    if (proxy.port() == 0) {
      std::fprintf(stderr, "latency_bench: the delaying proxy did not start\n");
      return false;
    }
    // Home was set up with the server itself, so its kubeconfig must be rewritten before Measure;
    // otherwise the commands would bypass the proxy and its delay.
    e2e::WriteText(home.kubeconfig(), ThroughProxy(e2e::ReadFileOr(home.kubeconfig()), server->port(), proxy.port()));
    if (!Measure("test API server", addons, home, proxy)) return false;
  }
  return true;
}

bool RealControlPlane() {
  base::Result<cluster::Cluster> c = cluster::LoadCluster();
  if (!c) {
    std::printf("install list against a real kube-apiserver: not measured (%s)\n", c.error().Text().c_str());
    // No cluster to load means this part is left out, which does not fail the benchmark.
    return true;
  }
  const int port = std::stoi(c->url.substr(c->url.rfind(':') + 1));
  const std::string api = e2e::Render("@ADDON_GROUP@/v1alpha1");
  for (int addons : kSizes) {
    // Each size has its own namespace, so the wait below counts only the ClusterAddons of this
    // round.
    const std::string ns = "bench-" + std::to_string(addons) + "-" + std::to_string(std::rand() % 100000);
    codec::Json objects = codec::Json::array();
    objects.push_back({{"apiVersion", "v1"}, {"kind", "Namespace"}, {"metadata", {{"name", e2e::kPublicNamespace}}}});
    objects.push_back({{"apiVersion", "v1"}, {"kind", "Namespace"}, {"metadata", {{"name", ns}}}});
    // The cluster-name label is what the selector of every AddonInstall below matches.
    objects.push_back(
        {{"apiVersion", "cluster.x-k8s.io/v1beta2"},
         {"kind", "Cluster"},
         {"metadata", {{"name", "c1"}, {"namespace", ns}, {"labels", {{"cluster.x-k8s.io/cluster-name", "c1"}}}}}});
    for (int i = 0; i < addons; ++i) {
      // All Addons share the public namespace, so the round's namespace is put in front to keep
      // their names apart between sizes.
      const std::string addon = ns + "-" + std::to_string(i);
      objects.push_back({{"apiVersion", api},
                         {"kind", "Addon"},
                         {"metadata", {{"name", addon}, {"namespace", e2e::kPublicNamespace}}},
                         {"spec", {{"description", "generated"}, {"displayName", addon}}}});
      objects.push_back(
          {{"apiVersion", api},
           {"kind", "AddonInstall"},
           {"metadata", {{"name", addon}, {"namespace", ns}}},
           {"spec",
            {{"addonRef", {{"name", addon}}},
             {"clusters",
              codec::Json::array({{{"selector", {{"matchLabels", {{"cluster.x-k8s.io/cluster-name", "c1"}}}}}}})}}}});
    }
    // An empty string means success; otherwise it is the error text.
    if (std::string err = cluster::ApplyObjects(*c, objects.dump()); !err.empty()) {
      std::fprintf(stderr, "latency_bench: %s\n", err.c_str());
      return false;
    }
    // The controller makes the ClusterAddons.
    for (int tries = 0;; ++tries) {
      // With "-o name" kubectl prints one line per object, so the line count is the object count.
      // Trimming drops the final newline first.
      Outcome got = cluster::Kubectl(*c, {"get", cluster::AddonResource(*c, "clusteraddons"), "-n", ns, "-o", "name"});
      if (long(base::Split(base::TrimSpace(got.out), "\n").size()) == addons && !base::TrimSpace(got.out).empty())
        break;
      // Gives up after about two minutes of sleeping, 601 pauses of 200 ms, plus the time kubectl
      // itself takes.
      if (tries > 600) {
        std::fprintf(stderr, "latency_bench: the controller did not make %d ClusterAddons\n", addons);
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    // Started only after the setup, which talks to the cluster directly and so is neither slowed
    // nor counted.
    DelayProxy proxy(port);
    if (proxy.port() == 0) {
      std::fprintf(stderr, "latency_bench: the delaying proxy did not start\n");
      return false;
    }
    testenv::TempDir dir;
    std::string kubeconfig = ThroughProxy(e2e::ReadFileOr(c->kubeconfig), port, proxy.port());
    const std::string user = "    user: admin\n";
    // The new line goes right after the context's user line, at the same indent, so it sets that
    // context's namespace. The kubeconfig must contain the user line exactly as written above.
    kubeconfig.insert(kubeconfig.find(user) + user.size(), "    namespace: " + ns + "\n");
    e2e::WriteText(dir.Join("kubeconfig"), kubeconfig);
    e2e::Home home(dir.Join("kubeconfig"), "admin@test-cluster");
    if (!Measure("kube-apiserver", addons, home, proxy)) return false;
  }
  return true;
}

}  // namespace

int main() {
  std::printf("(a proxy adds %d ms of round trip; medians of %d runs)\n", kRttMs, kRuns);
  bool ok = TestApiServer();
  // The call stands left of the && so that it runs even when the first part failed.
  ok = RealControlPlane() && ok;
  return ok ? 0 : 1;
}
