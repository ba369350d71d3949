// The command framework: a tree of commands with aliases, help texts, annotations, local and
// persistent flags, argument rules, flag checks and handlers, and the Execute loop that finds
// the command for a command line, checks it and runs it, printing errors, usage and help the
// way users of cobra-based tools expect.
//
// Interface summary:
//   auto root = std::make_shared<Command>();
//   root->Use = "prog"; root->Short = "Prog manages widgets";
//   auto get = std::make_shared<Command>();
//   get->Use = "get NAME"; get->Args = ExactArgs(1);
//   get->Flags().StringVarP(&opts.output, "output", "o", "table", "Output format");
//   get->RunE = [&](Command& cmd, const std::vector<std::string>& args) { ...; return base::Ok(); };
//   root->AddCommand(get);
//   root->SetArgs({"get", "w1"}); root->SetOut(&out); root->SetErr(&err);
//   base::Error e = root->Execute();
//
// Execute, in order: find the command (a word that is not a command of the root or of a group
// without a handler or Args rule -> "Error: unknown command ..." and "Run '<path> --help' for
// usage."), parse flags, --help -> help, not runnable -> help,
// Args, persistent pre-run, PreRunE, required flags, flag groups, RunE, post-runs. Errors
// after lookup print "Error: <text>" and, unless SilenceUsage, the usage text.
//
// Help and usage text: by default the built-in layout (DefaultUsageText / DefaultHelpText).
// SetUsageFunc on a command replaces the usage text for it and every descendant that sets none
// of its own; the help text is then the long (or short) description, an empty line and that
// usage text. SetHelpFunc replaces the whole help output.
//
// Streams and arguments are injectable (SetOut, SetErr, SetArgs) and inherited from the
// parent; without SetArgs, Execute reads the process arguments from /proc/self/cmdline.
//
// Ownership: children are held by std::shared_ptr, the parent link is a plain pointer. Copying
// a Command (copy constructor) gives a shallow copy like copying the Go struct: the flag
// objects and the children are shared until ResetCommands/AddCommand replace them.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/error.h"
#include "cli/completion_types.h"
#include "cli/flag.h"

namespace addon::cli {

class Command;
using CommandPtr = std::shared_ptr<Command>;

// Handlers and checks receive the command and its positional arguments.
using RunFunc = std::function<base::Error(Command&, const std::vector<std::string>&)>;
using PositionalArgs = std::function<base::Error(Command&, const std::vector<std::string>&)>;
// Returns the usage text of a command.
using UsageFunc = std::function<std::string(Command&)>;
// Writes the help of a command (to cmd.OutOrStdout()); args are the whole command line.
using HelpFunc = std::function<void(Command&, const std::vector<std::string>&)>;
using FlagErrorFunc = std::function<base::Error(Command&, base::Error)>;

// Annotation that replaces the root's name in paths, use lines and help ("plenx addon").
inline constexpr char kCommandDisplayNameAnnotation[] = "cobra_annotation_command_display_name";

// A titled section of "Available Commands" (commands join it through GroupID).
struct Group {
  std::string ID;
  std::string Title;
};

// How the automatic "completion" command is set up.
struct CompletionSettings {
  bool DisableDefaultCmd = false;    // no completion command at all
  bool DisableNoDescFlag = false;    // no --no-descriptions flag on the shell commands
  bool DisableDescriptions = false;  // no flag and no descriptions
  bool HiddenDefaultCmd = false;     // runnable but not listed or completed
};

struct FindResult {
  Command* command = nullptr;     // never null
  std::vector<std::string> args;  // the arguments left for that command (flags included)
  base::Error error;              // lookup error ("unknown command ...")
};

class Command {
 public:
  Command() = default;
  Command(const Command&) = default;
  Command& operator=(const Command&) = default;

