// `addon repository`: list, get, register and delete add-on repositories.
#pragma once

#include <string>

#include "cli/command.h"
#include "commands/simple_options.h"

namespace addon::commands {

struct Wiring;

using RepositoryListOptions = OutputListOptions;
using RepositoryGetOptions = NamedOptions;  // REPOSITORY_NAME

struct RepositoryRegisterOptions {
  std::string file;  // --file
  bool yes = false;  // --yes
};

using RepositoryDeleteOptions = NamedChangeOptions;  // ADDON_REPOSITORY_NAME

cli::CommandPtr NewRepositoryCmd(const Wiring& wiring);

}  // namespace addon::commands
