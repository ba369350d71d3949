// Helpers of the facade tests: a scratch directory, environment overrides restored after the
// test, the logger reset to its start-up state with its console captured, and a fake addon
// client that records every call.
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

#include "base/error.h"
#include "common/test_env.h"
#include "log/logger.h"
#include "quibctl/addon_client.h"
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

// An addon client that records what it is asked and answers what the test set up. Every call
// writes one entry through the operations logger first, as the real client's operations do,
// so that the audit log has something to keep.
class FakeAddonClient final : public AddonClient {
 public:
  struct State {
    std::vector<std::string> calls;
    base::Error error;  // returned by every changing operation
    std::optional<client::CreateAddonInstallOptions> create;
    std::optional<client::UpdateAddonInstallOptions> update;
    std::optional<client::InstalledAddonOptions> remove;
    std::optional<client::GetAvailableAddonOptions> list_available;
    std::optional<client::DescribeAvalAddonOptions> describe_available;
    std::optional<client::ListInstalledAddonOptions> list_installed;
    std::optional<client::DescribeInstalledAddonOptions> describe_installed;
    std::optional<client::RegisterRepositoryOptions> register_repository;
    std::optional<client::DeleteAddonRepositoryOptions> delete_repository;
    std::optional<client::DescribeAddonRepositoryOptions> describe_repository;
    std::optional<client::CreateARIOptions> create_ari;
    std::optional<client::DeleteARIOptions> delete_ari;
    std::optional<client::DescribeInstalledRepoOptions> describe_ari;
    std::optional<client::ResetRepositoryInstallOptions> reset_ari;
    std::optional<client::UpdateRepositoryInstallOptions> update_ari;
    std::optional<client::MigratePKGIOptions> migrate;
    std::vector<client::AvailableAddonInfo> available;
    std::vector<client::AddonObjectInfo> objects;
    std::vector<client::InstalledAddonInfo> installed;
    std::vector<client::AddonRepositoryInfo> repositories;
    std::vector<client::InstalledAddonRepoInfo> repository_installs;
    // What the audit file held when the client was called (read by the changing operations).
    std::optional<std::string> audit_at_call;
    client::Duration timeout{30000};
  };

  explicit FakeAddonClient(std::shared_ptr<State> state) : s_(std::move(state)) {}

  localconfig::quibconfigreaderwriter::StorePtr QUIBConfigReaderWriter() const override { return nullptr; }
  void ConfigureTimeout(client::Duration timeout) override { s_->timeout = timeout; }
  base::Result<client::RegionContext> GetCurrentRegionContext() const override {
    return base::Fail(base::Error("no region context"));
  }

