#include "clusterclient/wait_progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include "base/format.h"
#include "base/interrupt.h"
#include "base/terminal_text.h"

namespace addon::clusterclient {

namespace {

// Plain ASCII, so that any terminal and any locale shows it.
constexpr char kSpinner[] = {'|', '/', '-', '\\'};

// Erases the current terminal line and returns to its start.
constexpr char kEraseLine[] = "\r\x1b[K";

}  // namespace

WaitProgress::WaitProgress(std::ostream& out, base::Clock& clock, bool terminal, int columns)
    : out_(out), clock_(clock), terminal_(terminal), columns_(columns > 1 ? columns : 80) {}

void WaitProgress::WaitBegins(const std::string& subject, const std::string& goal, Duration timeout) {
  ClearLine();
  subject_ = subject;
  goal_ = goal;
  // A wait that gets what is left of a larger time-out has an odd number of milliseconds;
  // whole seconds read better and say the same.
  timeout_ = timeout >= Duration(1000) ? std::chrono::round<std::chrono::seconds>(timeout) : timeout;
  start_ = clock_.Now();
  last_line_ = start_;
  last_draw_ = start_;
  state_ = {};
  waiting_ = false;
  spinner_ = 0;
}

void WaitProgress::AttemptEnded(bool done, const WaitState& state) {
  if (done) {
    if (waiting_)
      PrintLine(base::Sprintf("%s: %s after %s", subject_, goal_,
                              DurationText(std::chrono::floor<std::chrono::seconds>(Elapsed()))));
    waiting_ = false;
    return;
  }
  const bool changed = !waiting_ || state != state_;
  waiting_ = true;
  state_ = state;
  if (changed) PrintLine(subject_ + ": " + StateText(true));
}

void WaitProgress::Tick() {
  if (!waiting_) return;
  const base::Clock::TimePoint now = clock_.Now();
  if (terminal_) {
    if (now - last_draw_ >= kRedrawInterval || !live_shown_) DrawLiveLine();
    return;
  }
  if (now - last_line_ >= kHeartbeatInterval) {
    PrintLine(base::Sprintf("still waiting for %s to be %s: %s (%s of %s)", subject_, goal_, StateText(false),
                            DurationText(std::chrono::floor<std::chrono::seconds>(Elapsed())), DurationText(timeout_)));
  }
}

void WaitProgress::WaitEnds(const base::Error& result) {
  ClearLine();
  // An interrupt has a line of its own; a refused request says enough in the error.
  if (result && waiting_ && !base::Interrupted()) {
    PrintLine(base::Sprintf("gave up waiting for %s to be %s after %s: %s", subject_, goal_,
                            DurationText(std::chrono::floor<std::chrono::seconds>(Elapsed())), StateText(true)));
  }
  waiting_ = false;
}

void WaitProgress::ClearLine() {
  if (!live_shown_) return;
  out_ << kEraseLine << std::flush;
  live_shown_ = false;
}

Duration WaitProgress::Elapsed() const { return std::chrono::duration_cast<Duration>(clock_.Now() - start_); }

// A line names the object and quotes its conditions as the server reported them: every control
// character, line feeds and tabs too, is shown as an escape, so that each line stays one line
// and the live line can be measured and redrawn.
void WaitProgress::PrintLine(const std::string& line) {
  ClearLine();
  out_ << base::EscapeTerminalText(line) << '\n' << std::flush;
  last_line_ = clock_.Now();
}

void WaitProgress::DrawLiveLine() {
  std::string line = base::EscapeTerminalText(base::Sprintf(
      "%s waiting for %s to be %s: %s (%s of %s)", std::string(1, kSpinner[spinner_]), subject_, goal_,
      StateText(false), DurationText(std::chrono::floor<std::chrono::seconds>(Elapsed())), DurationText(timeout_)));
  spinner_ = (spinner_ + 1) % static_cast<int>(sizeof(kSpinner));
  // One column stays free: a line that fills the terminal moves the cursor to the next one on
  // some terminals, and the redraw would then leave a copy behind.
  const size_t room = static_cast<size_t>(columns_ - 1);
  if (line.size() > room) line = line.substr(0, room > 3 ? room - 3 : room) + (room > 3 ? "..." : "");
  out_ << '\r' << line << "\x1b[K" << std::flush;
  live_shown_ = true;
  last_draw_ = clock_.Now();
}

std::string WaitProgress::StateText(bool with_detail) const {
  if (!with_detail || state_.detail.empty()) return state_.summary;
  return state_.summary + ": " + state_.detail;
}

std::string DurationText(Duration d) {
  if (d == Duration::zero()) return "0s";
  std::string sign;
  long long ms = d.count();
  if (ms < 0) {
    sign = "-";
    ms = -ms;
  }
  if (ms < 1000) return sign + std::to_string(ms) + "ms";
  const long long hours = ms / 3'600'000;
  const long long minutes = ms / 60'000 % 60;
  const long long seconds = ms / 1000 % 60;
  const long long millis = ms % 1000;
  std::string text = sign;
  if (hours > 0) text += std::to_string(hours) + "h";
  if (hours > 0 || minutes > 0) text += std::to_string(minutes) + "m";
  text += std::to_string(seconds);
  if (millis > 0) {
    std::string fraction = base::Sprintf("%03d", static_cast<int>(millis));
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    text += "." + fraction;
  }
  return text + "s";
}

bool IsTerminal(int fd) { return isatty(fd) == 1; }

int TerminalColumns(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace addon::clusterclient
