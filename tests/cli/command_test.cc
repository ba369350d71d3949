/*
 * Runs small command trees and compares their output, errors and chosen command with exact
 * expectations. Exec takes a root and the words typed, and returns the error, the command and the
 * text of both streams. Calls to Find, SuggestionsFor and the flag sets test lookup, suggestions
 * and inheritance without a run. A run can change the tree, for example by adding the help flag,
 * so many tests build a new tree for each one.
 */
#include "cli/command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iostream>

#include "fixture.h"

namespace addon::cli {
namespace {

using testing::Exec;
using testing::WidgetTree;

// Expected help of the root, compared byte for byte. Commands are sorted by name and padded to a
// common column. The help flag is present because the root is the command that ran.
const char kRootHelp[] =
    "Prog manages widgets.\n"
    "\n"
    "It talks to the widget service.\n"
    "\n"
    "Usage:\n"
    "  prog [command]\n"
    "\n"
    "Available Commands:\n"
    "  completion  Generate the autocompletion script for the specified shell\n"
    "  get         Get a widget\n"
    "  help        Help about any command\n"
    "  list        List widgets\n"
    "\n"
    "Flags:\n"
    "  -h, --help      help for prog\n"
    "      --verbose   Enable verbose output\n"
    "\n"
    "Use \"prog [command] --help\" for more information about a command.\n";

// The usage block of get, kept apart from its short description because help prints both and a
// usage error prints only this part. The flag columns are aligned within each block, so --verbose
// is padded less than the local flags. Global Flags holds what get inherits from the root.
const char kGetUsage[] =
    "Usage:\n"
    "  prog get NAME [flags]\n"
    "\n"
    "Aliases:\n"
    "  get, g\n"
    "\n"
    "Flags:\n"
    "  -h, --help            help for get\n"
    "  -o, --output string   Output format (default \"table\")\n"
    "\n"
    "Global Flags:\n"
    "      --verbose   Enable verbose output\n";

// Four ways to ask for the same text. The empty list belongs here because the root has no handler,
// and a command without one answers with its help.
TEST(Help, RootHelpFlagAndBareRoot) {
  for (auto args : std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {}, {"help"}}) {
    WidgetTree t;
    auto r = Exec(*t.root, args);
    EXPECT_FALSE(r.error) << ::testing::PrintToString(args);
    EXPECT_EQ(r.out, kRootHelp) << ::testing::PrintToString(args);
    EXPECT_EQ(r.err, "");
  }
}

// Help comes before the argument rule: get accepts one argument, yet x y --help is no error. The
// help command likewise ignores words left over after it has found its topic.
TEST(Help, SubcommandHelpFlagAndHelpCommand) {
  for (auto args : std::vector<std::vector<std::string>>{
           {"get", "--help"}, {"g", "-h"}, {"get", "x", "y", "--help"}, {"help", "get"}, {"help", "get", "extra"}}) {
    WidgetTree t;
    auto r = Exec(*t.root, args);
    EXPECT_FALSE(r.error) << ::testing::PrintToString(args);
    EXPECT_EQ(r.out, std::string("Get a widget\n\n") + kGetUsage) << ::testing::PrintToString(args);
    // The handler of get records its arguments here, so an empty list shows that asking for help
    // did not run the command.
    EXPECT_TRUE(t.ran_with.empty());
  }
}

TEST(Help, HelpFlagBeforeTheCommandWordShowsRootHelp) {
  // During lookup --help is an unknown flag that takes the next word as its value.
  WidgetTree t;
  // Lookup therefore takes get as the flag's value and stops at the root. Parsing the flags of the
  // root then finds a real --help.
  auto r = Exec(*t.root, {"--help", "get"});
  EXPECT_FALSE(r.error);
  EXPECT_EQ(r.out, kRootHelp);
}

// Unlike an unknown command, an unknown topic is not a failure: the notice and the usage go to the
// output stream and no error is returned.
TEST(Help, UnknownHelpTopicPrintsRootUsageAndSucceeds) {
  WidgetTree t;
  auto r = Exec(*t.root, {"help", "bogus", "x"});
  EXPECT_FALSE(r.error);
  // The root never ran, so its usage lists no help flag (only the help command got one).
  EXPECT_EQ(r.out,
            "Unknown help topic [`bogus` `x`]\n"
            "Usage:\n"
            "  prog [command]\n"
            "\n"
            "Available Commands:\n"
            "  completion  Generate the autocompletion script for the specified shell\n"
            "  get         Get a widget\n"
            "  help        Help about any command\n"
            "  list        List widgets\n"
            "\n"
            "Flags:\n"
            "      --verbose   Enable verbose output\n"
            "\n"
            "Use \"prog [command] --help\" for more information about a command.\n");
}

TEST(Help, HelpCommandHasItsOwnHelp) {
  WidgetTree t;
  auto r = Exec(*t.root, {"help", "help"});
  EXPECT_FALSE(r.error);
  EXPECT_EQ(r.out,
            "Help provides help for any command in the application.\n"
            "Simply type prog help [path to command] for full details.\n"
            "\n"
            "Usage:\n"
            "  prog help [command] [flags]\n"
            "\n"
            "Flags:\n"
            "  -h, --help   help for help\n"
            "\n"
            "Global Flags:\n"
            "      --verbose   Enable verbose output\n");
}

// The error line and the usage go to different writers, so the test checks them separately.
TEST(Errors, FlagErrorPrintsErrorThenUsage) {
  WidgetTree t;
  auto r = Exec(*t.root, {"get", "--bogus"});
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error.Text(), "unknown flag: --bogus");
  EXPECT_EQ(r.err, "Error: unknown flag: --bogus\n");
  // With an out writer set, usage goes there (OutOrStderr); one blank line follows it.
  EXPECT_EQ(r.out, std::string(kGetUsage) + "\n");
}

