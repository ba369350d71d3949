// The plugin runtime: turns a plugin descriptor into the root command of the plugin's command
// tree (with the hidden built-in commands the host tool calls, the help renderer and the
// --verbose flag) and runs that tree against the command line.
//
//   auto descriptor = std::make_shared<PluginDescriptor>(...);
//   auto plugin = NewPlugin(descriptor);          // defaults applied, validated
//   if (!plugin) ... (*plugin)->AddCommands({group1, group2});
//   base::Error err = (*plugin)->Execute();
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/error.h"
#include "cli/command.h"
#include "plugin/descriptor.h"

namespace addon::plugin {

class Plugin {
 public:
  Plugin(cli::CommandPtr cmd, std::shared_ptr<PluginDescriptor> descriptor)
      : Cmd(std::move(cmd)), descriptor_(std::move(descriptor)) {}

  // Adds the commands below the root, in the order given.
  void AddCommands(const std::vector<cli::CommandPtr>& commands);
  // Propagates the "target" annotation, then runs the command line (the root's arguments when
  // set with SetArgs, else the process's).
  base::Error Execute();

  const std::shared_ptr<PluginDescriptor>& descriptor() const { return descriptor_; }

  cli::CommandPtr Cmd;

 private:
  std::shared_ptr<PluginDescriptor> descriptor_;
};

// Applies defaults to *descriptor, validates it and builds the root with its built-in commands.
// An invalid descriptor fails with "invalid PluginDescriptor specified: <findings>".
base::Result<std::unique_ptr<Plugin>> NewPlugin(std::shared_ptr<PluginDescriptor> descriptor);

// The root command alone (display name, help renderer, describe/version/info).
cli::CommandPtr newRootCmd(const std::shared_ptr<PluginDescriptor>& descriptor);

inline constexpr char kTargetAnnotation[] = "target";
// Copies a parent's "target" annotation to every descendant that has none of its own.
void propagateTargetAnnotation(cli::Command& cmd);

// The value of --verbose (0 to 9), held for the whole process.
int32_t Verbosity();

}  // namespace addon::plugin
