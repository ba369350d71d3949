/*
 * Turns JSON values into plain text and supplies the white-space and padding helpers used on such
 * text. ValueText walks nested lists and maps with a stack of frames of its own and hands the
 * values that are neither to ScalarText. Trimming decodes the text one code point at a time
 * through DecodeAt, and both trimming functions rely on RightEnd to find where the kept text
 * stops. No state survives a call.
 */
#include "output/text.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/format.h"
#include "base/strings.h"

namespace addon::output {
namespace {

using codec::Json;

std::string ScalarText(const Json& v) {
  switch (v.type()) {
    case Json::value_t::string: return v.get_ref<const std::string&>();
    case Json::value_t::boolean: return v.get<bool>() ? "true" : "false";
    case Json::value_t::number_integer: return std::to_string(v.get<int64_t>());
    case Json::value_t::number_unsigned: return std::to_string(v.get<uint64_t>());
    case Json::value_t::number_float: return base::FormatFloatG(v.get<double>());
    case Json::value_t::binary: {
      // a byte slice prints as its numbers
      std::string out = "[";
      const auto& bytes = v.get_binary();
      for (size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) out += ' ';
        out += std::to_string(bytes[i]);
      }
      return out + "]";
    }
    // Null ends here; lists and maps do not, because ValueText handles them before it asks for a
    // scalar.
    default: return "<nil>";
  }
}

// One open list or map of the iterative walk.
struct Frame {
  // Both pointers lead into the value being walked, so that value must stay alive and unchanged
  // until the walk ends.
  std::vector<std::pair<const std::string*, const Json*>> items;  // key is null in lists
  size_t next = 0;
  bool is_map = false;
};

Frame Open(const Json& v) {
  Frame f;
  f.is_map = v.is_object();
  f.items.reserve(v.size());
  if (f.is_map) {
    for (auto it = v.cbegin(); it != v.cend(); ++it) f.items.emplace_back(&it.key(), &*it);
    // Sorting by bytes makes the output independent of the order in which the object yields its
    // keys.
    std::stable_sort(f.items.begin(), f.items.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
  } else {
    for (const Json& item : v) f.items.emplace_back(nullptr, &item);
  }
  return f;
}

size_t DecodeAt(std::string_view s, size_t i, uint32_t& rune) {
  size_t width = 1;
  rune = base::DecodeUTF8(s, i, width);
  return width;
}

}  // namespace

std::string ValueText(const Json& value) {
  if (!value.is_array() && !value.is_object()) return ScalarText(value);
  // Iterative, so that no depth of nesting can exhaust the stack.
  std::string out;
  std::vector<Frame> stack;
  const Json* pending = &value;
  // Each turn prints the pending value, then closes the innermost frame or picks its next item.
  // For {"b":null,"a":[1,2]} the result is "map[a:[1 2] b:<nil>]".
  for (;;) {
    if (pending != nullptr) {
      if (pending->is_array() || pending->is_object()) {
        out += pending->is_object() ? "map[" : "[";
        stack.push_back(Open(*pending));
      } else {
        out += ScalarText(*pending);
      }
      pending = nullptr;
    }
    if (stack.empty()) return out;
    // This reference is good for the current turn only: opening a nested value pushes a frame,
    // which may move the others.
    Frame& top = stack.back();
    if (top.next == top.items.size()) {
      out += ']';
      stack.pop_back();
      continue;
    }
    if (top.next > 0) out += ' ';
    auto [key, item] = top.items[top.next++];
    if (key != nullptr) {
      out += *key;
      out += ':';
    }
    pending = item;
  }
}

bool IsUnicodeSpace(uint32_t r) {
  switch (r) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return r >= 0x2000 && r <= 0x200A;
  }
}

// Length of text without its trailing white space. Walks forwards so that multi-byte
// sequences decode as they were written.
static size_t RightEnd(std::string_view text) {
  size_t end = 0;
  size_t i = 0;
  while (i < text.size()) {
    uint32_t r;
    i += DecodeAt(text, i, r);
    // The end moves only past characters that are not white space, so "a b  " gives 3 and blank
    // text gives 0.
    if (!IsUnicodeSpace(r)) end = i;
  }
  return end;
}

std::string_view TrimUnicodeSpace(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    uint32_t r;
    size_t width = DecodeAt(text, begin, r);
    if (!IsUnicodeSpace(r)) break;
    begin += width;
  }
  text.remove_prefix(begin);
  // The result is a view into the caller's buffer, empty when the text is all white space.
  return text.substr(0, RightEnd(text));
}

std::string Rpad(std::string_view text, int width) {
  std::string out(text);
  // Counting code points rather than bytes gives a two-byte letter padded to 3 two blanks. A zero
  // or negative width adds nothing.
  size_t count = base::RuneCount(text);
  if (width > 0 && count < static_cast<size_t>(width)) {
    out.append(static_cast<size_t>(width) - count, ' ');
  }
  return out;
}

std::string TrimRightSpace(std::string_view text) { return std::string(text.substr(0, RightEnd(text))); }

bool BeginsWith(std::string_view text, std::string_view prefix) { return text.starts_with(prefix); }

}  // namespace addon::output
