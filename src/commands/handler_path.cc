#include "commands/handler_path.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <utility>

#include "base/clock.h"
#include "base/files.h"
#include "client/change_record.h"
#include "clusterclient/client.h"
#include "clusterclient/wait_progress.h"
#include "commands/target.h"
#include "kube/duration.h"
#include "log/logger.h"
#include "plugin/plugin.h"

namespace addon::commands {

base::Result<std::string> ConfigDir() {
  base::Result<std::string> local_dir = hostconfig::LocalDir();
  if (!local_dir) return base::Fail(local_dir.error());
  return base::JoinPath(*local_dir, kConfigDirName);
}

base::Result<quibctl::FacadeOptions> FacadeOptionsFor(const hostconfig::Context& context, const RootOptions& root,
                                                      std::ostream& err) {
  // The directory is checked first: without a home directory nothing below can work.
  base::Result<std::string> config_dir = ConfigDir();
  if (!config_dir) return base::Fail(config_dir.error());
  base::Result<quibctl::FacadeOptions> options = quibctl::FacadeOptionsFromContext(context);
  if (!options) return options;
  options->ConfigDir = std::move(*config_dir);
  options->LogFile = root.log_file;
  base::Result<std::chrono::milliseconds> request_timeout = kube::ParseTimeout(root.request_timeout);
  if (!request_timeout) return base::Fail(request_timeout.error());
  // Given, it bounds each request of every cluster client of the command as a whole, as
  // kubectl's flag does (zero: no time limit at all); without it the transport's defaults apply.
  options->ClusterClientFactory = clusterclient::NewClusterClientFactory(
      root.request_timeout_given
          ? std::optional<std::chrono::milliseconds>(std::max(*request_timeout, std::chrono::milliseconds::zero()))
          : std::nullopt);
  options->Quiet = false;
  // The level given with --verbose, so that the detail the operations log at higher levels
  // can be seen when asked for.
  options->Verbosity = plugin::Verbosity();
  options->Stderr = &err;
  options->DryRun = root.dry_run;
  // Every wait on the clusters shows its progress where the prompts go; on a terminal as one
  // line redrawn in place.
  const bool terminal = &err == &std::cerr && clusterclient::IsTerminal(STDERR_FILENO);
  options->WaitProgress = std::make_shared<clusterclient::WaitProgress>(
      err, base::SystemClock(), terminal, terminal ? clusterclient::TerminalColumns(STDERR_FILENO) : 80);
  return options;
}

base::Result<hostconfig::Context> ManagementContext(const RootOptions& root, std::ostream& err) {
  if (!TargetOverridden(root)) return hostconfig::GetActiveContext();
  base::Result<ManagementTarget> target = ResolveTarget(root);
  if (!target) return base::Fail(target.error());
  // A cluster named on the command line is easily the wrong one: say which one is about to change.
  if (root.changes_cluster) err << TargetNotice(*target) << "\n";
  return TargetContext(*target);
}

base::Error WithFacade(const RootOptions& root, std::ostream& err,
                       const std::function<base::Error(quibctl::QUIBClient&)>& body, const FacadeFactory& factory) {
  base::Result<hostconfig::Context> context = ManagementContext(root, err);
  if (!context) return context.error();
  base::Result<quibctl::FacadeOptions> options = FacadeOptionsFor(*context, root, err);
  if (!options) return options.error();
  base::Result<std::unique_ptr<quibctl::QUIBClient>> facade = factory ? factory(*options) : quibctl::New(*options);
  if (!facade) return facade.error();
  return WithLogWriteFailure(body(**facade), err);
}

base::Error WithLogWriteFailure(base::Error result, std::ostream& err) {
  base::Error log_failure = log::WriteError();
  if (!log_failure) return result;
  log::ClearWriteError();
  if (result && result.Text() != log_failure.Text()) {
    // The command's own failure is what the user must see first; the missing log entries are
    // worth a line of their own.
    err << "Warning: " << log_failure.Text() << "\n";
    return result;
  }
  // The log failed after the command may have changed things (its success message, for one,
  // comes after the change): say what it changed, as after an interrupt.
  const std::string changed = client::Changes().ChangedText();
  if (changed.empty()) return log_failure;
  return base::Errorf("%s; changes made on the cluster: %s", log_failure.Text(), changed);
}

}  // namespace addon::commands
