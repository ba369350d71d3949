// A clock of the calling thread's CPU time, for tests that bound how much work an operation
// does: unlike the wall clock it does not count the time other processes run on a busy machine
// (the tests run several at once).
//
// Instrumented builds (AddressSanitizer, UndefinedBehaviorSanitizer) run several times slower, so
// a bound measured on a normal build means nothing there: tests check kUnderSanitizer and skip
// their bound, keeping the rest of the test.
#pragma once

#include <time.h>

#include <chrono>

namespace addon::testenv {

#if defined(ADDON_SANITIZED) || defined(__SANITIZE_ADDRESS__)
inline constexpr bool kUnderSanitizer = true;
#elif defined(__has_feature)
inline constexpr bool kUnderSanitizer = __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer);
#else
inline constexpr bool kUnderSanitizer = false;
#endif

struct ThreadCPUClock {
  using duration = std::chrono::nanoseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<ThreadCPUClock>;
  static constexpr bool is_steady = true;

  static time_point now() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return time_point(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
  }
};

}  // namespace addon::testenv
