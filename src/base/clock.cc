/*
 * Implements the process-wide clock as one function-local static, built on first use.
 */
#include "base/clock.h"

#include "base/interrupt.h"

namespace addon::base {

namespace {

class SteadyClock : public Clock {
 public:
  TimePoint Now() override { return std::chrono::steady_clock::now(); }
  void Sleep(std::chrono::nanoseconds d) override {
    if (d > std::chrono::nanoseconds::zero()) {
      // Rounding up makes a 1 ns wait last 1 ms; truncating would give 0.
      SleepUnlessInterrupted(std::chrono::ceil<std::chrono::milliseconds>(d));
    }
  }
};

}  // namespace

Clock& SystemClock() {
  static SteadyClock clock;
  return clock;
}

}  // namespace addon::base
