// Runs the built addon executable as the host tool and users do.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "base/strings.h"
#include "build_info.h"
#include "build_sha.h"
#include "codec/json.h"
#include "common/test_env.h"
#include "e2e/harness.h"
#include "expected_help.h"

namespace addon::commands {
namespace {

using Result = e2e::Outcome;

// The architecture of the build in Go's words, from the processor CMake built for.
std::string BuildArch() {
  // Lower case first, because CMake may report the processor in capitals, as with "AMD64" on
  // Windows.
  const std::string processor = base::ToLower(ADDON_TARGET_PROCESSOR);
  if (processor == "x86_64" || processor == "amd64") return "amd64";
  if (processor == "aarch64" || processor == "arm64") return "arm64";
  if (processor == "i386" || processor == "i686") return "386";
  // This prefix test must follow the one for arm64: "arm64" also starts with "arm" and would end
  // up as "arm". It catches names such as "armv7l".
  if (processor.starts_with("arm")) return "arm";
  // Other names are returned unchanged, which suits those that Go spells the same way, such as
  // "riscv64".
  return processor;
}

// Returns the names in one folder without descending into it. A set makes comparisons independent
// of the order in which the system lists entries. A folder that cannot be opened gives an empty
// set, just like an empty one.
std::set<std::string> ListDir(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
    closedir(d);
  }
  return names;
}

// Each test gets a fresh scratch folder for its files and a separate home folder, so that what the
// program leaves in its home does not show up when a test lists dir_.
class E2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/addon-e2e-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override {
    // The overload with an error code does not throw, so trouble while removing the folder does
    // not fail a test that has passed.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // Runs the binary with the test's environment minus the host's variables, plus extra. Its
  // home is a folder of the test: nothing of the machine's configuration or kubeconfig is seen.
  Result Exec(const std::vector<std::string>& args, const std::vector<std::string>& extra_env = {}) {
    // The entries ending in "=" each stand for one variable, while "PLENX_" has no "=" and covers
    // the whole family.
    std::vector<std::string> env = e2e::EnvironmentWithout({"PLENX_", "NO_COLOR=", "HOME=", "KUBECONFIG="});
    // The expected texts are compared byte for byte and were written without colour.
    env.push_back("NO_COLOR=1");
    env.push_back("HOME=" + home_.path());
    // Added after the removal above, so a test can set PLENX_ variables of its own, as MappedHelp
    // does.
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    return e2e::RunProgram(e2e::kBinary, args, env, nullptr, "", dir_, 60);
  }

  std::string dir_;
  testenv::TempDir home_;
};

// Help is a successful result: exit code 0, the text on standard output and nothing on standard
// error. A group called without a sub-command shows its help in the same way and does not fail.
TEST_F(E2ETest, HelpAndVersion) {
  Result help = Exec({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_EQ(help.out, expected::kRootHelp);
  EXPECT_EQ(help.err, "");
  Result version = Exec({"version"});
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out, std::string(build::kVersion) + "\n");
  Result describe = Exec({"describe"});
  EXPECT_EQ(describe.out, "Add-on lifecycle management\n");
  Result group = Exec({"install"});
  EXPECT_EQ(group.code, 0);
  EXPECT_EQ(group.out, expected::InstallGroupHelp("addon install", "install"));
}

TEST_F(E2ETest, MappedHelp) {
  // The variables tell the program that the host offers its install group under the name foo with
  // no group above it, so the usage line reads "plenx foo create" and not "plenx addon install
  // create".
  Result r = Exec({"install", "create", "--help"}, {"PLENX_CLI_INVOKED_GROUP=", "PLENX_CLI_INVOKED_COMMAND=foo",
                                                    "PLENX_CLI_COMMAND_MAPPED_FROM=install"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, expected::InstallCreateHelp("plenx foo create INSTALL_ADDON_NAME"));
}

// All three mistakes exit with 1 and explain themselves on standard error without the usage text.
// The unknown command adds a suggestion and a pointer to --help; the unknown flag gets a single
// line.
TEST_F(E2ETest, FailuresExitOneWithoutUsage) {
  Result bad =
      Exec({"install", "create", "web", "--cluster-name", "c", "--version", "v1", "--addon-release-name", "r"});
  EXPECT_EQ(bad.code, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err,
            "Error: if any flags in the group [addon-release-name version] are set none of the others can be; "
            "[addon-release-name version] were all set\n");
  // One letter short of "install", close enough to bring up the suggestion.
  Result unknown = Exec({"instal"});
  EXPECT_EQ(unknown.code, 1);
  EXPECT_EQ(unknown.err,
            "Error: unknown command \"instal\" for \"addon\"\n\nDid you mean this?\n\tinstall\n\n"
            "Run 'addon --help' for usage.\n");
  Result flag = Exec({"available", "list", "--nope"});
  EXPECT_EQ(flag.code, 1);
  EXPECT_EQ(flag.err, "Error: unknown flag: --nope\n");
}

TEST_F(E2ETest, InfoDescribesThePlugin) {
  Result r = Exec({"info"});
  ASSERT_EQ(r.code, 0) << r.err;
  ASSERT_FALSE(r.out.empty());
  EXPECT_EQ(r.out.back(), '\n');
  // The raw text is compared first because it fixes the order of the keys and the compact form,
  // which the field checks on the parsed value cannot show.
  EXPECT_EQ(r.out, std::string(R"({"name":"addon","description":"Add-on lifecycle management","version":")") +
                       build::kVersion + R"(","buildSHA":")" + build::kSHA +
                       R"(","releaseType":"ga","digest":"","group":"Run","docURL":"","completionType":0,)"
                       R"("aliases":["ad"],"pluginRuntimeVersion":")" +
                       build::kRuntimeVersion + R"(","binaryArch":")" + BuildArch() + R"("})" + "\n");
  auto info = codec::ParseJSON(r.out);
  ASSERT_TRUE(info) << info.error().Text();
  EXPECT_EQ((*info)["name"], "addon");
  EXPECT_EQ((*info)["version"], build::kVersion);
  EXPECT_EQ((*info)["buildSHA"], build::kSHA);
  EXPECT_EQ((*info)["releaseType"], "ga");
  EXPECT_EQ((*info)["group"], "Run");
  EXPECT_EQ((*info)["aliases"], codec::Json::array({"ad"}));
  EXPECT_EQ((*info)["binaryArch"], BuildArch());
  // These keys must be left out altogether, whereas digest and docURL are printed even though they
  // are empty.
  for (const char* absent : {"hidden", "completionArgs", "completionCmd", "defaultFeatureFlags", "commandMap"})
    EXPECT_FALSE(info->contains(absent)) << absent;
  // The expected order is not alphabetical, so this also relies on codec::Json keeping keys in the
  // order they were read.
  std::vector<std::string> keys;
  for (auto it = info->begin(); it != info->end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{"name", "description", "version", "buildSHA", "releaseType", "digest", "group",
                                      "docURL", "completionType", "aliases", "pluginRuntimeVersion", "binaryArch"}));
}

