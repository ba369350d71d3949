/*
 * Checks what a plugin does around its commands: passing the target annotation down the tree when
 * it executes, setting the verbosity level from a flag, and printing the root's help. Verbosity is
 * held for the whole process, not for each plugin, so the order in which plugins are built and run
 * within a test matters.
 */
#include "plugin/plugin.h"

#include <gtest/gtest.h>

#include "test_util.h"

namespace addon::plugin {
namespace {

using testing::Exec;
using testing::TestPlugin;

TEST(PropagateTargetTest, ReachesDescendantsWithoutTheirOwn) {
  TestPlugin p;
  // Two competing targets: `thing` has its own, so it keeps "ops" and hands that to `make` and
  // `show`, while `other`, with none, takes "k8s" from the root.
  p.root().Annotations[kTargetAnnotation] = "k8s";
  p.thing->Annotations[kTargetAnnotation] = "ops";
  auto other = std::make_shared<cli::Command>();
  other->Use = "other";
  other->RunE = testing::Ok();
  p.plugin->AddCommands({other});
  std::ostringstream out;
  p.root().SetOut(&out);
  p.root().SetArgs({"other"});
  ASSERT_FALSE(p.plugin->Execute());
  EXPECT_EQ(other->Annotations.at(kTargetAnnotation), "k8s");
  EXPECT_EQ(p.thing->Annotations.at(kTargetAnnotation), "ops");
  EXPECT_EQ(p.make->Annotations.at(kTargetAnnotation), "ops");
  EXPECT_EQ(p.show->Annotations.at(kTargetAnnotation), "ops");
}

TEST(PropagateTargetTest, NothingWithoutATarget) {
  TestPlugin p;
  propagateTargetAnnotation(p.root());
  // The key must be absent altogether, not present with an empty value.
  EXPECT_EQ(p.make->Annotations.count(kTargetAnnotation), 0u);
}

TEST(PluginTest, RootCarriesDisplayNameAndVerbose) {
  TestPlugin p;
  EXPECT_EQ(p.root().Annotations.at(cli::kCommandDisplayNameAnnotation), "widget");
  EXPECT_TRUE(p.root().DisableAutoGenTag);
  EXPECT_TRUE(p.root().CompletionOptions.HiddenDefaultCmd);
  auto r = Exec(p.root(), {"thing", "show", "--verbose", "7"});
  EXPECT_FALSE(r.error) << r.error.Text();
  EXPECT_EQ(Verbosity(), 7);
  // Building `q` puts the level back to 0 after the run above left it at 7, and the refused "x"
  // does not change it.
  TestPlugin q;
  EXPECT_EQ(Exec(q.root(), {"thing", "show", "--verbose", "x"}).err,
            "Error: invalid argument \"x\" for \"--verbose\" flag: strconv.ParseInt: parsing \"x\": invalid syntax\n");
  EXPECT_EQ(Verbosity(), 0) << "a new plugin starts at level 0";
}

TEST(PluginTest, VerboseOutsideZeroToNineIsRefused) {
  // "0x10" is read as hexadecimal 16, so it fails on the range and not on the syntax. 2147483647
  // is the largest 32-bit value: it parses and is then refused.
  for (const char* level : {"-1", "10", "0x10", "2147483647"}) {
    TestPlugin p;
    // Read after the plugin is built, because building one resets the level.
    const int32_t before = Verbosity();
    // Joining the value with "=" keeps "-1" in the same argument as its flag.
    auto r = Exec(p.root(), {"thing", "show", std::string("--verbose=") + level});
    ASSERT_TRUE(r.error) << level;
    EXPECT_EQ(r.err, std::string("Error: invalid argument \"") + level +
                         "\" for \"--verbose\" flag: the log level must be between 0 and 9\n");
    EXPECT_EQ(Verbosity(), before) << "a refused value is not taken";
  }
  for (const char* level : {"0", "9"}) {
    TestPlugin p;
    EXPECT_FALSE(Exec(p.root(), {"thing", "show", "--verbose", level}).error) << level;
  }
  // The level is the process's: a new plugin puts it back to 0 for the tests that follow.
  TestPlugin reset;
  EXPECT_EQ(Verbosity(), 0);
}

TEST(PluginTest, RootHelpListsOnlyAvailableCommands) {
  // These tests have no fixture to clear the variables, and a leftover mapping would change the
  // usage line.
  testing::ClearInvocationEnv();
  TestPlugin p;
  auto r = Exec(p.root(), {"--help"});
  ASSERT_FALSE(r.error);
  // The root also holds a `lint` command, but the list leaves it out.
  EXPECT_EQ(r.out,
            "Widget management\n"
            "\n"
            "Usage:\n"
            "  plenx widget [command]\n"
            "\n"
            "Available Commands:\n"
            "  thing         Operations for things\n"
            "\n"
            "Flags:\n"
            "  -h, --help            help for widget\n"
            "      --verbose int32   Sets the log level between 0 to 9 for this command invocation.\n"
            "\n"
            "Use \"plenx widget [command] --help\" for more information about a command.\n");
}

}  // namespace
}  // namespace addon::plugin
