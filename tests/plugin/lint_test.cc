/*
 * Checks the linter that compares a plugin's command names and flags with a built-in list of
 * standard words. Some tests run the `lint` command as a user would and read its output and error;
 * others call the linter directly through LintTree and inspect the findings, which are grouped by
 * command. The remaining tests cover the word list itself and what happens when it cannot be
 * parsed.
 */
#include "plugin/lint.h"

#include <gtest/gtest.h>

#include "test_util.h"

namespace addon::plugin {
namespace {

using testing::Exec;

TEST(LintVocabularyTest, SizesAndRequiredWords) {
  auto terms = loadPluginWords();
  ASSERT_TRUE(terms) << terms.error().Text();
  // Exact sizes catch a word that is lost or added by accident, so a deliberate change to the list
  // must update these numbers too.
  EXPECT_EQ(terms->Nouns.size(), 122u);
  EXPECT_EQ(terms->Verbs.size(), 46u);
  EXPECT_EQ(terms->GlobalFlags.size(), 17u);
  EXPECT_EQ(terms->CmdFlags.size(), 229u);
  for (const char* w : {"cluster", "package", "repository", "kubeconfig", "namespace"})
    EXPECT_TRUE(contains(terms->Nouns, w)) << w;
  for (const char* w : {"create", "delete", "get", "list", "update", "install", "register"})
    EXPECT_TRUE(contains(terms->Verbs, w)) << w;
  for (const char* w : {"kubeconfig", "namespace", "log-file", "verbose", "yes"})
    EXPECT_TRUE(contains(terms->GlobalFlags, w)) << w;
  for (const char* w : {"cluster-name", "file", "force", "output", "values-file"})
    EXPECT_TRUE(contains(terms->CmdFlags, w)) << w;
  EXPECT_FALSE(contains(terms->Nouns, "addon"));
  for (const char* w : {"repository-install", "available-releases"}) {
    EXPECT_FALSE(contains(terms->Nouns, w));
    EXPECT_FALSE(contains(terms->Verbs, w));
  }
  // Searching backwards from position 0 can match only at the start, so this asks whether the text
  // begins with the YAML document marker.
  EXPECT_EQ(std::string(kPluginWords).rfind("---", 0), 0u);
}

TEST(LintTest, RawUseAndContains) {
  // Cuts the use text at the first space, leaving the bare command name that can be compared with
  // the word list.
  EXPECT_EQ(rawUse("get NAME [flags]"), "get");
  EXPECT_EQ(rawUse("list"), "list");
  EXPECT_TRUE(contains({"a", "b"}, "b"));
  EXPECT_FALSE(contains({"a", "b"}, "B"));
}

// cluster -> get (--output), <extra commands>
struct LintTree {
  std::unique_ptr<Plugin> plugin;
  // Shared with the plugin's tree, so a test can still add flags to it after construction.
  cli::CommandPtr get = std::make_shared<cli::Command>();
  explicit LintTree(const std::string& name = "cluster") {
    auto d = testing::TestDescriptor();
    d->Name = name;
    plugin = std::move(*NewPlugin(d));
    get->Use = "get NAME";
    get->RunE = testing::Ok();
    // "cluster", "get" and "output" are all listed words, so the untouched tree yields no findings
    // and whatever a test finds comes from its own additions.
    get->Flags().StringP("output", "o", "", "Output format");
    plugin->AddCommands({get});
  }
  // Runs the linters directly, on the tree as it is.
  Results Lint() {
    // Nothing here adds a `lint` command; NewPlugin has already put it below the root. A fresh
    // runner is made on each call, so findings from an earlier call do not carry over.
    cli::Command* lint = nullptr;
    for (const auto& c : plugin->Cmd->Children())
      if (c->Name() == "lint") lint = c.get();
    auto runner = NewCommandLinter(*lint);
    EXPECT_TRUE(runner);
    (*runner)->Run();
    return (*runner)->results_();
  }
};

TEST(LintTest, StandardTreePassesSilently) {
  LintTree t;
  auto r = Exec(*t.plugin->Cmd, {"lint"});
  EXPECT_FALSE(r.error) << r.error.Text();
  // Both streams are joined, so a stray line on either one fails the test.
  EXPECT_EQ(r.out + r.err, "");
}

TEST(LintTest, FindingsAreTabledAndFail) {
  // "gizmo" is not a listed noun, and the added command brings one unknown name and two unknown
  // flags, so each kind of finding appears in the table.
  LintTree t("gizmo");
  auto odd = std::make_shared<cli::Command>();
  odd->Use = "frobnicate";
  odd->RunE = testing::Ok();
  odd->Flags().Bool("wobble", false, "");
  odd->Flags().Bool("zap", false, "");
  t.plugin->AddCommands({odd});
  auto r = Exec(*t.plugin->Cmd, {"lint"});
  EXPECT_EQ(r.error.Text(), "command linting failed");
  EXPECT_EQ(r.err, "Error: command linting failed\n");
  // One row per finding, in the order found, then the closing line.
  auto row = [&](const std::string& text) { return r.out.find(text); };
  ASSERT_NE(row("unknown top-level term gizmo, expected standard noun"), std::string::npos) << r.out;
  EXPECT_LT(row("unknown top-level term gizmo"), row("unknown subcommand term frobnicate, expected standard term"));
  EXPECT_LT(row("unexpected flag wobble, expected standard flag"), row("unexpected flag zap, expected standard flag"));
  // The output is known to hold a row by now, so it is longer than the four characters cut off
  // here.
  EXPECT_EQ(r.out.substr(r.out.size() - 4), "---\n");
}

TEST(LintTest, SubCommandWithTwoUnlistedFlagsGivesTwoFindings) {
  LintTree t;
  t.get->Flags().Bool("wobble", false, "");
  t.get->Flags().Bool("zap", false, "");
  Results results = t.Lint();
  ASSERT_EQ(results.size(), 1u);
  // Findings are keyed by the whole use text "get NAME", not by the bare name, and both flags land
  // under that one key.
  EXPECT_EQ(results["get NAME"], (std::vector<std::string>{"unexpected flag wobble, expected standard flag",
                                                           "unexpected flag zap, expected standard flag"}));
}

TEST(LintTest, NoLintAnnotations) {
  LintTree t("gizmo");
  // The annotation on the root silences the finding about its name only. The one on the local flag
  // silences that flag, but the same annotation on a persistent root flag has no effect, so
  // "shiny" is still reported.
  t.plugin->Cmd->Annotations[kNoLintAnnotation] = "true";
  cli::Flag* local = t.get->Flags().Bool("wobble", false, "");
  local->Annotations[kNoLintAnnotation] = {"true"};
  cli::Flag* global = t.plugin->Cmd->PersistentFlags().Bool("shiny", false, "");
  global->Annotations[kNoLintAnnotation] = {"true"};
  Results results = t.Lint();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results["gizmo"], std::vector<std::string>{"unexpected global flag shiny, expected standard flag"});
}

TEST(LintTest, CommandsWithoutFlagsAreNotDescended) {
  LintTree t;
  auto group = std::make_shared<cli::Command>();
  group->Use = "package";
  auto leaf = std::make_shared<cli::Command>();
  leaf->Use = "list";
  leaf->RunE = testing::Ok();
  leaf->Flags().Bool("wobble", false, "");
  group->AddCommand(leaf);
  t.plugin->AddCommands({group});
  // The group has no flags of its own, so the walk stops there and the leaf's unknown flag goes
  // unseen. Adding "force", a listed flag, creates no finding itself but opens the way down to
  // "list".
  EXPECT_TRUE(t.Lint().empty());
  group->Flags().Bool("force", false, "");
  EXPECT_EQ(t.Lint()["list"], std::vector<std::string>{"unexpected flag wobble, expected standard flag"});
}

TEST(LintTest, UnreadableVocabulary) {
  cli::Command lint;
  std::ostringstream out;
  lint.SetOut(&out);
  // The second argument replaces the built-in word list. The unclosed bracket makes it invalid
  // YAML, and the error is both written to the command's output and returned.
  auto runner = NewCommandLinter(lint, "nouns: [unclosed");
  ASSERT_FALSE(runner);
  EXPECT_EQ(out.str(), "Unmarshal: " + runner.error().Text() + "\n");
}

}  // namespace
}  // namespace addon::plugin
