// A clock whose Sleep only moves its own time forward, so that polls run instantly.
#pragma once

#include <chrono>
#include <vector>

#include "clusterclient/poller.h"

namespace addon::clusterclient::testing {

class FakeClock : public base::Clock {
 public:
  std::chrono::steady_clock::time_point Now() override { return now_; }
  // Sleeps last whole milliseconds, rounded up, as the system clock's do.
  void Sleep(std::chrono::nanoseconds d) override {
    Duration ms = std::chrono::ceil<Duration>(d);
    sleeps_.push_back(ms);
    if (ms > Duration::zero()) now_ += ms;
  }
  // Moves time forward without a sleep, as a slow attempt does.
  void Advance(Duration d) { now_ += d; }
  // Time passed since the clock was made.
  Duration Elapsed() const {
    return std::chrono::duration_cast<Duration>(now_ - std::chrono::steady_clock::time_point{});
  }
  const std::vector<Duration>& sleeps() const { return sleeps_; }

 private:
  std::chrono::steady_clock::time_point now_{};
  std::vector<Duration> sleeps_;
};

}  // namespace addon::clusterclient::testing
