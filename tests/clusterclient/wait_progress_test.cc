// The progress of watched waits: what a user sees on standard error while a wait runs, on a
// terminal and elsewhere, with time from a fake clock.
#include "clusterclient/wait_progress.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "base/error.h"
#include "clusterclient/fake_clock.h"
#include "clusterclient/wait_state.h"

namespace addon::clusterclient {
namespace {

using namespace std::chrono_literals;
using ::testing::EndsWith;
using testing::FakeClock;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The expected outputs below spell this text out, so a change here must be made there as well.
constexpr char kSubject[] = "ClusterAddon ns1/prod-metrics";

// A watched wait whose attempts see the scripted states in turn and succeed after the last.
base::Error RunScript(const Poller& poller, Duration interval, Duration timeout, const std::vector<WaitState>& script,
                      bool ends_done = true) {
  // Captured by reference, which works because the poll runs to its end inside this call.
  size_t attempt = 0;
  return poller.PollWatched(interval, timeout, kSubject, "ready", [&](WaitState& state) -> base::Error {
    if (attempt < script.size()) {
      // The state is filled in before the attempt fails, because the progress output describes a
      // failed attempt by it.
      state = script[attempt++];
      return base::Error("not yet");
    }
    if (!ends_done) {
      // Repeats the last state until the timeout. The script must not be empty here, since back()
      // on an empty vector is undefined.
      state = script.back();
      return base::Error("not yet");
    }
    return base::Ok();
  });
}

TEST(WaitProgressTest, PlainLinesOnChangeAndAHeartbeatEveryTenSeconds) {
  FakeClock clock;
  std::ostringstream out;
  WaitProgress progress(out, clock, /*terminal=*/false);
  Poller poller(&clock, &progress);
  // Both states have the same summary and differ only in the detail, so the test shows that a new
  // detail alone counts as a change.
  const WaitState pulling{"Ready=False ReconcileFailed", "image pull back-off"};
  const WaitState crashing{"Ready=False ReconcileFailed", "crash loop"};
  // The attempts at 0, 10 and 20 s see the first state, the one at 30 s sees the crash loop and
  // the one at 40 s succeeds.
  ASSERT_FALSE(RunScript(poller, 10s, 1min, {pulling, pulling, pulling, crashing}));
  // The heartbeat due at 30 s falls in the pause before that attempt, so it precedes the crash
  // loop line and still carries the old state. Heartbeats give the summary without the detail.
  EXPECT_EQ(out.str(),
            "ClusterAddon ns1/prod-metrics: Ready=False ReconcileFailed: image pull back-off\n"
            "still waiting for ClusterAddon ns1/prod-metrics to be ready: Ready=False ReconcileFailed (10s of 1m0s)\n"
            "still waiting for ClusterAddon ns1/prod-metrics to be ready: Ready=False ReconcileFailed (20s of 1m0s)\n"
            "still waiting for ClusterAddon ns1/prod-metrics to be ready: Ready=False ReconcileFailed (30s of 1m0s)\n"
            "ClusterAddon ns1/prod-metrics: Ready=False ReconcileFailed: crash loop\n"
            "still waiting for ClusterAddon ns1/prod-metrics to be ready: Ready=False ReconcileFailed (40s of 1m0s)\n"
            "ClusterAddon ns1/prod-metrics: ready after 40s\n");
  // The poll kept its rhythm: the observer's ticks only cut the sleeps into seconds.
  EXPECT_EQ(clock.Elapsed(), 40s);
}

TEST(WaitProgressTest, HeartbeatCountsFromTheLastLine) {
  FakeClock clock;
  std::ostringstream out;
  WaitProgress progress(out, clock, false);
  Poller poller(&clock, &progress);
  // A state that changes every 7 s leaves no ten quiet seconds for a heartbeat.
  ASSERT_FALSE(RunScript(poller, 7s, 1min, {{"a", ""}, {"b", ""}, {"c", ""}}));
  // Lines appear at 0, 7 and 14 s and success comes at 21 s, so no gap exceeds 7 s. Counted from
  // the start of the wait, a heartbeat would have been due at 10 s.
  EXPECT_THAT(out.str(), Not(HasSubstr("still waiting")));
  EXPECT_EQ(out.str(),
            "ClusterAddon ns1/prod-metrics: a\nClusterAddon ns1/prod-metrics: b\nClusterAddon ns1/prod-metrics: c\n"
            "ClusterAddon ns1/prod-metrics: ready after 21s\n");
}

TEST(WaitProgressTest, QuickSuccessPrintsNothing) {
  FakeClock clock;
  std::ostringstream out;
  WaitProgress progress(out, clock, false);
  Poller poller(&clock, &progress);
  // An empty script succeeds on the first attempt. With no state line printed before it, the
  // closing "ready after" line is left out too.
  ASSERT_FALSE(RunScript(poller, 10s, 1min, {}));
  EXPECT_EQ(out.str(), "");
}

TEST(WaitProgressTest, TimeoutEndsWithTheLastStateAndTheWaitsOwnError) {
  FakeClock clock;
  std::ostringstream out;
  WaitProgress progress(out, clock, false);
  Poller poller(&clock, &progress);
  // Attempts run at 0, 10 and 20 s, and the timeout cuts the last pause at 25 s. That is only 5 s
  // after the second heartbeat, so no third one appears.
  base::Error err = RunScript(poller, 10s, 25s, {{"Ready=False NotReady", "quota exceeded"}}, /*ends_done=*/false);
  EXPECT_EQ(err.Text(), "not yet");
  EXPECT_EQ(out.str(),
            "ClusterAddon ns1/prod-metrics: Ready=False NotReady: quota exceeded\n"
            "still waiting for ClusterAddon ns1/prod-metrics to be ready: Ready=False NotReady (10s of 25s)\n"
            "still waiting for ClusterAddon ns1/prod-metrics to be ready: Ready=False NotReady (20s of 25s)\n"
            "gave up waiting for ClusterAddon ns1/prod-metrics to be ready after 25s: Ready=False NotReady: "
            "quota exceeded\n");
}

// On a terminal: one line redrawn in place, at most once a second, cleared before any other
// line and at the end, and never wider than the terminal.
TEST(WaitProgressTest, TerminalRedrawsOneLiveLineAndClearsIt) {
  FakeClock clock;
  std::ostringstream out;
  // The observer is driven by hand here, without a Poller, so time passes only through Advance. A
  // width of 200 leaves the line uncut.
  WaitProgress progress(out, clock, /*terminal=*/true, 200);
  progress.WaitBegins(kSubject, "ready", 10min);
  progress.AttemptEnded(false, {"Ready=False NotReady", "quota exceeded"});
  EXPECT_EQ(out.str(), "ClusterAddon ns1/prod-metrics: Ready=False NotReady: quota exceeded\n");
  // Emptying the stream after a check lets the next one see only what was written since.
  out.str("");

  progress.Tick();  // the first tick shows the line at once
  EXPECT_EQ(out.str(),
            "\r| waiting for ClusterAddon ns1/prod-metrics to be ready: Ready=False NotReady (0s of 10m0s)\x1b[K");
  out.str("");
  clock.Advance(500ms);
  progress.Tick();
  EXPECT_EQ(out.str(), "") << "redrawn within a second";
  // Now 1.2 s after the first drawing, the line is due again: the spinner moves on one step and
  // the elapsed time is shown in whole seconds.
  clock.Advance(700ms);
  progress.Tick();
  EXPECT_EQ(out.str(),
            "\r/ waiting for ClusterAddon ns1/prod-metrics to be ready: Ready=False NotReady (1s of 10m0s)\x1b[K");
  out.str("");

  // Other output (a log line through the logger's hook) finds a clean line.
  progress.ClearLine();
  // The second call adds nothing, because no live line is left to clear; the output holds a single
  // clear sequence.
  progress.ClearLine();
  EXPECT_EQ(out.str(), "\r\x1b[K");
  out.str("");

  // The clock has not moved since the last drawing, yet this tick draws again because the line was
  // cleared. The next state line must therefore clear it first.
  progress.Tick();
  out.str("");
  progress.AttemptEnded(false, {"Ready=True", ""});
  EXPECT_EQ(out.str(), "\r\x1b[KClusterAddon ns1/prod-metrics: Ready=True\n");
  out.str("");
  progress.Tick();
  // On a terminal a successful end only clears the live line. No newline is written, so no "ready
  // after" line stays behind.
  progress.WaitEnds(base::Ok());
  // This is the fourth drawing, so the spinner has gone through its first three frames and shows
  // the backslash.
  EXPECT_THAT(out.str(), StartsWith("\r\\ waiting for"));
  EXPECT_THAT(out.str(), EndsWith("\x1b[K\r\x1b[K"));
  EXPECT_THAT(out.str(), Not(HasSubstr("\n")));
}

TEST(WaitProgressTest, TerminalLineIsCutToTheWidth) {
  FakeClock clock;
  std::ostringstream out;
  WaitProgress progress(out, clock, true, 40);
  progress.WaitBegins(kSubject, "deleted", 10min);
  progress.AttemptEnded(false, {"being deleted", "held by finalizer example.com/cleanup"});
  out.str("");
  progress.Tick();
  const std::string drawn = out.str();
  ASSERT_THAT(drawn, StartsWith("\r"));
  ASSERT_THAT(drawn, EndsWith("\x1b[K"));
  // Strips the leading carriage return and the three bytes of the closing erase sequence, four
  // bytes in all.
  const std::string line = drawn.substr(1, drawn.size() - 4);
  EXPECT_EQ(line, "| waiting for ClusterAddon ns1/prod-...");
  // 36 characters of text and three dots make 39, one less than the width of 40.
  EXPECT_EQ(line.size(), 39u);
}

// The conditions come from the server: whatever they hold, each line stays one line and the
// terminal's title, screen and cursor are left alone.
TEST(WaitProgressTest, ControlCharactersFromTheServerAreShownAsEscapes) {
  const WaitState hostile{"Ready=False \x1b]0;TITLE\x07", "\x1b[2J\r\nfake line \u202Eevil\t\u009B1A"};
  const std::string summary = R"(Ready=False \x1b]0;TITLE\x07)";
  const std::string detail = R"(\x1b[2J\x0d\x0afake line \u202eevil\x09\u009b1A)";
  FakeClock clock;
  std::ostringstream plain;
  WaitProgress lines(plain, clock, /*terminal=*/false);
  lines.WaitBegins(kSubject, "ready", 1min);
  lines.AttemptEnded(false, hostile);
  // Ten quiet seconds make the heartbeat due, so the escaping is checked in the state line, the
  // heartbeat and the closing line.
  clock.Advance(10s);
  lines.Tick();
  lines.WaitEnds(base::Error("not yet"));
  EXPECT_EQ(plain.str(), "ClusterAddon ns1/prod-metrics: " + summary + ": " + detail +
                             "\n"
                             "still waiting for ClusterAddon ns1/prod-metrics to be ready: " +
                             summary +
                             " (10s of 1m0s)\n"
                             "gave up waiting for ClusterAddon ns1/prod-metrics to be ready after 10s: " +
                             summary + ": " + detail + "\n");

  std::ostringstream terminal;
  WaitProgress live(terminal, clock, /*terminal=*/true, 200);
  // The shared clock already stands at 10 s, but the line below reads 0s because elapsed time
  // counts from this call.
  live.WaitBegins(kSubject, "ready", 10min);
  live.AttemptEnded(false, {"Ready=False \x1b[2J", "x"});
  terminal.str("");
  live.Tick();
  EXPECT_EQ(terminal.str(),
            "\r| waiting for ClusterAddon ns1/prod-metrics to be ready: Ready=False \\x1b[2J (0s of 10m0s)\x1b[K");
}

TEST(WaitProgressTest, DurationTextIsGos) {
  // Zero units after the largest one are kept, as in 1h0m0s. 3723 s is 3600 + 120 + 3, hence
  // 1h2m3s.
  const std::vector<std::pair<Duration, std::string>> cases = {
      {0ms, "0s"},      {250ms, "250ms"}, {40s, "40s"},   {65s, "1m5s"},
      {10min, "10m0s"}, {1500ms, "1.5s"}, {1h, "1h0m0s"}, {3723s, "1h2m3s"},
  };
  for (const auto& [d, text] : cases) EXPECT_EQ(DurationText(d), text) << d.count();
}

TEST(WaitStateTest, ReadinessAndDeletionStatesFromTheServersObject) {
  using codec::Json;
  EXPECT_EQ(ReadinessState(Json::parse(R"({"status":{}})")), (WaitState{"no conditions reported yet", ""}));
  // Conditions are listed in the server's order. A true one loses its reason, and the detail holds
  // the message of the false Ready condition, not that of Reconciled or Synced.
  EXPECT_EQ(ReadinessState(Json::parse(R"({"status":{"conditions":[
      {"type":"Reconciled","status":"True","reason":"Done","message":"fine"},
      {"type":"Ready","status":"False","reason":"ReconcileFailed","message":"image pull back-off"},
      {"type":"Synced","status":"Unknown","message":"later"}]}})")),
            (WaitState{"Reconciled=True, Ready=False ReconcileFailed, Synced=Unknown", "image pull back-off"}));
  // Whatever the server sends, the description is made of what makes sense in it.
  EXPECT_EQ(ReadinessState(Json::parse(R"({"status":{"conditions":[7,{"type":3},{"type":"Ready"}]}})")),
            (WaitState{"Ready=Unknown", ""}));
  // A document that is not even an object reads like one without conditions.
  EXPECT_EQ(ReadinessState(Json::parse(R"([1,2])")), (WaitState{"no conditions reported yet", ""}));

  EXPECT_EQ(DeletionState(Json::parse(R"({"metadata":{"name":"x"}})")), (WaitState{"still present", ""}));
  // The deletion timestamp is what turns "still present" into "being deleted". The number among
  // the finalizers is skipped and the two strings are joined.
  EXPECT_EQ(DeletionState(Json::parse(
                R"({"metadata":{"deletionTimestamp":"2026-12-15T10:00:00Z","finalizers":["a/b",1,"c/d"]}})")),
            (WaitState{"being deleted", "held by finalizer a/b, c/d"}));

  EXPECT_EQ(ReadFailureState(base::Error("connection refused")), (WaitState{"read failed", "connection refused"}));
  EXPECT_EQ(WaitSubject("AddonInstall", "metrics-prod", "ns1"), "AddonInstall ns1/metrics-prod");
  // An empty namespace drops the slash along with the prefix.
  EXPECT_EQ(WaitSubject("AddonRepository", "r", ""), "AddonRepository r");
}

}  // namespace
}  // namespace addon::clusterclient
