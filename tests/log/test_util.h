// Shared fixture pieces for the log tests: a fixed clock, a known time zone and a scratch
// folder.
#pragma once

#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "base/files.h"
#include "log/header.h"

namespace addon::log::testing {

// 2024-03-05 07:08:09.012345 UTC.
inline TimePoint FixedTime() {
  using namespace std::chrono;
  return TimePoint(seconds(1709622489) + microseconds(12345));
}

// Sets the time zone (TZ) while alive; the zone before comes back at the end.
class ScopedTimeZone {
 public:
  ScopedTimeZone() {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
  }
  ~ScopedTimeZone() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;
  void Set(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

class ScratchDir {
 public:
  ScratchDir() {
    std::string templ = ::testing::TempDir() + "logtest.XXXXXX";
    path_ = mkdtemp(templ.data());
  }
  ~ScratchDir() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::string Slurp(const std::string& path) {
  auto data = base::ReadFile(path);
  return data ? *data : std::string("<missing>");
}

}  // namespace addon::log::testing
