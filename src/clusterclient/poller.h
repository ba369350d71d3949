// Fixed-interval polling: an immediate first attempt, then one attempt per interval (no
// back-off, no jitter) until the condition is done, fails, or the time-out has passed. The
// time-out is tested between attempts only. Time comes from a base::Clock so that tests never
// sleep.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "base/clock.h"
#include "base/error.h"

namespace addon::clusterclient {

using Duration = std::chrono::milliseconds;

// Interval between attempts and total time allowed.
struct PollOptions {
  Duration interval{0};
  Duration timeout{0};
};

// A condition reports done (true), not done (false), or an error that ends the poll.
using Condition = std::function<base::Result<bool>()>;

class Poller {
 public:
  // nullptr = base::SystemClock().
  explicit Poller(base::Clock* clock = nullptr);

  // At the time-out the result is the deadline error "context deadline exceeded".
  base::Error PollImmediate(Duration interval, Duration timeout, const Condition& condition) const;
  base::Error PollImmediateInfinite(Duration interval, const Condition& condition) const;

  // Polls a getter until it succeeds. An error containing "denied the request" (any case)
  // ends the poll at once; other errors are logged at verbosity 6 ("<error>, retrying") and
  // retried. On failure the result is the getter's last error, not the deadline error.
  template <typename T>
  base::Result<T> PollImmediateWithGetter(Duration interval, Duration timeout,
                                          const std::function<base::Result<T>()>& getter) const;

  base::Clock& clock() const { return *clock_; }

 private:
  // The getter loop without the value: the getter stores its value itself.
  base::Error PollGetter(Duration interval, Duration timeout, const std::function<base::Error()>& attempt) const;

  base::Clock* clock_;
};

Poller NewPoller();

// True when the lower-cased text of a failure contains "denied the request".
bool IsDeniedRequestError(const base::Error& err);

template <typename T>
base::Result<T> Poller::PollImmediateWithGetter(Duration interval, Duration timeout,
                                                const std::function<base::Result<T>()>& getter) const {
  std::optional<T> value;
  base::Error err = PollGetter(interval, timeout, [&]() -> base::Error {
    base::Result<T> r = getter();
    if (!r) return r.error();
    value = std::move(*r);
    return base::Ok();
  });
  if (err) return base::Fail(err);
  return std::move(*value);
}

}  // namespace addon::clusterclient
