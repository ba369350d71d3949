// The logger both the operations logger (log/logger.h) and the plugin runtime logger
// (log/runtime_logger.h) are made of: a level and an optional shared threshold, a name prefix,
// carried key/value pairs and a call depth, cloned by every With* call, writing each entry
// through its writer. What differs between the two lives in the Style: the writer type, the
// process writer, the entry header and the text put before the message.
//
// A Style provides:
//   using Writer = ...;                        // with Write(header, text, enabled, level, type)
//                                              // and Err()
//   static Writer& ProcessWriter();
//   std::string Header(LogType type, const std::source_location& where) const;
//   std::string MessageText(LogType type, std::string_view msg) const;
#pragma once

#include <concepts>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "base/format.h"
#include "log/entry.h"
#include "log/value.h"
#include "log/writer.h"

namespace addon::log {

// A message (or format) together with the source position of the call that logs it.
struct Message {
  template <typename S>
    requires std::convertible_to<const S&, std::string_view>
  Message(const S& s, std::source_location loc = std::source_location::current()) : text(s), where(loc) {}

  std::string_view text;
  std::source_location where;
};

// Styles whose loggers also write "SUCCESS" entries.
template <typename Style>
concept HasSuccessType = requires { Style::kSuccess; };
// Styles whose header can name the caller on request.
template <typename Style>
concept HasShowCaller = requires(Style s) { s.show_caller = true; };

template <typename Style>
class BasicLogger {
 public:
  using Writer = typename Style::Writer;

  // A logger without threshold at level 0 writing to writer (the process writer when null).
  explicit BasicLogger(Writer* writer = nullptr) : writer_(writer) {}

  BasicLogger Clone() const { return *this; }
  BasicLogger CloneWithLevel(int32_t level) const {
    BasicLogger copy = *this;
    copy.level_ = level;
    return copy;
  }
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
  template <typename... KV>
    requires HasSuccessType<Style>
  void Success(Message msg, const KV&... kv) const {
    Print(msg.text, base::Error(), Style::kSuccess, Pairs{Value(kv)...}, msg.where);
  }
  template <typename... A>
    requires HasSuccessType<Style>
  void Successf(Message format, const A&... args) const {
    Print(base::Sprintf(format.text, args...), base::Error(), Style::kSuccess, {}, format.where);
  }
  template <typename... KV>
  void Warning(Message msg, const KV&... kv) const {
    Print(msg.text, base::Error(), kWarn, Pairs{Value(kv)...}, msg.where);
  }
  template <typename... A>
  void Warningf(Message format, const A&... args) const {
    Print(base::Sprintf(format.text, args...), base::Error(), kWarn, {}, format.where);
  }

  // The common path of every entry.
  void Print(std::string_view msg, const base::Error& err, LogType type, const Pairs& pairs,
             const std::source_location& where) const {
    bool enabled = Enabled();
    Writer& out = writer();
    auto text = Flatten(prefix_, CollectPairs(values_, pairs, style_.MessageText(type, msg), err));
    if (!text) {
      // A malformed entry never fails the caller: the problem is logged in its place as a
      // headerless warning line. The broken entry itself is dropped rather than leaving a bare
      // header without a line end in the files.
      out.Write("", text.error().Text() + "\n", enabled, 0, kWarn);
      return;
    }
    out.Write(style_.Header(type, where), *text, enabled, level_, type);
  }
  [[noreturn]] void FatalPairs(const base::Error& err, Message msg, const Pairs& pairs) const {
    Print(msg.text, err, kError, pairs, msg.where);
    writer().Err().flush();
    std::exit(1);
  }

  void SetThreshold(std::shared_ptr<int32_t> threshold) { threshold_ = std::move(threshold); }
  // Adds "[file:line] " to the header; off by default, copied by clones.
  void SetShowCaller(bool show)
    requires HasShowCaller<Style>
  {
    style_.show_caller = show;
  }
  BasicLogger V(int32_t level) const { return CloneWithLevel(level); }
  BasicLogger WithCallDepth(int depth) const {
    BasicLogger copy = *this;
    copy.call_depth_ = depth;
    return copy;
  }
  // Appends name to the prefix; segments are joined with "/".
  BasicLogger WithName(std::string_view name) const {
    BasicLogger copy = *this;
    if (!copy.prefix_.empty()) copy.prefix_ += '/';
    copy.prefix_ += name;
    return copy;
  }
  BasicLogger WithValues(const Pairs& pairs) const {
    BasicLogger copy = *this;
    copy.values_.insert(copy.values_.end(), pairs.begin(), pairs.end());
    return copy;
  }
  template <typename... KV>
  BasicLogger WithValues(const Value& key, const KV&... rest) const {
    return WithValues(Pairs{key, Value(rest)...});
  }

  const std::shared_ptr<int32_t>& threshold() const { return threshold_; }
  int32_t level() const { return level_; }
  const std::string& prefix() const { return prefix_; }
  const Pairs& values() const { return values_; }
  int call_depth() const { return call_depth_; }
  Writer& writer() const { return writer_ ? *writer_ : Style::ProcessWriter(); }

 private:
  std::shared_ptr<int32_t> threshold_;
  int32_t level_ = 0;
  std::string prefix_;
  Pairs values_;
  int call_depth_ = 0;
  Style style_;
  Writer* writer_ = nullptr;
};

}  // namespace addon::log
