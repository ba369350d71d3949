/*
 * Renders help text from the live command tree, putting the invoked words in place of a command's
 * own path when the environment names a mapped source. printHelp assembles the sections in order
 * and leaves the usage line, alias line and footer to helpers, which read the environment
 * themselves through GetInvocationContext. The usage and alias lines share one walk: the mapped
 * path is resolved to a command from the root, then parents are followed from the current command
 * up to it. buildInvocationString joins the pieces, so an absent one leaves no stray blank.
 */
#include "plugin/help.h"

#include <algorithm>

#include "base/env.h"
#include "base/format.h"
#include "base/strings.h"
#include "plugin/template_funcs.h"

namespace addon::plugin {
namespace {

// A context without a source path has nothing to replace, so callers then use the command's own
// names.
bool Mapped(const std::optional<InvocationContext>& ctx) { return ctx && !ctx->MappedSourceCommandPath().empty(); }

bool IsBlank(const std::string& s) { return base::TrimSpace(s).empty(); }

}  // namespace

std::string InvocationContext::CLIInvocationString() const {
  return buildInvocationString({invokedGroup, invokedCommand});
}

std::optional<InvocationContext> GetInvocationContext() {
  std::string group = base::Getenv(kInvokedGroupVariable);
  std::string command = base::Getenv(kInvokedCommandVariable);
  // A mapped path set without a group or command yields no context, since there would be no words
  // to show in its place.
  if (group.empty() && command.empty()) return std::nullopt;
  return InvocationContext(group, command, base::Getenv(kCommandMappedFromVariable));
}

std::string buildInvocationString(const std::vector<std::string>& parts) {
  std::vector<std::string> kept;
  for (const std::string& p : parts)
    if (!IsBlank(p)) kept.push_back(p);
  return base::Join(kept, " ");
}

// Each pass skips white space, then takes one word. The casts are needed because std::isspace is
// undefined for negative char values, which non-ASCII bytes can have.
std::vector<std::string> hierarchyFromPath(const std::string& path) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && std::isspace(static_cast<unsigned char>(path[i]))) ++i;
    size_t start = i;
    while (i < path.size() && !std::isspace(static_cast<unsigned char>(path[i]))) ++i;
    // Trailing white space causes one last pass with no word: for "a b " start and i both end at
    // 4, and nothing is added.
    if (i > start) out.push_back(path.substr(start, i - start));
  }
  return out;
}

bool matchOnCommandName(const cli::Command& cmd, const std::string& name) { return cmd.Name() == name; }

// Only the last name goes through match; the names before it are compared with Name(). For
// {"apps", "list"} the child "apps" is entered with {"list"}, and match then picks among its
// children.
FoundCommand findSubCommandByHierarchy(cli::Command* cmd, const std::vector<std::string>& names, MatchFunc match) {
  if (!cmd) return {};
  if (names.empty()) return {cmd, cmd->Parent()};
  if (names.size() == 1) {
    for (cli::Command* child : cmd->Commands())
      if (match(*child, names[0])) return {child, cmd};
    // A miss on the last name still reports the command that was searched as parent.
    return {nullptr, cmd};
  }
  for (cli::Command* child : cmd->Commands())
    if (child->Name() == names[0])
      return findSubCommandByHierarchy(child, std::vector<std::string>(names.begin() + 1, names.end()), match);
  return {};
}

base::Result<std::vector<std::string>> hierarchyFromMappedCommandPath(const std::string& mapped_path,
                                                                      cli::Command& cmd) {
  cli::Command* root = cmd.Root();
  cli::Command* anchor = root;
  if (!mapped_path.empty())
    anchor = findSubCommandByHierarchy(root, hierarchyFromPath(mapped_path), matchOnCommandName).command;
  std::vector<std::string> names;
  // Collects names from cmd upwards, so they are in reverse order until the anchor is reached.
  // With source "apps" and cmd at "apps list all", the walk gathers "all", "list" and returns
  // {"list", "all"}; when cmd is the source itself the list is empty, which callers treat as a
  // case of its own. An unresolved path leaves anchor null, which no visited command equals, so
  // the walk ends at the root and fails.
  for (cli::Command* c = &cmd; c; c = c->Parent()) {
    if (c == anchor) {
      std::reverse(names.begin(), names.end());
      return names;
    }
    if (!c->HasParent()) break;
    names.push_back(c->Name());
  }
  return base::Fail(base::Errorf("fail to locate mapped command path '%s'", mapped_path));
}

