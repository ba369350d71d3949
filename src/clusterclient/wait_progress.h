// The progress of long waits on standard error: what the wait waits for, a line whenever what
// it sees changes, and a sign of life while nothing changes. On a terminal the sign of life is
// one line that is redrawn in place with a spinner (at most once a second) and cleared before
// anything else is written; elsewhere (logs, pipes) it is a plain line every ten seconds:
//
//   ClusterAddon ns1/prod-metrics: Ready=False ReconcileFailed: image pull back-off
//   still waiting for ClusterAddon ns1/prod-metrics to be ready: Ready=False ReconcileFailed (40s of 10m0s)
//   ClusterAddon ns1/prod-metrics: ready after 52s
//
// A wait whose first look finds what it waits for prints nothing.
#pragma once

#include <ostream>
#include <string>

#include "base/clock.h"
#include "clusterclient/poller.h"

namespace addon::clusterclient {

// Time between two plain "still waiting" lines.
inline constexpr Duration kHeartbeatInterval{10'000};
// Shortest time between two redraws of the live line.
inline constexpr Duration kRedrawInterval{1'000};

class WaitProgress final : public PollObserver {
 public:
  // terminal: out is a terminal columns wide (the live line is cut to fit, so that it never
  // wraps and can be redrawn in place).
  WaitProgress(std::ostream& out, base::Clock& clock, bool terminal, int columns = 80);

  void WaitBegins(const std::string& subject, const std::string& goal, Duration timeout) override;
  void AttemptEnded(bool done, const WaitState& state) override;
  void Tick() override;
  void WaitEnds(const base::Error& result) override;
  Duration TickInterval() const override { return terminal_ ? kRedrawInterval : kHeartbeatInterval / 10; }

  // Removes the live line, if one is shown, so that the next output starts on a clean line.
  void ClearLine();

 private:
  Duration Elapsed() const;
  void PrintLine(const std::string& line);
  void DrawLiveLine();
  std::string StateText(bool with_detail) const;

  std::ostream& out_;
  base::Clock& clock_;
  const bool terminal_;
  const int columns_;

  std::string subject_;
  std::string goal_;
  Duration timeout_{0};
  base::Clock::TimePoint start_{};
  base::Clock::TimePoint last_line_{};
  base::Clock::TimePoint last_draw_{};
  WaitState state_;
  bool waiting_ = false;  // an attempt has found the object not yet as wanted
  bool live_shown_ = false;
  int spinner_ = 0;
};

// Go's text of a duration, to the millisecond: "0s", "40s", "1m5s", "10m0s", "1.5s", "1h0m0s".
std::string DurationText(Duration d);

// True when the file descriptor is a terminal; its width in columns (80 when unknown).
bool IsTerminal(int fd);
int TerminalColumns(int fd);

}  // namespace addon::clusterclient
