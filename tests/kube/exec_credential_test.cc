#include "kube/exec_credential.h"

#include <gtest/gtest.h>

#include <chrono>

namespace addon::kube {
namespace {

using std::chrono::system_clock;

long long Seconds(system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

TEST(ParseRFC3339, ReadsTimesAndZones) {
  struct Case {
    const char* text;
    long long seconds;
  } cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"2026-12-15T10:00:00Z", 1797328800},
      {"2026-12-15T11:30:00+01:30", 1797328800},
      {"2026-12-15T08:00:00.123-02:00", 1797328800},
      {"2024-02-29T00:00:00z", 1709164800},
  };
  for (const Case& c : cases) {
    auto t = ParseRFC3339(c.text);
    ASSERT_TRUE(t.has_value()) << c.text;
    EXPECT_EQ(Seconds(*t), c.seconds) << c.text;
  }
}

TEST(ParseRFC3339, RefusesFieldsOutOfRange) {
  for (const char* text : {"2500-62-00T11:00:00Z", "2026-00-10T00:00:00Z", "2026-13-01T00:00:00Z",
                           "2026-02-29T00:00:00Z", "2026-04-31T00:00:00Z", "2026-01-00T00:00:00Z",
                           "2026-01-01T24:00:00Z", "2026-01-01T00:60:00Z", "2026-01-01T00:00:60Z",
                           "2026-01-01T00:00:00+24:00", "2026-01-01T00:00:00+01:60", "2026-01-01 00:00:00Z"})
    EXPECT_FALSE(ParseRFC3339(text).has_value()) << text;
}

// The clock holds about 292 years either side of 1970: times past them are its farthest points,
// not an overflow that could turn a far-future expiry into a past one.
TEST(ParseRFC3339, TimesBeyondTheClockAreItsEnds) {
  EXPECT_EQ(ParseRFC3339("9999-12-31T23:59:59Z"), system_clock::time_point::max());
  EXPECT_EQ(ParseRFC3339("2500-01-01T00:00:00Z"), system_clock::time_point::max());
  EXPECT_EQ(ParseRFC3339("0001-01-01T00:00:00Z"), system_clock::time_point::min());
  auto late = ParseRFC3339("2261-12-31T00:00:00Z");
  ASSERT_TRUE(late.has_value());
  EXPECT_LT(*late, system_clock::time_point::max());
  EXPECT_GT(*late, *ParseRFC3339("2026-01-01T00:00:00Z"));
}

}  // namespace
}  // namespace addon::kube
