// Argument rules, required flags, flag groups and the order in which Execute applies them, on a
// tree shaped like the addon install commands.
#include <gtest/gtest.h>

#include "cli/args.h"
#include "cli/command.h"
#include "fixture.h"

namespace addon::cli {
namespace {

using testing::Exec;

// A rule is called with the command and its arguments and returns an Error that tests false when
// they are accepted. ExactArgs and its like build a rule from their limits, while NoArgs and
// ArbitraryArgs are rules themselves.
TEST(ArgRules, Messages) {
  Command cmd;
  cmd.Use = "get";
  const std::vector<std::string> none, two{"a", "b"}, three{"a", "b", "c"};
  EXPECT_EQ(ExactArgs(1)(cmd, two).Text(), "accepts 1 arg(s), received 2");
  EXPECT_EQ(ExactArgs(1)(cmd, none).Text(), "accepts 1 arg(s), received 0");
  EXPECT_FALSE(ExactArgs(2)(cmd, two));
  EXPECT_EQ(MaximumNArgs(1)(cmd, two).Text(), "accepts at most 1 arg(s), received 2");
  EXPECT_FALSE(MaximumNArgs(1)(cmd, none));
  EXPECT_EQ(MinimumNArgs(3)(cmd, two).Text(), "requires at least 3 arg(s), only received 2");
  EXPECT_EQ(RangeArgs(1, 2)(cmd, three).Text(), "accepts between 1 and 2 arg(s), received 3");
  EXPECT_FALSE(RangeArgs(1, 2)(cmd, two));
  EXPECT_EQ(NoArgs(cmd, two).Text(), "unknown command \"a\" for \"get\"");
  EXPECT_FALSE(ArbitraryArgs(cmd, three));
  // Three arguments satisfy the minimum, so the message comes from the second rule in the list.
  EXPECT_EQ(MatchAll({MinimumNArgs(1), MaximumNArgs(2)})(cmd, three).Text(), "accepts at most 2 arg(s), received 3");
}

TEST(ArgRules, OnlyValidArgs) {
  Command cmd;
  cmd.Use = "color";
  // The text after the tab is a description and takes no part in the comparison: "red" alone is
  // accepted.
  cmd.ValidArgs = {"red\tThe red one", "green"};
  EXPECT_FALSE(OnlyValidArgs(cmd, {"red", "green"}));
  EXPECT_EQ(OnlyValidArgs(cmd, {"red", "blue"}).Text(), "invalid argument \"blue\" for \"color\"");
  // The suggestion needs a sub-command to find. The word reddish is three edits from "redd" but
  // begins with it, which is enough.
  auto sub = std::make_shared<Command>();
  sub->Use = "reddish";
  sub->RunE = testing::Ok();
  cmd.AddCommand(sub);
  // Suggestions are computed for the first argument, among the sub-commands.
  EXPECT_EQ(OnlyValidArgs(cmd, {"redd", "x"}).Text(),
            "invalid argument \"redd\" for \"color\"\n\nDid you mean this?\n\treddish\n");
}

// addon install {create,update,migrate,list}, with the checks of the real commands.
struct InstallTree {
  CommandPtr root = std::make_shared<Command>();
  CommandPtr install = std::make_shared<Command>();
  // Set by the handler of whichever leaf runs. The leaves share it, so a tree serves one case, or
  // an earlier run would hide that a later one never reached its handler.
  bool ran = false;

  // Adds a runnable command under install and returns it, so that the constructor can still add
  // flags and change its rules. The handler captures this: the tree must outlive the run and must
  // not be copied, since the handlers of a copy would set ran in the original.
  CommandPtr Leaf(const std::string& use) {
    auto c = std::make_shared<Command>();
    c->Use = use;
    c->Short = use;
    c->Args = ExactArgs(1);
    c->RunE = [this](Command&, const std::vector<std::string>&) {
      ran = true;
      return base::Error();
    };
    install->AddCommand(c);
    return c;
  }

