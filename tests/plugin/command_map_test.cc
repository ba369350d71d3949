/*
 * Checks how a descriptor's command map reshapes a command tree: blank entry fields are filled
 * from the source commands, and mapped sources are copied to their destination paths below a
 * `plenx` top command. The rebuild tests hand the plugin's own root to the rebuild and then look
 * results up by path, comparing pointers to tell a copy from its original. The last test covers
 * the deep copy on its own.
 */
#include "plugin/command_map.h"

#include <gtest/gtest.h>

#include "plugin/help.h"
#include "test_util.h"

namespace addon::plugin {
namespace {

using testing::TestPlugin;

cli::CommandPtr Top() {
  auto top = std::make_shared<cli::Command>();
  top->Use = "plenx";
  return top;
}

// Matches exact command names, not aliases, and returns null when a segment is missing. An empty
// path gives `top` itself.
cli::Command* At(cli::Command& top, const std::string& path) {
  return findSubCommandByHierarchy(&top, hierarchyFromPath(path), matchOnCommandName).command;
}

TEST(CommandMapTest, UpdateEntriesFillsOnlyEmptyFields) {
  TestPlugin p;
  PluginDescriptor d = *p.plugin->descriptor();
  // The entries cover a source with blank fields, one with its own text, one that does not exist
  // and the empty path. Lookup does not start below `info`, the command passed in, since "thing"
  // is its sibling.
  d.CommandMap = {{"thing", "gadget", "", "", {}},
                  {"thing make", "mk", "", "Own text", {"m"}},
                  {"nope", "x", "", "", {}},
                  {"", "w", "", "", {}}};
  cli::Command* info = At(p.root(), "info");
  ASSERT_NE(info, nullptr);
  updateCommandLevelMapEntries(*info, &d);
  EXPECT_EQ(d.CommandMap[0].Description, "Operations for things");
  EXPECT_EQ(d.CommandMap[0].Aliases, std::vector<std::string>{"t"});
  EXPECT_EQ(d.CommandMap[1].Description, "Own text");
  EXPECT_EQ(d.CommandMap[1].Aliases, std::vector<std::string>{"m"});
  EXPECT_EQ(d.CommandMap[2].Description, "");
  EXPECT_EQ(d.CommandMap[3].Description, "");
}

TEST(CommandMapTest, RebuildPlacesCopiesAndCreatesInnerCommands) {
  TestPlugin p;
  PluginDescriptor d;
  // The shorter source path is given first, so the check on index 0 below shows that the rebuild
  // reorders the descriptor's own list.
  d.CommandMap = {{"thing", "ops gadget", "", "Gadget operations", {"g"}}, {"thing make", "mk", "", "", {}}};
  auto top = Top();
  // An aliasing pointer with no owner: the plugin keeps ownership of its root, and dropping this
  // pointer deletes nothing.
  cli::CommandPtr root(cli::CommandPtr(), &p.root());
  rebuildPlenxCommandTree(*top, root, &d);

  // Longest source path first.
  EXPECT_EQ(d.CommandMap[0].SourceCommandPath, "thing make");
  EXPECT_EQ(p.root().Parent(), top.get());
  // Nothing exists at the first segment of "ops gadget", so a plain grouping command is created
  // there.
  cli::Command* ops = At(*top, "ops");
  ASSERT_NE(ops, nullptr);
  EXPECT_FALSE(ops->Runnable());
  cli::Command* gadget = At(*top, "ops gadget");
  ASSERT_NE(gadget, nullptr);
  EXPECT_NE(gadget, p.thing.get());
  EXPECT_EQ(gadget->Use, "gadget");
  EXPECT_EQ(gadget->Short, "Gadget operations");
  // The new name comes first, then the entry's aliases. The source's own alias "t" is not carried
  // over because the entry supplies "g".
  EXPECT_EQ(gadget->Aliases, (std::vector<std::string>{"gadget", "g"}));
  EXPECT_EQ(gadget->CommandPath(), "plenx ops gadget");
  // The copy has its own children; the original keeps its own.
  cli::Command* copied_make = At(*top, "ops gadget make");
  ASSERT_NE(copied_make, nullptr);
  EXPECT_NE(copied_make, p.make.get());
  EXPECT_EQ(p.make->Parent(), p.thing.get());
  EXPECT_EQ(p.thing->Use, "thing");
  cli::Command* mk = At(*top, "mk");
  ASSERT_NE(mk, nullptr);
  // A blank description in the entry leaves the source's short text on the copy.
  EXPECT_EQ(mk->Short, "Make a thing");
  EXPECT_TRUE(mk->Aliases.empty());
  EXPECT_FALSE(p.root().Hidden);
  // `top` is destroyed before `p`, so the root is detached while both still exist.
  top->RemoveCommand(&p.root());
}

TEST(CommandMapTest, ExistingDestinationKeepsItsCommand) {
  TestPlugin p;
  PluginDescriptor d;
  // The destination "widget" is the plugin root's own name, already taken below `top`, so the
  // entry changes nothing.
  d.CommandMap = {{"thing show", "widget", "", "Replaced?", {}}};
  auto top = Top();
  cli::CommandPtr root(cli::CommandPtr(), &p.root());
  rebuildPlenxCommandTree(*top, root, &d);
  ASSERT_EQ(top->Children().size(), 1u);
  EXPECT_EQ(top->Children()[0].get(), &p.root());
  EXPECT_EQ(p.root().Short, "Widget management");
  top->RemoveCommand(&p.root());
}

TEST(CommandMapTest, MappedRootIsHiddenAndItsCopyShown) {
  TestPlugin p;
  PluginDescriptor d;
  // An empty source path maps the root itself, children included.
  d.CommandMap = {{"", "gadgets", "", "", {}}, {"nope", "x", "", "", {}}};
  auto top = Top();
  cli::CommandPtr root(cli::CommandPtr(), &p.root());
  rebuildPlenxCommandTree(*top, root, &d);
  EXPECT_TRUE(p.root().Hidden);
  cli::Command* copy = At(*top, "gadgets");
  ASSERT_NE(copy, nullptr);
  EXPECT_FALSE(copy->Hidden);
  EXPECT_EQ(At(*top, "x"), nullptr);  // a source that does not exist is skipped
  EXPECT_NE(At(*top, "gadgets thing make"), nullptr);
  top->RemoveCommand(&p.root());
}

TEST(CommandMapTest, DeepCopyKeepsHelpCommand) {
  TestPlugin p;
  p.thing->InitDefaultHelpCmd();
  cli::CommandPtr copy = deepCopy(*p.thing);
  ASSERT_NE(copy->HelpCommand(), nullptr);
  // The copy's help command must be its own and hang below the copy, not point back into the
  // original tree.
  EXPECT_NE(copy->HelpCommand(), p.thing->HelpCommand());
  EXPECT_EQ(copy->HelpCommand()->Parent(), copy.get());
  copy->Commands()[0]->Short = "changed";
  EXPECT_EQ(p.make->Short, "Make a thing");
}

}  // namespace
}  // namespace addon::plugin
