/*
 * Pins how a poll spaces its attempts, when it stops and which error it returns. The tests drive a
 * Poller on a fake clock, so pauses cost no real time and elapsed times can be compared exactly.
 * Plain polls take their condition from a Recorder, which notes when an attempt starts, spends
 * scripted time on the clock and answers by attempt index. The getter polls use lambdas that count
 * their calls, under a fixture that captures the process log.
 */
#include "clusterclient/poller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "clusterclient/fake_clock.h"
#include "log/logger.h"

namespace addon::clusterclient {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using testing::FakeClock;
using ::testing::HasSubstr;
using ::testing::Not;

// A condition that records the (fake) time of each attempt and answers from a script.
struct Recorder {
  explicit Recorder(FakeClock& c) : clock(c) {}

  FakeClock& clock;
  std::vector<Duration> times;
  int done_at = -1;  // attempt index that reports done; -1: never
  int fail_at = -1;  // attempt index that reports an error
  Duration work{0};  // time each attempt takes

  // The returned callable holds a pointer to this Recorder, so the Recorder must stay in place and
  // outlive the poll.
  Condition condition() {
    return [this]() -> base::Result<bool> {
      times.push_back(clock.Elapsed());
      int index = static_cast<int>(times.size()) - 1;
      // The start time is stored before the work is spent, and a failing or finishing attempt
      // takes its time too.
      clock.Advance(work);
      if (index == fail_at) return base::Fail(base::Error("boom"));
      return index == done_at;
    };
  }
};

TEST(PollImmediateTest, FirstAttemptIsImmediateThenOnePerInterval) {
  FakeClock clock;
  Poller poller(&clock);
  Recorder r(clock);
  r.done_at = 2;
  EXPECT_FALSE(poller.PollImmediate(1s, 10s, r.condition()));
  // Index 2 is the third attempt, reached after two pauses of 1 s.
  EXPECT_THAT(r.times, ElementsAre(0s, 1s, 2s));
}

TEST(PollImmediateTest, TimeoutGivesDeadlineErrorAfterAttemptsWithinTheTime) {
  FakeClock clock;
  Poller poller(&clock);
  Recorder r(clock);
  base::Error err = poller.PollImmediate(1s, 3s, r.condition());
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text(), "context deadline exceeded");
  // Tried at once and then once a second until three seconds have passed.
  EXPECT_THAT(r.times, ElementsAre(0s, 1s, 2s));
  // The pause after the attempt at 2 s uses up the timeout, and no fourth attempt is made at 3 s.
  EXPECT_EQ(clock.Elapsed(), 3s);
}

TEST(PollImmediateTest, ZeroOrNegativeTimeoutStillMakesOneAttempt) {
  for (Duration timeout : {Duration(0), Duration(-5000)}) {
    FakeClock clock;
    Poller poller(&clock);
    Recorder r(clock);
    base::Error err = poller.PollImmediate(1s, timeout, r.condition());
    EXPECT_EQ(err.Text(), "context deadline exceeded") << timeout.count();
    EXPECT_EQ(r.times.size(), 1u) << timeout.count();
    EXPECT_EQ(clock.Elapsed(), 0s) << timeout.count();
  }
}

TEST(PollImmediateTest, ConditionErrorEndsThePollAtOnce) {
  FakeClock clock;
  Poller poller(&clock);
  Recorder r(clock);
  r.fail_at = 1;
  EXPECT_EQ(poller.PollImmediate(1s, 100s, r.condition()).Text(), "boom");
  EXPECT_EQ(r.times.size(), 2u);
}

TEST(PollImmediateTest, SlowAttemptsAreFollowedAtOnceAndTimeoutIsTestedBetweenAttempts) {
  FakeClock clock;
  Poller poller(&clock);
  Recorder r(clock);
  // An attempt outlasts the 1 s interval, so the next one starts without a pause: at 0, 2.5 and 5
  // s, with the last ending at 7.5 s.
  r.work = 2500ms;
  base::Error err = poller.PollImmediate(1s, 6s, r.condition());
  EXPECT_EQ(err.Text(), "context deadline exceeded");
  // The attempt started at 5 s runs past the 6 s deadline; it is not cut short.
  EXPECT_THAT(r.times, ElementsAre(0ms, 2500ms, 5000ms));
  EXPECT_EQ(clock.Elapsed(), 7500ms);
}

TEST(PollImmediateTest, InfinitePollRunsUntilDone) {
  FakeClock clock;
  Poller poller(&clock);
  Recorder r(clock);
  r.done_at = 500;
  EXPECT_FALSE(poller.PollImmediateInfinite(10s, r.condition()));
  EXPECT_EQ(r.times.size(), 501u);
  // 501 attempts have 500 pauses between them, and 500 times 10 s is 5000 s.
  EXPECT_EQ(clock.Elapsed(), 5000s);
}

class PollWithGetterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log::ProcessWriter().SetConsole(&out_, &err_);
    log::SetVerbosity(6);
  }
  // The log writer is shared by the whole process, so it must let go of the fixture's streams
  // before they are destroyed.
  void TearDown() override {
    log::SetVerbosity(0);
    log::ProcessWriter().SetConsole(nullptr, nullptr);
  }
  std::ostringstream out_;
  std::ostringstream err_;
};

TEST_F(PollWithGetterTest, ReturnsTheValueOnceTheGetterSucceeds) {
  FakeClock clock;
  Poller poller(&clock);
  int calls = 0;
  base::Result<std::string> r =
      poller.PollImmediateWithGetter<std::string>(2s, 60s, [&]() -> base::Result<std::string> {
        if (++calls < 3) return base::Fail(base::Error("not yet " + std::to_string(calls)));
        return std::string("value");
      });
  ASSERT_TRUE(r.has_value()) << r.error().Text();
  EXPECT_EQ(*r, "value");
  EXPECT_EQ(calls, 3);
  // Calls 1 and 2 fail at 0 s and 2 s; call 3 succeeds at 4 s.
  EXPECT_EQ(clock.Elapsed(), 4s);
  // Every retried error is logged at verbosity 6.
  EXPECT_THAT(err_.str(), HasSubstr("not yet 1, retrying"));
  EXPECT_THAT(err_.str(), HasSubstr("not yet 2, retrying"));
}

TEST_F(PollWithGetterTest, TimeoutGivesTheGettersLastErrorNotTheDeadline) {
  FakeClock clock;
  Poller poller(&clock);
  int calls = 0;
  base::Result<int> r = poller.PollImmediateWithGetter<int>(
      10s, 30s, [&]() -> base::Result<int> { return base::Fail(base::Error("attempt " + std::to_string(++calls))); });
  ASSERT_FALSE(r.has_value());
  // Attempts run at 0, 10 and 20 s. The 30 s timeout comes before a fourth, so the third error is
  // the one returned.
  EXPECT_EQ(r.error().Text(), "attempt 3");
  EXPECT_EQ(calls, 3);
}

TEST_F(PollWithGetterTest, DeniedRequestEndsThePollAfterOneAttempt) {
  FakeClock clock;
  Poller poller(&clock);
  int calls = 0;
  // The capitals and the outer wrapping check that a denial is recognised in any case and behind a
  // prefix.
  base::Error denied = base::Wrap(base::Error("admission webhook \"vaddon.example.com\" Denied The Request: not now"),
                                  "error reading x");
  base::Result<int> r = poller.PollImmediateWithGetter<int>(10s, 600s, [&]() -> base::Result<int> {
    ++calls;
    return base::Fail(denied);
  });
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Text(), denied.Text());
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(clock.Elapsed(), 0s);
  EXPECT_THAT(err_.str(), Not(HasSubstr("retrying")));
}

TEST_F(PollWithGetterTest, RetryLinesNeedVerbositySix) {
  // Replaces the 6 set by the fixture; TearDown puts the level back to 0.
  log::SetVerbosity(5);
  FakeClock clock;
  Poller poller(&clock);
  int calls = 0;
  auto r = poller.PollImmediateWithGetter<int>(1s, 5s, [&]() -> base::Result<int> {
    if (++calls == 1) return base::Fail(base::Error("first"));
    return 7;
  });
  ASSERT_TRUE(r.has_value());
  EXPECT_THAT(err_.str(), Not(HasSubstr("retrying")));
}

TEST(IsDeniedRequestErrorTest, MatchesTheWebhookWordingInAnyCase) {
  struct Case {
    base::Error err;
    bool denied;
  };
  // The matching texts share a webhook that denied the request. The bare words "request denied", a
  // forbidden answer and an empty error do not match.
  std::vector<Case> cases = {
      {base::Error(), false},
      {base::Error("admission webhook \"a\" denied the request: no"), true},
      {base::Error("ADMISSION WEBHOOK \"A\" DENIED THE REQUEST WITHOUT EXPLANATION"), true},
      {base::Wrap(base::Error("webhook denied the request"), "error while creating object"), true},
      {base::Error("request denied"), false},
      {base::Error("secrets \"x\" is forbidden: User \"u\" cannot get resource"), false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsDeniedRequestError(c.err), c.denied) << c.err.Text();
}

TEST(PollerTest, DefaultPollerUsesTheSystemClock) {
  EXPECT_EQ(&NewPoller().clock(), &base::SystemClock());
  EXPECT_EQ(&Poller().clock(), &base::SystemClock());
}

}  // namespace
}  // namespace addon::clusterclient
