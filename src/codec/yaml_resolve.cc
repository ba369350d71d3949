// Node trees -> JSON values.
//
// Kube mode reads scalars the way yaml.v2 (under sigs.k8s.io/yaml) does: YAML 1.1 booleans,
// Go's base-0 integers, timestamps kept as their text, merge keys applied in place, keys
// turned into JSON object keys afterwards. Config mode reads them like yaml.v3: only
// true/false and null words, the same number forms, duplicate keys always rejected, explicit
// keys winning over merged ones.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "base/base64.h"
#include "base/format.h"
#include "codec/ordered_map.h"
#include "codec/scalar_forms.h"
#include "codec/yaml.h"

namespace addon::codec::yaml {
namespace {

using base::Error;
using base::Fail;
using base::Sprintf;

// kMerge is the plain word "<<". Outside a merge key it ends up as ordinary text, because the
// default branches below treat it like kString.
enum class Type { kNull, kBool, kInt, kUint, kFloat, kString, kMerge };

// Only the field that matches type carries the value. For numbers read by ResolvePlain, s stays
// empty, so code that needs the original text must take it from the node. Words such as "yes" and
// "<<" do keep their text in s. A timestamp has type kString and differs from other strings only
// in its tag.
struct Scalar {
  Type type = Type::kString;
  std::string tag;  // resolved tag, "!!str", "!!int", ...
  bool b = false;
  int64_t i = 0;
  uint64_t u = 0;
  double f = 0;
  std::string s;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// --- resolution ------------------------------------------------------------------------------

struct Word {
  std::string_view text;
  Type type;
  bool b;
  double f;
};

// Matching is exact, so "True" is a boolean while "tRUE" stays a string. "yes" is found in kube
// mode and gives nullptr in config mode. The result points into a static table and stays valid
// after the call.
const Word* LookupWord(std::string_view s, Mode mode) {
  static const Word kCommon[] = {
      {"true", Type::kBool, true, 0},
      {"True", Type::kBool, true, 0},
      {"TRUE", Type::kBool, true, 0},
      {"false", Type::kBool, false, 0},
      {"False", Type::kBool, false, 0},
      {"FALSE", Type::kBool, false, 0},
      {"", Type::kNull, false, 0},
      {"~", Type::kNull, false, 0},
      {"null", Type::kNull, false, 0},
      {"Null", Type::kNull, false, 0},
      {"NULL", Type::kNull, false, 0},
      {".nan", Type::kFloat, false, NAN},
      {".NaN", Type::kFloat, false, NAN},
      {".NAN", Type::kFloat, false, NAN},
      {".inf", Type::kFloat, false, INFINITY},
      {".Inf", Type::kFloat, false, INFINITY},
      {".INF", Type::kFloat, false, INFINITY},
      {"+.inf", Type::kFloat, false, INFINITY},
      {"+.Inf", Type::kFloat, false, INFINITY},
      {"+.INF", Type::kFloat, false, INFINITY},
      {"-.inf", Type::kFloat, false, -INFINITY},
      {"-.Inf", Type::kFloat, false, -INFINITY},
      {"-.INF", Type::kFloat, false, -INFINITY},
      {"<<", Type::kMerge, false, 0},
  };
  static const Word kYAML11[] = {
      {"y", Type::kBool, true, 0},    {"Y", Type::kBool, true, 0},    {"yes", Type::kBool, true, 0},
      {"Yes", Type::kBool, true, 0},  {"YES", Type::kBool, true, 0},  {"on", Type::kBool, true, 0},
      {"On", Type::kBool, true, 0},   {"ON", Type::kBool, true, 0},   {"n", Type::kBool, false, 0},
      {"N", Type::kBool, false, 0},   {"no", Type::kBool, false, 0},  {"No", Type::kBool, false, 0},
      {"NO", Type::kBool, false, 0},  {"off", Type::kBool, false, 0}, {"Off", Type::kBool, false, 0},
      {"OFF", Type::kBool, false, 0},
  };
  for (const Word& w : kCommon) {
    if (w.text == s) return &w;
  }
  if (mode == Mode::kKube) {
    for (const Word& w : kYAML11) {
      if (w.text == s) return &w;
    }
  }
  return nullptr;
}

// A cheap filter on the first byte. ResolvePlain returns a string at once on 0, so each word in
// the LookupWord tables must start with a byte that is accepted here. A new word with another
// first letter would otherwise never be looked up. 'N' and 'M' only let the text through to the
// tables, while 'D', 'S' and '.' also open the number branches.
char Hint(std::string_view s) {
  if (s.empty()) return 'N';
  char c = s[0];
  if (c == '+' || c == '-') return 'S';
  if (IsDigit(c)) return 'D';
  if (c == '.') return '.';
  if (std::string_view("yYnNtTfFoO~<").find(c) != std::string_view::npos) return 'M';
  return 0;
}

Scalar StringScalar(std::string_view s) {
  Scalar r;
  r.type = Type::kString;
  r.tag = "!!str";
  r.s = std::string(s);
  return r;
}

// An empty string is not a number, so a bare prefix with nothing after it fails.
bool AllDigitsOfBase(std::string_view s, int base) {
  for (char c : s) {
    if (DigitValue(c) >= base) return false;
  }
  return !s.empty();
}

// A scalar longer than kMaxNumberLength that has the form of an integer or a float in either
// mode (underscores aside). Reading one is an error rather than a slow conversion or a string
// that silently stands for what the writer meant as a number; writing one quotes it.
bool OverlongNumber(std::string_view in) {
  // The length is taken with underscores still in, so digits padded out with underscores count
  // against the limit too.
  if (in.size() <= kMaxNumberLength) return false;
  char hint = Hint(in);
  if (hint != 'D' && hint != 'S' && hint != '.') return false;
  std::string plain;
  plain.reserve(in.size());
  for (char c : in) {
    if (c != '_') plain.push_back(c);
  }
  std::string_view digits = plain;
  // The sign is dropped only for the prefix test: "-0x1F" is checked as hex digits "1F". The float
  // test at the end still gets the signed text.
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  if (digits.size() > 2 && digits[0] == '0') {
    switch (digits[1]) {
      case 'x':
      case 'X': return AllDigitsOfBase(digits.substr(2), 16);
      case 'o':
      case 'O': return AllDigitsOfBase(digits.substr(2), 8);
      case 'b':
      case 'B': return AllDigitsOfBase(digits.substr(2), 2);
      default: break;
    }
  }
  // Long runs of decimal digits get here as well, since the branches above take only prefixed
  // forms.
  return IsYAMLStyleFloat(plain);
}

// The value a plain scalar (or one with a resolvable tag) stands for. Timestamps resolve to
// their text, tagged "!!timestamp", which is how both Go decoders hand them out. An overlong
// number is never converted (callers refuse it first).
Scalar ResolvePlain(std::string_view in, std::string_view tag, Mode mode) {
  char hint = Hint(in);
  // The tag tests make "!!str 123" a string before any number form is tried.
  if (hint == 0 || tag == "!!str" || tag == "!!binary" || OverlongNumber(in)) return StringScalar(in);
  // Words are tried before numbers, because ".inf" and "-.inf" share their first byte with numeric
  // forms. The tag is not compared here. ResolveScalar does that with the tag of the result.
  if (const Word* w = LookupWord(in, mode)) {
    Scalar r;
    r.type = w->type;
    r.b = w->b;
    r.f = w->f;
    r.s = std::string(in);
    r.tag = w->type == Type::kBool    ? "!!bool"
            : w->type == Type::kNull  ? "!!null"
            : w->type == Type::kFloat ? "!!float"
                                      : "!!merge";
    return r;
  }
  Scalar r;
  if (hint == '.') {
    // Something must follow the dot, so a lone "." stays a string. Unlike the digit branch below,
    // this one passes the text on with its underscores.
    std::string_view digits = in.substr(1);
    bool ok = !digits.empty() && IsYAMLStyleFloat(in);
    if (ok && ParseDecimalFloat(in, r.f)) {
      r.type = Type::kFloat;
      r.tag = "!!float";
      return r;
    }
    return StringScalar(in);
  }
  if (hint == 'D' || hint == 'S') {
    // This has to come before the number forms, and it looks at the text before underscores are
    // removed. Under "!!int" or "!!float" it is skipped, so the text is read as a number or not at
    // all.
    if ((tag.empty() || tag == "!!timestamp") && IsTimestamp(in)) {
      Scalar t = StringScalar(in);
      t.tag = "!!timestamp";
      return t;
    }
    std::string plain;
    plain.reserve(in.size());
    for (char c : in) {
      if (c != '_') plain.push_back(c);
    }
    // The order decides the type: signed, then unsigned, then float. "1_000" becomes "1000" and
    // gives kInt 1000. 18446744073709551615 does not fit int64 but fits uint64, so it can only
    // come out as kUint.
    if (ParseIntBase0(plain, r.i)) {
      r.type = Type::kInt;
      r.tag = "!!int";
      return r;
    }
    bool range_error = false;
    // An integer that this reader refuses as well goes on to the float test, where it may become a
    // rounded double.
    if (ParseUintBase0(plain, r.u, range_error)) {
      r.type = Type::kUint;
      r.tag = "!!int";
      return r;
    }
    if (IsYAMLStyleFloat(plain) && ParseDecimalFloat(plain, r.f)) {
      r.type = Type::kFloat;
      r.tag = "!!float";
      return r;
    }
    // "0b" and "0o" forms after a minus sign (the unsigned ones were taken by ParseInt).
    for (std::string_view prefix : {"-0b", "-0o"}) {
      if (plain.starts_with(prefix)) {
        std::string rest = "-0" + plain.substr(2);
        if (ParseIntBase0(rest, r.i)) {
          r.type = Type::kInt;
          r.tag = "!!int";
          return r;
        }
      }
    }
  }
  return StringScalar(in);
}

// For a tag outside this list, ResolveScalar keeps the node's text as a string. That covers custom
// tags and also "!!null". "!!binary" is not listed because ResolveScalar handles it earlier.
bool ResolvableTag(std::string_view tag) {
  return tag.empty() || tag == "!!str" || tag == "!!bool" || tag == "!!int" || tag == "!!float" || tag == "!!timestamp";
}

// Invalid UTF-8 bytes become U+FFFD, as they would in the JSON text.
std::string ReplaceInvalidUTF8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t width = 1;
    uint32_t r = base::DecodeUTF8(s, i, width);
    // A U+FFFD that is really in the input takes three bytes (EF BF BD), so width 1 marks a byte
    // that could not be decoded. Without the width test the two cases could not be told apart.
    if (r == 0xFFFD && width == 1) {
      base::AppendUTF8(out, 0xFFFD);
    } else {
      out.append(s.substr(i, width));
    }
    i += width;
  }
  return out;
}

// Shortest float32 text in the form of Go's strconv.FormatFloat(f, 'g', -1, 32).
std::string FormatFloat32G(double value) {
  // The value is narrowed to float32 first, so digits beyond that precision are lost: 16777217.0
  // becomes 16777216 and prints as "1.6777216e+07". KubeMapping uses this for keys only. Float
  // values keep their full double.
  float f = static_cast<float>(value);
  if (std::isnan(f)) return ".nan";
  if (std::isinf(f)) return f > 0 ? ".inf" : "-.inf";
  if (f == 0) return std::signbit(f) ? "-0" : "0";
  char buf[64];
  // Starting from one digit, the first precision that reads back as the same float is the
  // shortest. Nine significant digits are enough for any float32, so buf holds an exact match when
  // the loop ends.
  for (int prec = 1; prec <= 9; ++prec) {
    std::snprintf(buf, sizeof buf, "%.*e", prec - 1, static_cast<double>(f));
    if (std::strtof(buf, nullptr) == f) break;
  }
  // buf is "[-]d.ddde[+-]xx": split into digits and exponent.
  std::string text(buf);
  bool neg = text[0] == '-';
  if (neg) text.erase(0, 1);
  size_t e = text.find('e');
  std::string digits;
  for (size_t k = 0; k < e; ++k) {
    if (text[k] != '.') digits.push_back(text[k]);
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  int exp = std::atoi(text.c_str() + e + 1);
  std::string out = neg ? "-" : "";
  // Exponent form starts below 1e-4 and from 1e6 on: 0.0001 and 100000 are written out, while
  // 0.00001 gives "1e-05" and 1000000 gives "1e+06". The exponent has at least two digits.
  if (exp < -4 || exp >= 6) {
    out += digits[0];
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += exp < 0 ? "e-" : "e+";
    int a = exp < 0 ? -exp : exp;
    if (a < 10) out += "0";
    out += std::to_string(a);
  } else if (exp < 0) {
    // For 0.0025 the digits are "25" and exp is -3, so two zeros go in between and the result is
    // "0.0025".
    out += "0." + std::string(static_cast<size_t>(-exp - 1), '0') + digits;
  } else {
    size_t int_len = static_cast<size_t>(exp) + 1;
    // For 1500 the digits are "15" and int_len is 4, so two zeros are added. For 12.5 the digits
    // are "125" and int_len is 2, which puts the point after "12".
    if (digits.size() <= int_len) {
      out += digits + std::string(int_len - digits.size(), '0');
    } else {
      out += digits.substr(0, int_len) + "." + digits.substr(int_len);
    }
  }
  return out;
}

// Renders a value roughly as Go's %#v would, for use in error messages. Unsigned numbers appear in
// hex, as Go prints them: a value from a kUint scalar shows as 0x..., while one from kInt shows in
// decimal.
std::string GoSyntax(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "<nil>";
    case Json::value_t::boolean: return v.get<bool>() ? "true" : "false";
    case Json::value_t::number_integer: return std::to_string(v.get<int64_t>());
    case Json::value_t::number_unsigned: return Sprintf("0x%x", v.get<uint64_t>());
    case Json::value_t::number_float: return base::FormatFloatG(v.get<double>());
    case Json::value_t::string: return base::Quote(v.get<std::string>());
    case Json::value_t::array: {
      std::string out = "[]interface {}{";
      bool first = true;
      for (const Json& e : v) {
        if (!first) out += ", ";
        first = false;
        out += GoSyntax(e);
      }
      return out + "}";
    }
    case Json::value_t::object: {
      std::string out = "map[interface {}]interface {}{";
      bool first = true;
      for (const auto& [k, e] : v.items()) {
        if (!first) out += ", ";
        first = false;
        out += base::Quote(k) + ":" + GoSyntax(e);
      }
      return out + "}";
    }
    default: return "<?>";
  }
}

// Same output as the Json overload, but for a key that is still typed. kString and kMerge share
// the default branch because both keep their text in s.
std::string GoSyntax(const Scalar& s) {
  switch (s.type) {
    case Type::kNull: return "<nil>";
    case Type::kBool: return s.b ? "true" : "false";
    case Type::kInt: return std::to_string(s.i);
    case Type::kUint: return Sprintf("0x%x", s.u);
    case Type::kFloat: return base::FormatFloatG(s.f);
    default: return base::Quote(s.s);
  }
}

// The null text is what Go's fmt prints when %s is given a nil, so the message about unsupported
// keys reads the same as in Go.
const char* GoTypeName(const Scalar& s) {
  switch (s.type) {
    case Type::kNull: return "%!s(<nil>)";
    case Type::kBool: return "bool";
    case Type::kInt: return "int";
    case Type::kUint: return "uint64";
    case Type::kFloat: return "float64";
    default: return "string";
  }
}

// Adds a member whose key is known to be new.
void AppendMember(Json& object, std::string key, Json value) {
  object.get_ref<Json::object_t&>().emplace(std::move(key), std::move(value));
}

// Types must match first, so 1 and "1" are different keys at this stage, as are 1 and 1.0. They
// can still meet later, when KubeMapping turns keys into text.
bool SameKey(const Scalar& a, const Scalar& b) {
  if (a.type != b.type) return false;
  switch (a.type) {
    case Type::kNull: return true;
    case Type::kBool: return a.b == b.b;
    case Type::kInt: return a.i == b.i;
    case Type::kUint: return a.u == b.u;
    case Type::kFloat: return a.f == b.f;
    default: return a.s == b.s;
  }
}

// A quoted "<<" is an ordinary key unless it is tagged "!!merge". With that tag the quoting does
// not matter.
bool IsMergeKey(const Node& key) {
  return key.kind == NodeKind::kScalar && key.value == "<<" &&
         ((key.tag.empty() && key.style == ScalarStyle::kPlain) || key.tag == "!!merge");
}

// Holds the state of one conversion. Some errors are returned at once and end the walk. Others are
// gathered in the members while the walk goes on, and only Run turns them into a failure. The
// members are not reset, so each conversion needs a new instance.
class Converter {
 public:
  Converter(Mode mode, bool strict) : mode_(mode), strict_(strict) {}

