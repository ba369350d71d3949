// Files that may hold values or credentials end with mode 0600 even when they existed before
// with another mode: exported values and defaults, and the per-cluster audit log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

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

// An export into something that is not a plain file writes into it and leaves it what it was:
// /dev/stdout, into a pipe or a file, carries the values after the printed object, and a copy
// of /dev/null stays a device (run as root, the program must never replace the machine's
// /dev/null).
TEST_F(PrivateFilesTest, ExportsWriteIntoDevicesAndPipesInPlace) {
  WriteText(home_->WorkPath("v.yaml"), "replicas: 7\n");
  Outcome created =
      home_->Exec({"install", "create", "web", "--cluster-name", "c1", "-v", "1.0.0", "-f", "v.yaml", "--yes"});
  ASSERT_EQ(created.code, 0) << created.err;
  ASSERT_TRUE(WaitForObject(*server_, AddonAPI(), "ClusterAddon", "team-a", "c1-web"));

  const std::string null_copy = home_->WorkPath("null");
  const bool have_device =
      ::mknod(null_copy.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0 && ::chmod(null_copy.c_str(), 0666) == 0;
  const std::vector<std::vector<std::string>> commands = {
      {"install", "get", "web", "--cluster-name", "c1"},
      {"available", "get", "web", "-v", "1.0.0"},
      {"available-releases", "get", "web-1.0.0"},
  };
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command[0]);
    std::vector<std::string> to_file = command;
    to_file.insert(to_file.end(), {"-o", "export.out"});
    Outcome plain = home_->Exec(to_file);
    ASSERT_EQ(plain.code, 0) << plain.err;
    const std::string values = ReadFileOr(home_->WorkPath("export.out"));
    ASSERT_FALSE(values.empty());

    std::vector<std::string> args = {"-c", "set -o pipefail; \"$0\" \"$@\" | cat", kBinary};
    args.insert(args.end(), command.begin(), command.end());
    args.insert(args.end(), {"-o", "/dev/stdout"});
    Outcome piped = RunProgram("/bin/bash", args, home_->Environment(), nullptr, home_->work(), home_->root(), 120);
    ASSERT_EQ(piped.code, 0) << piped.err;
    EXPECT_EQ(piped.out, plain.out + values);
    // Standard output is a file here: the values follow the printed object in it.
    std::vector<std::string> to_stdout = command;
    to_stdout.insert(to_stdout.end(), {"-o", "/dev/stdout"});
    Outcome redirected = home_->Exec(to_stdout);
    ASSERT_EQ(redirected.code, 0) << redirected.err;
    EXPECT_EQ(redirected.out, plain.out + values);

    if (!have_device) continue;
    std::vector<std::string> to_device = command;
    to_device.insert(to_device.end(), {"-o", null_copy});
    Outcome written = home_->Exec(to_device);
    ASSERT_EQ(written.code, 0) << written.err;
    struct stat st;
    ASSERT_EQ(::lstat(null_copy.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(st.st_rdev, ::makedev(1, 3));
    EXPECT_EQ(st.st_mode & 07777, 0666u);
  }
  if (!have_device) GTEST_SKIP() << "mknod is not permitted here: the device case ran only with pipes";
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
