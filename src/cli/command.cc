/*
 * Runs a command line against a tree of commands. ExecuteC starts at the root, adds the automatic
 * commands, lets Find walk down by name or alias, and passes the remaining words to
 * RunChecksAndHandler, which parses flags and calls the hooks and the handler in a fixed order.
 * Streams, the error prefix and the usage, help and flag-error functions are searched from a
 * command towards the root, so the nearest setting wins. Flag objects are shared between flag
 * sets, and MergePersistentFlags must run before flags_ can show inherited flags.
 */
#include "cli/command.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>

#include "base/format.h"
#include "base/strings.h"
#include "base/terminal_text.h"
#include "cli/panic.h"

namespace addon::cli {
namespace {

// Lower bound for both padding widths, so a list of short names still gets a column of 11.
constexpr int kMinNamePadding = 11;

// A non-empty NoOptDefVal means the flag may stand without a value, so the word after it is not
// its value.
bool HasNoOptDefVal(std::string_view name, const FlagSet& fs) {
  Flag* flag = fs.Lookup(name);
  return flag && !flag->NoOptDefVal.empty();
}

bool ShortHasNoOptDefVal(std::string_view name, const FlagSet& fs) {
  if (name.empty()) return false;
  Flag* flag = fs.ShorthandLookup(name.substr(0, 1));
  return flag && !flag->NoOptDefVal.empty();
}

// True for a flag word whose value is the following word ("--output x", "-o x"), as far as the
// command's known flags tell; unknown flags are assumed to take a value.
bool TakesNextWord(const std::string& s, const FlagSet& flags) {
  // "--output=x" already carries its value.
  if (s.find('=') != std::string::npos) return false;
  // Callers stop at a bare "--" before coming here, so some text follows the dashes.
  if (base::HasPrefix(s, "--")) return !HasNoOptDefVal(std::string_view(s).substr(2), flags);
  // Only a two-byte word such as "-o" can claim the next one; "-ofile" counts as complete.
  return s.size() == 2 && s[0] == '-' && !ShortHasNoOptDefVal(std::string_view(s).substr(1), flags);
}

// The words of args that can name sub-commands: flags and their values left out.
std::vector<std::string> StripFlags(const std::vector<std::string>& args, Command& c) {
  std::vector<std::string> commands;
  if (args.empty()) return commands;
  // Without the merge, an ancestor's valueless flag would look unknown and swallow the command
  // name after it.
  c.MergePersistentFlags();
  const FlagSet& flags = c.Flags();
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& s = args[i];
    // Words after "--" are plain arguments and never name a command.
    if (s == "--") break;
    if (base::HasPrefix(s, "-") && TakesNextWord(s, flags)) {
      // The value is the next word; when it is the last one there is nothing left to look at.
      if (args.size() - i - 1 <= 1) break;
      ++i;
      continue;
    }
    // Empty words and a lone "-" are left out as well.
    if (!s.empty() && s[0] != '-') commands.push_back(s);
  }
  return commands;
}

// args without the first occurrence of x that is not a flag value.
std::vector<std::string> ArgsMinusFirstX(Command& c, const std::vector<std::string>& args, const std::string& x) {
  if (args.empty()) return args;
  // The same merge and skipping rules as in StripFlags, so the word removed is the one Find
  // matched.
  c.MergePersistentFlags();
  const FlagSet& flags = c.Flags();
  for (size_t pos = 0; pos < args.size(); ++pos) {
    const std::string& s = args[pos];
    if (s == "--") break;
    if (base::HasPrefix(s, "-") && TakesNextWord(s, flags)) {
      // Skips the value too: in "-n get get", where -n takes a value, the last word is the one
      // removed.
      ++pos;
      continue;
    }
    if (!base::HasPrefix(s, "-") && s == x) {
      std::vector<std::string> out(args.begin(), args.begin() + static_cast<long>(pos));
      out.insert(out.end(), args.begin() + static_cast<long>(pos) + 1, args.end());
      return out;
    }
  }
  return args;
}

// The kernel separates the arguments with NUL bytes. Empty arguments survive: "a", NUL, NUL, "b",
// NUL gives "a", "" and "b". If the file cannot be read, the result is an empty list.
std::vector<std::string> ProcessArgs() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  size_t start = 0;
  while (start < data.size()) {
    size_t end = data.find('\0', start);
    // A last argument without a closing NUL still counts.
    if (end == std::string::npos) end = data.size();
    args.push_back(data.substr(start, end - start));
    start = end + 1;
  }
  // The first entry is the program's own name, not an argument.
  if (!args.empty()) args.erase(args.begin());
  return args;
}

}  // namespace

