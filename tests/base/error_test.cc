/*
 * Checks how base::Error carries text, API status and errno through layers of context. Each wrap
 * puts its text in front and keeps the earlier error as the cause, and the Is functions look down
 * that chain, so callers can add context without hiding what kind of failure it was. An empty
 * Error stands for success throughout.
 */
#include "base/error.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "base/format.h"

namespace addon::base {
namespace {

TEST(ErrorTest, EmptyErrorIsSuccessAndWrapKeepsItEmpty) {
  Error ok;
  EXPECT_TRUE(ok.ok());
  // True means failure, the reverse of ok().
  EXPECT_FALSE(static_cast<bool>(ok));
  // Wrapping a success yields a success, so a result can be wrapped without testing it first.
  EXPECT_TRUE(Wrap(ok, "context").ok());
  EXPECT_TRUE(Wrapf(ok, "context %s", "x").ok());
}

TEST(ErrorTest, WrappedTextReadsFromOutsideIn) {
  Error err = Wrapf(Wrap(Error("connection refused"), "failed to connect"),
                    "failed to get cluster %s under namespace %s", "prod", "ns1");
  EXPECT_EQ(err.Text(), "failed to get cluster prod under namespace ns1: failed to connect: connection refused");
  ASSERT_NE(err.cause(), nullptr);
  // The cause lacks only the outermost context.
  EXPECT_EQ(err.cause()->Text(), "failed to connect: connection refused");
}

ApiStatus Status(int code, const std::string& reason) {
  ApiStatus status;
  status.code = code;
  status.reason = reason;
  return status;
}

TEST(ErrorTest, ApiReasonsAreFoundThroughWrapping) {
  // The reason decides when there is one, which separates the two kinds of 409. Without it the
  // code decides: 404 is not found and 409 is a conflict.
  struct Case {
    ApiStatus status;
    bool not_found, exists, conflict;
  } cases[] = {
      {Status(404, "NotFound"), true, false, false}, {Status(409, "AlreadyExists"), false, true, false},
      {Status(409, "Conflict"), false, false, true}, {Status(404, ""), true, false, false},
      {Status(409, ""), false, false, true},         {Status(500, "InternalError"), false, false, false},
  };
  for (const Case& c : cases) {
    Error api("the server says no");
    api.SetStatus(c.status);
    Error wrapped = Wrap(Wrap(api, "inner"), "outer");
    EXPECT_EQ(IsNotFound(wrapped), c.not_found) << c.status.reason;
    EXPECT_EQ(IsAlreadyExists(wrapped), c.exists) << c.status.reason;
    EXPECT_EQ(IsConflict(wrapped), c.conflict) << c.status.reason;
  }
  EXPECT_FALSE(IsNotFound(Error("plain")));
}

TEST(ErrorTest, JoinSkipsSuccessesAndSeparatesWithSemicolons) {
  EXPECT_TRUE(Join({Error(), Error()}).ok());
  EXPECT_EQ(Join({Error("a"), Error(), Error("b")}).Text(), "a; b");
}

// A note after the text keeps what callers test: the API status and the errno down the chain.
TEST(ErrorTest, WithNoteKeepsStatusAndErrno) {
  EXPECT_TRUE(WithNote(Error(), "note").ok());
  Error exists("x exists");
  exists.SetStatus(Status(409, "AlreadyExists"));
  // The note goes behind the whole chain, after a semicolon.
  Error noted = WithNote(Wrap(exists, "create"), "nothing was changed");
  EXPECT_EQ(noted.Text(), "create: x exists; nothing was changed");
  EXPECT_TRUE(IsAlreadyExists(noted));
  Error sys("open f");
  sys.SetErrno(ENOENT);
  EXPECT_TRUE(IsNotExist(WithNote(sys, "kept")));
}

}  // namespace
}  // namespace addon::base