  base::Result<Json> Run(const Node& node) {
    auto value = Convert(node, 1);
    if (!value) return value;
    // A value that came back from Convert may still be incomplete, because duplicate keys and
    // unsupported keys are only recorded there. The gathered list takes precedence over
    // conversion_error_, and an error returned by Convert comes before both.
    if (!unmarshal_errors_.empty()) {
      std::string text = "yaml: unmarshal errors:";
      for (const std::string& e : unmarshal_errors_) text += "\n  " + e;
      return Fail(Error(text));
    }
    if (conversion_error_) return Fail(conversion_error_);
    return value;
  }

 private:
  base::Result<Scalar> ResolveScalar(const Node& node) {
    // Quoted and block scalars without a tag are text, so "123" in quotes stays a string. With a
    // tag they go on to be resolved: !!int "5" gives the number 5.
    if (node.tag.empty() && node.style != ScalarStyle::kPlain) return StringScalar(node.value);
    if (node.tag == "!!binary") {
      auto decoded = base::Base64Decode(node.value);
      if (!decoded) return Fail(Error("yaml: !!binary value contains invalid base64 data"));
      // Decoded bytes need not be valid UTF-8, but a JSON string must be.
      return StringScalar(ReplaceInvalidUTF8(*decoded));
    }
    if (!ResolvableTag(node.tag)) return StringScalar(node.value);
    // Under "!!str" a long run of digits is just text, so the limit does not apply.
    if (node.tag != "!!str" && OverlongNumber(node.value)) {
      return Fail(Errorf("yaml: line %d: number exceeds the limit of %d characters", node.line, kMaxNumberLength));
    }
    Scalar r = ResolvePlain(node.value, node.tag, mode_);
    const std::string& tag = node.tag;
    // The form of the text must agree with an explicit tag. "!!int 1.5" resolves to "!!float" and
    // "!!int abc" to "!!str", so both fail below.
    if (tag.empty() || tag == r.tag || tag == "!!str") return r;
    // The one conversion between types: "!!float 3" becomes 3.0.
    if (tag == "!!float" && r.type == Type::kInt) {
      r.type = Type::kFloat;
      r.tag = "!!float";
      r.f = static_cast<double>(r.i);
      return r;
    }
    return Fail(Errorf("yaml: cannot decode %s `%s` as a %s", r.tag, node.value, tag));
  }

