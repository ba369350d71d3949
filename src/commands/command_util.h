// Small pieces shared by the command constructors of the addon tree.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/interrupt.h"
#include "cli/args.h"
#include "cli/command.h"
#include "commands/dispatch.h"
#include "commands/dry_run_flag.h"
#include "commands/handler_path.h"
#include "commands/simple_options.h"

namespace addon::commands {

inline constexpr char kOutputHelp[] = "Output format (yaml|json|table)";

// A command that prints no usage text when it fails.
inline cli::CommandPtr NewCommand(const std::string& use, const std::string& short_help,
                                  const std::string& long_help = "") {
  auto cmd = std::make_shared<cli::Command>();
  cmd->Use = use;
  cmd->Short = short_help;
  cmd->Long = long_help;
  cmd->SilenceUsage = true;
  return cmd;
}

// A group command: no handler, so running it prints its help.
inline cli::CommandPtr NewGroup(const std::string& use, const std::string& alias, const std::string& short_help,
                                const std::string& long_help, const std::vector<cli::CommandPtr>& children) {
  auto cmd = NewCommand(use, short_help, long_help);
  cmd->Aliases = {alias};
  cmd->AddCommands(children);
  return cmd;
}

// A `list` that also answers to l and ls.
inline cli::CommandPtr NewListCommand(const std::string& short_help, const std::string& long_help = "") {
  auto cmd = NewCommand("list", short_help, long_help);
  cmd->Aliases = {"l", "ls"};
  return cmd;
}

// A command on one named object: its one argument is the name.
inline cli::CommandPtr NewNamedCommand(const std::string& use, const std::string& short_help,
                                       const std::string& long_help = "") {
  auto cmd = NewCommand(use, short_help, long_help);
  cmd->Args = cli::ExactArgs(1);
  return cmd;
}

// --yes: go ahead without the confirmation question.
inline void AddYesFlag(cli::Command& cmd, bool& yes, const std::string& help) {
  cmd.Flags().BoolVarP(&yes, "yes", "y", false, help);
}

// The run function of a sub-command: takes the positional argument into the options record
// where the command has one, builds the facade on the path every command takes (WithFacade)
// and hands the options to the command's dispatch function, with the command's standard
// output where the command prints.
template <typename Options, typename Dispatch>
cli::RunFunc Handle(std::shared_ptr<Options> options, const Wiring& wiring, Dispatch dispatch) {
  return [options, wiring, dispatch](cli::Command& cmd, const std::vector<std::string>& args) {
    if constexpr (requires { options->name; }) {
      if constexpr (std::is_same_v<decltype(options->name), std::optional<std::string>>) {
        options->name = args.empty() ? std::nullopt : std::optional<std::string>(args[0]);
      } else {
        options->name = args.empty() ? std::string() : args[0];
      }
    }
    std::ostream& out = cmd.OutOrStdout();
    base::Error err = WithFacade(
        *wiring.root, cmd.ErrOrStderr(),
        [&](quibctl::QUIBClient& facade) {
          if constexpr (std::is_invocable_v<Dispatch, quibctl::QUIBClient&, const Options&, std::ostream&>) {
            return dispatch(facade, *options, out);
          } else {
            return dispatch(facade, *options);
          }
        },
        wiring.facade_factory);
    // What a dry run would have sent, up to where it stopped (so also after a failure).
    if (const auto& dry_run = wiring.root->dry_run; dry_run && DryRunPrintsWrites(*options)) {
      RenderDryRun(*dry_run, out);
    }
    // A command cut short by an interrupt fails with whatever the interrupted step said; the
    // line that reports the interrupt replaces that error.
    if (err && base::Interrupted()) cmd.SilenceErrors = true;
    return err;
  };
}

// The run function of a command that changes something: it takes --dry-run.
template <typename Options, typename Dispatch>
void SetChangingHandler(cli::Command& cmd, std::shared_ptr<Options> options, const Wiring& wiring, Dispatch dispatch) {
  AddDryRunFlag(cmd);
  cmd.RunE = Handle(std::move(options), wiring, dispatch);
}

// A `list` whose only flag is --output.
template <typename Dispatch>
cli::CommandPtr NewOutputListCmd(const std::string& short_help, const Wiring& wiring, Dispatch dispatch) {
  auto opts = std::make_shared<OutputListOptions>();
  auto cmd = NewCommand("list", short_help);
  cmd->Flags().StringVarP(&opts->output, "output", "o", "", kOutputHelp);
  cmd->RunE = Handle(opts, wiring, dispatch);
  return cmd;
}

// A `get` of one named object with no flags; the short and long help are the same.
template <typename Dispatch>
cli::CommandPtr NewNamedGetCmd(const std::string& use, const std::string& help, const Wiring& wiring,
                               Dispatch dispatch) {
  auto cmd = NewNamedCommand(use, help, help);
  cmd->RunE = Handle(std::make_shared<NamedOptions>(), wiring, dispatch);
  return cmd;
}

// A command that changes one named object and has no flags but --yes and --dry-run.
template <typename Dispatch>
cli::CommandPtr NewNamedChangeCmd(const std::string& use, const std::string& short_help, const std::string& long_help,
                                  const std::string& yes_help, const Wiring& wiring, Dispatch dispatch) {
  auto opts = std::make_shared<NamedChangeOptions>();
  auto cmd = NewNamedCommand(use, short_help, long_help);
  AddYesFlag(*cmd, opts->yes, yes_help);
  SetChangingHandler(*cmd, opts, wiring, dispatch);
  return cmd;
}

}  // namespace addon::commands
