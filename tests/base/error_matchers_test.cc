/*
 * Checks the IsOk and ErrorIs matchers on both base::Error and base::Result: what they accept, and
 * the wording they give a failed expectation. Explain and Describe fetch the two parts of that
 * wording directly, so it can be compared without making a test fail. Most checks share kBroken,
 * an error with one cause.
 */
#include "common/error_matchers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace addon::testenv {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The explanation a matcher gives for value, as a failed EXPECT_THAT prints it.
template <typename M, typename V>
std::string Explain(const M& matcher, const V& value) {
  ::testing::StringMatchResultListener listener;
  ::testing::ExplainMatchResult(matcher, value, &listener);
  return listener.str();
}

// V comes first because it cannot be deduced from the argument; callers name it and leave M to the
// compiler.
template <typename V, typename M>
std::string Describe(const M& matcher) {
  return ::testing::DescribeMatcher<V>(matcher);
}

// Its text joins both levels with a colon: "read values.yaml: no such file or directory".
const base::Error kBroken = base::Error("read values.yaml", base::Error("no such file or directory"));

TEST(ErrorMatchersTest, IsOkAcceptsSuccessAndNamesTheError) {
  EXPECT_THAT(base::Error(), IsOk());
  EXPECT_THAT(base::Result<int>(1), IsOk());
  EXPECT_THAT(kBroken, Not(IsOk()));
  EXPECT_THAT(base::Result<int>(base::Fail(kBroken)), Not(IsOk()));

  EXPECT_EQ(Describe<base::Error>(IsOk()), "is a success");
  EXPECT_EQ(Explain(IsOk(), kBroken), "which is the error \"read values.yaml: no such file or directory\"");
  EXPECT_EQ(Explain(IsOk(), base::Result<int>(base::Fail(kBroken))),
            "which is the error \"read values.yaml: no such file or directory\"");
}

TEST(ErrorMatchersTest, ErrorIsMatchesTheWholeTextAndNamesIt) {
  EXPECT_THAT(kBroken, ErrorIs("read values.yaml: no such file or directory"));
  EXPECT_THAT(kBroken, ErrorIs(HasSubstr("no such file")));
  // A plain string must equal the whole text, so the outer part alone does not match.
  EXPECT_THAT(kBroken, Not(ErrorIs("read values.yaml")));
  EXPECT_THAT(base::Result<std::string>(base::Fail(kBroken)), ErrorIs(HasSubstr("values.yaml")));
  // Every string contains the empty one, so only the missing error can make this fail to match.
  EXPECT_THAT(base::Error(), Not(ErrorIs(HasSubstr(""))));

  EXPECT_EQ(Describe<base::Error>(ErrorIs(HasSubstr("denied"))), "is an error whose text has substring \"denied\"");
  EXPECT_EQ(Explain(ErrorIs(HasSubstr("denied")), kBroken),
            "which is the error \"read values.yaml: no such file or directory\"");
  EXPECT_EQ(Explain(ErrorIs("x"), base::Result<int>(7)), "which is a success");
}

TEST(ErrorMatchersTest, ErrorsPrintAsTheirText) {
  EXPECT_EQ(::testing::PrintToString(kBroken), "error \"read values.yaml: no such file or directory\"");
  EXPECT_EQ(::testing::PrintToString(base::Error()), "success");
}

}  // namespace
}  // namespace addon::testenv
