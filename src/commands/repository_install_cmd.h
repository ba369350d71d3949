// `addon repository-install`: list, get, update, reset, create and delete repository installs.
#pragma once

#include <string>

#include "cli/command.h"
#include "commands/simple_options.h"

namespace addon::commands {

struct Wiring;

using RepositoryInstallListOptions = OutputListOptions;
using RepositoryInstallGetOptions = NamedOptions;                       // INSTALL_REPOSITORY_NAME
using RepositoryInstallUpdateOptions = RepositoryInstallSourceOptions;  // AddonRepositoryInstallName
using RepositoryInstallResetOptions = NamedChangeOptions;               // AddonRepositoryInstallName
using RepositoryInstallCreateOptions = RepositoryInstallSourceOptions;  // ADDON_REPOSITORY_INSTALL_NAME
using RepositoryInstallDeleteOptions = NamedChangeOptions;              // ADDON_REPOSITORY_INSTALL_NAME

cli::CommandPtr NewRepositoryInstallCmd(const Wiring& wiring);

}  // namespace addon::commands