// Sets an error writer but no output writer, which is why it does without Exec. The error line
// goes to the writer that was set, while the usage falls back to std::cerr itself.
TEST(Errors, UsageGoesToStandardErrorByDefault) {
  WidgetTree t;
  std::ostringstream err, captured;
  // Redirects the global stream for the run, to catch the usage that bypasses the error writer.
  std::streambuf* saved = std::cerr.rdbuf(captured.rdbuf());
  t.root->SetErr(&err);
  t.root->SetArgs({"get", "a", "b"});
  base::Error e = t.root->Execute();
  // Restored before the first assertion, because a failing ASSERT_TRUE returns from the test and
  // would leave std::cerr pointing at the buffer of a destroyed local.
  std::cerr.rdbuf(saved);
  ASSERT_TRUE(e);
  EXPECT_EQ(err.str(), "Error: accepts 1 arg(s), received 2\n");
  EXPECT_EQ(captured.str(), std::string(kGetUsage) + "\n");
}

// The first block silences usage on the root and still expects the error line, which shows that
// get inherits the setting. The second silences both on get itself: nothing is printed, but the
// caller still receives the error.
TEST(Errors, SilenceUsageAndSilenceErrors) {
  {
    WidgetTree t;
    t.root->SilenceUsage = true;
    auto r = Exec(*t.root, {"get"});
    EXPECT_EQ(r.err, "Error: accepts 1 arg(s), received 0\n");
    EXPECT_EQ(r.out, "");
  }
  {
    WidgetTree t;
    t.get->SilenceErrors = true;
    t.get->SilenceUsage = true;
    auto r = Exec(*t.root, {"get"});
    EXPECT_TRUE(r.error);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
  }
}

// Swapped letters count as two edits, so "lsit" is two from list and three from get, and only list
// is offered. "lst" is one from list and two from get, so both are.
TEST(Errors, UnknownCommandWithSuggestions) {
  WidgetTree t;
  auto r = Exec(*t.root, {"lsit"});
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.err,
            "Error: unknown command \"lsit\" for \"prog\"\n"
            "\n"
            "Did you mean this?\n"
            "\tlist\n"
            "\n"
            "Run 'prog --help' for usage.\n");
  EXPECT_EQ(r.out, "");  // no usage after a lookup failure

  WidgetTree t2;
  r = Exec(*t2.root, {"lst"});
  EXPECT_EQ(r.error.Text(), "unknown command \"lst\" for \"prog\"\n\nDid you mean this?\n\tget\n\tlist\n");

  WidgetTree t3;
  // As a switch, --verbose does not take the next word, so bogus is read as the command. The
  // undefined -o goes unmentioned because lookup fails before flags are parsed.
  r = Exec(*t3.root, {"--verbose", "bogus", "-o", "x"});
  EXPECT_EQ(r.err, "Error: unknown command \"bogus\" for \"prog\"\nRun 'prog --help' for usage.\n");

  WidgetTree t4;
  // The same typing error as in the first case, now answered without the suggestion block.
  t4.root->DisableSuggestions = true;
  r = Exec(*t4.root, {"lsit"});
  EXPECT_EQ(r.error.Text(), "unknown command \"lsit\" for \"prog\"");
}

