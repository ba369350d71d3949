// What the facade needs of the addon client, as an interface: the real one forwards to a
// QuibClient, and the facade's tests replace it to watch exactly which client call an
// operation makes and with what.
#pragma once

#include <memory>
#include <vector>

#include "apis/v1alpha1.h"
#include "base/error.h"
#include "client/quib_client.h"
#include "client/records.h"
#include "localconfig/settings_client.h"

namespace addon::quibctl {

// An operation that can only succeed or fail returns a base::Error, which tests true when
// something went wrong; one that fetches data returns a base::Result holding either the value or
// the error. A method added here as pure virtual has to be implemented in the wrapper and in each
// test double, or those classes stay abstract and cannot be created.
class AddonClient {
 public:
  // WrapQuibClient hands out a unique_ptr to this base class, so deletion goes through the base
  // and needs a virtual destructor.
  virtual ~AddonClient() = default;

  virtual localconfig::quibconfigreaderwriter::StorePtr QUIBConfigReaderWriter() const = 0;
  // Not const, unlike the other operations: it alters the client it is called on, so it cannot be
  // reached through a const reference.
  virtual void ConfigureTimeout(client::Duration timeout) = 0;
  virtual base::Result<client::RegionContext> GetCurrentRegionContext() const = 0;

  // The options structs are taken by value, so an implementation owns its request and may move
  // from it, while the caller may keep its own copy or move it in.
  virtual base::Error CreateAddonInstall(client::CreateAddonInstallOptions options) const = 0;
  virtual base::Error UpdateAddonInstall(client::UpdateAddonInstallOptions options) const = 0;
  virtual base::Error DeleteInstalledAddon(client::InstalledAddonOptions options) const = 0;

  virtual base::Result<std::vector<client::AvailableAddonInfo>> ListAvailableAddons(
      client::GetAvailableAddonOptions options) const = 0;
  // Takes no options, so a caller that wants fewer objects or a certain order has to filter or
  // sort the result.
  virtual base::Result<std::vector<client::AddonObjectInfo>> ListAddonObjects() const = 0;
  virtual base::Result<client::AvailableAddonDescription> DescribeAvalAddon(
      client::DescribeAvalAddonOptions options) const = 0;
  virtual base::Result<std::vector<client::InstalledAddonInfo>> ListInstalledAddons(
      client::ListInstalledAddonOptions options) const = 0;
  virtual base::Result<client::InstalledAddonDescription> DescribeInstalledAddon(
      client::DescribeInstalledAddonOptions options) const = 0;

  virtual base::Error RegisterAddonRepository(client::RegisterRepositoryOptions options) const = 0;
  virtual base::Error DeleteAddonRepository(client::DeleteAddonRepositoryOptions options) const = 0;
  virtual base::Result<std::vector<client::AddonRepositoryInfo>> ListAddonRepositories() const = 0;
  virtual base::Result<apis::v1alpha1::AddonRepository> DescribeAddonRepository(
      client::DescribeAddonRepositoryOptions options) const = 0;
  virtual base::Error CreateAddonRepoInstall(client::CreateARIOptions options) const = 0;
  virtual base::Error DeleteAddonRepositoryInstall(client::DeleteARIOptions options) const = 0;
  virtual base::Result<std::vector<client::InstalledAddonRepoInfo>> ListInstalledAddonRepos() const = 0;
  virtual base::Result<apis::v1alpha1::AddonRepositoryInstall> DescribeInstalledRepo(
      client::DescribeInstalledRepoOptions options) const = 0;
  virtual base::Error ResetRepositoryInstall(client::ResetRepositoryInstallOptions options) const = 0;
  virtual base::Error UpdateRepositoryInstall(client::UpdateRepositoryInstallOptions options) const = 0;

  virtual base::Error MigratePackageInstall(client::MigratePKGIOptions options) const = 0;
};

// The AddonClient over a QuibClient.
std::unique_ptr<AddonClient> WrapQuibClient(client::QuibClient quib_client);

}  // namespace addon::quibctl
