#include "log/logger.h"

#include <cstdlib>

#include "log/entry.h"
#include "log/header.h"

namespace addon::log {

LoggerImpl LoggerImpl::CloneWithLevel(int32_t level) const {
  LoggerImpl copy = *this;
  copy.level_ = level;
  return copy;
}

LoggerImpl LoggerImpl::WithCallDepth(int depth) const {
  LoggerImpl copy = *this;
  copy.call_depth_ = depth;
  return copy;
}

LoggerImpl LoggerImpl::WithName(std::string_view name) const {
  LoggerImpl copy = *this;
  if (!copy.prefix_.empty()) copy.prefix_ += '/';
  copy.prefix_ += name;
  return copy;
}

LoggerImpl LoggerImpl::WithValues(const Pairs& pairs) const {
  LoggerImpl copy = *this;
  copy.values_.insert(copy.values_.end(), pairs.begin(), pairs.end());
  return copy;
}

Writer& LoggerImpl::writer() const { return writer_ ? *writer_ : ProcessWriter(); }

void LoggerImpl::Print(std::string_view msg, const base::Error& err, LogType type,
                       const Pairs& pairs, const std::source_location& where) const {
  bool enabled = Enabled();
  Writer& out = writer();
  auto text = Flatten(prefix_, CollectPairs(values_, pairs, msg, err));
  if (!text) {
    // A malformed entry never fails the caller: the problem is logged in its place as a
    // headerless warning line. The broken entry itself is dropped rather than leaving a bare
    // header without a line end in the files.
    out.Write("", text.error().Text() + "\n", enabled, 0, kWarn);
    return;
  }
  out.Write(OperationsHeader(type.empty() ? '?' : type[0], Now(), where), *text, enabled, level_,
            type);
}

void LoggerImpl::FatalPairs(const base::Error& err, Message msg, const Pairs& pairs) const {
  Print(msg.text, err, kError, pairs, msg.where);
  writer().Err().flush();
  std::exit(1);
}

LoggerImpl& ProcessLogger() {
  static LoggerImpl logger;
  return logger;
}

Writer& ProcessWriter() {
  static Writer writer;
  return writer;
}

LoggerImpl NewLogger(Writer* writer) { return LoggerImpl(writer); }
Writer NewWriter() { return Writer(); }

LoggerImpl V(int32_t level) { return ProcessLogger().V(level); }

void SetFile(std::string path) { ProcessWriter().SetFile(std::move(path)); }
void SetAuditLog(std::string path) { ProcessWriter().SetAuditLog(std::move(path)); }
void SetChannel(Channel channel) { ProcessWriter().SetChannel(std::move(channel)); }
void QuietMode(bool quiet) { ProcessWriter().QuietMode(quiet); }

void SetVerbosity(int32_t verbosity) {
  ProcessLogger().SetThreshold(std::make_shared<int32_t>(verbosity));
  ProcessWriter().SetVerbosity(verbosity);
}

void SendProgressUpdate(std::string_view status, std::string_view current_phase,
                        const std::vector<std::string>& total_phases) {
  ProcessWriter().SendProgressUpdate(status, current_phase, total_phases);
}

void ForceWriteToStdErr(std::string_view bytes) {
  std::ostream& err = ProcessWriter().Err();
  err << bytes;
  err.flush();
}

}  // namespace addon::log
