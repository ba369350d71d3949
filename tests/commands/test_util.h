// Runs the addon tree in-process against a fake facade, and the fake facade itself.
#pragma once

#include <gmock/gmock.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "commands/addon_cmd.h"
#include "common/test_env.h"
#include "quibctl/quibctl.h"

namespace addon::commands::testing {

// Exists for its side effect: the comma expression sets NO_COLOR during static initialisation and
// then yields true. The tests compare output text exactly, so colour codes in it would break them.
inline const bool kColourOff = (setenv("NO_COLOR", "1", 1), true);

// Removes the variables that HelpTextsWhenMapped sets. The environment belongs to the whole
// process, so a value left behind by one test, or inherited from the shell, would reach the next
// command tree.
inline void ClearInvocationEnv() {
  unsetenv("PLENX_CLI_INVOKED_GROUP");
  unsetenv("PLENX_CLI_INVOKED_COMMAND");
  unsetenv("PLENX_CLI_COMMAND_MAPPED_FROM");
}

// A call expected without an action gets gmock's default-constructed return value. The tests rely
// on this meaning success: no error from a changing call, an empty list from a list call.
class FakeFacade : public quibctl::QUIBClient {
 public:
  MOCK_METHOD(base::Error, InstallAddon, (const quibctl::InstallAddonOptions&), (override));
  MOCK_METHOD(base::Error, UpdateAddon, (const quibctl::UpdateAddonOptions&), (override));
  MOCK_METHOD(base::Error, DeleteAddon, (const quibctl::DeleteAddonOptions&), (override));
  MOCK_METHOD(base::Result<std::vector<client::InstalledAddonInfo>>, GetInstalledAddons,
              (const quibctl::ListInstalledAddonOptions&), (override));
  MOCK_METHOD(base::Result<client::InstalledAddonDescription>, DescribeInstalledAddon,
              (const quibctl::GetInstalledAddonOptions&), (override));
  MOCK_METHOD(base::Result<std::vector<client::AvailableAddonInfo>>, GetAvailableAddons,
              (const quibctl::GetAvailableAddonsOptions&), (override));
  MOCK_METHOD(base::Result<std::vector<client::AddonObjectInfo>>, GetAddonObjects, (), (override));
  MOCK_METHOD(base::Result<client::AvailableAddonDescription>, DescribeAvailableAddon,
              (const quibctl::GetAvailableAddonOptions&), (override));
  MOCK_METHOD(base::Error, RegisterRepository, (const quibctl::RegisterRepositoryOptions&), (override));
  MOCK_METHOD(base::Error, DeleteAddonRepository, (const quibctl::DeleteAddonRepoOptions&), (override));
  MOCK_METHOD(base::Result<std::vector<client::AddonRepositoryInfo>>, GetAddonRepositories, (), (override));
  MOCK_METHOD(base::Result<apis::v1alpha1::AddonRepository>, DescribeAddonRepo,
              (const quibctl::DescribeAddonRepositoryOptions&), (override));
  MOCK_METHOD(base::Error, CreateAddonRepoInstall, (const quibctl::CreateAddonRepoInstallOptions&), (override));
  MOCK_METHOD(base::Error, DeleteAddonRepositoryInstall, (const quibctl::DeleteAddonRepoInstallOptions&), (override));
  MOCK_METHOD(base::Error, ResetInstallRepo, (const quibctl::ResetInstallRepoOptions&), (override));
  MOCK_METHOD(base::Error, UpdateRepoInstall, (const quibctl::UpdateInstallRepoOptions&), (override));
  MOCK_METHOD(base::Result<std::vector<client::InstalledAddonRepoInfo>>, GetInstalledAddonRepos, (), (override));
  MOCK_METHOD(base::Result<apis::v1alpha1::AddonRepositoryInstall>, DescribeInstalledAddonRepo,
              (const quibctl::DescribeInstalledAddonRepoOptions&), (override));
  MOCK_METHOD(base::Error, MigratePkgi, (const quibctl::MigratePkgiOptions&), (override));
  MOCK_METHOD(base::Error, SetNamespace, (std::string&), (override));
  MOCK_METHOD(base::Result<client::RegionContext>, GetCurrentRegionContext, (), (override));
};

// Sets the calls a command line is expected to make on the fake facade; a call not expected
// fails the test.
using Expect = std::function<void(FakeFacade&)>;

// If a command fails before it asks for a facade, facade_built stays false and facade_options
// keeps its defaults, so check the flag before drawing conclusions from the options.
struct Outcome {
  std::string out;
  std::string err;
  base::Error error;
  bool facade_built = false;
  quibctl::FacadeOptions facade_options;  // what the command built its facade from
};

// A home directory whose active context names a management cluster, so that commands get as
// far as building their facade.
class ActiveContextHome {
 public:
  // An inherited PLENX_CONFIG is unset so that it cannot reach the commands. The kubeconfig path
  // /k/config is only a marker that tests look for in the facade options.
  ActiveContextHome() {
    env_.Set("HOME", dir_.path());
    env_.Unset("PLENX_CONFIG");
    std::filesystem::create_directories(dir_.path() + "/.config/plenx");
    std::ofstream(dir_.path() + "/.config/plenx/config.yaml")
        << "contexts:\n- name: dev\n  clusterOpts:\n    path: /k/config\n    context: admin@mgmt\n"
           "currentContext:\n  kubernetes: dev\n";
  }
  const std::string& path() const { return dir_.path(); }

 private:
  // Must stay declared before env_: members are destroyed in reverse order, so the directory
  // object outlives the environment settings that refer to it.
  testenv::TempDir dir_;
  testenv::ScopedEnv env_;
};

// Runs args against a fresh tree whose commands get a strict fake facade with the calls of
// expect.
inline Outcome RunAddon(std::vector<std::string> args, const Expect& expect = {}) {
  // Declared before the plugin because the factory lambda holds a reference to it.
  Outcome outcome;
  auto plugin = NewAddonPlugin([&](const quibctl::FacadeOptions& options) {
    outcome.facade_built = true;
    outcome.facade_options = options;
    // StrictMock turns a call without an expectation into a test failure; a plain mock would only
    // warn.
    auto facade = std::make_unique<::testing::StrictMock<FakeFacade>>();
    // Calling an empty std::function throws, so a run without expectations skips this and leaves a
    // fake on which no call is allowed.
    if (expect) expect(*facade);
    return base::Result<std::unique_ptr<quibctl::QUIBClient>>(std::move(facade));
  });
  // ASSERT macros return void and cannot be used in a function that returns an Outcome.
  if (!plugin) std::abort();
  // The tree keeps pointers to both streams, so they must live until Execute returns; their text
  // is copied out after that.
  std::ostringstream out, err;
  (*plugin)->Cmd->SetOut(&out);
  (*plugin)->Cmd->SetErr(&err);
  (*plugin)->Cmd->SetArgs(std::move(args));
  outcome.error = (*plugin)->Execute();
  outcome.out = out.str();
  outcome.err = err.str();
  return outcome;
}

}  // namespace addon::commands::testing
