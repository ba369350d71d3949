// The HTTPS transport of one cluster client: one libcurl handle, so that every request of the
// client reuses one kept-alive connection (one TLS handshake per command), with the TLS
// settings, credentials (client certificate, bearer token or token file, basic auth, exec
// plugin), proxy, User-Agent and client-side rate limit of a RestConfig.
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
#include "kube/rate_limiter.h"
#include "kube/rest_config.h"

namespace addon::kube {

struct Request {
  std::string method = "GET";
  std::string path;   // from the server root, e.g. "/api/v1/namespaces/default/secrets/x"
  QueryParams query;
  std::string body;
  std::string content_type;  // defaults to application/json when there is a body
  std::string accept = "application/json, */*";
  RequestTarget target;      // names the resource in generic error texts
};

struct Response {
  long code = 0;
  std::string content_type;
  std::string body;
  std::vector<std::string> warnings;  // Warning headers
};

// Receives log lines with their verbosity (6: one line per request, 7: masked headers) and the
// place in the transport that wrote them.
using LogFunc = std::function<void(int verbosity, const std::string& line, const std::source_location& where)>;

struct TransportOptions {
  Clock* clock = nullptr;  // limiter and token-file cache; nullptr = SystemClock()
  LogFunc log;
};

class Transport {
 public:
  // Loads libcurl (first use in the process) and prepares the handle; no connection is made
  // until the first request.
  static base::Result<std::unique_ptr<Transport>> New(const RestConfig& config,
                                                      TransportOptions options = {});
  ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  // Sends one request. Any HTTP answer is a Response; failures to get one are errors in the
  // form `Get "https://host/path": <cause>`.
  base::Result<Response> Do(const Request& request);
  // Do, with answers that are not a success turned into API errors (see ResponseError).
  base::Result<Response> Call(const Request& request);

  // The full URL of a request.
  std::string URL(const Request& request) const;
  // Connections opened so far (1 for any number of requests on a kept-alive connection).
  long connections() const { return connections_; }
  const RestConfig& config() const { return config_; }

 private:
  struct Impl;
  Transport(RestConfig config, TransportOptions options);
  base::Error Setup();
  base::Result<std::string> BearerToken();
  // Hands a line to options_.log (which must be set) with the place that wrote it.
  void Log(int verbosity, const std::string& line,
           const std::source_location& where = std::source_location::current()) const {
    options_.log(verbosity, line, where);
  }

  RestConfig config_;
  TransportOptions options_;
  RateLimiter limiter_;
  std::unique_ptr<Impl> impl_;
  long connections_ = 0;
};

// Go's Duration text ("32s", "1m30s", "1.5s", "250ms").
std::string GoDuration(std::chrono::milliseconds d);

}  // namespace addon::kube
