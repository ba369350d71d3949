/*
 * Checks the feature flag client against real files in a temporary folder. New turns a folder and
 * an optional file name into one path, and the client's writes and reads all go through that path.
 * Tests either write through the client and inspect the raw bytes, or plant content with
 * base::WriteFile and read it back through the client. Failures are compared by message text, so
 * the wording of each error is part of what is tested.
 */
#include "localconfig/features.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "base/files.h"
#include "common/test_env.h"

namespace addon::localconfig {
namespace {

using testenv::TempDir;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class FeaturesTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so dir_ is fresh and features.json does not
  // exist until a test creates it.
  features::Client Client() { return features::New(dir_.path(), "").value(); }
  std::string FilePath() const { return dir_.Join("features.json"); }
  TempDir dir_;
};

TEST_F(FeaturesTest, NewChoosesThePath) {
  EXPECT_EQ(features::New("/cfg", "").value().featureFlagConfigPath, "/cfg/features.json");
  EXPECT_EQ(features::New("/cfg", "flags.json").value().featureFlagConfigPath, "/cfg/flags.json");
  EXPECT_EQ(features::New("", "flags.json").error().Text(), "featureFlagsConfigFolder connot be empty");
}

TEST_F(FeaturesTest, WriteTrimsNamesSortsAndWritesCompact) {
  features::Client client = Client();
  // base::Error is true when it holds a failure, so ASSERT_FALSE here means that the write
  // succeeded.
  ASSERT_FALSE(client.WriteFeatureFlags({{"  zeta ", "true"}, {"alpha", "false"}, {"\tmid<&>", "x\"y"}}));
  EXPECT_EQ(base::ReadFile(FilePath()).value(), R"({"alpha":"false","mid\u003c\u0026\u003e":"x\"y","zeta":"true"})");
  // Rewriting truncates the old content.
  ASSERT_FALSE(client.WriteFeatureFlags({{"a", "1"}}));
  EXPECT_EQ(base::ReadFile(FilePath()).value(), R"({"a":"1"})");
  auto flags = client.GetFeatureFlags();
  ASSERT_TRUE(flags.has_value()) << flags.error().Text();
  EXPECT_EQ(*flags, (std::map<std::string, std::string>{{"a", "1"}}));
}

TEST_F(FeaturesTest, EnabledMeansPresentWhateverTheValue) {
  features::Client client = Client();
  ASSERT_FALSE(client.WriteFeatureFlags({{"off", "false"}, {"on", "true"}}));
  // "off" holds the text "false" and still counts as enabled, because only the key's presence
  // matters. Callers who need the value must use GetFeatureFlag, which fails for an absent key
  // where IsFeatureFlagEnabled returns false.
  EXPECT_TRUE(client.IsFeatureFlagEnabled("off").value());
  EXPECT_TRUE(client.IsFeatureFlagEnabled("on").value());
  EXPECT_FALSE(client.IsFeatureFlagEnabled("absent").value());
  EXPECT_EQ(client.GetFeatureFlag("off").value(), "false");
  EXPECT_EQ(client.GetFeatureFlag("absent").error().Text(), "feature flag absent not set");
}

TEST_F(FeaturesTest, MissingFileFailsEveryRead) {
  features::Client client = Client();
  std::string want = "failed to open feature flag file: open " + FilePath() + ": no such file or directory";
  EXPECT_EQ(client.GetFeatureFlags().error().Text(), want);
  EXPECT_EQ(client.IsFeatureFlagEnabled("x").error().Text(), want);
  EXPECT_EQ(client.GetFeatureFlag("x").error().Text(), want);
}

TEST_F(FeaturesTest, BadContentFailsToUnmarshal) {
  features::Client client = Client();
  // Covers empty text, non-JSON, a top level that is not an object, values that are not strings,
  // and a cut-off object.
  for (const char* text : {"", "not json", "[\"a\"]", "{\"a\": true}", "{\"a\": 1}", "{\"a\": {}}", "{\"a\":"}) {
    SCOPED_TRACE(text);
    ASSERT_FALSE(base::WriteFile(FilePath(), text, 0600));
    auto flags = client.GetFeatureFlags();
    ASSERT_FALSE(flags.has_value());
    EXPECT_THAT(flags.error().Text(), StartsWith("failed to unmarshal feature flag json data: "));
  }
  // JSON null parses and yields an empty map, unlike a file with no text at all, which is an
  // error.
  ASSERT_FALSE(base::WriteFile(FilePath(), "null", 0600));
  EXPECT_TRUE(client.GetFeatureFlags().value().empty());
}

TEST_F(FeaturesTest, FileSystemFailures) {
  // With a directory in the file's place, opening for reading succeeds and the read itself fails,
  // while opening for writing fails at once. That reaches two different error messages.
  std::filesystem::create_directory(FilePath());
  features::Client client = Client();
  EXPECT_THAT(client.GetFeatureFlags().error().Text(),
              StartsWith("failed to read feature flag file: read " + FilePath()));
  EXPECT_THAT(client.WriteFeatureFlags({{"a", "b"}}).Text(),
              StartsWith("failed to create feature flag file: open " + FilePath()));

  // New succeeds although the folder is missing; the failure appears only at the write, which does
  // not create parent folders.
  auto nowhere = features::New(dir_.Join("missing/folder"), "").value();
  EXPECT_EQ(nowhere.WriteFeatureFlags({}).Text(), "failed to create feature flag file: open " +
                                                      dir_.Join("missing/folder/features.json") +
                                                      ": no such file or directory");
  // Writes to /dev/full fail with "no space left on device", which exercises the error after a
  // successful open. The client is built directly, since New would append a file name, and systems
  // without the device skip this part.
  if (::access("/dev/full", W_OK) == 0) {
    features::Client full("/dev/full");
    EXPECT_THAT(full.WriteFeatureFlags({{"a", "b"}}).Text(),
                StartsWith("failed to write to feature flag file: write /dev/full: no space left on device"));
  }
}

}  // namespace
}  // namespace addon::localconfig