  template <typename... Args>
  static Error Errorf(std::string_view format, const Args&... args) {
    return base::Errorf(format, args...);
  }

  base::Result<Json> ScalarToJSON(const Node& node) {
    auto s = ResolveScalar(node);
    if (!s) return Fail(s.error());
    switch (s->type) {
      case Type::kNull: return Json(nullptr);
      case Type::kBool: return Json(s->b);
      case Type::kInt: return Json(s->i);
      case Type::kUint: return Json(s->u);
      case Type::kFloat:
        // JSON has no form for NaN or infinity, so kube mode fails here with the wording of Go's
        // encoding/json. Config mode passes the double on.
        if (mode_ == Mode::kKube && !std::isfinite(s->f)) {
          return Fail(Error(std::string("json: unsupported value: ") + (std::isnan(s->f) ? "NaN"
                                                                        : s->f > 0       ? "+Inf"
                                                                                         : "-Inf")));
        }
        return Json(s->f);
      // Besides strings this takes a plain "<<" used as a value, which becomes the text "<<".
      default: return Json(std::move(s->s));
    }
  }

  base::Result<Json> Convert(const Node& node, int depth) {
    // Bounds the recursion, and with it the stack, on deeply nested input. The root has depth 1,
    // and each nested value or merged map adds one. New recursive paths must pass the raised depth
    // along.
    if (depth > kMaxDepth) {
      return Fail(Errorf("yaml: line %d: exceeded max depth of %d", node.line, kMaxDepth));
    }
    switch (node.kind) {
      case NodeKind::kScalar: return ScalarToJSON(node);
      case NodeKind::kSequence: {
        Json out = Json::array();
        for (const Node& item : node.items) {
          auto v = Convert(item, depth + 1);
          if (!v) return v;
          out.push_back(std::move(*v));
        }
        return out;
      }
      case NodeKind::kMapping: return mode_ == Mode::kKube ? KubeMapping(node, depth) : ConfigMapping(node, depth);
    }
    return Json(nullptr);
  }

