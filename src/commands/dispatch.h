// What each addon command asks of a facade and what it prints: one function per command,
// given a ready facade (each command's run function builds it, see Handle in command_util.h;
// tests pass a fake). Changing
// commands print nothing themselves: the facade logs their prompts and success messages.
#pragma once

#include <ostream>

#include "base/error.h"
#include "commands/available_cmd.h"
#include "commands/available_releases_cmd.h"
#include "commands/install_cmd.h"
#include "commands/repository_cmd.h"
#include "commands/repository_install_cmd.h"
#include "quibctl/quibctl.h"

namespace addon::commands::dispatch {

using quibctl::QUIBClient;

base::Error RepositoryList(QUIBClient& facade, const RepositoryListOptions& options, std::ostream& out);
base::Error RepositoryGet(QUIBClient& facade, const RepositoryGetOptions& options, std::ostream& out);
base::Error RepositoryRegister(QUIBClient& facade, const RepositoryRegisterOptions& options);
base::Error RepositoryDelete(QUIBClient& facade, const RepositoryDeleteOptions& options);

base::Error RepositoryInstallList(QUIBClient& facade, const RepositoryInstallListOptions& options, std::ostream& out);
base::Error RepositoryInstallGet(QUIBClient& facade, const RepositoryInstallGetOptions& options, std::ostream& out);
base::Error RepositoryInstallUpdate(QUIBClient& facade, const RepositoryInstallUpdateOptions& options);
base::Error RepositoryInstallReset(QUIBClient& facade, const RepositoryInstallResetOptions& options);
base::Error RepositoryInstallCreate(QUIBClient& facade, const RepositoryInstallCreateOptions& options);
base::Error RepositoryInstallDelete(QUIBClient& facade, const RepositoryInstallDeleteOptions& options);

base::Error AvailableList(QUIBClient& facade, const AvailableListOptions& options, std::ostream& out);
base::Error AvailableGet(QUIBClient& facade, const AvailableGetOptions& options, std::ostream& out);

base::Error InstallGet(QUIBClient& facade, const InstallGetOptions& options, std::ostream& out);
base::Error InstallList(QUIBClient& facade, const InstallListOptions& options, std::ostream& out);
base::Error InstallDelete(QUIBClient& facade, const InstallDeleteOptions& options);
base::Error InstallCreate(QUIBClient& facade, const InstallCreateOptions& options);
// The diff of --diff goes to out.
base::Error InstallUpdate(QUIBClient& facade, const InstallUpdateOptions& options, std::ostream& out);
base::Error InstallMigrate(QUIBClient& facade, const InstallMigrateOptions& options);

base::Error AvailableReleasesList(QUIBClient& facade, const AvailableReleasesListOptions& options, std::ostream& out);
base::Error AvailableReleasesGet(QUIBClient& facade, const AvailableReleasesGetOptions& options, std::ostream& out);

}  // namespace addon::commands::dispatch
