// Fixed-interval polling: an immediate first attempt, then one attempt per interval (no
// back-off, no jitter) until the condition is done, fails, or the time-out has passed. The
// time-out is tested between attempts only. Time comes from a base::Clock so that tests never
// sleep.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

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

// What one attempt of a watched wait saw of its object: a short summary ("Ready=False
// ReconcileFailed", "not found") and the detail behind it (a condition's message), either of
// which may be empty once the wait is done.
struct WaitState {
  std::string summary;
  std::string detail;
  bool operator==(const WaitState&) const = default;
};

// Follows the watched waits of a poller, so that the user can see what a long wait is waiting
// for. Every call happens on the polling thread, between attempts.
class PollObserver {
 public:
  virtual ~PollObserver() = default;
  // A wait begins: subject names the object ("ClusterAddon ns1/prod-metrics"), goal what it
  // waits for ("ready", "deleted"), timeout the time it is allowed.
  virtual void WaitBegins(const std::string& subject, const std::string& goal, Duration timeout) = 0;
  // An attempt ended: done, or still waiting in state.
  virtual void AttemptEnded(bool done, const WaitState& state) = 0;
  // Called at least once per TickInterval while the poller sleeps between attempts.
  virtual void Tick() = 0;
  // The wait is over; result is what the wait returns (empty on success).
  virtual void WaitEnds(const base::Error& result) = 0;
  // The longest sleep between two ticks.
  virtual Duration TickInterval() const { return Duration(1000); }
};

// One attempt of a watched wait: fills state with what it saw and returns the attempt's error
// (empty: the wait is over).
using WatchedAttempt = std::function<base::Error(WaitState& state)>;

class Poller {
 public:
  // nullptr = base::SystemClock(); observer may be null (nobody watches).
  explicit Poller(base::Clock* clock = nullptr, PollObserver* observer = nullptr);

  // At the time-out the result is the deadline error "context deadline exceeded".
  base::Error PollImmediate(Duration interval, Duration timeout, const Condition& condition) const;
  base::Error PollImmediateInfinite(Duration interval, const Condition& condition) const;

  // Polls a getter until it succeeds. An error containing "denied the request" (any case)
  // ends the poll at once; other errors are logged at verbosity 6 ("<error>, retrying") and
  // retried. On failure the result is the getter's last error, not the deadline error.
  template <typename T>
  base::Result<T> PollImmediateWithGetter(Duration interval, Duration timeout,
                                          const std::function<base::Result<T>()>& getter) const;

  // PollImmediateWithGetter for an attempt without value, which the observer (if any) watches:
  // it hears of the wait's subject and goal, of each attempt's state, and of the end.
  base::Error PollWatched(Duration interval, Duration timeout, const std::string& subject, const std::string& goal,
                          const WatchedAttempt& attempt) const;

  base::Clock& clock() const { return *clock_; }
  PollObserver* observer() const { return observer_; }

 private:
  // The getter loop without the value: the getter stores its value itself.
  base::Error PollGetter(Duration interval, Duration timeout, const std::function<base::Error()>& attempt,
                         PollObserver* observer = nullptr) const;

  base::Clock* clock_;
  PollObserver* observer_;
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
