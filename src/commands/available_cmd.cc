/*
 * Builds the `available` group with its list and get commands. Each constructor binds flags to a
 * shared options record; at run time Handle adds the positional argument and passes the record to
 * dispatch. Both use Handle directly, not SetChangingHandler, so neither takes --dry-run.
 */
#include "commands/available_cmd.h"

#include "commands/command_util.h"
#include "commands/values_schema_flag.h"

namespace addon::commands {
namespace {

cli::CommandPtr NewAvailableListCmd(const Wiring& w) {
  auto opts = std::make_shared<AvailableListOptions>();
  auto cmd = NewListCommand("List available add-ons");
  // With no argument Handle leaves the name nullopt; `list foo` sets it to foo.
  cmd->Args = cli::MaximumNArgs(1);
  cmd->Flags().StringVarP(&opts->output, "output", "o", "", kOutputHelp);
  cmd->Flags().BoolVarP(&opts->show_internal, "show-internal", "", false, "Show internal add-ons");
  // Tests args because Handle fills opts->name only later, in RunE.
  cmd->PreRunE = [opts](cli::Command& c, const std::vector<std::string>& args) {
    // Releases of one named add-on are listed whether internal or not.
    if (!args.empty() && opts->show_internal)
      c.ErrOrStderr() << "Warning: --show-internal flag is ignored when specifying an add-on name.\n";
    return base::Ok();
  };
  cmd->RunE = Handle(opts, w, dispatch::AvailableList);
  return cmd;
}

cli::CommandPtr NewAvailableGetCmd(const Wiring& w) {
  auto opts = std::make_shared<AvailableGetOptions>();
  auto cmd =
      NewNamedCommand("get ADDON_NAME", "Get details for an available add-on", "Get details for an available add-on");
  cmd->Flags().StringVarP(&opts->version, "version", "v", "", "Version for the add-on.");
  AddReleaseOutputFlags(*cmd, opts, "Config file path for exporting package values");
  cmd->RunE = Handle(opts, w, dispatch::AvailableGet);
  return cmd;
}

}  // namespace

// RegisterOn matches "available list" and "available get" by name, so a rename here must be
// repeated there.
cli::CommandPtr NewAvailableCmd(const Wiring& wiring) {
  return NewGroup("available", "a", "Operations for available add-ons", "List and get the available add-on",
                  {NewAvailableListCmd(wiring), NewAvailableGetCmd(wiring)});
}

}  // namespace addon::commands
