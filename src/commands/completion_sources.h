// Dynamic shell completion of the addon command line: the names that exist on the management
// cluster (add-ons, releases and versions, installed add-ons, clusters, namespaces,
// repositories and repository installs), the kubeconfig contexts, and the list formats. The
// reads go through the addon client to the cluster the command would work on (the active
// context, or --kubeconfig/--context as typed so far), and the flags already on the line narrow
// them (--cluster-name, -n, --addon-name, the add-on argument). Completion never prompts and
// writes no file; a read that has not finished within kCompletionBudget is given up, and the
// shell gets no candidates rather than a frozen prompt.
#pragma once

#include <chrono>
#include <memory>

#include "cli/command.h"
#include "commands/root_options.h"

namespace addon::commands {

// The whole time a completion may take (start-up, connection and reads), below the two seconds
// after which a user at a prompt wonders whether the shell hangs.
inline constexpr std::chrono::milliseconds kCompletionBudget{1500};

// Sets the completion functions on the tree below root: positional arguments by command, flag
// values by flag name (a flag means the same on every command that has it). root_options are
// the values of the root's flags as the completion request parses them.
void RegisterCompletions(cli::Command& root, std::shared_ptr<const RootOptions> root_options);

// True once a completion gave up on a read that is still running on its own thread. The process
// must then end without running destructors under that thread (see Main).
bool CompletionAbandonedRead();

}  // namespace addon::commands
