// The HTTPS transport of one cluster client: one libcurl multi handle and its connection, so
// that every request of the client reuses one kept-alive connection (one TLS handshake per
// command), with the TLS settings, credentials (client certificate, bearer token or token file,
// basic auth, exec plugin), proxy, User-Agent and client-side rate limit of a RestConfig.
//
// Every request has time limits (RestConfig: connect, TLS handshake, response headers, pauses
// in the body, and with RestConfig::timeout the whole request), bounds on the size of its
// reply's headers and body (kube/limits.h), and goes through the proxy that the kubeconfig's
// proxy-url or, without one, the environment names (see proxy.h). Failures read as Go's client
// words them.
//
// A server that answers 429 or 5xx with an integer Retry-After (an API server whose storage is
// still initialising, an overloaded one) is asked again after that many seconds, up to 10 times,
// as client-go does; each new attempt takes its own rate-limiter token. Without Retry-After, or
// with one longer than kMaxRetryAfter or than what is left of the request's time, the answer
// stands at once, and a request that got no answer at all is never sent again.
//
// Independent requests can go together (CallAll): over an HTTP/2 connection they share it as
// concurrent streams, at most kMaxInFlight at once; over HTTP/1.1 they go one after another.
// Either way there is one connection, and each request is a request of its own as above
// (credentials, rate-limiter token, Retry-After, log lines).
//
// Credentials never reach the log: headers are logged with their values masked, bodies are
// never logged, and libcurl's own verbose output stays off.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

#include "base/error.h"
#include "kube/api_error.h"
#include "kube/paths.h"
#include "kube/proxy.h"
#include "kube/rate_limiter.h"
#include "kube/rest_config.h"

namespace addon::kube {

struct Request {
  std::string method = "GET";
  std::string path;  // from the server root, e.g. "/api/v1/namespaces/default/secrets/x"
  QueryParams query;
  std::string body;
  std::string content_type;  // defaults to application/json when there is a body
  std::string accept = "application/json, */*";
  RequestTarget target;  // names the resource in generic error texts
  // A bound on the whole request (zero: only the RestConfig's limits), for a caller whose own
  // budget ends sooner: the request then fails with "context deadline exceeded".
  std::chrono::milliseconds deadline{0};
};

struct Response {
  long code = 0;
  std::string content_type;
  std::string body;
  std::vector<std::string> warnings;  // Warning headers
  std::string retry_after;            // the first Retry-After header, "" without one
};

// Receives log lines with their verbosity (4: a retry after Retry-After, 6: one line per
// request, 7: masked headers) and the place in the transport that wrote them.
using LogFunc = std::function<void(int verbosity, const std::string& line, const std::source_location& where)>;

struct TransportOptions {
  base::Clock* clock = nullptr;  // limiter and token-file cache; nullptr = base::SystemClock()
  LogFunc log;
  EnvLookup env;  // proxy variables; nullptr = the process environment
  // Waits out a Retry-After before a request is sent again; false when an interrupt cut the
  // wait short. nullptr = base::SleepUnlessInterrupted.
  std::function<bool(std::chrono::milliseconds)> sleep;
  // CallAll shares an HTTP/2 connection between its requests; false sends them one after
  // another whatever the connection (to compare the two).
  bool concurrent = true;
};

class Transport {
 public:
  // Loads libcurl (first use in the process) and prepares the handle; no connection is made
  // until the first request.
  static base::Result<std::unique_ptr<Transport>> New(const RestConfig& config, TransportOptions options = {});
  ~Transport();
  Transport(const Transport&) = delete;
  // The state of one transfer, the handle it runs on, and one of its time limits (defined in
  // transport_impl.h).
  struct Exchange;
  struct Slot;
  struct Limit;
  Transport& operator=(const Transport&) = delete;

  // Sends one request, again while the server asks for that with Retry-After (see above); the
  // request's deadline bounds all attempts and the waits between them. Any HTTP answer is a
  // Response (the last one, when the retries run out or the next wait would pass the deadline);
  // failures to get one are errors in the form `Get "https://host/path": <cause>`, and an
  // interrupt during a wait is base::InterruptedError().
  base::Result<Response> Do(const Request& request);
  // Do, with answers that are not a success turned into API errors (see ResponseError).
  base::Result<Response> Call(const Request& request);

