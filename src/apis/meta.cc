/*
 * Converts timestamps between RFC 3339 text and Unix seconds plus nanoseconds, and connects that
 * conversion to the JSON layer. When reading, TimeDecode passes the text to Time::Parse, which
 * uses DaysFromCivil; when writing, TimeEncode calls Format, which uses CivilFromDays. kTimeOps
 * bundles the hooks for the field tables. The rest is condition lookup, a message header and the
 * JSON definitions of the metadata records.
 */
#include "apis/meta.h"

#include <chrono>
#include <cstdio>

#include "apis/meta_fields.h"

namespace addon::apis {

namespace meta {

namespace {

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day last. 1970-01-01 becomes year 1969, era
  // 4, year of era 369, day 306, and the final sum is 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Five months from March span 153 days, so this yields the days before a month: April gives (153
  // + 2) / 5 = 31.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Removes leap days before dividing. The last term keeps the final day of an era in year 399:
  // for 146096 the dividend is 145999, not 146000.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  // Must follow the assignment to m: January and February belong to the next civil year.
  y += m <= 2;
}

// Rounds toward negative infinity, so times before 1970 keep a non-negative remainder:
// FloorDiv(-1, 86400) is -1, leaving 86399 seconds.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

bool Digits(std::string_view s, size_t pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  out = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

Time Time::Now() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
  // The floor keeps nanos within 0 to 999999999, even before 1970.
  return Time{FloorDiv(ns, 1000000000), static_cast<int32_t>(ns - FloorDiv(ns, 1000000000) * 1000000000)};
}

std::string Time::Format() const {
  int64_t days = FloorDiv(unix_seconds, 86400);
  int64_t secs = unix_seconds - days * 86400;
  int64_t y;
  unsigned m, d;
  CivilFromDays(days, y, m, d);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02d:%02d:%02dZ", static_cast<long long>(y), m, d,
                static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60), static_cast<int>(secs % 60));
  return buf;
}

base::Result<Time> Time::Parse(std::string_view s) {
  auto bad = [&]() {
    return base::Fail(
        base::Error("parsing time \"" + std::string(s) + "\" as \"2006-01-02T15:04:05Z07:00\": not an RFC 3339 time"));
  };
  int year, month, day, hour, minute, second;
  // The length test comes before the direct indexing, which would otherwise read past short input.
  if (!Digits(s, 0, 4, year) || s.size() < 19 || s[4] != '-' || !Digits(s, 5, 2, month) || s[7] != '-' ||
      !Digits(s, 8, 2, day) || s[10] != 'T' || !Digits(s, 11, 2, hour) || s[13] != ':' || !Digits(s, 14, 2, minute) ||
      s[16] != ':' || !Digits(s, 17, 2, second)) {
    return bad();
  }
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month range is tested before it indexes kDays. A leap second (60) is rejected.
  if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1] + (month == 2 && IsLeap(year) ? 1 : 0) ||
      hour > 23 || minute > 59 || second > 59) {
    return bad();
  }
  size_t pos = 19;
  int32_t nanos = 0;
  if (pos < s.size() && (s[pos] == '.' || s[pos] == ',')) {
    size_t start = ++pos;
    int64_t scale = 100000000;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      // ".25" gives 200000000 + 50000000. After nine digits scale is 0, so further digits are
      // accepted but add nothing.
      nanos += static_cast<int32_t>((s[pos] - '0') * scale);
      scale /= 10;
      ++pos;
    }
    if (pos == start) return bad();
  }
  int64_t offset = 0;
  if (pos < s.size() && s[pos] == 'Z') {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    int oh, om;
    if (!Digits(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' || !Digits(s, pos + 4, 2, om) ||
        oh > 23 || om > 59) {
      return bad();
    }
    // Subtracted below to reach UTC: 12:00:00+02:00 has offset 7200 and becomes 10:00:00Z.
    offset = (oh * 3600 + om * 60) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return bad();
  }
  if (pos != s.size()) return bad();
  int64_t unix = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 + hour * 3600 +
                 minute * 60 + second - offset;
  return Time{unix, nanos};
}

// The result points into the caller's vector, so it is valid only while that vector and its
// elements stay in place.
const Condition* FindCondition(const std::vector<Condition>& conditions, std::string_view type) {
  for (const auto& c : conditions) {
    if (c.type == type) return &c;
  }
  return nullptr;
}

std::string TypeHeader(const TypeMeta& type_meta) {
  return "&TypeMeta{Kind:" + type_meta.kind + ",APIVersion:" + type_meta.api_version + ",}";
}

ADDON_APIS_DEFINE_JSON_FORM(TypeMeta)
ADDON_APIS_DEFINE_JSON_FORM(OwnerReference)
ADDON_APIS_DEFINE_JSON_FORM(ManagedFieldsEntry)
ADDON_APIS_DEFINE_JSON_FORM(ObjectMeta)
ADDON_APIS_DEFINE_JSON_FORM(ListMeta)
ADDON_APIS_DEFINE_JSON_FORM(LabelSelectorRequirement)
ADDON_APIS_DEFINE_JSON_FORM(LabelSelector)
ADDON_APIS_DEFINE_JSON_FORM(Condition)

}  // namespace meta

namespace jsonform {

namespace {

bool TimeIsZero(const TypeOps&, const void* value) { return static_cast<const meta::Time*>(value)->IsZero(); }

Json TimeEncode(const TypeOps&, const void* value) {
  const meta::Time& v = *static_cast<const meta::Time*>(value);
  return v.IsZero() ? Json(nullptr) : Json(v.Format());
}

bool TimeDecode(const TypeOps&, const Json& j, void* value, Ctx& ctx) {
  meta::Time& v = *static_cast<meta::Time*>(value);
  if (j.is_null()) {
    v = meta::Time{};
    return true;
  }
  // Must precede get_ptr, whose result is dereferenced. On a wrong type or a failed parse, the
  // target keeps its old value.
  if (!j.is_string()) return ctx.TypeError(j, "string");
  auto t = meta::Time::Parse(*j.get_ptr<const std::string*>());
  if (!t) {
    ctx.err = t.error();
    return false;
  }
  v = *t;
  return true;
}

}  // namespace

// The extern declaration in meta_fields.h gives this const object external linkage; without it, it
// would be local to this file.
const TypeOps kTimeOps{.is_zero = &TimeIsZero, .encode = &TimeEncode, .decode = &TimeDecode, .go_name = "v1.Time"};

}  // namespace jsonform
}  // namespace addon::apis
