#include <gtest/gtest.h>

#include "expected_help.h"
#include "test_util.h"

namespace addon::commands {
namespace {

using testing::RunAddon;

class TreeTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ClearInvocationEnv(); }
  void TearDown() override { testing::ClearInvocationEnv(); }
};

// Checks that fail before any handler runs: one "Error:" line on standard error, no usage text.
TEST_F(TreeTest, ChecksFailBeforeTheHandler) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"install", "create", "web", "--values-config-file", "v.yaml", "--cluster-name", "c"},
       "--values-config-file requires --addon-release-name or --version to be set"},
      // The pre-run check comes before the required-flag check.
      {{"install", "create", "web", "--values-config-file", "v.yaml"},
       "--values-config-file requires --addon-release-name or --version to be set"},
      {{"install", "migrate", "p", "-f", "", "--addon-name", "a", "--cluster-name", "c"},
       "--values-config-file requires --addon-release-name or --version to be set"},
      {{"install", "create", "web", "--cluster-name", "c", "--version", "v1", "--addon-release-name", "r"},
       "if any flags in the group [addon-release-name version] are set none of the others can be; "
       "[addon-release-name version] were all set"},
      {{"install", "migrate", "p", "--addon-name", "a", "--cluster-name", "c", "-v", "1", "--addon-release-name", "r"},
       "if any flags in the group [addon-release-name version] are set none of the others can be; "
       "[addon-release-name version] were all set"},
      {{"install", "update", "web", "--cluster-name", "c"},
       "at least one of the flags in the group [addon-release-name version values-config-file] is required"},
      {{"install", "update", "web", "--cluster-name", "c", "--version", "1", "-f", "x"},
       "if any flags in the group [addon-release-name version values-config-file] are set none of the others "
       "can be; [values-config-file version] were all set"},
      {{"install", "migrate", "p"}, "required flag(s) \"addon-name\", \"cluster-name\" not set"},
      {{"install", "list"}, "required flag(s) \"cluster-name\" not set"},
      {{"repository", "register"}, "required flag(s) \"file\" not set"},
      {{"repository-install", "create", "x"}, "required flag(s) \"addon-repository-name\" not set"},
      {{"available", "list", "a", "b"}, "accepts at most 1 arg(s), received 2"},
      {{"install", "get", "--cluster-name", "c"}, "accepts 1 arg(s), received 0"},
      {{"repository", "delete", "a", "b"}, "accepts 1 arg(s), received 2"},
      {{"repository-install", "reset"}, "accepts 1 arg(s), received 0"},
      {{"install", "list", "--bogus"}, "unknown flag: --bogus"},
      {{"install", "list", "-x"}, "unknown shorthand flag: 'x' in -x"},
      {{"available", "get", "a", "-o"}, "flag needs an argument: 'o' in -o"},
      {{"install", "delete", "a", "--cluster-name", "c", "--yes=maybe"},
       "invalid argument \"maybe\" for \"-y, --yes\" flag: strconv.ParseBool: parsing \"maybe\": invalid syntax"},
  };
  for (const Case& c : cases) {
    auto r = RunAddon(c.args);
    EXPECT_EQ(r.error.Text(), c.message) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(r.err, "Error: " + c.message + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.called, "");
  }
}

TEST_F(TreeTest, UnknownCommandSuggests) {
  auto r = RunAddon({"instal"});
  EXPECT_TRUE(r.error);
  EXPECT_EQ(r.err,
            "Error: unknown command \"instal\" for \"addon\"\n\nDid you mean this?\n\tinstall\n\n"
            "Run 'addon --help' for usage.\n");
  auto none = RunAddon({"frobnicate"});
  EXPECT_EQ(none.err, "Error: unknown command \"frobnicate\" for \"addon\"\nRun 'addon --help' for usage.\n");
}

