// The client-side token bucket every REST client runs its requests through: it starts full
// with `burst` tokens, refills at `qps` tokens per second, and a request that finds it empty
// waits for its token rather than failing.
#pragma once

#include <chrono>

#include "base/clock.h"

namespace addon::kube {

class RateLimiter {
 public:
  // qps <= 0 disables limiting. The clock must outlive the limiter; nullptr =
  // base::SystemClock().
  RateLimiter(double qps, int burst, base::Clock* clock = nullptr);

  // Takes one token, sleeping until it is available; returns how long it waited.
  std::chrono::nanoseconds Wait();
  // Takes one token only if one is available now.
  bool TryAccept();

 private:
  void Refill();

  double qps_;
  double burst_;
  base::Clock* clock_;
  double tokens_;
  base::Clock::TimePoint last_;
};

}  // namespace addon::kube
