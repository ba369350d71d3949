// Transport::CallAll: over HTTP/2 (tests/kube/h2_server.py) the requests share the connection,
// at most 16 at once, with results, errors and log lines in the order of the requests; over
// HTTP/1.1 (the test API server) they go one after another on one connection.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "apiserver/fixture.h"
#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"
#include "codec/json.h"
#include "common/error_matchers.h"
#include "common/test_env.h"
#include "kube/kubeconfig.h"
#include "kube/rest_config.h"
#include "kube/transport.h"

namespace addon::kube {
namespace {

using testenv::IsOk;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// The HTTP/2 server of h2_server.py, run by Debian's python3 (where python3-h2 is installed).
class H2Server {
 public:
  // Forks the script and then polls its directory for the port file, which tells that the server
  // is ready. Returns null when the child exits early or when no port appears within 200 polls of
  // 50 ms, about ten seconds.
  static std::unique_ptr<H2Server> Start(int hold_ms) {
    auto server = std::unique_ptr<H2Server>(new H2Server());
    std::string script = std::string(ADDON_SOURCE_DIR) + "/tests/kube/h2_server.py";
    std::string dir = server->dir_.path();
    std::string hold = std::to_string(hold_ms);
    // The strings for the arguments are built before the fork, so the child has nothing left to do
    // but exec.
    server->pid_ = fork();
    if (server->pid_ == 0) {
      execl("/usr/bin/python3", "python3", script.c_str(), "--dir", dir.c_str(), "--hold-ms", hold.c_str(), nullptr);
      // Reached when exec failed. _exit leaves without running the parent's exit handlers or
      // flushing its copied stdio buffers; 127 is the shell's status for a command that was not
      // found.
      _exit(127);
    }
    for (int i = 0; i < 200; ++i) {
      auto port = base::ReadFile(server->dir_.Join("port"));
      // The newline at the end marks a number written in full. Without this test a poll in the
      // middle of the write could take "43" for "43210".
      if (port && !port->empty() && port->back() == '\n') {
        server->port_ = std::stoi(*port);
        auto cert = base::ReadFile(server->dir_.Join("cert.pem"));
        if (cert) server->cert_ = *cert;
        return server;
      }
      int status = 0;
      if (waitpid(server->pid_, &status, WNOHANG) == server->pid_) {
        // waitpid has reaped the child, so its number may go to another process. Setting -1 keeps
        // the destructor from signalling that one.
        server->pid_ = -1;
        return nullptr;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return nullptr;
  }
  ~H2Server() {
    // The guard matters: kill with -1 would signal every process the user may signal. Waiting
    // afterwards leaves no zombie and makes sure the script is gone before dir_ is destroyed.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

  RestConfig Rest() const {
    RestConfig rest;
    rest.host = "https://127.0.0.1:" + std::to_string(port_);
    // The server's certificate itself is the trusted root, so verification stays on in these
    // tests.
    rest.ca_data = cert_;
    return rest;
  }

 private:
  H2Server() = default;
  testenv::TempDir dir_;
  pid_t pid_ = -1;
  int port_ = 0;
  std::string cert_;
};

struct BatchLog {
  std::vector<std::string> lines;
  LogFunc Func() {
    // The function keeps a pointer to this object, so the log has to outlive the transport that
    // writes to it.
    return [this](int, const std::string& line, const std::source_location&) { lines.push_back(line); };
  }
  // The lines without the milliseconds a request took.
  std::vector<std::string> Requests() const {
    std::vector<std::string> out;
    for (const std::string& l : lines) {
      // Cuts at the last " in ", so that the same characters earlier in the line do no harm: "GET
      // <url> 200 in 12 milliseconds" becomes "GET <url> 200".
      if (base::Contains(l, " milliseconds")) out.push_back(l.substr(0, l.rfind(" in ")));
    }
    return out;
  }
};

Request GetRequest(const std::string& path) { return Request{.method = "GET", .path = path}; }

// The server's counters.
codec::Json ServerStats(Transport& t) {
  // Goes through the transport under test and so adds a log line of its own, which the tests that
  // compare the log remove again. A failed call or parse gives a null value.
  auto r = t.Call(GetRequest("/stats"));
  return r ? codec::ParseJSON(r->body, 1 << 20).value_or(codec::Json()) : codec::Json();
}

class TransportBatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = H2Server::Start(30);
    ASSERT_NE(server_, nullptr) << "the HTTP/2 test server did not start (/usr/bin/python3 with python3-h2)";
    auto t = Transport::New(server_->Rest(), {.log = log_.Func()});
    ASSERT_THAT(t, IsOk());
    transport_ = std::move(*t);
    // The first exchange tells the connection's protocol.
    ASSERT_THAT(transport_->Call(GetRequest("/reset")), IsOk());
    ASSERT_TRUE(transport_->http2());
    // Drops the lines of the /reset exchange, so that a test finds nothing but its own requests in
    // the log.
    log_.lines.clear();
  }

  // Members are destroyed from the last to the first: the transport goes while its log still
  // exists and the server still runs.
  std::unique_ptr<H2Server> server_;
  BatchLog log_;
  std::unique_ptr<Transport> transport_;
};

TEST_F(TransportBatchTest, ManyRequestsShareTheConnectionSixteenAtMostInOrder) {
  std::vector<Request> requests;
  std::vector<std::string> expected_log;
  for (int i = 0; i < 40; ++i) {
    // Earlier requests are slower, so that answers arrive out of order.
    std::string path = base::Sprintf("/objects/%d", i);
    requests.push_back(GetRequest(path));
    // Requests 0, 16 and 32 are held for 80 ms and the others for 20 ms, so later answers overtake
    // them.
    requests.back().query = {{"hold", std::to_string(i % 16 == 0 ? 80 : 20)}};
    expected_log.push_back("GET " + transport_->URL(requests.back()) + " 200");
  }
  std::vector<base::Result<Response>> results = transport_->CallAll(requests, true);
  ASSERT_EQ(results.size(), requests.size());
  for (size_t i = 0; i < results.size(); ++i) {
    ASSERT_THAT(results[i], IsOk()) << i;
    // The opening quote and "?hold=" fix both ends of the number; without them "/objects/1" would
    // also be found in the answer for "/objects/10".
    EXPECT_THAT(results[i]->body, HasSubstr(base::Sprintf("\"/objects/%d?hold=", i)));
  }
  codec::Json stats = ServerStats(*transport_);
  EXPECT_EQ(stats["paths"].size(), 40u);
  // The upper bound is the limit on open streams. The lower bound below is needed too, because
  // requests sent one by one would also stay under 16.
  EXPECT_LE(stats["maxOpen"].get<int>(), 16);
  EXPECT_GT(stats["maxOpen"].get<int>(), 1) << "the requests did not overlap";
  EXPECT_EQ(stats["connections"], 1);
  EXPECT_EQ(transport_->connections(), 1);
  // The log reads as if the requests had gone one after another.
  std::vector<std::string> logged = log_.Requests();
  logged.pop_back();  // the /stats request
  EXPECT_THAT(logged, ElementsAreArray(expected_log));
}

TEST_F(TransportBatchTest, TheFirstFailureBySequenceWinsAndNothingStartsAfterAFailure) {
  // Request 3 fails late, request 5 early: 3 is the failure the requests one after another
  // would have met first.
  std::vector<Request> requests;
  for (int i = 0; i < 30; ++i) {
    std::string path = base::Sprintf("/objects/%d", i);
    std::string hold = "100";
    if (i == 3) path = "/missing/3";
    // Request 5 fails after 1 ms, while request 3 is still held for 100 ms and fails about 99 ms
    // later.
    if (i == 5) path = "/missing/5", hold = "1";
    requests.push_back(GetRequest(path));
    requests.back().query = {{"hold", hold}};
  }
  std::vector<base::Result<Response>> results = transport_->CallAll(requests, true);
  ASSERT_EQ(results.size(), requests.size());
  for (int i = 0; i < 3; ++i) EXPECT_THAT(results[i], IsOk()) << i;
  ASSERT_FALSE(results[3]);
  EXPECT_TRUE(base::IsNotFound(results[3].error())) << results[3].error().Text();
  EXPECT_THAT(results[3].error().Text(), HasSubstr("/missing/3"));
  ASSERT_FALSE(results[5]);
  EXPECT_THAT(results[5].error().Text(), HasSubstr("/missing/5"));
  // The requests in flight when 5 failed completed; none started after it.
  codec::Json stats = ServerStats(*transport_);
  // Requests 0 to 15 were open when request 5 failed. They ran to their end, and none of the
  // remaining 14 reached the server.
  EXPECT_EQ(stats["paths"].size(), 16u);
  // The result list keeps its full length: a request that was not sent has an error in its own
  // place, so indexes still match the requests.
  for (size_t i = 16; i < results.size(); ++i) {
    ASSERT_FALSE(results[i]) << i;
    EXPECT_EQ(results[i].error().Text(), "request not sent: an earlier request failed");
  }
}

TEST_F(TransportBatchTest, WithoutStoppingEveryRequestRunsAndKeepsItsOwnError) {
  std::vector<Request> requests{GetRequest("/objects/0"), GetRequest("/missing/1"), GetRequest("/objects/2")};
  std::vector<base::Result<Response>> results = transport_->CallAll(requests, false);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_THAT(results[0], IsOk());
  ASSERT_FALSE(results[1]);
  EXPECT_TRUE(base::IsNotFound(results[1].error()));
  EXPECT_THAT(results[2], IsOk());
}

TEST_F(TransportBatchTest, RetryAfterAnswersAreAskedAgainInTheirPlace) {
  std::vector<Request> requests{GetRequest("/objects/0"), GetRequest("/busy/1"), GetRequest("/objects/2")};
  std::vector<base::Result<Response>> results = transport_->CallAll(requests, true);
  ASSERT_EQ(results.size(), 3u);
  for (const auto& r : results) EXPECT_THAT(r, IsOk());
  EXPECT_THAT(results[1]->body, HasSubstr("/busy/1"));
  // Three requests and one repeat of /busy/1, which is answered with 429 first and with 200 the
  // second time.
  EXPECT_EQ(ServerStats(*transport_)["paths"].size(), 4u);
  // The retry's line comes with the lines of its request.
  std::vector<std::string> expected{
      "GET " + transport_->URL(requests[0]) + " 200",
      "GET " + transport_->URL(requests[1]) + " 429",
      "Got a Retry-After 0s response for attempt 1 to " + transport_->URL(requests[1]),
      "GET " + transport_->URL(requests[1]) + " 200",
      "GET " + transport_->URL(requests[2]) + " 200",
  };
  // Collected here and not with Requests(), because the Retry-After lines carry no milliseconds
  // and would be left out.
  std::vector<std::string> logged;
  for (const std::string& l : log_.lines) {
    if (base::Contains(l, " milliseconds")) logged.push_back(l.substr(0, l.rfind(" in ")));
    if (base::HasPrefix(l, "Got a Retry-After")) logged.push_back(l);
  }
  logged.pop_back();  // the /stats request
  EXPECT_THAT(logged, ElementsAreArray(expected));
}

TEST_F(TransportBatchTest, SequentialWhenAskedFor) {
  RestConfig rest = server_->Rest();
  // The server is the HTTP/2 one, so a maximum of one open stream comes from this option and not
  // from the protocol.
  auto t = Transport::New(rest, {.concurrent = false});
  ASSERT_THAT(t, IsOk());
  ASSERT_THAT((*t)->Call(GetRequest("/reset")), IsOk());
  std::vector<Request> requests(8, GetRequest("/objects/x"));
  for (const auto& r : (*t)->CallAll(requests, true)) EXPECT_THAT(r, IsOk());
  EXPECT_EQ(ServerStats(**t)["maxOpen"], 1);
}

TEST_F(TransportBatchTest, EveryRequestHasItsOwnTimeLimit) {
  using std::chrono::milliseconds;
  // Each case sets one of the two limits and leaves the other at zero, so the error can be traced
  // to the limit that was set.
  struct Case {
    const char* name;
    milliseconds request_timeout;
    milliseconds timeout;
  } cases[] = {
      {"time-out of the headers", milliseconds(300), milliseconds(0)},
      {"time-out of the whole request", milliseconds(0), milliseconds(300)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RestConfig rest = server_->Rest();
    rest.request_timeout = c.request_timeout;
    rest.timeout = c.timeout;
    auto t = Transport::New(rest, {});
    ASSERT_THAT(t, IsOk());
    ASSERT_THAT((*t)->Call(GetRequest("/reset")), IsOk());
    Request slow = GetRequest("/objects/slow");
    // Held for 2 s against a limit of 300 ms. An end before 1.5 s therefore shows that the client
    // gave up and did not wait for the answer.
    slow.query = {{"hold", "2000"}};
    auto start = std::chrono::steady_clock::now();
    std::vector<base::Result<Response>> results =
        (*t)->CallAll({GetRequest("/objects/a"), slow, GetRequest("/objects/b")}, false);
    EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(1500));
    EXPECT_THAT(results[0], IsOk());
    ASSERT_FALSE(results[1]);
    EXPECT_THAT(results[1].error().Text(),
                HasSubstr("net/http: request canceled (Client.Timeout exceeded while awaiting headers)"));
    EXPECT_THAT(results[2], IsOk());
    // A stream given up leaves the connection to the others.
    EXPECT_THAT((*t)->Call(GetRequest("/objects/c")), IsOk());
    EXPECT_EQ((*t)->connections(), 1);
  }
}

// The test API server speaks HTTP/1.1: the requests go one after another on one connection.
TEST(TransportBatchHttp1Test, RequestsGoOneAfterAnotherOnOneConnection) {
  auto started = testapiserver::TestApiServer::Start();
  ASSERT_THAT(started, IsOk());
  testapiserver::TestApiServer& server = **started;
  auto path = server.WriteKubeconfig(server.Path("kc"), {});
  ASSERT_THAT(path, IsOk());
  auto config = Load(LoadingRules{.explicit_path = *path});
  ASSERT_THAT(config, IsOk());
  auto rest = BuildRestConfig(*config, {});
  ASSERT_THAT(rest, IsOk());
  auto t = Transport::New(*rest, {});
  ASSERT_THAT(t, IsOk());
  ASSERT_THAT((*t)->Call(GetRequest("/api/v1/namespaces")), IsOk());
  EXPECT_FALSE((*t)->http2());
  for (int i = 0; i < 12; ++i) {
    ASSERT_FALSE(server.Seed(base::Sprintf(R"({"apiVersion":"v1","kind":"Namespace","metadata":{"name":"ns%d"}})", i)));
  }
  // Forgets the listing and the seeding above, so that the counts below cover the batch alone.
  ASSERT_FALSE(server.ResetStats());

  std::vector<Request> requests;
  std::vector<std::string> expected_paths;
  for (int i = 0; i < 12; ++i) {
    // Request 7 asks for a secret that does not exist; its 404 is the failure that stops the first
    // batch.
    std::string p = i == 7 ? "/api/v1/namespaces/default/secrets/none" : base::Sprintf("/api/v1/namespaces/ns%d", i);
    requests.push_back(GetRequest(p));
    expected_paths.push_back(p);
  }
  std::vector<base::Result<Response>> results = (*t)->CallAll(requests, true);
  ASSERT_EQ(results.size(), requests.size());
  for (size_t i = 0; i < 7; ++i) EXPECT_THAT(results[i], IsOk()) << i;
  ASSERT_FALSE(results[7]);
  EXPECT_TRUE(base::IsNotFound(results[7].error()));
  for (size_t i = 8; i < results.size(); ++i) EXPECT_FALSE(results[i]) << i;
  // Requests 0 to 7 went out, the failing one included; 8 to 11 did not.
  EXPECT_EQ(server.RequestCount("", "*").value_or(-1), 8);
  ASSERT_FALSE(server.ResetStats());

  // Without stopping, the 404 in the middle no longer holds back the last four requests.
  results = (*t)->CallAll(requests, false);
  EXPECT_EQ(server.RequestCount("", "*").value_or(-1), 12);
  auto log = server.Requests();
  ASSERT_THAT(log, IsOk());
  codec::Json entries = codec::ParseJSON(*log, 1 << 24).value_or(codec::Json::array());
  std::vector<std::string> paths;
  for (const codec::Json& e : entries) paths.push_back(e.value("path", ""));
  EXPECT_THAT(paths, ElementsAreArray(expected_paths));
  // The connection of the first request served every one.
  EXPECT_EQ(server.TlsConnections().value_or(-1), 0);
  EXPECT_EQ((*t)->connections(), 1);
}

}  // namespace
}  // namespace addon::kube
