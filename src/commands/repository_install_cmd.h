// `addon repository-install`: list, get, update, reset, create and delete repository installs.
#pragma once

#include <string>

#include "cli/command.h"

namespace addon::commands {

struct Wiring;

struct RepositoryInstallListOptions {
  std::string output;  // --output
};

struct RepositoryInstallGetOptions {
  std::string name;  // INSTALL_REPOSITORY_NAME
};

struct RepositoryInstallUpdateOptions {
  std::string name;                   // AddonRepositoryInstallName
  std::string addon_repository_name;  // --addon-repository-name
  bool yes = false;                   // --yes
};

struct RepositoryInstallResetOptions {
  std::string name;  // AddonRepositoryInstallName
  bool yes = false;  // --yes
};

struct RepositoryInstallCreateOptions {
  std::string name;                   // ADDON_REPOSITORY_INSTALL_NAME
  std::string addon_repository_name;  // --addon-repository-name
  bool yes = false;                   // --yes
};

struct RepositoryInstallDeleteOptions {
  std::string name;  // ADDON_REPOSITORY_INSTALL_NAME
  bool yes = false;  // --yes
};

cli::CommandPtr NewRepositoryInstallCmd(const Wiring& wiring);

}  // namespace addon::commands