TEST_F(TreeTest, CommandWordsAndAliasesReachTheirHandler) {
  struct Case {
    std::vector<std::string> args;
    std::string called;
  };
  const std::vector<Case> cases = {
      {{"repository", "list", "extra"}, "repository list"},
      {{"repo", "get", "r"}, "repository get"},
      {{"repository", "register", "-f", "repo.yaml", "-y"}, "repository register"},
      {{"repository", "delete", "r"}, "repository delete"},
      {{"repo-install", "list"}, "repository-install list"},
      {{"repository-install", "get", "x"}, "repository-install get"},
      {{"repository-install", "update", "x"}, "repository-install update"},
      {{"repository-install", "reset", "x", "-y"}, "repository-install reset"},
      {{"repository-install", "create", "x", "--addon-repository-name", "r"}, "repository-install create"},
      {{"repository-install", "delete", "x"}, "repository-install delete"},
      {{"a", "ls"}, "available list"},
      {{"available", "l", "foo"}, "available list"},
      {{"available", "get", "foo"}, "available get"},
      {{"i", "l", "--cluster-name", "c"}, "install list"},
      {{"install", "get", "a", "--cluster-name", "c"}, "install get"},
      {{"install", "delete", "a", "--cluster-name", "c"}, "install delete"},
      {{"install", "create", "a", "--cluster-name", "c", "-f", "v.yaml", "-v", "1"}, "install create"},
      {{"install", "update", "a", "--cluster-name", "c", "--addon-release-name", "r"}, "install update"},
      {{"install", "migrate", "p", "--cluster-name", "c", "--addon-name", "a"}, "install migrate"},
      {{"ar", "list"}, "available-releases list"},
      {{"available-releases", "get", "rel"}, "available-releases get"},
      {{"ad", "install", "list", "--cluster-name", "c"}, ""},  // "ad" is the root's alias, not a command word
  };
  for (const Case& c : cases) {
    auto r = RunAddon(c.args);
    EXPECT_EQ(r.called, c.called) << c.args[0] << " " << c.args[1];
    if (!c.called.empty()) {
      EXPECT_FALSE(r.error) << r.error.Text();
    }
  }
}

TEST_F(TreeTest, GroupsPrintTheirHelpAndSucceed) {
  auto r = RunAddon({"install"});
  EXPECT_FALSE(r.error);
  EXPECT_EQ(r.out, expected::InstallGroupHelp("addon install", "install"));
  EXPECT_EQ(r.called, "");
  // A word that is not one of the group's commands is an error, not a request for help.
  auto extra = RunAddon({"i", "bogus"});
  EXPECT_EQ(extra.error.Text(), "unknown command \"bogus\" for \"addon install\"");
  EXPECT_EQ(extra.err,
            "Error: unknown command \"bogus\" for \"addon install\"\nRun 'addon install --help' for usage.\n");
  EXPECT_EQ(extra.out, "");
}

TEST_F(TreeTest, HelpTexts) {
  EXPECT_EQ(RunAddon({"--help"}).out, expected::kRootHelp);
  EXPECT_EQ(RunAddon({}).out, expected::kRootHelp);
  EXPECT_EQ(RunAddon({"install", "--help"}).out, expected::InstallGroupHelp("addon install", "install"));
  EXPECT_EQ(RunAddon({"install", "create", "-h"}).out,
            expected::InstallCreateHelp("plenx addon install create INSTALL_ADDON_NAME [flags]"));
  EXPECT_EQ(RunAddon({"install", "list", "--help"}).out, expected::kInstallListHelp);
  EXPECT_EQ(RunAddon({"help", "available", "get"}).out, expected::kAvailableGetHelp);
}

TEST_F(TreeTest, HelpTextsWhenMapped) {
  setenv("PLENX_CLI_INVOKED_GROUP", "", 1);
  setenv("PLENX_CLI_INVOKED_COMMAND", "foo", 1);
  setenv("PLENX_CLI_COMMAND_MAPPED_FROM", "install", 1);
  EXPECT_EQ(RunAddon({"install", "create", "--help"}).out,
            expected::InstallCreateHelp("plenx foo create INSTALL_ADDON_NAME"));
  EXPECT_EQ(RunAddon({"install", "--help"}).out, expected::InstallGroupHelp("foo", "foo"));
  // Only the mapped-from variable: no invocation context, plain help.
  testing::ClearInvocationEnv();
  setenv("PLENX_CLI_COMMAND_MAPPED_FROM", "install", 1);
  EXPECT_EQ(RunAddon({"install", "--help"}).out, expected::InstallGroupHelp("addon install", "install"));
}

