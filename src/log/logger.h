// The operations logger: leveled entries with a header (type letter, date, time, caller
// position) and a text built from a message, an optional error and key/value pairs, written
// to the console, a log file, a per-cluster audit file and a progress channel.
//
//   log::Info("installing addon", "name", name);
//   log::V(4).Infof("reading %s", path);
//   log::Error(err, "cannot read values file");
//
// The header shows where the logging call was written: every call takes the caller's
// std::source_location by default. Wrappers that add frames of their own (the library sink)
// pass their caller's position along; callDepth records how many such frames lie between.
#pragma once

#include <cstdint>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "log/basic_logger.h"
#include "log/value.h"
#include "log/writer.h"

namespace addon::log {

// The operations logger's entries: a header of the type's first letter, local date and time
// to the microsecond and the caller's position; the message as given.
struct OperationsStyle {
  using Writer = log::Writer;
  static Writer& ProcessWriter();
  std::string Header(LogType type, const std::source_location& where) const;
  std::string_view MessageText(LogType, std::string_view msg) const { return msg; }
};

using LoggerImpl = BasicLogger<OperationsStyle>;

// The process logger and writer, created on first use.
LoggerImpl& ProcessLogger();
Writer& ProcessWriter();

// Fresh instances.
LoggerImpl NewLogger(Writer* writer = nullptr);
Writer NewWriter();

// Module operations on the process logger and writer. Info, Warning and Error write at the
// process logger's level (0); V gives a clone at another level.
template <typename... KV>
void Info(Message msg, const KV&... kv) {
  ProcessLogger().Info(msg, kv...);
}
template <typename... A>
void Infof(Message format, const A&... args) {
  ProcessLogger().Infof(format, args...);
}
template <typename... KV>
void Warning(Message msg, const KV&... kv) {
  ProcessLogger().Warning(msg, kv...);
}
template <typename... A>
void Warningf(Message format, const A&... args) {
  ProcessLogger().Warningf(format, args...);
}
template <typename... KV>
void Error(const base::Error& err, Message msg, const KV&... kv) {
  ProcessLogger().Error(err, msg, kv...);
}
template <typename... A>
void Errorf(Message format, const A&... args) {
  ProcessLogger().Errorf(format, args...);
}
template <typename... KV>
[[noreturn]] void Fatal(const base::Error& err, Message msg, const KV&... kv) {
  ProcessLogger().Fatal(err, msg, kv...);
}
LoggerImpl V(int32_t level);

void SetFile(std::string path);
// The empty path switches the audit file off.
void SetAuditLog(std::string path);
// Writes an "ERROR" entry of the message and the error to the audit file alone (the console and
// the log file have had the error from the command already), when an audit file is set.
void AuditError(const base::Error& err, Message msg);
// Deletes the audit file when it holds this process's entries alone (Writer).
bool RemoveAuditLogIfOwn();
// The first failure to write the log file or the audit file (Writer::write_error), and its reset.
base::Error WriteError();
void ClearWriteError();
void SetChannel(Channel channel);
void QuietMode(bool quiet);
// Gives the process logger a new shared threshold, records the verbosity in the writer and
// raises the file verbosity limit to it when larger.
void SetVerbosity(int32_t verbosity);
void SendProgressUpdate(std::string_view status, std::string_view current_phase,
                        const std::vector<std::string>& total_phases);
// Writes the bytes to standard error as they are, whatever the quiet flag.
void ForceWriteToStdErr(std::string_view bytes);

}  // namespace addon::log
