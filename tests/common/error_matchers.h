// gMock matchers for errors as values. They take a base::Error or a base::Result<T> and, when
// they fail, print the error's text rather than the bytes of the object:
//
//   EXPECT_THAT(LoadConfig(path), IsOk());
//   EXPECT_THAT(Parse("{"), ErrorIs(HasSubstr("unexpected end of JSON input")));
//   EXPECT_THAT(Parse("{"), ErrorIs("unexpected end of JSON input"));  // the whole text
#pragma once

#include <gmock/gmock.h>

#include <ostream>
#include <string>

#include "base/error.h"

namespace addon::base {

// How gtest prints an Error (in EXPECT_EQ and matcher messages): its text, or "success".
inline void PrintTo(const Error& err, std::ostream* os) {
  if (err)
    *os << "error \"" << err.Text() << "\"";
  else
    *os << "success";
}

}  // namespace addon::base

namespace addon::testenv {

namespace errormatchers {

// The failure an Error or a Result holds, or nullptr for a success.
inline const base::Error* FailureOf(const base::Error& err) { return err ? &err : nullptr; }
template <typename T>
const base::Error* FailureOf(const base::Result<T>& result) {
  return result ? nullptr : &result.error();
}

}  // namespace errormatchers

// Matches a success: an empty error or a result with a value.
MATCHER(IsOk, negation ? "is an error" : "is a success") {
  const base::Error* err = errormatchers::FailureOf(arg);
  if (err == nullptr) return true;
  *result_listener << "which is the error \"" << err->Text() << "\"";
  return false;
}

// Matches an error whose whole text matches text_matcher (a string or a matcher of one).
MATCHER_P(ErrorIs, text_matcher,
          std::string(negation ? "is not an error whose text " : "is an error whose text ") +
              ::testing::DescribeMatcher<std::string>(text_matcher)) {
  const base::Error* err = errormatchers::FailureOf(arg);
  if (err == nullptr) {
    *result_listener << "which is a success";
    return false;
  }
  *result_listener << "which is the error \"" << err->Text() << "\"";
  return ::testing::Matches(::testing::SafeMatcherCast<const std::string&>(text_matcher))(err->Text());
}

}  // namespace addon::testenv
