/*
 * Sends each log entry to the audit file, the log file, the channel and the console, each under
 * its own condition. A failed append sets that file's flag, which stops further writes to it until
 * its path is set again. Both files share one stored error, which keeps the first failure and
 * outlives a new path until it is cleared. The message builders assemble their JSON by appending
 * members to an open object.
 */
#include "log/writer.h"

#include <iostream>

#include "base/terminal_text.h"
#include "log/file_append.h"
#include "log/value.h"

namespace addon::log {

namespace {

// Needs out to be non-empty, as back() has no meaning otherwise; callers start it with an open
// brace. That brace as last character means no member yet, so no comma. A value ending in a brace
// can't mislead the test, since its closing quote follows.
void AppendMember(std::string& out, std::string_view name, std::string_view value) {
  if (value.empty()) return;
  if (out.back() != '{') out += ',';
  AppendJSONString(out, name);
  out += ':';
  AppendJSONString(out, value);
}

std::string LogTypeOfLine(std::string_view line) {
  switch (line.empty() ? '\0' : line[0]) {
    case 'E': return "ERROR";
    case 'F': return "FATAL";
    case 'I': return "INFO";
    case 'W': return "WARN";
  }
  return "UNKNOWN";
}

}  // namespace

// An empty line loses its message but keeps a type: {"type":"log","data":{"logType":"UNKNOWN"}}.
std::string LogUpdateMessage(std::string_view line) {
  std::string out = "{\"type\":\"log\",\"data\":{";
  AppendMember(out, "message", line);
  AppendMember(out, "logType", LogTypeOfLine(line));
  return out + "}}";
}

std::string ProgressUpdateMessage(std::string_view status, std::string_view current_phase,
                                  const std::vector<std::string>& total_phases) {
  std::string out = "{\"type\":\"progress\",\"data\":{";
  AppendMember(out, "status", status);
  AppendMember(out, "currentPhase", current_phase);
  if (!total_phases.empty()) {
    if (out.back() != '{') out += ',';
    out += "\"totalPhases\":[";
    for (size_t i = 0; i < total_phases.size(); ++i) {
      if (i) out += ',';
      AppendJSONString(out, total_phases[i]);
    }
    out += ']';
  }
  return out + "}}";
}

// The streams are borrowed, so a caller that sets them must keep them alive while this writer uses
// them.
std::ostream& Writer::Out() const { return out_ ? *out_ : std::cout; }
std::ostream& Writer::Err() const { return err_ ? *err_ : std::cerr; }

void Writer::SendProgressUpdate(std::string_view status, std::string_view current_phase,
                                const std::vector<std::string>& total_phases) {
  if (log_channel_) log_channel_(ProgressUpdateMessage(status, current_phase, total_phases));
}

void Writer::SetAuditLog(std::string path) {
  audit_ = AuditFile(std::move(path));
  audit_failed_ = false;
}

void Writer::SetFile(std::string path) {
  log_file_ = std::move(path);
  log_file_failed_ = false;
}

void Writer::WriteAudit(std::string_view line) {
  if (audit_.empty() || audit_failed_) return;
  if (base::Error err = audit_.Append(line)) {
    audit_failed_ = true;
    if (!write_error_) write_error_ = base::Wrap(std::move(err), "unable to write the audit log");
  }
}

// After a failed append the file is left in place and the result is false.
bool Writer::RemoveAuditLogIfOwn() { return !audit_failed_ && audit_.RemoveIfOwn(); }

void Writer::SetVerbosity(int32_t verbosity) {
  verbosity_ = verbosity;
  // The limit only rises: from 4, verbosity 6 and then 2 leaves the limit at 6.
  if (verbosity > file_verbosity_limit_) file_verbosity_limit_ = verbosity;
}

size_t Writer::Write(std::string_view header, std::string_view text, bool enabled, int32_t level, LogType type) {
  std::string line;
  line.reserve(header.size() + text.size());
  line += header;
  line += text;
  // Comes before the level test, so the audit file gets entries of every level.
  WriteAudit(line);
  if (level <= file_verbosity_limit_) {
    if (!log_file_.empty() && !log_file_failed_) {
      if (base::Error err = AppendLogLine(log_file_, line)) {
        log_file_failed_ = true;
        if (!write_error_) write_error_ = base::Wrap(std::move(err), "unable to write the log file");
      }
    }
    // Outside the file test, so the channel still gets entries when the log file is unset or has
    // failed.
    if (log_channel_) log_channel_(LogUpdateMessage(line));
  }
  if (!quiet_ && enabled) {
    std::ostream& console = type == kOutput ? Out() : Err();
    BeforeConsoleWrite();
    // Entries quote what servers say; the files keep it as it came, the terminal gets it
    // escaped.
    console << base::EscapeTerminalText(text, base::kTerminalMessage);
    console.flush();
  }
  return text.size();
}

}  // namespace addon::log