std::string useLineEx(cli::Command& cmd, const std::optional<InvocationContext>& ctx) {
  if (!Mapped(ctx)) return cmd.UseLine();
  auto hierarchy = hierarchyFromMappedCommandPath(ctx->MappedSourceCommandPath(), cmd);
  if (!hierarchy) return ctx->CLIInvocationString();
  std::vector<std::string> names = *hierarchy;
  if (!names.empty()) {
    // The full use text replaces the bare last name to keep its argument hints: "list" becomes
    // "list NAME".
    if (base::HasPrefix(cmd.Use, names.back())) names.back() = cmd.Use;
    return ctx->CLIInvocationString() + " " + base::Join(names, " ");
  }
  std::string name = cmd.Name();
  // Here cmd is the mapped source, so the invoked words stand in for its name and only the rest of
  // the use text is kept: "list NAME" invoked as "apps show" gives "apps show NAME".
  if (base::HasPrefix(cmd.Use, name)) return ctx->CLIInvocationString() + cmd.Use.substr(name.size());
  return ctx->CLIInvocationString();
}

std::string commandPathEx(cli::Command& cmd, const std::optional<InvocationContext>& ctx) {
  if (Mapped(ctx)) return ctx->CLIInvocationString();
  return cmd.CommandPath();
}

std::string aliasesWithMappedName(cli::Command& cmd) {
  std::string shown = cmd.Name();
  // An explicit display name wins over the mapping, and the environment is then not consulted.
  if (cmd.Annotations.count(cli::kCommandDisplayNameAnnotation)) {
    shown = cmd.DisplayName();
  } else {
    std::optional<InvocationContext> ctx = GetInvocationContext();
    if (Mapped(ctx)) {
      auto hierarchy = hierarchyFromMappedCommandPath(ctx->MappedSourceCommandPath(), cmd);
      // An empty hierarchy means cmd is the mapped source; commands below it, or a failed lookup,
      // keep their own name.
      if (hierarchy && hierarchy->empty()) shown = ctx->InvokedCommandName();
    }
  }
  std::vector<std::string> parts{shown};
  parts.insert(parts.end(), cmd.Aliases.begin(), cmd.Aliases.end());
  return base::Join(parts, ", ");
}

std::string formatUsageHelpSection(cli::Command& cmd) {
  const TemplateFuncs& fn = TemplateFunctions();
  std::optional<InvocationContext> ctx = GetInvocationContext();
  std::string out = fn.bold("Usage:") + "\n";
  // The two leading blanks are the line's indent and survive because parts are joined untrimmed.
  if (cmd.Runnable()) out += buildInvocationString({"  plenx", useLineEx(cmd, ctx)}) + "\n";
  if (cmd.HasAvailableSubCommands()) {
    if (cmd.Runnable()) out += "\n";
    out += buildInvocationString({"  plenx", commandPathEx(cmd, ctx), "[command]"}) + "\n";
  }
  return out;
}

std::string formatHelpFooter(cli::Command& cmd) {
  if (!cmd.HasAvailableSubCommands()) return "";
  // The quote opened in the first part is closed in the last one, so the command path lands inside
  // it.
  return "\n" + buildInvocationString({"Use \"plenx", commandPathEx(cmd, GetInvocationContext()),
                                       "[command] --help\" for more information about a command.\n"});
}

std::string printHelp(cli::Command& cmd) {
  const TemplateFuncs& fn = TemplateFunctions();
  std::string out = formatUsageHelpSection(cmd);
  if (!cmd.Aliases.empty()) out += "\n" + fn.bold("Aliases:") + "\n  " + aliasesWithMappedName(cmd) + "\n";
  if (cmd.HasExample()) out += "\n" + fn.bold("Examples:") + "\n  " + cmd.Example + "\n";
  if (cmd.HasAvailableSubCommands()) {
    out += "\n" + fn.bold("Available Commands:") + "\n";
    for (cli::Command* c : cmd.Commands())
      if (c->IsAvailableCommand()) out += "  " + fn.rpad(c->Name(), c->NamePadding()) + " " + c->Short + "\n";
  }
  if (cmd.HasAvailableLocalFlags())
    out += "\n" + fn.bold("Flags:") + "\n" + fn.trimTrailingWhitespaces(cmd.LocalFlags().FlagUsages()) + "\n";
  if (cmd.HasAvailableInheritedFlags())
    out +=
        "\n" + fn.bold("Global Flags:") + "\n" + fn.trimTrailingWhitespaces(cmd.InheritedFlags().FlagUsages()) + "\n";
  if (cmd.HasHelpSubCommands()) {
    out += "\n" + fn.bold("Additional help topics:") + "\n";
    for (cli::Command* c : cmd.Commands())
      if (c->IsAdditionalHelpTopicCommand())
        out += "  " + fn.rpad(c->CommandPath(), c->CommandPathPadding()) + " " + c->Short + "\n";
  }
  out += formatHelpFooter(cmd);
  return out;
}

}  // namespace addon::plugin
