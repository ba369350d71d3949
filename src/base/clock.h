// The time source of every wait (polls, the request rate limiter, cached token files),
// replaceable so that tests never sleep.
#pragma once

#include <chrono>

namespace addon::base {

class Clock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  virtual TimePoint Now() = 0;
  virtual void Sleep(std::chrono::nanoseconds d) = 0;
};

// The process's steady clock. Its sleeps last whole milliseconds (rounded up) and end early
// when an interrupt arrives, so that the waiting caller can stop.
Clock& SystemClock();

}  // namespace addon::base