  // The most requests CallAll keeps in flight at once.
  static constexpr size_t kMaxInFlight = 16;
  // Call for each request, with one result per request in their order. Over an HTTP/2
  // connection (as the last exchange found it) the requests share it, up to kMaxInFlight at
  // once, started in order; otherwise they go one after another. With stop_at_first_error, no
  // request starts after one has failed (requests already in flight complete), and a request
  // not sent gets an error saying so: the results up to the first failure are those the
  // requests one after another would have had. After an interrupt no request starts, and the
  // ones not sent get base::InterruptedError(). Log lines come in the order of the requests.
  std::vector<base::Result<Response>> CallAll(const std::vector<Request>& requests, bool stop_at_first_error);
  // The last exchange went over HTTP/2 (false before the first).
  bool http2() const;

  // The full URL of a request, with the server's host (also when tls-server-name is set).
  std::string URL(const Request& request) const;
  // The proxy the requests go through, "" for none.
  const std::string& proxy() const;
  // Connections opened so far (1 for any number of requests on a kept-alive connection).
  long connections() const { return connections_; }
  const RestConfig& config() const { return config_; }

 private:
  struct Impl;
  Transport(RestConfig config, TransportOptions options);
  base::Error Setup();
  base::Error SetTlsOptions();
  base::Error SetProxy();
  base::Result<std::string> BearerToken();
  // The headers of a request with its credentials; a credential that cannot be a header value
  // (a control character) is refused as Go's net/http refuses it.
  base::Result<std::vector<std::string>> RequestHeaders(const Request& request, bool& used_exec);
  // One attempt of Do, bounded by deadline (zero: no bound) and by the request's whole-request
  // time-out, which ends at timeout_at (set by the first attempt).
  base::Result<Response> Send(const Request& request, std::chrono::milliseconds deadline,
                              std::optional<std::chrono::steady_clock::time_point>& timeout_at);
  // The first steps of an attempt on slot: headers with credentials, a rate-limiter token, the
  // handle set up and handed to the multi handle. An error is the request's failure. The
  // first attempt of a request sets timeout_at when RestConfig::timeout bounds it.
  base::Error Begin(Slot& slot, const Request& request, std::chrono::milliseconds deadline,
                    std::optional<std::chrono::steady_clock::time_point>& timeout_at);
  // The last step of an attempt whose transfer ended with libcurl's result rc (timed_out: the
  // words of the time limit that ended it): the handle leaves the multi handle.
  base::Result<Response> Finish(Slot& slot, int rc, const std::string& timed_out);
  // The time limit of the transfer on slot that ends first at now (none when nothing bounds it).
  std::optional<Limit> FirstLimit(Slot& slot, std::chrono::steady_clock::time_point now) const;
  // Runs the transfer begun on slot and returns libcurl's result; timed_out receives the cause
  // when a time limit ended it.
  int Perform(Slot& slot, std::string& timed_out);
  // The wait before attempt `attempt` of a request is sent again after response, none when it
  // is not to be sent again (end: the first end of the request, see RequestEnd).
  std::optional<std::chrono::milliseconds> RetryDelay(
      const Response& response, int attempt, const std::optional<std::chrono::steady_clock::time_point>& end) const;
  // The slot at index, copied from the first one when it does not exist yet.
  base::Result<Slot*> SlotAt(size_t index);
  // CallAll over an HTTP/2 connection; results not produced stay empty.
  void CallConcurrently(const std::vector<Request>& requests, bool stop_at_first_error,
                        std::vector<std::optional<base::Result<Response>>>& results);
  // Go's words for a transfer on slot that failed with rc.
  std::string FailureCause(int rc, const Slot& slot) const;
  // Hands a line to options_.log (which must be set) with the place that wrote it, or to the
  // log_sink_ while one is set.
  void Log(int verbosity, const std::string& line,
           const std::source_location& where = std::source_location::current()) const;

  // A log line held back so that lines come in the order of the requests.
  struct HeldLine {
    int verbosity;
    std::string line;
    std::source_location where;
  };

  RestConfig config_;
  TransportOptions options_;
  RateLimiter limiter_;
  std::unique_ptr<Impl> impl_;
  long connections_ = 0;
  std::vector<HeldLine>* log_sink_ = nullptr;
};

}  // namespace addon::kube
