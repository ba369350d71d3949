#include "clusterclient/poller.h"

#include <algorithm>

#include "base/interrupt.h"
#include "base/strings.h"
#include "log/logger.h"

namespace addon::clusterclient {

namespace {

using TimePoint = std::chrono::steady_clock::time_point;

// The error a poll ends with when its time is up, worded like an expired context.
base::Error DeadlineExceeded() { return base::Error("context deadline exceeded"); }

// One attempt: true when the poll is over (done or failed); err carries the failure.
bool Attempt(const Condition& condition, base::Error& err) {
  base::Result<bool> r = condition();
  if (!r) {
    err = r.error();
    return true;
  }
  return *r;
}

// Sleeps d; with an observer in slices no longer than its tick interval, ticking after each,
// so that it can show that the wait goes on.
void SleepFor(base::Clock& clock, Duration d, PollObserver* observer) {
  if (observer == nullptr) {
    clock.Sleep(d);
    return;
  }
  const Duration slice = std::max(observer->TickInterval(), Duration(1));
  while (d > Duration::zero() && !base::Interrupted()) {
    const Duration step = std::min(d, slice);
    clock.Sleep(step);
    d -= step;
    observer->Tick();
  }
}

// The shared loop. The timer of the next attempt starts when the previous wait ended, before
// the attempt runs, so an attempt slower than the interval is followed by the next one at
// once. The deadline is looked at between attempts only: a running attempt is never cut.
base::Error Loop(base::Clock& clock, Duration interval, std::optional<Duration> timeout, const Condition& condition,
                 PollObserver* observer = nullptr) {
  const TimePoint start = clock.Now();
  const bool has_deadline = timeout.has_value();
  const TimePoint deadline = start + timeout.value_or(Duration::zero());
  TimePoint next = start + interval;
  base::Error err;
  if (Attempt(condition, err)) return err;
  for (;;) {
    TimePoint now = clock.Now();
    if (has_deadline && deadline <= next) {
      // Time runs out before the next attempt is due.
      if (deadline > now) SleepFor(clock, std::chrono::duration_cast<Duration>(deadline - now), observer);
      return DeadlineExceeded();
    }
    if (next > now) SleepFor(clock, std::chrono::duration_cast<Duration>(next - now), observer);
    if (base::Interrupted()) return base::InterruptedError();
    now = clock.Now();
    if (has_deadline && now >= deadline) return DeadlineExceeded();
    next = now + interval;
    if (Attempt(condition, err)) return err;
  }
}

}  // namespace

Poller::Poller(base::Clock* clock, PollObserver* observer)
    : clock_(clock != nullptr ? clock : &base::SystemClock()), observer_(observer) {}

base::Error Poller::PollImmediate(Duration interval, Duration timeout, const Condition& condition) const {
  return Loop(*clock_, interval, timeout, condition);
}

base::Error Poller::PollImmediateInfinite(Duration interval, const Condition& condition) const {
  return Loop(*clock_, interval, std::nullopt, condition);
}

base::Error Poller::PollGetter(Duration interval, Duration timeout, const std::function<base::Error()>& attempt,
                               PollObserver* observer) const {
  base::Error last;
  const Condition condition = [&]() -> base::Result<bool> {
    last = attempt();
    if (!last) return true;
    if (IsDeniedRequestError(last)) return base::Fail(last);
    log::V(6).Infof("%s, retrying", last.Text());
    return false;
  };
  base::Error err = Loop(*clock_, interval, timeout, condition, observer);
  if (!err) return base::Ok();
  // The caller wants to know why the getter failed, not that time ran out.
  return last ? last : err;
}

base::Error Poller::PollWatched(Duration interval, Duration timeout, const std::string& subject,
                                const std::string& goal, const WatchedAttempt& attempt) const {
  if (observer_ == nullptr) {
    return PollGetter(interval, timeout, [&]() {
      WaitState ignored;
      return attempt(ignored);
    });
  }
  observer_->WaitBegins(subject, goal, timeout);
  base::Error result = PollGetter(
      interval, timeout,
      [&]() {
        WaitState state;
        base::Error err = attempt(state);
        observer_->AttemptEnded(!err, state);
        return err;
      },
      observer_);
  observer_->WaitEnds(result);
  return result;
}

Poller NewPoller() { return Poller(&base::SystemClock()); }

bool IsDeniedRequestError(const base::Error& err) {
  if (!err) return false;
  return base::Contains(base::ToLower(err.Text()), "denied the request");
}

}  // namespace addon::clusterclient
