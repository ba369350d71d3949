#include "commands/repository_install_cmd.h"

#include "commands/command_util.h"
#include "commands/dry_run_flag.h"

namespace addon::commands {
namespace {

cli::CommandPtr NewRepositoryInstallListCmd(const Wiring& w) {
  auto opts = std::make_shared<RepositoryInstallListOptions>();
  auto cmd = NewCommand("list", "List installed add-on repositories");
  cmd->Flags().StringVarP(&opts->output, "output", "o", "", kOutputHelp);
  cmd->RunE = Handle(opts, w, dispatch::RepositoryInstallList);
  return cmd;
}

cli::CommandPtr NewRepositoryInstallGetCmd(const Wiring& w) {
  auto opts = std::make_shared<RepositoryInstallGetOptions>();
  auto cmd = NewCommand("get INSTALL_REPOSITORY_NAME", "Get details for an installed add-on repository",
                        "Get details for an installed add-on repository");
  cmd->Args = cli::ExactArgs(1);
  cmd->RunE = Handle(opts, w, dispatch::RepositoryInstallGet);
  return cmd;
}

cli::CommandPtr NewRepositoryInstallUpdateCmd(const Wiring& w) {
  auto opts = std::make_shared<RepositoryInstallUpdateOptions>();
  auto cmd = NewCommand("update AddonRepositoryInstallName", "Update an installed add-on repository");
  cmd->Args = cli::ExactArgs(1);
  cmd->Flags().StringVarP(&opts->addon_repository_name, "addon-repository-name", "", "", "Set AddonRepository name");
  cmd->Flags().BoolVarP(&opts->yes, "yes", "y", false,
                        "Update an AddonRepositoryInstall without asking for confirmation");
  AddDryRunFlag(*cmd);
  cmd->RunE = Handle(opts, w, dispatch::RepositoryInstallUpdate);
  return cmd;
}

cli::CommandPtr NewRepositoryInstallResetCmd(const Wiring& w) {
  auto opts = std::make_shared<RepositoryInstallResetOptions>();
  auto cmd = NewCommand("reset AddonRepositoryInstallName", "Reset an installed add-on repository");
  cmd->Args = cli::ExactArgs(1);
  cmd->Flags().BoolVarP(&opts->yes, "yes", "y", false,
                        "Reset an AddonRepositoryInstall without asking for confirmation");
  AddDryRunFlag(*cmd);
  cmd->RunE = Handle(opts, w, dispatch::RepositoryInstallReset);
  return cmd;
}

cli::CommandPtr NewRepositoryInstallCreateCmd(const Wiring& w) {
  auto opts = std::make_shared<RepositoryInstallCreateOptions>();
  auto cmd = NewCommand("create ADDON_REPOSITORY_INSTALL_NAME --addon-repository-name REPOSITORY_NAME",
                        "Create an add-on repository install", "Create an add-on repository install");
  cmd->Args = cli::ExactArgs(1);
  cmd->Flags().StringVarP(&opts->addon_repository_name, "addon-repository-name", "", "",
                          "Name of the source add-on repository (required)");
  cmd->Flags().BoolVarP(&opts->yes, "yes", "y", false,
                        "Create add-on repository install without asking for confirmation");
  (void)cmd->MarkFlagRequired("addon-repository-name");
  AddDryRunFlag(*cmd);
  cmd->RunE = Handle(opts, w, dispatch::RepositoryInstallCreate);
  return cmd;
}

cli::CommandPtr NewRepositoryInstallDeleteCmd(const Wiring& w) {
  auto opts = std::make_shared<RepositoryInstallDeleteOptions>();
  auto cmd = NewCommand("delete ADDON_REPOSITORY_INSTALL_NAME", "Delete an add-on repository install",
                        "Delete an add-on repository install");
  cmd->Args = cli::ExactArgs(1);
  cmd->Flags().BoolVarP(&opts->yes, "yes", "y", false,
                        "Delete add-on repository install without asking for confirmation");
  AddDryRunFlag(*cmd);
  cmd->RunE = Handle(opts, w, dispatch::RepositoryInstallDelete);
  return cmd;
}

}  // namespace

cli::CommandPtr NewRepositoryInstallCmd(const Wiring& wiring) {
  return NewGroup("repository-install", "repo-install", "Operations for installed add-on repositories",
                  "Create, list, get, update, reset, and delete the installed add-on repositories",
                  {NewRepositoryInstallListCmd(wiring), NewRepositoryInstallGetCmd(wiring),
                   NewRepositoryInstallUpdateCmd(wiring), NewRepositoryInstallResetCmd(wiring),
                   NewRepositoryInstallCreateCmd(wiring), NewRepositoryInstallDeleteCmd(wiring)});
}

}  // namespace addon::commands
