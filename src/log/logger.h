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

#include <concepts>
#include <cstdint>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/format.h"
#include "log/value.h"
#include "log/writer.h"

namespace addon::log {

// A message (or format) together with the source position of the call that logs it.
struct Message {
  template <typename S>
    requires std::convertible_to<const S&, std::string_view>
  Message(const S& s, std::source_location loc = std::source_location::current())
      : text(s), where(loc) {}

  std::string_view text;
  std::source_location where;
};

class LoggerImpl {
 public:
  // A logger without threshold at level 0 writing to writer (the process writer when null).
  explicit LoggerImpl(Writer* writer = nullptr) : writer_(writer) {}

  LoggerImpl Clone() const { return *this; }
  LoggerImpl CloneWithLevel(int32_t level) const;
  // True when there is no threshold or the level is at most the threshold.
  bool Enabled() const { return !threshold_ || level_ <= *threshold_; }

  template <typename... KV>
  void Error(const base::Error& err, Message msg, const KV&... kv) const {
    Print(msg.text, err, kError, Pairs{Value(kv)...}, msg.where);
  }
  template <typename... A>
  void Errorf(Message format, const A&... args) const {
    Print(base::Sprintf(format.text, args...), base::Error(), kError, {}, format.where);
  }
  // Writes an "ERROR" entry and ends the process with exit status 1.
  template <typename... KV>
  [[noreturn]] void Fatal(const base::Error& err, Message msg, const KV&... kv) const {
    FatalPairs(err, msg, Pairs{Value(kv)...});
  }
  template <typename... KV>
  void Info(Message msg, const KV&... kv) const {
    Print(msg.text, base::Error(), kInfo, Pairs{Value(kv)...}, msg.where);
  }
  template <typename... A>
  void Infof(Message format, const A&... args) const {
    Print(base::Sprintf(format.text, args...), base::Error(), kInfo, {}, format.where);
  }
  template <typename... A>
  void Outputf(Message format, const A&... args) const {
    Print(base::Sprintf(format.text, args...), base::Error(), kOutput, {}, format.where);
  }
  // The common path of every entry.
  void Print(std::string_view msg, const base::Error& err, LogType type, const Pairs& pairs,
             const std::source_location& where) const;
  void SetThreshold(std::shared_ptr<int32_t> threshold) { threshold_ = std::move(threshold); }
  LoggerImpl V(int32_t level) const { return CloneWithLevel(level); }
  template <typename... KV>
  void Warning(Message msg, const KV&... kv) const {
    Print(msg.text, base::Error(), kWarn, Pairs{Value(kv)...}, msg.where);
  }
  template <typename... A>
  void Warningf(Message format, const A&... args) const {
    Print(base::Sprintf(format.text, args...), base::Error(), kWarn, {}, format.where);
  }
  LoggerImpl WithCallDepth(int depth) const;
  // Appends name to the prefix; segments are joined with "/".
  LoggerImpl WithName(std::string_view name) const;
  LoggerImpl WithValues(const Pairs& pairs) const;
  template <typename... KV>
  LoggerImpl WithValues(const Value& key, const KV&... rest) const {
    return WithValues(Pairs{key, Value(rest)...});
  }

  [[noreturn]] void FatalPairs(const base::Error& err, Message msg, const Pairs& pairs) const;

  const std::shared_ptr<int32_t>& threshold() const { return threshold_; }
  int32_t level() const { return level_; }
  const std::string& prefix() const { return prefix_; }
  const Pairs& values() const { return values_; }
  int call_depth() const { return call_depth_; }
  Writer& writer() const;

 private:
  std::shared_ptr<int32_t> threshold_;
  int32_t level_ = 0;
  std::string prefix_;
  Pairs values_;
  int call_depth_ = 0;
  Writer* writer_ = nullptr;
};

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
