// The work behind each `addon` sub-command: one function per command, called by the command's
// handler with the command's options, the root's options and the command's output streams
// (results on out, progress and prompts on err).
#pragma once

#include <functional>
#include <memory>
#include <ostream>

#include "base/error.h"
#include "commands/available_cmd.h"
#include "commands/available_releases_cmd.h"
#include "commands/install_cmd.h"
#include "commands/repository_cmd.h"
#include "commands/repository_install_cmd.h"
#include "commands/root_options.h"

namespace addon::commands {

// The functions from here on share one shape, (options, root, out, err) returning base::Error,
// because HandlerFunc below fixes it: each is the default of a HandlerTable field and must be
// callable with exactly these arguments. Only the options type differs from one command to the
// next.
base::Error RunRepositoryList(const RepositoryListOptions& options, const RootOptions& root, std::ostream& out,
                              std::ostream& err);
base::Error RunRepositoryGet(const RepositoryGetOptions& options, const RootOptions& root, std::ostream& out,
                             std::ostream& err);
base::Error RunRepositoryRegister(const RepositoryRegisterOptions& options, const RootOptions& root, std::ostream& out,
                                  std::ostream& err);
base::Error RunRepositoryDelete(const RepositoryDeleteOptions& options, const RootOptions& root, std::ostream& out,
                                std::ostream& err);
base::Error RunRepositoryInstallList(const RepositoryInstallListOptions& options, const RootOptions& root,
                                     std::ostream& out, std::ostream& err);
base::Error RunRepositoryInstallGet(const RepositoryInstallGetOptions& options, const RootOptions& root,
                                    std::ostream& out, std::ostream& err);
base::Error RunRepositoryInstallUpdate(const RepositoryInstallUpdateOptions& options, const RootOptions& root,
                                       std::ostream& out, std::ostream& err);
base::Error RunRepositoryInstallReset(const RepositoryInstallResetOptions& options, const RootOptions& root,
                                      std::ostream& out, std::ostream& err);
base::Error RunRepositoryInstallCreate(const RepositoryInstallCreateOptions& options, const RootOptions& root,
                                       std::ostream& out, std::ostream& err);
base::Error RunRepositoryInstallDelete(const RepositoryInstallDeleteOptions& options, const RootOptions& root,
                                       std::ostream& out, std::ostream& err);
base::Error RunAvailableList(const AvailableListOptions& options, const RootOptions& root, std::ostream& out,
                             std::ostream& err);
base::Error RunAvailableGet(const AvailableGetOptions& options, const RootOptions& root, std::ostream& out,
                            std::ostream& err);
// An empty options.values_config_file_output means that no export path was given, since the flag's
// default is "". This -o is a path, while the -o of install list is a format.
base::Error RunInstallGet(const InstallGetOptions& options, const RootOptions& root, std::ostream& out,
                          std::ostream& err);
// Takes no add-on name: InstallListOptions has only the cluster, its namespace and the display
// choices. options.output is free text at this point, because the flag accepts any string.
base::Error RunInstallList(const InstallListOptions& options, const RootOptions& root, std::ostream& out,
                           std::ostream& err);
base::Error RunInstallDelete(const InstallDeleteOptions& options, const RootOptions& root, std::ostream& out,
                             std::ostream& err);
// The command line refuses --addon-release-name together with --version but requires neither, so
// both strings in options.release can be empty here. A values file comes with at least one of the
// two flags. The struct enforces none of this, so code that calls the function directly has to
// keep to it.
base::Error RunInstallCreate(const InstallCreateOptions& options, const RootOptions& root, std::ostream& out,
                             std::ostream& err);
// The command declares --addon-release-name, --version and --values-config-file as a group of
// which exactly one is given, so an update changes either the release or the values in one run,
// unlike create, which takes both.
base::Error RunInstallUpdate(const InstallUpdateOptions& options, const RootOptions& root, std::ostream& out,
                             std::ostream& err);
// options.name is the name of the existing PackageInstall and options.addon_name that of the
// add-on, so the two must not be swapped. InstallMigrateOptions has no strict_values field, unlike
// the options of create and update.
base::Error RunInstallMigrate(const InstallMigrateOptions& options, const RootOptions& root, std::ostream& out,
                              std::ostream& err);
base::Error RunAvailableReleasesList(const AvailableReleasesListOptions& options, const RootOptions& root,
                                     std::ostream& out, std::ostream& err);
base::Error RunAvailableReleasesGet(const AvailableReleasesGetOptions& options, const RootOptions& root,
                                    std::ostream& out, std::ostream& err);

// A std::function rather than a plain function pointer, so that a replacement can be a lambda with
// captures, for example one that records the options it receives.
template <typename Options>
using HandlerFunc = std::function<base::Error(const Options&, const RootOptions&, std::ostream&, std::ostream&)>;

// The function each command calls; the functions above unless replaced (tests replace them to
// see exactly what a command line hands over).
struct HandlerTable {
  // These defaults make a plain HandlerTable{} complete. A new command needs its own field with a
  // default here, because a field left empty compiles but throws std::bad_function_call when it is
  // called.
  HandlerFunc<RepositoryListOptions> repository_list = RunRepositoryList;
  HandlerFunc<RepositoryGetOptions> repository_get = RunRepositoryGet;
  HandlerFunc<RepositoryRegisterOptions> repository_register = RunRepositoryRegister;
  HandlerFunc<RepositoryDeleteOptions> repository_delete = RunRepositoryDelete;
  HandlerFunc<RepositoryInstallListOptions> repository_install_list = RunRepositoryInstallList;
  HandlerFunc<RepositoryInstallGetOptions> repository_install_get = RunRepositoryInstallGet;
  HandlerFunc<RepositoryInstallUpdateOptions> repository_install_update = RunRepositoryInstallUpdate;
  HandlerFunc<RepositoryInstallResetOptions> repository_install_reset = RunRepositoryInstallReset;
  HandlerFunc<RepositoryInstallCreateOptions> repository_install_create = RunRepositoryInstallCreate;
  HandlerFunc<RepositoryInstallDeleteOptions> repository_install_delete = RunRepositoryInstallDelete;
  HandlerFunc<AvailableListOptions> available_list = RunAvailableList;
  HandlerFunc<AvailableGetOptions> available_get = RunAvailableGet;
  HandlerFunc<InstallGetOptions> install_get = RunInstallGet;
  HandlerFunc<InstallListOptions> install_list = RunInstallList;
  HandlerFunc<InstallDeleteOptions> install_delete = RunInstallDelete;
  HandlerFunc<InstallCreateOptions> install_create = RunInstallCreate;
  HandlerFunc<InstallUpdateOptions> install_update = RunInstallUpdate;
  HandlerFunc<InstallMigrateOptions> install_migrate = RunInstallMigrate;
  HandlerFunc<AvailableReleasesListOptions> available_releases_list = RunAvailableReleasesList;
  HandlerFunc<AvailableReleasesGetOptions> available_releases_get = RunAvailableReleasesGet;
};

// What every command constructor needs: the root's options and the handlers to call.
struct Wiring {
  // Shared and not const: whoever holds the pointer sees values written to the root options after
  // the commands were built. A copy taken at construction would keep the values of that moment.
  std::shared_ptr<RootOptions> root;
  // Const, so no field can be replaced through a Wiring; a test has to change its table before
  // wrapping it here. Calling the handlers still works, as std::function's call operator is const.
  std::shared_ptr<const HandlerTable> handlers;
};

}  // namespace addon::commands
