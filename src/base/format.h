// Go-style message formatting, so that message formats are written once, as users see them:
//   Sprintf("failed to get cluster %s under namespace %s", name, ns)
// Verbs: %s %v %q %d %c %t %x %X %g %f %%, with the flags "-", "0", "+" and a width (and a
// precision for floats). Wrong verbs, missing and extra operands print as Go prints them
// ("%!d(string=x)", "%!s(MISSING)", "%!(EXTRA int=1)").
#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"

namespace addon::base {

// One operand of Sprintf. The constructors decide how each C++ type prints.
class FmtArg {
 public:
  struct Nil {};
  using Value = std::variant<Nil, bool, int64_t, uint64_t, double, std::string, std::vector<std::string>>;

  FmtArg(std::nullptr_t) : value_(Nil{}) {}
  FmtArg(bool v) : value_(v) {}
  template <std::signed_integral T>
    requires(!std::same_as<T, bool>)
  FmtArg(T v) : value_(static_cast<int64_t>(v)) {}
  template <std::unsigned_integral T>
    requires(!std::same_as<T, bool>)
  FmtArg(T v) : value_(static_cast<uint64_t>(v)) {}
  FmtArg(double v) : value_(v) {}
  FmtArg(float v) : value_(static_cast<double>(v)) {}
  FmtArg(const char* v) : value_(std::string(v)) {}
  FmtArg(std::string_view v) : value_(std::string(v)) {}
  FmtArg(const std::string& v) : value_(v) {}
  FmtArg(const std::vector<std::string>& v) : value_(v) {}
  // A failure prints its whole text; a success prints "<nil>" like a nil error.
  FmtArg(const Error& e) : value_(e ? Value(e.Text()) : Value(Nil{})) {}

  const Value& value() const { return value_; }

 private:
  Value value_;
};

std::string SprintfArgs(std::string_view format, const std::vector<FmtArg>& args);

template <typename... Args>
std::string Sprintf(std::string_view format, const Args&... args) {
  return SprintfArgs(format, std::vector<FmtArg>{FmtArg(args)...});
}

// A new error whose message is the formatted text.
template <typename... Args>
Error Errorf(std::string_view format, const Args&... args) {
  return Error(Sprintf(format, args...));
}

// Wraps cause with a formatted message; empty when cause is empty.
template <typename... Args>
Error Wrapf(Error cause, std::string_view format, const Args&... args) {
  if (!cause) return Error();
  return Wrap(std::move(cause), Sprintf(format, args...));
}

// strconv.Quote: a double-quoted Go string literal with Go's escapes.
std::string Quote(std::string_view s);
// strconv.QuoteRune: a single-quoted Go rune literal.
std::string QuoteRune(int64_t rune);
// strconv.FormatFloat(f, 'g', -1, 64): shortest digits, exponent form below 1e-4 and from 1e6.
std::string FormatFloatG(double f);
// time.Duration's String, to the millisecond: "250ms", "1.5s", "1m30s", "1h0m0s", "0s".
std::string GoDuration(std::chrono::milliseconds d);
// Appends the UTF-8 form of a code point (U+FFFD for invalid ones).
void AppendUTF8(std::string& out, uint32_t rune);
// Decodes one UTF-8 sequence at s[i]; returns the rune and sets width. Invalid input gives
// U+FFFD with width 1.
uint32_t DecodeUTF8(std::string_view s, size_t i, size_t& width);

}  // namespace addon::base
