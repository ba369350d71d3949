// The command line over the real command tree of the addon plugin: lookup, suggestions, flag
// parsing, argument rules, flag groups, help and usage, completion requests. The run functions
// of the add-on commands record the call instead of reaching a cluster, and the one built-in
// command that writes files (generate-docs) is replaced by one that checks its flags only.
//
// Input: the arguments, separated by NUL bytes.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>

#include "commands/addon_cmd.h"
#include "fuzz_util.h"

namespace commands = addon::commands;

namespace {

// Replaces the run function of cmd and of every command below it. The old function is kept
// alive: it owns the storage of the command's flags.
void RecordRuns(addon::cli::Command& cmd, const std::shared_ptr<int>& calls) {
  if (cmd.RunE) {
    cmd.RunE = [keep = std::move(cmd.RunE), calls](addon::cli::Command& self, const std::vector<std::string>&) {
      ++*calls;
      self.OutOrStdout() << "called\n";
      return addon::base::Error();
    };
  }
  for (addon::cli::Command* child : cmd.Commands()) RecordRuns(*child, calls);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Help output must not depend on the terminal or on how the host tool invoked the plugin.
  setenv("NO_COLOR", "1", 1);
  unsetenv("PLENX_CLI_INVOKED_GROUP");
  unsetenv("PLENX_CLI_INVOKED_COMMAND");
  unsetenv("PLENX_CLI_COMMAND_MAPPED_FROM");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args = addon::fuzz::SplitAll(addon::fuzz::AsText(data, size), '\0', 64);
  if (size == 0) args.clear();

  auto calls = std::make_shared<int>(0);
  auto plugin = commands::NewAddonPlugin();
  if (!plugin) addon::fuzz::Violated("the command tree does not build", plugin.error().Text());
  for (addon::cli::Command* child : (*plugin)->Cmd->Commands()) {
    const std::string name = child->Name();
    if (name == "available" || name == "available-releases" || name == "install" || name == "repository" ||
        name == "repository-install") {
      RecordRuns(*child, calls);
    } else if (name == "generate-docs") {
      child->RunE = [keep = std::move(child->RunE)](addon::cli::Command&, const std::vector<std::string>&) {
        return addon::base::Error();
      };
    }
  }
  std::ostringstream out, err;
  (*plugin)->Cmd->SetOut(&out);
  (*plugin)->Cmd->SetErr(&err);
  (*plugin)->Cmd->SetArgs(std::move(args));
  addon::base::Error result = (*plugin)->Execute();
  addon::fuzz::Require(*calls <= 1, "more than one handler ran for one command line");
  if (*calls == 1) addon::fuzz::Require(!result, "a command that ran its handler reported a failure");
  return 0;
}
