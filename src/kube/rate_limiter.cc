#include "kube/rate_limiter.h"

#include <algorithm>

namespace addon::kube {

RateLimiter::RateLimiter(double qps, int burst, base::Clock* clock)
    : qps_(qps),
      burst_(std::max(burst, 1)),
      clock_(clock != nullptr ? clock : &base::SystemClock()),
      tokens_(burst_),
      last_(clock_->Now()) {}

void RateLimiter::Refill() {
  base::Clock::TimePoint now = clock_->Now();
  if (now <= last_) return;
  double elapsed = std::chrono::duration<double>(now - last_).count();
  tokens_ = std::min(burst_, tokens_ + elapsed * qps_);
  last_ = now;
}

bool RateLimiter::TryAccept() {
  if (qps_ <= 0) return true;
  Refill();
  if (tokens_ < 1) return false;
  tokens_ -= 1;
  return true;
}

std::chrono::nanoseconds RateLimiter::Wait() {
  if (qps_ <= 0) return std::chrono::nanoseconds(0);
  Refill();
  tokens_ -= 1;
  if (tokens_ >= 0) return std::chrono::nanoseconds(0);
  // The token is reserved now (the count goes below zero) and becomes ours once the bucket
  // has refilled that far, so callers queue in order like Go's rate.Limiter.
  auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(-tokens_ / qps_));
  clock_->Sleep(wait);
  return wait;
}

}  // namespace addon::kube
