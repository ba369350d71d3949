#include "base/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/env.h"
#include "common/error_matchers.h"
#include "common/test_env.h"

namespace addon::base {
namespace {

using testenv::ErrorIs;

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
  ASSERT_THAT(data, ErrorIs("open " + dir_ + "/nope: no such file or directory"));
  EXPECT_TRUE(IsNotExist(Wrap(data.error(), "reading")));
}

// Reading stops one byte past the limit, so a file of any size, or a device that never ends,
// costs at most that much memory; special files that end within the limit read as usual.
TEST_F(FilesTest, ReadFileIsBounded) {
  const std::string exact = JoinPath(dir_, "exact");
  ASSERT_FALSE(WriteFile(exact, std::string(100, 'x'), 0600));
  const std::string fifo = JoinPath(dir_, "fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string name;
    std::string path;
    std::string fifo_text;  // written into the FIFO by another thread
    size_t max_bytes;
    std::string error;  // empty: reads fully
  };
  const Case cases[] = {
      {"file at the limit", exact, "", 100, ""},
      {"file over the limit", exact, "", 99, "read " + exact + ": file is larger than the limit of 99 bytes"},
      {"device that never ends", "/dev/zero", "", kMaxFileBytes,
       "read /dev/zero: file is larger than the limit of 33554432 bytes"},
      {"FIFO within the limit", fifo, "a: 1\n", 100, ""},
      {"FIFO over the limit", fifo, std::string(200, 'y'), 100,
       "read " + fifo + ": file is larger than the limit of 100 bytes"},
  };
  for (const auto& c : cases) {
    std::thread writer;
    if (!c.fifo_text.empty()) {
      // One write below the pipe's capacity: it completes before the reader stops reading.
      writer = std::thread([&] { ASSERT_FALSE(WriteFile(c.path, c.fifo_text, 0600)); });
    }
    auto data = ReadFile(c.path, c.max_bytes);
    if (writer.joinable()) writer.join();
    if (c.error.empty()) {
      ASSERT_TRUE(data.has_value()) << c.name << ": " << data.error().Text();
      EXPECT_EQ(data->size(), c.path == exact ? 100u : c.fifo_text.size()) << c.name;
    } else {
      ASSERT_FALSE(data.has_value()) << c.name;
      EXPECT_EQ(data.error().Text(), c.error) << c.name;
      EXPECT_EQ(data.error().FindErrno(), EFBIG) << c.name;
    }
  }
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

int ModeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// The folder's entries other than the given ones: what a write left behind.
std::vector<std::string> Others(const std::string& dir, const std::vector<std::string>& known) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    if (std::find(known.begin(), known.end(), name) == known.end()) found.push_back(name);
  }
  return found;
}

TEST_F(FilesTest, WritePrivateFileReplacesWholeAndOwnerOnly) {
  struct Case {
    std::string label;
    std::optional<std::string> before;  // content of an existing file
    mode_t before_mode;
  };
  const Case cases[] = {
      {"new file", std::nullopt, 0},
      {"world-readable file", "old: secret\n", 0644},
      {"file nobody may read", "old: secret\n", 0000},
      {"executable file", "#!/bin/sh\n", 0755},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string path = JoinPath(dir_, "values.yaml");
    ::unlink(path.c_str());
    if (c.before) {
      ASSERT_FALSE(WriteFile(path, *c.before, 0600));
      ASSERT_EQ(::chmod(path.c_str(), c.before_mode), 0);
    }
    ASSERT_FALSE(WritePrivateFile(path, "new: value\n"));
    EXPECT_EQ(*ReadFile(path), "new: value\n");
    EXPECT_EQ(ModeOf(path), 0600);
    EXPECT_TRUE(Others(dir_, {"values.yaml"}).empty());
  }
}