  // --- kube mode: keys are typed values first, JSON object keys afterwards ---

  struct KubeEntry {
    Scalar key;
    Json value;
  };
  // Small maps are searched linearly; from kIndexFrom entries on, through an index of their
  // keys' identities.
  static constexpr size_t kIndexFrom = 16;
  // Entries stay in the order in which their keys were first added. The index holds positions
  // rather than pointers, since the vector moves its elements when it grows.
  struct KubeMap {
    std::vector<KubeEntry> entries;
    OrderedMap<std::string, size_t> index;

    // The returned pointer is good only until the next Add. The size test must agree with the one
    // in Add: below 16 entries the index is still empty.
    KubeEntry* Find(const Scalar& key) {
      if (entries.size() < kIndexFrom) {
        for (KubeEntry& e : entries) {
          if (SameKey(e.key, key)) return &e;
        }
        return nullptr;
      }
      auto it = index.find(Identity(key));
      return it == index.end() ? nullptr : &entries[it->second];
    }
    // The key must not be present yet, so callers use Find first. The 16th entry puts all 16 into
    // the index at once, and later ones are added singly.
    void Add(Scalar key, Json value) {
      entries.push_back({std::move(key), std::move(value)});
      if (entries.size() == kIndexFrom) {
        for (size_t i = 0; i < entries.size(); ++i) index.emplace(Identity(entries[i].key), i);
      } else if (entries.size() > kIndexFrom) {
        index.emplace(Identity(entries.back().key), entries.size() - 1);
      }
    }
  };

