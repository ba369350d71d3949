/*
 * Checks on positional arguments, either plain functions that fit Command::Args directly or
 * factories returning a lambda that keeps its bounds. An empty error means the arguments are
 * accepted. Command::ValidateArgs calls the rule after flag parsing, so the counts leave out flags
 * and their values unless the command has flag parsing disabled.
 */
#include "cli/args.h"

#include <algorithm>

#include "base/format.h"

namespace addon::cli {

base::Error NoArgs(Command& cmd, const std::vector<std::string>& args) {
  // Only the first word is reported, however many there are.
  if (!args.empty()) return base::Errorf("unknown command %q for %q", args[0], cmd.CommandPath());
  return {};
}

base::Error ArbitraryArgs(Command&, const std::vector<std::string>&) { return {}; }

base::Error OnlyValidArgs(Command& cmd, const std::vector<std::string>& args) {
  // A command that lists no ValidArgs accepts anything.
  if (cmd.ValidArgs.empty()) return {};
  std::vector<std::string> valid;
  // "json\tJSON output" becomes "json"; without a TAB, find gives npos and substr keeps the whole
  // entry.
  for (const std::string& v : cmd.ValidArgs) valid.push_back(v.substr(0, v.find('\t')));
  for (const std::string& arg : args) {
    if (std::find(valid.begin(), valid.end(), arg) == valid.end()) {
      // Suggestions come from the sub-commands, for the first argument, as cobra computes them.
      std::string suggestions;
      if (!cmd.DisableSuggestions) {
        std::vector<std::string> names = cmd.SuggestionsFor(args[0]);
        if (!names.empty()) {
          suggestions = "\n\nDid you mean this?\n";
          for (const std::string& n : names) suggestions += "\t" + n + "\n";
        }
      }
      return base::Errorf("invalid argument %q for %q%s", arg, cmd.CommandPath(), suggestions);
    }
  }
  return {};
}

PositionalArgs MinimumNArgs(int n) {
  return [n](Command&, const std::vector<std::string>& args) -> base::Error {
    if (static_cast<int>(args.size()) < n)
      return base::Errorf("requires at least %d arg(s), only received %d", n, args.size());
    return {};
  };
}

PositionalArgs MaximumNArgs(int n) {
  return [n](Command&, const std::vector<std::string>& args) -> base::Error {
    if (static_cast<int>(args.size()) > n)
      return base::Errorf("accepts at most %d arg(s), received %d", n, args.size());
    return {};
  };
}

PositionalArgs ExactArgs(int n) {
  return [n](Command&, const std::vector<std::string>& args) -> base::Error {
    if (static_cast<int>(args.size()) != n) return base::Errorf("accepts %d arg(s), received %d", n, args.size());
    return {};
  };
}

PositionalArgs RangeArgs(int min, int max) {
  return [min, max](Command&, const std::vector<std::string>& args) -> base::Error {
    int n = static_cast<int>(args.size());
    // Both bounds are inclusive: RangeArgs(1, 3) accepts 1, 2 or 3 arguments and rejects 0 and 4.
    if (n < min || n > max) return base::Errorf("accepts between %d and %d arg(s), received %d", min, max, n);
    return {};
  };
}

PositionalArgs MatchAll(std::vector<PositionalArgs> rules) {
  // The lambda owns the list, so the result does not depend on the caller's vector.
  return [rules = std::move(rules)](Command& cmd, const std::vector<std::string>& args) -> base::Error {
    // Rules run in list order and later ones are skipped after a failure; an empty list accepts
    // everything.
    for (const auto& rule : rules)
      if (base::Error err = rule(cmd, args)) return err;
    return {};
  };
}

}  // namespace addon::cli
