// Help and usage text of a plugin's commands, written the way the user reaches them through the
// host tool: every usage line and command path starts with "plenx", and when the host invoked a
// mapped command (PLENX_CLI_INVOKED_GROUP / PLENX_CLI_INVOKED_COMMAND /
// PLENX_CLI_COMMAND_MAPPED_FROM) the invoked name replaces the plugin's own path.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "cli/command.h"

namespace addon::plugin {

inline constexpr char kInvokedGroupVariable[] = "PLENX_CLI_INVOKED_GROUP";
inline constexpr char kInvokedCommandVariable[] = "PLENX_CLI_INVOKED_COMMAND";
inline constexpr char kCommandMappedFromVariable[] = "PLENX_CLI_COMMAND_MAPPED_FROM";

// How the host tool invoked the plugin.
class InvocationContext {
 public:
  InvocationContext(std::string invoked_group, std::string invoked_command, std::string source_command_path)
      : invokedGroup(std::move(invoked_group)),
        invokedCommand(std::move(invoked_command)),
        sourceCommandPath(std::move(source_command_path)) {}

  // The invoked group and command joined by a blank (blank parts left out).
  std::string CLIInvocationString() const;
  const std::string& InvokedCommandName() const { return invokedCommand; }
  const std::string& MappedSourceCommandPath() const { return sourceCommandPath; }

  std::string invokedGroup;
  std::string invokedCommand;
  std::string sourceCommandPath;
};

// Read from the environment on every call; none when both the group and the command are empty.
std::optional<InvocationContext> GetInvocationContext();

// The whole usage text of a command (the root's usage function).
std::string printHelp(cli::Command& cmd);
std::string formatUsageHelpSection(cli::Command& cmd);
std::string formatHelpFooter(cli::Command& cmd);
std::string aliasesWithMappedName(cli::Command& cmd);
// Usage line and command path without the "plenx" prefix.
std::string useLineEx(cli::Command& cmd, const std::optional<InvocationContext>& ctx);
std::string commandPathEx(cli::Command& cmd, const std::optional<InvocationContext>& ctx);

// The texts that are not blank (after trimming), joined by one blank; the texts stay untrimmed.
std::string buildInvocationString(const std::vector<std::string>& parts);
// The path split at runs of white space.
std::vector<std::string> hierarchyFromPath(const std::string& path);
// The names from just below the mapped source down to cmd; fails with
// "fail to locate mapped command path '<path>'" when cmd is not below the source.
base::Result<std::vector<std::string>> hierarchyFromMappedCommandPath(const std::string& mapped_path,
                                                                      cli::Command& cmd);

using MatchFunc = bool (*)(const cli::Command&, const std::string&);
bool matchOnCommandName(const cli::Command& cmd, const std::string& name);

struct FoundCommand {
  cli::Command* command = nullptr;
  cli::Command* parent = nullptr;
};
// No names: cmd and its parent. One name: the first child (sorted by name) that matches, with
// cmd as parent. Several: the child named exactly like the first name, searched further with
// the rest; null and null when there is none. Aliases never match.
FoundCommand findSubCommandByHierarchy(cli::Command* cmd, const std::vector<std::string>& names, MatchFunc match);

}  // namespace addon::plugin