TEST_F(TreeTest, FlagsFillTheOptions) {
  auto table = testing::RecordingTable(std::make_shared<std::string>());
  InstallUpdateOptions update;
  std::string log_file;
  table->install_update = [&](const InstallUpdateOptions& o, const RootOptions& root, std::ostream&, std::ostream&) {
    update = o;
    log_file = root.log_file;
    return base::Error();
  };
  auto r = RunAddon({"--log-file", "/tmp/x.log", "install", "update", "web", "--cluster-name", "c", "-n", "ns", "-f",
                     "v.yaml", "-y", "--force"},
                    table);
  ASSERT_FALSE(r.error) << r.error.Text();
  EXPECT_EQ(update.name, "web");
  EXPECT_EQ(update.cluster_name, "c");
  EXPECT_EQ(update.namespace_, "ns");
  EXPECT_EQ(update.values_config_file, "v.yaml");
  EXPECT_EQ(update.version, "");
  EXPECT_TRUE(update.yes);
  EXPECT_TRUE(update.force);
  EXPECT_EQ(log_file, "/tmp/x.log");

  // -o is --output on list commands and --values-config-file-output on get commands.
  AvailableGetOptions get;
  table->available_get = [&](const AvailableGetOptions& o, const RootOptions&, std::ostream&, std::ostream&) {
    get = o;
    return base::Error();
  };
  ASSERT_FALSE(RunAddon({"available", "get", "foo", "-o", "values.yaml", "-v", "1.0"}, table).error);
  EXPECT_EQ(get.values_config_file_output, "values.yaml");
  EXPECT_EQ(get.version, "1.0");
  RepositoryListOptions list;
  table->repository_list = [&](const RepositoryListOptions& o, const RootOptions&, std::ostream&, std::ostream&) {
    list = o;
    return base::Error();
  };
  ASSERT_FALSE(RunAddon({"repository", "list", "-o", "json"}, table).error);
  EXPECT_EQ(list.output, "json");
}

TEST_F(TreeTest, AvailableListWarnsWhenNameAndShowInternal) {
  auto table = testing::RecordingTable(std::make_shared<std::string>());
  AvailableListOptions seen;
  table->available_list = [&](const AvailableListOptions& o, const RootOptions&, std::ostream&, std::ostream&) {
    seen = o;
    return base::Error();
  };
  auto r = RunAddon({"available", "list", "foo", "--show-internal"}, table);
  ASSERT_FALSE(r.error);
  EXPECT_EQ(r.err, "Warning: --show-internal flag is ignored when specifying an add-on name.\n");
  EXPECT_EQ(seen.name, std::optional<std::string>("foo"));
  auto plain = RunAddon({"available", "list", "--show-internal"}, table);
  EXPECT_EQ(plain.err, "");
  EXPECT_EQ(seen.name, std::nullopt);
  EXPECT_TRUE(seen.show_internal);
}

TEST_F(TreeTest, HandlerErrorsArePrintedWithoutUsage) {
  auto table = testing::RecordingTable(std::make_shared<std::string>());
  table->install_list = [](const InstallListOptions&, const RootOptions&, std::ostream& out, std::ostream&) {
    out << "partial\n";
    return base::Error("cluster c not found");
  };
  auto r = RunAddon({"install", "list", "--cluster-name", "c"}, table);
  EXPECT_EQ(r.error.Text(), "cluster c not found");
  EXPECT_EQ(r.out, "partial\n");
  EXPECT_EQ(r.err, "Error: cluster c not found\n");
}

TEST_F(TreeTest, LintReportsTheNonStandardWords) {
  auto r = RunAddon({"lint"});
  EXPECT_EQ(r.error.Text(), "command linting failed");
  // The three words of the command tree; every global flag, kubectl's --request-timeout among
  // them, is a standard one.
  for (const char* finding : {"unknown top-level term addon, expected standard noun",
                              "unknown subcommand term repository-install, expected standard term",
                              "unknown subcommand term available-releases, expected standard term"})
    EXPECT_NE(r.out.find(finding), std::string::npos) << finding;
  size_t rows = 0;
  for (size_t at = r.out.find("  addon "); at != std::string::npos; at = r.out.find("  addon ", at + 1)) ++rows;
  EXPECT_EQ(rows, 3u) << r.out;
  EXPECT_EQ(r.out.find("unexpected flag"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("unexpected global flag"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace addon::commands
