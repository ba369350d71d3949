// The path every addon command takes to the operations facade: the host tool's active
// context names the management cluster's kubeconfig file and context, the configuration
// directory lies below the host tool's local directory, and one facade is built for the
// command and dropped when it returns.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "base/error.h"
#include "commands/root_options.h"
#include "hostconfig/client_config.h"
#include "quibctl/options.h"
#include "quibctl/quibctl.h"

namespace addon::commands {

// The sub-directory of the host tool's local directory that holds this plugin's files.
inline constexpr char kConfigDirName[] = "quib";

// The configuration directory: the host tool's local directory joined with "quib". Fails when
// the home directory cannot be located.
base::Result<std::string> ConfigDir();

// The facade options of a command run under the given active context: its kubeconfig file
// and context, the configuration directory, the --log-file value and the --verbose level;
// prompts are written to err. A context that names no kubeconfig file fails with a message
// that says what to set.
base::Result<quibctl::FacadeOptions> FacadeOptionsFor(const hostconfig::Context& context, const RootOptions& root,
                                                      std::ostream& err);

// The host-tool context whose cluster options name the management cluster of a command: the
// active context, or the one --kubeconfig/--context name (checked first; a changing command
// then prints which cluster it works on to err).
base::Result<hostconfig::Context> ManagementContext(const RootOptions& root, std::ostream& err);

// Builds a facade from options.
using FacadeFactory = std::function<base::Result<std::unique_ptr<quibctl::QUIBClient>>(const quibctl::FacadeOptions&)>;

// Resolves the management context (ManagementContext), builds one facade with factory (quibctl::New when empty) and
// runs body with it. Errors of the context, the configuration directory and the construction
// are returned unchanged, as is whatever body returns (WithLogWriteFailure).
base::Error WithFacade(const RootOptions& root, std::ostream& err,
                       const std::function<base::Error(quibctl::QUIBClient&)>& body, const FacadeFactory& factory = {});

// A command whose log file or audit log could not be written fails with that write error
// (result stands when the command failed for another reason too, and the write error becomes a
// "Warning: " line on err). The error says what the command had changed on the clusters by then,
// as "<write error>; changes made on the cluster: <the changes>".
base::Error WithLogWriteFailure(base::Error result, std::ostream& err);

// What every command constructor needs: the root's options, filled by the root's flags before
// a command runs, and the factory its run function builds the facade with (quibctl::New when
// empty; tests pass a fake facade's).
struct Wiring {
  std::shared_ptr<RootOptions> root;
  FacadeFactory facade_factory;
};

}  // namespace addon::commands