TEST_F(FilesTest, WritePrivateFileFollowsSymbolicLinks) {
  std::string target = JoinPath(dir_, "real.yaml");
  ASSERT_FALSE(WriteFile(target, "old\n", 0644));
  std::string link = JoinPath(dir_, "link.yaml");
  ASSERT_EQ(::symlink("real.yaml", link.c_str()), 0);
  ASSERT_FALSE(WritePrivateFile(link, "new\n"));
  struct stat st;
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(*ReadFile(target), "new\n");
  EXPECT_EQ(ModeOf(target), 0600);

  // A link to a file that does not exist yet creates it.
  std::string dangling = JoinPath(dir_, "dangling.yaml");
  ASSERT_EQ(::symlink("later.yaml", dangling.c_str()), 0);
  ASSERT_FALSE(WritePrivateFile(dangling, "x\n"));
  EXPECT_EQ(*ReadFile(JoinPath(dir_, "later.yaml")), "x\n");
}

// A target that is not a plain file of one name is written where it is, never replaced: a
// device stays the device (a copy of /dev/null must not become a file of values), a FIFO's
// reader gets the data, a socket refuses the open, and every name of a hard-linked file sees
// the new content.
TEST_F(FilesTest, WritePrivateFileLeavesADeviceADevice) {
  const std::string null_copy = JoinPath(dir_, "null");
  if (::mknod(null_copy.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) {
    GTEST_SKIP() << "mknod is not permitted here (" << std::strerror(errno) << "): run as root to test devices";
  }
  ASSERT_EQ(::chmod(null_copy.c_str(), 0666), 0);
  ASSERT_FALSE(WritePrivateFile(null_copy, "secret: value\n"));
  struct stat st;
  ASSERT_EQ(::lstat(null_copy.c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  EXPECT_EQ(st.st_rdev, ::makedev(1, 3));
  EXPECT_EQ(st.st_mode & 07777, 0666u);  // a device's mode is not the export's to change
  EXPECT_EQ(*ReadFile(null_copy), "");
  EXPECT_TRUE(Others(dir_, {"null"}).empty());
}

TEST_F(FilesTest, WritePrivateFileWritesSpecialFilesInPlace) {
  struct stat st;
  const std::string fifo = JoinPath(dir_, "fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // The reader is there before the write, so that the write's open does not wait for one.
  int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_FALSE(WritePrivateFile(fifo, "a: 1\n"));
  EXPECT_EQ(*ReadAll(reader, fifo), "a: 1\n");
  ::close(reader);
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));

  const std::string socket_path = JoinPath(dir_, "socket");
  int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  struct sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<struct sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(WritePrivateFile(socket_path, "x").Text(), "open " + socket_path + ": no such device or address");
  ::close(sock);
  ASSERT_EQ(::lstat(socket_path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));

  const std::string first = JoinPath(dir_, "values.yaml");
  const std::string second = JoinPath(dir_, "values-link.yaml");
  ASSERT_FALSE(WriteFile(first, "old content that is longer than the new\n", 0644));
  ASSERT_EQ(::chmod(first.c_str(), 0644), 0);
  ASSERT_EQ(::link(first.c_str(), second.c_str()), 0);
  ASSERT_FALSE(WritePrivateFile(second, "new: value\n"));
  EXPECT_EQ(*ReadFile(first), "new: value\n");
  EXPECT_EQ(*ReadFile(second), "new: value\n");
  EXPECT_EQ(ModeOf(first), 0600);
  ASSERT_EQ(::stat(first.c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 2u);
  EXPECT_TRUE(Others(dir_, {"fifo", "socket", "values.yaml", "values-link.yaml"}).empty());
}

// /dev/stdout and the other links into /proc/self/fd name what a descriptor has open: a pipe
// receives the data, and a file keeps its identity and what was written to it before (the
// shell that opened it keeps writing into the same file after the command).
TEST_F(FilesTest, WritePrivateFileWritesThroughOpenDescriptors) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ASSERT_FALSE(WritePrivateFile("/proc/self/fd/" + std::to_string(ends[1]), "through the pipe\n"));
  ::close(ends[1]);
  EXPECT_EQ(*ReadAll(ends[0], "pipe"), "through the pipe\n");
  ::close(ends[0]);

  // As a shell's "> out.txt" leaves standard output, with the printed object in it.
  const std::string path = JoinPath(dir_, "out.txt");
  ASSERT_FALSE(WriteFile(path, "output of an earlier run\n", 0644));
  int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "printed\n", 8), 8);
  ASSERT_FALSE(WritePrivateFile("/dev/fd/" + std::to_string(fd), "values\n"));
  ASSERT_EQ(::write(fd, "after\n", 6), 6);  // the same file, not a new one under its name
  ::close(fd);
  EXPECT_EQ(*ReadFile(path), "printed\nvalues\nafter\n");
  EXPECT_EQ(ModeOf(path), 0600);
  EXPECT_TRUE(Others(dir_, {"out.txt"}).empty());
}