// A command is suggested when it is within two edits of the typed word or begins with it, ignoring
// case. "tiems" is two edits from times and "ti" is a prefix, while "ri" is four edits away and no
// prefix.
TEST(Suggestions, DistanceAndPrefixRules) {
  Command root;
  root.Use = "root";
  auto times = std::make_shared<Command>();
  times->Use = "times";
  times->RunE = testing::Ok();
  // Words listed here lead to this command however far they are from its name, and also in another
  // case, as COUNTS shows.
  times->SuggestFor = {"counts"};
  root.AddCommand(times);
  auto hidden = std::make_shared<Command>();
  hidden->Use = "timer";
  // One edit from "time", so it would appear in the results below if hidden commands were
  // suggested.
  hidden->Hidden = true;
  hidden->RunE = testing::Ok();
  root.AddCommand(hidden);
  for (const char* typed : {"time", "tiems", "tims", "timeS", "rimes", "ti", "t", "timely"})
    EXPECT_EQ(root.SuggestionsFor(typed), std::vector<std::string>{"times"}) << typed;
  for (const char* typed : {"ri", "timezone", "foo"}) EXPECT_TRUE(root.SuggestionsFor(typed).empty()) << typed;
  EXPECT_EQ(root.SuggestionsFor("COUNTS"), std::vector<std::string>{"times"});
  // Turning timezone into times takes four edits: z becomes s, and o, n and e go. Raising the
  // limit to 4 just lets it in.
  root.SuggestionsMinimumDistance = 4;
  EXPECT_EQ(root.SuggestionsFor("timezone"), std::vector<std::string>{"times"});
  EXPECT_EQ(EditDistance("kitten", "sitting", false), 3);
  // The last argument makes the comparison ignore case, so only c against d counts.
  EXPECT_EQ(EditDistance("ABC", "abd", true), 1);
}

// The switch --verbose leaves g to be read as a command, -o takes json as its value, and w1
// remains as the only argument for the handler. CalledAs keeps the alias that was typed.
TEST(Lookup, AliasesFlagsAndRemainingArguments) {
  WidgetTree t;
  auto r = Exec(*t.root, {"--verbose", "g", "-o", "json", "w1"});
  ASSERT_FALSE(r.error) << r.error.Text();
  EXPECT_EQ(r.command, t.get.get());
  EXPECT_EQ(t.get->CalledAs(), "g");
  EXPECT_EQ(t.ran_with, std::vector<std::string>{"w1"});
  EXPECT_EQ(t.output, "json");
  EXPECT_TRUE(t.verbose);

  // A command word given as a flag's value is not a command word.
  WidgetTree t2;
  // Find looks up without running anything. It removes the command word it matched from the
  // arguments and leaves the rest, flags included, in order.
  FindResult f = t2.root->Find({"--log", "get", "list"});
  EXPECT_EQ(f.command, t2.list.get());
  EXPECT_EQ(f.args, (std::vector<std::string>{"--log", "get"}));
  // Words after "--" are never command words.
  f = t2.root->Find({"--", "get"});
  EXPECT_EQ(f.command, t2.root.get());
  EXPECT_FALSE(f.error);
}