// ----- Tree -----

void Command::AddCommand(CommandPtr cmd) {
  // A command that was its own parent would make Root() loop forever.
  if (cmd.get() == this) Panic("Command can't be a child of itself");
  // The link does not own the parent, which must stay at the same address and outlive its use
  // through the child.
  cmd->parent_ = this;
  children_.push_back(std::move(cmd));
}

void Command::AddCommands(const std::vector<CommandPtr>& cmds) {
  for (const auto& c : cmds) AddCommand(c);
}

void Command::RemoveCommand(const Command* cmd) {
  auto it = std::find_if(children_.begin(), children_.end(), [cmd](const CommandPtr& c) { return c.get() == cmd; });
  if (it == children_.end()) return;
  // The command may have been added to another parent since then; that newer link must stay.
  if ((*it)->parent_ == this) (*it)->parent_ = nullptr;
  children_.erase(it);
}

void Command::ResetCommands() {
  children_.clear();
  // Makes the next InitDefaultHelpCmd build a new help command. This matters after a copy, which
  // shares the pointer with its source.
  help_command_.reset();
}

std::vector<Command*> Command::Commands() const {
  std::vector<Command*> out;
  out.reserve(children_.size());
  for (const auto& c : children_) out.push_back(c.get());
  // Stable, so children with equal names keep their registration order.
  std::stable_sort(out.begin(), out.end(), [](const Command* a, const Command* b) { return a->Name() < b->Name(); });
  return out;
}

Command* Command::Root() {
  Command* c = this;
  while (c->parent_) c = c->parent_;
  return c;
}

const Command* Command::Root() const {
  const Command* c = this;
  while (c->parent_) c = c->parent_;
  return c;
}

bool Command::ContainsGroup(const std::string& id) const {
  return std::any_of(groups_.begin(), groups_.end(), [&](const Group& g) { return g.ID == id; });
}

// ----- Names -----

std::string Command::Name() const { return Use.substr(0, Use.find(' ')); }

std::string Command::DisplayName() const {
  auto it = Annotations.find(kCommandDisplayNameAnnotation);
  return it != Annotations.end() ? it->second : Name();
}

std::string Command::CommandPath() const {
  // Recursion ends at the root, the only level that contributes its display name instead of
  // Name().
  if (parent_) return parent_->CommandPath() + " " + Name();
  return DisplayName();
}

std::string Command::UseLine() {
  std::string use = Use;
  std::string name = Name();
  size_t at = use.find(name);
  // Name() is the beginning of Use, so the first match is the name itself. "get NAME" under "prog"
  // becomes "prog get NAME", then gains " [flags]" if the command has available flags.
  if (at != std::string::npos) use.replace(at, name.size(), DisplayName());
  std::string line = parent_ ? parent_->CommandPath() + " " + use : use;
  if (DisableFlagsInUseLine) return line;
  if (HasAvailableFlags() && !base::Contains(line, "[flags]")) line += " [flags]";
  return line;
}

std::string Command::NameAndAliases() const {
  std::vector<std::string> parts{Name()};
  parts.insert(parts.end(), Aliases.begin(), Aliases.end());
  return base::Join(parts, ", ");
}

bool Command::HasAlias(const std::string& s) const {
  return std::find(Aliases.begin(), Aliases.end(), s) != Aliases.end();
}

// ----- Predicates -----

bool Command::IsAvailableCommand() const {
  if (!Deprecated.empty() || Hidden) return false;
  // The help command has a handler and would otherwise count as available. Code that wants it in a
  // list must ask for it by pointer, as AllChildCommandsHaveGroup does.
  if (parent_ && parent_->help_command_.get() == this) return false;
  return Runnable() || HasAvailableSubCommands();
}

// True for a command that only carries text: no handler, and every child is of the same kind. A
// leaf without a handler qualifies.
bool Command::IsAdditionalHelpTopicCommand() const {
  if (Runnable() || !Deprecated.empty() || Hidden) return false;
  for (const auto& c : children_)
    if (!c->IsAdditionalHelpTopicCommand()) return false;
  return true;
}

