/*
 * Checks how ResponseError turns a request's method, target, status code, content type and body
 * into a base::Error. A Kubernetes Status body supplies the text and reason itself, another
 * failing response gets a generic text chosen by its code, and a success gives an empty error. The
 * tests read the result both as text and through FindStatus and the base::Is... predicates, which
 * callers use to tell failures apart.
 */
#include "kube/api_error.h"

#include <gtest/gtest.h>

#include <string>

#include "base/error.h"
#include "codec/json.h"

namespace addon::kube {
namespace {

TEST(ApiError, StatusBodyBecomesRecognisableError) {
  const char* body =
      R"({"kind":"Status","apiVersion":"v1","metadata":{},"status":"Failure","message":"addons.example.com \"x\" not found","reason":"NotFound","details":{"name":"x","group":"example.com","kind":"addons","causes":[{"reason":"FieldValueInvalid","message":"m","field":"spec.x"}]},"code":404})";
  base::Error err = ResponseError("GET", {}, 404, "application/json", body);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text(), "addons.example.com \"x\" not found");
  // Two layers of wrapping, so the predicates and FindStatus have to search the whole chain and
  // not only the outermost error.
  base::Error wrapped = base::Wrap(base::Wrap(err, "inner"), "outer");
  EXPECT_TRUE(base::IsNotFound(wrapped));
  EXPECT_FALSE(base::IsConflict(wrapped));
  const base::ApiStatus* st = wrapped.FindStatus();
  // ASSERT, because the lines below dereference the pointer.
  ASSERT_NE(st, nullptr);
  EXPECT_EQ(st->code, 404);
  EXPECT_EQ(st->group, "example.com");
  EXPECT_EQ(st->kind, "addons");
  ASSERT_EQ(st->causes.size(), 1u);
  EXPECT_EQ(st->causes[0].field, "spec.x");

  // AlreadyExists and Conflict share code 409; here the reason in the body tells them apart, not
  // the code.
  const char* exists =
      R"({"kind":"Status","apiVersion":"v1","metadata":{},"status":"Failure","message":"m","reason":"AlreadyExists","code":409})";
  EXPECT_TRUE(base::IsAlreadyExists(ResponseError("POST", {}, 409, "application/json", exists)));
  const char* conflict =
      R"({"kind":"Status","apiVersion":"v1","metadata":{},"status":"Failure","message":"m","reason":"Conflict","code":409})";
  EXPECT_TRUE(base::IsConflict(ResponseError("PUT", {}, 409, "application/json", conflict)));
  // A webhook denial keeps its words and its code even without a reason.
  const char* denied =
      R"({"kind":"Status","apiVersion":"v1","metadata":{},"status":"Failure","message":"admission webhook \"v\" denied the request: no","code":400})";
  base::Error d = ResponseError("POST", {}, 400, "application/json", denied);
  EXPECT_EQ(d.Text(), "admission webhook \"v\" denied the request: no");
  EXPECT_EQ(d.FindStatus()->code, 400);
}

// A Status that reports success, an object of another kind and an empty object all give an error
// that converts to false.
TEST(ApiError, SuccessBodiesAreNotErrors) {
  EXPECT_FALSE(ResponseError("DELETE", {}, 200, "application/json",
                             R"({"kind":"Status","apiVersion":"v1","metadata":{},"status":"Success"})"));
  EXPECT_FALSE(ResponseError("GET", {}, 200, "application/json", R"({"kind":"Secret"})"));
  EXPECT_FALSE(ResponseError("POST", {}, 201, "application/json", "{}"));
  // A failure Status is an error whatever the code, also with its kind written in escapes.
  EXPECT_EQ(ResponseError("GET", {}, 200, "application/json",
                          R"({"kind":"Status","apiVersion":"v1","status":"Failure","message":"plain"})")
                .Text(),
            "plain");
  EXPECT_EQ(ResponseError("GET", {}, 200, "application/json",
                          R"({"kind":"St\u0061tus","apiVersion":"v1","status":"Failure","message":"escaped"})")
                .Text(),
            "escaped");
}

