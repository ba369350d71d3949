/*
 * Checks that each path getter is the configuration directory plus a fixed suffix, and that
 * folders are created with private modes. One table of getters drives both the success test and
 * the empty-directory test, so a row added there is covered by both. The getters are tested on
 * plain strings with no such directory on disk; only the MakeDirectory test touches the file
 * system.
 */
#include "localconfig/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "common/test_env.h"

namespace addon::localconfig {
namespace {

using Getter = std::function<base::Result<std::string>(const quibconfigpaths::Client&)>;

// The getter is held as a std::function, so a pointer to a const member function can be stored and
// then called with the client as its argument.
struct PathCase {
  const char* name;
  Getter get;
  std::string below;  // path below the configuration directory, "" for the directory itself
};

// A new getter needs a row here to be tested. The name column serves only to identify the failing
// row in messages.
const PathCase kCases[] = {
    {"GetQUIBDirectory", &quibconfigpaths::Client::GetQUIBDirectory, ""},
    {"GetLogDirectory", &quibconfigpaths::Client::GetLogDirectory, "/logs"},
    {"GetQUIBProvidersDirectory", &quibconfigpaths::Client::GetQUIBProvidersDirectory, "/providers"},
    {"GetQUIBProvidersCheckSumPath", &quibconfigpaths::Client::GetQUIBProvidersCheckSumPath,
     "/providers/providers.sha256sum"},
    {"GetProvidersConfigFilePath", &quibconfigpaths::Client::GetProvidersConfigFilePath, "/providers/config.yaml"},
    {"GetConfigDefaultsFilePath", &quibconfigpaths::Client::GetConfigDefaultsFilePath,
     "/providers/config_default.yaml"},
    {"GetQUIBBoMDirectory", &quibconfigpaths::Client::GetQUIBBoMDirectory, "/bom"},
    {"GetQUIBCompatibilityDirectory", &quibconfigpaths::Client::GetQUIBCompatibilityDirectory, "/compatibility"},
    {"GetQUIBCompatibilityConfigPath", &quibconfigpaths::Client::GetQUIBCompatibilityConfigPath,
     "/compatibility/quib-compatibility.yaml"},
    {"GetMultiAzDirectory", &quibconfigpaths::Client::GetMultiAzDirectory, "/multi_az"},
    {"GetQUIBConfigPath", &quibconfigpaths::Client::GetQUIBConfigPath, "/config.yaml"},
    {"GetDefaultClusterConfigPath", &quibconfigpaths::Client::GetDefaultClusterConfigPath, "/cluster-config.yaml"},
    {"GetClusterConfigurationDirectory", &quibconfigpaths::Client::GetClusterConfigurationDirectory, "/clusterconfigs"},
    {"GetClusterClassConfigurationDirectory", &quibconfigpaths::Client::GetClusterClassConfigurationDirectory,
     "/clusterclassconfigs"},
    {"GetRuntimeExtensionConfigurationDirectory", &quibconfigpaths::Client::GetRuntimeExtensionConfigurationDirectory,
     "/runtimeextensionconfigs"},
};

TEST(PathsTest, EveryPathLiesBelowTheDirectory) {
  auto client = quibconfigpaths::New("/home/u/.config/plenx/quib");
  for (const PathCase& c : kCases) {
    auto path = c.get(client);
    ASSERT_TRUE(path.has_value()) << c.name;
    // The expected path is plain concatenation, so below must start with a slash or be empty:
    // "/home/u/.config/plenx/quib" + "/logs" gives "/home/u/.config/plenx/quib/logs".
    EXPECT_EQ(*path, "/home/u/.config/plenx/quib" + c.below) << c.name;
  }
  auto dirs = client.GetQUIBConfigDirectories();
  ASSERT_TRUE(dirs.has_value());
  // The tuple's order is fixed: configuration directory, then bom, then providers. All three are
  // strings, so a swap would compile and only these checks would catch it.
  EXPECT_EQ(std::get<0>(*dirs), "/home/u/.config/plenx/quib");
  EXPECT_EQ(std::get<1>(*dirs), "/home/u/.config/plenx/quib/bom");
  EXPECT_EQ(std::get<2>(*dirs), "/home/u/.config/plenx/quib/providers");
}

TEST(PathsTest, EmptyDirectoryFailsEveryOperation) {
  auto client = quibconfigpaths::New("");
  for (const PathCase& c : kCases) {
    auto path = c.get(client);
    // The streamed *path is evaluated only if the assertion fails, which is exactly when path
    // holds a value to print.
    ASSERT_FALSE(path.has_value()) << c.name << " gave " << *path;
    EXPECT_EQ(path.error().Text(), "quib config directory is empty") << c.name;
  }
  EXPECT_EQ(client.GetQUIBConfigDirectories().error().Text(), "quib config directory is empty");
}

// The folders hold logs of what was sent to the clusters: the user's alone even under a umask
// that would let anyone in (a planted link in a shared log folder redirects the writes).
TEST(PathsTest, MakeDirectoryCreatesPrivateFoldersAndLeavesExistingOnes) {
  testenv::TempDir dir;
  // The parent is made by hand with a mode other than 0700, so the check at the end can tell
  // whether MakeDirectory altered a folder that was already there.
  ASSERT_EQ(::mkdir(dir.Join("home").c_str(), 0755), 0);
  // The umask belongs to the whole process, so it is put back straight after the call and before
  // any assertion, since a failing ASSERT would leave the test early. With a mask of 0, the modes
  // seen below are exactly those MakeDirectory asked for.
  const mode_t mask = ::umask(0);
  base::Error err = quibconfigpaths::MakeDirectory(dir.Join("home/.config/plenx/quib/logs"));
  ::umask(mask);
  ASSERT_FALSE(err) << err.Text();
  auto mode = [&](const std::string& name) {
    // Masking with 07777 drops the file type bits and keeps the permission, setuid, setgid and
    // sticky bits. A failed stat gives -1, which equals no real mode, so a missing folder fails
    // the comparison.
    struct stat st {};
    return ::stat(dir.Join(name).c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
  };
  for (const char* made :
       {"home/.config", "home/.config/plenx", "home/.config/plenx/quib", "home/.config/plenx/quib/logs"}) {
    // Every level that had to be created is checked, not just the last, because an open
    // intermediate folder would expose what lies below it.
    EXPECT_EQ(mode(made), 0700) << made;
  }
  EXPECT_EQ(mode("home"), 0755);
  // A second call on an existing path must succeed, so callers need not test for the folder first.
  EXPECT_FALSE(quibconfigpaths::MakeDirectory(dir.Join("home/.config/plenx/quib/logs")));
}

}  // namespace
}  // namespace addon::localconfig
