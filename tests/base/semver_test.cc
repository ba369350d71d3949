/*
 * Checks IsValidSemver against a list of accepted and a list of rejected strings.
 */
#include "base/semver.h"

#include <gtest/gtest.h>

namespace addon::base {
namespace {

TEST(SemverTest, AcceptsVersionsWithLeadingV) {
  for (const char* v : {"v1", "v1.2", "v1.2.3", "v0.0.0", "v3.8.0", "v1.2.3-alpha.1", "v1.2.3-rc-1", "v1.2.3+build.5",
                        "v1.2.3-beta+exp.sha.5114f85", "v10.20.30", "v1.2.3-0a"})
    EXPECT_TRUE(IsValidSemver(v)) << v;
}

// A suffix needs all three numbers before it, so v1-alpha fails. A numeric prerelease part must
// not start with zero: 01 fails, 0a passes.
TEST(SemverTest, RejectsEverythingElse) {
  for (const char* v : {"", "v", "1.2.3", "v01.2.3", "v1.02", "v1.2.3.4", "v1-alpha", "v1.2+b", "v1.2.3-", "v1.2.3-01",
                        "v1.2.3+", "v1.2.3-a..b", "v1.2.3-a_b", "va.b.c", "v1..2", "dev", " v1.2.3"})
    EXPECT_FALSE(IsValidSemver(v)) << v;
}

}  // namespace
}  // namespace addon::base
