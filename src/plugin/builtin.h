// The hidden commands every plugin carries for the host tool and its build tooling: version,
// describe, info, post-install and generate-docs.
#pragma once

#include <memory>
#include <string>

#include "cli/command.h"
#include "plugin/descriptor.h"

namespace addon::plugin {

inline constexpr char kDefaultDocsDir[] = "docs/cli/commands";

cli::CommandPtr newVersionCmd(const std::string& version);
cli::CommandPtr newDescribeCmd(const std::string& description);
cli::CommandPtr newInfoCmd(std::shared_ptr<PluginDescriptor> descriptor);
cli::CommandPtr newPostInstallCmd(std::shared_ptr<PluginDescriptor> descriptor);
cli::CommandPtr newGenDocsCmd(std::shared_ptr<PluginDescriptor> descriptor);

// Writes the Markdown documentation of the plugin whose root is plugin_root into docs_dir
// (which must exist), shaped as the host tool shows it ("plenx_addon_install.md").
base::Error getGenDocFn(const cli::CommandPtr& plugin_root, PluginDescriptor* descriptor, const std::string& docs_dir);

}  // namespace addon::plugin
