/*
 * Checks a value against a schema given as JSON and words the problems as the API server does.
 * ValidateAgainstSchema decodes the values text and calls ValidateValue, which runs
 * Validator::Validate from the root; that method handles one node and calls itself through
 * Composition, CheckArray and CheckObject for branches, elements and members. Each call returns
 * its own Outcome, and the caller decides whether to merge the findings into its own, which is how
 * a failed anyOf branch can be dropped when another one passes. Findings stay in the validator's
 * form until ToFieldError renders them at the end, and AggregateText joins the resulting texts.
 */
#include "schema/validate.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <set>

#include "base/format.h"
#include "base/strings.h"
#include "schema/pattern.h"

namespace addon::schema {

namespace {

// A finding as the validator produces it, before it becomes a field error.
struct Finding {
  // The kind picks the wording in ToFieldError; kPlain is rendered without field or value, so its
  // message has to name the path itself.
  enum class Kind { kRequired, kEnum, kTooLong, kTooMany, kTypeInvalid, kInvalid, kPlain };
  Kind kind = Kind::kPlain;
  std::string name;     // the validator's path of the field; empty for the root
  std::string message;  // the validator's own text
  std::string value;    // the bad value, already rendered
  // limit is set for kTooLong and kTooMany, actual for kTooMany alone.
  int64_t actual = 0, limit = 0;
  std::vector<Json> allowed;
};

Finding MakeFinding(Finding::Kind kind, std::string name, std::string message) {
  Finding f;
  f.kind = kind;
  f.name = std::move(name);
  f.message = std::move(message);
  return f;
}

struct Outcome {
  std::vector<Finding> findings;
  codec::OrderedMap<std::string, bool> messages;  // those of the findings
  // A score, not a count of errors: checks run and passed at this node and below add to it, and
  // Composition uses it to pick the failed branch that came closest.
  int matches = 0;

