/*
 * Checks the words and flags of a plugin's command tree against a YAML vocabulary. The lint
 * command builds a runner from that vocabulary and itself; the linters then start at its parent,
 * so it has to be attached to the tree before it runs. Run calls Init before Execute on each
 * linter and merges their findings by use text. Output is called only after a run that found
 * something, and the command then fails.
 */
#include "plugin/lint.h"

#include <algorithm>

#include "base/format.h"
#include "codec/yaml.h"
#include "output/output.h"

namespace addon::plugin {
namespace {

// A missing key or a null leaves the list empty and is no error. On a word that is not a string,
// the words before it are already in out, so the caller must drop the result on failure.
base::Error ReadList(const codec::Json& doc, const char* key, std::vector<std::string>* out) {
  auto it = doc.find(key);
  if (it == doc.end() || it->is_null()) return {};
  if (!it->is_array()) return base::Errorf("%s: expected a list of words", key);
  for (const codec::Json& w : *it) {
    if (!w.is_string()) return base::Errorf("%s: expected a list of words", key);
    out->push_back(w.get<std::string>());
  }
  return {};
}

}  // namespace

// Without a blank, find gives npos and substr returns the whole text; "list NAME" gives "list".
std::string rawUse(const std::string& use) { return use.substr(0, use.find(' ')); }

bool contains(const std::vector<std::string>& list, const std::string& word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

base::Result<dorvikTerms> loadPluginWords(const char* text) {
  auto doc = codec::yaml::ParseFirstDocument(text);
  if (!doc) return base::Fail(doc.error());
  dorvikTerms terms;
  // An empty text gives four empty lists rather than an error, and with those every checked word
  // counts as unknown.
  if (!doc->has_value()) return terms;
  auto json = codec::yaml::NodeToJSON(**doc, codec::yaml::Mode::kConfig, true);
  if (!json) return base::Fail(json.error());
  if (!json->is_object()) return base::Fail(base::Error("the vocabulary is not a mapping"));
  // All four lists are read, left to right, before the loop starts; when several are malformed,
  // the first in this order is the one reported.
  for (base::Error err :
       {ReadList(*json, "nouns", &terms.Nouns), ReadList(*json, "verbs", &terms.Verbs),
        ReadList(*json, "global-flags", &terms.GlobalFlags), ReadList(*json, "command-flags", &terms.CmdFlags)})
    if (err) return base::Fail(err);
  return terms;
}

void QUIBTerms::Init(const commandLintConfig& config) {
  // The configured command is the lint command itself, so its parent is where checking starts.
  // Without a parent cmd stays null and Execute finds nothing.
  cmd = config.cmd ? config.cmd->Parent() : nullptr;
  nouns = config.terms.Nouns;
  verbs = config.terms.Verbs;
}

Results QUIBTerms::Execute() {
  Results results;
  // The annotation on this command skips the check of its sub-commands' words too.
  if (!cmd || cmd->Annotations.count(kNoLintAnnotation)) return results;
  std::string root_word = rawUse(cmd->Use);
  if (!contains(nouns, root_word))
    results[cmd->Use].push_back(base::Sprintf("unknown top-level term %s, expected standard noun", root_word));
  for (const cli::CommandPtr& sub : cmd->Children()) {
    std::string word = rawUse(sub->Use);
    // These two words are accepted without being in the vocabulary.
    if (word == "lint" || word == "help") continue;
    // A sub-command may be a noun or a verb, while the root word above must be a noun. Findings
    // are filed under the root's use text, with the sub-command's word in the message.
    if (!contains(nouns, word) && !contains(verbs, word))
      results[cmd->Use].push_back(base::Sprintf("unknown subcommand term %s, expected standard term", word));
  }
  return results;
}

void QUIBFlags::Init(const commandLintConfig& config) {
  cmd = config.cmd ? config.cmd->Parent() : nullptr;
  cmdFlags = config.terms.CmdFlags;
  globalFlags = config.terms.GlobalFlags;
  // Check appends to this member, so it is emptied here to keep findings of an earlier run out of
  // the next one.
  results.clear();
}

Results QUIBFlags::Execute() {
  if (cmd) Check(*cmd);
  return results;
}

void QUIBFlags::Check(cli::Command& c) {
  if (c.Use == "lint") return;
  for (cli::Flag* f : c.Flags().All()) {
    // A persistent flag is judged against globalFlags in the second loop; without this skip it
    // could also be reported as an unexpected command flag.
    if (c.PersistentFlags().Lookup(f->Name)) continue;
    if (f->Annotations.count(kNoLintAnnotation)) continue;
    if (!contains(cmdFlags, f->Name))
      results[c.Use].push_back(base::Sprintf("unexpected flag %s, expected standard flag", f->Name));
  }
  if (c.PersistentFlags().HasFlags()) {
    for (cli::Flag* f : c.PersistentFlags().All())
      if (!contains(globalFlags, f->Name))
        results[c.Use].push_back(base::Sprintf("unexpected global flag %s, expected standard flag", f->Name));
  }
  for (cli::Command* sub : c.Commands())
    if (sub->Flags().HasFlags() || sub->PersistentFlags().HasFlags()) Check(*sub);
}

bool CommandLintRunner::Run() {
  std::vector<std::unique_ptr<commandLint>> linters;
  linters.push_back(std::make_unique<QUIBTerms>());
  linters.push_back(std::make_unique<QUIBFlags>());
  bool clean = true;
  for (auto& linter : linters) {
    linter->Init(config);
    Results found = linter->Execute();
    if (!found.empty()) clean = false;
    // Both linters can report under the same use text, so findings are appended to the entry
    // instead of replacing it, terms before flags.
    for (auto& [key, findings] : found) results[key].insert(results[key].end(), findings.begin(), findings.end());
  }
  return clean;
}

void CommandLintRunner::Output(std::ostream& out) {
  auto writer = output::NewOutputWriterWithOptions(out, output::kTableOutputType, {}, {"command", "lint"});
  // Each finding gets its own row with the use text repeated; the map makes the rows come out
  // sorted by use text.
  for (const auto& [key, findings] : results)
    for (const std::string& finding : findings) writer->AddRow({key, finding});
  writer->Render();
  out << "---\n";
}

// The runner keeps a pointer to lint_cmd, which must therefore outlive it.
base::Result<std::unique_ptr<CommandLintRunner>> NewCommandLinter(cli::Command& lint_cmd, const char* words) {
  auto terms = loadPluginWords(words);
  if (!terms) {
    lint_cmd.OutOrStdout() << base::Sprintf("Unmarshal: %v", terms.error()) << "\n";
    return base::Fail(terms.error());
  }
  commandLintConfig config{*terms, &lint_cmd};
  return std::make_unique<CommandLintRunner>(std::move(config));
}

cli::CommandPtr newLintCmd() {
  auto cmd = std::make_shared<cli::Command>();
  cmd->Use = "lint";
  cmd->Short = "Lint the command structure";
  cmd->Long =
      "Lint this command's full flag and cmd tree. The cmd or flag will be skipped when annotated with "
      "'no-lint'";
  cmd->Hidden = true;
  cmd->SilenceUsage = true;
  // The runner is built when the command runs, not when it is created, because the parent and its
  // other sub-commands are attached later.
  cmd->RunE = [](cli::Command& c, const std::vector<std::string>&) -> base::Error {
    auto runner = NewCommandLinter(c);
    if (!runner) return runner.error();
    if ((*runner)->Run()) return {};
    (*runner)->Output(c.OutOrStdout());
    return base::Error("command linting failed");
  };
  return cmd;
}

}  // namespace addon::plugin
