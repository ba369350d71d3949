/*
 * Repeats an attempt while it fails with a conflict, sleeping a jittered pause in between that is
 * scaled by a factor each time. Success or another error returns at once, an interrupt is noticed
 * after a sleep, and the last conflict is returned when the steps run out.
 */
#include "clusterclient/retry.h"

#include <mutex>
#include <random>

#include "base/interrupt.h"

namespace addon::clusterclient {

namespace {

double ProcessRandomFraction() {
  static std::mutex mutex;
  static std::mt19937_64 engine{std::random_device{}()};
  std::lock_guard<std::mutex> lock(mutex);
  return std::uniform_real_distribution<double>(0.0, 1.0)(engine);
}

}  // namespace

base::Error RetryOnConflict(const Backoff& backoff, base::Clock& clock, const std::function<base::Error()>& attempt,
                            const RandomFraction& random) {
  std::chrono::nanoseconds pause = backoff.duration;
  base::Error err;
  // The second test guarantees one attempt even when steps is zero.
  for (int step = 0; step < backoff.steps || step == 0; ++step) {
    if (step > 0) {
      std::chrono::nanoseconds jittered = pause;
      if (backoff.jitter > 0) {
        const double fraction = random ? random() : ProcessRandomFraction();
        // A 10 ms pause with jitter 0.5 and fraction 0.4 sleeps 12 ms; the next pause is still
        // scaled from 10.
        jittered += std::chrono::nanoseconds(static_cast<long long>(fraction * backoff.jitter * pause.count()));
      }
      clock.Sleep(jittered);
      if (base::Interrupted()) return base::InterruptedError();
      pause = std::chrono::nanoseconds(static_cast<long long>(pause.count() * backoff.factor));
    }
    err = attempt();
    if (!err || !base::IsConflict(err)) return err;
  }
  return err;
}

}  // namespace addon::clusterclient
