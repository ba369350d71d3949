// Entry headers: the clock both loggers read, the calling source position, and the two header
// forms (operations logger and plugin runtime logger).
#pragma once

#include <chrono>
#include <functional>
#include <source_location>
#include <string>

namespace addon::log {

using TimePoint = std::chrono::system_clock::time_point;
using Clock = std::function<TimePoint()>;

// Replaces the clock of every entry header; an empty clock restores the system clock.
void SetClock(Clock clock);
TimePoint Now();

// The base name of the calling source file and its line; "???" and 1 when the position is
// unknown (a default-constructed location).
std::string CallerFile(const std::source_location& where);
int CallerLine(const std::source_location& where);

// "%c%02d%02d %02d:%02d:%02d.%06d %7d %s:%d] " in local time: letter, month, day, time to the
// microsecond, the id of the process that writes the entry (so that the lines of commands that
// share a log tell apart; the place and width klog gives its thread id), caller file and line.
std::string OperationsHeader(char letter, TimePoint t, long pid, const std::source_location& where);

// The local time in RFC 3339 form with whole seconds and the zone offset ("Z" for UTC).
std::string RFC3339(TimePoint t);

}  // namespace addon::log