  // ----- Settings (public fields, set before Execute) -----
  std::string Use;  // "get NAME": the first word is the command's name
  std::vector<std::string> Aliases;
  std::vector<std::string> SuggestFor;  // extra words for which this command is suggested
  std::string Short;
  std::string Long;
  std::string Example;
  std::string GroupID;
  std::vector<std::string> ValidArgs;  // "value" or "value\tdescription"
  CompletionFunc ValidArgsFunction;
  PositionalArgs Args;  // empty: any arguments (see Find for the root)
  std::map<std::string, std::string> Annotations;
  std::string Version;     // non-empty: adds --version
  std::string Deprecated;  // non-empty: warns and hides the command
  bool Hidden = false;
  bool SilenceErrors = false;
  bool SilenceUsage = false;
  bool DisableFlagParsing = false;
  bool DisableAutoGenTag = false;
  bool DisableFlagsInUseLine = false;
  bool DisableSuggestions = false;
  int SuggestionsMinimumDistance = 0;  // <= 0 means 2
  CompletionSettings CompletionOptions;

  RunFunc PersistentPreRunE;
  RunFunc PreRunE;
  RunFunc RunE;
  RunFunc PostRunE;
  RunFunc PersistentPostRunE;

  // ----- Tree -----
  void AddCommand(CommandPtr cmd);
  void AddCommands(const std::vector<CommandPtr>& cmds);
  void RemoveCommand(const Command* cmd);
  // Drops all children and the help command (the children themselves are left untouched).
  void ResetCommands();
  // Children sorted by name (byte order).
  std::vector<Command*> Commands() const;
  // Children in registration order.
  const std::vector<CommandPtr>& Children() const { return children_; }
  Command* Parent() const { return parent_; }
  bool HasParent() const { return parent_ != nullptr; }
  Command* Root();
  const Command* Root() const;
  Command* HelpCommand() const { return help_command_.get(); }
  void SetHelpCommand(CommandPtr cmd) { help_command_ = std::move(cmd); }

  void AddGroup(Group group) { groups_.push_back(std::move(group)); }
  const std::vector<Group>& Groups() const { return groups_; }
  bool ContainsGroup(const std::string& id) const;

  // ----- Names -----
  std::string Name() const;
  // The display-name annotation if present, else Name().
  std::string DisplayName() const;
  std::string CommandPath() const;
  std::string UseLine();
  std::string NameAndAliases() const;
  bool HasAlias(const std::string& s) const;
  // The word (name or alias) that selected this command in the last Execute.
  std::string CalledAs() const { return called_as_; }

  // ----- Predicates used by help and docs -----
  bool Runnable() const { return static_cast<bool>(RunE); }
  bool HasSubCommands() const { return !children_.empty(); }
  bool IsAvailableCommand() const;
  bool IsAdditionalHelpTopicCommand() const;
  bool HasAvailableSubCommands() const;
  bool HasHelpSubCommands() const;
  bool HasExample() const { return !Example.empty(); }
  bool AllChildCommandsHaveGroup() const;
  int NamePadding() const;
  int CommandPathPadding() const;

  // ----- Flags -----
  // The full set: flags defined here plus, after merging, own and ancestors' persistent flags.
  FlagSet& Flags() { return flags_; }
  FlagSet& PersistentFlags() { return pflags_; }
  // Own local and persistent flags, and flags shadowing an ancestor's (sorted listing).
  FlagSet LocalFlags();
  FlagSet NonInheritedFlags() { return LocalFlags(); }
  // Local flags that are not persistent.
  FlagSet LocalNonPersistentFlags();
  // Ancestors' persistent flags not shadowed here.
  FlagSet InheritedFlags();
  bool HasAvailableFlags();
  bool HasAvailableLocalFlags();
  bool HasAvailableInheritedFlags();
  // Adds own and ancestors' persistent flags to Flags() (names already present are kept).
  void MergePersistentFlags();
  base::Error ParseFlags(const std::vector<std::string>& args);