bool Command::HasAvailableSubCommands() const {
  return std::any_of(children_.begin(), children_.end(), [](const CommandPtr& c) { return c->IsAvailableCommand(); });
}

bool Command::HasHelpSubCommands() const {
  return std::any_of(children_.begin(), children_.end(),
                     [](const CommandPtr& c) { return c->IsAdditionalHelpTopicCommand(); });
}

bool Command::AllChildCommandsHaveGroup() const {
  for (const auto& c : children_)
    if ((c->IsAvailableCommand() || c == help_command_) && c->GroupID.empty()) return false;
  return true;
}

int Command::NamePadding() const {
  int width = kMinNamePadding;
  // Measures all siblings, this command included, so each gets the same width: "get" beside
  // "describe-cluster" gives 16 for both.
  if (parent_)
    for (const auto& c : parent_->children_) width = std::max(width, static_cast<int>(c->Name().size()));
  return width;
}

int Command::CommandPathPadding() const {
  int width = kMinNamePadding;
  if (parent_)
    for (const auto& c : parent_->children_) width = std::max(width, static_cast<int>(c->CommandPath().size()));
  return width;
}

// ----- Flags -----

FlagSet Command::ParentsPersistentFlags() const {
  FlagSet out;
  // The nearest ancestor comes first and names already present are kept, so its definition shadows
  // those further up.
  for (const Command* p = parent_; p; p = p->parent_) out.AddFlagSet(p->pflags_);
  return out;
}

void Command::MergePersistentFlags() {
  // The order sets the precedence: flags_ itself, own persistent flags, then the ancestors'.
  // Repeated calls change nothing unless new flags were defined.
  flags_.AddFlagSet(pflags_);
  flags_.AddFlagSet(ParentsPersistentFlags());
}

FlagSet Command::LocalFlags() {
  MergePersistentFlags();
  FlagSet parents = ParentsPersistentFlags();
  FlagSet local;
  local.SortFlags = flags_.SortFlags;
  auto add = [&](const FlagSet& from, Flag* f) {
    // Compares flag objects, not names: a flag that shadows an ancestor's has the same name but is
    // another object, so it counts as local.
    if (!local.Lookup(f->Name) && f != parents.Lookup(f->Name)) local.AddFlag(from.LookupShared(f->Name));
  };
  for (Flag* f : flags_.All()) add(flags_, f);
  // Catches a persistent flag defined after an earlier merge had already put an ancestor's flag of
  // that name into flags_.
  for (Flag* f : pflags_.All()) add(pflags_, f);
  return local;
}

FlagSet Command::LocalNonPersistentFlags() {
  FlagSet local = LocalFlags();
  FlagSet out;
  out.SortFlags = local.SortFlags;
  for (Flag* f : local.All())
    if (!pflags_.Lookup(f->Name)) out.AddFlag(local.LookupShared(f->Name));
  return out;
}

FlagSet Command::InheritedFlags() {
  MergePersistentFlags();
  FlagSet local = LocalFlags();
  FlagSet parents = ParentsPersistentFlags();
  FlagSet inherited;
  inherited.SortFlags = flags_.SortFlags;
  for (Flag* f : parents.All())
    if (!inherited.Lookup(f->Name) && !local.Lookup(f->Name)) inherited.AddFlag(parents.LookupShared(f->Name));
  return inherited;
}

bool Command::HasAvailableFlags() {
  MergePersistentFlags();
  return flags_.HasAvailableFlags();
}

bool Command::HasAvailableLocalFlags() { return LocalFlags().HasAvailableFlags(); }

bool Command::HasAvailableInheritedFlags() { return InheritedFlags().HasAvailableFlags(); }

base::Error Command::ParseFlags(const std::vector<std::string>& args) {
  // The words then reach the handler unparsed, as positional arguments.
  if (DisableFlagParsing) return {};
  MergePersistentFlags();
  (void)flags_.TakeWarnings();
  // Older warnings were drained just above, so those taken afterwards belong to this parse.
  base::Error err = flags_.Parse(args);
  std::string warnings = flags_.TakeWarnings();
  // Deprecation warnings are only worth showing when the command line was accepted.
  if (!err && !warnings.empty()) OutOrStderr() << warnings;
  return err;
}

