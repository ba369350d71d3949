// Shell-completion vocabulary shared by flags and commands: the directive bits that tell the
// shell script what to do with the candidates, and the signature of a dynamic completion
// function (for a command's positional arguments or for a flag's value).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace addon::cli {

class Command;

// Bit set printed as ":<n>" after the candidates of the hidden __complete command.
enum ShellCompDirective : int {
  kShellCompDirectiveDefault = 0,
  kShellCompDirectiveError = 1,
  kShellCompDirectiveNoSpace = 2,
  kShellCompDirectiveNoFileComp = 4,
  kShellCompDirectiveFilterFileExt = 8,
  kShellCompDirectiveFilterDirs = 16,
  kShellCompDirectiveKeepOrder = 32,
};

// The names of the set bits joined by ", " ("ShellCompDirectiveDefault" for 0).
std::string DirectiveString(int directive);

struct CompletionResult {
  std::vector<std::string> candidates;  // "value" or "value\tdescription"
  int directive = kShellCompDirectiveDefault;
};

// (command, positional arguments so far, the partial word) -> candidates.
using CompletionFunc = std::function<CompletionResult(Command&, const std::vector<std::string>&, const std::string&)>;

}  // namespace addon::cli
