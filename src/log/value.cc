/*
 * Turns a log value into text in two forms: a loose reading in Go's style, which has no failure
 * path, and JSON, which can fail. Both pick a case by visiting the variant and call themselves
 * again on the elements of lists and objects, so nested values follow the same rules as outer
 * ones. On the JSON side, strings, error texts and object keys all pass through one escaping
 * function.
 */
#include "log/value.h"

#include "base/format.h"
#include "codec/json.h"

namespace addon::log {

namespace {

// Go's encoding of a float64 ("json: unsupported value: NaN" for the values JSON cannot hold).
base::Result<std::string> FloatJSON(double d) { return codec::EncodeJSON(codec::Json(d)); }

}  // namespace

Value::Value(const std::vector<std::string>& list) {
  Array items;
  items.reserve(list.size());
  for (const auto& s : list) items.emplace_back(s);
  // Copies of this value share the one array, which is const from here on.
  v_ = std::make_shared<const Array>(std::move(items));
}

void AppendJSONString(std::string& out, std::string_view s) {
  // Encoding a string cannot fail: invalid UTF-8 becomes \ufffd.
  out += codec::EncodeJSON(codec::Json(std::string(s))).value_or("\"\"");
}

// Lists become elements parted by blanks in brackets, objects key:value pairs in braces. Nothing
// is quoted, so a list of "a b" and "c" gives [a b c] and can't be split back into its elements.
std::string Value::Text() const {
  struct Visitor {
    const Value& self;
    std::string operator()(std::nullptr_t) const { return "%!s(<nil>)"; }
    std::string operator()(bool b) const { return base::Sprintf("%s", b); }
    std::string operator()(int64_t i) const { return base::Sprintf("%s", i); }
    std::string operator()(uint64_t u) const { return base::Sprintf("%s", u); }
    std::string operator()(double d) const { return base::Sprintf("%s", d); }
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(const base::Error& e) const { return e ? e.Text() : "%!s(<nil>)"; }
    std::string operator()(const std::shared_ptr<const Array>& a) const {
      std::string out = "[";
      for (size_t k = 0; k < a->size(); ++k) {
        if (k) out += ' ';
        out += (*a)[k].Text();
      }
      return out + "]";
    }
    std::string operator()(const std::shared_ptr<const Object>& o) const {
      std::string out = "{";
      for (size_t k = 0; k < o->size(); ++k) {
        if (k) out += ' ';
        out += (*o)[k].first + ":" + (*o)[k].second.Text();
      }
      return out + "}";
    }
    std::string operator()(const RawJSON& raw) const { return raw.text; }
  };
  return std::visit(Visitor{*this}, v_);
}

base::Result<std::string> Value::JSON() const {
  struct Visitor {
    base::Result<std::string> operator()(std::nullptr_t) const { return "null"; }
    base::Result<std::string> operator()(bool b) const { return b ? "true" : "false"; }
    // Integers never pass through double, so 9007199254740993 keeps its last digit.
    base::Result<std::string> operator()(int64_t i) const { return std::to_string(i); }
    base::Result<std::string> operator()(uint64_t u) const { return std::to_string(u); }
    base::Result<std::string> operator()(double d) const { return FloatJSON(d); }
    base::Result<std::string> operator()(const std::string& s) const {
      std::string out;
      AppendJSONString(out, s);
      return out;
    }
    // An error shows its text; an empty one is null, like a nil error.
    base::Result<std::string> operator()(const base::Error& e) const {
      if (!e) return "null";
      std::string out;
      AppendJSONString(out, e.Text());
      return out;
    }
    base::Result<std::string> operator()(const std::shared_ptr<const Array>& a) const {
      std::string out = "[";
      for (size_t k = 0; k < a->size(); ++k) {
        auto item = (*a)[k].JSON();
        // One element that can't be encoded fails the whole list: for 1 and NaN the caller gets
        // the error, not "[1".
        if (!item) return item;
        if (k) out += ',';
        out += *item;
      }
      return out + "]";
    }
    base::Result<std::string> operator()(const std::shared_ptr<const Object>& o) const {
      std::string out = "{";
      for (size_t k = 0; k < o->size(); ++k) {
        auto item = (*o)[k].second.JSON();
        if (!item) return item;
        if (k) out += ',';
        // Members keep their order, and repeated keys are all written, as nothing merges them.
        AppendJSONString(out, (*o)[k].first);
        out += ':';
        out += *item;
      }
      return out + "}";
    }
    // Not parsed or escaped here, so the text must be a complete JSON value for the list or object
    // around it to be well formed.
    base::Result<std::string> operator()(const RawJSON& raw) const { return raw.text; }
  };
  return std::visit(Visitor{}, v_);
}

}  // namespace addon::log