  // The type letter keeps keys of different types apart, as SameKey does: the integer 1 gives "i1"
  // and the string "1" gives "s1".
  static std::string Identity(const Scalar& k) {
    switch (k.type) {
      case Type::kNull: return "n";
      case Type::kBool: return k.b ? "b1" : "b0";
      case Type::kInt: return "i" + std::to_string(k.i);
      case Type::kUint: return "u" + std::to_string(k.u);
      case Type::kFloat: {
        char buf[40];
        // %a writes the exact binary value, so two close doubles do not fall together through
        // rounding. Negative zero is folded into zero because SameKey compares with ==, which
        // treats them as equal.
        std::snprintf(buf, sizeof buf, "f%a", k.f == 0 ? 0.0 : k.f);
        return buf;
      }
      default: return "s" + k.s;
    }
  }

  // Adds one mapping's pairs to out, which may already hold entries when the mapping is being
  // merged. items alternates keys and values. A returned error ends the conversion, while
  // strict-mode duplicates are only recorded.
  Error FillKubeMap(const Node& node, KubeMap& out, int depth) {
    // A large mapping fills the index in one go instead of rehashing it again and again.
    if (out.entries.empty() && node.items.size() / 2 >= kIndexFrom) out.index.reserve(node.items.size() / 2);
    for (size_t i = 0; i + 1 < node.items.size(); i += 2) {
      const Node& key = node.items[i];
      const Node& value = node.items[i + 1];
      if (IsMergeKey(key)) {
        // Merging in place makes position matter. Without strict, {a: 1, <<: {a: 2}} gives a = 2,
        // and {<<: {a: 2}, a: 1} gives a = 1. In strict mode both are reported as duplicates,
        // since merged keys go through the same Find.
        if (Error err = KubeMerge(value, out, depth + 1)) return err;
        continue;
      }
      if (key.kind != NodeKind::kScalar) {
        // A separate converter keeps errors found inside the key out of this one's list. If the
        // key cannot be converted, the message shows "<?>".
        auto shown = Converter(Mode::kKube, false).Run(key);
        return Error("yaml: invalid map key: " + (shown ? GoSyntax(*shown) : "<?>"));
      }
      auto k = ResolveScalar(key);
      if (!k) return k.error();
      if (k->type == Type::kMerge) k->type = Type::kString;
      // The value is converted before the duplicate check, so an error inside a repeated key's
      // value is still reported.
      auto v = Convert(value, depth + 1);
      if (!v) return v.error();
      if (KubeEntry* existing = out.Find(*k)) {
        if (strict_) {
          // The walk goes on, so one run can list several duplicates. The line is that of the
          // value, not of the key.
          unmarshal_errors_.push_back(Sprintf("line %d: key %s already set in map", value.line, GoSyntax(*k)));
        } else {
          // The last value wins but keeps the place of the first key.
          existing->value = std::move(*v);
        }
        continue;
      }
      out.Add(std::move(*k), std::move(*v));
    }
    return base::Ok();
  }