// Having a rule of its own keeps group from rejecting unknown words during lookup, so "bogus" gets
// the same help as no word at all. The next test shows the group without a rule.
TEST(Lookup, GroupWithAnArgsRuleShowsItsHelpForAnyWord) {
  auto root = std::make_shared<Command>();
  root->Use = "prog";
  auto group = std::make_shared<Command>();
  group->Use = "group";
  group->Short = "A group";
  group->Args = ExactArgs(1);  // not checked: a command without a handler shows its help
  auto leaf = std::make_shared<Command>();
  leaf->Use = "leaf";
  leaf->Short = "Leaf";
  leaf->RunE = testing::Ok();
  group->AddCommand(leaf);
  root->AddCommand(group);
  for (auto args : std::vector<std::vector<std::string>>{{"group"}, {"group", "bogus"}}) {
    auto r = Exec(*root, args);
    EXPECT_FALSE(r.error);
    EXPECT_EQ(r.out,
              "A group\n"
              "\n"
              "Usage:\n"
              "  prog group [command]\n"
              "\n"
              "Available Commands:\n"
              "  leaf        Leaf\n"
              "\n"
              "Flags:\n"
              "  -h, --help   help for group\n"
              "\n"
              "Use \"prog group [command] --help\" for more information about a command.\n");
  }
  // Flag parsing comes before the "show help" decision.
  auto r = Exec(*root, {"group", "--bogus"});
  EXPECT_EQ(r.error.Text(), "unknown flag: --bogus");
}

