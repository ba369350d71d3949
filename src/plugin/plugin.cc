/*
 * Builds a plugin's root command from its descriptor and runs it. NewPlugin fills in defaults,
 * validates, then assembles the root with the built-in commands and the verbosity flag; the
 * plugin's own commands are added afterwards. Execute spreads the target annotation first, so
 * commands have to be added before it is called to receive it.
 */
#include "plugin/plugin.h"

#include <string_view>

#include "base/error.h"
#include "plugin/builtin.h"
#include "plugin/lint.h"
#include "plugin/template_funcs.h"

namespace addon::plugin {
namespace {

// The flag writes straight into this variable, so it has to outlive every command tree; plugins
// built in one process share the value.
int32_t verbosity = 0;

}  // namespace

int32_t Verbosity() { return verbosity; }

cli::CommandPtr newRootCmd(const std::shared_ptr<PluginDescriptor>& descriptor) {
  auto root = std::make_shared<cli::Command>();
  root->Use = descriptor->Name;
  root->Short = descriptor->Description;
  root->Aliases = descriptor->Aliases;
  // aliasesWithMappedName prefers this annotation over the root's own name.
  root->Annotations = {{cli::kCommandDisplayNameAnnotation, getPluginInvokedAs(*descriptor)}};
  root->DisableAutoGenTag = true;
  root->CompletionOptions.HiddenDefaultCmd = true;
  RegisterTemplateFuncs(*root);
  root->AddCommand(newDescribeCmd(descriptor->Description));
  root->AddCommand(newVersionCmd(descriptor->Version));
  root->AddCommand(newInfoCmd(descriptor));
  return root;
}

base::Result<std::unique_ptr<Plugin>> NewPlugin(std::shared_ptr<PluginDescriptor> descriptor) {
  if (!descriptor) return base::Fail(base::Error("invalid PluginDescriptor specified: no descriptor"));
  // Defaults come before validation so that the filled-in values are checked too. They are written
  // into the caller's descriptor, which the built-in commands then share.
  ApplyDefaultConfig(*descriptor);
  if (base::Error err = ValidatePlugin(*descriptor))
    return base::Fail(base::Wrap(err, "invalid PluginDescriptor specified"));
  cli::CommandPtr root = newRootCmd(descriptor);
  root->AddCommand(newLintCmd());
  root->AddCommand(newGenDocsCmd(descriptor));
  root->AddCommand(newPostInstallCmd(descriptor));
  cli::Flag* verbose = root->PersistentFlags().Int32VarP(
      &verbosity, "verbose", "", 0, "Sets the log level between 0 to 9 for this command invocation.");
  // A level outside the range would silently hide progress and success messages (below 0)
  // or mean nothing more (above 9); refusing it tells the user at once.
  verbose->Validate = [](std::string_view text) -> base::Error {
    base::Result<int64_t> level = cli::ParseInt(text, 32);
    // Only the range is judged here: 9 passes, 10 and -1 are refused, and a text that is not a
    // number gets no error from this check.
    if (level && (*level < 0 || *level > 9)) return base::Error("the log level must be between 0 and 9");
    return {};
  };
  return std::make_unique<Plugin>(std::move(root), std::move(descriptor));
}

void Plugin::AddCommands(const std::vector<cli::CommandPtr>& commands) { Cmd->AddCommands(commands); }

void propagateTargetAnnotation(cli::Command& cmd) {
  if (cli::Command* parent = cmd.Parent()) {
    auto it = parent->Annotations.find(kTargetAnnotation);
    // An annotation of its own, even an empty one, is kept and becomes what the children inherit.
    // The copy is made before descending, so a value on the root reaches grandchildren through a
    // child that had none.
    if (it != parent->Annotations.end() && !cmd.Annotations.count(kTargetAnnotation))
      cmd.Annotations[kTargetAnnotation] = it->second;
  }
  for (cli::Command* sub : cmd.Commands()) propagateTargetAnnotation(*sub);
}

base::Error Plugin::Execute() {
  propagateTargetAnnotation(*Cmd);
  return Cmd->Execute();
}

}  // namespace addon::plugin
