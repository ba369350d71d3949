/*
 * Defines the --wait and --timeout flags and turns their text into a usable limit. AddWaitFlags
 * binds both to a WaitFlags record, which must outlive parsing because the flags point into it;
 * CheckWaitFlags is for after parsing and sets the limit only if the values hold together.
 * AllChecks folds several such checks into one function.
 */
#include "commands/wait_flags.h"

#include <chrono>
#include <utility>

#include "base/format.h"
#include "kube/duration.h"
#include "plugin/lint.h"

namespace addon::commands {

void MarkKubectlFlag(cli::Flag* flag) {
  if (flag != nullptr) flag->Annotations[plugin::kNoLintAnnotation] = {"true"};
}

void AddWaitFlags(cli::Command& cmd, WaitFlags& flags) {
  // kubectl's word for it, which the platform's flag vocabulary does not list (yet).
  MarkKubectlFlag(
      cmd.Flags().BoolVarP(&flags.wait, "wait", "", false,
                           "Wait until the add-on is ready on the cluster (progress on standard error); a failure the "
                           "platform reports (Ready=False) does not end the wait, which fails at --timeout with "
                           "the last reason and message"));
  cmd.Flags().StringVarP(&flags.timeout, "timeout", "", kDefaultWaitTimeout,
                         "Longest time --wait waits, as a Go duration (90s, 10m, 1h); needs --wait");
}

base::Error CheckWaitFlags(cli::Command& cmd, WaitFlags& flags) {
  // Cleared first so that no early return leaves a limit behind from a previous check.
  flags.limit.reset();
  // With a default of 10m the text alone cannot show whether the user gave the flag, so Changed is
  // asked.
  const bool timeout_given = cmd.Flags().Changed("timeout");
  // Waiting is opt-in: a time-out alone would silently do nothing, which a script would not notice.
  if (timeout_given && !flags.wait) return base::Error("--timeout requires --wait");
  if (!flags.wait) return base::Ok();
  base::Result<std::chrono::milliseconds> limit = kube::ParseGoDuration(flags.timeout);
  if (!limit) {
    return base::Wrapf(limit.error(), "invalid argument %q for %q flag", flags.timeout, "--timeout");
  }
  // A value such as 0s parses but is refused here, while --wait alone passes with the default 10m.
  if (*limit <= std::chrono::milliseconds::zero()) {
    return base::Errorf("invalid argument %q for %q flag: the time-out must be positive", flags.timeout, "--timeout");
  }
  flags.limit = *limit;
  return base::Ok();
}

cli::RunFunc AllChecks(std::vector<cli::RunFunc> checks) {
  return [checks = std::move(checks)](cli::Command& cmd, const std::vector<std::string>& args) -> base::Error {
    for (const cli::RunFunc& check : checks) {
      // An Error converts to true when it holds a failure, so an empty list of checks succeeds.
      if (base::Error err = check(cmd, args)) return err;
    }
    return base::Ok();
  };
}

}  // namespace addon::commands