base::Error Command::MarkFlagRequired(const std::string& name) {
  return flags_.SetAnnotation(name, kRequiredFlagAnnotation, {"true"});
}

base::Error Command::MarkPersistentFlagRequired(const std::string& name) {
  // The mark sits on the flag object, which merging shares with descendants, so it is enforced for
  // them too.
  return pflags_.SetAnnotation(name, kRequiredFlagAnnotation, {"true"});
}

base::Error Command::ValidateRequiredFlags() {
  if (DisableFlagParsing) return {};
  std::vector<std::string> missing;
  // Looks only at flags_, so it relies on the merge done in ParseFlags to see inherited flags.
  flags_.VisitAll([&](Flag& f) {
    auto it = f.Annotations.find(kRequiredFlagAnnotation);
    if (it == f.Annotations.end() || it->second.empty()) return;
    // A default value does not satisfy the requirement; the flag has to be changed.
    if (it->second[0] == "true" && !f.Changed) missing.push_back(f.Name);
  });
  // The format supplies the outer quotes and the separator the inner ones: a and b print as "a",
  // "b".
  if (!missing.empty()) return base::Errorf("required flag(s) \"%s\" not set", base::Join(missing, "\", \""));
  return {};
}

base::Error Command::ValidateArgs(const std::vector<std::string>& args) {
  if (!Args) return {};
  return Args(*this, args);
}

base::Error Command::RegisterFlagCompletionFunc(const std::string& name, CompletionFunc fn) {
  // Lets an inherited flag be found by name.
  MergePersistentFlags();
  Flag* flag = flags_.Lookup(name);
  if (!flag) return base::Errorf("RegisterFlagCompletionFunc: flag '%s' does not exist", name);
  if (flag->Completion) return base::Errorf("RegisterFlagCompletionFunc: flag '%s' already registered", name);
  // Stored on the shared flag object, so registering an inherited flag here applies wherever that
  // object is used.
  flag->Completion = std::move(fn);
  return {};
}

// ----- Output -----

std::ostream& Command::OutOrStdout() const {
  for (const Command* c = this; c; c = c->parent_)
    if (c->out_) return *c->out_;
  return std::cout;
}

// Consults out_, not err_: with only SetOut called, usage text goes to that writer while "Error:"
// lines still go to standard error.
std::ostream& Command::OutOrStderr() const {
  for (const Command* c = this; c; c = c->parent_)
    if (c->out_) return *c->out_;
  return std::cerr;
}

std::ostream& Command::ErrOrStderr() const {
  for (const Command* c = this; c; c = c->parent_)
    if (c->err_) return *c->err_;
  return std::cerr;
}

std::string ErrorLineText(const base::Error& err) {
  return base::EscapeTerminalText(err.Text(), base::kTerminalMessage);
}

std::string Command::ErrPrefix() const {
  for (const Command* c = this; c; c = c->parent_)
    if (c->err_prefix_) return *c->err_prefix_;
  return "Error:";
}

UsageFunc Command::GetUsageFunc() const {
  // An inherited function is later called with the command being shown, not with the ancestor that
  // set it.
  for (const Command* c = this; c; c = c->parent_)
    if (c->usage_func_) return c->usage_func_;
  return [](Command& cmd) { return DefaultUsageText(cmd); };
}

HelpFunc Command::GetHelpFunc() const {
  for (const Command* c = this; c; c = c->parent_)
    if (c->help_func_) return c->help_func_;
  return [](Command& cmd, const std::vector<std::string>&) {
    cmd.MergePersistentFlags();
    cmd.OutOrStdout() << DefaultHelpText(cmd);
  };
}

FlagErrorFunc Command::GetFlagErrorFunc() const {
  for (const Command* c = this; c; c = c->parent_)
    if (c->flag_error_func_) return c->flag_error_func_;
  return [](Command&, base::Error err) { return err; };
}

std::string Command::UsageString() {
  // Merged first, so a custom usage function sees inherited flags in Flags() as well.
  MergePersistentFlags();
  return GetUsageFunc()(*this);
}

void Command::Usage() { OutOrStderr() << UsageString(); }

void Command::Help() { GetHelpFunc()(*this, {}); }

