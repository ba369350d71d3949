// The built-in usage text, laid out the way cobra's default template lays it out.
#include <string>

#include "base/strings.h"
#include "cli/command.h"

namespace addon::cli {
namespace {

// Pads to width code points, never truncating.
std::string Rpad(const std::string& s, int width) {
  size_t n = base::RuneCount(s);
  // The comparison must come first: width - n is unsigned and would wrap around for a name longer
  // than width.
  return n >= static_cast<size_t>(width) ? s : s + std::string(width - n, ' ');
}

// The help command is recognised by address, so it is listed even when it fails the availability
// test.
bool Listed(const Command& parent, const Command& child) {
  return child.IsAvailableCommand() || &child == parent.HelpCommand();
}

}  // namespace

// Each section brings its own leading newlines and leaves its last line open, so a skipped section
// leaves no gap and the newline added at the end closes whichever section came last.
std::string DefaultUsageText(Command& cmd) {
  std::string u = "Usage:";
  if (cmd.Runnable()) u += "\n  " + cmd.UseLine();
  bool has_subs = cmd.HasAvailableSubCommands();
  if (has_subs) u += "\n  " + cmd.CommandPath() + " [command]";
  if (!cmd.Aliases.empty()) u += "\n\nAliases:\n  " + cmd.NameAndAliases();
  if (cmd.HasExample()) u += "\n\nExamples:\n" + cmd.Example;
  if (has_subs) {
    std::vector<Command*> children = cmd.Commands();
    auto line = [](Command* c) { return "\n  " + Rpad(c->Name(), c->NamePadding()) + " " + c->Short; };
    if (cmd.Groups().empty()) {
      u += "\n\nAvailable Commands:";
      for (Command* c : children)
        if (Listed(cmd, *c)) u += line(c);
    } else {
      // Children are scanned again for each group, so headings follow the order of Groups() and
      // children keep their Commands() order under each.
      for (const Group& group : cmd.Groups()) {
        u += "\n\n" + group.Title;
        for (Command* c : children)
          if (c->GroupID == group.ID && Listed(cmd, *c)) u += line(c);
      }
      if (!cmd.AllChildCommandsHaveGroup()) {
        u += "\n\nAdditional Commands:";
        for (Command* c : children)
          if (c->GroupID.empty() && Listed(cmd, *c)) u += line(c);
      }
    }
  }
  // FlagUsages ends every line in a newline; trimming the last one keeps the spacing before the
  // next section to one blank line.
  if (cmd.HasAvailableLocalFlags())
    u += "\n\nFlags:\n" + std::string(base::TrimRightSpace(cmd.LocalFlags().FlagUsages()));
  if (cmd.HasAvailableInheritedFlags())
    u += "\n\nGlobal Flags:\n" + std::string(base::TrimRightSpace(cmd.InheritedFlags().FlagUsages()));
  // Topics show the full command path, padded to its own width, where the lists above show the
  // bare name.
  if (cmd.HasHelpSubCommands()) {
    u += "\n\nAdditional help topics:";
    for (Command* c : cmd.Commands())
      if (c->IsAdditionalHelpTopicCommand())
        u += "\n  " + Rpad(c->CommandPath(), c->CommandPathPadding()) + " " + c->Short;
  }
  if (has_subs) u += "\n\nUse \"" + cmd.CommandPath() + " [command] --help\" for more information about a command.";
  u += "\n";
  return u;
}

}  // namespace addon::cli
