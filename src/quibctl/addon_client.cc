/*
 * Puts a concrete QuibClient behind the AddonClient interface, so that callers depend on the
 * interface alone. WrapQuibClient moves the client into an adapter and returns it as the
 * interface; each call is then handed to the same-named method of the held client, and its result
 * or error comes back unchanged. The adapter adds no checks, retries or state of its own.
 */
#include "quibctl/addon_client.h"

#include <utility>

namespace addon::quibctl {
namespace {

// To extend the interface, add a forwarding method here as well. The override marks turn a
// signature that no longer matches the interface into a compile error.
class QuibClientAdapter final : public AddonClient {
 public:
  // Takes the client by value and moves it in, so the adapter owns it and a caller may pass a
  // temporary.
  explicit QuibClientAdapter(client::QuibClient quib_client) : c_(std::move(quib_client)) {}

  localconfig::quibconfigreaderwriter::StorePtr QUIBConfigReaderWriter() const override {
    return c_.QUIBConfigReaderWriter();
  }
  // Not const, unlike the other methods, because it goes to a call that may change the held
  // client. A caller with only a const AddonClient cannot set the timeout.
  void ConfigureTimeout(client::Duration timeout) override { c_.ConfigureTimeout(timeout); }
  base::Result<client::RegionContext> GetCurrentRegionContext() const override { return c_.GetCurrentRegionContext(); }

  // Options arrive by value and are moved on, here and in the methods below, so the adapter must
  // not read them after the call.
  base::Error CreateAddonInstall(client::CreateAddonInstallOptions o) const override {
    return c_.CreateAddonInstall(std::move(o));
  }
  base::Error UpdateAddonInstall(client::UpdateAddonInstallOptions o) const override {
    return c_.UpdateAddonInstall(std::move(o));
  }
  base::Error DeleteInstalledAddon(client::InstalledAddonOptions o) const override {
    return c_.DeleteInstalledAddon(std::move(o));
  }

  base::Result<std::vector<client::AvailableAddonInfo>> ListAvailableAddons(
      client::GetAvailableAddonOptions o) const override {
    return c_.ListAvailableAddons(std::move(o));
  }
  base::Result<std::vector<client::AddonObjectInfo>> ListAddonObjects() const override { return c_.ListAddonObjects(); }
  base::Result<client::AvailableAddonDescription> DescribeAvalAddon(client::DescribeAvalAddonOptions o) const override {
    return c_.DescribeAvalAddon(std::move(o));
  }
  base::Result<std::vector<client::InstalledAddonInfo>> ListInstalledAddons(
      client::ListInstalledAddonOptions o) const override {
    return c_.ListInstalledAddons(std::move(o));
  }
  base::Result<client::InstalledAddonDescription> DescribeInstalledAddon(
      client::DescribeInstalledAddonOptions o) const override {
    return c_.DescribeInstalledAddon(std::move(o));
  }

  base::Error RegisterAddonRepository(client::RegisterRepositoryOptions o) const override {
    return c_.RegisterAddonRepository(std::move(o));
  }
  base::Error DeleteAddonRepository(client::DeleteAddonRepositoryOptions o) const override {
    return c_.DeleteAddonRepository(std::move(o));
  }
  base::Result<std::vector<client::AddonRepositoryInfo>> ListAddonRepositories() const override {
    return c_.ListAddonRepositories();
  }
  base::Result<apis::v1alpha1::AddonRepository> DescribeAddonRepository(
      client::DescribeAddonRepositoryOptions o) const override {
    return c_.DescribeAddonRepository(std::move(o));
  }
  base::Error CreateAddonRepoInstall(client::CreateARIOptions o) const override {
    return c_.CreateAddonRepoInstall(std::move(o));
  }
  base::Error DeleteAddonRepositoryInstall(client::DeleteARIOptions o) const override {
    return c_.DeleteAddonRepositoryInstall(std::move(o));
  }
  base::Result<std::vector<client::InstalledAddonRepoInfo>> ListInstalledAddonRepos() const override {
    return c_.ListInstalledAddonRepos();
  }
  base::Result<apis::v1alpha1::AddonRepositoryInstall> DescribeInstalledRepo(
      client::DescribeInstalledRepoOptions o) const override {
    return c_.DescribeInstalledRepo(std::move(o));
  }
  base::Error ResetRepositoryInstall(client::ResetRepositoryInstallOptions o) const override {
    return c_.ResetRepositoryInstall(std::move(o));
  }
  base::Error UpdateRepositoryInstall(client::UpdateRepositoryInstallOptions o) const override {
    return c_.UpdateRepositoryInstall(std::move(o));
  }

  base::Error MigratePackageInstall(client::MigratePKGIOptions o) const override {
    return c_.MigratePackageInstall(std::move(o));
  }

 private:
  // Held by value, so it lives exactly as long as the adapter. The const methods see it as const
  // and can call only its const members.
  client::QuibClient c_;
};

}  // namespace

// The only way to obtain the adapter, whose type is local to this file; the caller owns the
// result.
std::unique_ptr<AddonClient> WrapQuibClient(client::QuibClient quib_client) {
  return std::make_unique<QuibClientAdapter>(std::move(quib_client));
}

}  // namespace addon::quibctl
