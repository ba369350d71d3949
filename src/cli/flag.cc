/*
 * Defines command-line flags, parses argument lists into them and formats their help text. The
 * registration methods create a typed flag, store its default and add it to a set. Parse walks the
 * arguments, hands words with dashes to the long or short parser and collects the others as
 * positional arguments; both parsers store values through Set, which records that a flag was
 * given. Sets hold flags by shared pointer, so a flag merged into another set is one object, and a
 * value parsed through either is seen by both.
 */
#include "cli/flag.h"

#include <algorithm>

#include "base/format.h"
#include "base/strings.h"
#include "cli/panic.h"

namespace addon::cli {
namespace {

// IsErrHelp recognises a help request by comparing this exact text, so an error built with any
// other wording is not taken for one.
constexpr char kHelpRequested[] = "pflag: help requested";

// The flag's name as error messages show it: "-s, --name" while the shorthand is in use.
std::string DisplayFlagName(const Flag& flag) {
  if (!flag.Shorthand.empty() && flag.ShorthandDeprecated.empty()) return "-" + flag.Shorthand + ", --" + flag.Name;
  return "--" + flag.Name;
}

// A back-quoted word in the usage names the value ("Path to the `file`" -> file); otherwise the
// type does. Returns the name and the usage without the quotes.
std::pair<std::string, std::string> UnquoteUsage(const Flag& flag) {
  const std::string& usage = flag.Usage;
  // Both quotes are needed. With only one, the usage stays as written and the type name is used.
  size_t i = usage.find('`');
  if (i != std::string::npos) {
    size_t j = usage.find('`', i + 1);
    if (j != std::string::npos) {
      std::string name = usage.substr(i + 1, j - i - 1);
      return {name, usage.substr(0, i) + name + usage.substr(j + 1)};
    }
  }
  std::string name = flag.TypeName();
  // A bool needs no value after it, so no placeholder is shown.
  if (name == "bool") name = "";
  return {name, usage};
}

// Compares the default as text. FlagUsages uses this to leave out defaults that tell the reader
// nothing, such as false, 0 or an empty string.
bool DefaultIsZeroValue(const Flag& flag) {
  switch (flag.Type()) {
    case FlagType::kBool: return flag.DefValue == "false";
    case FlagType::kInt32: return flag.DefValue == "0";
    case FlagType::kString: return flag.DefValue.empty();
  }
  return false;
}

}  // namespace

base::Error ErrHelp() { return base::Error(kHelpRequested); }

bool IsErrHelp(const base::Error& err) {
  // Follows the chain of causes, so a help request is still found after another error has been
  // wrapped around it.
  for (const base::Error* e = &err; e && *e; e = e->cause())
    if (e->message() == kHelpRequested) return true;
  return false;
}

Flag::Flag(FlagType type, std::string name, std::string shorthand, std::string usage)
    : Name(std::move(name)), Shorthand(std::move(shorthand)), Usage(std::move(usage)), type_(type) {
  // A bare "--verbose" therefore means true and does not consume the next word: in "--verbose
  // false" the word "false" becomes a positional argument, and turning the flag off takes
  // "--verbose=false".
  if (type_ == FlagType::kBool) NoOptDefVal = "true";
}

std::string Flag::TypeName() const {
  switch (type_) {
    case FlagType::kString: return "string";
    case FlagType::kBool: return "bool";
    case FlagType::kInt32: return "int32";
  }
  return "";
}

// Reads through the pointer to the storage, so a change the program makes to a bound variable
// shows up here.
std::string Flag::ValueString() const {
  switch (type_) {
    case FlagType::kString: return *str_;
    case FlagType::kBool: return *bool_ ? "true" : "false";
    case FlagType::kInt32: return std::to_string(*int_);
  }
  return "";
}

// Converts first, then validates the original text, and stores last, so a rejected value leaves
// the old one in place. Changed is not touched; that is the job of FlagSet::Set.
base::Error Flag::SetValue(std::string_view text) {
  switch (type_) {
    case FlagType::kString:
      if (Validate)
        if (base::Error err = Validate(text)) return err;
      *str_ = std::string(text);
      return {};
    case FlagType::kBool: {
      auto b = ParseBool(text);
      if (!b) return b.error();
      if (Validate)
        if (base::Error err = Validate(text)) return err;
      *bool_ = *b;
      return {};
    }
    case FlagType::kInt32: {
      auto i = ParseInt(text, 32);
      if (!i) return i.error();
      if (Validate)
        if (base::Error err = Validate(text)) return err;
      *int_ = static_cast<int32_t>(*i);
      return {};
    }
  }
  return {};
}

Flag* FlagSet::StringVarP(std::string* p, const std::string& name, const std::string& shorthand,
                          const std::string& value, const std::string& usage) {
  auto flag = std::make_shared<Flag>(FlagType::kString, name, shorthand, usage);
  // Binding comes before the default is stored, so the default lands in the caller's variable.
  // That variable is written again by later parsing and has to outlive the flag.
  if (p) flag->BindString(p);
  (void)flag->SetValue(value);
  flag->DefValue = value;
  AddFlag(flag);
  // The set shares ownership of the flag, which keeps this plain pointer valid after the local one
  // is gone.
  return flag.get();
}

Flag* FlagSet::BoolVarP(bool* p, const std::string& name, const std::string& shorthand, bool value,
                        const std::string& usage) {
  auto flag = std::make_shared<Flag>(FlagType::kBool, name, shorthand, usage);
  if (p) flag->BindBool(p);
  // The default goes through its text form, so the value shown in help and the value stored cannot
  // differ.
  flag->DefValue = value ? "true" : "false";
  (void)flag->SetValue(flag->DefValue);
  AddFlag(flag);
  return flag.get();
}

Flag* FlagSet::Int32VarP(int32_t* p, const std::string& name, const std::string& shorthand, int32_t value,
                         const std::string& usage) {
  auto flag = std::make_shared<Flag>(FlagType::kInt32, name, shorthand, usage);
  if (p) flag->BindInt32(p);
  flag->DefValue = std::to_string(value);
  (void)flag->SetValue(flag->DefValue);
  AddFlag(flag);
  return flag.get();
}

Flag* FlagSet::StringP(const std::string& name, const std::string& shorthand, const std::string& value,
                       const std::string& usage) {
  // With no variable to bind, the value lives in the flag's own storage and is read through the
  // returned pointer.
  return StringVarP(nullptr, name, shorthand, value, usage);
}

Flag* FlagSet::BoolP(const std::string& name, const std::string& shorthand, bool value, const std::string& usage) {
  return BoolVarP(nullptr, name, shorthand, value, usage);
}

Flag* FlagSet::Int32P(const std::string& name, const std::string& shorthand, int32_t value, const std::string& usage) {
  return Int32VarP(nullptr, name, shorthand, value, usage);
}

void FlagSet::AddFlag(FlagPtr flag) {
  // A repeated name or shorthand is a programming mistake, not bad user input, and is therefore
  // reported through Panic instead of an error. The checks come before the flag is stored.
  if (Lookup(flag->Name)) Panic(name_ + " flag redefined: " + flag->Name);
  if (!flag->Shorthand.empty()) {
    if (flag->Shorthand.size() > 1) Panic(base::Quote(flag->Shorthand) + " shorthand is more than one ASCII character");
    if (Flag* used = ShorthandLookup(flag->Shorthand))
      Panic("unable to redefine " + base::QuoteRune(static_cast<unsigned char>(flag->Shorthand[0])) + " shorthand in " +
            base::Quote(name_) + " flagset: it's already used for " + base::Quote(used->Name) + " flag");
  }
  flags_.push_back(std::move(flag));
}

// Shares the other set's flags instead of copying them. A name already present is skipped without
// complaint, so merging the same set again changes nothing, but two different flags with the same
// shorthand still end in a panic.
void FlagSet::AddFlagSet(const FlagSet& other) {
  for (const auto& f : other.flags_)
    if (!Lookup(f->Name)) AddFlag(f);
}

Flag* FlagSet::Lookup(std::string_view name) const {
  for (const auto& f : flags_)
    if (f->Name == name) return f.get();
  return nullptr;
}

// Like Lookup, but the result shares ownership and can outlive this set.
FlagPtr FlagSet::LookupShared(std::string_view name) const {
  for (const auto& f : flags_)
    if (f->Name == name) return f;
  return nullptr;
}

Flag* FlagSet::ShorthandLookup(std::string_view shorthand) const {
  // Flags without a shorthand store an empty string, so searching for one would return the first
  // of those.
  if (shorthand.empty()) return nullptr;
  if (shorthand.size() > 1)
    Panic("can not look up shorthand which is more than one ASCII character: " + base::Quote(shorthand));
  for (const auto& f : flags_)
    if (f->Shorthand == shorthand) return f.get();
  return nullptr;
}

// Returns a separate list, sorted by name if SortFlags is set, while flags_ keeps the order of
// registration. VisitAll runs over this list, so a callback that adds flags does not disturb the
// loop.
std::vector<Flag*> FlagSet::All() const {
  std::vector<Flag*> out;
  out.reserve(flags_.size());
  for (const auto& f : flags_) out.push_back(f.get());
  if (SortFlags) std::sort(out.begin(), out.end(), [](const Flag* a, const Flag* b) { return a->Name < b->Name; });
  return out;
}

void FlagSet::VisitAll(const std::function<void(Flag&)>& fn) const {
  for (Flag* f : All()) fn(*f);
}

bool FlagSet::HasAvailableFlags() const {
  for (const auto& f : flags_)
    if (!f->Hidden) return true;
  return false;
}

base::Error FlagSet::Set(std::string_view name, std::string_view value) {
  Flag* flag = Lookup(name);
  if (!flag) return base::Error("no such flag -" + std::string(name));
  // On failure the flag keeps its value and is not marked as given.
  if (base::Error err = flag->SetValue(value))
    return base::Errorf("invalid argument %q for %q flag: %v", std::string(value), DisplayFlagName(*flag), err.Text());
  flag->Changed = true;
  // Warnings are collected instead of printed, leaving it to the caller to fetch them with
  // TakeWarnings and choose where they go.
  if (!flag->Deprecated.empty())
    warnings_ += "Flag --" + flag->Name + " has been deprecated, " + flag->Deprecated + "\n";
  return {};
}

bool FlagSet::Changed(std::string_view name) const {
  Flag* flag = Lookup(name);
  return flag && flag->Changed;
}

std::string FlagSet::TakeWarnings() {
  std::string out;
  // The swap empties the store, so each warning is handed out once.
  out.swap(warnings_);
  return out;
}

base::Error FlagSet::Parse(const std::vector<std::string>& arguments) {
  parsed_ = true;
  // Only the positional arguments are reset. Flag values and Changed marks from an earlier call
  // stay, so parsing twice adds up.
  args_.clear();
  args_len_at_dash_ = -1;
  // Reversed so that taking the next argument is a cheap removal from the end, both here and in
  // the parsers that take a flag's value from it.
  std::vector<std::string> rest(arguments.rbegin(), arguments.rend());  // back = next argument
  while (!rest.empty()) {
    std::string s = std::move(rest.back());
    rest.pop_back();
    // An empty word and a single "-" are positional. Flags may still follow them, as parsing does
    // not stop at the first argument.
    if (s.size() < 2 || s[0] != '-') {
      args_.push_back(std::move(s));
      continue;
    }
    base::Error err;
    if (s[1] == '-') {
      if (s.size() == 2) {
        // Records how many arguments came before the "--". For "a -- --b c" this is 1, and the
        // arguments become a, --b and c. Reading rest backwards restores the typed order.
        args_len_at_dash_ = static_cast<int>(args_.size());
        args_.insert(args_.end(), rest.rbegin(), rest.rend());
        break;
      }
      err = ParseLong(s, rest);
    } else {
      err = ParseShort(s, rest);
    }
    if (err) return err;
  }
  return {};
}

base::Error FlagSet::ParseLong(const std::string& s, std::vector<std::string>& rest) {
  std::string name = s.substr(2);
  // Rejects "---x" and "--=x", which have no usable name.
  if (name.empty() || name[0] == '-' || name[0] == '=') return base::Error("bad flag syntax: " + s);
  size_t eq = name.find('=');
  // Tracks the equals sign separately from the value, because "--name=" sets an empty value while
  // "--name" has none and must look for one.
  bool has_value = eq != std::string::npos;
  std::string value = has_value ? name.substr(eq + 1) : "";
  if (has_value) name.resize(eq);
  Flag* flag = Lookup(name);
  if (!flag) {
    if (name == "help") return ErrHelp();
    return base::Error("unknown flag: --" + name);
  }
  if (!has_value) {
    if (!flag->NoOptDefVal.empty()) {
      // The following word is left alone here, so a flag with a NoOptDefVal gets another value
      // only through "=".
      value = flag->NoOptDefVal;
    } else if (!rest.empty()) {
      // The next word is taken whatever it looks like, so "--num -5" passes -5 as the value.
      value = std::move(rest.back());
      rest.pop_back();
    } else {
      return base::Error("flag needs an argument: " + s);
    }
  }
  return Set(flag->Name, value);
}

// Works through a group one letter at a time. With a bool v and a number n, "-vn5" first sets v to
// true and leaves "n5"; then n takes "5". The forms "-n=5" and "-n 5" give the same number.
base::Error FlagSet::ParseShort(const std::string& s, std::vector<std::string>& rest) {
  std::string shorthands = s.substr(1);
  while (!shorthands.empty()) {
    unsigned char c = static_cast<unsigned char>(shorthands[0]);
    Flag* flag = ShorthandLookup(shorthands.substr(0, 1));
    // An undeclared -h still counts as a help request, just as an undeclared --help does in
    // ParseLong.
    if (!flag) {
      if (c == 'h') return ErrHelp();
      return base::Errorf("unknown shorthand flag: %q in -%s", base::FmtArg(int64_t{c}), shorthands);
    }
    std::string value;
    std::string next = shorthands.substr(1);
    if (shorthands.size() > 2 && shorthands[1] == '=') {
      value = shorthands.substr(2);
      // The value used up the rest of the group, so no letters are left to read as flags.
      next.clear();
    } else if (!flag->NoOptDefVal.empty()) {
      value = flag->NoOptDefVal;
    } else if (shorthands.size() > 1) {
      value = shorthands.substr(1);
      next.clear();
    } else if (!rest.empty()) {
      value = std::move(rest.back());
      rest.pop_back();
    } else {
      return base::Errorf("flag needs an argument: %q in -%s", base::FmtArg(int64_t{c}), shorthands);
    }
    if (!flag->ShorthandDeprecated.empty())
      warnings_ += "Flag shorthand -" + flag->Shorthand + " has been deprecated, " + flag->ShorthandDeprecated + "\n";
    if (base::Error err = Set(flag->Name, value)) return err;
    shorthands = std::move(next);
  }
  return {};
}

base::Error FlagSet::MarkHidden(std::string_view name) {
  Flag* flag = Lookup(name);
  if (!flag) return base::Errorf("flag %q does not exist", std::string(name));
  flag->Hidden = true;
  return {};
}

base::Error FlagSet::MarkDeprecated(std::string_view name, const std::string& message) {
  Flag* flag = Lookup(name);
  if (!flag) return base::Errorf("flag %q does not exist", std::string(name));
  // An empty message is refused because an empty Deprecated field means the flag is not
  // deprecated.
  if (message.empty()) return base::Errorf("deprecated message for flag %q must be set", std::string(name));
  flag->Deprecated = message;
  // Keeps the flag out of the help text. It still parses, and Set then adds the message to the
  // warnings.
  flag->Hidden = true;
  return {};
}

base::Error FlagSet::MarkShorthandDeprecated(std::string_view name, const std::string& message) {
  Flag* flag = Lookup(name);
  if (!flag) return base::Errorf("flag %q does not exist", std::string(name));
  if (message.empty()) return base::Errorf("deprecated message for flag %q must be set", std::string(name));
  // Only the short form is affected: the flag stays visible, help and error messages show just the
  // long name, and ParseShort warns when the letter is used.
  flag->ShorthandDeprecated = message;
  return {};
}

base::Error FlagSet::SetAnnotation(std::string_view name, const std::string& key, std::vector<std::string> values) {
  Flag* flag = Lookup(name);
  if (!flag) return base::Errorf("no such flag -%v", std::string(name));
  // Replaces any values already stored under this key instead of adding to them.
  flag->Annotations[key] = std::move(values);
  return {};
}

// Works in two passes, because the usage column depends on the longest left part: the first builds
// the lines and finds the width, the second pads and joins them.
std::string FlagSet::FlagUsages() const {
  struct Line {
    std::string left;
    std::string usage;
  };
  std::vector<Line> lines;
  size_t maxlen = 0;
  for (const Flag* flag : All()) {
    if (flag->Hidden) continue;
    Line line;
    if (!flag->Shorthand.empty() && flag->ShorthandDeprecated.empty())
      line.left = "  -" + flag->Shorthand + ", --" + flag->Name;
    else
      line.left = "      --" + flag->Name;
    auto [varname, usage] = UnquoteUsage(*flag);
    if (!varname.empty()) line.left += " " + varname;
    if (!flag->NoOptDefVal.empty()) {
      // Shows the value a flag gets when it is given without one. For a bool this is left out when
      // it is the expected "true".
      if (flag->Type() == FlagType::kString)
        line.left += "[=\"" + flag->NoOptDefVal + "\"]";
      else if (flag->Type() != FlagType::kBool || flag->NoOptDefVal != "true")
        line.left += "[=" + flag->NoOptDefVal + "]";
    }
    // The alignment column counts one byte past the longest left part.
    maxlen = std::max(maxlen, line.left.size() + 1);
    line.usage = usage;
    if (!DefaultIsZeroValue(*flag)) {
      if (flag->Type() == FlagType::kString)
        line.usage += " (default " + base::Quote(flag->DefValue) + ")";
      else
        line.usage += " (default " + flag->DefValue + ")";
    }
    if (!flag->Deprecated.empty()) line.usage += " (DEPRECATED: " + flag->Deprecated + ")";
    lines.push_back(std::move(line));
  }
  std::string out;
  // Continuation lines start in the same column as the usage. For "  -o, --output string", 21
  // characters long, maxlen is 22 if no line is longer, and the usage starts after 24 characters:
  // 21, plus one space, one of padding and one more.
  const std::string indent = "\n" + std::string(maxlen + 2, ' ');
  for (const Line& line : lines) {
    out += line.left;
    out += ' ';
    out.append(maxlen - line.left.size(), ' ');
    out += ' ';
    out += base::ReplaceAll(line.usage, "\n", indent);
    out += '\n';
  }
  return out;
}

}  // namespace addon::cli
