// Runs the addon tree in-process with handlers that record which command ran.
#pragma once

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "commands/addon_cmd.h"

namespace addon::commands::testing {

inline const bool kColourOff = (setenv("NO_COLOR", "1", 1), true);

inline void ClearInvocationEnv() {
  unsetenv("PLENX_CLI_INVOKED_GROUP");
  unsetenv("PLENX_CLI_INVOKED_COMMAND");
  unsetenv("PLENX_CLI_COMMAND_MAPPED_FROM");
}

// Every handler records its command words in *called and succeeds.
inline std::shared_ptr<HandlerTable> RecordingTable(std::shared_ptr<std::string> called) {
  auto t = std::make_shared<HandlerTable>();
  auto rec = [called](const char* name) {
    return [called, name](const auto&, const RootOptions&, std::ostream&, std::ostream&) {
      *called = name;
      return base::Error();
    };
  };
  t->repository_list = rec("repository list");
  t->repository_get = rec("repository get");
  t->repository_register = rec("repository register");
  t->repository_delete = rec("repository delete");
  t->repository_install_list = rec("repository-install list");
  t->repository_install_get = rec("repository-install get");
  t->repository_install_update = rec("repository-install update");
  t->repository_install_reset = rec("repository-install reset");
  t->repository_install_create = rec("repository-install create");
  t->repository_install_delete = rec("repository-install delete");
  t->available_list = rec("available list");
  t->available_get = rec("available get");
  t->install_get = rec("install get");
  t->install_list = rec("install list");
  t->install_delete = rec("install delete");
  t->install_create = rec("install create");
  t->install_update = rec("install update");
  t->install_migrate = rec("install migrate");
  t->available_releases_list = rec("available-releases list");
  t->available_releases_get = rec("available-releases get");
  return t;
}

struct Outcome {
  std::string out;
  std::string err;
  base::Error error;
  std::string called;
};

// Runs args against a fresh tree; table defaults to the recording one.
inline Outcome RunAddon(std::vector<std::string> args, std::shared_ptr<HandlerTable> table = nullptr) {
  auto called = std::make_shared<std::string>();
  if (!table) table = RecordingTable(called);
  auto plugin = NewAddonPlugin(table);
  if (!plugin) std::abort();
  std::ostringstream out, err;
  (*plugin)->Cmd->SetOut(&out);
  (*plugin)->Cmd->SetErr(&err);
  (*plugin)->Cmd->SetArgs(std::move(args));
  base::Error error = (*plugin)->Execute();
  return {out.str(), err.str(), error, *called};
}

}  // namespace addon::commands::testing
