#include "log/value.h"

#include <charconv>
#include <cmath>

#include "base/format.h"

namespace addon::log {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Go's encoding of a float64: shortest round-trip digits, fixed notation between 1e-6 and
// 1e21, exponent notation outside with at least one exponent digit ("1e-7", "1e+21").
base::Result<std::string> FloatJSON(double d) {
  if (std::isnan(d)) return base::Fail(base::Error("json: unsupported value: NaN"));
  if (std::isinf(d)) {
    return base::Fail(base::Error(d > 0 ? "json: unsupported value: +Inf"
                                        : "json: unsupported value: -Inf"));
  }
  char buf[64];
  double a = std::fabs(d);
  bool exponent = a != 0 && (a < 1e-6 || a >= 1e21);
  auto res = std::to_chars(buf, buf + sizeof buf, d,
                           exponent ? std::chars_format::scientific : std::chars_format::fixed);
  std::string out(buf, res.ptr);
  if (exponent) {
    size_t n = out.size();
    if (n >= 4 && out[n - 4] == 'e' && out[n - 3] == '-' && out[n - 2] == '0') out.erase(n - 2, 1);
  }
  return out;
}

}  // namespace

Value::Value(const std::vector<std::string>& list) {
  Array items;
  items.reserve(list.size());
  for (const auto& s : list) items.emplace_back(s);
  v_ = std::make_shared<const Array>(std::move(items));
}

void AppendJSONString(std::string& out, std::string_view s) {
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      if (c >= 0x20 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&') {
        out += static_cast<char>(c);
        continue;
      }
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
      }
      continue;
    }
    size_t width = 0;
    uint32_t rune = base::DecodeUTF8(s, i, width);
    if (rune == 0xFFFD && width == 1) {
      out += "\\ufffd";
    } else if (rune == 0x2028 || rune == 0x2029) {
      out += rune == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      out.append(s.substr(i, width));
    }
    i += width;
  }
  out += '"';
}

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
        AppendJSONString(out, (*o)[k].first);
        out += ':';
        out += *item;
      }
      return out + "}";
    }
    base::Result<std::string> operator()(const RawJSON& raw) const { return raw.text; }
  };
  return std::visit(Visitor{}, v_);
}

}  // namespace addon::log