  base::Error CreateAddonInstall(client::CreateAddonInstallOptions o) const override {
    s_->create = o;
    return Change("CreateAddonInstall");
  }
  base::Error UpdateAddonInstall(client::UpdateAddonInstallOptions o) const override {
    s_->update = o;
    return Change("UpdateAddonInstall");
  }
  base::Error DeleteInstalledAddon(client::InstalledAddonOptions o) const override {
    s_->remove = o;
    return Change("DeleteInstalledAddon");
  }
  base::Result<std::vector<client::AvailableAddonInfo>> ListAvailableAddons(
      client::GetAvailableAddonOptions o) const override {
    s_->list_available = o;
    return Query("ListAvailableAddons", s_->available);
  }
  base::Result<std::vector<client::AddonObjectInfo>> ListAddonObjects() const override {
    return Query("ListAddonObjects", s_->objects);
  }
  base::Result<client::AvailableAddonDescription> DescribeAvalAddon(client::DescribeAvalAddonOptions o) const override {
    s_->describe_available = o;
    client::AvailableAddonDescription d;
    d.release.metadata.name = "release-of-" + o.Name;
    d.default_values = "key: value\n";
    return Query("DescribeAvalAddon", d);
  }
  base::Result<std::vector<client::InstalledAddonInfo>> ListInstalledAddons(
      client::ListInstalledAddonOptions o) const override {
    s_->list_installed = o;
    return Query("ListInstalledAddons", s_->installed);
  }
  base::Result<client::InstalledAddonDescription> DescribeInstalledAddon(
      client::DescribeInstalledAddonOptions o) const override {
    s_->describe_installed = o;
    client::InstalledAddonDescription d;
    d.cluster_addon.metadata.name = o.ClusterName + "-" + o.AddonName;
    return Query("DescribeInstalledAddon", d);
  }
  base::Error RegisterAddonRepository(client::RegisterRepositoryOptions o) const override {
    s_->register_repository = o;
    return Change("RegisterAddonRepository");
  }
  base::Error DeleteAddonRepository(client::DeleteAddonRepositoryOptions o) const override {
    s_->delete_repository = o;
    return Change("DeleteAddonRepository");
  }
  base::Result<std::vector<client::AddonRepositoryInfo>> ListAddonRepositories() const override {
    return Query("ListAddonRepositories", s_->repositories);
  }
  base::Result<apis::v1alpha1::AddonRepository> DescribeAddonRepository(
      client::DescribeAddonRepositoryOptions o) const override {
    s_->describe_repository = o;
    apis::v1alpha1::AddonRepository r;
    r.metadata.name = o.Name;
    return Query("DescribeAddonRepository", r);
  }
  base::Error CreateAddonRepoInstall(client::CreateARIOptions o) const override {
    s_->create_ari = o;
    return Change("CreateAddonRepoInstall");
  }
  base::Error DeleteAddonRepositoryInstall(client::DeleteARIOptions o) const override {
    s_->delete_ari = o;
    return Change("DeleteAddonRepositoryInstall");
  }
  base::Result<std::vector<client::InstalledAddonRepoInfo>> ListInstalledAddonRepos() const override {
    return Query("ListInstalledAddonRepos", s_->repository_installs);
  }
  base::Result<apis::v1alpha1::AddonRepositoryInstall> DescribeInstalledRepo(
      client::DescribeInstalledRepoOptions o) const override {
    s_->describe_ari = o;
    apis::v1alpha1::AddonRepositoryInstall r;
    r.metadata.name = o.Name;
    return Query("DescribeInstalledRepo", r);
  }
  base::Error ResetRepositoryInstall(client::ResetRepositoryInstallOptions o) const override {
    s_->reset_ari = o;
    return Change("ResetRepositoryInstall");
  }
  base::Error UpdateRepositoryInstall(client::UpdateRepositoryInstallOptions o) const override {
    s_->update_ari = o;
    return Change("UpdateRepositoryInstall");
  }
  base::Error MigratePackageInstall(client::MigratePKGIOptions o) const override {
    s_->migrate = o;
    return Change("MigratePackageInstall");
  }

 private:
  base::Error Change(const std::string& name) const {
    s_->calls.push_back(name);
    log::V(6).Infof("fake client: %s", name);
    const std::string& audit = log::ProcessWriter().audit_file();
    s_->audit_at_call = audit.empty() ? std::nullopt : Slurp(audit);
    return s_->error;
  }
  template <typename T>
  base::Result<T> Query(const std::string& name, T value) const {
    s_->calls.push_back(name);
    if (s_->error) return base::Fail(s_->error);
    return value;
  }

  std::shared_ptr<State> s_;
};

// A facade over a fake client, reading answers from in and writing prompts to the logger's
// captured standard error (so prompts and messages appear in the order they were written).
inline std::unique_ptr<quibctl> FakeFacade(const std::string& config_dir, std::shared_ptr<FakeAddonClient::State> state,
                                           std::istream& in, std::ostream& err) {
  quibctl::Parts parts;
  parts.configDir = config_dir;
  parts.appConfig.QUIBConfigDir = config_dir;
  parts.quibClient = std::make_unique<FakeAddonClient>(std::move(state));
  parts.quibConfigPathsClient = localconfig::quibconfigpaths::New(config_dir);
  parts.in = &in;
  parts.err = &err;
  return std::make_unique<quibctl>(std::move(parts));
}

}  // namespace addon::quibctl::testing
