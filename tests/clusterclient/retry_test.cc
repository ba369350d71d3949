/*
 * Checks which errors make RetryOnConflict try again, how long it pauses and when it gives up. A
 * Script plays the attempt and counts its calls, while the fake clock records the requested sleeps
 * instead of waiting. Tests that use jitter pass a fixed random source, which makes the pauses
 * exact.
 */
#include "clusterclient/retry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "clusterclient/fake_clock.h"

namespace addon::clusterclient {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using testing::FakeClock;

base::Error Conflict() {
  base::Error err("Operation cannot be fulfilled on addonconfigs \"c\": the object has been modified");
  base::ApiStatus status;
  status.code = 409;
  status.reason = "Conflict";
  err.SetStatus(status);
  return err;
}

// An attempt that answers from a script, one error per call (empty: success).
struct Script {
  // Needs at least one entry: once the script runs out, the last answer is repeated.
  std::vector<base::Error> answers;
  int calls = 0;
  std::function<base::Error()> attempt() {
    return [this]() -> base::Error {
      base::Error answer = answers[calls < static_cast<int>(answers.size()) ? calls : answers.size() - 1];
      ++calls;
      return answer;
    };
  }
};

TEST(RetryOnConflictTest, ConflictsAreTriedAgainAfterAJitteredPause) {
  FakeClock clock;
  Script script{{Conflict(), Conflict(), base::Error()}};
  EXPECT_FALSE(RetryOnConflict(kDefaultRetry, clock, script.attempt(), [] { return 0.5; }));
  EXPECT_EQ(script.calls, 3);
  // 10 ms and half of the 10% jitter: 10.5 ms, which the clock rounds up.
  EXPECT_THAT(clock.sleeps(), ElementsAre(11ms, 11ms));
}

TEST(RetryOnConflictTest, GivesUpAfterFiveAttemptsWithTheLastConflict) {
  FakeClock clock;
  Script script{{Conflict()}};
  base::Error err = RetryOnConflict(kDefaultRetry, clock, script.attempt(), [] { return 0.0; });
  EXPECT_TRUE(base::IsConflict(err));
  EXPECT_EQ(script.calls, 5);
  // Five attempts have four pauses between them; none follows the last failure. Zero jitter leaves
  // the plain 10 ms.
  EXPECT_THAT(clock.sleeps(), ElementsAre(10ms, 10ms, 10ms, 10ms));
}

TEST(RetryOnConflictTest, OtherOutcomesEndAtOnce) {
  for (base::Error first : {base::Error(), base::Error("forbidden")}) {
    FakeClock clock;
    // The second answer would be reached only by a retry, which the call count rules out.
    Script script{{first, base::Error()}};
    base::Error err = RetryOnConflict(kDefaultRetry, clock, script.attempt());
    EXPECT_EQ(err.Text(), first.Text());
    EXPECT_EQ(script.calls, 1);
    EXPECT_TRUE(clock.sleeps().empty());
  }
}

TEST(RetryOnConflictTest, PausesGrowByTheFactor) {
  FakeClock clock;
  Script script{{Conflict()}};
  // Starting at 10 ms with factor 2 and no jitter, four attempts give three pauses: 10, 20 and 40
  // ms.
  const Backoff backoff{10ms, 2.0, 0.0, 4};
  EXPECT_TRUE(base::IsConflict(RetryOnConflict(backoff, clock, script.attempt())));
  EXPECT_THAT(clock.sleeps(), ElementsAre(10ms, 20ms, 40ms));
}

}  // namespace
}  // namespace addon::clusterclient