  bool ok() const { return findings.empty(); }
  // A finding whose message the outcome already holds adds nothing.
  void Add(Finding f) {
    if (!messages.emplace(f.message).second) return;
    findings.push_back(std::move(f));
  }
  // Leaves matches alone: callers add other.matches themselves where it should count.
  void Merge(const Outcome& other) {
    for (const Finding& f : other.findings) Add(f);
  }
};

const char* TypeName(const Json& v) {
  if (v.is_null()) return "null";
  if (v.is_boolean()) return "boolean";
  if (v.is_string()) return "string";
  if (v.is_number_integer()) {
    // An unsigned value above int64's maximum is called a number, so that whatever passes
    // IsInteger fits AsInt's cast.
    if (v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) return "number";
    return "integer";
  }
  if (v.is_number()) return "number";
  if (v.is_array()) return "array";
  return "object";
}

bool IsInteger(const Json& v) { return std::string_view(TypeName(v)) == "integer"; }
bool IsNumber(const Json& v) { return v.is_number(); }
double AsDouble(const Json& v) { return v.get<double>(); }
int64_t AsInt(const Json& v) {
  return v.is_number_unsigned() ? static_cast<int64_t>(v.get<uint64_t>()) : v.get<int64_t>();
}
// The int64 a number truncates to, when it has one: beyond int64's range (and for NaN) there
// is none, as converting would be undefined; callers compare in double instead.
std::optional<int64_t> TruncatedInt(const Json& v) {
  double d = AsDouble(v);
  // Written as a negation so that NaN, for which both comparisons are false, lands here too. The
  // upper bound is exclusive because 2^63 itself is one more than int64 holds.
  if (!(d >= -0x1p63 && d < 0x1p63)) return std::nullopt;
  return static_cast<int64_t>(d);
}

std::string Encode(const Json& v) {
  auto text = codec::EncodeJSON(v);
  return text ? *text : std::string("null");
}

// The rendering of a bad value in a field error.
std::string RenderValue(const Json& v) {
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  if (IsInteger(v)) return std::to_string(AsInt(v));
  if (v.is_number()) return base::FormatFloatG(AsDouble(v));
  if (v.is_string()) return base::Quote(v.get<std::string>());
  return Encode(v);
}

std::string InBody(const std::string& path) { return path + " in body"; }

std::string ChildPath(const std::string& path, const std::string& key) { return path.empty() ? key : path + "." + key; }

// A boolean keyword of a schema node; false when absent or not a boolean, and for nodes that
// are not objects (a schema from the cluster can be malformed anywhere).
bool BoolKeyword(const Json& s, const char* key) {
  if (!s.is_object()) return false;
  auto it = s.find(key);
  return it != s.end() && it->is_boolean() && it->get<bool>();
}

std::vector<std::string> TypeList(const Json& s) {
  // int-or-string wins over "type". An empty list means that the node puts no limit on the type.
  if (BoolKeyword(s, "x-kubernetes-int-or-string")) return {"integer", "string"};
  if (auto it = s.find("type"); it != s.end() && it->is_string() && !it->get<std::string>().empty())
    return {it->get<std::string>()};
  return {};
}

bool Has(const std::vector<std::string>& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

std::string WithoutDashes(std::string_view s) { return base::ReplaceAll(s, "-", ""); }

// The format that takes part in validation, after the formats the validator does not know
// for the node's type are dropped.
std::string EffectiveFormat(const Json& s, const std::vector<std::string>& types) {
  auto it = s.find("format");
  if (it == s.end() || !it->is_string()) return "";
  std::string format = *it;
  if (types.size() == 1 && types[0] == "integer") return format == "int32" || format == "int64" ? format : "";
  if (types.size() == 1 && types[0] == "number") return format == "float" || format == "double" ? format : "";
  if (types.empty() || types.size() > 1 || types[0] == "string") {
    static const std::set<std::string> kKnown = {
        "bsonobjectid", "uri",        "email",    "hostname",     "ipv4",       "ipv6", "cidr",
        "mac",          "uuid",       "uuid3",    "uuid4",        "uuid5",      "isbn", "isbn10",
        "isbn13",       "creditcard", "ssn",      "hexcolor",     "rgbcolor",   "byte", "password",
        "date",         "duration",   "datetime", "k8sshortname", "k8slongname"};
    // Dashes are dropped for the lookup alone: "date-time" is found as "datetime" but returned as
    // written, since the spelling goes into the error text.
    return kKnown.count(WithoutDashes(format)) ? format : "";
  }
  return "";
}

// error is filled when the pattern does not parse and left as it was for a plain mismatch;
// CheckString tells the two apart by it.
bool MatchesRegex(const std::string& pattern, const std::string& text, std::string& error) {
  base::Result<bool> found = SearchPattern(pattern, text);
  if (!found) {
    error = "error parsing regexp: " + found.error().Text();  // the text of Go's regexp error
    return false;
  }
  return *found;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A Go duration text, as time.ParseDuration reads it: "1h30m", "-1.5s", "0". Numbers of more
// than 18 digits are left to the lenient reading below (Go's may overflow).
bool IsGoDuration(std::string_view s) {
  size_t i = 0, n = s.size();
  if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
  // The text "0", with or without a sign, is the one number that needs no unit; "5" fails further
  // down because its empty unit is not in kUnits.
  if (s.substr(i) == "0") return true;
  if (i == n) return false;
  while (i < n) {
    size_t digits = 0, fraction = 0;
    while (i < n && IsDigit(s[i])) ++i, ++digits;
    if (i < n && s[i] == '.') {
      ++i;
      while (i < n && IsDigit(s[i])) ++i, ++fraction;
    }
    if ((digits == 0 && fraction == 0) || digits > 18) return false;
    // The unit runs up to the next digit or dot, so a blank in "1h 30m" makes the unit "h ", which
    // is not in the list.
    size_t unit_start = i;
    while (i < n && s[i] != '.' && !IsDigit(s[i])) ++i;
    static const std::set<std::string_view> kUnits = {"ns", "us", "\u00b5s", "\u03bcs", "ms", "s", "m", "h"};
    if (!kUnits.contains(s.substr(unit_start, i - unit_start))) return false;
  }
  return true;
}

// The server's "duration" format: a Go duration, or any text with a count and a unit in it
// in the Scala style it also reads ("5 minutes", "2d", "1 week"): the unit is one of its
// names, or starts with the last, longest one.
bool IsDuration(std::string_view s) {
  if (IsGoDuration(s)) return true;
  static const std::vector<std::vector<std::string_view>> kUnits = {
      {"ns", "nano"}, {"us", "\u00b5s", "micro"}, {"ms", "milli"}, {"s", "sec"},
      {"m", "min"},   {"h", "hr", "hour"},        {"d", "day"},    {"w", "wk", "week"}};
  const std::string_view kMicro = "\u00b5";
  bool found = false;
  // Looks for a count followed by a unit anywhere in the text. A pair with an unknown unit does
  // not end the search: in "3 apples 2d" the second pair makes it succeed.
  for (size_t i = 0; i < s.size();) {
    if (!IsDigit(s[i])) {
      ++i;
      continue;
    }
    const size_t count_start = i;
    while (i < s.size() && IsDigit(s[i])) ++i;
    const std::string_view count = s.substr(count_start, i - count_start);
    size_t j = i;
    while (j < s.size() && (s[j] == ' ' || s[j] == '\t' || s[j] == '\n' || s[j] == '\f' || s[j] == '\r')) ++j;
    std::string unit;
    while (j < s.size()) {
      const char c = s[j];
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
        unit += static_cast<char>(c | 0x20);
        ++j;
      } else if (s.substr(j, kMicro.size()) == kMicro) {
        unit += kMicro;
        j += kMicro.size();
      } else {
        break;
      }
    }
    if (unit.empty()) continue;  // no match here; the search goes on after the digits
    // A count beyond int64 does not parse: the server stops there with an error.
    const std::string_view kMaxCount = "9223372036854775807";
    // Leading zeros are cut first; when find_first_not_of finds nothing, as for "000", min() keeps
    // the substr position in range and leaves an empty text. Two digit strings of equal length
    // then compare as text in the same order as their numbers.
    std::string_view significant = count.substr(std::min(count.find_first_not_of('0'), count.size()));
    if (significant.size() > kMaxCount.size() || (significant.size() == kMaxCount.size() && significant > kMaxCount))
      return false;
    i = j;
    for (const auto& names : kUnits) {
      for (size_t k = 0; k < names.size(); ++k) {
        // A name must match whole, except that the last one may also be a prefix: "minutes" passes
        // through "min", "wk" passes, "wks" does not.
        if (unit == names[k] || (k + 1 == names.size() && base::HasPrefix(unit, names[k]))) found = true;
      }
    }
  }
  return found;
}

// time.Parse("2006-01-02"): a four-digit year, two-digit month and day, and a day that the
// month has.
bool IsDate(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!IsDigit(s[i])) return false;
  auto number = [&](size_t at, size_t len) {
    int n = 0;
    for (size_t i = at; i < at + len; ++i) n = n * 10 + (s[i] - '0');
    return n;
  };
  const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
  if (month < 1 || month > 12 || day < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  // For 2024-02-29 the year divides by 4 and not by 100, so February has 28 + 1 days and the date
  // passes; 1900-02-29 fails, as 1900 divides by 100 but not by 400.
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// The server's "date-time": a date, "T" (either case), then hours, minutes and seconds in
// range, an optional fraction and a zone ("Z" or an offset).
bool IsDateTime(const std::string& v) {
  if (v.size() < 4) return false;
  // Lowering the text first lets one split serve both "T" and "t"; the zone's "Z" becomes the "z"
  // of the pattern below.
  std::vector<std::string> parts = base::Split(base::ToLower(v), "t");
  if (parts.size() < 2 || !IsDate(parts[0])) return false;
  const std::string& time = parts[1];
  // The pattern runs first and guarantees two digits at each of the three positions, so comparing
  // them as text with "23" or "59" orders them as numbers.
  return FullMatch(R"([0-9]{2}:[0-9]{2}:[0-9]{2}(.[0-9]+)?(z|[+-][0-9]{2}:[0-9]{2}))", time) &&
         time.substr(0, 2) <= "23" && time.substr(3, 2) <= "59" && time.substr(6, 2) <= "59";
}

// An IPv4 or IPv6 address as the server reads it (Kubernetes' ParseIPSloppy: Go's net.ParseIP
// of before Go 1.17, which takes leading zeros in IPv4 parts as decimal; no zones); bits
// receives its length.
bool ParseIP(const std::string& s, int& bits) {
  // The dotted IPv4 part (all of s, or the end of an IPv6 address) without leading zeros.
  const size_t colon = s.rfind(':');
  const size_t start = colon == std::string::npos ? 0 : colon + 1;
  std::string text = s.substr(0, start);
  if (s.find('.', start) != std::string::npos) {
    for (const std::string& part : base::Split(std::string_view(s).substr(start), ".")) {
      size_t zeros = 0;
      while (zeros + 1 < part.size() && part[zeros] == '0') ++zeros;
      text += part.substr(zeros) + ".";
    }
    text.pop_back();
  } else {
    text = s;
  }
  unsigned char buf[16];
  if (inet_pton(AF_INET, text.c_str(), buf) == 1) {
    bits = 32;
    return true;
  }
  if (inet_pton(AF_INET6, text.c_str(), buf) == 1) {
    bits = 128;
    return true;
  }
  return false;
}

// ParseCIDRSloppy: an address, "/" and a prefix length in decimal that the address can have.
bool IsCIDR(const std::string& v) {
  const size_t slash = v.find('/');
  int bits = 0;
  if (slash == std::string::npos || !ParseIP(v.substr(0, slash), bits)) return false;
  const std::string_view prefix = std::string_view(v).substr(slash + 1);
  if (prefix.empty()) return false;
  int n = 0;
  for (char c : prefix) {
    if (!IsDigit(c)) return false;
    // Capping at 1000 keeps a long run of digits from overflowing int, and still exceeds the
    // largest bits value, 128, so the prefix is refused.
    n = std::min(n * 10 + (c - '0'), 1000);
  }
  return n <= bits;
}

bool MatchesFormat(const std::string& format, const std::string& v) {
  std::string f = WithoutDashes(format);
  auto full = [&](const char* re) { return FullMatch(re, v); };
  if (f == "date") return IsDate(v);
  if (f == "datetime") return IsDateTime(v);
  if (f == "uuid" || f == "uuid3" || f == "uuid4" || f == "uuid5")
    return full(R"([0-9a-fA-F]{8}-?[0-9a-fA-F]{4}-?[0-9a-fA-F]{4}-?[0-9a-fA-F]{4}-?[0-9a-fA-F]{12})");
  int bits = 0;
  if (f == "ipv4") return v.find('.') != std::string::npos && ParseIP(v, bits);
  if (f == "ipv6") return v.find(':') != std::string::npos && ParseIP(v, bits);
  if (f == "cidr") return IsCIDR(v);
  if (f == "mac") return full(R"(([0-9a-fA-F]{2}[:-]){5}[0-9a-fA-F]{2})");
  // A label has at most 1 + 61 + 1 = 63 characters and neither starts nor ends with a dash; one
  // dot may close the name.
  if (f == "hostname")
    return v.size() <= 255 &&
           full(R"([A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?(\.[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*\.?)");
  if (f == "email") return full(R"([^@\s]+@[^@\s]+)");
  if (f == "byte") return full(R"(([A-Za-z0-9+/]{4})*([A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?)");
  if (f == "duration") return IsDuration(v);
  if (f == "hexcolor") return full(R"(#?([0-9a-fA-F]{3}|[0-9a-fA-F]{6}))");
  // Known formats without a check here, such as uri or password, accept any text.
  return true;
}

// Deep equality as the validator's enum test sees it: the value is first converted to the
// entry's own kind where that conversion exists.
bool EnumMatch(const Json& entry, const Json& v) {
  if (v.is_null()) return false;
  if (entry.is_number() && v.is_number()) {
    // The value takes the entry's kind: against entry 3 the value 3.7 truncates to 3 and matches,
    // and one outside int64's range matches no integer entry.
    if (IsInteger(entry)) {
      std::optional<int64_t> n = TruncatedInt(v);
      return n && AsInt(entry) == *n;
    }
    return AsDouble(entry) == AsDouble(v);
  }
  if (entry.is_string() && IsInteger(v)) {
    // An integer converted to a string becomes the character with that code: 65 matches the entry
    // "A". Codes outside 0 to 0x10FFFF turn into U+FFFD.
    std::string as_rune;
    int64_t r = AsInt(v);
    base::AppendUTF8(as_rune, (r < 0 || r > 0x10FFFF) ? 0xFFFD : static_cast<uint32_t>(r));
    return entry.get<std::string>() == as_rune;
  }
  if (entry.type() != v.type()) {
    bool both_numbers = entry.is_number() && v.is_number();
    if (!both_numbers) return false;
  }
  return entry == v;
}

bool DeepEqualStrict(const Json& a, const Json& b) {
  // Unlike EnumMatch, this does not mix kinds: an integer 1 and a floating-point 1.0 are different
  // items for uniqueItems.
  if (IsInteger(a) != IsInteger(b)) return false;
  if (a.is_number() && b.is_number()) return AsDouble(a) == AsDouble(b);
  return a == b;
}

class Validator {
 public:
  // Checks one node: type and format first, then composition, then the keywords of the value's own
  // kind, with enum before the object's members; findings come out in that order. matches grows by
  // fixed steps along the way. For the value "abc", a branch {type: integer} scores 1 + 1 + 2 + 1
  // + 1 = 6 and a branch {type: string, maxLength: 2} scores 7 through the passed type check, so
  // anyOf reports the length and not the type.
  Outcome Validate(const Json& s, const Json& v, const std::string& path, int depth) {
    Outcome out;
    // Schema branches and the value's nesting both add to depth, so this bounds the recursion for
    // either; the finding stops the descent at this node.
    if (depth > 512) {
      out.Add(MakeFinding(Finding::Kind::kPlain, "", InBody(path) + " is nested too deeply"));
      return out;
    }
    std::vector<std::string> types = TypeList(s);
    std::string format = EffectiveFormat(s, types);
    bool nullable = BoolKeyword(s, "nullable");
    const Json* enumeration = nullptr;
    if (auto it = s.find("enum"); it != s.end() && it->is_array() && !it->empty()) enumeration = &*it;

    // Null is settled by type, nullable and enum alone and returns here; the other keywords do not
    // see it. A node with neither type nor enum accepts it.
    if (v.is_null()) {
      bool type_ok = true;
      if (!types.empty() && !Has(types, "null") && !nullable) {
        type_ok = false;
        out.Add(TypeError(path, base::Join(types, ","), "null"));
      }
      if (enumeration) out.Add(EnumError(path, v, *enumeration));
      out.matches = type_ok ? 1 : 0;
      return out;
    }

    out.matches = 1;
    if (!types.empty() || !format.empty()) {
      bool passed = CheckType(out, path, v, types, format);
      out.matches += 1 + (passed ? 1 : 0);
    }
    out.matches += 1 + Composition(out, s, v, path, depth);
    if (v.is_string()) {
      CheckString(out, s, v.get<std::string>(), path);
      out.matches += 1;
      // CheckType does not look at the text of a string; the format is tested here.
      if (!format.empty()) {
        if (!MatchesFormat(format, v.get<std::string>())) {
          Finding f =
              MakeFinding(Finding::Kind::kTypeInvalid, path,
                          InBody(path) + " must be of type " + format + ": " + base::Quote(v.get<std::string>()));
          f.value = base::Quote(v.get<std::string>());
          out.Add(f);
        }
        out.matches += 1;
      }
    }
    if (IsNumber(v)) {
      CheckNumber(out, s, v, path);
      out.matches += 2;
    }
    if (v.is_array()) out.matches += 2 + CheckArray(out, s, v, path, depth);
    if (enumeration) {
      bool any = false;
      for (const Json& entry : *enumeration) any = any || EnumMatch(entry, v);
      if (!any) out.Add(EnumError(path, v, *enumeration));
    }
    out.matches += 1;
    if (v.is_object()) out.matches += 1 + CheckObject(out, s, v, path, depth);
    return out;
  }

 private:
  // The bad value shown is the quoted name of the type found, not the value: a string under type
  // integer gives the value "string" and the message 'replicas in body must be of type integer:
  // "string"'.
  static Finding TypeError(const std::string& path, const std::string& expected, const std::string& actual) {
    Finding f = MakeFinding(Finding::Kind::kTypeInvalid, path,
                            InBody(path) + " must be of type " + expected + ": " + base::Quote(actual));
    f.value = base::Quote(actual);
    return f;
  }

  static Finding EnumError(const std::string& path, const Json& v, const Json& entries) {
    std::vector<std::string> shown;
    for (const Json& e : entries) shown.push_back(e.is_string() ? e.get<std::string>() : Encode(e));
    Finding f =
        MakeFinding(Finding::Kind::kEnum, path, InBody(path) + " should be one of [" + base::Join(shown, " ") + "]");
    f.value = RenderValue(v);
    for (const Json& e : entries) f.allowed.push_back(e);
    return f;
  }

  static Finding Invalid(const std::string& path, std::string message, std::string value) {
    Finding f = MakeFinding(Finding::Kind::kInvalid, path, std::move(message));
    f.value = std::move(value);
    return f;
  }

  static bool CheckType(Outcome& out, const std::string& path, const Json& v, const std::vector<std::string>& types,
                        const std::string& format) {
    std::string actual = TypeName(v);
    // A float without a fraction, such as 3.0, passes as an integer up to 2^53 = 9007199254740992,
    // the range in which a double holds each whole number exactly.
    bool integral_float =
        actual == "number" && std::floor(AsDouble(v)) == AsDouble(v) && std::fabs(AsDouble(v)) <= 9007199254740992.0;
    bool plain = Has(types, actual) || (integral_float && Has(types, "integer")) ||
                 (actual == "integer" && Has(types, "number"));
    if (!format.empty()) {
      if (!v.is_string() && !v.is_array()) {
        // A value that is neither string nor array is compared by type, or by the format's own
        // name: 5 under format "date" with no type is reported as 'must be of type date: "int64"'.
        std::string inferred = actual == "integer" ? "int64" : actual == "number" ? "float64" : "";
        if (plain || inferred == format) return true;
        out.Add(TypeError(path, format, inferred));
        return false;
      }
      // Strings and arrays under a format go on to the plain type test if integer or number is
      // among the types; otherwise they pass here, and Validate tests a string against the format
      // afterwards.
      if (!Has(types, "integer") && !Has(types, "number")) return true;
    }
    if (plain) return true;
    out.Add(TypeError(path, base::Join(types, ","), actual));
    return false;
  }

  // anyOf, oneOf, allOf, then not; every branch is checked at the same path.
  int Composition(Outcome& out, const Json& s, const Json& v, const std::string& path, int depth) {
    // Starts at 1 with no junctor present; the branches' scores are added on top, which lets
    // nested branches weigh in the choice made by an enclosing one.
    int count = 1;
    std::string quoted = base::Quote(path);
    if (auto it = s.find("anyOf"); it != s.end() && it->is_array() && !it->empty()) {
      std::optional<Outcome> best;
      bool matched = false;
      for (const Json& branch : *it) {
        Outcome r = Validate(branch, v, path, depth + 1);
        if (r.ok()) {
          count += r.matches;
          matched = true;
          break;
        }
        // Strictly greater, so the earlier branch stays on a tie.
        if (!best || r.matches > best->matches) best = std::move(r);
      }
      if (!matched) {
        out.Add(MakeFinding(Finding::Kind::kPlain, "", quoted + " must validate at least one schema (anyOf)"));
        out.Merge(*best);
        count += best->matches;
      }
    }
    if (auto it = s.find("oneOf"); it != s.end() && it->is_array() && !it->empty()) {
      std::optional<Outcome> best, success;
      int valid = 0;
      for (const Json& branch : *it) {
        Outcome r = Validate(branch, v, path, depth + 1);
        if (r.ok()) {
          ++valid;
          // success is read when exactly one branch was valid, so a later one overwriting it does
          // not matter; unlike anyOf, the loop has to run to the end to count them.
          success = std::move(r);
        } else if (!best || r.matches > best->matches) {
          best = std::move(r);
        }
      }
      if (valid == 0) {
        out.Add(MakeFinding(Finding::Kind::kPlain, "",
                            quoted + " must validate one and only one schema (oneOf). Found none valid"));
        out.Merge(*best);
        count += best->matches;
      } else if (valid > 1) {
        out.Add(MakeFinding(Finding::Kind::kPlain, "",
                            quoted + " must validate one and only one schema (oneOf). Found " + std::to_string(valid) +
                                " valid alternatives"));
      } else {
        count += success->matches;
      }
    }
    if (auto it = s.find("allOf"); it != s.end() && it->is_array() && !it->empty()) {
      int passed = 0;
      Outcome merged;
      for (const Json& branch : *it) {
        Outcome r = Validate(branch, v, path, depth + 1);
        count += r.matches;
        if (r.ok()) ++passed;
        merged.Merge(r);
      }
      if (passed < static_cast<int>(it->size())) {
        out.Merge(merged);
        std::string message = quoted + " must validate all the schemas (allOf)";
        if (passed == 0) message += ". None validated";
        out.Add(MakeFinding(Finding::Kind::kPlain, "", message));
      }
    }
    if (auto it = s.find("not"); it != s.end() && it->is_object()) {
      // The inner findings are thrown away, as failing is the wanted result, and no score is
      // added.
      if (Validate(*it, v, path, depth + 1).ok())
        out.Add(MakeFinding(Finding::Kind::kPlain, "", quoted + " must not validate the schema (not)"));
    }
    return count;
  }

  static void CheckString(Outcome& out, const Json& s, const std::string& v, const std::string& path) {
    int64_t length = static_cast<int64_t>(base::RuneCount(v));
    // Length comes before pattern and each failure returns, so a string yields one finding at most
    // from here.
    if (auto it = s.find("maxLength"); it != s.end() && it->is_number() && length > it->get<int64_t>()) {
      Finding f =
          MakeFinding(Finding::Kind::kTooLong, path,
                      InBody(path) + " should be at most " + std::to_string(it->get<int64_t>()) + " chars long");
      f.limit = it->get<int64_t>();
      out.Add(f);
      return;
    }
    if (auto it = s.find("minLength"); it != s.end() && it->is_number() && length < it->get<int64_t>()) {
      out.Add(Invalid(path, InBody(path) + " should be at least " + std::to_string(it->get<int64_t>()) + " chars long",
                      base::Quote(v)));
      return;
    }
    if (auto it = s.find("pattern"); it != s.end() && it->is_string()) {
      std::string pattern = *it, error;
      if (!MatchesRegex(pattern, v, error)) {
        // The closing quote is added after the parse error, so an invalid pattern reads "should
        // match '(, but pattern is invalid: error parsing regexp: ...'".
        std::string message = InBody(path) + " should match '" + pattern;
        if (!error.empty()) message += ", but pattern is invalid: " + error;
        out.Add(Invalid(path, message + "'", base::Quote(v)));
      }
    }
  }

  // Integer values are compared with bounds truncated to integers; floats, and integers against
  // a bound beyond int64's range, as doubles.
  static void CheckNumber(Outcome& out, const Json& s, const Json& v, const std::string& path) {
    bool integer = IsInteger(v);
    std::string shown = RenderValue(v);
    // Gives a bound for integer values alone; without one, whether v is a float or the bound does
    // not fit int64, the code below falls back to doubles.
    auto integer_bound = [&](const Json& b) { return integer ? TruncatedInt(b) : std::nullopt; };
    // Prints the bound as it was compared: minimum 2.5 on the integer 1 is truncated, so the text
    // says 2.
    auto bound_text = [&](const Json& b) {
      std::optional<int64_t> n = integer_bound(b);
      return n ? std::to_string(*n) : base::FormatFloatG(AsDouble(b));
    };
    if (auto it = s.find("multipleOf"); it != s.end() && it->is_number()) {
      if (std::optional<int64_t> integer_factor = integer_bound(*it)) {
        int64_t factor = *integer_factor;
        // Tested before the remainder, as dividing by zero is undefined. The factor itself is then
        // shown as the bad value.
        if (factor <= 0) {
          out.Add(Invalid(path,
                          "factor MultipleOf declared for " + path + " must be positive: " + std::to_string(factor),
                          std::to_string(factor)));
        } else if (AsInt(v) % factor != 0) {
          out.Add(Invalid(path, InBody(path) + " should be a multiple of " + std::to_string(factor), shown));
        }
      } else {
        double factor = AsDouble(*it);
        if (factor <= 0) {
          out.Add(Invalid(path,
                          "factor MultipleOf declared for " + path + " must be positive: " + base::FormatFloatG(factor),
                          base::FormatFloatG(factor)));
        } else {
          // Floats leave a rounding error, hence the tolerance of 1e-9. With factor 0.1 the value
          // 0.25 gives q = 0.25 * 10 = 2.5, which is 0.5 from the rounded number, and is reported.
          double q = factor < 1 ? AsDouble(v) * (1 / factor) : AsDouble(v) / factor;
          if (std::fabs(q - std::round(q)) > 1e-9)
            out.Add(Invalid(path, InBody(path) + " should be a multiple of " + base::FormatFloatG(factor), shown));
        }
      }
    }
    auto below = [&](const Json& b, bool exclusive) {
      if (std::optional<int64_t> bound = integer_bound(b)) return exclusive ? AsInt(v) <= *bound : AsInt(v) < *bound;
      return exclusive ? AsDouble(v) <= AsDouble(b) : AsDouble(v) < AsDouble(b);
    };
    auto above = [&](const Json& b, bool exclusive) {
      if (std::optional<int64_t> bound = integer_bound(b)) return exclusive ? AsInt(v) >= *bound : AsInt(v) > *bound;
      return exclusive ? AsDouble(v) >= AsDouble(b) : AsDouble(v) > AsDouble(b);
    };
    if (auto it = s.find("minimum"); it != s.end() && it->is_number()) {
      // exclusiveMinimum is a flag on minimum, not a bound of its own, so it has no effect without
      // it. exclusiveMaximum below works the same way.
      bool exclusive = BoolKeyword(s, "exclusiveMinimum");
      if (below(*it, exclusive))
        out.Add(Invalid(path,
                        InBody(path) +
                            (exclusive ? " should be greater than " : " should be greater than or equal to ") +
                            bound_text(*it),
                        shown));
    }
    if (auto it = s.find("maximum"); it != s.end() && it->is_number()) {
      bool exclusive = BoolKeyword(s, "exclusiveMaximum");
      if (above(*it, exclusive))
        out.Add(Invalid(path,
                        InBody(path) + (exclusive ? " should be less than " : " should be less than or equal to ") +
                            bound_text(*it),
                        shown));
    }
  }

  // Returns the sum of the elements' scores. Elements are checked before the array's own limits,
  // so their findings come first.
  int CheckArray(Outcome& out, const Json& s, const Json& v, const std::string& path, int depth) {
    int count = 0;
    if (auto it = s.find("items"); it != s.end() && it->is_object()) {
      for (size_t i = 0; i < v.size(); ++i) {
        Outcome r = Validate(*it, v[i], path + "[" + std::to_string(i) + "]", depth + 1);
        count += r.matches;
        out.Merge(r);
      }
    }
    int64_t n = static_cast<int64_t>(v.size());
    if (auto it = s.find("minItems"); it != s.end() && it->is_number() && n < it->get<int64_t>())
      out.Add(Invalid(path, InBody(path) + " should have at least " + std::to_string(it->get<int64_t>()) + " items",
                      std::to_string(n)));
    if (auto it = s.find("maxItems"); it != s.end() && it->is_number() && n > it->get<int64_t>()) {
      Finding f = MakeFinding(Finding::Kind::kTooMany, path,
                              InBody(path) + " should have at most " + std::to_string(it->get<int64_t>()) + " items");
      f.actual = n;
      f.limit = it->get<int64_t>();
      out.Add(f);
    }
    if (BoolKeyword(s, "uniqueItems")) {
      bool duplicate = false;
      for (size_t i = 0; i < v.size() && !duplicate; ++i)
        for (size_t j = i + 1; j < v.size() && !duplicate; ++j) duplicate = DeepEqualStrict(v[i], v[j]);
      if (duplicate) out.Add(Invalid(path, InBody(path) + " shouldn't contain duplicates", "\"\""));
    }
    return count;
  }

  // Checks member counts, then keys outside properties, then declared properties, required names
  // and pattern properties; the findings follow that order. Returns the sum of the members'
  // scores.
  int CheckObject(Outcome& out, const Json& s, const Json& v, const std::string& path, int depth) {
    int count = 0;
    int64_t n = static_cast<int64_t>(v.size());
    if (auto it = s.find("minProperties"); it != s.end() && it->is_number() && n < it->get<int64_t>())
      out.Add(Invalid(path,
                      InBody(path) + " should have at least " + std::to_string(it->get<int64_t>()) + " properties",
                      std::to_string(n)));
    if (auto it = s.find("maxProperties"); it != s.end() && it->is_number() && n > it->get<int64_t>()) {
      Finding f =
          MakeFinding(Finding::Kind::kTooMany, path,
                      InBody(path) + " should have at most " + std::to_string(it->get<int64_t>()) + " properties");
      f.actual = n;
      f.limit = it->get<int64_t>();
      out.Add(f);
    }
    // A named object, because props and patterns are references that may point to it until the
    // function ends.
    const Json empty = Json::object();
    auto props_it = s.find("properties");
    const Json& props = props_it != s.end() && props_it->is_object() ? *props_it : empty;
    auto patterns_it = s.find("patternProperties");
    const Json& patterns = patterns_it != s.end() && patterns_it->is_object() ? *patterns_it : empty;

    // Keys in byte order, so that the same input always gives the same text.
    std::vector<std::string> keys;
    for (const auto& item : v.items()) keys.push_back(item.key());
    std::sort(keys.begin(), keys.end());
    auto matches_pattern = [&](const std::string& key) {
      for (const auto& item : patterns.items()) {
        std::string error;
        // A pattern that does not parse matches no key; its error is dropped.
        if (MatchesRegex(item.key(), key, error)) return true;
      }
      return false;
    };

    auto extra = s.find("additionalProperties");
    if (extra != s.end() && extra->is_boolean() && !extra->get<bool>()) {
      for (const std::string& key : keys) {
        if (props.contains(key) || matches_pattern(key)) continue;
        // At the root the path is empty and the message starts with a dot, ".foo in body is a
        // forbidden property"; the declared properties below use ChildPath, which adds none there.
        out.Add(Invalid(path, path + "." + key + " in body is a forbidden property", base::Quote(key)));
      }
    } else if (extra != s.end() && extra->is_object()) {
      for (const std::string& key : keys) {
        if (props.contains(key) || matches_pattern(key)) continue;
        Outcome r = Validate(*extra, v[key], path + "." + key, depth + 1);
        count += r.matches;
        out.Merge(r);
      }
    }
    std::vector<std::string> declared;
    for (const auto& item : props.items()) declared.push_back(item.key());
    std::sort(declared.begin(), declared.end());
    for (const std::string& key : declared) {
      auto value = v.find(key);
      if (value == v.end()) continue;
      Outcome r = Validate(props[key], *value, ChildPath(path, key), depth + 1);
      count += r.matches;
      out.Merge(r);
    }
    if (auto it = s.find("required"); it != s.end() && it->is_array()) {
      for (const Json& name : *it) {
        // A key present with the value null satisfies required; whether null is allowed is decided
        // by the property's own node.
        if (!name.is_string() || v.contains(name.get<std::string>())) continue;
        std::string field = path + "." + name.get<std::string>();
        out.Add(MakeFinding(Finding::Kind::kRequired, field, InBody(field) + " is required"));
      }
    }
    for (const auto& pattern : patterns.items()) {
      // A key can match several patterns and be a declared property as well; each schema that
      // covers it is applied.
      for (const std::string& key : keys) {
        std::string error;
        if (!MatchesRegex(pattern.key(), key, error)) continue;
        Outcome r = Validate(pattern.value(), v[key], path + "." + key, depth + 1);
        count += r.matches;
        out.Merge(r);
      }
    }
    return count;
  }
};

// The required and additional-key paths built in CheckObject start with a dot at the root: ".name"
// becomes "name", and an empty path, the root itself, "<nil>".
std::string FieldOf(const std::string& name) {
  if (name.empty() || name == ".") return "<nil>";
  return name[0] == '.' ? name.substr(1) : name;
}

std::string Plural(int64_t n, const char* one, const char* many) { return n == 1 ? one : many; }

FieldError ToFieldError(const Finding& f) {
  using Kind = Finding::Kind;
  switch (f.kind) {
    case Kind::kRequired: return {FieldOf(f.name) + ": Required value"};
    case Kind::kEnum: {
      std::string text = FieldOf(f.name) + ": Unsupported value: " + f.value;
      std::vector<std::string> quoted;
      for (const Json& e : f.allowed) quoted.push_back(base::Quote(e.is_string() ? e.get<std::string>() : Encode(e)));
      if (!quoted.empty()) text += ": supported values: " + base::Join(quoted, ", ");
      return {text};
    }
    case Kind::kTooLong:
      return {FieldOf(f.name) + ": Too long: may not be more than " + std::to_string(f.limit) +
              Plural(f.limit, " byte", " bytes")};
    case Kind::kTooMany:
      return {FieldOf(f.name) + ": Too many: " + std::to_string(f.actual) + ": must have at most " +
              std::to_string(f.limit) + Plural(f.limit, " item", " items")};
    // The message repeats the path: 'replicas: Invalid value: "string": replicas in body must be
    // of type integer: "string"'.
    case Kind::kTypeInvalid:
    case Kind::kInvalid: return {FieldOf(f.name) + ": Invalid value: " + f.value + ": " + f.message};
    case Kind::kPlain: break;
  }
  // kPlain findings were made with an empty name, so the field is written as "<nil>" and the value
  // as an empty string.
  return {"<nil>: Invalid value: \"\": " + f.message};
}

}  // namespace

std::vector<FieldError> ValidateValue(const Json& schema, const Json& value) {
  Validator validator;
  Outcome outcome = validator.Validate(schema, value, "", 0);
  std::vector<FieldError> errors;
  for (const Finding& f : outcome.findings) errors.push_back(ToFieldError(f));
  return errors;
}

std::string AggregateText(const std::vector<FieldError>& errors) {
  // Outcome drops equal messages; this drops equal final texts, which different findings can still
  // produce. If a root key "a" is both declared and matched by a pattern, a missing "b" in it is
  // found as "a.b" and as ".a.b", and both read "a.b: Required value".
  codec::OrderedMap<std::string, bool> seen;
  std::vector<std::string> distinct;
  for (const FieldError& e : errors)
    if (seen.emplace(e.text).second) distinct.push_back(e.text);
  if (distinct.empty()) return "";
  if (distinct.size() == 1) return distinct[0];
  return "[" + base::Join(distinct, ", ") + "]";
}

base::Error ValidateAgainstSchema(std::string_view values, const std::optional<Json>& schema) {
  if (!schema || schema->is_null()) return base::Error("schema is nil or incomplete");
  if (!schema->is_object())
    return base::Wrap(base::Error("schema is not an object"), "failed to create schema validator");
  // Blank text and a null document are validated as {}, so required names at the root are still
  // reported.
  Json value = Json::object();
  if (!base::TrimSpace(values).empty()) {
    auto decoded = codec::ParseJSON(values);
    if (!decoded) return base::Error("failed to decode JSON", decoded.error());
    if (!decoded->is_null()) value = std::move(*decoded);
  }
  std::vector<FieldError> errors = ValidateValue(*schema, value);
  if (errors.empty()) return base::Ok();
  return base::Errorf("validation failed: %v", AggregateText(errors));
}

}  // namespace addon::schema
