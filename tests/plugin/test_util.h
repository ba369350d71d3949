// A small plugin for the runtime's tests, and a runner that captures the output streams.
#pragma once

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/command.h"
#include "plugin/plugin.h"

namespace addon::plugin::testing {

// Help output must not depend on the terminal the tests run in.
inline const bool kColourOff = (setenv("NO_COLOR", "1", 1), true);

// `err` is the text written to the error stream, while `error` is what Execute returned; a failing
// run usually needs both checked. `error` is false on success.
struct RunResult {
  std::string out;
  std::string err;
  base::Error error;
};

// Sets new streams and arguments on each call, so text from an earlier run of the same root is not
// mixed in.
inline RunResult Exec(cli::Command& root, std::vector<std::string> args) {
  std::ostringstream out, err;
  root.SetOut(&out);
  root.SetErr(&err);
  root.SetArgs(std::move(args));
  base::Error error = root.Execute();
  return {out.str(), err.str(), error};
}

// Unsets the variables that describe how the host invoked the plugin; with none of them set, help
// uses the plugin's own command path.
inline void ClearInvocationEnv() {
  unsetenv("PLENX_CLI_INVOKED_GROUP");
  unsetenv("PLENX_CLI_INVOKED_COMMAND");
  unsetenv("PLENX_CLI_COMMAND_MAPPED_FROM");
}

// Gives a new descriptor on each call, so a test may change it before building a plugin without
// touching another's.
inline std::shared_ptr<PluginDescriptor> TestDescriptor() {
  auto d = std::make_shared<PluginDescriptor>();
  d->Name = "widget";
  d->Description = "Widget management";
  d->Version = "v1.0.0";
  d->Group = "Manage";
  return d;
}

// A default error means success. Setting this as RunE also makes a command runnable, which affects
// how help lists it.
inline cli::RunFunc Ok() {
  return [](cli::Command&, const std::vector<std::string>&) { return base::Error(); };
}

// widget -> thing (alias t) -> make NAME (flags --size/-s, --dry-run), show
struct TestPlugin {
  std::unique_ptr<Plugin> plugin;
  // Held here as well as in the tree, so tests can compare lookups with these pointers and change
  // the commands directly.
  cli::CommandPtr thing = std::make_shared<cli::Command>();
  cli::CommandPtr make = std::make_shared<cli::Command>();
  cli::CommandPtr show = std::make_shared<cli::Command>();

  // The default argument is evaluated anew for each construction, so plugins do not share a
  // descriptor.
  explicit TestPlugin(std::shared_ptr<PluginDescriptor> descriptor = TestDescriptor()) {
    auto p = NewPlugin(std::move(descriptor));
    // A constructor cannot return the error, and GoogleTest's fatal assertions cannot be used in
    // one, so an invalid descriptor ends the process.
    if (!p) std::abort();
    plugin = std::move(*p);
    thing->Use = "thing";
    thing->Short = "Operations for things";
    thing->Aliases = {"t"};
    make->Use = "make NAME";
    make->Short = "Make a thing";
    make->Args = cli::ExactArgs(1);
    make->Flags().StringP("size", "s", "", "Size of the thing");
    make->Flags().Bool("dry-run", false, "Only print what would be made");
    make->RunE = Ok();
    show->Use = "show";
    show->Short = "Show things";
    show->RunE = Ok();
    thing->AddCommands({make, show});
    plugin->AddCommands({thing});
  }
  // The root belongs to the plugin, so the reference is valid only as long as this object.
  cli::Command& root() { return *plugin->Cmd; }
};

}  // namespace addon::plugin::testing
