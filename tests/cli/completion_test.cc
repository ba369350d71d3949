/*
 * Runs command lines through Exec against small command trees and compares the captured streams
 * with the expected completion replies. A __complete request carries the words typed so far, the
 * last being the one to complete; standard output returns candidates and a directive line,
 * standard error a readable note. Other cases cover directive names and the completion command,
 * whose scripts send such requests. Runs use fresh trees because parsed flag values stay in the
 * tree.
 */
#include "cli/completion.h"

#include <gtest/gtest.h>

#include "fixture.h"

namespace addon::cli {
namespace {

using testing::Exec;
using testing::WidgetTree;

TEST(Complete, SubcommandNames) {
  WidgetTree t;
  auto r = Exec(*t.root, {"__complete", ""});
  EXPECT_FALSE(r.error);
  // A candidate is a name, a tab and a description; the closing :4 is the directive as a number.
  // The tree itself adds just get and list, so completion and help are supplied by the command
  // library.
  EXPECT_EQ(r.out,
            "completion\tGenerate the autocompletion script for the specified shell\n"
            "get\tGet a widget\n"
            "help\tHelp about any command\n"
            "list\tList widgets\n"
            ":4\n");
  EXPECT_EQ(r.err, "Completion ended with directive: ShellCompDirectiveNoFileComp\n");

  WidgetTree t2;
  t2.root->CompletionOptions.HiddenDefaultCmd = true;
  r = Exec(*t2.root, {"__completeNoDesc", "l"});
  EXPECT_EQ(r.out, "list\n:4\n");
}

TEST(Complete, FlagNames) {
  WidgetTree t;
  auto r = Exec(*t.root, {"__complete", "get", "-"});
  // The persistent --verbose from root comes before the flags of get, and a shorthand follows its
  // long form as a separate candidate.
  EXPECT_EQ(r.out,
            "--verbose\tEnable verbose output\n"
            "--help\thelp for get\n"
            "-h\thelp for get\n"
            "--output\tOutput format\n"
            "-o\tOutput format\n"
            ":4\n");
  // Flags already given are not offered again; required flags come alone first.
  WidgetTree t2;
  t2.get->Flags().String("name", "", "Widget name");
  (void)t2.get->MarkFlagRequired("name");
  r = Exec(*t2.root, {"__complete", "get", "--verbose", "--"});
  // --help and --output also start with --, but the unmet required flag holds them back.
  EXPECT_EQ(r.out, "--name\tWidget name\n:4\n");
  WidgetTree t3;
  r = Exec(*t3.root, {"__completeNoDesc", "get", "--verbose", "--o"});
  EXPECT_EQ(r.out, "--output\n:4\n");
}

TEST(Complete, ValidArgsFlagValuesAndFailures) {
  WidgetTree t;
  t.get->ValidArgs = {"alpha\tFirst", "beta"};
  auto r = Exec(*t.root, {"__complete", "get", "a"});
  EXPECT_EQ(r.out, "alpha\tFirst\n:4\n");

  WidgetTree t2;
  // The callback is registered under the long name, yet the request uses -o. It filters by the
  // partial word itself, so j leaves json.
  ASSERT_FALSE(t2.get->RegisterFlagCompletionFunc(
      "output", [](Command&, const std::vector<std::string>&, const std::string& partial) {
        CompletionResult res{{}, kShellCompDirectiveNoFileComp};
        for (const char* f : {"json", "yaml", "table"})
          if (std::string(f).starts_with(partial)) res.candidates.push_back(f);
        return res;
      }));
  r = Exec(*t2.root, {"__complete", "get", "-o", "j"});
  EXPECT_EQ(r.out, "json\n:4\n");
  WidgetTree t3;
  ASSERT_FALSE(
      t3.get->RegisterFlagCompletionFunc("output", [](Command&, const std::vector<std::string>&, const std::string&) {
        return CompletionResult{{"yaml"}, kShellCompDirectiveNoFileComp};
      }));
  r = Exec(*t3.root, {"__complete", "get", "--output=y"});
  // After --output=y the candidate is the bare value, without the --output= prefix.
  EXPECT_EQ(r.out, "yaml\n:4\n");

  WidgetTree t4;
  r = Exec(*t4.root, {"__complete", "bogus", ""});
  EXPECT_FALSE(r.error);
  // A failed lookup still ends with a directive on standard output, here 0, and Exec returns no
  // error; the reason goes to standard error.
  EXPECT_EQ(r.out, ":0\n");
  EXPECT_EQ(r.err,
            "[Debug] [Error] unable to find a command for arguments: [bogus]\n"
            "Completion ended with directive: ShellCompDirectiveDefault\n");

  WidgetTree t5;
  r = Exec(*t5.root, {"__complete", "get", "--help", ""});
  EXPECT_EQ(r.out, ":4\n");
}

TEST(Complete, DirectiveNames) {
  EXPECT_EQ(DirectiveString(0), "ShellCompDirectiveDefault");
  EXPECT_EQ(DirectiveString(6), "ShellCompDirectiveNoSpace, ShellCompDirectiveNoFileComp");
  // The value is a set of bits named from lowest to highest: 33 is 1 + 32. 64 lies outside the
  // known bits, so it yields an error text.
  EXPECT_EQ(DirectiveString(33), "ShellCompDirectiveError, ShellCompDirectiveKeepOrder");
  EXPECT_EQ(DirectiveString(64), "ERROR: unexpected ShellCompDirective value: 64");
}

TEST(CompletionCommand, HelpScriptsAndHiding) {
  WidgetTree t;
  auto r = Exec(*t.root, {"completion", "foo"});
  EXPECT_FALSE(r.error);  // not runnable: help, even with an argument
  EXPECT_EQ(r.out.substr(0, r.out.find("\n\nUsage:")),
            "Generate the autocompletion script for prog for the specified shell.\n"
            "See each sub-command's help for details on how to use the generated script.");

  WidgetTree t2;
  r = Exec(*t2.root, {"completion", "bash"});
  EXPECT_FALSE(r.error);
  EXPECT_NE(r.out.find("complete -F __prog_complete prog\n"), std::string::npos) << r.out;

  WidgetTree t3;
  r = Exec(*t3.root, {"completion", "bash", "--help"});
  EXPECT_NE(r.out.find("Usage:\n  prog completion bash\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("      --no-descriptions   disable completion descriptions\n"), std::string::npos);
  WidgetTree t4;
  r = Exec(*t4.root, {"completion", "zsh", "--help"});
  EXPECT_NE(r.out.find("Usage:\n  prog completion zsh [flags]\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("to enable it.  You can execute the following once:\n\n\techo"), std::string::npos);

  WidgetTree t5;
  r = Exec(*t5.root, {"completion", "zsh", "--no-descriptions"});
  EXPECT_NE(r.out.find("__completeNoDesc"), std::string::npos);
  WidgetTree t6;
  r = Exec(*t6.root, {"completion", "fish"});
  // The spaces on both sides matter: __completeNoDesc would not match.
  EXPECT_NE(r.out.find(" __complete "), std::string::npos);

  WidgetTree t7;
  t7.root->CompletionOptions.HiddenDefaultCmd = true;
  r = Exec(*t7.root, {"-h"});
  EXPECT_EQ(r.out.find("completion"), std::string::npos);
  WidgetTree t8;
  // Hiding keeps the command out of the help listing, while disabling makes its name an unknown
  // command.
  t8.root->CompletionOptions.DisableDefaultCmd = true;
  r = Exec(*t8.root, {"completion"});
  EXPECT_EQ(r.error.Text(), "unknown command \"completion\" for \"prog\"");
}

}  // namespace
}  // namespace addon::cli