  // yaml.v2 merges at the position of the "<<" key; of several maps the first one wins.
  Error KubeMerge(const Node& value, KubeMap& out, int depth) {
    if (depth > kMaxDepth) {
      return Errorf("yaml: line %d: exceeded max depth of %d", value.line, kMaxDepth);
    }
    if (value.kind == NodeKind::kMapping) return FillKubeMap(value, out, depth);
    if (value.kind == NodeKind::kSequence) {
      // Going backwards lets the first map win, because later fills overwrite earlier ones. For
      // [{x: 1}, {x: 2}] the second map sets x = 2, then the first sets x = 1.
      for (size_t i = value.items.size(); i-- > 0;) {
        if (value.items[i].kind != NodeKind::kMapping) {
          return Error("yaml: map merge requires map or sequence of maps as the value");
        }
        if (Error err = FillKubeMap(value.items[i], out, depth + 1)) return err;
      }
      return base::Ok();
    }
    return Error("yaml: map merge requires map or sequence of maps as the value");
  }

  // Works in two steps: FillKubeMap gathers typed keys with duplicates and merges settled, then
  // each key is turned into text.
  base::Result<Json> KubeMapping(const Node& node, int depth) {
    KubeMap map;
    if (Error err = FillKubeMap(node, map, depth)) return Fail(err);
    Json out = Json::object();
    // Keys of different types can meet as one text (1 and "1"): then the first one's place
    // takes the last one's value.
    for (KubeEntry& e : map.entries) {
      std::string key;
      switch (e.key.type) {
        case Type::kString: key = e.key.s; break;
        case Type::kInt: key = std::to_string(e.key.i); break;
        // The key becomes the value's JSON word rather than its source text, so a plain "on" or
        // "yes" ends up as "true".
        case Type::kBool: key = e.key.b ? "true" : "false"; break;
        case Type::kFloat: key = FormatFloat32G(e.key.f); break;
        default:
          // Null and uint64 keys land here. Only the first is kept for the message, and the loop
          // goes on, since Run fails in the end anyway.
          if (!conversion_error_) {
            conversion_error_ = Errorf("unsupported map key of type: %s, key: %s, value: %s", GoTypeName(e.key),
                                       GoSyntax(e.key), GoSyntax(e.value));
          }
          continue;
      }
      out[std::move(key)] = std::move(e.value);
    }
    return out;
  }