  // Looks at whether the flags were set, not at their values, so the empty defaults do not count.
  // It is a pre-run hook because the rule is one-way: a values file needs one of the other two
  // flags, while either of those may stand alone.
  static base::Error ValuesFileCheck(Command& c, const std::vector<std::string>&) {
    if (c.Flags().Changed("values-config-file") && !c.Flags().Changed("addon-release-name") &&
        !c.Flags().Changed("version"))
      return base::Error("--values-config-file requires --addon-release-name or --version to be set");
    return {};
  }

  InstallTree() {
    root->Use = "addon";
    // An alias of the root does not work as a command word beneath it: the case {"ad"} expects an
    // unknown command.
    root->Aliases = {"ad"};
    // Set on the root, this also covers failures in the sub-commands, which lets the test compare
    // the error stream with a single line.
    root->SilenceUsage = true;
    root->PersistentFlags().String("log-file", "", "Log file path");
    install->Use = "install";
    install->Aliases = {"i"};
    install->Short = "Operations for install add-ons";
    root->AddCommand(install);

    auto create = Leaf("create INSTALL_ADDON_NAME");
    create->Flags().String("cluster-name", "", "Target cluster name");
    create->Flags().String("addon-release-name", "", "Set AddonRelease name");
    create->Flags().StringP("values-config-file", "f", "", "values");
    create->Flags().StringP("version", "v", "", "Set addon version");
    create->Flags().BoolP("yes", "y", false, "yes");
    (void)create->MarkFlagRequired("cluster-name");
    create->MarkFlagsMutuallyExclusive({"addon-release-name", "version"});
    create->PreRunE = ValuesFileCheck;

    auto update = Leaf("update INSTALL_ADDON_NAME");
    update->Flags().String("cluster-name", "", "Target cluster name");
    update->Flags().String("addon-release-name", "", "Set AddonRelease name");
    update->Flags().StringP("values-config-file", "f", "", "values");
    update->Flags().StringP("version", "v", "", "Set addon version");
    (void)update->MarkFlagRequired("cluster-name");
    // The error names the group in the order given here, but lists the flags that were set by
    // name, so values-config-file comes before version there.
    update->MarkFlagsMutuallyExclusive({"addon-release-name", "version", "values-config-file"});
    // Together with the exclusive group over the same three flags, this demands exactly one of
    // them.
    update->MarkFlagsOneRequired({"addon-release-name", "version", "values-config-file"});

    // The flags are marked required with cluster-name first, yet the message lists addon-name
    // first: missing flags are reported in order of name.
    auto migrate = Leaf("migrate PACKAGE_INSTALL_NAME");
    migrate->Flags().String("cluster-name", "", "Target cluster name, required");
    migrate->Flags().String("addon-name", "", "Set add-on name, required");
    (void)migrate->MarkFlagRequired("cluster-name");
    (void)migrate->MarkFlagRequired("addon-name");

    auto list = Leaf("list");
    list->Aliases = {"l", "ls"};
    // Drops the rule of one argument that Leaf set. The cases then run list both with no argument
    // and with an extra one.
    list->Args = nullptr;
    list->Flags().String("cluster-name", "", "cluster");
    (void)list->MarkFlagRequired("cluster-name");
  }
};

// Several cases break more than one rule, and the message returned shows which check comes first.
// For example, create -f v.yaml lacks its argument, breaks the values file rule and misses
// cluster-name, but only the argument count is reported.
TEST(Checks, MessagesAndOrder) {
  struct Case {
    std::vector<std::string> args;
    std::string error;  // "" = success
  };
  const std::vector<Case> cases = {
      {{"install", "create", "web", "--values-config-file", "v.yaml", "--cluster-name", "c"},
       "--values-config-file requires --addon-release-name or --version to be set"},
      // The pre-run check comes before the required-flag check.
      {{"install", "create", "web", "--values-config-file", "v.yaml"},
       "--values-config-file requires --addon-release-name or --version to be set"},
      // The argument rule comes before the pre-run check, the unknown flag before both.
      {{"install", "create", "-f", "v.yaml"}, "accepts 1 arg(s), received 0"},
      {{"install", "create", "-f", "v.yaml", "--bogus"}, "unknown flag: --bogus"},
      {{"install", "create", "web", "--cluster-name", "c", "--version", "v1", "--addon-release-name", "r"},
       "if any flags in the group [addon-release-name version] are set none of the others can be; "
       "[addon-release-name version] were all set"},
      // Required flags come before groups.
      {{"install", "create", "web", "--version", "v1", "--addon-release-name", "r"},
       "required flag(s) \"cluster-name\" not set"},
      {{"install", "update", "web", "--cluster-name", "c"},
       "at least one of the flags in the group [addon-release-name version values-config-file] is required"},
      {{"install", "update", "web", "--cluster-name", "c", "--version", "v2", "-f", "v.yaml"},
       "if any flags in the group [addon-release-name version values-config-file] are set none of the "
       "others can be; [values-config-file version] were all set"},
      {{"install", "migrate", "pkgi"}, "required flag(s) \"addon-name\", \"cluster-name\" not set"},
      {{"i", "l", "--cluster-name", "c"}, ""},
      {{"ad"}, "unknown command \"ad\" for \"addon\""},
      {{"install", "create", "web", "--cluster-name", "c", "-f", "v.yaml", "-v", "v1", "-y"}, ""},
      {{"install", "list", "extra", "--cluster-name=c", "--log-file", "x.log"}, ""},
  };
  for (const Case& c : cases) {
    // A new tree for each case, because flags that were set and the ran marker stay in the tree.
    InstallTree t;
    auto r = Exec(*t.root, c.args);
    std::string line = ::testing::PrintToString(c.args);
    if (c.error.empty()) {
      EXPECT_FALSE(r.error) << line << ": " << r.error.Text();
      EXPECT_TRUE(t.ran) << line;
      continue;
    }
    EXPECT_EQ(r.error.Text(), c.error) << line;
    // A failed check must stop the command before its handler, not merely return an error
    // afterwards.
    EXPECT_FALSE(t.ran) << line;
    // The "ad" case fails during lookup, which prints a further line pointing to --help after the
    // error, so the one-line comparison does not fit it.
    if (c.args[0] != "ad") {
      // Usage is switched off at the root: only the error line is printed.
      EXPECT_EQ(r.err, "Error: " + c.error + "\n") << line;
      EXPECT_EQ(r.out, "") << line;
    }
  }
}

// The install command has no handler, so naming it alone is a request for help, written to the
// output stream without an error.
TEST(Checks, GroupCommandAloneShowsHelpAndSucceeds) {
  InstallTree t;
  auto r = Exec(*t.root, {"install"});
  EXPECT_FALSE(r.error);
  EXPECT_NE(r.out.find("Usage:\n  addon install [command]\n"), std::string::npos) << r.out;
}

// Calls Parse and ValidateFlagGroups directly, without Execute. The second Parse adds to the
// first: user stays set, so giving password completes the pair.
TEST(Checks, RequiredTogetherAndPartialGroups) {
  Command cmd;
  cmd.Use = "login";
  cmd.RunE = testing::Ok();
  cmd.Flags().String("user", "", "");
  cmd.Flags().String("password", "", "");
  cmd.MarkFlagsRequiredTogether({"user", "password"});
  ASSERT_FALSE(cmd.Flags().Parse({"--user", "u"}));
  EXPECT_EQ(cmd.ValidateFlagGroups().Text(),
            "if any flags in the group [user password] are set they must all be set; missing [password]");
  ASSERT_FALSE(cmd.Flags().Parse({"--password", "p"}));
  EXPECT_FALSE(cmd.ValidateFlagGroups());
}

// A group that names an undefined flag is a mistake in the program, not in the user's input, so it
// ends the process instead of returning an error. EXPECT_DEATH runs the block in a child process
// and matches the message on standard error.
TEST(ChecksDeathTest, GroupWithUnknownFlagAborts) {
  EXPECT_DEATH(
      {
        Command cmd;
        cmd.Flags().Bool("json", false, "");
        cmd.MarkFlagsMutuallyExclusive({"json", "yaml"});
      },
      "Failed to find flag \"yaml\" and mark it as being in a mutually exclusive flag group");
}

}  // namespace
}  // namespace addon::cli
