/*
 * Connects the entries of a descriptor's command map with real command trees. One path fills gaps
 * in the entries from the commands they name; the other hangs the plugin root under a top command
 * and adds deep copies of the mapped sources at their destinations. Copying is a mutual recursion
 * between deepCopy and cloneChildCommands, so that renaming a copy leaves the original command
 * alone.
 */
#include "plugin/command_map.h"

#include <algorithm>

#include "plugin/help.h"

namespace addon::plugin {

cli::Command* getSourceCommandByPath(cli::Command& cmd, const std::string& path) {
  cli::FindResult found = cmd.Find(hierarchyFromPath(path));
  if (found.error) return nullptr;
  return found.command;
}

void updateCommandLevelMapEntries(cli::Command& running, PluginDescriptor* descriptor) {
  if (!descriptor || descriptor->CommandMap.empty()) return;
  // Source paths are relative to the plugin root, which is the parent of a running subcommand, or
  // the command itself when it has no parent.
  cli::Command* lookup_root = running.Parent() ? running.Parent() : &running;
  for (CommandMapEntry& entry : descriptor->CommandMap) {
    if (entry.SourceCommandPath.empty()) continue;
    cli::Command* source = getSourceCommandByPath(*lookup_root, entry.SourceCommandPath);
    if (!source) continue;
    // Only empty fields are filled, so values given in the descriptor win over those of the
    // source.
    if (entry.Aliases.empty()) entry.Aliases = source->Aliases;
    if (entry.Description.empty()) entry.Description = source->Short;
  }
}

void cloneChildCommands(cli::Command& cmd) {
  // The list is taken before the reset, which would otherwise leave nothing to copy.
  std::vector<cli::CommandPtr> children = cmd.Children();
  cmd.ResetCommands();
  for (const cli::CommandPtr& child : children) {
    cli::CommandPtr copy = deepCopy(*child);
    cmd.AddCommand(copy);
    // Without this the copied command would go on using the help command of the original tree.
    if (copy->Use == "help [command]") cmd.SetHelpCommand(copy);
  }
}

cli::CommandPtr deepCopy(const cli::Command& cmd) {
  auto copy = std::make_shared<cli::Command>(cmd);
  cloneChildCommands(*copy);
  return copy;
}

void mapCommand(cli::Command& top, const cli::CommandPtr& copy, const CommandMapEntry& entry) {
  std::vector<std::string> names = hierarchyFromPath(entry.DestinationCommandPath);
  // Checks ever longer prefixes of the destination: "a b c" is tried as "a", "a b" and "a b c".
  // Missing inner commands are created on the way, and the copy is placed at the last step.
  for (size_t i = 1; i <= names.size(); ++i) {
    std::vector<std::string> prefix(names.begin(), names.begin() + static_cast<long>(i));
    FoundCommand found = findSubCommandByHierarchy(&top, prefix, matchOnCommandName);
    if (!found.parent) return;
    if (found.command) continue;
    const std::string& name = names[i - 1];
    if (i < names.size()) {
      auto inner = std::make_shared<cli::Command>();
      inner->Use = name;
      found.parent->AddCommand(inner);
      continue;
    }
    copy->Hidden = false;
    if (!entry.Description.empty()) copy->Short = entry.Description;
    if (!entry.Aliases.empty()) {
      // The destination name leads the list: name "install" with alias "i" gives "install", "i".
      // With no aliases in the entry, the copy keeps those of its source.
      std::vector<std::string> aliases{name};
      aliases.insert(aliases.end(), entry.Aliases.begin(), entry.Aliases.end());
      copy->Aliases = aliases;
    }
    copy->Use = name;
    found.parent->AddCommand(copy);
  }
}

void rebuildPlenxCommandTree(cli::Command& top, const cli::CommandPtr& plugin_root, PluginDescriptor* descriptor) {
  top.AddCommand(plugin_root);
  if (!descriptor || descriptor->CommandMap.empty()) return;
  // Descending text order puts a path ahead of its own prefixes, "repo add" before "repo", and the
  // empty path of the plugin root last.
  std::stable_sort(
      descriptor->CommandMap.begin(), descriptor->CommandMap.end(),
      [](const CommandMapEntry& a, const CommandMapEntry& b) { return a.SourceCommandPath > b.SourceCommandPath; });
  for (const CommandMapEntry& entry : descriptor->CommandMap) {
    cli::Command* source = plugin_root.get();
    if (!entry.SourceCommandPath.empty())
      source =
          findSubCommandByHierarchy(plugin_root.get(), hierarchyFromPath(entry.SourceCommandPath), matchOnCommandName)
              .command;
    if (!source) continue;
    // Each entry gets a fresh copy, since mapCommand changes the command it places and one source
    // may be mapped more than once.
    mapCommand(top, deepCopy(*source), entry);
    // Only the mapped copy of a mapped plugin root is documented.
    if (source == plugin_root.get()) plugin_root->Hidden = true;
  }
}

}  // namespace addon::plugin