  // --- config mode: keys are the key text, duplicates are always an error ---

  base::Result<Json> ConfigMapping(const Node& node, int depth) {
    OrderedMap<std::string, int> first_line;
    // The error list is shared by the whole run, so the count before the loop shows whether this
    // mapping added errors of its own.
    size_t errors_before = unmarshal_errors_.size();
    for (size_t i = 0; i + 1 < node.items.size(); i += 2) {
      const Node& key = node.items[i];
      // Collection keys are refused below; only scalar texts can collide here.
      if (key.kind != NodeKind::kScalar) continue;
      // "<<" is registered like other keys, so a second one is rejected and the loop below meets
      // at most one merge.
      auto [it, inserted] = first_line.emplace(key.value, key.line);
      if (!inserted) {
        unmarshal_errors_.push_back(Sprintf("line %d: mapping key %s already defined at line %d", key.line,
                                            base::Quote(key.value), it->second));
      }
    }
    // The empty object is only a placeholder, since Run will fail on the recorded errors. The
    // values of this mapping are not visited, but the rest of the document still is, so further
    // duplicates there are reported too.
    if (unmarshal_errors_.size() > errors_before) return Json::object();

    Json out = Json::object();
    const Node* merge = nullptr;
    for (size_t i = 0; i + 1 < node.items.size(); i += 2) {
      const Node& key = node.items[i];
      if (IsMergeKey(key)) {
        // Merging waits until the explicit keys are in, so the position of "<<" does not matter
        // here.
        merge = &node.items[i + 1];
        continue;
      }
      if (key.kind != NodeKind::kScalar) {
        auto shown = Converter(Mode::kConfig, false).Run(key);
        return Fail(Error("yaml: invalid map key: " + (shown ? GoSyntax(*shown) : "<?>")));
      }
      auto v = Convert(node.items[i + 1], depth + 1);
      if (!v) return v;
      // The first loop has already ruled out repeated keys, which AppendMember relies on.
      AppendMember(out, key.value, std::move(*v));
    }
    if (merge != nullptr) {
      // Explicit keys win; of several merged maps the first one wins.
      std::vector<const Node*> sources;
      if (merge->kind == NodeKind::kMapping) {
        sources.push_back(merge);
      } else if (merge->kind == NodeKind::kSequence) {
        for (const Node& item : merge->items) {
          if (item.kind != NodeKind::kMapping) {
            return Fail(Error("yaml: map merge requires map or sequence of maps as the value"));
          }
          sources.push_back(&item);
        }
      } else {
        return Fail(Error("yaml: map merge requires map or sequence of maps as the value"));
      }
      // Each source is converted as a mapping of its own, nested merges included. emplace leaves
      // existing keys alone, so {a: 1, <<: [{a: 2, b: 3}, {b: 4}]} gives a = 1 and b = 3.
      for (const Node* source : sources) {
        auto v = Convert(*source, depth + 1);
        if (!v) return v;
        if (!v->is_object()) continue;
        for (auto& [k, e] : v->get_ref<Json::object_t&>()) out.get_ref<Json::object_t&>().emplace(k, std::move(e));
      }
    }
    return out;
  }

