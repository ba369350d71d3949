/*
 * Assembles the command group for add-on repositories: NewGroup receives four subcommands, each
 * bound to its own dispatch function. Three come from shared factories for commands that take a
 * name or only an output flag, while register is built here because it takes a file. The Wiring
 * reference is passed on to every subcommand.
 */
#include "commands/repository_cmd.h"

#include "commands/command_util.h"

namespace addon::commands {
namespace {

cli::CommandPtr NewRepositoryRegisterCmd(const Wiring& w) {
  // The flags write through raw pointers into this record, so it is held by a shared_ptr, which
  // SetChangingHandler also receives, instead of living on this function's stack.
  auto opts = std::make_shared<RepositoryRegisterOptions>();
  auto cmd = NewCommand("register", "Register an add-on repository");
  cmd->Flags().StringVarP(&opts->file, "file", "f", "",
                          "AddonRepository objects from which to create an add-on repository");
  AddYesFlag(*cmd, opts->yes, "Register an add-on repository without asking for confirmation");
  (void)cmd->MarkFlagRequired("file");
  SetChangingHandler(*cmd, opts, w, dispatch::RepositoryRegister);
  return cmd;
}

}  // namespace

cli::CommandPtr NewRepositoryCmd(const Wiring& wiring) {
  return NewGroup(
      "repository", "repo", "Operations for add-on repository", "List, get, register and delete the add-on repository",
      {NewOutputListCmd("List add-on repositories", wiring, dispatch::RepositoryList),
       NewNamedGetCmd("get REPOSITORY_NAME", "Get details for an add-on repository", wiring, dispatch::RepositoryGet),
       NewRepositoryRegisterCmd(wiring),
       NewNamedChangeCmd("delete ADDON_REPOSITORY_NAME", "Delete an add-on repository", "Delete an add-on repository",
                         "Delete add-on repository without asking for confirmation", wiring,
                         dispatch::RepositoryDelete)});
}

}  // namespace addon::commands
