// The --wait and --timeout flags of the commands that change an installed add-on (install
// create, update and migrate): after the change, wait until the add-on is ready on its cluster.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "cli/command.h"
#include "clusterclient/poller.h"

namespace addon::commands {

inline constexpr char kDefaultWaitTimeout[] = "10m";

struct WaitFlags {
  bool wait = false;                          // --wait
  std::string timeout = kDefaultWaitTimeout;  // --timeout
  // The time-out to wait for, set by CheckWaitFlags when --wait is given.
  std::optional<clusterclient::Duration> limit;
};

// Defines --wait and --timeout on the command.
void AddWaitFlags(cli::Command& cmd, WaitFlags& flags);

// Checks the two flags (before anything is asked or changed) and fills flags.limit: --timeout
// needs --wait, and must be a positive Go duration.
base::Error CheckWaitFlags(cli::Command& cmd, WaitFlags& flags);

// Leaves a flag named as kubectl names it (--wait, --wide) out of the command-tree linter, whose
// vocabulary does not list it.
void MarkKubectlFlag(cli::Flag* flag);

// A pre-run check that runs every check given, in order, and stops at the first failure.
cli::RunFunc AllChecks(std::vector<cli::RunFunc> checks);

}  // namespace addon::commands
