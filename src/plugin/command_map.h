// The descriptor's command map applied to command trees: completing the map entries from the
// live tree (for `info`), and building the host-shaped tree in which mapped commands appear at
// their destinations (for `generate-docs`).
#pragma once

#include <string>

#include "cli/command.h"
#include "plugin/descriptor.h"

namespace addon::plugin {

// The command the parser finds for the path's words below cmd, or null when it reports an error.
cli::Command* getSourceCommandByPath(cli::Command& cmd, const std::string& path);

// Fills empty descriptions and aliases of map entries from their source commands, looked up
// below the running command's parent.
void updateCommandLevelMapEntries(cli::Command& running, PluginDescriptor* descriptor);

// Hangs plugin_root under top and adds a copy of every mapped source at its destination.
// Sorts the descriptor's map by source path, longest first. Entries whose source does not exist
// are skipped.
void rebuildPlenxCommandTree(cli::Command& top, const cli::CommandPtr& plugin_root, PluginDescriptor* descriptor);

// Places copy at the entry's destination below top, creating missing inner commands. An existing
// destination keeps its command and the copy is dropped.
void mapCommand(cli::Command& top, const cli::CommandPtr& copy, const CommandMapEntry& entry);

// A copy of cmd with copies of its whole sub-tree; flags and handlers are shared.
cli::CommandPtr deepCopy(const cli::Command& cmd);
void cloneChildCommands(cli::Command& cmd);

}  // namespace addon::plugin
