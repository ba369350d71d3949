// What the commands hand to the facade and do with its answers, with a fake facade; and the
// common path from the host configuration to the facade's options.
#include "commands/dispatch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/files.h"
#include "client/change_record.h"
#include "commands/handler_path.h"
#include "common/test_env.h"
#include "log/logger.h"
#include "test_util.h"

namespace addon::commands {
namespace {

using ::testing::_;
using ::testing::DoAll;
using ::testing::HasSubstr;
using ::testing::Return;
using ::testing::SaveArg;
using ::testing::StartsWith;

using testing::FakeFacade;

// --wide (or -o wide) asks for the installs not reported yet and draws the wide table; with
// JSON or YAML it is refused before the facade is asked anything.
TEST(DispatchTest, InstallListWide) {
  // Both spellings must pass the same checks: first wide=true with no format, then wide=false with
  // the format "wide". Each round has its own fake, because WillOnce permits a single call.
  for (const auto& [wide, output] : std::vector<std::pair<bool, std::string>>{{true, ""}, {false, "wide"}}) {
    FakeFacade f;
    quibctl::ListInstalledAddonOptions seen;
    client::InstalledAddonInfo row;
    row.AddonName = "web";
    row.Ready = "Pending";
    // SaveArg copies the options while the call runs, so the request can still be inspected after
    // InstallList returns; the Pending row is the canned answer.
    EXPECT_CALL(f, GetInstalledAddons(_))
        .WillOnce(DoAll(SaveArg<0>(&seen), Return(std::vector<client::InstalledAddonInfo>{row})));
    std::ostringstream out;
    ASSERT_FALSE(dispatch::InstallList(
        f, {.cluster_name = "c", .namespace_ = "", .show_internal = false, .output = output, .wide = wide}, out));
    // Two halves are checked: the request includes the pending installs, and the printed table has
    // the REASON column, which the normal table lacks.
    EXPECT_TRUE(seen.IncludePending);
    EXPECT_THAT(out.str(), HasSubstr("REASON"));
  }
  for (const char* format : {"json", "yaml"}) {
    FakeFacade f;
    // Times(0) turns a call into a test failure, so the refusal has to come before the facade is
    // used.
    EXPECT_CALL(f, GetInstalledAddons(_)).Times(0);
    std::ostringstream out;
    base::Error err = dispatch::InstallList(
        f, {.cluster_name = "c", .namespace_ = "", .show_internal = false, .output = format, .wide = true}, out);
    // The message ends in the refused format, for example "--output json", and the output stream
    // stays empty, so a reader expecting JSON gets no partial text.
    EXPECT_EQ(err.Text(), std::string("--wide shows a table and cannot be combined with --output ") + format);
    EXPECT_EQ(out.str(), "");
  }
  // With neither spelling the request must leave IncludePending false. An empty answer is enough,
  // since only the request is examined here.
  FakeFacade f;
  quibctl::ListInstalledAddonOptions seen;
  EXPECT_CALL(f, GetInstalledAddons(_))
      .WillOnce(DoAll(SaveArg<0>(&seen), Return(std::vector<client::InstalledAddonInfo>{})));
  std::ostringstream out;
  ASSERT_FALSE(dispatch::InstallList(
      f, {.cluster_name = "c", .namespace_ = "", .show_internal = false, .output = "", .wide = false}, out));
  EXPECT_FALSE(seen.IncludePending);
}

// The string values within each option list differ from one another, so two swapped fields would
// fail a check. The lists are positional: reordering the members of the option structs changes
// which value lands where, and these calls must then change too.
TEST(DispatchTest, ChangingCommandsPassEveryValueAsTyped) {
  FakeFacade f;
  quibctl::InstallAddonOptions install;
  quibctl::UpdateAddonOptions update;
  quibctl::MigratePkgiOptions migrate;
  EXPECT_CALL(f, InstallAddon(_)).WillOnce(DoAll(SaveArg<0>(&install), Return(base::Error())));
  EXPECT_CALL(f, UpdateAddon(_)).WillOnce(DoAll(SaveArg<0>(&update), Return(base::Error())));
  EXPECT_CALL(f, MigratePkgi(_)).WillOnce(DoAll(SaveArg<0>(&migrate), Return(base::Error())));

  // The blank in front of " web" must reach the facade, which shows that this layer does not trim
  // the name.
  ASSERT_FALSE(dispatch::InstallCreate(f, {" web", "c1", "rel", "v.yaml", "1.0", "ns", true}));
  EXPECT_EQ(install.AddonName, " web");
  EXPECT_EQ(install.ClusterName, "c1");
  EXPECT_EQ(install.Namespace, "ns");
  EXPECT_EQ(install.ConfigFile, "v.yaml");
  EXPECT_EQ(install.Version, "1.0");
  EXPECT_EQ(install.AddonReleaseName, "rel");
  EXPECT_TRUE(install.SkipPrompt);

  std::ostringstream out;
  // The two flags at the end differ on purpose: the false one must arrive as SkipPrompt and the
  // true one as Force, so mixing them up is noticed.
  ASSERT_FALSE(dispatch::InstallUpdate(f, {"web", "c1", "", "", "2.0", "", false, true}, out));
  EXPECT_EQ(update.Version, "2.0");
  EXPECT_TRUE(update.Force);
  EXPECT_FALSE(update.SkipPrompt);
  // StrictValues is not in the list above, so this checks the value it has when the caller says
  // nothing.
  EXPECT_FALSE(update.StrictValues);
  // InstallUpdate was handed a stream, yet DiffOut stays null: passing a stream does not by itself
  // ask the facade for a diff.
  EXPECT_EQ(update.DiffOut, nullptr);
  EXPECT_FALSE(install.StrictValues);

  // "packages" and "ns" keep the two namespaces apart: the first must arrive as PkgiNamespace, the
  // second as Namespace.
  ASSERT_FALSE(dispatch::InstallMigrate(f, {"pkgi", "c1", "logging", "packages", "rel", "v.yaml", "2.0", "ns", true}));
  EXPECT_EQ(migrate.PkgiName, "pkgi");
  EXPECT_EQ(migrate.PkgiNamespace, "packages");
  EXPECT_EQ(migrate.AddonName, "logging");
  EXPECT_EQ(migrate.Version, "2.0");
  EXPECT_EQ(migrate.AddonReleaseName, "rel");
  EXPECT_EQ(migrate.ClusterName, "c1");
  EXPECT_EQ(migrate.Namespace, "ns");
  EXPECT_EQ(migrate.ConfigFile, "v.yaml");
  EXPECT_TRUE(migrate.SkipPrompt);
}

// The two facade methods report failure in different ways, one as a plain Error and the other as a
// failed Result. Both texts must come back exactly, with no prefix added.
TEST(DispatchTest, FacadeErrorsComeBackUnchanged) {
  FakeFacade f;
  base::Error refused("aborted");
  EXPECT_CALL(f, ResetInstallRepo(_)).WillOnce(Return(refused));
  EXPECT_CALL(f, GetAddonRepositories()).WillOnce(Return(base::Fail(base::Error("boom"))));
  EXPECT_EQ(dispatch::RepositoryInstallReset(f, {"r", true}).Text(), "aborted");
  std::ostringstream out;
  EXPECT_EQ(dispatch::RepositoryList(f, {"json"}, out).Text(), "boom");
  // A failed listing prints nothing, not even the "[]" that JSON output has for an empty list.
  EXPECT_EQ(out.str(), "");
}

// The third value of the options is the output file. While it is empty only the release is wanted;
// a path makes the request ask for the default values as well. Every facade call overwrites
// `seen`, so each group of checks reads the latest request.
TEST(DispatchTest, AvailableGetAsksForDefaultsOnlyWithAnOutputFile) {
  FakeFacade f;
  quibctl::GetAvailableAddonOptions seen;
  client::AvailableAddonDescription answer;
  answer.release.metadata.name = "web-1.0";
  answer.default_values = "# a: 1\n";
  EXPECT_CALL(f, DescribeAvailableAddon(_)).WillRepeatedly(DoAll(SaveArg<0>(&seen), Return(answer)));

  std::ostringstream out;
  ASSERT_FALSE(dispatch::AvailableGet(f, {"web", "1.0", "", ""}, out));
  EXPECT_FALSE(seen.ExportConfigSchema);
  EXPECT_EQ(seen.Name, "web");
  EXPECT_EQ(seen.Version, "1.0");
  EXPECT_EQ(seen.AddonReleaseName, "");
  EXPECT_THAT(out.str(), HasSubstr("\"name\": \"web-1.0\""));

  std::ostringstream again;
  // The folder does not exist, so opening the file fails for root as well, after the facade has
  // answered.
  base::Error err = dispatch::AvailableGet(f, {"web", "1.0", "/nonexistent-dir/x.yaml", ""}, again);
  EXPECT_TRUE(seen.ExportConfigSchema);
  // The release is printed before the file fails.
  EXPECT_EQ(again.str(), out.str());
  // The check stops at the colon because the rest is the system's own wording of the error.
  EXPECT_THAT(err.Text(), StartsWith("exporting package default values: open /nonexistent-dir/x.yaml: "));

  std::ostringstream release_out;
  // This command identifies the add-on by release name alone, so Name and Version must be empty in
  // the request. The same failed open has a different prefix here than in AvailableGet.
  err = dispatch::AvailableReleasesGet(f, {"web-1.0", "/nonexistent-dir/x.yaml", ""}, release_out);
  EXPECT_EQ(seen.Name, "");
  EXPECT_EQ(seen.Version, "");
  EXPECT_EQ(seen.AddonReleaseName, "web-1.0");
  EXPECT_THAT(err.Text(), StartsWith("writing default values: "));
}

// --values-schema asks for the schema instead of the default values and shows its fields in
// place of the release: on standard output, or in the -o file alone.
TEST(DispatchTest, ValuesSchemaShowsTheFieldsInsteadOfTheRelease) {
  FakeFacade f;
  quibctl::GetAvailableAddonOptions seen;
  client::AvailableAddonDescription answer;
  answer.release.metadata.name = "web-1.0";
  // One required integer field with a default fills key, type, default and required; the
  // description is left out to show that it is printed as an empty string.
  answer.values_schema = codec::Json::parse(
      R"({"type":"object","required":["port"],"properties":{"port":{"type":"integer","default":80}}})");
  EXPECT_CALL(f, DescribeAvailableAddon(_)).WillRepeatedly(DoAll(SaveArg<0>(&seen), Return(answer)));

  std::ostringstream out;
  // The fourth value is the schema format, which switches the command to the schema; the empty
  // third value sends the text to the stream.
  AvailableGetOptions get{"web", "1.0", "", "json"};
  ASSERT_FALSE(dispatch::AvailableGet(f, get, out));
  EXPECT_TRUE(seen.ReadValuesSchema);
  // Asking for the schema must not also ask for the default values; the two requests are separate
  // flags.
  EXPECT_FALSE(seen.ExportConfigSchema);
  EXPECT_EQ(seen.Name, "web");
  EXPECT_EQ(seen.Version, "1.0");
  // The whole text is compared to fix the order of the keys, the two-blank indentation and the
  // missing newline after the closing bracket.
  EXPECT_EQ(
      out.str(),
      "[\n  {\n    \"key\": \"port\",\n    \"type\": \"integer\",\n    \"default\": 80,\n    \"required\": true,\n"
      "    \"description\": \"\"\n  }\n]");

  std::ostringstream by_release;
  ASSERT_FALSE(dispatch::AvailableReleasesGet(f, {"web-1.0", "", "table"}, by_release));
  EXPECT_TRUE(seen.ReadValuesSchema);
  EXPECT_FALSE(seen.ExportConfigSchema);
  EXPECT_EQ(seen.AddonReleaseName, "web-1.0");
  EXPECT_EQ(seen.Name, "");
  EXPECT_THAT(by_release.str(), StartsWith("  KEY "));
  EXPECT_THAT(by_release.str(), HasSubstr("port"));

  // mkdtemp replaces the X characters in place, so the template has to be a writable array and not
  // a pointer to a literal.
  char tmpl[] = "/tmp/dispatch-schema-XXXXXX";
  const std::string dir = ::mkdtemp(tmpl);
  std::ostringstream to_file;
  // With a file given, the fields go to the file alone and the stream must stay empty.
  ASSERT_FALSE(dispatch::AvailableGet(f, {"web", "1.0", dir + "/schema.yaml", "yaml"}, to_file));
  EXPECT_EQ(to_file.str(), "");
  EXPECT_EQ(*base::ReadFile(dir + "/schema.yaml"),
            "- key: port\n  type: integer\n  default: 80\n  required: true\n  description: \"\"\n");
  // The missing sub-folder makes the open fail. The same stream is reused, so the check after it
  // also shows that a failed export does not fall back to printing.
  base::Error err = dispatch::AvailableGet(f, {"web", "1.0", dir + "/missing/schema.yaml", "table"}, to_file);
  EXPECT_THAT(err.Text(), StartsWith("exporting the configuration schema: open " + dir + "/missing/schema.yaml: "));
  EXPECT_EQ(to_file.str(), "");
  std::system(("rm -rf '" + dir + "'").c_str());
}

// Failures from two places are compared: the facade's own error is passed on as it is, while a
// schema that cannot be turned into fields gets a prefix naming the release from its metadata.
TEST(DispatchTest, ValuesSchemaFailures) {
  FakeFacade f;
  client::AvailableAddonDescription not_structural;
  not_structural.release.metadata.name = "web-1.0";
  not_structural.values_schema = codec::Json::parse(R"({"type":"object","properties":{"a":{"$ref":"#/b"}}})");
  // The actions are used up in order, the error first and the schema with "$ref" second, so the
  // two calls below must keep this order.
  EXPECT_CALL(f, DescribeAvailableAddon(_))
      .WillOnce(Return(base::Fail(base::Error("the add-on release db-1.0 declares no configuration schema"))))
      .WillOnce(Return(not_structural));
  std::ostringstream out;
  EXPECT_EQ(dispatch::AvailableGet(f, {"db", "1.0", "", "table"}, out).Text(),
            "the add-on release db-1.0 declares no configuration schema");
  EXPECT_EQ(dispatch::AvailableReleasesGet(f, {"web-1.0", "", "table"}, out).Text(),
            "reading the configuration schema of the add-on release web-1.0: OpenAPIV3Schema '$ref' is not supported");
  // Both calls share this stream, so its being empty shows that neither printed anything.
  EXPECT_EQ(out.str(), "");
}

// A name turns the listing into one request for that add-on's releases. GetAddonObjects must not
// be called, although show_internal is set.
TEST(DispatchTest, AvailableListWithANameListsReleasesUnfiltered) {
  FakeFacade f;
  quibctl::GetAvailableAddonsOptions seen;
  EXPECT_CALL(f, GetAvailableAddons(_))
      .WillOnce(DoAll(SaveArg<0>(&seen), Return(std::vector<client::AvailableAddonInfo>{})));
  EXPECT_CALL(f, GetAddonObjects()).Times(0);
  std::ostringstream out;
  AvailableListOptions options;
  options.name = "web";
  options.output = "json";
  options.show_internal = true;
  ASSERT_FALSE(dispatch::AvailableList(f, options, out));
  EXPECT_EQ(seen.AddonName, "web");
  EXPECT_EQ(out.str(), "[]");
}

// Gives each test a home folder of its own, so that the host configuration WithFacade reads is the
// one the test writes, or none.
class HandlerPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = dir_.path();
    env_.Set("HOME", home_);
    // A value inherited from the shell running the tests must not influence which configuration is
    // read.
    env_.Unset("PLENX_CONFIG");
    // An Error is true when it holds a failure, so ASSERT_FALSE means that the folder was made. No
    // configuration file exists yet at this point.
    ASSERT_FALSE(base::MkdirAll(home_ + "/.config/plenx", 0700));
  }
  // The stream is a temporary, closed at the end of the statement, so the file is complete before
  // the next one runs. A second call replaces the earlier configuration.
  void WriteConfig(const std::string& text) { std::ofstream(home_ + "/.config/plenx/config.yaml") << text; }
  // Members are destroyed in reverse order, so env_ goes before dir_, the folder that HOME names.
  testenv::TempDir dir_;
  testenv::ScopedEnv env_;
  std::string home_;
};

// Follows one context from the YAML file to the options the factory receives, then to the body,
// whose result WithFacade returns.
TEST_F(HandlerPathTest, ActiveContextReachesTheFacade) {
  WriteConfig(
      "contexts:\n- name: dev\n  contextType: kubernetes\n  clusterOpts:\n    path: /k/config\n    context: "
      "admin@mgmt\n"
      "currentContext:\n  kubernetes: dev\n");
  quibctl::FacadeOptions seen;
  std::ostringstream err;
  RootOptions root{"/var/log/addon.log"};
  bool called = false;
  base::Error result = WithFacade(
      root, err,
      [&](quibctl::QUIBClient&) {
        called = true;
        return base::Error("from the body");
      },
      [&](const quibctl::FacadeOptions& o) -> base::Result<std::unique_ptr<quibctl::QUIBClient>> {
        seen = o;
        // The fake is converted to a pointer to the base class first, since that is the type the
        // Result holds.
        return std::unique_ptr<quibctl::QUIBClient>(std::make_unique<FakeFacade>());
      });
  EXPECT_TRUE(called);
  EXPECT_EQ(result.Text(), "from the body");
  EXPECT_EQ(seen.KubeconfigPath, "/k/config");
  EXPECT_EQ(seen.KubeContext, "admin@mgmt");
  // The facade's folder is derived from the home folder: the host's .config/plenx with "quib"
  // added.
  EXPECT_EQ(seen.ConfigDir, home_ + "/.config/plenx/quib");
  EXPECT_EQ(seen.LogFile, "/var/log/addon.log");
  // The root options carry nothing but the log path, so these two must arrive as false and 0.
  EXPECT_FALSE(seen.Quiet);
  EXPECT_EQ(seen.Verbosity, 0);
  // Addresses are compared: the facade must write to the caller's own stream.
  EXPECT_EQ(seen.Stderr, &err);
}

// Walks through three failures in the order they can occur: no context, a context without a
// kubeconfig path, and a factory that fails. The body is not expected to run in any of them.
TEST_F(HandlerPathTest, ErrorsBeforeTheFacadeAreReturnedAsTheyAre) {
  // A lambda has to return something even when it should not be reached, so it records the failure
  // and then returns an error.
  auto never = [](const quibctl::FacadeOptions&) -> base::Result<std::unique_ptr<quibctl::QUIBClient>> {
    ADD_FAILURE() << "no facade may be built";
    return base::Fail(base::Error("unexpected"));
  };
  auto body = [](quibctl::QUIBClient&) { return base::Error(); };
  std::ostringstream err;
  // SetUp made the folder but no file, so a missing configuration counts as having no current
  // context.
  EXPECT_EQ(WithFacade({}, err, body, never).Text(), "no current context set");

  // This context is current but has no clusterOpts, hence no path. The error must name both the
  // context and the missing key.
  WriteConfig("contexts:\n- name: tmc\n  contextType: mervane\ncurrentContext:\n  mervane: tmc\n");
  base::Error missing = WithFacade({}, err, body, never);
  EXPECT_THAT(missing.Text(), HasSubstr("\"tmc\" names no kubeconfig file"));
  EXPECT_THAT(missing.Text(), HasSubstr("clusterOpts"));

  auto failing = [](const quibctl::FacadeOptions&) -> base::Result<std::unique_ptr<quibctl::QUIBClient>> {
    return base::Fail(base::Error("failed to get client config"));
  };
  // Here a path is given, so the factory is reached. The context has no contextType and is still
  // found through the kubernetes entry of currentContext.
  WriteConfig("contexts:\n- name: k\n  clusterOpts:\n    path: /k\ncurrentContext:\n  kubernetes: k\n");
  EXPECT_EQ(WithFacade({}, err, body, failing).Text(), "failed to get client config");
}

// A log file or audit log that could not be written fails the command, saying what it had
// changed by then; a command that failed anyway keeps its own error and warns about the log.
TEST(LogWriteFailureTest, FailsTheCommandWithWhatItChanged) {
  // One row holds what the command did (log_fails, result, changed) and what WithLogWriteFailure
  // must make of it: the error returned and the warning written to the error stream.
  struct Case {
    const char* name;
    bool log_fails;
    base::Error result;
    bool changed;
    std::string error;
    std::string warning;
  };
  const std::string write = "unable to write the log file: write /dev/full: no space left on device";
  // In the fourth row the command already returned the write error, which must appear once and not
  // be repeated as a warning. In the fifth its own error wins: the log failure becomes the
  // warning, and the changes are not mentioned.
  const Case cases[] = {
      {"logs written", false, base::Error(), true, "", ""},
      {"nothing changed", true, base::Error(), false, write, ""},
      {"changes made", true, base::Error(), true,
       write + "; changes made on the cluster: the AddonInstall web-c1 in namespace team-a was created", ""},
      {"the operation returned the write error", true, base::Error(write), false, write, ""},
      {"failed for another reason", true, base::Error("etcd is down"), true, "etcd is down",
       "Warning: " + write + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The log writer and the change list belong to the whole process. Without a reset, a write
    // failure or change from one row would show up in the next.
    log::ProcessWriter() = log::Writer();
    std::ostringstream console;
    log::ProcessWriter().SetConsole(&console, &console);
    client::Changes().Clear();
    if (c.changed) {
      client::Change change;
      change.kind = "AddonInstall";
      change.name = "web-c1";
      change.namespace_ = "team-a";
      // Begin registers the change and Settle marks it as succeeded. Its kind, name and namespace
      // are what the "changes made" row expects to read.
      client::Changes().Settle(client::Changes().Begin(change), true);
    }
    if (c.log_fails) {
      // On Linux /dev/full can be opened but refuses every write for lack of space, so it takes
      // the log line below to cause the failure.
      log::SetFile("/dev/full");
      log::Info("done");
    }
    std::ostringstream err;
    EXPECT_EQ(WithLogWriteFailure(c.result, err).Text(), c.error);
    EXPECT_EQ(err.str(), c.warning);
    EXPECT_FALSE(log::WriteError()) << "a write failure is reported once";
  }
  // Leaves no process-wide state to later tests. The writer was given the address of the last
  // round's console, which no longer exists, so it is replaced too.
  client::Changes().Clear();
  log::ProcessWriter() = log::Writer();
}

}  // namespace
}  // namespace addon::commands
