#include "clusterclient/poller.h"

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

// The shared loop. The timer of the next attempt starts when the previous wait ended, before
// the attempt runs, so an attempt slower than the interval is followed by the next one at
// once. The deadline is looked at between attempts only: a running attempt is never cut.
base::Error Loop(base::Clock& clock, Duration interval, std::optional<Duration> timeout, const Condition& condition) {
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
      if (deadline > now) clock.Sleep(std::chrono::duration_cast<Duration>(deadline - now));
      return DeadlineExceeded();
    }
    if (next > now) clock.Sleep(std::chrono::duration_cast<Duration>(next - now));
    if (base::Interrupted()) return base::InterruptedError();
    now = clock.Now();
    if (has_deadline && now >= deadline) return DeadlineExceeded();
    next = now + interval;
    if (Attempt(condition, err)) return err;
  }
}

}  // namespace

Poller::Poller(base::Clock* clock) : clock_(clock != nullptr ? clock : &base::SystemClock()) {}

base::Error Poller::PollImmediate(Duration interval, Duration timeout, const Condition& condition) const {
  return Loop(*clock_, interval, timeout, condition);
}

base::Error Poller::PollImmediateInfinite(Duration interval, const Condition& condition) const {
  return Loop(*clock_, interval, std::nullopt, condition);
}

base::Error Poller::PollGetter(Duration interval, Duration timeout, const std::function<base::Error()>& attempt) const {
  base::Error last;
  base::Error err = PollImmediate(interval, timeout, [&]() -> base::Result<bool> {
    last = attempt();
    if (!last) return true;
    if (IsDeniedRequestError(last)) return base::Fail(last);
    log::V(6).Infof("%s, retrying", last.Text());
    return false;
  });
  if (!err) return base::Ok();
  // The caller wants to know why the getter failed, not that time ran out.
  return last ? last : err;
}

Poller NewPoller() { return Poller(&base::SystemClock()); }

bool IsDeniedRequestError(const base::Error& err) {
  if (!err) return false;
  return base::Contains(base::ToLower(err.Text()), "denied the request");
}

}  // namespace addon::clusterclient