TEST(Lookup, GroupRejectsWordsThatAreNotItsCommands) {
  // Builds a new tree for each run, so that no flag or setting carries over. It holds a group with
  // neither a handler nor an argument rule, and beside it a runnable command with a child.
  auto build = [] {
    auto root = std::make_shared<Command>();
    root->Use = "prog";
    // The name shown contains a space, so the expected paths also prove that it replaces the
    // root's part as a whole.
    root->Annotations[kCommandDisplayNameAnnotation] = "plenx prog";
    auto group = std::make_shared<Command>();
    group->Use = "widgets";
    group->Short = "Widget commands";
    for (const char* name : {"get", "list", "delete"}) {
      auto leaf = std::make_shared<Command>();
      leaf->Use = name;
      leaf->Short = name;
      leaf->RunE = testing::Ok();
      group->AddCommand(leaf);
    }
    // A runnable command with children takes other words as its arguments.
    auto runnable = std::make_shared<Command>();
    runnable->Use = "run";
    runnable->RunE = testing::Ok();
    auto child = std::make_shared<Command>();
    child->Use = "child";
    child->RunE = testing::Ok();
    runnable->AddCommand(child);
    root->AddCommand(group);
    root->AddCommand(runnable);
    return root;
  };
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // "lst" is within two edits of get and list but not of delete, so two names are offered. In the
  // second case the unknown word wins over --help. In the third, lookup skips x as the flag's
  // value and reports the word after it.
  const Case cases[] = {
      {{"widgets", "lst"},
       "Error: unknown command \"lst\" for \"plenx prog widgets\"\n\nDid you mean this?\n\tget\n\tlist\n\n"
       "Run 'plenx prog widgets --help' for usage.\n"},
      {{"widgets", "bogus", "--help"},
       "Error: unknown command \"bogus\" for \"plenx prog widgets\"\nRun 'plenx prog widgets --help' for usage.\n"},
      {{"widgets", "--verbose", "x", "bogus"},  // an unknown flag is taken to have a value
       "Error: unknown command \"bogus\" for \"plenx prog widgets\"\nRun 'plenx prog widgets --help' for usage.\n"},
  };
  for (const Case& c : cases) {
    auto root = build();
    auto r = Exec(*root, c.args);
    ASSERT_TRUE(r.error) << c.args[1];
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  // The group alone, or with its help flag, prints its help and succeeds.
  for (auto args : std::vector<std::vector<std::string>>{{"widgets"}, {"widgets", "-h"}}) {
    auto root = build();
    auto r = Exec(*root, args);
    EXPECT_FALSE(r.error) << r.error.Text();
    // Compares only the beginning, since what matters is that help was shown, under the full
    // display path.
    EXPECT_THAT(r.out, ::testing::StartsWith("Widget commands\n\nUsage:\n  plenx prog widgets [command]\n"));
  }
  // Its commands still run, and a runnable command keeps other words as arguments.
  for (auto args : std::vector<std::vector<std::string>>{{"widgets", "list", "extra"}, {"run", "extra"}}) {
    auto root = build();
    auto r = Exec(*root, args);
    EXPECT_FALSE(r.error) << r.error.Text();
  }
  // The help command reports such a path as an unknown topic, as it does at the root.
  auto root = build();
  auto r = Exec(*root, {"help", "widgets", "lst"});
  EXPECT_FALSE(r.error);
  EXPECT_THAT(r.out, ::testing::StartsWith("Unknown help topic [`widgets` `lst`]\n"));
}

// An argument rule on the root turns off the unknown command error. Nothing else handles the word,
// as the root has no handler, so its help appears.
TEST(Lookup, RootWithArgsRuleShowsHelpForUnknownWords) {
  WidgetTree t;
  t.root->Args = ArbitraryArgs;
  auto r = Exec(*t.root, {"bogus"});
  EXPECT_FALSE(r.error);
  EXPECT_EQ(r.out, kRootHelp);
}

// The annotation affects only what is shown: paths, the help flag's description, hints and errors.
// Name still returns the word from Use.
TEST(DisplayName, AnnotationChangesRootPartOfEveryPath) {
  WidgetTree t;
  t.root->Annotations[kCommandDisplayNameAnnotation] = "plenx addon";
  auto r = Exec(*t.root, {"get", "--help"});
  EXPECT_NE(r.out.find("  plenx addon get NAME [flags]\n"), std::string::npos) << r.out;
  EXPECT_EQ(t.get->CommandPath(), "plenx addon get");
  EXPECT_EQ(t.root->Name(), "prog");
  WidgetTree t2;
  t2.root->Annotations[kCommandDisplayNameAnnotation] = "plenx addon";
  r = Exec(*t2.root, {"-h"});
  EXPECT_NE(r.out.find("  -h, --help      help for plenx addon\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Use \"plenx addon [command] --help\""), std::string::npos);
  WidgetTree t3;
  t3.root->Annotations[kCommandDisplayNameAnnotation] = "plenx addon";
  r = Exec(*t3.root, {"bogus"});
  EXPECT_EQ(r.err, "Error: unknown command \"bogus\" for \"plenx addon\"\nRun 'plenx addon --help' for usage.\n");
}

// Hidden and deprecated commands are left out of the listing, and a command with neither a handler
// nor children appears as a help topic. The 16 characters of a-very-long-name set the column for
// both command groups. Topics are padded by full path instead, to the 21 characters of "prog
// a-very-long-name".
TEST(Usage, HiddenDeprecatedGroupsAndHelpTopics) {
  auto root = std::make_shared<Command>();
  root->Use = "prog";
  root->AddGroup({"core", "Core Commands:"});
  // Keeps the completion command, which would otherwise be added to the listing, out of the
  // expected text.
  root->CompletionOptions.HiddenDefaultCmd = true;
  auto make = [&](const std::string& use, const std::string& short_help, bool runnable) {
    auto c = std::make_shared<Command>();
    c->Use = use;
    c->Short = short_help;
    if (runnable) c->RunE = testing::Ok();
    root->AddCommand(c);
    return c;
  };
  // The properties are set after the command joined the root. That works because the tree shares
  // the object, and a group name is checked only when the root is executed.
  make("run", "Run it", true)->GroupID = "core";
  make("secret", "Hidden", true)->Hidden = true;
  make("old", "Old", true)->Deprecated = "use run";
  make("topic", "A help topic", false);
  make("a-very-long-name", "Long name", true);
  auto r = Exec(*root, {});
  EXPECT_EQ(r.out,
            "Usage:\n"
            "  prog [command]\n"
            "\n"
            "Core Commands:\n"
            "  run              Run it\n"
            "\n"
            "Additional Commands:\n"
            "  a-very-long-name Long name\n"
            "  help             Help about any command\n"
            "\n"
            "Flags:\n"
            "  -h, --help   help for prog\n"
            "\n"
            "Additional help topics:\n"
            "  prog topic            A help topic\n"
            "\n"
            "Use \"prog [command] --help\" for more information about a command.\n");
  // A deprecated command is missing from the listing but still runs, after printing its notice.
  r = Exec(*root, {"old"});
  EXPECT_EQ(r.out, "Command \"old\" is deprecated, use run\n");
}

// The function set on the root serves get as well. Help puts the short description before its
// text, and a usage error adds a blank line after it.
TEST(UsageFunc, InheritedByDescendantsAndUsedInHelp) {
  WidgetTree t;
  t.root->SetUsageFunc([](Command& c) { return "custom usage of " + c.CommandPath() + "\n"; });
  auto r = Exec(*t.root, {"get", "--help"});
  EXPECT_EQ(r.out, "Get a widget\n\ncustom usage of prog get\n");
  WidgetTree t2;
  t2.root->SetUsageFunc([](Command& c) { return "custom usage of " + c.CommandPath() + "\n"; });
  r = Exec(*t2.root, {"get"});
  EXPECT_EQ(r.out, "custom usage of prog get\n\n");
  WidgetTree t3;
  // A help function replaces the whole help, description included. It receives the words as typed,
  // command name and flag among them, hence 2 for "list -h".
  t3.root->SetHelpFunc([](Command& c, const std::vector<std::string>& args) {
    c.OutOrStdout() << "help " << c.Name() << " " << args.size() << "\n";
  });
  r = Exec(*t3.root, {"list", "-h"});
  EXPECT_EQ(r.out, "help list 2\n");
}

// Local flags include the persistent ones defined on get itself, such as deep; the last list
// leaves those out. The verbose flag of get hides the root's, so only log-file counts as
// inherited.
TEST(Flags, LocalInheritedAndShadowing) {
  WidgetTree t;
  t.get->Flags().Bool("verbose", false, "Shadowing verbose");
  t.root->PersistentFlags().String("log-file", "", "Log file path");
  t.get->PersistentFlags().Bool("deep", false, "Deep");
  // Nothing is executed here, so the help flag has to be added by hand.
  t.get->InitDefaultHelpFlag();
  auto names = [](const FlagSet& fs) {
    std::vector<std::string> out;
    for (Flag* f : fs.All()) out.push_back(f->Name);
    return out;
  };
  EXPECT_EQ(names(t.get->LocalFlags()), (std::vector<std::string>{"deep", "help", "output", "verbose"}));
  EXPECT_EQ(names(t.get->InheritedFlags()), (std::vector<std::string>{"log-file"}));
  EXPECT_EQ(names(t.get->LocalNonPersistentFlags()), (std::vector<std::string>{"help", "output", "verbose"}));
  // The inherited flag is the parent's very object.
  EXPECT_EQ(t.get->Flags().Lookup("log-file"), t.root->PersistentFlags().Lookup("log-file"));
}

// A deprecated flag is still accepted, and its notice goes to the output stream. In the second run
// a later unknown flag makes parsing fail, so the notice is withheld.
TEST(Flags, DeprecationWarningOnlyAfterSuccessfulParse) {
  WidgetTree t;
  t.get->Flags().String("format", "", "Old name of --output");
  ASSERT_FALSE(t.get->Flags().MarkDeprecated("format", "use --output"));
  auto r = Exec(*t.root, {"get", "w", "--format", "json"});
  EXPECT_FALSE(r.error);
  EXPECT_EQ(r.out, "Flag --format has been deprecated, use --output\n");
  WidgetTree t2;
  t2.get->Flags().String("format", "", "Old name of --output");
  ASSERT_FALSE(t2.get->Flags().MarkDeprecated("format", "use --output"));
  // Without this the usage would land in the same stream, and an empty output could not show that
  // the notice is missing.
  t2.root->SilenceUsage = true;
  r = Exec(*t2.root, {"get", "w", "--format", "json", "--bogus"});
  EXPECT_EQ(r.out, "");
}

// Setting a version is enough to give the root a --version flag, which prints instead of showing
// help.
TEST(Version, FlagPrintsVersion) {
  WidgetTree t;
  t.root->Version = "v1.2.3";
  auto r = Exec(*t.root, {"--version"});
  EXPECT_FALSE(r.error);
  EXPECT_EQ(r.out, "prog version v1.2.3\n");
}

// The persistent hooks belong to the root but receive the command being run, so the trace names
// get throughout. The hooks also see the positional arguments only, one here, not the command
// word.
TEST(Execute, RunsHooksInOrderWithPositionals) {
  WidgetTree t;
  std::vector<std::string> trace;
  auto hook = [&](const std::string& name) {
    // The name is captured by value because the parameter is gone once hook returns, while trace
    // outlives the run and is shared by reference.
    return [&trace, name](Command& c, const std::vector<std::string>& args) {
      trace.push_back(name + ":" + c.Name() + ":" + std::to_string(args.size()));
      return base::Error();
    };
  };
  t.root->PersistentPreRunE = hook("ppre");
  t.get->PreRunE = hook("pre");
  t.get->RunE = hook("run");
  t.get->PostRunE = hook("post");
  t.root->PersistentPostRunE = hook("ppost");
  auto r = Exec(*t.root, {"get", "w"});
  ASSERT_FALSE(r.error);
  EXPECT_EQ(trace, (std::vector<std::string>{"ppre:get:1", "pre:get:1", "run:get:1", "post:get:1", "ppost:get:1"}));
}

// Wrap puts its text before the cause. The same full text must reach both the caller and the error
// line.
TEST(Execute, HandlerErrorIsReturnedAndPrinted) {
  WidgetTree t;
  t.root->SilenceUsage = true;
  t.get->RunE = [](Command&, const std::vector<std::string>&) {
    return base::Wrap(base::Error("connection refused"), "failed to get widget");
  };
  auto r = Exec(*t.root, {"get", "w"});
  EXPECT_EQ(r.error.Text(), "failed to get widget: connection refused");
  EXPECT_EQ(r.err, "Error: failed to get widget: connection refused\n");
  EXPECT_EQ(r.out, "");
}

// The error's text often quotes a server: its control characters and bidi overrides are shown
// as escapes, line feeds and tabs kept; the error itself keeps the text as it came.
TEST(Execute, ErrorLineShowsControlCharactersAsEscapes) {
  const std::string hostile = "\x1b]0;TITLE\x07\x1b[2J\r\nfake line \u202Eevil\t\u009B1A\x9b";
  WidgetTree t;
  t.root->SilenceUsage = true;
  t.get->RunE = [&](Command&, const std::vector<std::string>&) {
    return base::Wrap(base::Error(hostile), "failed to get widget");
  };
  auto r = Exec(*t.root, {"get", "w"});
  EXPECT_EQ(r.error.Text(), "failed to get widget: " + hostile);
  EXPECT_EQ(r.err,
            "Error: failed to get widget: \\x1b]0;TITLE\\x07\\x1b[2J\\x0d\n"
            "fake line \\u202eevil\t\\u009b1A\\x9b\n");

  // A word that is no command is the user's, and shown the same way.
  WidgetTree t2;
  r = Exec(*t2.root, {"\x1b[2J"});
  EXPECT_EQ(r.err, "Error: unknown command \"\\x1b[2J\" for \"prog\"\nRun 'prog --help' for usage.\n");
}

// A handler that returns ErrHelp asks for its help to be shown, and Execute then reports success.
// The 14 characters compared are the short description and the blank line after it.
TEST(Execute, ErrHelpFromHandlerShowsHelp) {
  WidgetTree t;
  t.list->RunE = [](Command&, const std::vector<std::string>&) { return ErrHelp(); };
  auto r = Exec(*t.root, {"list"});
  EXPECT_FALSE(r.error);
  EXPECT_EQ(r.out.substr(0, 14), "List widgets\n\n");
}

// Both mistakes in setting up the tree end the process when it is executed. In the first, hard has
// already taken the shorthand h that the automatic help flag needs. In the second, no group called
// nope was added to the parent.
TEST(ExecuteDeathTest, HelpShorthandClashAborts) {
  EXPECT_DEATH(
      {
        WidgetTree t;
        t.list->Flags().BoolP("hard", "h", false, "");
        Exec(*t.root, {"list"});
      },
      "unable to redefine 'h' shorthand");
  EXPECT_DEATH(
      {
        WidgetTree t;
        t.list->GroupID = "nope";
        Exec(*t.root, {"list"});
      },
      "group id 'nope' is not defined for subcommand 'prog list'");
}

}  // namespace
}  // namespace addon::cli
