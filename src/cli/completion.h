// Shell completion: the scripts printed by the automatic "completion" command, and the
// candidate computation behind the hidden "__complete" request command that those scripts call
// (`prog __complete <words...> <partial word>` prints one candidate per line, then
// ":<directive>").
#pragma once

#include <string>
#include <vector>

#include "cli/command.h"

namespace addon::cli {

// Scripts for the root command's program; descriptions selects whether candidates carry their
// descriptions (ignored by shells that cannot show them).
std::string GenBashCompletion(Command& root, bool descriptions);
std::string GenZshCompletion(Command& root, bool descriptions);
std::string GenFishCompletion(Command& root, bool descriptions);
std::string GenPowerShellCompletion(Command& root, bool descriptions);

struct CompletionOutcome {
  Command* command = nullptr;  // the command completed for (the request command on failure)
  CompletionResult result;
  base::Error error;
};

// Candidates for a request: words after the program name, the last being the partial word.
// complete_cmd is the __complete command itself.
CompletionOutcome GetCompletions(Command& complete_cmd, const std::vector<std::string>& args);

}  // namespace addon::cli