std::string DefaultHelpText(Command& cmd) {
  std::string out;
  std::string text = cmd.Long.empty() ? cmd.Short : cmd.Long;
  if (!text.empty()) out += std::string(base::TrimRightSpace(text)) + "\n\n";
  // A command with neither handler nor children shows its description alone.
  if (cmd.Runnable() || cmd.HasSubCommands()) out += cmd.UsageString();
  return out;
}

// ----- Automatic help flag, version flag and help command -----

void Command::InitDefaultHelpFlag() {
  MergePersistentFlags();
  // Keeps a help flag defined here or inherited, and makes repeated calls harmless.
  if (flags_.Lookup("help")) return;
  std::string name = DisplayName();
  flags_.BoolP("help", "h", false, "help for " + (name.empty() ? std::string("this command") : name));
  (void)flags_.SetAnnotation("help", kFlagSetByCobraAnnotation, {"true"});
}

void Command::InitDefaultVersionFlag() {
  if (Version.empty()) return;
  MergePersistentFlags();
  if (flags_.Lookup("version")) return;
  std::string usage = "version for " + (Name().empty() ? std::string("this command") : Name());
  // The shorthand is added only when -v is still free; otherwise there is just --version.
  if (!flags_.ShorthandLookup("v"))
    flags_.BoolP("version", "v", false, usage);
  else
    flags_.Bool("version", false, usage);
  (void)flags_.SetAnnotation("version", kFlagSetByCobraAnnotation, {"true"});
}

void Command::InitDefaultHelpCmd() {
  if (!HasSubCommands()) return;
  // A command given to SetHelpCommand, or built by an earlier run, is reused.
  if (!help_command_) {
    auto help = std::make_shared<Command>();
    help->Use = "help [command]";
    help->Short = "Help about any command";
    help->Long = "Help provides help for any command in the application.\nSimply type " + DisplayName() +
                 " help [path to command] for full details.";
    help->ValidArgsFunction = [](Command& c, const std::vector<std::string>& args, const std::string& to_complete) {
      CompletionResult result;
      result.directive = kShellCompDirectiveNoFileComp;
      FindResult found = c.Root()->Find(args);
      // Words that name no command give no candidates, and the directive still turns off file
      // names.
      if (found.error) return result;
      for (Command* sub : found.command->Commands()) {
        // The help command does not count as available, so it is matched by pointer.
        if (sub->IsAvailableCommand() || sub == found.command->HelpCommand())
          if (base::HasPrefix(sub->Name(), to_complete)) result.candidates.push_back(sub->Name() + "\t" + sub->Short);
      }
      return result;
    };
    help->RunE = [](Command& c, const std::vector<std::string>& args) -> base::Error {
      FindResult found = c.Root()->Find(args);
      if (found.error) {
        std::string topics = "[";
        for (size_t i = 0; i < args.size(); ++i) {
          if (i) topics += " ";
          // %#q: back-quoted unless the word cannot be written that way.
          bool plain =
              args[i].find('`') == std::string::npos && std::none_of(args[i].begin(), args[i].end(), [](char ch) {
                return (static_cast<unsigned char>(ch) < 0x20 && ch != '\t') || ch == 0x7f;
              });
          topics += plain ? "`" + args[i] + "`" : base::Quote(args[i]);
        }
        c.OutOrStderr() << "Unknown help topic " << topics << "]\n";
        c.Root()->Usage();
        // An unknown topic prints the root's usage but is not an error to the caller.
        return {};
      }
      // The target does not go through RunChecksAndHandler here, so its automatic flags must be
      // added now for its help to list them.
      found.command->InitDefaultHelpFlag();
      found.command->InitDefaultVersionFlag();
      found.command->Help();
      return {};
    };
    help_command_ = help;
  }
  // Removing before adding avoids a duplicate on a second Execute and moves help to the end of the
  // children. The object survives because help_command_ still holds it.
  RemoveCommand(help_command_.get());
  AddCommand(help_command_);
}

// ----- Lookup -----

