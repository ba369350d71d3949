// The destinations of the operations logger: console, log file, per-cluster audit file and
// progress channel.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "log/audit_file.h"

namespace addon::log {

// Entry types. The first letter heads the entry's header; "OUTPUT" entries go to standard
// output, every other type to standard error.
using LogType = std::string_view;
inline constexpr LogType kInfo = "INFO";
inline constexpr LogType kWarn = "WARN";
inline constexpr LogType kError = "ERROR";
inline constexpr LogType kOutput = "OUTPUT";

// Send end of a progress channel: receives one JSON message (a byte string) per call and
// returns once the receiver has taken it.
using Channel = std::function<void(std::string)>;

// The level limit of the log file and the channel before any verbosity is set.
inline constexpr int32_t kDefaultFileVerbosity = 4;

class Writer {
 public:
  void QuietMode(bool quiet) { quiet_ = quiet; }
  // Sends a "progress" message when a channel is set.
  void SendProgressUpdate(std::string_view status, std::string_view current_phase,
                          const std::vector<std::string>& total_phases);
  // The empty path switches the audit file off. A new path starts a new record of which lines
  // in the file are this process's (AuditFile).
  void SetAuditLog(std::string path);
  void SetChannel(Channel channel) { log_channel_ = std::move(channel); }
  void SetFile(std::string path);
  // Records the verbosity and raises the file verbosity limit to it when it is larger.
  void SetVerbosity(int32_t verbosity);
  // Writes one entry: header + text to the audit file (every level), to the log file and the
  // channel (level up to the file verbosity limit), and the text alone to the console when not
  // quiet and enabled, its control characters but line feeds and tabs written as escapes
  // (base/terminal_text.h). Returns the size of the text.
  size_t Write(std::string_view header, std::string_view text, bool enabled, int32_t level, LogType type);
  // Appends a line to the audit file alone, when one is set.
  void WriteAudit(std::string_view line);
  // Deletes the audit file when everything in it was written by this writer (AuditFile);
  // returns whether it did. The audit file stays set.
  bool RemoveAuditLogIfOwn();

  // Logging never fails its caller: a log file or audit file that cannot be written is noted
  // here (the first failure, with "unable to write the log file" or "unable to write the audit
  // log" before the reason) and that file receives nothing more until it is set again. The
  // command looks here at its checkpoints and when it ends.
  const base::Error& write_error() const { return write_error_; }
  void ClearWriteError() { write_error_ = base::Error(); }

  // Console streams; nullptr means the process's standard output or standard error.
  void SetConsole(std::ostream* out, std::ostream* err) {
    out_ = out;
    err_ = err;
  }
  std::ostream& Out() const;
  std::ostream& Err() const;
  // Runs before each console write, so that something drawn on the terminal in place (a wait's
  // live progress line) can get out of the way first; empty for none.
  void SetBeforeConsoleWrite(std::function<void()> hook) { before_console_ = std::move(hook); }
  void BeforeConsoleWrite() const {
    if (before_console_) before_console_();
  }

  const std::string& log_file() const { return log_file_; }
  const std::string& audit_file() const { return audit_.path(); }
  bool has_channel() const { return static_cast<bool>(log_channel_); }
  int32_t verbosity() const { return verbosity_; }
  bool quiet() const { return quiet_; }
  int32_t file_verbosity_limit() const { return file_verbosity_limit_; }

 private:
  std::string log_file_;
  Channel log_channel_;
  int32_t verbosity_ = 0;
  bool quiet_ = false;
  AuditFile audit_;
  int32_t file_verbosity_limit_ = kDefaultFileVerbosity;
  // Set after a failed write: the file is skipped until it is set again.
  bool log_file_failed_ = false;
  bool audit_failed_ = false;
  base::Error write_error_;
  std::ostream* out_ = nullptr;
  std::ostream* err_ = nullptr;
  std::function<void()> before_console_;
};

// The channel message for one written line: {"type":"log","data":{"message":...,"logType":...}}
// with the type taken from the line's first letter (E, F, I, W; anything else "UNKNOWN").
std::string LogUpdateMessage(std::string_view line);
// {"type":"progress","data":{"status":...,"currentPhase":...,"totalPhases":[...]}}, empty
// members left out.
std::string ProgressUpdateMessage(std::string_view status, std::string_view current_phase,
                                  const std::vector<std::string>& total_phases);

}  // namespace addon::log
