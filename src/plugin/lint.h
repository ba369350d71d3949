// The command-tree linter behind the hidden `lint` command: the plugin's root word must be a
// standard noun, each top-level command word a standard noun or verb, and every flag a standard
// flag name. A command or flag annotated "no-lint" is left out where the checks allow it.
#pragma once

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "base/error.h"
#include "cli/command.h"

namespace addon::plugin {

inline constexpr char kNoLintAnnotation[] = "no-lint";

// The built-in vocabulary, one YAML document.
extern const char* const kPluginWords;

struct dorvikTerms {
  std::vector<std::string> Nouns;        // "nouns"
  std::vector<std::string> Verbs;        // "verbs"
  std::vector<std::string> GlobalFlags;  // "global-flags"
  std::vector<std::string> CmdFlags;     // "command-flags"
};

// Findings per command use text.
using Results = std::map<std::string, std::vector<std::string>>;

struct commandLintConfig {
  dorvikTerms terms;
  cli::Command* cmd = nullptr;  // the running lint command
};

class commandLint {
 public:
  virtual ~commandLint() = default;
  virtual Results Execute() = 0;
  virtual void Init(const commandLintConfig& config) = 0;
};

// Command words of the plugin root and of its direct sub-commands.
class QUIBTerms : public commandLint {
 public:
  Results Execute() override;
  void Init(const commandLintConfig& config) override;

 private:
  cli::Command* cmd = nullptr;
  std::vector<std::string> nouns;
  std::vector<std::string> verbs;
};

// Flag names of the tree below the plugin root.
class QUIBFlags : public commandLint {
 public:
  Results Execute() override;
  void Init(const commandLintConfig& config) override;

 private:
  void Check(cli::Command& c);

  cli::Command* cmd = nullptr;
  std::vector<std::string> cmdFlags;
  std::vector<std::string> globalFlags;
  Results results;
};

class CommandLintRunner {
 public:
  explicit CommandLintRunner(commandLintConfig config) : config(std::move(config)) {}
  // Runs every linter; true when none found anything.
  bool Run();
  // The findings as a "command"/"lint" table, then a "---" line.
  void Output(std::ostream& out);
  const Results& results_() const { return results; }

 private:
  Results results;
  commandLintConfig config;
};

base::Result<dorvikTerms> loadPluginWords(const char* text = kPluginWords);
// Prints "Unmarshal: <error>" to the lint command's output when the vocabulary cannot be read.
base::Result<std::unique_ptr<CommandLintRunner>> NewCommandLinter(cli::Command& lint_cmd,
                                                                  const char* words = kPluginWords);

// The first blank-separated word of a use text.
std::string rawUse(const std::string& use);
bool contains(const std::vector<std::string>& list, const std::string& word);

cli::CommandPtr newLintCmd();

}  // namespace addon::plugin
