// The client-side token bucket every REST client runs its requests through: it starts full
// with `burst` tokens, refills at `qps` tokens per second, and a request that finds it empty
// waits for its token rather than failing.
#pragma once

#include <chrono>

namespace addon::kube {

// Time source of the limiter, replaceable so that tests never sleep.
class Clock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  virtual TimePoint Now() = 0;
  virtual void Sleep(std::chrono::nanoseconds d) = 0;
};

// The process's steady clock with real sleeps.
Clock& SystemClock();

class RateLimiter {
 public:
  // qps <= 0 disables limiting. The clock must outlive the limiter; nullptr = SystemClock().
  RateLimiter(double qps, int burst, Clock* clock = nullptr);

  // Takes one token, sleeping until it is available; returns how long it waited.
  std::chrono::nanoseconds Wait();
  // Takes one token only if one is available now.
  bool TryAccept();

 private:
  void Refill();

  double qps_;
  double burst_;
  Clock* clock_;
  double tokens_;
  Clock::TimePoint last_;
};

}  // namespace addon::kube
