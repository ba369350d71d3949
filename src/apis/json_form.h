// The JSON forms of the typed API records. Every record has two free functions, found by
// argument-dependent lookup:
//   codec::Json ToJSON(const Record&);                       keys in declared order
//   base::Error FromJSON(const codec::Json&, Record& out);   out is replaced, not merged
// ToJSON follows Go's encoder: declared order, "omitempty" rules, map keys sorted byte-wise,
// a nil list or reference written as null. FromJSON follows Go's decoder as the API machinery
// uses it (case-sensitive keys, null leaves a value at its zero), except that keys the record
// does not know are kept in the record's `unknown_fields` and written back after the known
// ones, so that a record read from a server and printed or sent again loses nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "base/error.h"
#include "codec/json.h"

namespace addon::apis {

// An optional value held through a pointer, for records that contain themselves (a schema's
// `not`). Copying copies the held value, so a copied record shares nothing with the original.
template <typename T>
class Box {
 public:
  Box() = default;
  Box(const T& v) : p_(std::make_unique<T>(v)) {}
  Box(T&& v) : p_(std::make_unique<T>(std::move(v))) {}
  Box(const Box& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& o) {
    if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;

  bool has_value() const { return p_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  T& operator*() { return *p_; }
  const T& operator*() const { return *p_; }
  T* operator->() { return p_.get(); }
  const T* operator->() const { return p_.get(); }
  T& emplace() {
    p_ = std::make_unique<T>();
    return *p_;
  }
  void reset() { p_.reset(); }

 private:
  std::unique_ptr<T> p_;
};

// Bytes as Go's []byte: written as standard padded base64 text.
using Bytes = std::vector<uint8_t>;

}  // namespace addon::apis

// Declares ToJSON and FromJSON for a record type (used inside the record's namespace).
#define ADDON_APIS_JSON_FORM(Type)                \
  ::addon::codec::Json ToJSON(const Type& value); \
  ::addon::base::Error FromJSON(const ::addon::codec::Json& json, Type& out)
