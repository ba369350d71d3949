// The plugin runtime's own logger, a twin of the operations logger for plugins built on the
// runtime: entries carry a type indicator ("[i] ", "[!] ", "[x] ", "[ok] ") before the
// message and an RFC 3339 timestamp header, and go to the console, a log file and an audit
// file. Its threshold comes from PLENX_CLI_LOG_LEVEL, read once when the process logger is
// created.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <source_location>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/format.h"
#include "log/basic_logger.h"
#include "log/value.h"

namespace addon::log::runtime {

using LogType = std::string_view;
inline constexpr LogType kInfo = "INFO";
inline constexpr LogType kWarn = "WARN";
inline constexpr LogType kError = "ERROR";
inline constexpr LogType kSuccess = "SUCCESS";
inline constexpr LogType kOutput = "OUTPUT";

inline constexpr char kThresholdVariable[] = "PLENX_CLI_LOG_LEVEL";
inline constexpr int32_t kDefaultThreshold = 3;

// "[i] ", "[!] ", "[x] ", "[ok] ", or nothing for "OUTPUT" and unknown types.
std::string_view TypeIndicator(LogType type);

// The threshold given by the variable's value: an unsigned decimal number that fits in 32
// bits, or the default when unset or empty. An invalid value prints
// "invalid value %q for %s" and a line end to warn and gives the default.
int32_t ThresholdFromValue(const std::optional<std::string>& value, std::ostream& warn);

class Writer {
 public:
  void QuietMode(bool quiet) { quiet_ = quiet; }
  void SetAuditLog(std::string path) { audit_file_ = std::move(path); }
  void SetFile(std::string path) { log_file_ = std::move(path); }
  // nullptr means the process's standard error / standard output.
  void SetStderr(std::ostream* err) { stderr_ = err; }
  void SetStdout(std::ostream* out) { stdout_ = out; }
  void SetVerbosity(int32_t verbosity);
  void ShowTimestamp(bool show) { show_timestamp_ = show; }
  // Writes header + text to the audit file (levels below 9) and the log file (levels up to the
  // file verbosity limit), creating their folders with mode 0700; the console gets the text, or
  // the whole line when timestamps are shown and the type is not "OUTPUT", with control
  // characters escaped as the operations logger's console text is. Returns the number of bytes
  // written to the console.
  size_t Write(std::string_view header, std::string_view text, bool enabled, int32_t level, LogType type);

  std::ostream& Out() const;
  std::ostream& Err() const;
  int32_t file_verbosity_limit() const { return file_verbosity_limit_; }
  int32_t verbosity() const { return verbosity_; }
  // Logging never fails its caller: the first file that could not be written (its folder
  // created, or the line appended) is noted here.
  const base::Error& write_error() const { return write_error_; }

 private:
  void Append(const std::string& path, std::string_view line);

  std::string log_file_;
  int32_t verbosity_ = 0;
  bool quiet_ = false;
  std::string audit_file_;
  bool show_timestamp_ = false;
  std::ostream* stdout_ = nullptr;
  std::ostream* stderr_ = nullptr;
  int32_t file_verbosity_limit_ = kDefaultFileVerbosity;
  base::Error write_error_;
};

// The runtime logger's entries: a header of the RFC 3339 time and, when asked for, the caller's
// position; the message behind its type indicator.
struct RuntimeStyle {
  using Writer = runtime::Writer;
  static constexpr LogType kSuccess = runtime::kSuccess;
  static Writer& ProcessWriter();
  std::string Header(LogType type, const std::source_location& where) const;
  std::string MessageText(LogType type, std::string_view msg) const;

  bool show_caller = false;
};

using LoggerImpl = log::BasicLogger<RuntimeStyle>;

// A logger whose threshold is a new shared value read from PLENX_CLI_LOG_LEVEL; a warning about
// an invalid value goes to warn (standard error when null).
LoggerImpl NewLogger(Writer* writer = nullptr, std::ostream* warn = nullptr);

// The process writer and logger. Init creates them (the writer first), reading the threshold
// variable once; the plugin's entry point calls it at start-up.
void Init();
Writer& ProcessWriter();
LoggerImpl& ProcessLogger();

}  // namespace addon::log::runtime