FindResult Command::Find(const std::vector<std::string>& args) {
  // Each round descends one level. For "-v get w1" with a valueless -v, the words are "get" and
  // "w1"; get matches and the rest becomes "-v w1". If get has no child called w1, the search
  // stops there with that rest.
  Command* c = this;
  std::vector<std::string> rest = args;
  while (true) {
    std::vector<std::string> words = StripFlags(rest, *c);
    if (words.empty()) break;
    // Refers into words, not rest, so it stays valid when rest is replaced below.
    const std::string& next = words[0];
    Command* match = nullptr;
    // In registration order: when two children share a name or alias, the first one added wins.
    for (const auto& child : c->children_) {
      if (child->Name() == next || child->HasAlias(next)) {
        match = child.get();
        break;
      }
    }
    if (!match) break;
    match->called_as_ = next;
    // Flags typed before the command's name stay in rest and are parsed by the command found.
    rest = ArgsMinusFirstX(*c, rest, next);
    c = match;
  }
  FindResult result{c, rest, {}};
  if (!c->Args) {
    // Without an explicit rule, the root and every group (a command that only holds others)
    // reject a word that is not one of their commands: printing the group's help and
    // succeeding would tell a script that "addon install lst" worked.
    std::vector<std::string> words = StripFlags(rest, *c);
    // A nested command with both children and a handler is exempt: the word stays a positional
    // argument for it.
    if (c->HasSubCommands() && (!c->HasParent() || !c->Runnable()) && !words.empty())
      result.error =
          base::Errorf("unknown command %q for %q%s", words[0], c->CommandPath(), c->FindSuggestions(words[0]));
  }
  return result;
}

int EditDistance(const std::string& a_in, const std::string& b_in, bool ignore_case) {
  std::string a = ignore_case ? base::ToLower(a_in) : a_in;
  std::string b = ignore_case ? base::ToLower(b_in) : b_in;
  // Two rows are enough: prev holds the distances for one byte less of a, cur those being
  // computed.
  std::vector<int> prev(b.size() + 1), cur(b.size() + 1);
  // Building j bytes from nothing takes j insertions.
  for (size_t j = 0; j <= b.size(); ++j) prev[j] = static_cast<int>(j);
  for (size_t i = 1; i <= a.size(); ++i) {
    cur[0] = static_cast<int>(i);
    for (size_t j = 1; j <= b.size(); ++j) {
      int cost = a[i - 1] == b[j - 1] ? 0 : 1;
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost});
    }
    std::swap(prev, cur);
  }
  // The swap left the last finished row in prev. With an empty a this is the initial row, giving
  // b's length.
  return prev[b.size()];
}

std::vector<std::string> Command::SuggestionsFor(const std::string& typed) const {
  int distance = SuggestionsMinimumDistance <= 0 ? 2 : SuggestionsMinimumDistance;
  std::vector<std::string> out;
  std::string typed_lower = base::ToLower(typed);
  for (const auto& c : children_) {
    if (!c->IsAvailableCommand()) continue;
    std::string name = c->Name();
    // With the default distance of 2, "lst" finds "list" (one edit). "inst" is three edits from
    // "install" but matches as a prefix.
    if (EditDistance(typed, name, true) <= distance || base::HasPrefix(base::ToLower(name), typed_lower))
      out.push_back(name);
    for (const std::string& s : c->SuggestFor)
      if (base::ToLower(s) == typed_lower) out.push_back(name);
  }
  return out;
}

std::string Command::FindSuggestions(const std::string& arg) const {
  if (DisableSuggestions) return "";
  std::vector<std::string> names = SuggestionsFor(arg);
  if (names.empty()) return "";
  // Starts with line feeds so that it can be appended directly to an error message.
  std::string out = "\n\nDid you mean this?\n";
  for (const std::string& n : names) out += "\t" + n + "\n";
  return out;
}

// ----- Execution -----

base::Error Command::Execute() { return ExecuteC().second; }

