// Values that belong to the addon root command and reach every handler.
#pragma once

#include <memory>
#include <string>

#include "clusterclient/dry_run.h"

namespace addon::commands {

struct RootOptions {
  std::string log_file;                 // --log-file
  std::string request_timeout = "30s";  // --request-timeout
  // Set before the handler runs: --request-timeout was given, and bounds each request as a whole.
  bool request_timeout_given = false;
  // --kubeconfig and --context: the management cluster of this command instead of the one the
  // active context names (empty: not given).
  std::string kubeconfig{};
  std::string context{};
  // Set before the handler runs: the command changes something on the management cluster.
  bool changes_cluster = false;
  // Set before the handler runs when the command's --dry-run was given: the record its cluster
  // clients write to, printed after the command.
  std::shared_ptr<clusterclient::DryRun> dry_run{};
};

}  // namespace addon::commands
