// Files that may hold values or credentials end with mode 0600 even when they existed before
// with another mode: exported values and defaults, and the per-cluster audit log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace addon::e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

class PrivateFilesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = StartServer({ReadFileOr(ADDON_SOURCE_DIR "/tests/e2e/catalogue.json")}).release();
    ASSERT_NE(server_, nullptr);
  }
  static void TearDownTestSuite() { delete server_; }
  void SetUp() override { home_ = std::make_unique<Home>(*server_, "team-a"); }
  // The tests share the server: each leaves it as it found it.
  void TearDown() override { ASSERT_FALSE(server_->Rollback()); }

  // A file that is there before the command, readable by everyone.
  std::string Existing(const std::string& name) const {
    std::string path = home_->WorkPath(name);
    WriteText(path, "old content that is longer than anything written over it\n");
    EXPECT_EQ(::chmod(path.c_str(), 0644), 0);
    return path;
  }

  static testapiserver::TestApiServer* server_;
  std::unique_ptr<Home> home_;
};

testapiserver::TestApiServer* PrivateFilesTest::server_ = nullptr;

TEST_F(PrivateFilesTest, ExportsReplaceAnExistingFileWholeAndOwnerOnly) {
  WriteText(home_->WorkPath("v.yaml"), "replicas: 7\n");
  Outcome created =
      home_->Exec({"install", "create", "web", "--cluster-name", "c1", "-v", "1.0.0", "-f", "v.yaml", "--yes"});
  ASSERT_EQ(created.code, 0) << created.err;
  ASSERT_TRUE(WaitForObject(*server_, AddonAPI(), "ClusterAddon", "team-a", "c1-web"));

  struct Case {
    std::vector<std::string> args;
    std::string file;
    std::string starts;
  };
  const Case cases[] = {
      {{"install", "get", "web", "--cluster-name", "c1", "-o", "values.json"},
       "values.json",
       "{\n    \"replicas\": 7\n}"},
      {{"available", "get", "web", "-v", "1.0.0", "-o", "defaults.yaml"}, "defaults.yaml", ""},
      {{"available-releases", "get", "web-1.0.0", "-o", "release-defaults.yaml"}, "release-defaults.yaml", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = Existing(c.file);
    Outcome r = home_->Exec(c.args);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(ModeOf(path), 0600);
    std::string content = ReadFileOr(path);
    EXPECT_THAT(content, StartsWith(c.starts));
    EXPECT_THAT(content, ::testing::Not(HasSubstr("old content")));
  }
  // Nothing but the files asked for is left in the folder (no temporary files).
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(home_->work())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"defaults.yaml", "release-defaults.yaml", "v.yaml", "values.json"}));
}

// The audit log is appended to, entry by entry: an existing one keeps what it holds and is made
// the owner's only.
TEST_F(PrivateFilesTest, AnExistingAuditLogBecomesPrivate) {
  std::filesystem::create_directories(home_->LogDir());
  const std::string log = home_->LogDir() + "/c1.log";
  WriteText(log, "an earlier failure\n");
  ASSERT_EQ(::chmod(log.c_str(), 0644), 0);

  Outcome r = home_->Exec({"install", "create", "nope", "--cluster-name", "c1", "--yes"});
  ASSERT_EQ(r.code, 1);
  EXPECT_EQ(ModeOf(log), 0600);
  EXPECT_THAT(ReadFileOr(log), StartsWith("an earlier failure\n"));
}

}  // namespace
}  // namespace addon::e2e
