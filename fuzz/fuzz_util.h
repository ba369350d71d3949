// Helpers shared by the fuzz targets: splitting one input into parts, handing an input to code
// that reads a file, checking a property, and comparing decoded trees.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "codec/json.h"

namespace addon::fuzz {

inline std::string_view AsText(const uint8_t* data, size_t size) { return {reinterpret_cast<const char*>(data), size}; }

// The part before the first separator and the rest; without one, everything and nothing (an
// empty view into text: the readers are handed views of real buffers, never null ones).
inline std::pair<std::string_view, std::string_view> SplitOnce(std::string_view text, std::string_view sep) {
  size_t at = text.find(sep);
  if (at == std::string_view::npos) return {text, text.substr(text.size())};
  return {text.substr(0, at), text.substr(at + sep.size())};
}

// Parts separated by sep, at most max_parts (the last one keeps the rest).
inline std::vector<std::string> SplitAll(std::string_view text, char sep, size_t max_parts) {
  std::vector<std::string> parts;
  while (parts.size() + 1 < max_parts) {
    size_t at = text.find(sep);
    if (at == std::string_view::npos) break;
    parts.emplace_back(text.substr(0, at));
    text.remove_prefix(at + 1);
  }
  parts.emplace_back(text);
  return parts;
}

// Consumes the first byte of an input as a small selector (0 when the input is empty).
inline uint8_t TakeByte(std::string_view& text) {
  if (text.empty()) return 0;
  uint8_t b = static_cast<uint8_t>(text.front());
  text.remove_prefix(1);
  return b;
}

// A property of the code under test did not hold: print what and stop, so that the fuzzer
// keeps the input as a crash.
[[noreturn]] inline void Violated(std::string_view what, std::string_view detail = {}) {
  std::fprintf(stderr, "\nproperty violated: %.*s\n%.*s\n", int(what.size()), what.data(), int(detail.size()),
               detail.data());
  std::abort();
}

inline void Require(bool ok, std::string_view what, std::string_view detail = {}) {
  if (!ok) Violated(what, detail);
}

// A file in memory holding the input, for entry points that take a path. Nothing reaches the
// disk, and nothing is left behind.
class MemFile {
 public:
  explicit MemFile(std::string_view content) {
    fd_ = ::memfd_create("fuzz-input", MFD_CLOEXEC);
    if (fd_ < 0) Violated("memfd_create failed");
    size_t done = 0;
    while (done < content.size()) {
      ssize_t n = ::write(fd_, content.data() + done, content.size() - done);
      if (n <= 0) Violated("writing the memory file failed");
      done += size_t(n);
    }
    // Named through this process's id, not "self": a child process (an exec plugin) reads it too.
    path_ = "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd_);
  }
  ~MemFile() { ::close(fd_); }
  MemFile(const MemFile&) = delete;
  MemFile& operator=(const MemFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

inline bool HasNaN(const codec::Json& v) {
  if (v.is_number_float()) return std::isnan(v.get<double>());
  if (v.is_structured()) {
    for (const auto& item : v) {
      if (HasNaN(item)) return true;
    }
  }
  return false;
}

// The same tree, object keys in any order (some writers sort them); numbers compare by value
// (1 and 1.0 are the same number, as for the JSON and YAML readers of the Go tools).
inline bool SameTree(const codec::Json& a, const codec::Json& b) {
  if (a.is_object() && b.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
      auto other = b.find(it.key());
      if (other == b.end() || !SameTree(it.value(), *other)) return false;
    }
    return true;
  }
  if (a.is_array() && b.is_array()) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (!SameTree(a[i], b[i])) return false;
    }
    return true;
  }
  return a == b;
}

// Text of a value for a report; never fails.
inline std::string Show(const codec::Json& v) { return v.dump(-1, ' ', false, codec::Json::error_handler_t::replace); }

}  // namespace addon::fuzz
