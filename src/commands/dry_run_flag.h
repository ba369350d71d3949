// The --dry-run[=client|server] flag of the commands that change something: the command reads
// what it would read and shows, as YAML documents on standard output, what it would write
// instead of writing it (client), or what the API server answered to each write sent with
// dryRun=All, which it checks and does not store (server). Nothing is asked, audited or waited for.
#pragma once

#include <memory>
#include <ostream>
#include <vector>

#include "base/error.h"
#include "cli/command.h"
#include "clusterclient/dry_run.h"

namespace addon::commands {

inline constexpr char kDryRunFlag[] = "dry-run";

// Defines --dry-run on the command; given without a value it means "client", as in kubectl.
void AddDryRunFlag(cli::Command& cmd);

// The dry run the command line asks for: null when the command has no --dry-run or it was not
// given. Refuses --wait together with it (before anything is read).
base::Result<std::shared_ptr<clusterclient::DryRun>> DryRunOf(cli::Command& cmd);

// Writes the recorded writes of a dry run to out, each document starting with "---", in the
// form kubectl writes YAML.
void RenderDryRun(const clusterclient::DryRun& dry_run, std::ostream& out);

// Whether the dry run of a command with these options prints the recorded writes after the
// command's own output. A command whose dry run shows something else in their place (a diff,
// say) adds an overload that answers false when it does.
template <typename Options>
bool DryRunPrintsWrites(const Options& /*options*/) {
  return true;
}

}  // namespace addon::commands
