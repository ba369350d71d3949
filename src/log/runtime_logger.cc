/*
 * Writes plugin runtime entries to an audit file, a log file and the console, each with its own
 * filter. RuntimeStyle supplies header and message text; Writer::Write joins them and hands the
 * line to Append for the files before it considers the console. A file failure is remembered in
 * the writer and does not stop the entry. The process logger takes its threshold from the
 * environment when it is first created.
 */
#include "log/runtime_logger.h"

#include <cstdlib>
#include <iostream>
#include <limits>

#include "base/env.h"
#include "base/files.h"
#include "base/terminal_text.h"
#include "log/file_append.h"
#include "log/header.h"

namespace addon::log::runtime {

namespace {

// The log file lives inside the directory created for it, so the directory needs its execute
// bit: 0700 keeps it private and usable.
constexpr mode_t kLogDirMode = 0700;
// Entries at this level and above are too chatty for the audit file.
constexpr int32_t kAuditLevelLimit = 9;

}  // namespace

std::string_view TypeIndicator(LogType type) {
  if (type == kInfo) return "[i] ";
  if (type == kWarn) return "[!] ";
  if (type == kError) return "[x] ";
  if (type == kSuccess) return "[ok] ";
  return "";
}

int32_t ThresholdFromValue(const std::optional<std::string>& value, std::ostream& warn) {
  if (!value || value->empty()) return kDefaultThreshold;
  const std::string& text = *value;
  uint64_t number = 0;
  bool valid = true;
  // Digits only: a sign, blank or point makes the whole value invalid.
  for (char c : text) {
    if (c < '0' || c > '9') {
      valid = false;
      break;
    }
    number = number * 10 + static_cast<uint64_t>(c - '0');
    // Checking after each digit keeps number within 32 bits before the next multiplication, so the
    // 64-bit arithmetic cannot wrap however long the text is.
    if (number > std::numeric_limits<uint32_t>::max()) {
      valid = false;
      break;
    }
  }
  if (!valid) {
    warn << base::Sprintf("invalid value %q for %s", text, kThresholdVariable) << '\n';
    warn.flush();
    return kDefaultThreshold;
  }
  // A verbosity beyond the signed range still means "show everything", not a negative level.
  if (number > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
    // For example 3000000000 passes the 32-bit check and comes back as 2147483647, while
    // 4294967296 is rejected above and gives the default.
    return std::numeric_limits<int32_t>::max();
  }
  return static_cast<int32_t>(number);
}

void Writer::SetVerbosity(int32_t verbosity) {
  verbosity_ = verbosity;
  // The limit only rises here: lowering the verbosity later does not take entries away from the
  // log file.
  if (verbosity > file_verbosity_limit_) file_verbosity_limit_ = verbosity;
}

std::ostream& Writer::Out() const { return stdout_ ? *stdout_ : std::cout; }
std::ostream& Writer::Err() const { return stderr_ ? *stderr_ : std::cerr; }

size_t Writer::Write(std::string_view header, std::string_view text, bool enabled, int32_t level, LogType type) {
  std::string line;
  line.reserve(header.size() + text.size());
  line += header;
  line += text;
  // Both files come before the quiet and enabled test, so they can receive entries the console
  // does not show; they also get the line unescaped.
  if (!audit_file_.empty() && level < kAuditLevelLimit) Append(audit_file_, line);
  if (level <= file_verbosity_limit_ && !log_file_.empty()) Append(log_file_, line);
  if (quiet_ || !enabled) return 0;
  const std::string console = base::EscapeTerminalText(
      show_timestamp_ && type != kOutput ? std::string_view(line) : text, base::kTerminalMessage);
  std::ostream& stream = type == kOutput ? Out() : Err();
  stream << console;
  stream.flush();
  return console.size();
}

void Writer::Append(const std::string& path, std::string_view line) {
  // A bare file name lives in the working directory and "/name" in the root: nothing to create.
  base::Error err;
  if (size_t slash = path.rfind('/'); slash != std::string::npos && slash > 0) {
    if (base::MkdirAll(path.substr(0, slash), kLogDirMode)) {
      err = base::Error("Unable to create log directory: " + path.substr(0, slash));
    }
  }
  if (!err) err = AppendLogLine(path, line);
  // Only the first failure is kept, so later ones do not hide the original cause.
  if (err && !write_error_) write_error_ = std::move(err);
}

RuntimeStyle::Writer& RuntimeStyle::ProcessWriter() { return runtime::ProcessWriter(); }

std::string RuntimeStyle::Header(LogType, const std::source_location& where) const {
  std::string header = RFC3339(Now()) + " ";
  if (show_caller) {
    header += '[';
    header += CallerFile(where);
    header += ':';
    header += std::to_string(CallerLine(where));
    header += "] ";
  }
  return header;
}

std::string RuntimeStyle::MessageText(LogType type, std::string_view msg) const {
  std::string message(TypeIndicator(type));
  message += msg;
  return message;
}

LoggerImpl NewLogger(Writer* writer, std::ostream* warn) {
  LoggerImpl logger(writer);
  int32_t threshold = ThresholdFromValue(base::LookupEnv(kThresholdVariable), warn ? *warn : std::cerr);
  logger.SetThreshold(std::make_shared<int32_t>(threshold));
  return logger;
}

Writer& ProcessWriter() {
  static Writer writer;
  return writer;
}

LoggerImpl& ProcessLogger() {
  // Function statics are destroyed in reverse order of construction, so making the writer first
  // lets it outlive the logger.
  ProcessWriter();
  static LoggerImpl logger = NewLogger();
  return logger;
}

void Init() { ProcessLogger(); }

}  // namespace addon::log::runtime