// A reader that goes away ends the write with an error; the process lives on.
TEST_F(FilesTest, WritePrivateFileReportsABrokenPipe) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const std::string path = "/proc/self/fd/" + std::to_string(ends[1]);
  // More than the pipe holds, so the write waits for the reader, which takes a byte and leaves.
  std::thread reader([&] {
    char byte;
    (void)::read(ends[0], &byte, 1);
    ::close(ends[0]);
  });
  Error err = WritePrivateFile(path, std::string(1 << 20, 'x'));
  ::close(ends[1]);
  reader.join();
  EXPECT_EQ(err.Text(), "write " + path + ": broken pipe");
  sigset_t pending;
  ASSERT_EQ(sigpending(&pending), 0);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

// A write that cannot be done leaves the old file as it was and no temporary file behind.
TEST_F(FilesTest, WritePrivateFileFailuresKeepTheOldFile) {
  std::string path = JoinPath(dir_, "values.yaml");
  ASSERT_FALSE(WriteFile(path, "old\n", 0644));
  Error err = WritePrivateFile(JoinPath(dir_, "missing/values.yaml"), "x");
  EXPECT_EQ(err.Text(), "open " + dir_ + "/missing/values.yaml: no such file or directory");
  err = WritePrivateFile(dir_, "x");
  EXPECT_EQ(err.Text(), "open " + dir_ + ": is a directory");
  EXPECT_EQ(*ReadFile(path), "old\n");
  EXPECT_TRUE(Others(dir_, {"values.yaml"}).empty());
}

TEST_F(FilesTest, MakePrivate) {
  std::string path = JoinPath(dir_, "audit.log");
  EXPECT_FALSE(MakePrivate(path));  // missing: nothing to do
  ASSERT_FALSE(WriteFile(path, "line\n", 0644));
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  ASSERT_FALSE(MakePrivate(path));
  EXPECT_EQ(ModeOf(path), 0600);
  EXPECT_EQ(*ReadFile(path), "line\n");
  ASSERT_FALSE(MakePrivate(dir_));  // a folder is left alone
  EXPECT_EQ(ModeOf(dir_), 0700);
}

TEST_F(FilesTest, TrackedFilesAreRemovedOnRequest) {
  std::string kept = JoinPath(dir_, "kept");
  std::string gone = JoinPath(dir_, "gone");
  ASSERT_FALSE(WriteFile(kept, "", 0600));
  ASSERT_FALSE(WriteFile(gone, "", 0600));
  TrackFile(kept);
  TrackFile(gone);
  UntrackFile(kept);
  RemoveTrackedFiles();
  UntrackFile(gone);
  EXPECT_TRUE(PathExists(kept));
  EXPECT_FALSE(PathExists(gone));
}

TEST(PathTest, DirNameAndJoin) {
  EXPECT_EQ(DirName("/a/b/c"), "/a/b");
  EXPECT_EQ(DirName("c"), ".");
  EXPECT_EQ(DirName("/c"), "/");
  EXPECT_EQ(JoinPath("/a/", "b"), "/a/b");
  EXPECT_EQ(JoinPath("/a", "b"), "/a/b");
}

TEST(EnvTest, TellsUnsetFromEmpty) {
  testenv::ScopedEnv env;
  env.Set("ADDON_TEST_EMPTY", "");
  env.Unset("ADDON_TEST_UNSET");
  EXPECT_EQ(LookupEnv("ADDON_TEST_EMPTY"), std::optional<std::string>(""));
  EXPECT_EQ(LookupEnv("ADDON_TEST_UNSET"), std::nullopt);
}

}  // namespace
}  // namespace addon::base