  // Checked after PreRunE: `required flag(s) "a", "b" not set`.
  base::Error MarkFlagRequired(const std::string& name);
  base::Error MarkPersistentFlagRequired(const std::string& name);
  // Groups; every name must already be defined on the command (or inherited), else abort.
  void MarkFlagsRequiredTogether(const std::vector<std::string>& names);
  void MarkFlagsOneRequired(const std::vector<std::string>& names);
  void MarkFlagsMutuallyExclusive(const std::vector<std::string>& names);
  base::Error ValidateRequiredFlags();
  base::Error ValidateFlagGroups();
  base::Error ValidateArgs(const std::vector<std::string>& args);
  // Sets the value-completion function of a flag of this command.
  base::Error RegisterFlagCompletionFunc(const std::string& name, CompletionFunc fn);

  // ----- Output -----
  void SetOut(std::ostream* out) { out_ = out; }
  void SetErr(std::ostream* err) { err_ = err; }
  std::ostream& OutOrStdout() const;
  // The out writer when one is set (here or above), else standard error.
  std::ostream& OutOrStderr() const;
  std::ostream& ErrOrStderr() const;
  void SetErrPrefix(std::string prefix) { err_prefix_ = std::move(prefix); }
  std::string ErrPrefix() const;

  void SetUsageFunc(UsageFunc fn) { usage_func_ = std::move(fn); }
  void SetHelpFunc(HelpFunc fn) { help_func_ = std::move(fn); }
  void SetFlagErrorFunc(FlagErrorFunc fn) { flag_error_func_ = std::move(fn); }
  // Own setting, else the nearest ancestor's, else the built-in one.
  UsageFunc GetUsageFunc() const;
  HelpFunc GetHelpFunc() const;
  FlagErrorFunc GetFlagErrorFunc() const;
  std::string UsageString();
  // Writes the usage text to OutOrStderr.
  void Usage();
  // Writes the help (help function) for this command.
  void Help();

  // ----- Running -----
  void SetArgs(std::vector<std::string> args) { args_ = std::move(args); }
  base::Error Execute();
  // Like Execute, also returning the command that ran (or failed).
  std::pair<Command*, base::Error> ExecuteC();
  // Finds the command that a command line names, starting here.
  FindResult Find(const std::vector<std::string>& args);
  // Names of available children close to typed (edit distance or prefix, plus SuggestFor).
  std::vector<std::string> SuggestionsFor(const std::string& typed) const;

  // Automatic parts, added by Execute; exposed for help rendering and documentation.
  void InitDefaultHelpFlag();
  void InitDefaultVersionFlag();
  void InitDefaultHelpCmd();
  void InitDefaultCompletionCmd();

 private:
  base::Error RunChecksAndHandler(const std::vector<std::string>& args);
  std::string FindSuggestions(const std::string& arg) const;
  FlagSet ParentsPersistentFlags() const;
  void InitCompleteCmd(const std::vector<std::string>& args);

  std::vector<CommandPtr> children_;
  Command* parent_ = nullptr;
  CommandPtr help_command_;
  std::vector<Group> groups_;
  FlagSet flags_;
  FlagSet pflags_;
  std::ostream* out_ = nullptr;
  std::ostream* err_ = nullptr;
  std::optional<std::string> err_prefix_;
  UsageFunc usage_func_;
  HelpFunc help_func_;
  FlagErrorFunc flag_error_func_;
  std::optional<std::vector<std::string>> args_;
  std::string called_as_;
};

// The built-in layout of the usage text ("Usage:", aliases, examples, commands, flags, ...).
std::string DefaultUsageText(Command& cmd);
// Long (or Short) description trimmed, an empty line, then the usage text (from the command's
// usage function) when the command is runnable or has children.
std::string DefaultHelpText(Command& cmd);

// An error's text as the "Error:" line shows it. The text often quotes a server or a file, so
// control characters and bidirectional overrides become visible escapes; line feeds and tabs
// stay, since they are the form of the errors that span lines (suggestions, lists of problems,
// an admission webhook's message), and without carriage returns and escape sequences a line
// can only follow the ones before it, not overwrite them.
std::string ErrorLineText(const base::Error& err);

// Levenshtein edit distance over bytes; ignore_case compares lower-cased texts.
int EditDistance(const std::string& a, const std::string& b, bool ignore_case);

}  // namespace addon::cli