std::pair<Command*, base::Error> Command::ExecuteC() {
  // Running a child runs the whole tree, with the arguments set on the root.
  if (parent_) return Root()->ExecuteC();
  InitDefaultHelpCmd();
  InitDefaultCompletionCmd();
  // Comes after the automatic commands are added, so their groups are checked too.
  for (const auto& c : children_)
    if (!c->GroupID.empty() && !ContainsGroup(c->GroupID))
      Panic("group id '" + c->GroupID + "' is not defined for subcommand '" + c->CommandPath() + "'");

  // SetArgs with an empty list counts as set and does not fall back to the process arguments.
  std::vector<std::string> args = args_ ? *args_ : ProcessArgs();
  InitCompleteCmd(args);

  FindResult found = Find(args);
  if (found.error) {
    Command* c = found.command ? found.command : this;
    if (!c->SilenceErrors) {
      c->ErrOrStderr() << c->ErrPrefix() << " " << ErrorLineText(found.error) << "\n";
      c->ErrOrStderr() << "Run '" << c->CommandPath() << " --help' for usage.\n";
    }
    return {c, found.error};
  }
  Command* cmd = found.command;
  // Find records the word for each child it enters, so this covers a command line that stays at
  // the root.
  if (cmd->called_as_.empty()) cmd->called_as_ = cmd->Name();

  base::Error err = cmd->RunChecksAndHandler(found.args);
  if (err) {
    // ErrHelp is a request, not a failure: help is printed and the caller gets an empty error.
    if (IsErrHelp(err)) {
      cmd->GetHelpFunc()(*cmd, args);
      return {cmd, {}};
    }
    // From here on the root's silence settings count as well as the command's own; those of
    // commands in between do not.
    if (!cmd->SilenceErrors && !SilenceErrors) ErrOrStderr() << cmd->ErrPrefix() << " " << ErrorLineText(err) << "\n";
    if (!cmd->SilenceUsage && !SilenceUsage) OutOrStderr() << cmd->UsageString() << "\n";
  }
  return {cmd, err};
}

// Returns ErrHelp to make ExecuteC print help. The first error ends the sequence, so a failing
// handler skips the post-run hooks.
base::Error Command::RunChecksAndHandler(const std::vector<std::string>& args) {
  if (!Deprecated.empty())
    OutOrStderr() << "Command " << base::Quote(Name()) << " is deprecated, " << Deprecated << "\n";
  // Both flags must exist before parsing, or --help and --version would be unknown.
  InitDefaultHelpFlag();
  InitDefaultVersionFlag();

  if (base::Error err = ParseFlags(args)) return GetFlagErrorFunc()(*this, err);

  Flag* help = flags_.Lookup("help");
  if (help) {
    // A program may define its own "help" flag of another type, which cannot be read as a bool.
    if (help->Type() != FlagType::kBool) {
      OutOrStderr() << "\"help\" flag declared as non-bool. Please correct your code\n";
      return base::Errorf("trying to get bool value of flag of type %s", help->TypeName());
    }
    // Comes before the argument and required-flag checks, so "get --help" works without NAME.
    if (help->GetBool()) return ErrHelp();
  }
  // Tested after help, which wins when both are given, and before Runnable(), so a group without a
  // handler can still print its version.
  if (!Version.empty()) {
    Flag* version = flags_.Lookup("version");
    if (version && version->Type() == FlagType::kBool && version->GetBool()) {
      OutOrStdout() << (Name().empty() ? "" : Name() + " ") << "version " << Version << "\n";
      return {};
    }
  }
  if (!Runnable()) return ErrHelp();

  // With parsing disabled, flags_ was not filled from this command line, so the raw words are
  // used.
  const std::vector<std::string> positional = DisableFlagParsing ? args : flags_.Args();
  if (base::Error err = ValidateArgs(positional)) return err;

  // Only the nearest hook runs: one set here replaces an ancestor's rather than adding to it. It
  // receives the command being run, not the one that defines it.
  for (Command* p = this; p; p = p->parent_) {
    if (p->PersistentPreRunE) {
      if (base::Error err = p->PersistentPreRunE(*this, positional)) return err;
      break;
    }
  }
  if (PreRunE)
    if (base::Error err = PreRunE(*this, positional)) return err;
  // Follows the pre-run hooks, so they can still set a required flag.
  if (base::Error err = ValidateRequiredFlags()) return err;
  if (base::Error err = ValidateFlagGroups()) return err;
  if (base::Error err = RunE(*this, positional)) return err;
  if (PostRunE)
    if (base::Error err = PostRunE(*this, positional)) return err;
  // The same nearest-wins search as for the persistent pre-run, reached only after everything
  // before it succeeded.
  for (Command* p = this; p; p = p->parent_) {
    if (p->PersistentPostRunE) {
      if (base::Error err = p->PersistentPostRunE(*this, positional)) return err;
      break;
    }
  }
  return {};
}

}  // namespace addon::cli
