// The command line over the real command tree of the addon plugin: lookup, suggestions, flag
// parsing, argument rules, flag groups, help and usage, completion requests. The handlers
// record what they were called with instead of reaching a cluster, and the one built-in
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

std::shared_ptr<commands::HandlerTable> RecordingHandlers(std::shared_ptr<int> calls) {
  auto t = std::make_shared<commands::HandlerTable>();
  auto record = [calls](const auto&, const commands::RootOptions&, std::ostream& out, std::ostream&) {
    ++*calls;
    out << "called\n";
    return addon::base::Error();
  };
  t->repository_list = record;
  t->repository_get = record;
  t->repository_register = record;
  t->repository_delete = record;
  t->repository_install_list = record;
  t->repository_install_get = record;
  t->repository_install_update = record;
  t->repository_install_reset = record;
  t->repository_install_create = record;
  t->repository_install_delete = record;
  t->available_list = record;
  t->available_get = record;
  t->install_get = record;
  t->install_list = record;
  t->install_delete = record;
  t->install_create = record;
  t->install_update = record;
  t->install_migrate = record;
  t->available_releases_list = record;
  t->available_releases_get = record;
  return t;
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
  auto plugin = commands::NewAddonPlugin(RecordingHandlers(calls));
  if (!plugin) addon::fuzz::Violated("the command tree does not build", plugin.error().Text());
  for (addon::cli::Command* child : (*plugin)->Cmd->Commands()) {
    if (child->Name() == "generate-docs") {
      // The old handler owns the storage of the command's --docs-dir flag: keep it alive.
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