// A server's message is cut where it would flood the terminal, at the start of a character,
// with its length; its causes' messages too.
TEST(ApiError, LongMessagesAreCutWithTheirLength) {
  // The limit of 4096 bytes applies to the message alone, and the note with the full length comes
  // on top. In the last row the two-byte character takes bytes 4096 and 4097 of 4095 + 2 + 10 =
  // 4107, so the cut moves back to 4095.
  struct Case {
    const char* name;
    std::string message;
    std::string text;
  } cases[] = {
      {"at the limit", std::string(4096, 'm'), std::string(4096, 'm')},
      {"one byte over", std::string(4097, 'm'), std::string(4096, 'm') + "... [cut: the message has 4097 bytes]"},
      {"10 MB", std::string(10'000'000, 'm'), std::string(4096, 'm') + "... [cut: the message has 10000000 bytes]"},
      // "é" is two bytes; the one that would be split at the limit is left out whole.
      {"character across the limit", std::string(4095, 'm') + "\u00e9" + std::string(10, 'm'),
       std::string(4095, 'm') + "... [cut: the message has 4107 bytes]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cause carries the same message as the status, so one expected text serves for both.
    codec::Json cause = {{"reason", "FieldValueInvalid"}, {"message", c.message}};
    codec::Json status = {{"kind", "Status"},    {"apiVersion", "v1"},
                          {"status", "Failure"}, {"message", c.message},
                          {"reason", "Invalid"}, {"details", {{"causes", codec::Json::array({cause})}}},
                          {"code", 422}};
    std::string body = status.dump();
    base::Error err = ResponseError("POST", {}, 422, "application/json", body);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.Text(), c.text);
    // The size is asserted first because the next line indexes into causes.
    ASSERT_EQ(err.FindStatus()->causes.size(), 1u);
    EXPECT_EQ(err.FindStatus()->causes[0].message, c.text);
  }
}

TEST(ApiError, GenericTextsByCode) {
  // Group, resource and name, which the texts show as "addons.example.com x" after the method in
  // lower case.
  RequestTarget target{"example.com", "addons", "x"};
  // A 409 without a Status body has its reason chosen by the method: AlreadyExists for POST,
  // Conflict for PUT, with the same wording. For 403, a plain-text body is trimmed and becomes the
  // message, while one of a binary type is replaced by "unknown". A 500 quotes the body inside its
  // generic text, and a 404 leaves it out. 418 has no reason of its own, so the reason stays empty
  // and only the code identifies it.
  struct Case {
    long code;
    const char* method;
    const char* content_type;
    const char* body;
    const char* text;
    const char* reason;
  } cases[] = {
      {404, "GET", "text/plain; charset=utf-8", "404 page not found\n",
       "the server could not find the requested resource (get addons.example.com x)", "NotFound"},
      {409, "POST", "", "", "the server reported a conflict (post addons.example.com x)", "AlreadyExists"},
      {409, "PUT", "", "", "the server reported a conflict (put addons.example.com x)", "Conflict"},
      {401, "GET", "", "", "the server has asked for the client to provide credentials (get addons.example.com x)",
       "Unauthorized"},
      {403, "GET", "text/plain", "  go away \n", "go away (get addons.example.com x)", "Forbidden"},
      {403, "GET", "application/octet-stream", "bin", "unknown (get addons.example.com x)", "Forbidden"},
      {500, "GET", "text/plain", "boom",
       "an error on the server (\"boom\") has prevented the request from succeeding (get addons.example.com x)",
       "InternalError"},
      {503, "GET", "", "", "the server is currently unable to handle the request (get addons.example.com x)",
       "ServiceUnavailable"},
      {418, "GET", "", "",
       "the server responded with the status code 418 but did not return more information (get addons.example.com x)",
       ""},
  };
  for (const Case& c : cases) {
    base::Error err = ResponseError(c.method, target, c.code, c.content_type, c.body);
    ASSERT_TRUE(err) << c.code;
    EXPECT_EQ(err.Text(), c.text);
    EXPECT_EQ(err.FindStatus()->reason, c.reason);
    EXPECT_EQ(err.FindStatus()->code, c.code);
  }
  // Without a target (absolute paths) no suffix is added.
  EXPECT_EQ(ResponseError("GET", {}, 404, "text/plain", "404 page not found").Text(),
            "the server could not find the requested resource");
  // The predicates also work on generic errors, since the reason is filled in from the code and
  // method when the body gives none.
  EXPECT_TRUE(base::IsNotFound(ResponseError("GET", {}, 404, "text/plain", "x")));
  EXPECT_FALSE(base::IsAlreadyExists(ResponseError("PUT", {}, 409, "", "")));
}

}  // namespace
}  // namespace addon::kube
