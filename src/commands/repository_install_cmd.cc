/*
 * Assembles the command group for installed add-on repositories from six subcommands, each bound
 * to its own dispatch function. List, get, reset and delete come from shared factories; update and
 * create are built here because they also take the source repository's name. Those two fill the
 * same kind of options record and define their flags before SetChangingHandler ties the record to
 * its dispatch function.
 */
#include "commands/repository_install_cmd.h"

#include "commands/command_util.h"

namespace addon::commands {
namespace {

cli::CommandPtr NewRepositoryInstallUpdateCmd(const Wiring& w) {
  auto opts = std::make_shared<RepositoryInstallUpdateOptions>();
  auto cmd = NewNamedCommand("update AddonRepositoryInstallName", "Update an installed add-on repository");
  // Not marked required, unlike the same flag of create: an update without it is not stopped for
  // the missing flag, and addon_repository_name then keeps its empty default.
  cmd->Flags().StringVarP(&opts->addon_repository_name, "addon-repository-name", "", "", "Set AddonRepository name");
  AddYesFlag(*cmd, opts->yes, "Update an AddonRepositoryInstall without asking for confirmation");
  SetChangingHandler(*cmd, opts, w, dispatch::RepositoryInstallUpdate);
  return cmd;
}

cli::CommandPtr NewRepositoryInstallCreateCmd(const Wiring& w) {
  auto opts = std::make_shared<RepositoryInstallCreateOptions>();
  auto cmd = NewNamedCommand("create ADDON_REPOSITORY_INSTALL_NAME --addon-repository-name REPOSITORY_NAME",
                             "Create an add-on repository install", "Create an add-on repository install");
  // The flag has to be defined before MarkFlagRequired looks it up by name. That call's result is
  // discarded, so the two spellings must be kept the same.
  cmd->Flags().StringVarP(&opts->addon_repository_name, "addon-repository-name", "", "",
                          "Name of the source add-on repository (required)");
  AddYesFlag(*cmd, opts->yes, "Create add-on repository install without asking for confirmation");
  (void)cmd->MarkFlagRequired("addon-repository-name");
  SetChangingHandler(*cmd, opts, w, dispatch::RepositoryInstallCreate);
  return cmd;
}

}  // namespace

cli::CommandPtr NewRepositoryInstallCmd(const Wiring& wiring) {
  return NewGroup("repository-install", "repo-install", "Operations for installed add-on repositories",
                  "Create, list, get, update, reset, and delete the installed add-on repositories",
                  {NewOutputListCmd("List installed add-on repositories", wiring, dispatch::RepositoryInstallList),
                   NewNamedGetCmd("get INSTALL_REPOSITORY_NAME", "Get details for an installed add-on repository",
                                  wiring, dispatch::RepositoryInstallGet),
                   NewRepositoryInstallUpdateCmd(wiring),
                   NewNamedChangeCmd("reset AddonRepositoryInstallName", "Reset an installed add-on repository", "",
                                     "Reset an AddonRepositoryInstall without asking for confirmation", wiring,
                                     dispatch::RepositoryInstallReset),
                   NewRepositoryInstallCreateCmd(wiring),
                   NewNamedChangeCmd("delete ADDON_REPOSITORY_INSTALL_NAME", "Delete an add-on repository install",
                                     "Delete an add-on repository install",
                                     "Delete add-on repository install without asking for confirmation", wiring,
                                     dispatch::RepositoryInstallDelete)});
}

}  // namespace addon::commands
