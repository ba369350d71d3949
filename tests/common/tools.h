// Programs from outside the project that some tests run (kubectl, the reference client).
//
// On a developer's machine a missing program skips the tests that need it (./dev test lists
// them at the end); under CI=true it fails them, naming the program, so that a green CI run
// means every test ran.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace addon::testenv {

inline bool InCI() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string(ci) == "true";
}

// $KUBECTL, else /usr/bin/kubectl.
inline std::string KubectlPath() {
  const char* env = std::getenv("KUBECTL");
  return env != nullptr && *env != '\0' ? env : "/usr/bin/kubectl";
}

// Why the program at path cannot run, or "" when it can.
inline std::string MissingTool(const std::string& path) {
  if (::access(path.c_str(), X_OK) == 0) return "";
  return path + " is needed by this test and is not installed";
}

}  // namespace addon::testenv

// Ends the current test (or SetUp) unless the program at path can run: a failure under
// CI=true, a skip elsewhere.
#define ADDON_REQUIRE_TOOL(path)                                                                          \
  if (std::string addon_missing_tool = ::addon::testenv::MissingTool(path); addon_missing_tool.empty()) { \
  } else if (::addon::testenv::InCI())                                                                    \
    GTEST_FAIL() << addon_missing_tool << " (CI=true: every test must run)";                              \
  else                                                                                                    \
    GTEST_SKIP() << addon_missing_tool
