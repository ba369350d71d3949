// Positional-argument rules for Command::Args, with the messages users of cobra-based tools
// know ("accepts 1 arg(s), received 2").
#pragma once

#include <string>
#include <vector>

#include "cli/command.h"

namespace addon::cli {

// Any argument fails with `unknown command "<arg>" for "<path>"`.
base::Error NoArgs(Command& cmd, const std::vector<std::string>& args);
base::Error ArbitraryArgs(Command& cmd, const std::vector<std::string>& args);
// Every argument must be one of cmd.ValidArgs (compared up to the first TAB).
base::Error OnlyValidArgs(Command& cmd, const std::vector<std::string>& args);
PositionalArgs MinimumNArgs(int n);
PositionalArgs MaximumNArgs(int n);
PositionalArgs ExactArgs(int n);
PositionalArgs RangeArgs(int min, int max);
// The first failing rule's error.
PositionalArgs MatchAll(std::vector<PositionalArgs> rules);

}  // namespace addon::cli
