/*
 * Runs whole command lines through the addon tree and checks what comes out: the error, the text
 * on each stream, the options handed to the fake facade and whether a facade was built at all.
 * Several tests are tables whose rows pair arguments with an expected message or with a function
 * that sets gmock expectations. RunAddon builds a new tree for each command line, so flag values
 * do not carry over from one run to the next. The process environment is shared, which is why the
 * fixture sets up a home and clears the invocation variables around each test.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

#include "expected_help.h"
#include "test_util.h"

namespace addon::commands {
namespace {

using ::testing::_;
using ::testing::AllOf;
using ::testing::DoAll;
using testing::FakeFacade;
using ::testing::Field;
using ::testing::Return;
using testing::RunAddon;
using ::testing::SaveArg;

// gtest creates a new fixture object for each test, so home_ and its config file are in place
// before SetUp runs and are not shared between tests.
class TreeTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ClearInvocationEnv(); }
  // Runs even after a failed assertion, so the variables set by HelpTextsWhenMapped cannot leak
  // into a later test.
  void TearDown() override { testing::ClearInvocationEnv(); }
  testing::ActiveContextHome home_;
};

// Checks that fail before any facade is built: one "Error:" line on standard error, no usage text.
TEST_F(TreeTest, ChecksFailBeforeTheHandler) {
  // The failure text in the loop reads args[0] and args[1], so a row needs at least two words.
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The rules for -f differ by command: create and migrate want a version or release name with it,
  // while update refuses the combination. An empty -f value still counts as set. In the group
  // messages the first bracket keeps the group's own order, while the flags that were set are
  // sorted, so values-config-file comes before version. For --timeout, 5 fails to parse because it
  // has no unit, whereas 0s and -1m parse and are then refused as not positive.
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
      // Waiting is opt-in: a time-out alone is refused rather than silently ignored.
      {{"install", "create", "web", "--cluster-name", "c", "--timeout", "5m"}, "--timeout requires --wait"},
      {{"install", "update", "web", "--cluster-name", "c", "-v", "2", "--timeout", "5m"}, "--timeout requires --wait"},
      {{"install", "create", "web", "--cluster-name", "c", "--wait", "--timeout", "5"},
       "invalid argument \"5\" for \"--timeout\" flag: time: missing unit in duration \"5\""},
      {{"install", "migrate", "p", "--addon-name", "a", "--cluster-name", "c", "--wait", "--timeout", "0s"},
       "invalid argument \"0s\" for \"--timeout\" flag: the time-out must be positive"},
      {{"install", "create", "web", "--cluster-name", "c", "--wait", "--timeout", "-1m"},
       "invalid argument \"-1m\" for \"--timeout\" flag: the time-out must be positive"},
      {{"install", "delete", "a", "--cluster-name", "c", "--yes=maybe"},
       "invalid argument \"maybe\" for \"-y, --yes\" flag: strconv.ParseBool: parsing \"maybe\": invalid syntax"},
      // A dry run has two modes; nothing to wait for; only changing commands have it.
      {{"install", "delete", "a", "--cluster-name", "c", "--dry-run=all"},
       "invalid argument \"all\" for \"--dry-run\" flag: allowed values are \"client\" and \"server\""},
      {{"repository", "delete", "r", "--dry-run="},
       "invalid argument \"\" for \"--dry-run\" flag: allowed values are \"client\" and \"server\""},
      {{"install", "create", "web", "--cluster-name", "c", "--wait", "--dry-run"},
       "--wait cannot be used with --dry-run: a dry run changes nothing to wait for"},
      {{"install", "migrate", "p", "--addon-name", "a", "--cluster-name", "c", "--dry-run=server", "--wait"},
       "--wait cannot be used with --dry-run: a dry run changes nothing to wait for"},
      {{"install", "list", "--cluster-name", "c", "--dry-run"}, "unknown flag: --dry-run"},
  };
  for (const Case& c : cases) {
    // No expectations are passed, so if a check let the command through, a call on the strict fake
    // would fail the test as well.
    auto r = RunAddon(c.args);
    EXPECT_EQ(r.error.Text(), c.message) << c.args[0] << " " << c.args[1];
    // Compares the whole stream, so anything printed after the message, or the message printed
    // twice, is caught.
    EXPECT_EQ(r.err, "Error: " + c.message + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(r.facade_built);
  }
}

// --wait hands its time-out (10 minutes unless --timeout says otherwise) to the facade call;
// without --wait there is none.
TEST_F(TreeTest, WaitFlagsReachTheFacadeCall) {
  using namespace std::chrono_literals;
  using namespace quibctl;
  using Limit = std::optional<clusterclient::Duration>;
  // The time-out is checked inside expect by a gmock matcher, so a wrong value shows up as an
  // unexpected call and not as a failed comparison in the loop.
  struct Case {
    std::vector<std::string> args;
    testing::Expect expect;
  };
  // Limit() is an empty optional, which is different from a limit of zero. Durations compare by
  // length whatever their unit: 1h30m is 60 + 30 minutes and equals Limit(90min). The rows with
  // --wait alone, on create and migrate, pin the default of ten minutes.
  const std::vector<Case> cases = {
      {{"install", "create", "a", "--cluster-name", "c"},
       [](FakeFacade& f) { EXPECT_CALL(f, InstallAddon(Field(&InstallAddonOptions::WaitTimeout, Limit()))); }},
      {{"install", "create", "a", "--cluster-name", "c", "--wait"},
       [](FakeFacade& f) { EXPECT_CALL(f, InstallAddon(Field(&InstallAddonOptions::WaitTimeout, Limit(10min)))); }},
      {{"install", "create", "a", "--cluster-name", "c", "--wait", "--timeout", "1h30m"},
       [](FakeFacade& f) { EXPECT_CALL(f, InstallAddon(Field(&InstallAddonOptions::WaitTimeout, Limit(90min)))); }},
      {{"install", "update", "a", "--cluster-name", "c", "-v", "2", "--wait", "--timeout=90s"},
       [](FakeFacade& f) { EXPECT_CALL(f, UpdateAddon(Field(&UpdateAddonOptions::WaitTimeout, Limit(90s)))); }},
      {{"install", "migrate", "p", "--cluster-name", "c", "--addon-name", "a", "--wait"},
       [](FakeFacade& f) { EXPECT_CALL(f, MigratePkgi(Field(&MigratePkgiOptions::WaitTimeout, Limit(10min)))); }},
  };
  for (const Case& c : cases) {
    // EXPECT_CALL without a count means exactly one call, so a command that succeeds without
    // reaching the facade fails here too.
    auto r = RunAddon(c.args, c.expect);
    EXPECT_FALSE(r.error) << r.error.Text() << " " << c.args.back();
  }
}

// --values-schema alone means a table; a value must be one of the formats, checked before the
// facade is asked anything; without the flag the release is asked for as always.
TEST_F(TreeTest, ValuesSchemaFlag) {
  using quibctl::GetAvailableAddonOptions;
  client::AvailableAddonDescription answer;
  // One property is enough: its key a is what the JSON row looks for at the start of the output.
  answer.values_schema = codec::Json::parse(R"({"type":"object","properties":{"a":{"type":"string"}}})");
  struct Case {
    std::vector<std::string> args;
    bool asks_for_schema;
    // Only this prefix of the output is compared, so column widths and later fields can change
    // without touching the test.
    std::string out_start;
  };
  // The bare flag is complete in itself, so a format is attached with an equals sign. The table
  // opens with its KEY heading, JSON with an array whose first entry is the key a, and YAML with a
  // list dash. The last row gets the same answer, schema included, yet prints an object because
  // the flag was not given.
  const std::vector<Case> cases = {
      {{"available", "get", "web", "-v", "1", "--values-schema"}, true, "  KEY "},
      {{"available", "get", "web", "--values-schema=json", "-v", "1"}, true, "[\n  {\n    \"key\": \"a\""},
      {{"ar", "get", "web-1", "--values-schema=yaml"}, true, "- "},
      {{"available", "get", "web", "-v", "1"}, false, "{\n"},
  };
  for (const Case& c : cases) {
    auto r = RunAddon(c.args, [&](FakeFacade& f) {
      // Both fields are matched because they belong to different flags: ReadValuesSchema follows
      // --values-schema, while ExportConfigSchema is switched on by -o, as FlagsFillTheOptions
      // shows, and must stay off here.
      EXPECT_CALL(f, DescribeAvailableAddon(AllOf(Field(&GetAvailableAddonOptions::ReadValuesSchema, c.asks_for_schema),
                                                  Field(&GetAvailableAddonOptions::ExportConfigSchema, false))))
          .WillOnce(Return(answer));
    });
    EXPECT_FALSE(r.error) << r.error.Text();
    EXPECT_EQ(r.out.substr(0, c.out_start.size()), c.out_start) << r.out;
  }
  // The capital T makes Table an unknown format, and an empty value after the equals sign is an
  // error, not the same as the bare flag. No expectations are set, so asking the facade would fail
  // the test.
  for (const char* bad : {"--values-schema=Table", "--values-schema="}) {
    auto r = RunAddon({"available", "get", "web", "-v", "1", bad});
    EXPECT_TRUE(r.error) << bad;
    EXPECT_EQ(r.out, "");
  }
}

// --dry-run alone means client; the mode reaches the facade's construction on every changing
// command, and nothing else of the call changes.
TEST_F(TreeTest, DryRunModeReachesTheFacade) {
  using namespace quibctl;
  using ::testing::_;
  struct Case {
    std::vector<std::string> args;
    // Empty means that the options must carry no dry-run object at all.
    std::optional<clusterclient::DryRunMode> mode;
    testing::Expect expect;
  };
  const auto kClient = clusterclient::DryRunMode::kClient;
  const auto kServer = clusterclient::DryRunMode::kServer;
  // The first two rows expect the same InstallAddon call with and without --dry-run: the mode
  // travels in the options the facade is built from, not in the call. The arguments are therefore
  // matched with a wildcard, and the mode is checked in the loop. A new changing command needs a
  // row here.
  const std::vector<Case> cases = {
      {{"install", "create", "a", "--cluster-name", "c"},
       std::nullopt,
       [](FakeFacade& f) { EXPECT_CALL(f, InstallAddon(_)); }},
      {{"install", "create", "a", "--cluster-name", "c", "--dry-run"},
       kClient,
       [](FakeFacade& f) { EXPECT_CALL(f, InstallAddon(_)); }},
      {{"install", "update", "a", "--cluster-name", "c", "-v", "2", "--dry-run=server"},
       kServer,
       [](FakeFacade& f) { EXPECT_CALL(f, UpdateAddon(_)); }},
      {{"install", "delete", "a", "--cluster-name", "c", "--dry-run=client"},
       kClient,
       [](FakeFacade& f) { EXPECT_CALL(f, DeleteAddon(_)); }},
      {{"install", "migrate", "p", "--cluster-name", "c", "--addon-name", "a", "--dry-run"},
       kClient,
       [](FakeFacade& f) { EXPECT_CALL(f, MigratePkgi(_)); }},
      {{"repository", "register", "-f", "r.yaml", "--dry-run=server"},
       kServer,
       [](FakeFacade& f) { EXPECT_CALL(f, RegisterRepository(_)); }},
      {{"repository", "delete", "r", "--dry-run"},
       kClient,
       [](FakeFacade& f) { EXPECT_CALL(f, DeleteAddonRepository(_)); }},
      {{"repository-install", "create", "i", "--addon-repository-name", "r", "--dry-run"},
       kClient,
       [](FakeFacade& f) { EXPECT_CALL(f, CreateAddonRepoInstall(_)); }},
      {{"repository-install", "update", "i", "--addon-repository-name", "r", "--dry-run=server"},
       kServer,
       [](FakeFacade& f) { EXPECT_CALL(f, UpdateRepoInstall(_)); }},
      {{"repository-install", "reset", "i", "--dry-run"},
       kClient,
       [](FakeFacade& f) { EXPECT_CALL(f, ResetInstallRepo(_)); }},
      {{"repository-install", "delete", "i", "--dry-run"},
       kClient,
       [](FakeFacade& f) { EXPECT_CALL(f, DeleteAddonRepositoryInstall(_)); }},
  };
  for (const Case& c : cases) {
    // Names the row in each failure message, including those from the assertions below, which
    // carry no text of their own.
    SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args.back());
    auto r = RunAddon(c.args, c.expect);
    EXPECT_FALSE(r.error) << r.error.Text();
    // Must come before the look at DryRun: with no facade built the options would still hold their
    // defaults, and the row without a mode could pass for the wrong reason.
    ASSERT_TRUE(r.facade_built);
    if (c.mode) {
      // An assertion, not an expectation, because the next line follows the pointer. A failure
      // ends the whole test, so later rows do not run.
      ASSERT_NE(r.facade_options.DryRun, nullptr);
      EXPECT_EQ(r.facade_options.DryRun->mode(), *c.mode);
    } else {
      EXPECT_EQ(r.facade_options.DryRun, nullptr);
    }
    // The fake facade sent nothing, so a dry run has nothing to print.
    EXPECT_EQ(r.out, "");
  }
}

// --strict-values reaches the install and update calls; --diff hands the update the command's
// standard output, where the facade writes the diff before its question.
TEST_F(TreeTest, ValuesFlagsReachTheFacadeCall) {
  using namespace quibctl;
  InstallAddonOptions install;
  auto r = RunAddon({"install", "create", "a", "--cluster-name", "c", "-f", "v.yaml", "-v", "1", "--strict-values"},
                    [&](FakeFacade& f) {
                      // SaveArg copies the options into the local variable, so they can be
                      // inspected after RunAddon has returned and the command's own objects are
                      // gone.
                      EXPECT_CALL(f, InstallAddon(_)).WillOnce(DoAll(SaveArg<0>(&install), Return(base::Error())));
                    });
  ASSERT_FALSE(r.error) << r.error.Text();
  EXPECT_TRUE(install.StrictValues);

  UpdateAddonOptions update;
  r = RunAddon({"install", "update", "a", "--cluster-name", "c", "-f", "v.yaml", "--strict-values", "--diff"},
               [&](FakeFacade& f) {
                 // A hand-written action is needed because DiffOut has to be used during the call.
                 // It leads to a stream local to RunAddon, so the copy kept in update must not be
                 // written through afterwards.
                 EXPECT_CALL(f, UpdateAddon(_)).WillOnce([&](const UpdateAddonOptions& o) {
                   update = o;
                   // With a null stream nothing is written, and the missing diff then shows up as
                   // a failed comparison of r.out instead of a crash.
                   if (o.DiffOut != nullptr) *o.DiffOut << "the diff\n";
                   return base::Error();
                 });
               });
  ASSERT_FALSE(r.error) << r.error.Text();
  EXPECT_TRUE(update.StrictValues);
  EXPECT_EQ(r.out, "the diff\n");

  // Reuses update, which still holds true and a non-null stream from the run before. SaveArg
  // assigns the whole struct, so the values checked below come from this call and show the
  // defaults without the two flags.
  r = RunAddon({"install", "update", "a", "--cluster-name", "c", "-v", "2"}, [&](FakeFacade& f) {
    EXPECT_CALL(f, UpdateAddon(_)).WillOnce(DoAll(SaveArg<0>(&update), Return(base::Error())));
  });
  ASSERT_FALSE(r.error) << r.error.Text();
  EXPECT_FALSE(update.StrictValues);
  EXPECT_EQ(update.DiffOut, nullptr);
}

// The word instal is one letter short of install and gets a suggestion, set off by blank lines.
// The word frobnicate resembles no command, so the suggestion and both blank lines disappear while
// the pointer to --help stays.
TEST_F(TreeTest, UnknownCommandSuggests) {
  auto r = RunAddon({"instal"});
  EXPECT_TRUE(r.error);
  EXPECT_EQ(r.err,
            "Error: unknown command \"instal\" for \"addon\"\n\nDid you mean this?\n\tinstall\n\n"
            "Run 'addon --help' for usage.\n");
  auto none = RunAddon({"frobnicate"});
  EXPECT_EQ(none.err, "Error: unknown command \"frobnicate\" for \"addon\"\nRun 'addon --help' for usage.\n");
}

// Each command line reaches its own facade call, with its positional argument and flags.
TEST_F(TreeTest, CommandWordsAndAliasesReachTheirFacadeCall) {
  using namespace quibctl;
  // As in the first table, a row needs at least two words, because the messages in the loop read
  // args[0] and args[1].
  struct Case {
    std::vector<std::string> args;
    testing::Expect expect;
  };
  // Rows mix full names and aliases, such as repo, repo-install, a, i and ar for groups, and ls
  // and l for list. Some rows fix less obvious behaviour: repository list ignores a surplus word,
  // and repository-install update works without the repository name that create requires. Listing
  // available add-ons with no name calls GetAddonObjects, while a name, given as an argument or
  // through --addon-name, leads to GetAvailableAddons.
  const std::vector<Case> cases = {
      {{"repository", "list", "extra"}, [](FakeFacade& f) { EXPECT_CALL(f, GetAddonRepositories()); }},
      {{"repo", "get", "r"},
       [](FakeFacade& f) { EXPECT_CALL(f, DescribeAddonRepo(Field(&DescribeAddonRepositoryOptions::Name, "r"))); }},
      {{"repository", "register", "-f", "repo.yaml", "-y"},
       [](FakeFacade& f) {
         EXPECT_CALL(f, RegisterRepository(AllOf(Field(&RegisterRepositoryOptions::ConfigFile, "repo.yaml"),
                                                 Field(&RegisterRepositoryOptions::SkipPrompt, true))));
       }},
      {{"repository", "delete", "r"},
       [](FakeFacade& f) {
         // Without -y the prompt must stay on; a true value here would let a delete go ahead
         // unasked.
         EXPECT_CALL(f, DeleteAddonRepository(AllOf(Field(&DeleteAddonRepoOptions::Name, "r"),
                                                    Field(&DeleteAddonRepoOptions::SkipPrompt, false))));
       }},
      {{"repo-install", "list"}, [](FakeFacade& f) { EXPECT_CALL(f, GetInstalledAddonRepos()); }},
      {{"repository-install", "get", "x"},
       [](FakeFacade& f) {
         EXPECT_CALL(f, DescribeInstalledAddonRepo(Field(&DescribeInstalledAddonRepoOptions::Name, "x")));
       }},
      {{"repository-install", "update", "x"},
       [](FakeFacade& f) { EXPECT_CALL(f, UpdateRepoInstall(Field(&UpdateInstallRepoOptions::Name, "x"))); }},
      {{"repository-install", "reset", "x", "-y"},
       [](FakeFacade& f) {
         EXPECT_CALL(f, ResetInstallRepo(AllOf(Field(&ResetInstallRepoOptions::Name, "x"),
                                               Field(&ResetInstallRepoOptions::SkipPrompt, true))));
       }},
      {{"repository-install", "create", "x", "--addon-repository-name", "r"},
       [](FakeFacade& f) {
         EXPECT_CALL(f, CreateAddonRepoInstall(AllOf(Field(&CreateAddonRepoInstallOptions::Name, "x"),
                                                     Field(&CreateAddonRepoInstallOptions::RepositoryName, "r"))));
       }},
      {{"repository-install", "delete", "x"},
       [](FakeFacade& f) {
         EXPECT_CALL(f, DeleteAddonRepositoryInstall(Field(&DeleteAddonRepoInstallOptions::Name, "x")));
       }},
      {{"a", "ls"}, [](FakeFacade& f) { EXPECT_CALL(f, GetAddonObjects()); }},
      {{"available", "l", "foo"},
       [](FakeFacade& f) { EXPECT_CALL(f, GetAvailableAddons(Field(&GetAvailableAddonsOptions::AddonName, "foo"))); }},
      {{"available", "get", "foo"},
       [](FakeFacade& f) {
         // The available group puts its argument in Name and leaves the release name empty; the
         // available-releases row further down is the mirror image, with the same facade call.
         EXPECT_CALL(f, DescribeAvailableAddon(AllOf(Field(&GetAvailableAddonOptions::Name, "foo"),
                                                     Field(&GetAvailableAddonOptions::AddonReleaseName, ""))));
       }},
      {{"i", "l", "--cluster-name", "c"},
       [](FakeFacade& f) { EXPECT_CALL(f, GetInstalledAddons(Field(&ListInstalledAddonOptions::ClusterName, "c"))); }},
      {{"install", "get", "a", "--cluster-name", "c"},
       [](FakeFacade& f) {
         EXPECT_CALL(f, DescribeInstalledAddon(AllOf(Field(&GetInstalledAddonOptions::Name, "a"),
                                                     Field(&GetInstalledAddonOptions::ClusterName, "c"))));
       }},
      {{"install", "delete", "a", "--cluster-name", "c"},
       [](FakeFacade& f) {
         EXPECT_CALL(f, DeleteAddon(AllOf(Field(&DeleteAddonOptions::AddonName, "a"),
                                          Field(&DeleteAddonOptions::ClusterName, "c"))));
       }},
      {{"install", "create", "a", "--cluster-name", "c", "-f", "v.yaml", "-v", "1"},
       [](FakeFacade& f) {
         EXPECT_CALL(f, InstallAddon(AllOf(Field(&InstallAddonOptions::AddonName, "a"),
                                           Field(&InstallAddonOptions::ConfigFile, "v.yaml"),
                                           Field(&InstallAddonOptions::Version, "1"))));
       }},
      {{"install", "update", "a", "--cluster-name", "c", "--addon-release-name", "r"},
       [](FakeFacade& f) {
         EXPECT_CALL(f, UpdateAddon(AllOf(Field(&UpdateAddonOptions::AddonName, "a"),
                                          Field(&UpdateAddonOptions::AddonReleaseName, "r"))));
       }},
      {{"install", "migrate", "p", "--cluster-name", "c", "--addon-name", "a"},
       [](FakeFacade& f) {
         EXPECT_CALL(
             f, MigratePkgi(AllOf(Field(&MigratePkgiOptions::PkgiName, "p"), Field(&MigratePkgiOptions::AddonName, "a"),
                                  Field(&MigratePkgiOptions::ClusterName, "c"))));
       }},
      {{"ar", "list", "--addon-name", "web"},
       [](FakeFacade& f) { EXPECT_CALL(f, GetAvailableAddons(Field(&GetAvailableAddonsOptions::AddonName, "web"))); }},
      {{"available-releases", "get", "rel"},
       [](FakeFacade& f) {
         // Here the argument is a release name, so Name must stay empty even though the command
         // word is get in both groups.
         EXPECT_CALL(f, DescribeAvailableAddon(AllOf(Field(&GetAvailableAddonOptions::Name, ""),
                                                     Field(&GetAvailableAddonOptions::AddonReleaseName, "rel"))));
       }},
  };
  for (const Case& c : cases) {
    auto r = RunAddon(c.args, c.expect);
    // Checked apart from the error, so that a command which succeeds by printing help instead of
    // doing its work is reported as such.
    EXPECT_TRUE(r.facade_built) << c.args[0] << " " << c.args[1];
    EXPECT_FALSE(r.error) << c.args[0] << " " << c.args[1] << ": " << r.error.Text();
  }
  // "ad" is the root's alias, not a command word.
  auto alias = RunAddon({"ad", "install", "list", "--cluster-name", "c"});
  EXPECT_TRUE(alias.error);
  EXPECT_FALSE(alias.facade_built);
}

// A group without a further word behaves like a request for help: text on standard output, no
// error and no facade.
TEST_F(TreeTest, GroupsPrintTheirHelpAndSucceed) {
  auto r = RunAddon({"install"});
  EXPECT_FALSE(r.error);
  EXPECT_EQ(r.out, expected::InstallGroupHelp("addon install", "install"));
  EXPECT_FALSE(r.facade_built);
  // A word that is not one of the group's commands is an error, not a request for help.
  auto extra = RunAddon({"i", "bogus"});
  // The message gives the group's full name although the alias i was typed.
  EXPECT_EQ(extra.error.Text(), "unknown command \"bogus\" for \"addon install\"");
  EXPECT_EQ(extra.err,
            "Error: unknown command \"bogus\" for \"addon install\"\nRun 'addon install --help' for usage.\n");
  EXPECT_EQ(extra.out, "");
}

// Covers the different ways to ask for help: --help, -h, the help command followed by a path, and
// no arguments at all, which must print the same text as --help on the root.
TEST_F(TreeTest, HelpTexts) {
  EXPECT_EQ(RunAddon({"--help"}).out, expected::kRootHelp);
  EXPECT_EQ(RunAddon({}).out, expected::kRootHelp);
  EXPECT_EQ(RunAddon({"install", "--help"}).out, expected::InstallGroupHelp("addon install", "install"));
  EXPECT_EQ(RunAddon({"install", "create", "-h"}).out,
            expected::InstallCreateHelp("plenx addon install create INSTALL_ADDON_NAME [flags]"));
  EXPECT_EQ(RunAddon({"install", "list", "--help"}).out, expected::kInstallListHelp);
  EXPECT_EQ(RunAddon({"help", "available", "get"}).out, expected::kAvailableGetHelp);
}

// The typed words remain install and install create; only the names shown in the help change.
// Mapped from install to foo, the path addon install create reads foo create, and the usage line
// loses its closing [flags].
TEST_F(TreeTest, HelpTextsWhenMapped) {
  setenv("PLENX_CLI_INVOKED_GROUP", "", 1);
  setenv("PLENX_CLI_INVOKED_COMMAND", "foo", 1);
  setenv("PLENX_CLI_COMMAND_MAPPED_FROM", "install", 1);
  EXPECT_EQ(RunAddon({"install", "create", "--help"}).out,
            expected::InstallCreateHelp("plenx foo create INSTALL_ADDON_NAME"));
  EXPECT_EQ(RunAddon({"install", "--help"}).out, expected::InstallGroupHelp("foo", "foo"));
  // Only the mapped-from variable: no invocation context, plain help.
  testing::ClearInvocationEnv();
  // Set again after the clearing, so that this is the one invocation variable present.
  setenv("PLENX_CLI_COMMAND_MAPPED_FROM", "install", 1);
  EXPECT_EQ(RunAddon({"install", "--help"}).out, expected::InstallGroupHelp("addon install", "install"));
}

// Follows flags to their different destinations: those of a command end up in its options struct,
// while the global --log-file, given before the command words, ends up in the options the facade
// is built from.
TEST_F(TreeTest, FlagsFillTheOptions) {
  quibctl::UpdateAddonOptions update;
  auto r = RunAddon({"--log-file", "/tmp/x.log", "install", "update", "web", "--cluster-name", "c", "-n", "ns", "-f",
                     "v.yaml", "-y", "--force"},
                    [&](FakeFacade& f) {
                      EXPECT_CALL(f, UpdateAddon(_)).WillOnce(DoAll(SaveArg<0>(&update), Return(base::Error())));
                    });
  ASSERT_FALSE(r.error) << r.error.Text();
  EXPECT_EQ(update.AddonName, "web");
  EXPECT_EQ(update.ClusterName, "c");
  EXPECT_EQ(update.Namespace, "ns");
  EXPECT_EQ(update.ConfigFile, "v.yaml");
  // Flags left out must arrive as empty strings. Update accepts just one of version, release name
  // and values file, and the values file was given.
  EXPECT_EQ(update.Version, "");
  EXPECT_EQ(update.AddonReleaseName, "");
  EXPECT_TRUE(update.SkipPrompt);
  EXPECT_TRUE(update.Force);
  EXPECT_EQ(r.facade_options.LogFile, "/tmp/x.log");
  // Not from a flag: this is the path in the config file written by ActiveContextHome, found
  // through the current context dev.
  EXPECT_EQ(r.facade_options.KubeconfigPath, "/k/config");

  // -o is --output on list commands and --values-config-file-output on get commands.
  quibctl::GetAvailableAddonOptions get;
  // Placed in the test's own temporary home, so the file cannot exist before the command runs.
  const std::string values = home_.path() + "/values.yaml";
  r = RunAddon({"available", "get", "foo", "-o", values, "-v", "1.0"}, [&](FakeFacade& f) {
    client::AvailableAddonDescription answer;
    // Supplies the text to export. The fake writes no file, so the one found below must have been
    // written by the command itself.
    answer.default_values = "# a: 1\n";
    EXPECT_CALL(f, DescribeAvailableAddon(_)).WillOnce(DoAll(SaveArg<0>(&get), Return(answer)));
  });
  ASSERT_FALSE(r.error) << r.error.Text();
  // On get commands -o asks the facade for the default values as well as naming the file to write.
  EXPECT_TRUE(get.ExportConfigSchema);
  EXPECT_EQ(get.Version, "1.0");
  EXPECT_TRUE(std::filesystem::exists(values));
  r = RunAddon({"repository", "list", "-o", "json"}, [](FakeFacade& f) { EXPECT_CALL(f, GetAddonRepositories()); });
  ASSERT_FALSE(r.error) << r.error.Text();
  // The expectation has no action, so the fake returns an empty list. It prints as an empty array,
  // not as null, and without a trailing newline.
  EXPECT_EQ(r.out, "[]");
}

// A name makes --show-internal pointless, so the command warns on standard error, carries on and
// succeeds. Without a name the flag is used, the call goes to GetAddonObjects and nothing is
// printed on standard error.
TEST_F(TreeTest, AvailableListWarnsWhenNameAndShowInternal) {
  auto r = RunAddon({"available", "list", "foo", "--show-internal"}, [](FakeFacade& f) {
    EXPECT_CALL(f, GetAvailableAddons(Field(&quibctl::GetAvailableAddonsOptions::AddonName, "foo")));
  });
  ASSERT_FALSE(r.error);
  EXPECT_EQ(r.err, "Warning: --show-internal flag is ignored when specifying an add-on name.\n");
  auto plain =
      RunAddon({"available", "list", "--show-internal"}, [](FakeFacade& f) { EXPECT_CALL(f, GetAddonObjects()); });
  ASSERT_FALSE(plain.error);
  EXPECT_EQ(plain.err, "");
}

TEST_F(TreeTest, FacadeErrorsArePrintedWithoutUsage) {
  auto r = RunAddon({"install", "list", "--cluster-name", "c"}, [](FakeFacade& f) {
    // The method returns a Result, so the error is wrapped with Fail. Its text must reach the user
    // unchanged apart from the Error: prefix, in the same form as the failures of the early
    // checks.
    EXPECT_CALL(f, GetInstalledAddons(_)).WillOnce(Return(base::Fail(base::Error("cluster c not found"))));
  });
  EXPECT_EQ(r.error.Text(), "cluster c not found");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: cluster c not found\n");
}

// The findings go to standard output as table rows, while the error carries only the summary, so
// the two are checked separately.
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
  // Counts the rows by the command name at their start, moving one character past each match so
  // that the same row is not found again. With the searches above this proves that the three
  // findings are the only ones; a new command with a non-standard word makes the count 4 and
  // fails.
  for (size_t at = r.out.find("  addon "); at != std::string::npos; at = r.out.find("  addon ", at + 1)) ++rows;
  EXPECT_EQ(rows, 3u) << r.out;
  EXPECT_EQ(r.out.find("unexpected flag"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("unexpected global flag"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace addon::commands
