/*
 * Feeds canned input to askForConfirmation and checks the returned error, unset on consent and
 * "aborted" otherwise, along with the exact prompt written to the error stream.
 */
#include "quibctl/confirm.h"

#include <gtest/gtest.h>

#include <sstream>

namespace addon::quibctl {
namespace {

struct Answer {
  const char* input;
  bool confirms;
};

TEST(AskForConfirmation, OnlyASingleYConfirms) {
  // Blanks around the answer and its case do not matter, but what remains must be one single y:
  // "yy" aborts, and so does an empty first line with a y after it.
  const Answer answers[] = {
      {"y\n", true},    {"Y\n", true},   {"  y \t\n", true}, {"y", true},  // a last line without line end
      {"yes\n", false}, {"n\n", false},  {"N\n", false},     {"\n", false},    {"", false},     {"y y\n", false},
      {"y n\n", false}, {"yy\n", false}, {"\ny\n", false},   {"Yes\n", false}, {"no\n", false},
  };
  for (const Answer& a : answers) {
    std::istringstream in(a.input);
    std::ostringstream err;
    base::Error result = askForConfirmation("Deleting it. Are you sure?", in, err);
    EXPECT_EQ(err.str(), "Deleting it. Are you sure? [y/N]: ") << "input " << testing::PrintToString(a.input);
    if (a.confirms) {
      EXPECT_FALSE(result) << "input " << testing::PrintToString(a.input) << ": " << result.Text();
    } else {
      ASSERT_TRUE(result) << "input " << testing::PrintToString(a.input);
      EXPECT_EQ(result.Text(), "aborted");
    }
  }
}

TEST(AskForConfirmation, ReadsOneLineOnly) {
  std::istringstream in("y\nn\n");
  std::ostringstream err;
  EXPECT_FALSE(askForConfirmation("first?", in, err));
  // The first call must leave "n" unread, so that this one gets its own answer.
  EXPECT_EQ(askForConfirmation("second?", in, err).Text(), "aborted");
  EXPECT_EQ(err.str(), "first? [y/N]: second? [y/N]: ");
}

TEST(AskForConfirmation, ReadFailureAborts) {
  std::istringstream in("y\n");
  // With badbit set every read fails, although a "y" is waiting in the buffer.
  in.setstate(std::ios::badbit);
  std::ostringstream err;
  EXPECT_EQ(askForConfirmation("go?", in, err).Text(), "aborted");
}

}  // namespace
}  // namespace addon::quibctl
