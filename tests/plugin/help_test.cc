/*
 * Checks the help text and the lookups behind it, for plugins called by their own name and for
 * commands mapped to another place in the host's tree. The mapping reaches the plugin through
 * environment variables, which GetInvocationContext turns into a group, a command name and a
 * source path. Usage lines, command paths and aliases are then rewritten from that context. Full
 * help texts are compared character by character, so column padding and blank lines matter.
 */
#include "plugin/help.h"

#include <gtest/gtest.h>

#include "test_util.h"

namespace addon::plugin {
namespace {

using testing::ClearInvocationEnv;
using testing::Exec;
using testing::TestPlugin;

// The invocation variables belong to the whole process, so they are cleared on both sides of each
// test: before, against values inherited from the shell, and after, so that a mapping set here
// does not alter the next test's help.
class HelpTest : public ::testing::Test {
 protected:
  void SetUp() override { ClearInvocationEnv(); }
  void TearDown() override { ClearInvocationEnv(); }
};

TEST_F(HelpTest, BuildInvocationStringSkipsBlankParts) {
  // Parts that are empty or only white space are dropped and the others are joined with one space.
  // Kept parts are not trimmed: the two leading spaces of the first survive.
  EXPECT_EQ(buildInvocationString({"  plenx", "", " \t", "a b", "[command]"}), "  plenx a b [command]");
  EXPECT_EQ(buildInvocationString({"", ""}), "");
}

TEST_F(HelpTest, HierarchyFromPathSplitsAtWhiteSpaceRuns) {
  EXPECT_EQ(hierarchyFromPath("  a  b\tc \n"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(hierarchyFromPath("   ").empty());
}

TEST_F(HelpTest, InvocationContextNeedsGroupOrCommand) {
  // A source path alone does not make a context; a group or a command name must be set too.
  setenv("PLENX_CLI_COMMAND_MAPPED_FROM", "thing", 1);
  EXPECT_FALSE(GetInvocationContext());
  setenv("PLENX_CLI_INVOKED_GROUP", "ops", 1);
  setenv("PLENX_CLI_INVOKED_COMMAND", "widgets", 1);
  auto ctx = GetInvocationContext();
  ASSERT_TRUE(ctx);
  EXPECT_EQ(ctx->CLIInvocationString(), "ops widgets");
  EXPECT_EQ(ctx->InvokedCommandName(), "widgets");
  EXPECT_EQ(ctx->MappedSourceCommandPath(), "thing");
}

TEST_F(HelpTest, FindSubCommandByHierarchy) {
  TestPlugin p;
  cli::Command* root = &p.root();
  // With no segments to follow, the search ends at the start command, which has no parent in the
  // result.
  FoundCommand none = findSubCommandByHierarchy(root, {}, matchOnCommandName);
  EXPECT_EQ(none.command, root);
  EXPECT_EQ(none.parent, nullptr);
  FoundCommand one = findSubCommandByHierarchy(root, {"thing"}, matchOnCommandName);
  EXPECT_EQ(one.command, p.thing.get());
  EXPECT_EQ(one.parent, root);
  // This matcher ignores aliases, so "t" finds nothing although `thing` carries it. The parent is
  // still reported, since only the last segment failed.
  FoundCommand alias = findSubCommandByHierarchy(root, {"t"}, matchOnCommandName);
  EXPECT_EQ(alias.command, nullptr);
  EXPECT_EQ(alias.parent, root);
  FoundCommand two = findSubCommandByHierarchy(root, {"thing", "make"}, matchOnCommandName);
  EXPECT_EQ(two.command, p.make.get());
  EXPECT_EQ(two.parent, p.thing.get());
  // When an inner segment is missing, the parent is null as well. When only the leaf is missing,
  // as in the next lookup, the parent is the command where it would have been.
  FoundCommand missing_inner = findSubCommandByHierarchy(root, {"nope", "make"}, matchOnCommandName);
  EXPECT_EQ(missing_inner.command, nullptr);
  EXPECT_EQ(missing_inner.parent, nullptr);
  FoundCommand missing_leaf = findSubCommandByHierarchy(root, {"thing", "nope"}, matchOnCommandName);
  EXPECT_EQ(missing_leaf.command, nullptr);
  EXPECT_EQ(missing_leaf.parent, p.thing.get());
}

TEST_F(HelpTest, HierarchyFromMappedCommandPath) {
  TestPlugin p;
  // The result is the path from the mapped source down to the command: `make` below "thing" gives
  // {"make"}, the source itself gives an empty path, and an empty source counts from the root,
  // giving {"thing", "make"}.
  EXPECT_EQ(hierarchyFromMappedCommandPath("thing", *p.make).value(), std::vector<std::string>{"make"});
  EXPECT_TRUE(hierarchyFromMappedCommandPath("thing", *p.thing).value().empty());
  EXPECT_EQ(hierarchyFromMappedCommandPath("", *p.make).value(), (std::vector<std::string>{"thing", "make"}));
  auto missing = hierarchyFromMappedCommandPath("thing nope", *p.make);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(), "fail to locate mapped command path 'thing nope'");
  // A command outside the mapped source's sub-tree is not found either.
  auto outside = hierarchyFromMappedCommandPath("thing make", *p.show);
  // The source "thing make" exists, but `show` is not below it. The error text is the same as for
  // a source that does not exist.
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().Text(), "fail to locate mapped command path 'thing make'");
}

TEST_F(HelpTest, LeafHelpPlain) {
  TestPlugin p;
  // `make` demands exactly one argument, yet the help request succeeds without NAME: help is
  // served before arguments are checked.
  auto r = Exec(p.root(), {"thing", "make", "--help"});
  ASSERT_FALSE(r.error);
  EXPECT_EQ(r.out,
            "Make a thing\n"
            "\n"
            "Usage:\n"
            "  plenx widget thing make NAME [flags]\n"
            "\n"
            "Flags:\n"
            "      --dry-run       Only print what would be made\n"
            "  -h, --help          help for make\n"
            "  -s, --size string   Size of the thing\n"
            "\n"
            "Global Flags:\n"
            "      --verbose int32   Sets the log level between 0 to 9 for this command invocation.\n");
}

TEST_F(HelpTest, GroupHelpMappedWithGroupAndCommand) {
  // Maps `thing` to "ops gadget". The usage line and the closing hint use the mapped path and the
  // alias list starts with "gadget" in place of "thing", but the help flag's own text still says
  // "help for thing".
  setenv("PLENX_CLI_INVOKED_GROUP", "ops", 1);
  setenv("PLENX_CLI_INVOKED_COMMAND", "gadget", 1);
  setenv("PLENX_CLI_COMMAND_MAPPED_FROM", "thing", 1);
  TestPlugin p;
  // `thing` has no run function, so calling it bare prints its help and counts as success.
  auto r = Exec(p.root(), {"thing"});
  ASSERT_FALSE(r.error);
  EXPECT_EQ(r.out,
            "Operations for things\n"
            "\n"
            "Usage:\n"
            "  plenx ops gadget [command]\n"
            "\n"
            "Aliases:\n"
            "  gadget, t\n"
            "\n"
            "Available Commands:\n"
            "  make        Make a thing\n"
            "  show        Show things\n"
            "\n"
            "Flags:\n"
            "  -h, --help   help for thing\n"
            "\n"
            "Global Flags:\n"
            "      --verbose int32   Sets the log level between 0 to 9 for this command invocation.\n"
            "\n"
            "Use \"plenx ops gadget [command] --help\" for more information about a command.\n");
}

TEST_F(HelpTest, UseLineOfMappedCommands) {
  TestPlugin p;
  // The arguments are group, command and source path. For `make` below the source "thing", the use
  // line swaps "thing" for "gadget" and keeps the rest, giving "gadget make NAME", while the
  // command path is the invoked name alone.
  std::optional<InvocationContext> ctx = InvocationContext("", "gadget", "thing");
  EXPECT_EQ(useLineEx(*p.make, ctx), "gadget make NAME");
  EXPECT_EQ(commandPathEx(*p.make, ctx), "gadget");
  // The mapped source itself: the invoked name followed by the rest of its use text.
  std::optional<InvocationContext> leaf = InvocationContext("", "mk", "thing make");
  EXPECT_EQ(useLineEx(*p.make, leaf), "mk NAME");
  // Outside the mapped source: the invocation string alone.
  EXPECT_EQ(useLineEx(*p.show, leaf), "mk");
  // An empty source path is not a mapping.
  std::optional<InvocationContext> plain = InvocationContext("", "gadget", "");
  // Without a mapping the full path returns, along with the "[flags]" suffix that the mapped use
  // lines leave out.
  EXPECT_EQ(useLineEx(*p.make, plain), "widget thing make NAME [flags]");
  EXPECT_EQ(commandPathEx(*p.make, plain), "widget thing make");
}

TEST_F(HelpTest, AliasesOfRootShowDisplayName) {
  auto d = testing::TestDescriptor();
  d->Aliases = {"w"};
  // Mapping the root changes its display name, so both the alias list and the command path say
  // "gadgets" and not "widget".
  d->CommandMap = {{"", "gadgets", "", "", {}}};
  TestPlugin p(d);
  EXPECT_EQ(aliasesWithMappedName(p.root()), "gadgets, w");
  EXPECT_EQ(p.root().CommandPath(), "gadgets");
}

TEST_F(HelpTest, HelpTopicsAndRunnableGroup) {
  TestPlugin p;
  // Having neither a run function nor children, this command is listed as a help topic and not
  // among the available commands.
  auto topic = std::make_shared<cli::Command>();
  topic->Use = "concepts";
  topic->Short = "About things";
  p.thing->AddCommand(topic);
  // Once the group can run by itself, its usage shows two lines: one with "[flags]" and one with
  // "[command]".
  p.thing->RunE = testing::Ok();
  // Called directly and not through Exec, so the short description and the -h flag seen in the
  // other texts are absent.
  std::string usage = printHelp(*p.thing);
  EXPECT_EQ(usage,
            "Usage:\n"
            "  plenx widget thing [flags]\n"
            "\n"
            "  plenx widget thing [command]\n"
            "\n"
            "Aliases:\n"
            "  thing, t\n"
            "\n"
            "Available Commands:\n"
            "  make        Make a thing\n"
            "  show        Show things\n"
            "\n"
            "Global Flags:\n"
            "      --verbose int32   Sets the log level between 0 to 9 for this command invocation.\n"
            "\n"
            "Additional help topics:\n"
            "  widget thing concepts About things\n"
            "\n"
            "Use \"plenx widget thing [command] --help\" for more information about a command.\n");
}

}  // namespace
}  // namespace addon::plugin
