// Shared helpers of the cluster client tests: a test API server per suite and clients that
// wait on a fake clock.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "apiserver/fixture.h"
#include "clusterclient/client.h"
#include "clusterclient/fake_clock.h"
#include "codec/json.h"
#include "log/logger.h"

namespace addon::clusterclient::testing {

// A fake clock, its poller, and client options that use them.
struct FakeTime {
  FakeClock clock;
  Poller poller{&clock};

  Options ClientOptions(Duration interval = std::chrono::seconds(1), Duration timeout = std::chrono::seconds(3),
                        Duration operation = Duration(0)) {
    Options options;
    options.poller = &poller;
    options.get_client_interval = interval;
    options.get_client_timeout = timeout;
    options.operation_timeout = operation;
    return options;
  }
};

inline codec::Json MustParse(const std::string& text) {
  auto json = codec::ParseJSON(text);
  EXPECT_TRUE(json.has_value()) << (json ? "" : json.error().Text());
  return json ? *json : codec::Json();
}

// Keeps the transport's request lines (verbosity 6 and 7) off the test output.
class QuietLogEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { log::SetVerbosity(0); }
};

// The number of API requests matching method and path glob. The server logs a request before
// its answer leaves (a dropped one before the connection closes), so a client that is done
// with its requests finds them all counted.
inline long CountRequests(const testapiserver::TestApiServer& server, const std::string& method,
                          const std::string& path) {
  auto count = server.RequestCount(method, path);
  EXPECT_TRUE(count.has_value()) << count.error().Text();
  return count.value_or(-1);
}

// The request log entries of the server whose method and path are as given.
inline std::vector<codec::Json> LoggedRequests(const testapiserver::TestApiServer& server, const std::string& method,
                                               const std::string& path) {
  std::vector<codec::Json> out;
  auto text = server.Requests();
  EXPECT_TRUE(text.has_value());
  if (!text) return out;
  for (const codec::Json& entry : MustParse(*text)) {
    if (entry.value("method", "") == method && entry.value("path", "") == path) out.push_back(entry);
  }
  return out;
}

}  // namespace addon::clusterclient::testing
