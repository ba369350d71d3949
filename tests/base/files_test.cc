#include "base/files.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/env.h"

namespace addon::base {
namespace {

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/addon-files-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }
  std::string dir_;
};

TEST_F(FilesTest, WriteThenReadWithMode) {
  std::string path = JoinPath(dir_, "values.yaml");
  ASSERT_TRUE(WriteFile(path, "a: 1\n", 0600).ok());
  auto data = ReadFile(path);
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(*data, "a: 1\n");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(FilesTest, MissingFileGivesGoStyleError) {
  auto data = ReadFile(dir_ + "/nope");
  ASSERT_FALSE(data.has_value());
  EXPECT_EQ(data.error().Text(), "open " + dir_ + "/nope: no such file or directory");
  EXPECT_TRUE(IsNotExist(Wrap(data.error(), "reading")));
}

TEST_F(FilesTest, CreateTempMakesDistinctPrivateFiles) {
  auto a = CreateTemp(dir_, "kubeconfig-");
  auto b = CreateTemp(dir_, "kubeconfig-");
  ASSERT_TRUE(a.has_value() && b.has_value());
  EXPECT_NE(*a, *b);
  EXPECT_EQ(a->rfind(dir_ + "/kubeconfig-", 0), 0u);
  struct stat st;
  ASSERT_EQ(stat(a->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(FilesTest, MkdirAllCreatesParentsAndRefusesFiles) {
  std::string deep = dir_ + "/a/b/c";
  ASSERT_TRUE(MkdirAll(deep, 0700).ok());
  EXPECT_TRUE(IsDirectory(deep));
  EXPECT_TRUE(MkdirAll(deep, 0700).ok());
  ASSERT_TRUE(WriteFile(dir_ + "/file", "", 0600).ok());
  EXPECT_FALSE(MkdirAll(dir_ + "/file/sub", 0700).ok());
}

TEST(PathTest, DirNameAndJoin) {
  EXPECT_EQ(DirName("/a/b/c"), "/a/b");
  EXPECT_EQ(DirName("c"), ".");
  EXPECT_EQ(DirName("/c"), "/");
  EXPECT_EQ(JoinPath("/a/", "b"), "/a/b");
  EXPECT_EQ(JoinPath("/a", "b"), "/a/b");
}

TEST(EnvTest, TellsUnsetFromEmpty) {
  setenv("ADDON_TEST_EMPTY", "", 1);
  unsetenv("ADDON_TEST_UNSET");
  EXPECT_EQ(LookupEnv("ADDON_TEST_EMPTY"), std::optional<std::string>(""));
  EXPECT_EQ(LookupEnv("ADDON_TEST_UNSET"), std::nullopt);
}

}  // namespace
}  // namespace addon::base
