#include "commands/addon_cmd.h"

#include <csignal>
#include <cstdlib>
#include <iostream>

#include "base/interrupt.h"
#include "base/standard_output.h"
#include "build_info.h"
#include "build_sha.h"
#include "client/change_record.h"
#include "commands/available_cmd.h"
#include "commands/available_releases_cmd.h"
#include "commands/completion_sources.h"
#include "commands/dry_run_flag.h"
#include "commands/install_cmd.h"
#include "commands/output_checks.h"
#include "commands/repository_cmd.h"
#include "commands/repository_install_cmd.h"
#include "commands/values_schema_flag.h"
#include "log/clilog.h"
#include "log/logger.h"
#include "log/runtime_logger.h"

namespace addon::commands {

std::shared_ptr<plugin::PluginDescriptor> NewAddonDescriptor() {
  auto d = std::make_shared<plugin::PluginDescriptor>();
  d->Name = "addon";
  d->Description = "Add-on lifecycle management";
  d->Version = build::kVersion;
  d->BuildSHA = build::kSHA;
  d->Group = "Run";
  d->Aliases = {"ad"};
  return d;
}

base::Result<std::unique_ptr<plugin::Plugin>> NewAddonPlugin(FacadeFactory facade_factory) {
  auto plugin = plugin::NewPlugin(NewAddonDescriptor());
  if (!plugin) return plugin;
  cli::Command& root = *(*plugin)->Cmd;
  Wiring wiring{std::make_shared<RootOptions>(), std::move(facade_factory)};
  root.PersistentFlags().StringVarP(&wiring.root->log_file, "log-file", "", "", "Log file path");
  root.PersistentFlags().StringVarP(
      &wiring.root->request_timeout, "request-timeout", "", wiring.root->request_timeout,
      "The length of time to wait before giving up on a single server request. Non-zero "
      "values should contain a corresponding time unit (e.g. 1s, 2m, 3h). A value of zero "
      "means don't timeout requests.");
  // Hidden, so that help, documentation and completion stay as they are for every command.
  (void)root.PersistentFlags().MarkHidden("request-timeout");
  root.PersistentFlags().StringVarP(&wiring.root->kubeconfig, "kubeconfig", "", "",
                                    "Kubeconfig file of the management cluster for this command, instead of the "
                                    "active context's");
  root.PersistentFlags().StringVarP(&wiring.root->context, "context", "", "",
                                    "Kubeconfig context of the management cluster for this command, instead of the "
                                    "active context's");
  root.PersistentPreRunE = [root_options = wiring.root](cli::Command& cmd, const std::vector<std::string>&) {
    // Every command that changes something has --yes to skip its question.
    root_options->changes_cluster = cmd.Flags().Lookup("yes") != nullptr;
    root_options->request_timeout_given = cmd.Flags().Changed("request-timeout");
    base::Result<std::shared_ptr<clusterclient::DryRun>> dry_run = DryRunOf(cmd);
    if (!dry_run) return dry_run.error();
    root_options->dry_run = std::move(*dry_run);
    if (cli::Flag* output = cmd.Flags().Lookup("output"))
      WarnUnknownListFormat(cmd, output->ValueString(), cmd.ErrOrStderr());
    return base::Ok();
  };
  root.PersistentPostRunE = [](cli::Command& cmd, const std::vector<std::string>&) {
    if (cli::Flag* file = cmd.Flags().Lookup("values-config-file-output")) {
      cli::Flag* schema = cmd.Flags().Lookup(kValuesSchemaFlag);
      WarnFormatNamedValuesFile(file->ValueString(), cmd.ErrOrStderr(),
                                schema != nullptr && cmd.Flags().Changed(kValuesSchemaFlag));
    }
    return base::Ok();
  };
  root.SilenceUsage = true;
  (*plugin)->AddCommands({NewRepositoryCmd(wiring), NewRepositoryInstallCmd(wiring), NewAvailableCmd(wiring),
                          NewInstallCmd(wiring), NewAvailableReleasesCmd(wiring)});
  RegisterCompletions(root, wiring.root);
  return plugin;
}

int Main(const std::vector<std::string>& args) {
  // Before anything is printed: a command whose output was lost must not end as if all was well.
  base::CheckStandardOutput();
  log::runtime::Init();
  // Ctrl-C, SIGTERM, a hang-up or a closed output pipe ends the command through its normal
  // failure path (requests and waits give up at once), and then the user learns what had been
  // changed by then; the watcher ends what does not stop soon enough.
  base::InstallInterruptHandlers();
  base::SetInterruptReport([] {
    // The reader of the output has had enough (`| head -1`): end as quietly as other tools do,
    // unless the command had changed something.
    if (base::InterruptSignal() == SIGPIPE && !client::Changes().ChangedAnything()) return std::string();
    return client::Changes().InterruptedLine();
  });
  base::StartInterruptWatcher();
  auto plugin = NewAddonPlugin();
  if (!plugin) log::clilog::Fatal(plugin.error());
  cli::Command& root = *(*plugin)->Cmd;
  root.SetArgs(args);
  // The parser has already printed the error.
  base::Error err = (*plugin)->Execute();
  // Writing out the last of the output may be what meets a closed pipe.
  base::Error output_err = base::FlushStandardOutput();
  if (base::Interrupted()) base::ExitInterrupted();
  if (output_err) root.ErrOrStderr() << root.ErrPrefix() << " " << output_err.Text() << "\n";
  const int code = err || output_err ? 1 : 0;
  if (CompletionAbandonedRead()) {
    // A completion gave up on a read that still waits for the network on its own thread: end
    // here, without running the destructors of what that thread still uses.
    std::cerr.flush();
    std::_Exit(code);
  }
  return code;
}

}  // namespace addon::commands
