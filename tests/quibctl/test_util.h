// Helpers of the facade tests: a scratch directory, environment overrides restored after the
// test, the logger reset to its start-up state with its console captured, and the suite that
// runs the facade against the test API server.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "../client/client_fixture.h"
#include "base/error.h"
#include "codec/json.h"
#include "common/test_env.h"
#include "log/clilog.h"
#include "log/logger.h"
#include "quibctl/quibctl.h"

// The tests fill option records with designated initializers naming only the fields that
// matter to the case; the rest are meant to be empty.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace addon::quibctl::testing {

using testenv::ScopedEnv;

class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quibctl-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  std::string Write(const std::string& name, const std::string& content) const {
    std::ofstream(File(name), std::ios::binary) << content;
    return File(name);
  }

 private:
  std::string path_;
};

inline std::optional<std::string> Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The error's text, or "<no error>" for a success.
template <typename T>
std::string ErrorText(const base::Result<T>& result) {
  return result ? "<no error>" : result.error().Text();
}

inline bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// Puts the operations logger back to its start-up state, with its console in two strings.
class LoggerState {
 public:
  // Verbosity 0, as a facade sets it: the console shows level 0 only.
  LoggerState() {
    Reset();
    log::ProcessWriter().SetConsole(&out, &err);
    log::SetVerbosity(0);
  }
  ~LoggerState() { Reset(); }
  static void Reset() {
    log::ProcessWriter() = log::Writer();
    log::ProcessLogger() = log::LoggerImpl();
  }
  std::ostringstream out, err;
};

// The facade tests' suite: the facade as New builds it, over the real addon client and the test
// API server of client::clienttest::ClientSuite (a fresh store each test), with answers read
// from a string and prompts and messages in the captured console, in the order written.
class FacadeSuite : public client::clienttest::ClientSuite {
 protected:
  void SetUp() override {
    ClientSuite::SetUp();
    env_.Set("DORVIK_CONFIG", dir_.File("dorvik/config.yaml"));
    env_.Set("DORVIK_CONFIG_NEXT_GEN", dir_.File("dorvik/config-ng.yaml"));
    env_.Set("DORVIK_CONFIG_METADATA", dir_.File("dorvik/.config-metadata.yaml"));
    // Repositories live in the public namespace, which the server wants to exist.
    Seed({{"apiVersion", "v1"}, {"kind", "Namespace"}, {"metadata", {{"name", client::clienttest::kPublic}}}});
    ASSERT_FALSE(server().ResetStats());
  }
  void TearDown() override { log::clilog::Configure(0, "", false); }

  std::unique_ptr<quibctl> Facade(const std::string& answers,
                                  std::shared_ptr<clusterclient::DryRun> dry_run = nullptr) {
    in_.str(answers);
    in_.clear();
    FacadeOptions o;
    o.KubeconfigPath = kubeconfig();
    o.KubeContext = kContextName;
    o.ConfigDir = config_dir_;
    o.Stdin = &in_;
    o.Stderr = &log_.err;
    o.ClusterClientFactory = factory_;
    o.DryRun = std::move(dry_run);
    base::Result<std::unique_ptr<QUIBClient>> facade = New(o);
    EXPECT_TRUE(facade) << facade.error().Text();
    // New sets the logger up from the options; keep the console captured.
    log::ProcessWriter().SetConsole(&log_.out, &log_.err);
    if (!facade) return nullptr;
    return std::unique_ptr<quibctl>(dynamic_cast<quibctl*>(facade->release()));
  }

  // The stored object as JSON, or null when there is none.
  client::clienttest::Json Stored(const std::string& kind, const std::string& namespace_, const std::string& name) {
    auto text = server().GetObject(client::clienttest::AddonAPIVersion(), kind, namespace_, name);
    if (!text) return nullptr;
    auto json = codec::ParseJSON(*text);
    return json ? *json : client::clienttest::Json(nullptr);
  }
  // Requests that reached the addon API since the set-up.
  long AddonRequests() { return Requests("/apis/*"); }

  std::string LogDir() const { return config_dir_ + "/logs"; }
  std::string AuditFile(const std::string& cluster) const { return LogDir() + "/" + cluster + ".log"; }

  LoggerState log_;
  ScratchDir dir_;
  ScopedEnv env_;
  std::string config_dir_ = dir_.File("quib");
  std::istringstream in_;
};

}  // namespace addon::quibctl::testing
