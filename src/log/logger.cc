/*
 * Holds the process-wide operations logger and writer and the free functions that act on them.
 * Entries take their header from OperationsStyle, while file, audit, channel and quiet settings go
 * straight to the one shared writer.
 */
#include "log/logger.h"

#include <unistd.h>

#include <cstdlib>

#include "log/entry.h"
#include "log/header.h"

namespace addon::log {

OperationsStyle::Writer& OperationsStyle::ProcessWriter() { return log::ProcessWriter(); }

std::string OperationsStyle::Header(LogType type, const std::source_location& where) const {
  // An empty type has no first letter, so '?' stands in rather than reading past the view.
  return OperationsHeader(type.empty() ? '?' : type[0], Now(), ::getpid(), where);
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
void AuditError(const base::Error& err, Message msg) {
  Writer& writer = ProcessWriter();
  if (writer.audit_file().empty()) return;
  // Should flattening fail, the bare error text is written instead, so the audit entry still
  // carries the error.
  base::Result<std::string> text = Flatten("", CollectPairs({}, {}, msg.text, err));
  writer.WriteAudit(OperationsHeader('E', Now(), ::getpid(), msg.where) + (text ? *text : err.Text() + "\n"));
}

bool RemoveAuditLogIfOwn() { return ProcessWriter().RemoveAuditLogIfOwn(); }
base::Error WriteError() { return ProcessWriter().write_error(); }
void ClearWriteError() { ProcessWriter().ClearWriteError(); }

void SetChannel(Channel channel) { ProcessWriter().SetChannel(std::move(channel)); }
void QuietMode(bool quiet) { ProcessWriter().QuietMode(quiet); }

void SetVerbosity(int32_t verbosity) {
  // A fresh value replaces the pointer, so a holder of the previous one does not see the new
  // verbosity.
  ProcessLogger().SetThreshold(std::make_shared<int32_t>(verbosity));
  ProcessWriter().SetVerbosity(verbosity);
}

void SendProgressUpdate(std::string_view status, std::string_view current_phase,
                        const std::vector<std::string>& total_phases) {
  ProcessWriter().SendProgressUpdate(status, current_phase, total_phases);
}

void ForceWriteToStdErr(std::string_view bytes) {
  std::ostream& err = ProcessWriter().Err();
  // The bytes go straight to the stream and not through a Writer entry call, so the hook is called
  // by hand ahead of them.
  ProcessWriter().BeforeConsoleWrite();
  err << bytes;
  err.flush();
}

}  // namespace addon::log
