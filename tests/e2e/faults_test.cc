// An API server that fails: an error status, a dropped connection, a body that is not JSON.
// Each ends the command with its error message on standard error and exit code 1, and
// nothing on standard output. An answer that asks to be retried later (Retry-After) is
// waited out instead.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e/harness.h"

namespace addon::e2e {
namespace {

using ::testing::AllOf;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class FaultsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = StartServer({ReadFileOr(ADDON_SOURCE_DIR "/tests/e2e/catalogue.json")}).release();
    ASSERT_NE(server_, nullptr);
    home_ = new Home(*server_, "team-a");
  }
  static void TearDownTestSuite() {
    delete home_;
    delete server_;
  }
  void SetUp() override { ASSERT_FALSE(server_->ClearFaults()); }
  // The tests share the server: each leaves it as it found it.
  void TearDown() override { ASSERT_FALSE(server_->Rollback()); }

  static testapiserver::TestApiServer* server_;
  static Home* home_;
};

testapiserver::TestApiServer* FaultsTest::server_ = nullptr;
Home* FaultsTest::home_ = nullptr;

TEST_F(FaultsTest, EachFaultFailsTheCommandWithItsMessage) {
  struct Case {
    const char* name;
    std::string fault;
    std::vector<std::string> args;
    std::vector<std::string> texts;  // all expected in the error line
    const char* method;              // of the failed request
    const char* path;
    long most_sent = 1;  // how often it may be sent
  };
  const Case cases[] = {
      {"status 500",
       R"({"verb":"list","path":"/apis/*/addons","action":"status","code":500,"reason":"InternalError",
           "message":"the catalogue is on fire","count":-1})",
       {"available", "list", "-o", "json"},
       {"unable to get the list of addon objects in the namespace halvex-system-ruvo-public",
        "the catalogue is on fire"},
       "GET",
       "/apis/*/addons"},
      {"dropped connection",
       R"({"verb":"list","path":"/apis/*/addonreleases","action":"drop","count":-1})",
       {"available-releases", "list"},
       {"unable to get the list of available addons in the namespace halvex-system-ruvo-public"},
       // A reused connection that dies without an answer is tried once more on a fresh one.
       "GET",
       "/apis/*/addonreleases",
       2},
      {"body that is not JSON",
       R"({"verb":"get","path":"/apis/*/addonrepositories/standard-addons","action":"status","code":200,
           "raw":"<html>surprise</html>","contentType":"application/json","count":-1})",
       {"repository", "get", "standard-addons"},
       {Render("Error: unable to get AddonRepository with name standard-addons: unable to decode the answer to GET "
               "/apis/@ADDON_GROUP@/v1alpha1/namespaces/halvex-system-ruvo-public/addonrepositories/standard-addons: "
               "invalid JSON at line 1, column 1: syntax error while parsing value - invalid literal; last read: "
               "'<'\n")},
       "GET",
       "/apis/*/addonrepositories/standard-addons"},
      {"status 500 on a change",
       R"({"verb":"create","path":"/apis/*/addoninstalls","action":"status","code":500,"reason":"InternalError",
           "message":"try later","count":-1})",
       {"install", "create", "db", "--cluster-name", "c1", "--yes"},
       {"try later"},
       "POST",
       "/apis/*/addoninstalls"},
      {"admission denial",
       R"({"verb":"create","path":"/apis/*/addonrepositoryinstalls","action":"admission","name":"vari.example.com",
           "message":"not now","count":-1})",
       {"repository-install", "create", "x", "--addon-repository-name", "standard-addons", "--yes"},
       {"admission webhook \"vari.example.com\" denied the request: not now"},
       "POST",
       "/apis/*/addonrepositoryinstalls"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(server_->ClearFaults());
    ASSERT_FALSE(server_->InjectFault(c.fault));
    ASSERT_FALSE(server_->ResetStats());
    Outcome r = home_->Exec(c.args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, AllOf(HasSubstr("Error: "), EndsWith("\n")));
    for (const std::string& text : c.texts) EXPECT_THAT(r.err, HasSubstr(text));
    // The command gave up instead of asking again and again.
    const long sent = server_->RequestCount(c.method, c.path).value_or(-1);
    EXPECT_GE(sent, 1);
    EXPECT_LE(sent, c.most_sent);
  }
  // The failed install left the cluster's audit log; nothing was created.
  EXPECT_TRUE(Exists(home_->LogDir() + "/c1.log"));
  EXPECT_TRUE(GetObject(*server_, AddonAPI(), "AddonInstall", "team-a", "db-c1").is_null());

  // Once the server recovers, the same commands work.
  ASSERT_FALSE(server_->ClearFaults());
  Outcome ok = home_->Exec({"available", "list", "-o", "json"});
  EXPECT_EQ(ok.code, 0) << ok.err;
}

// A server still initialising answers 429 with Retry-After: the command waits, asks again, and
// succeeds as if nothing had happened.
TEST_F(FaultsTest, RetryAfterAnswersAreWaitedOut) {
  Outcome before = home_->Exec({"available", "list", "-o", "json"});
  ASSERT_EQ(before.code, 0) << before.err;
  ASSERT_FALSE(server_->ResetStats());
  ASSERT_FALSE(server_->InjectFault(
      R"({"verb":"list","path":"/apis/*/addons","action":"status","code":429,"reason":"TooManyRequests",
          "message":"storage is (re)initializing","retryAfter":0,"count":2})"));
  Outcome r = home_->Exec({"available", "list", "-o", "json"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, before.out);
  EXPECT_EQ(r.err, before.err);
  EXPECT_EQ(server_->RequestCount("GET", "/apis/*/addons").value_or(-1), 3);
}

}  // namespace
}  // namespace addon::e2e
