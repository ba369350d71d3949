// Retrying a write that the API server refused because the object changed since it was read
// (409 Conflict), the way client-go's retry.RetryOnConflict does: the caller's attempt reads
// again and writes again, up to a fixed number of times, with a short jittered pause between
// attempts. What an attempt does after a conflict (read again, check that the change still
// makes sense) is the caller's; this only decides when to try again and how long to wait.
#pragma once

#include <chrono>
#include <functional>

#include "base/clock.h"
#include "base/error.h"

namespace addon::clusterclient {

// Pauses between attempts: the first pause is `duration`, each next one `factor` times the one
// before, each made longer by up to `jitter` times itself at random; `steps` attempts at most.
struct Backoff {
  std::chrono::nanoseconds duration{0};
  double factor = 1.0;
  double jitter = 0.0;
  int steps = 1;
};

// client-go's retry.DefaultRetry: 5 attempts, 10 ms apart, 10% jitter.
inline constexpr Backoff kDefaultRetry{std::chrono::milliseconds(10), 1.0, 0.1, 5};

// A number in [0, 1) for the jitter; tests pass a fixed one.
using RandomFraction = std::function<double()>;

// Runs attempt until it succeeds, fails with anything but a conflict, or has run backoff.steps
// times; returns its last error. The pauses go through clock; an interrupt during one ends the
// retries with the interrupt's error. random nullptr: a process-wide generator.
base::Error RetryOnConflict(const Backoff& backoff, base::Clock& clock, const std::function<base::Error()>& attempt,
                            const RandomFraction& random = nullptr);

}  // namespace addon::clusterclient
