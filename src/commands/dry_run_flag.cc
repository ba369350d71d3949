/*
 * Covers a dry run from flag to output: the flag is defined on the command, its parsed value
 * becomes a shared recorder, and the recorded documents are printed as YAML. A null recorder means
 * that no dry run was asked for.
 */
#include "commands/dry_run_flag.h"

#include <string>

#include "codec/yaml.h"
#include "commands/wait_flags.h"

namespace addon::commands {

void AddDryRunFlag(cli::Command& cmd) {
  cli::Flag* flag = cmd.Flags().String(kDryRunFlag, "",
                                       "Show what would be changed without changing anything: \"client\" (the "
                                       "default when given alone) prints what would be sent, \"server\" has the API "
                                       "server check each change without storing it and prints its answers");
  // Lets --dry-run stand alone: it then reads as --dry-run=client.
  flag->NoOptDefVal = "client";
  flag->Validate = [](std::string_view text) -> base::Error {
    if (clusterclient::ParseDryRunMode(text)) return base::Ok();
    return base::Error("allowed values are \"client\" and \"server\"");
  };
  // kubectl's name for it, which the platform's flag vocabulary does not list.
  MarkKubectlFlag(flag);
}

base::Result<std::shared_ptr<clusterclient::DryRun>> DryRunOf(cli::Command& cmd) {
  cli::Flag* flag = cmd.Flags().Lookup(kDryRunFlag);
  // Changed tells a flag that was given from one left at its default, which must not reach the
  // parser.
  if (flag == nullptr || !flag->Changed) return std::shared_ptr<clusterclient::DryRun>();
  base::Result<clusterclient::DryRunMode> mode = clusterclient::ParseDryRunMode(flag->ValueString());
  if (!mode) return base::Fail(mode.error());
  // Lookup gives null for a command without a wait flag, hence the test before its value is read.
  if (cli::Flag* wait = cmd.Flags().Lookup("wait"); wait != nullptr && wait->ValueString() == "true") {
    return base::Fail(base::Error("--wait cannot be used with --dry-run: a dry run changes nothing to wait for"));
  }
  return std::make_shared<clusterclient::DryRun>(*mode);
}

void RenderDryRun(const clusterclient::DryRun& dry_run, std::ostream& out) {
  for (const codec::Json& document : dry_run.Documents()) {
    // A document that cannot be emitted is replaced by its error text, and the loop goes on with
    // the next.
    base::Result<std::string> text = codec::yaml::Emit(document, codec::yaml::KubeStyle());
    out << "---\n" << (text ? *text : text.error().Text() + "\n");
  }
  out.flush();
}

}  // namespace addon::commands
