#include "commands/repository_cmd.h"

#include "commands/command_util.h"
#include "commands/dry_run_flag.h"

namespace addon::commands {
namespace {

cli::CommandPtr NewRepositoryListCmd(const Wiring& w) {
  auto opts = std::make_shared<RepositoryListOptions>();
  auto cmd = NewCommand("list", "List add-on repositories");
  cmd->Flags().StringVarP(&opts->output, "output", "o", "", kOutputHelp);
  cmd->RunE = Handle(opts, w, dispatch::RepositoryList);
  return cmd;
}

cli::CommandPtr NewRepositoryGetCmd(const Wiring& w) {
  auto opts = std::make_shared<RepositoryGetOptions>();
  auto cmd =
      NewCommand("get REPOSITORY_NAME", "Get details for an add-on repository", "Get details for an add-on repository");
  cmd->Args = cli::ExactArgs(1);
  cmd->RunE = Handle(opts, w, dispatch::RepositoryGet);
  return cmd;
}

cli::CommandPtr NewRepositoryRegisterCmd(const Wiring& w) {
  auto opts = std::make_shared<RepositoryRegisterOptions>();
  auto cmd = NewCommand("register", "Register an add-on repository");
  cmd->Flags().StringVarP(&opts->file, "file", "f", "",
                          "AddonRepository objects from which to create an add-on repository");
  cmd->Flags().BoolVarP(&opts->yes, "yes", "y", false, "Register an add-on repository without asking for confirmation");
  (void)cmd->MarkFlagRequired("file");
  AddDryRunFlag(*cmd);
  cmd->RunE = Handle(opts, w, dispatch::RepositoryRegister);
  return cmd;
}

cli::CommandPtr NewRepositoryDeleteCmd(const Wiring& w) {
  auto opts = std::make_shared<RepositoryDeleteOptions>();
  auto cmd = NewCommand("delete ADDON_REPOSITORY_NAME", "Delete an add-on repository", "Delete an add-on repository");
  cmd->Args = cli::ExactArgs(1);
  cmd->Flags().BoolVarP(&opts->yes, "yes", "y", false, "Delete add-on repository without asking for confirmation");
  AddDryRunFlag(*cmd);
  cmd->RunE = Handle(opts, w, dispatch::RepositoryDelete);
  return cmd;
}

}  // namespace

cli::CommandPtr NewRepositoryCmd(const Wiring& wiring) {
  return NewGroup("repository", "repo", "Operations for add-on repository",
                  "List, get, register and delete the add-on repository",
                  {NewRepositoryListCmd(wiring), NewRepositoryGetCmd(wiring), NewRepositoryRegisterCmd(wiring),
                   NewRepositoryDeleteCmd(wiring)});
}

}  // namespace addon::commands
