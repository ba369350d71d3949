// Command-line flags: typed flags (text, boolean, 32-bit integer) collected in flag sets, the
// parser that reads them out of an argument list, and the standard flag listing shown in help
// and in generated documentation.
//
// Interface summary:
//   FlagSet fs;
//   fs.StringVarP(&opts.output, "output", "o", "", "Output format");   // bound to a variable
//   Flag* yes = fs.BoolP("yes", "y", false, "Skip the prompt");       // value kept in the flag
//   base::Error err = fs.Parse(args);   // fs.Args() = positionals, fs.ArgsLenAtDash()
//   fs.FlagUsages();                    // the aligned listing, one line per visible flag
// Flags are shared objects (std::shared_ptr): a parent's persistent flag is the very same object
// in every child's merged set, so "Changed" seen from either side is the same.
// Defining a flag twice or reusing a shorthand is a programming error: the process reports it
// on standard error and aborts, the way a Go program panics.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cli/completion_types.h"

namespace addon::cli {

enum class FlagType { kString, kBool, kInt32 };

// Annotation keys that the command layer stores on flags.
inline constexpr char kRequiredFlagAnnotation[] = "cobra_annotation_bash_completion_one_required_flag";
inline constexpr char kFlagSetByCobraAnnotation[] = "cobra_annotation_flag_set_by_cobra";

class Flag {
 public:
  Flag(FlagType type, std::string name, std::string shorthand, std::string usage);
  Flag(const Flag&) = delete;
  Flag& operator=(const Flag&) = delete;

  std::string Name;
  std::string Shorthand;    // "" or one ASCII character
  std::string Usage;        // help text
  std::string DefValue;     // default as text ("false", "0", "table")
  std::string NoOptDefVal;  // value used when the flag is given without one ("true" for bools)
  bool Changed = false;     // set by a successful Set (command line or program)
  bool Hidden = false;
  std::string Deprecated;           // non-empty: warn on use, hide from listings
  std::string ShorthandDeprecated;  // non-empty: warn when the shorthand is used
  std::map<std::string, std::vector<std::string>> Annotations;
  CompletionFunc Completion;  // candidates for the flag's value, optional
  // Optional check of a value that parsed as the flag's type (a range, a list of words): its
  // error refuses the value the way a parse error does, and the flag keeps its old value.
  std::function<base::Error(std::string_view text)> Validate;

  FlagType Type() const { return type_; }
  // "string", "bool" or "int32".
  std::string TypeName() const;
  // The current value as text.
  std::string ValueString() const;
  // Parses text into the value without touching Changed; the error is the parser's own text
  // (for example `strconv.ParseBool: parsing "x": invalid syntax`).
  base::Error SetValue(std::string_view text);

  // Typed access; the caller must use the getter that matches Type().
  const std::string& GetString() const { return *str_; }
  bool GetBool() const { return *bool_; }
  int32_t GetInt32() const { return *int_; }

  // Binds the value to caller storage (used by the *Var definitions).
  void BindString(std::string* p) { str_ = p; }
  void BindBool(bool* p) { bool_ = p; }
  void BindInt32(int32_t* p) { int_ = p; }

 private:
  FlagType type_;
  std::string own_str_;
  bool own_bool_ = false;
  int32_t own_int_ = 0;
  std::string* str_ = &own_str_;
  bool* bool_ = &own_bool_;
  int32_t* int_ = &own_int_;
};

using FlagPtr = std::shared_ptr<Flag>;

class FlagSet {
 public:
  explicit FlagSet(std::string name = "") : name_(std::move(name)) {}

