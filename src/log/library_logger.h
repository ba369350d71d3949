// The operations logger in the shape client libraries accept: a structured logger with
// verbosity levels (V), names and carried values, over a sink that turns each library entry
// into an operations-logger entry at the library's level.
#pragma once

#include <cstdint>
#include <memory>
#include <source_location>
#include <string_view>

#include "base/error.h"
#include "log/logger.h"
#include "log/value.h"

namespace addon::log {

// Adapter from the structured-logging calls to a LoggerImpl.
class LibrarySink {
 public:
  explicit LibrarySink(LoggerImpl logger) : logger_(std::move(logger)) {}

  // Replaces the logger's call depth.
  void Init(int call_depth) { logger_ = logger_.WithCallDepth(call_depth); }
  bool Enabled(int32_t level) const { return logger_.V(level).Enabled(); }
  void Info(int32_t level, std::string_view msg, const Pairs& pairs, const std::source_location& where) const {
    logger_.V(level).Print(msg, base::Error(), kInfo, pairs, where);
  }
  void Error(const base::Error& err, std::string_view msg, const Pairs& pairs,
             const std::source_location& where) const {
    logger_.Print(msg, err, kError, pairs, where);
  }
  // New sinks with the added pairs or name; the receiver is unchanged.
  LibrarySink WithValues(const Pairs& pairs) const { return LibrarySink(logger_.WithValues(pairs)); }
  LibrarySink WithName(std::string_view name) const { return LibrarySink(logger_.WithName(name)); }

  const LoggerImpl& logger() const { return logger_; }

 private:
  LoggerImpl logger_;
};

// The structured logger handed to client libraries. V(n) adds n to the verbosity of the
// entries; Info entries are skipped when the sink is not enabled at that verbosity (so a
// library's debug chatter costs nothing), Error entries are always written.
class StructuredLogger {
 public:
  explicit StructuredLogger(LibrarySink sink, int32_t level = 0)
      : sink_(std::make_shared<const LibrarySink>(std::move(sink))), level_(level) {}

  StructuredLogger V(int32_t level) const {
    StructuredLogger copy = *this;
    copy.level_ += level;
    return copy;
  }
  bool Enabled() const { return sink_->Enabled(level_); }

  template <typename... KV>
  void Info(Message msg, const KV&... kv) const {
    if (!sink_->Enabled(level_)) return;
    sink_->Info(level_, msg.text, Pairs{Value(kv)...}, msg.where);
  }
  template <typename... KV>
  void Error(const base::Error& err, Message msg, const KV&... kv) const {
    sink_->Error(err, msg.text, Pairs{Value(kv)...}, msg.where);
  }
  template <typename... KV>
  StructuredLogger WithValues(const KV&... kv) const {
    return StructuredLogger(sink_->WithValues(Pairs{Value(kv)...}), level_);
  }
  StructuredLogger WithName(std::string_view name) const { return StructuredLogger(sink_->WithName(name), level_); }

  const LibrarySink& sink() const { return *sink_; }
  int32_t level() const { return level_; }

 private:
  std::shared_ptr<const LibrarySink> sink_;
  int32_t level_;
};

// A clone of the process logger with call depth 2 (the structured logger and the sink lie
// between the library's call and the entry), as a structured logger.
StructuredLogger GetLibraryLogger();

}  // namespace addon::log
