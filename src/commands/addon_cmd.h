// The addon plugin: its descriptor, its whole command tree and the process entry point.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "commands/entry.h"
#include "commands/handler_path.h"
#include "plugin/plugin.h"

namespace addon::commands {

// The descriptor with the build's version and source revision.
std::shared_ptr<plugin::PluginDescriptor> NewAddonDescriptor();

// The plugin with the --log-file flag and the five command groups; no command prints usage
// text after a failure. Every command builds its facade with facade_factory (quibctl::New when
// empty).
base::Result<std::unique_ptr<plugin::Plugin>> NewAddonPlugin(FacadeFactory facade_factory = {});

}  // namespace addon::commands