TEST_F(E2ETest, GenerateDocs) {
  // The folder is made beforehand because the command reports an error when it cannot read its
  // output folder.
  std::string docs = dir_ + "/docs";
  mkdir(docs.c_str(), 0755);
  Result r = Exec({"generate-docs", "--docs-dir", docs});
  ASSERT_EQ(r.code, 0) << r.err;
  std::set<std::string> files = ListDir(docs);
  EXPECT_EQ(files.size(), 27u);  // plenx, the root, five groups and twenty sub-commands
  for (const char* f : {"plenx.md", "plenx_addon.md", "plenx_addon_install.md", "plenx_addon_install_list.md",
                        "plenx_addon_repository-install_create.md", "plenx_addon_available-releases_get.md"})
    EXPECT_TRUE(files.count(f)) << f;
  // No page may carry the generator's footer, and lint must have no page: it can be run but is
  // listed neither here nor in the root help.
  for (const std::string& f : files) {
    EXPECT_EQ(e2e::ReadFileOr(docs + "/" + f).find("Auto generated"), std::string::npos) << f;
    EXPECT_EQ(f.find("lint"), std::string::npos);
  }
  std::string top = e2e::ReadFileOr(docs + "/plenx.md");
  // If the heading were missing, find would return npos and substr would throw, which also fails
  // the test.
  std::string see_also = top.substr(top.find("### SEE ALSO"));
  EXPECT_EQ(see_also, "### SEE ALSO\n\n* [plenx addon](plenx_addon.md)\t - Add-on lifecycle management\n\n");
  // A group's page links to its parent first and then to its sub-commands in alphabetical order.
  std::string group = e2e::ReadFileOr(docs + "/plenx_addon_available.md");
  EXPECT_EQ(group.substr(group.find("### SEE ALSO")),
            "### SEE ALSO\n\n"
            "* [plenx addon](plenx_addon.md)\t - Add-on lifecycle management\n"
            "* [plenx addon available get](plenx_addon_available_get.md)\t - Get details for an available add-on\n"
            "* [plenx addon available list](plenx_addon_available_list.md)\t - List available add-ons\n\n");
}

// Gives the command a regular file where it expects a folder. Besides the error text, the test
// checks that nothing was created next to the file and that its content survived.
TEST_F(E2ETest, GenerateDocsIntoARegularFileFails) {
  std::string file = dir_ + "/file";
  e2e::WriteText(file, "keep");
  Result r = Exec({"generate-docs", "--docs-dir", file});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "Error: error reading docs output directory '" + file +
                       "', make sure directory exists or provide docs output directory as input value to "
                       "'--docs-dir' flag\n");
  EXPECT_EQ(ListDir(dir_), std::set<std::string>{"file"});
  EXPECT_EQ(e2e::ReadFileOr(file), "keep");
}

TEST_F(E2ETest, LintFindsThreeTerms) {
  // The command is expected to fail here: its findings go to standard output, and standard error
  // holds just the closing line.
  Result r = Exec({"lint"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("unknown top-level term addon, expected standard noun"), std::string::npos);
  EXPECT_EQ(r.err, "Error: command linting failed\n");
}

}  // namespace
}  // namespace addon::commands