  Mode mode_;
  // Read only by FillKubeMap, so it has no effect in config mode.
  bool strict_;
  // Problems that do not stop the walk, in the order found. Run joins them into one error.
  std::vector<std::string> unmarshal_errors_;
  Error conversion_error_;
};

// Sorts object keys by byte order at every depth, while arrays keep their order. The values are
// moved out, sorted themselves and put into a new object, which then replaces v.
void SortKeys(Json& v) {
  if (v.is_array()) {
    for (Json& e : v) SortKeys(e);
    return;
  }
  if (!v.is_object()) return;
  std::vector<std::pair<std::string, Json>> entries;
  entries.reserve(v.size());
  for (auto& [k, e] : v.items()) entries.emplace_back(k, std::move(e));
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  Json sorted = Json::object();
  for (auto& [k, e] : entries) {
    SortKeys(e);
    AppendMember(sorted, std::move(k), std::move(e));
  }
  v = std::move(sorted);
}

}  // namespace

// Tells whether a plain scalar would be read as something other than a string. Timestamps need
// their own test because ResolvePlain gives them type kString, and base-60 forms because it has no
// branch for them. Kube mode is used since its word list includes the whole config list.
bool PlainIsNonString(std::string_view s) {
  return OverlongNumber(s) || ResolvePlain(s, "", Mode::kKube).type != Type::kString || IsTimestamp(s) ||
         IsBase60Float(s);
}

// Keys keep the order the converter gives them. Only YAMLToJSON sorts.
base::Result<Json> NodeToJSON(const Node& node, Mode mode, bool strict) { return Converter(mode, strict).Run(node); }

// Reads the first document only, in kube mode. Input without a document gives null rather than an
// error.
base::Result<Json> YAMLToJSON(std::string_view text, bool strict) {
  auto doc = ParseFirstDocument(text);
  if (!doc) return Fail(doc.error());
  if (!doc->has_value()) return Json(nullptr);
  auto value = NodeToJSON(**doc, Mode::kKube, strict);
  if (!value) return value;
  SortKeys(*value);
  return value;
}

}  // namespace addon::codec::yaml
