// Values carried in log entries as key/value pairs, and their JSON form in the entry text.
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/error.h"

namespace addon::log {

// JSON text a caller has already rendered (for records that know their own JSON form); it is
// written into the entry as it is.
struct RawJSON {
  std::string text;
};

class Value;
using Pairs = std::vector<Value>;

// One element of a key/value list: a key (text) or any value a log entry can show.
class Value {
 public:
  using Array = std::vector<Value>;
  // A record or map, written as a JSON object with its members in this order.
  using Object = std::vector<std::pair<std::string, Value>>;

  Value() : v_(nullptr) {}
  Value(std::nullptr_t) : v_(nullptr) {}
  Value(bool b) : v_(b) {}
  template <std::signed_integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  Value(T i) : v_(static_cast<int64_t>(i)) {}
  template <std::unsigned_integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  Value(T u) : v_(static_cast<uint64_t>(u)) {}
  Value(double d) : v_(d) {}
  Value(float f) : v_(static_cast<double>(f)) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(const std::vector<std::string>& list);
  Value(base::Error e) : v_(std::move(e)) {}
  Value(Array a) : v_(std::make_shared<const Array>(std::move(a))) {}
  Value(Object o) : v_(std::make_shared<const Object>(std::move(o))) {}
  Value(RawJSON raw) : v_(std::move(raw)) {}

  bool IsString() const { return std::holds_alternative<std::string>(v_); }
  bool IsError() const { return std::holds_alternative<base::Error>(v_); }
  const std::string& AsString() const { return std::get<std::string>(v_); }
  const base::Error& AsError() const { return std::get<base::Error>(v_); }

  // The value as Go's %s shows it: text as it is, an error's text, other kinds as
  // "%!s(type=value)".
  std::string Text() const;
  // Compact JSON with <, > and & escaped; fails for numbers JSON cannot hold (NaN, infinities).
  base::Result<std::string> JSON() const;

 private:
  using Variant = std::variant<std::nullptr_t, bool, int64_t, uint64_t, double, std::string, base::Error,
                               std::shared_ptr<const Array>, std::shared_ptr<const Object>, RawJSON>;
  Variant v_;
};

// Appends s as a JSON string literal: quotes, JSON escapes, <, > and & as \u003c, \u003e, \u0026,
// U+2028/U+2029 escaped and invalid UTF-8 bytes as \ufffd.
void AppendJSONString(std::string& out, std::string_view s);

}  // namespace addon::log
