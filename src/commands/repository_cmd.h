// `addon repository`: list, get, register and delete add-on repositories.
#pragma once

#include <string>

#include "cli/command.h"

namespace addon::commands {

struct Wiring;

struct RepositoryListOptions {
  std::string output;  // --output
};

struct RepositoryGetOptions {
  std::string name;  // REPOSITORY_NAME
};

struct RepositoryRegisterOptions {
  std::string file;  // --file
  bool yes = false;  // --yes
};

struct RepositoryDeleteOptions {
  std::string name;  // ADDON_REPOSITORY_NAME
  bool yes = false;  // --yes
};

cli::CommandPtr NewRepositoryCmd(const Wiring& wiring);

}  // namespace addon::commands
