// Add-on repositories (AddonRepository: where add-on packages come from) and repository
// installs (AddonRepositoryInstall: the request that a repository be made available to the
// workload clusters). Everything lives in the public add-on namespace of the management
// cluster. These are the forms that take a ready cluster client; the QuibClient methods make
// the client and call them.
#pragma once

#include <string>
#include <vector>

#include "apis/v1alpha1.h"
#include "base/error.h"
#include "client/records.h"
#include "client/row_warnings.h"
#include "clusterclient/client.h"
#include "clusterclient/poller.h"

namespace addon::client {

// Waits of the repository operations.
inline constexpr clusterclient::PollOptions kRepositoryPoll{clusterclient::Duration(10000),
                                                            clusterclient::Duration(300000)};
// How long a new repository install may take to show up.
inline constexpr clusterclient::Duration kRepositoryInstallCreateTimeout{60000};

// Reads the repository definition file, creates the AddonRepository it describes and waits
// until the repository named in options exists.
base::Error RegisterAddonRepositoryWithClusterClient(clusterclient::Client& client,
                                                     const RegisterRepositoryOptions& options);
// Deletes the repository and waits until it is gone.
base::Error DeleteAddonRepositoryWithClient(clusterclient::Client& client, const DeleteAddonRepositoryOptions& options);
base::Result<std::vector<AddonRepositoryInfo>> GetAddonRepositoryObjects(
    clusterclient::Client& client, const clusterclient::ListOptions& list_options);
base::Result<apis::v1alpha1::AddonRepository> DescribeAddonRepositoryWithClient(
    clusterclient::Client& client, const DescribeAddonRepositoryOptions& options);

// Creates an install of an existing repository and waits until it can be read.
base::Error CreateAddonRepoInstallWithClient(clusterclient::Client& client, const CreateARIOptions& options);
// Deletes an install and waits until it is gone.
base::Error DeleteARIWithClient(clusterclient::Client& client, const DeleteARIOptions& options);
base::Result<std::vector<InstalledAddonRepoInfo>> GetInstalledAddonRepoObjects(
    clusterclient::Client& client, const clusterclient::ListOptions& list_options);
base::Result<apis::v1alpha1::AddonRepositoryInstall> DescribeInstalledRepoWithClient(
    clusterclient::Client& client, const DescribeInstalledRepoOptions& options);
// Removes the user-change marker of an install that the user pointed elsewhere.
base::Error ResetRepositoryInstallWithClient(clusterclient::Client& client,
                                             const ResetRepositoryInstallOptions& options);
// Points an install to another repository; the platform's own install also gets the
// user-change marker.
base::Error UpdateRepositoryInstallWithClient(clusterclient::Client& client,
                                              const UpdateRepositoryInstallOptions& options);

// Polls (every 10 s, up to timeout) until the install can be read.
base::Error WaitForAddonRepositoryInstall(clusterclient::Client& client, const std::string& name,
                                          const std::string& namespace_, clusterclient::Duration timeout);
apis::v1alpha1::AddonRepositoryInstall composeAddonRepositoryInstallObject(const std::string& name,
                                                                           const std::string& repository_name);
// "True", "False", "Unknown" from the first "Ready" condition, or "NotReady" (with a warning,
// which goes to warnings when given, else to the log at once).
std::string GetRepositoryInstallStatus(const apis::v1alpha1::AddonRepositoryInstall& install,
                                       RowWarnings* warnings = nullptr);
// True for the platform's own install (managed-by label "ruvo").
bool CheckDefaultAddonRepository(const apis::v1alpha1::AddonRepositoryInstall& install);

// The value of the managed-by label on the platform's own repository install.
inline constexpr const char* kPlatformManagedValue = "ruvo";

}  // namespace addon::client
