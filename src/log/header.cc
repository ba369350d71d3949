/*
 * Builds the text that precedes a log entry and supplies the time it shows. Now reads the
 * replaceable clock, ToLocal splits a time point into local calendar fields and microseconds, and
 * both time formats print from that split. The caller helpers reduce a source position to a base
 * name and line.
 */
#include "log/header.h"

#include <cstdio>
#include <ctime>
#include <string_view>

namespace addon::log {

namespace {

Clock& ClockSlot() {
  static Clock clock;
  return clock;
}

struct LocalTime {
  std::tm tm{};
  int64_t micros = 0;
};

LocalTime ToLocal(TimePoint t) {
  auto since_epoch = std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch());
  int64_t total = since_epoch.count();
  int64_t secs = total / 1000000;
  int64_t micros = total % 1000000;
  // Division truncates toward zero, so a time before 1970 can leave a negative remainder: -1
  // microsecond gives 0 and -1, corrected here to second -1 and 999999.
  if (micros < 0) {
    micros += 1000000;
    secs -= 1;
  }
  LocalTime out;
  std::time_t tt = static_cast<std::time_t>(secs);
  localtime_r(&tt, &out.tm);
  out.micros = micros;
  return out;
}

}  // namespace

void SetClock(Clock clock) { ClockSlot() = std::move(clock); }

TimePoint Now() {
  const Clock& clock = ClockSlot();
  return clock ? clock() : std::chrono::system_clock::now();
}

std::string CallerFile(const std::source_location& where) {
  std::string_view file = where.file_name() ? where.file_name() : "";
  if (file.empty() || where.line() == 0) return "???";
  size_t slash = file.rfind('/');
  return std::string(slash == std::string_view::npos ? file : file.substr(slash + 1));
}

int CallerLine(const std::source_location& where) {
  std::string_view file = where.file_name() ? where.file_name() : "";
  if (file.empty() || where.line() == 0) return 1;
  return static_cast<int>(where.line());
}

std::string OperationsHeader(char letter, TimePoint t, long pid, const std::source_location& where) {
  LocalTime lt = ToLocal(t);
  char buf[80];
  // tm_mon counts from 0, hence the + 1: 5 March with letter E begins "E0305".
  std::snprintf(buf, sizeof buf, "%c%02d%02d %02d:%02d:%02d.%06d %7ld ", letter, lt.tm.tm_mon + 1, lt.tm.tm_mday,
                lt.tm.tm_hour, lt.tm.tm_min, lt.tm.tm_sec, static_cast<int>(lt.micros), pid);
  std::string out = buf;
  out += CallerFile(where);
  out += ':';
  out += std::to_string(CallerLine(where));
  out += "] ";
  return out;
}

std::string RFC3339(TimePoint t) {
  LocalTime lt = ToLocal(t);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", lt.tm.tm_year + 1900, lt.tm.tm_mon + 1, lt.tm.tm_mday,
                lt.tm.tm_hour, lt.tm.tm_min, lt.tm.tm_sec);
  std::string out = buf;
  long offset = lt.tm.tm_gmtoff;
  if (offset == 0) return out + "Z";
  // The sign is taken first so that the divisions work on a positive number: -12600 becomes 12600,
  // then 3 hours and 30 minutes, "-03:30".
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", sign, offset / 3600, (offset % 3600) / 60);
  return out + buf;
}

}  // namespace addon::log