  // Definitions. The *Var forms write parsed values to *p (set to the default now); the others
  // keep the value inside the flag. shorthand is "" or one character.
  Flag* StringVarP(std::string* p, const std::string& name, const std::string& shorthand, const std::string& value,
                   const std::string& usage);
  Flag* BoolVarP(bool* p, const std::string& name, const std::string& shorthand, bool value, const std::string& usage);
  Flag* Int32VarP(int32_t* p, const std::string& name, const std::string& shorthand, int32_t value,
                  const std::string& usage);
  Flag* StringP(const std::string& name, const std::string& shorthand, const std::string& value,
                const std::string& usage);
  Flag* BoolP(const std::string& name, const std::string& shorthand, bool value, const std::string& usage);
  Flag* Int32P(const std::string& name, const std::string& shorthand, int32_t value, const std::string& usage);
  Flag* String(const std::string& name, const std::string& value, const std::string& usage) {
    return StringP(name, "", value, usage);
  }
  Flag* Bool(const std::string& name, bool value, const std::string& usage) { return BoolP(name, "", value, usage); }
  Flag* Int32(const std::string& name, int32_t value, const std::string& usage) {
    return Int32P(name, "", value, usage);
  }

  // Adds an existing flag object (shared, not copied). Aborts on a duplicate name or shorthand.
  void AddFlag(FlagPtr flag);
  // Adds every flag of other whose name is not present yet.
  void AddFlagSet(const FlagSet& other);

  Flag* Lookup(std::string_view name) const;
  FlagPtr LookupShared(std::string_view name) const;
  Flag* ShorthandLookup(std::string_view shorthand) const;

  // Flags in name order (byte order), or in definition order when SortFlags is false.
  std::vector<Flag*> All() const;
  void VisitAll(const std::function<void(Flag&)>& fn) const;
  bool HasFlags() const { return !flags_.empty(); }
  // True when some flag is not hidden.
  bool HasAvailableFlags() const;
  bool SortFlags = true;

  // Sets a flag by name the way the parser does: on success marks it changed (and collects
  // the deprecation warning); on a parse failure returns
  // `invalid argument "<v>" for "<-s, --name>" flag: <parser error>`.
  base::Error Set(std::string_view name, std::string_view value);
  bool Changed(std::string_view name) const;

  // Parses an argument list: flags anywhere, "--" ends flags, first error stops parsing.
  base::Error Parse(const std::vector<std::string>& arguments);
  bool Parsed() const { return parsed_; }
  // Positional arguments of the last Parse.
  const std::vector<std::string>& Args() const { return args_; }
  size_t NArg() const { return args_.size(); }
  // Number of positionals before "--", or -1 when there was none.
  int ArgsLenAtDash() const { return args_len_at_dash_; }

  // Warnings written while setting flags (deprecations); cleared by TakeWarnings.
  std::string TakeWarnings();

  base::Error MarkHidden(std::string_view name);
  base::Error MarkDeprecated(std::string_view name, const std::string& message);
  base::Error MarkShorthandDeprecated(std::string_view name, const std::string& message);
  base::Error SetAnnotation(std::string_view name, const std::string& key, std::vector<std::string> values);

  // The aligned listing of all visible flags, every line ending in "\n".
  std::string FlagUsages() const;

  const std::string& name() const { return name_; }

 private:
  base::Error ParseLong(const std::string& s, std::vector<std::string>& rest);
  base::Error ParseShort(const std::string& s, std::vector<std::string>& rest);

  std::string name_;
  std::vector<FlagPtr> flags_;
  std::vector<std::string> args_;
  int args_len_at_dash_ = -1;
  bool parsed_ = false;
  std::string warnings_;
};

// Go's strconv.ParseBool.
base::Result<bool> ParseBool(std::string_view text);
// Go's strconv.ParseInt(text, 0, bits) for bits <= 64: base prefixes, sign, "_" separators.
base::Result<int64_t> ParseInt(std::string_view text, int bits);

// "help requested": returned by the parser for -h/--help when no help flag is defined, and by a
// command that wants its help shown. Execute prints help and succeeds.
base::Error ErrHelp();
bool IsErrHelp(const base::Error& err);

}  // namespace addon::cli
