#include "kube/rate_limiter.h"

#include <gtest/gtest.h>

namespace addon::kube {
namespace {

using namespace std::chrono_literals;

class FakeClock : public base::Clock {
 public:
  TimePoint Now() override { return now; }
  void Sleep(std::chrono::nanoseconds d) override {
    slept += d;
    now += d;
  }
  TimePoint now{};
  std::chrono::nanoseconds slept{0};
};

TEST(RateLimiter, BurstThenSteadyRate) {
  FakeClock clock;
  RateLimiter limiter(200, 200, &clock);
  for (int i = 0; i < 200; ++i) ASSERT_EQ(limiter.Wait(), 0ns) << i;
  EXPECT_EQ(clock.slept, 0ns);
  // The bucket is empty: each further request waits 1/200 s for its token.
  EXPECT_EQ(limiter.Wait(), 5ms);
  EXPECT_EQ(limiter.Wait(), 5ms);
  EXPECT_EQ(clock.slept, 10ms);
  // 400 more requests at full speed take two seconds of (fake) time.
  for (int i = 0; i < 400; ++i) limiter.Wait();
  EXPECT_NEAR(std::chrono::duration<double>(clock.slept).count(), 2.01, 1e-6);
}

TEST(RateLimiter, RefillsWhileIdleUpToBurst) {
  FakeClock clock;
  RateLimiter limiter(200, 200, &clock);
  for (int i = 0; i < 200; ++i) limiter.Wait();
  EXPECT_FALSE(limiter.TryAccept());
  clock.now += 50ms;  // ten tokens
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(limiter.TryAccept()) << i;
  EXPECT_FALSE(limiter.TryAccept());
  clock.now += 1h;  // never more than the burst
  for (int i = 0; i < 200; ++i) EXPECT_TRUE(limiter.TryAccept()) << i;
  EXPECT_FALSE(limiter.TryAccept());
}

TEST(RateLimiter, NonPositiveRateDoesNotLimit) {
  FakeClock clock;
  RateLimiter limiter(-1, 1, &clock);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(limiter.Wait(), 0ns);
}

}  // namespace
}  // namespace addon::kube
