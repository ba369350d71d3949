// The main function of every test executable.
//
// Tests never see the machine's home folder or kubeconfig: HOME points at an empty folder made
// for the run, KUBECONFIG and PLENX_CONFIG are unset. A test that needs either sets its own.
//
// Every test must leave the environment as it found it, so that tests pass in any order and in
// one process (--gtest_shuffle). A test that changes a variable and does not restore it is
// reported by name with the variables it changed, the environment is put back for the tests
// that follow, and the executable exits with a failure. The same holds for files a test leaves
// in the run's home folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>

extern char** environ;

namespace {

using Environment = std::map<std::string, std::string>;

Environment Snapshot() {
  Environment env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    size_t eq = entry.find('=');
    if (eq == std::string::npos) continue;
    env.emplace(entry.substr(0, eq), entry.substr(eq + 1));
  }
  return env;
}

void Restore(const Environment& want) {
  for (const auto& [name, value] : Snapshot()) {
    if (!want.contains(name)) ::unsetenv(name.c_str());
  }
  for (const auto& [name, value] : want) ::setenv(name.c_str(), value.c_str(), 1);
}

class EnvironmentLeakCheck : public ::testing::EmptyTestEventListener {
 public:
  explicit EnvironmentLeakCheck(std::string home) : home_(std::move(home)) {}
  bool leaked() const { return leaked_; }

 private:
  void OnTestStart(const ::testing::TestInfo&) override { before_ = Snapshot(); }

  void OnTestEnd(const ::testing::TestInfo& info) override {
    Environment after = Snapshot();
    std::string changed;
    for (const auto& [name, value] : before_) {
      auto it = after.find(name);
      if (it == after.end() || it->second != value) changed += " " + name;
    }
    for (const auto& [name, value] : after) {
      if (!before_.contains(name)) changed += " " + name;
    }
    if (!changed.empty()) {
      leaked_ = true;
      std::fprintf(stderr, "[  LEAKED  ] %s.%s left environment variables changed:%s\n", info.test_suite_name(),
                   info.name(), changed.c_str());
      Restore(before_);
    }
    // The run's home folder is shared by the tests of the process: what one leaves there,
    // the next one finds.
    std::error_code ignored;
    if (!home_.empty() && !std::filesystem::is_empty(home_, ignored)) {
      leaked_ = true;
      std::fprintf(stderr, "[  LEAKED  ] %s.%s left files in the home folder %s\n", info.test_suite_name(), info.name(),
                   home_.c_str());
      for (const auto& entry : std::filesystem::directory_iterator(home_, ignored))
        std::filesystem::remove_all(entry.path(), ignored);
    }
  }

  std::string home_;
  Environment before_;
  bool leaked_ = false;
};

// An empty home folder for the run, removed at the end.
class RunHome {
 public:
  RunHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "addon-test-home-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~RunHome() {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleMock(&argc, argv);
  RunHome home;
  if (home.path().empty()) {
    std::perror("test main: cannot make a home folder");
    return 1;
  }
  ::setenv("HOME", home.path().c_str(), 1);
  ::unsetenv("KUBECONFIG");
  ::unsetenv("PLENX_CONFIG");

  auto* check = new EnvironmentLeakCheck(home.path());  // owned by the listener list
  ::testing::UnitTest::GetInstance()->listeners().Append(check);
  int result = RUN_ALL_TESTS();
  if (result == 0 && check->leaked()) {
    std::fprintf(stderr, "tests passed but left the environment changed (see LEAKED above)\n");
    result = 1;
  }
  return result;
}
