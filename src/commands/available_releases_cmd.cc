/*
 * Builds the `available-releases` group, whose list command takes its add-on from a flag and whose
 * get command takes its release from the argument.
 */
#include "commands/available_releases_cmd.h"

#include "commands/command_util.h"
#include "commands/values_schema_flag.h"

namespace addon::commands {
namespace {

cli::CommandPtr NewAvailableReleasesListCmd(const Wiring& w) {
  // The flags write into this record, and the copy held by RunE keeps it alive after the return.
  auto opts = std::make_shared<AvailableReleasesListOptions>();
  auto cmd = NewListCommand("List available add-on releases");
  cmd->Flags().StringVarP(&opts->addon_name, "addon-name", "", "", "Name for the add-on.");
  cmd->Flags().StringVarP(&opts->output, "output", "o", "", kOutputHelp);
  // The record has no name member, so Handle skips the positional arguments at compile time.
  cmd->RunE = Handle(opts, w, dispatch::AvailableReleasesList);
  return cmd;
}

cli::CommandPtr NewAvailableReleasesGetCmd(const Wiring& w) {
  auto opts = std::make_shared<AvailableReleasesGetOptions>();
  auto cmd = NewNamedCommand("get ADDON_RELEASE_NAME", "Get details for an available add-on release",
                             "Get details for an available add-on release");
  AddReleaseOutputFlags(*cmd, opts, "Package values config file path for exporting package values");
  cmd->RunE = Handle(opts, w, dispatch::AvailableReleasesGet);
  return cmd;
}

}  // namespace

// RegisterOn looks for "available-releases get"; renaming either part here would leave the
// argument without candidates.
cli::CommandPtr NewAvailableReleasesCmd(const Wiring& wiring) {
  return NewGroup("available-releases", "ar", "Operations for available add-on releases",
                  "List and get the available add-on release(s)",
                  {NewAvailableReleasesListCmd(wiring), NewAvailableReleasesGetCmd(wiring)});
}

}  // namespace addon::commands
