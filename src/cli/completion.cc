/*
 * Answers tab-completion requests for a command tree and prints the shell scripts that send them.
 * A generated script runs the program again through a hidden request command, whose handler passes
 * the typed words to GetCompletions, prints the candidates one per line and ends with a colon and
 * the directive bits. GetCompletions finds the command the words lead to, parses the flags before
 * the partial word, then collects flag names, sub-commands, fixed arguments or the answer of a
 * completion function. Parsing marks flags as Changed, and the later steps read those marks, so it
 * has to come first.
 */
#include "cli/completion.h"

#include <algorithm>

#include "base/env.h"
#include "base/format.h"
#include "base/strings.h"
#include "cli/args.h"

namespace addon::cli {
namespace {

// The bash script spells out the second request name literally and the other scripts get one of
// the two through Fill, so a script that is already installed keeps calling these exact spellings.
constexpr char kCompleteCmd[] = "__complete";
constexpr char kCompleteNoDescCmd[] = "__completeNoDesc";
constexpr char kNoDescFlag[] = "no-descriptions";
constexpr char kNoDescFlagUsage[] = "disable completion descriptions";

// A name usable inside shell function names.
std::string Ident(const std::string& name) {
  // Every character other than a letter, digit or underscore becomes an underscore: "my-tool"
  // gives "my_tool", and the bash function is then named __my_tool_complete. Two names that differ
  // only in punctuation map to the same identifier.
  std::string out;
  for (char c : name) out += (std::isalnum(static_cast<unsigned char>(c)) || c == '_') ? c : '_';
  return out;
}

// Takes the script by value and rewrites the copy. The program name goes in last, so
// placeholder-like text inside it is not expanded again; the identifier cannot contain "@" and is
// harmless as the first step.
std::string Fill(std::string script, const std::string& name, bool descriptions) {
  script = base::ReplaceAll(script, "@IDENT@", Ident(name));
  script = base::ReplaceAll(script, "@REQUEST@", descriptions ? kCompleteCmd : kCompleteNoDescCmd);
  return base::ReplaceAll(script, "@NAME@", name);
}

bool IsFlagArg(const std::string& arg) {
  // The length checks keep out a bare "-" and a bare "--", which the parser treats as a positional
  // argument and as the end of the flags.
  return (arg.size() >= 3 && arg[0] == '-' && arg[1] == '-') || (arg.size() >= 2 && arg[0] == '-' && arg[1] != '-');
}

Flag* FindFlag(Command& cmd, const std::string& name) {
  // Persistent flags have to be merged in before the lookup, so that flags declared on parent
  // commands are found too.
  cmd.MergePersistentFlags();
  FlagSet& flags = cmd.Flags();
  // A one-letter name may be a shorthand or a long name, and the shorthand wins. The size check
  // also matters because ShorthandLookup panics on longer text.
  if (name.size() == 1)
    if (Flag* f = flags.ShorthandLookup(name)) return f;
  return flags.Lookup(name);
}

std::vector<std::string> FlagNameCompletions(const Flag& flag, const std::string& to_complete) {
  std::vector<std::string> out;
  // Hidden and deprecated flags still parse when typed, but they are never suggested.
  if (flag.Hidden || !flag.Deprecated.empty()) return out;
  std::string long_name = "--" + flag.Name;
  // An empty partial word or "-" matches both spellings of a flag, while "--" matches only the
  // long one. The tab separates the candidate from its description, which the request handler can
  // cut off again.
  if (base::HasPrefix(long_name, to_complete)) out.push_back(long_name + "\t" + flag.Usage);
  std::string short_name = "-" + flag.Shorthand;
  // Without the check for an empty shorthand, a flag that has none would offer a bare "-".
  if (!flag.Shorthand.empty() && base::HasPrefix(short_name, to_complete))
    out.push_back(short_name + "\t" + flag.Usage);
  return out;
}

// Required flags not given yet come first: they are what the user most likely needs next.
std::vector<std::string> RequiredFlagCompletions(Command& cmd, const std::string& to_complete) {
  std::vector<std::string> out;
  auto visit = [&](Flag& flag) {
    // Changed is set by parsing, so this gives the right answer only after the words before the
    // partial one have been parsed.
    if (flag.Annotations.count(kRequiredFlagAnnotation) && !flag.Changed) {
      auto names = FlagNameCompletions(flag, to_complete);
      out.insert(out.end(), names.begin(), names.end());
    }
  };
  cmd.InheritedFlags().VisitAll(visit);
  cmd.LocalFlags().VisitAll(visit);
  return out;
}

// Whether the descriptions were switched off through <PROG>_COMPLETION_DESCRIPTIONS (or the
// generic COBRA_COMPLETION_DESCRIPTIONS), as shells configured for cobra-based tools expect.
bool DescriptionsDisabledByEnv(const Command& root) {
  std::string prog;
  // Builds the variable name from the upper-cased program name: "my-tool" is looked up as
  // MY_TOOL_COMPLETION_DESCRIPTIONS.
  for (char c : base::ToUpper(root.Name()))
    prog += ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') ? c : '_';
  auto value = base::LookupEnv(prog + "_COMPLETION_DESCRIPTIONS");
  // The generic variable counts only when the program's own one is not set; a program-specific
  // value that is no boolean does not fall through to it.
  if (!value) value = base::LookupEnv("COBRA_COMPLETION_DESCRIPTIONS");
  if (!value) return false;
  auto b = ParseBool(*value);
  // Only a value that parses as false turns descriptions off. Text that is not a boolean leaves
  // them on.
  return b && !*b;
}

// The reply is split at its last colon: the digits after it are the directive, the lines before it
// the candidates. The partial word is quoted so that it is passed even when empty, because the
// program takes the last argument as the partial word. Diagnostics go to stderr and are dropped.
// Bit 1 discards the candidates, bit 2 suppresses the trailing space, and bit 4 prevents the
// fallback to the shell's default completion when nothing matched.
constexpr char kBashScript[] = R"SCRIPT(# bash completion for @NAME@
# @NAME@ computes the candidates itself; this function only passes the words on.
__@IDENT@_complete()
{
    local cur=${COMP_WORDS[COMP_CWORD]} out directive line
    out=$("${COMP_WORDS[0]}" __completeNoDesc "${COMP_WORDS[@]:1:COMP_CWORD-1}" "$cur" 2>/dev/null) || return
    directive=${out##*:}
    out=${out%:*}
    COMPREPLY=()
    while IFS='' read -r line; do
        [[ -n $line ]] && COMPREPLY+=("${line%%$'\t'*}")
    done <<< "$out"
    (( directive & 1 )) && return
    (( directive & 2 )) && compopt -o nospace
    if (( ${#COMPREPLY[@]} == 0 )) && ! (( directive & 4 )); then
        compopt -o default
    fi
}
complete -F __@IDENT@_complete @NAME@
)SCRIPT";

// Splits the reply into lines and takes the last one, without its colon, as the directive. In each
// candidate the first tab becomes a colon, because _describe expects "value:description". With no
// candidates it offers file names unless bit 4 is set, and bit 2 hands an empty suffix to
// _describe so that no space follows the inserted word.
constexpr char kZshScript[] = R"SCRIPT(#compdef @NAME@
# zsh completion for @NAME@
# @NAME@ computes the candidates itself; this function only passes the words on.
_@IDENT@() {
    local -a lines comps nospace
    local out directive line
    out=$("${words[1]}" @REQUEST@ "${(@)words[2,CURRENT-1]}" "${words[CURRENT]}" 2>/dev/null) || return 1
    lines=("${(@f)out}")
    directive=${lines[-1]#:}
    for line in "${(@)lines[1,-2]}"; do
        [[ -n $line ]] && comps+=("${line/$'\t'/:}")
    done
    (( directive & 1 )) && return 1
    if (( ${#comps} == 0 )); then
        (( directive & 4 )) || _files
        return
    fi
    (( directive & 2 )) && nospace=(-S '')
    _describe 'completions' comps "${nospace[@]}"
}
compdef _@IDENT@ @NAME@
)SCRIPT";

// Fish reads a tab-separated description by itself, so lines are passed through unchanged. The
// range up to -2 drops the directive line, whose bits are not used here, and -f turns file names
// off for the whole command.
constexpr char kFishScript[] = R"SCRIPT(# fish completion for @NAME@
# @NAME@ computes the candidates itself; this function only passes the words on.
function __@IDENT@_complete
    set -l words (commandline -opc)
    set -l out ($words[1] @REQUEST@ $words[2..-1] (commandline -ct) 2>/dev/null)
    for line in $out[1..-2]
        printf '%s\n' $line
    end
end
complete -c @NAME@ -f -a '(__@IDENT@_complete)'
)SCRIPT";

// CommandElements already contains a non-empty partial word, so that word is taken off the list
// before being passed separately; otherwise the program would see it twice. Lines starting with a
// colon are filtered out, which removes the directive. The value doubles as the tooltip when there
// is no description, since CompletionResult does not accept an empty one.
constexpr char kPowerShellScript[] = R"SCRIPT(# powershell completion for @NAME@
# @NAME@ computes the candidates itself; this block only passes the words on.
Register-ArgumentCompleter -Native -CommandName '@NAME@' -ScriptBlock {
    param($WordToComplete, $CommandAst, $CursorPosition)
    $words = @($CommandAst.CommandElements | ForEach-Object { $_.ToString() })
    $before = @()
    if ($words.Count -gt 1) { $before = @($words[1..($words.Count - 1)]) }
    if ($WordToComplete -ne '' -and $before.Count -gt 0) { $before = @($before | Select-Object -SkipLast 1) }
    if ($WordToComplete -eq '') { $WordToComplete = '""' }
    $out = & $words[0] @REQUEST@ @before $WordToComplete 2>$null
    $out | Where-Object { $_ -ne '' -and -not $_.StartsWith(':') } | ForEach-Object {
        $parts = $_ -split "`t", 2
        $desc = if ($parts.Count -gt 1 -and $parts[1]) { $parts[1] } else { $parts[0] }
        [System.Management.Automation.CompletionResult]::new($parts[0], $parts[0], 'ParameterValue', $desc)
    }
}
)SCRIPT";

}  // namespace

std::string DirectiveString(int directive) {
  // Six bits are defined, so 63 is the largest valid combination and 64 the first value out of
  // range.
  if (directive >= 64) return "ERROR: unexpected ShellCompDirective value: " + std::to_string(directive);
  // The position in this table is the bit number, so the order must follow the enum. A directive
  // of 6 has bits 1 and 2 set and gives "ShellCompDirectiveNoSpace, ShellCompDirectiveNoFileComp".
  static const char* const kNames[] = {"ShellCompDirectiveError",      "ShellCompDirectiveNoSpace",
                                       "ShellCompDirectiveNoFileComp", "ShellCompDirectiveFilterFileExt",
                                       "ShellCompDirectiveFilterDirs", "ShellCompDirectiveKeepOrder"};
  std::vector<std::string> names;
  for (int bit = 0; bit < 6; ++bit)
    if (directive & (1 << bit)) names.push_back(kNames[bit]);
  if (names.empty()) return "ShellCompDirectiveDefault";
  return base::Join(names, ", ");
}

// The bool is ignored because the bash script always requests candidates without descriptions.
std::string GenBashCompletion(Command& root, bool) { return Fill(kBashScript, root.Name(), false); }
std::string GenZshCompletion(Command& root, bool descriptions) { return Fill(kZshScript, root.Name(), descriptions); }
std::string GenFishCompletion(Command& root, bool descriptions) { return Fill(kFishScript, root.Name(), descriptions); }
std::string GenPowerShellCompletion(Command& root, bool descriptions) {
  return Fill(kPowerShellScript, root.Name(), descriptions);
}

void Command::InitDefaultCompletionCmd() {
  // A program without sub-commands gets no completion command, as adding one would give it its
  // first sub-command.
  if (CompletionOptions.DisableDefaultCmd || !HasSubCommands()) return;
  // A command or alias named "completion" that is already there takes precedence. The same test
  // makes a second call harmless, since it finds the command added by the first.
  for (const auto& c : children_)
    if (c->Name() == "completion" || c->HasAlias("completion")) return;

  const std::string root_name = Root()->Name();
  auto completion = std::make_shared<Command>();
  completion->Use = "completion";
  completion->Short = "Generate the autocompletion script for the specified shell";
  completion->Long = "Generate the autocompletion script for " + root_name +
                     " for the specified shell.\n"
                     "See each sub-command's help for details on how to use the generated script.\n";
  completion->Args = NoArgs;
  // Returns no candidates and turns file names off, because neither this command nor the shell
  // commands below accept arguments.
  completion->ValidArgsFunction = [](Command&, const std::vector<std::string>&, const std::string&) {
    return CompletionResult{{}, kShellCompDirectiveNoFileComp};
  };
  completion->Hidden = CompletionOptions.HiddenDefaultCmd;
  AddCommand(completion);

  // The flag is pointless when descriptions are disabled for good, so it is then left out and
  // descriptions_off decides alone.
  const bool no_desc_flag = !CompletionOptions.DisableNoDescFlag && !CompletionOptions.DisableDescriptions;
  const bool descriptions_off = CompletionOptions.DisableDescriptions;
  using Generator = std::string (*)(Command&, bool);
  // Builds one shell's sub-command. It captures by reference, which is fine only because it is
  // called before this function returns.
  auto make = [&](const std::string& shell, const std::string& long_text, Generator gen) {
    auto cmd = std::make_shared<Command>();
    cmd->Use = shell;
    cmd->Short = "Generate the autocompletion script for " + shell;
    cmd->Long = long_text;
    cmd->Args = NoArgs;
    cmd->ValidArgsFunction = completion->ValidArgsFunction;
    if (no_desc_flag) cmd->Flags().Bool(kNoDescFlag, false, kNoDescFlagUsage);
    // Runs long after the enclosing function has ended, so it captures copies of the generator and
    // the setting instead of references.
    cmd->RunE = [gen, descriptions_off](Command& c, const std::vector<std::string>&) -> base::Error {
      // The lookup gives null when the flag was not registered above, hence the test before
      // reading it.
      Flag* flag = c.Flags().Lookup(kNoDescFlag);
      bool no_desc = descriptions_off || (flag && flag->GetBool());
      c.OutOrStdout() << gen(*c.Root(), !no_desc);
      return {};
    };
    return cmd;
  };
  const std::string& r = root_name;
  auto bash = make("bash",
                   "Generate the autocompletion script for the bash shell.\n\n"
                   "This script depends on the 'bash-completion' package.\n"
                   "If it is not installed already, you can install it via your OS's package manager.\n\n"
                   "To load completions in your current shell session:\n\n"
                   "\tsource <(" +
                       r +
                       " completion bash)\n\n"
                       "To load completions for every new session, execute once:\n\n"
                       "#### Linux:\n\n"
                       "\t" +
                       r + " completion bash > /etc/bash_completion.d/" + r +
                       "\n\n"
                       "#### macOS:\n\n"
                       "\t" +
                       r + " completion bash > $(brew --prefix)/etc/bash_completion.d/" + r +
                       "\n\n"
                       "You will need to start a new shell for this setup to take effect.\n",
                   GenBashCompletion);
  bash->DisableFlagsInUseLine = true;
  auto zsh = make("zsh",
                  "Generate the autocompletion script for the zsh shell.\n\n"
                  "If shell completion is not already enabled in your environment you will need\n"
                  "to enable it.  You can execute the following once:\n\n"
                  "\techo \"autoload -U compinit; compinit\" >> ~/.zshrc\n\n"
                  "To load completions in your current shell session:\n\n"
                  "\tsource <(" +
                      r +
                      " completion zsh)\n\n"
                      "To load completions for every new session, execute once:\n\n"
                      "#### Linux:\n\n"
                      "\t" +
                      r + " completion zsh > \"${fpath[1]}/_" + r +
                      "\"\n\n"
                      "#### macOS:\n\n"
                      "\t" +
                      r + " completion zsh > $(brew --prefix)/share/zsh/site-functions/_" + r +
                      "\n\n"
                      "You will need to start a new shell for this setup to take effect.\n",
                  GenZshCompletion);
  auto fish = make("fish",
                   "Generate the autocompletion script for the fish shell.\n\n"
                   "To load completions in your current shell session:\n\n"
                   "\t" +
                       r +
                       " completion fish | source\n\n"
                       "To load completions for every new session, execute once:\n\n"
                       "\t" +
                       r + " completion fish > ~/.config/fish/completions/" + r +
                       ".fish\n\n"
                       "You will need to start a new shell for this setup to take effect.\n",
                   GenFishCompletion);
  auto powershell = make("powershell",
                         "Generate the autocompletion script for powershell.\n\n"
                         "To load completions in your current shell session:\n\n"
                         "\t" +
                             r +
                             " completion powershell | Out-String | Invoke-Expression\n\n"
                             "To load completions for every new session, add the output of the above command\n"
                             "to your powershell profile.\n",
                         GenPowerShellCompletion);
  completion->AddCommands({bash, zsh, fish, powershell});
}

void Command::InitCompleteCmd(const std::vector<std::string>& args) {
  // The command is added only when the first argument asks for it, so ordinary runs do not see it
  // in the tree.
  if (args.empty() || (args[0] != kCompleteCmd && args[0] != kCompleteNoDescCmd)) return;
  auto complete = std::make_shared<Command>();
  complete->Use = std::string(kCompleteCmd) + " [command-line]";
  // Both request names reach the same handler, which tells them apart through CalledAs.
  complete->Aliases = {kCompleteNoDescCmd};
  complete->DisableFlagsInUseLine = true;
  complete->Hidden = true;
  // The words belong to the command being completed. Parsing them here would reject or swallow its
  // flags before GetCompletions sees them.
  complete->DisableFlagParsing = true;
  // The partial word must be present even if it is an empty string; without it there is nothing to
  // complete.
  complete->Args = MinimumNArgs(1);
  complete->Short = "Request shell completion choices for the specified command-line";
  complete->Long = std::string(kCompleteCmd) +
                   " is a special command that is used by the shell completion logic\n"
                   "to request completion choices for the specified command-line.";
  complete->RunE = [](Command& cmd, const std::vector<std::string>& words) -> base::Error {
    CompletionOutcome outcome = GetCompletions(cmd, words);
    Command& final_cmd = *outcome.command;
    // An error is only reported on stderr. The handler goes on and still prints the directive
    // line, because the scripts take the end of the output as the directive.
    if (outcome.error) cmd.ErrOrStderr() << "[Debug] [Error] " << outcome.error.Text() << "\n";
    bool no_desc = cmd.CalledAs() == kCompleteNoDescCmd || DescriptionsDisabledByEnv(*cmd.Root());
    std::ostream& out = final_cmd.OutOrStdout();
    for (std::string comp : outcome.result.candidates) {
      if (no_desc) comp = comp.substr(0, comp.find('\t'));
      // One candidate must stay on one line, so a multi-line description is cut at its first
      // newline. Trimming then removes a tab with nothing after it: "deploy\t" is printed as
      // "deploy".
      comp = comp.substr(0, comp.find('\n'));
      out << base::TrimSpace(comp) << "\n";
    }
    out << ":" << outcome.result.directive << "\n";
    // Goes to stderr, so it cannot be mistaken for a candidate or for the directive line.
    final_cmd.ErrOrStderr() << "Completion ended with directive: " << DirectiveString(outcome.result.directive) << "\n";
    return {};
  };
  AddCommand(complete);
  // Checks that the line really leads to the request command. If it leads elsewhere, the command
  // is taken out again so that it does not linger among the children.
  FindResult found = Find(args);
  if (found.error || found.command->Name() != kCompleteCmd) RemoveCommand(complete.get());
}

CompletionOutcome GetCompletions(Command& complete_cmd, const std::vector<std::string>& args) {
  CompletionOutcome outcome;
  // Set before the first return, so the handler always has a command whose streams it can write
  // to. It is replaced as soon as the real command is found.
  outcome.command = &complete_cmd;
  // Splits off the partial word; the rest is what the user has finished typing. An empty list
  // gives an empty partial word and no earlier words.
  std::string to_complete = args.empty() ? "" : args.back();
  std::vector<std::string> trimmed(args.begin(), args.empty() ? args.begin() : args.end() - 1);

  Command* root = complete_cmd.Root();
  // A root without other children must not see __complete as a sub-command while looking up.
  if (root->Children().size() == 1) root->RemoveCommand(&complete_cmd);
  FindResult found = root->Find(trimmed);
  if (found.error) {
    outcome.error = base::Errorf("unable to find a command for arguments: %v", trimmed);
    return outcome;
  }
  Command& cmd = *found.command;
  outcome.command = &cmd;
  std::vector<std::string> final_args = found.args;
  if (!cmd.DisableFlagParsing) {
    // These flags must exist before parsing, so that they can be suggested and so that
    // given_builtin below can recognise them.
    cmd.InitDefaultHelpFlag();
    cmd.InitDefaultVersionFlag();
  }

  // Is the partial word the value of a flag ("--output <TAB>", "--output=<TAB>")?
  Flag* value_flag = nullptr;
  base::Error flag_err;
  if (!cmd.DisableFlagParsing) {
    std::string flag_name;
    bool with_equal = false;
    std::vector<std::string> without_flag = final_args;
    if (!to_complete.empty() && to_complete[0] == '-') {
      size_t eq = to_complete.find('=');
      if (eq != std::string::npos) {
        // For "--output=js" the equals sign is at 8, giving the name "output" and the partial
        // value "js". For a group such as "-vo=js" only the letter just before the sign, "o", can
        // own the value.
        flag_name = base::HasPrefix(to_complete.substr(0, eq), "--") ? to_complete.substr(2, eq - 2)
                                                                     : to_complete.substr(eq - 1, 1);
        to_complete = to_complete.substr(eq + 1);
        with_equal = true;
      }
    } else if (!final_args.empty()) {
      const std::string& prev = final_args.back();
      // Here the value would be a separate word. In a group such as "-vo" it is the last letter
      // that waits for it.
      if (IsFlagArg(prev) && prev.find('=') == std::string::npos) {
        flag_name = base::HasPrefix(prev, "--") ? prev.substr(2) : prev.substr(prev.size() - 1);
        // The flag has no value yet, so leaving it in the list would make the parse below fail
        // with a missing argument.
        without_flag.pop_back();
      }
    }
    if (!flag_name.empty()) {
      value_flag = FindFlag(cmd, flag_name);
      if (!value_flag) {
        // Kept for later instead of returned, because after a "--" the previous word is only an
        // argument that looks like a flag.
        flag_err = base::Errorf("Subcommand '%s' does not support flag '%s'", cmd.Name(), flag_name);
      } else if (!with_equal && !value_flag->NoOptDefVal.empty()) {
        value_flag = nullptr;  // a boolean flag takes no value: complete the next word normally
      } else {
        final_args = without_flag;
      }
    }
  }

  bool flag_completion = true;
  // Finds out whether a "--" was already typed by adding one and comparing counts. For "a" both
  // parses give one argument. For "a --" the added "--" becomes an argument itself, giving two
  // against one. The real parse must run second, because its arguments are the ones used below.
  std::vector<std::string> probe = final_args;
  probe.push_back("--");
  (void)cmd.ParseFlags(probe);
  size_t with_dash = cmd.Flags().NArg();
  if (base::Error err = cmd.ParseFlags(final_args)) {
    outcome.error = base::Errorf("Error while parsing flags from args %v: %s", final_args, err.Text());
    return outcome;
  }
  // A "--" already on the line means the partial word cannot be a flag.
  if (with_dash > cmd.Flags().NArg()) flag_completion = false;
  if (flag_err && flag_completion) {
    outcome.error = flag_err;
    return outcome;
  }
  auto given_builtin = [&](const char* name) {
    Flag* f = cmd.Flags().Lookup(name);
    // The annotation restricts this to the automatic flags; a program's own flag called "help"
    // does not stop completion.
    return f && f->Changed && f->Annotations.count(kFlagSetByCobraAnnotation);
  };
  if (given_builtin("help") || given_builtin("version")) {
    outcome.result.directive = kShellCompDirectiveNoFileComp;
    return outcome;
  }
  // From here on only positional arguments remain, which is what the completion functions expect.
  if (!cmd.DisableFlagParsing) final_args = cmd.Flags().Args();

  // Both names refer into the outcome, so each early return below carries whatever has been
  // collected so far.
  std::vector<std::string>& comps = outcome.result.candidates;
  int& directive = outcome.result.directive;
  if (!value_flag && !to_complete.empty() && to_complete[0] == '-' && to_complete.find('=') == std::string::npos &&
      flag_completion) {
    comps = RequiredFlagCompletions(cmd, to_complete);
    // The remaining flags are offered only if no missing required flag matches the partial word.
    // Flags already given are left out.
    if (comps.empty()) {
      auto visit = [&](Flag& flag) {
        if (!flag.Changed) {
          auto names = FlagNameCompletions(flag, to_complete);
          comps.insert(comps.end(), names.begin(), names.end());
        }
      };
      cmd.InheritedFlags().VisitAll(visit);
      cmd.LocalFlags().VisitAll(visit);
    }
    directive = kShellCompDirectiveNoFileComp;
    if (comps.size() == 1 && base::HasSuffix(comps[0], "=")) directive = kShellCompDirectiveNoSpace;
    // A command that parses its own flags may know more of them, so its completion function is
    // asked as well.
    if (!cmd.DisableFlagParsing) return outcome;
  } else {
    directive = kShellCompDirectiveDefault;
    if (!value_flag) {
      bool local_flag_given = false;
      FlagSet local_only = cmd.LocalNonPersistentFlags();
      local_only.VisitAll([&](Flag& f) { local_flag_given = local_flag_given || f.Changed; });
      // Sub-commands are offered only while no argument and no flag local to this command has been
      // given, since either one ties the line to this command.
      if (final_args.empty() && !local_flag_given) {
        for (Command* sub : cmd.Commands()) {
          if (sub->IsAvailableCommand() || sub == cmd.HelpCommand()) {
            if (base::HasPrefix(sub->Name(), to_complete)) comps.push_back(sub->Name() + "\t" + sub->Short);
            // Set even if the name does not match: where a sub-command is expected, file names
            // would be misleading.
            directive = kShellCompDirectiveNoFileComp;
          }
        }
      }
      auto required = RequiredFlagCompletions(cmd, to_complete);
      comps.insert(comps.end(), required.begin(), required.end());
      // The fixed list serves the first argument only. A command that has one returns here, so its
      // ValidArgsFunction is not consulted for arguments.
      if (!cmd.ValidArgs.empty()) {
        if (final_args.empty()) {
          for (const std::string& v : cmd.ValidArgs)
            if (base::HasPrefix(v, to_complete)) comps.push_back(v);
          if (!comps.empty()) directive = kShellCompDirectiveNoFileComp;
        }
        return outcome;
      }
    }
  }
  // A flag value is completed by the flag's own function. If it has none, the command's function
  // is not used instead, and the default directive lets the shell offer files.
  CompletionFunc fn = (value_flag && flag_completion) ? value_flag->Completion : cmd.ValidArgsFunction;
  if (fn) {
    CompletionResult more = fn(cmd, final_args, to_complete);
    comps.insert(comps.end(), more.candidates.begin(), more.candidates.end());
    // Candidates are added to those found above, but the directive replaces the earlier one, so
    // the function has the last word on file names and spacing.
    directive = more.directive;
  }
  return outcome;
}

}  // namespace addon::cli
