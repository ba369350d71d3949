// The state behind a Transport, shared by its one-request path (transport.cc) and its batch
// path (transport_batch.cc). Internal to the kube module: include only from those files.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "kube/curl_api.h"
#include "kube/exec_credential.h"
#include "kube/transport.h"

namespace addon::kube {

// What one transfer collects: the answer, and what the time limits and the size bound watch.
struct Transport::Exchange {
  Response response;
  std::string body;
  size_t max_body = 0;
  bool too_large = false;
  size_t header_bytes = 0;  // of every response of the exchange, interim ones included
  bool headers_too_large = false;
  long status = 0;  // of the response whose headers are being read
  // Its Content-Length (a number too large to hold reads as the largest) and Content-Encoding.
  std::optional<unsigned long long> content_length;
  std::string content_encoding;
  bool headers_done = false;  // the final response's headers are complete
  std::chrono::steady_clock::time_point last_data;
};

// One libcurl handle and the transfer under way on it. The first slot is set up from the
// RestConfig; the batch path copies it for every further request it keeps in flight. All
// slots share the multi handle, and so its one connection.
struct Transport::Slot {
  CURL* handle = nullptr;
  char errbuf[CURL_ERROR_SIZE] = {};
  // Sockets libcurl opened during the current transfer (a new connection is being made), and
  // when one of them was first seen connected: from then on the TLS handshake runs.
  std::vector<int> new_sockets;
  std::optional<std::chrono::steady_clock::time_point> connected_at;
  std::string exec_cert;  // the client certificate last set on this handle from the exec plugin

  // The transfer under way.
  Exchange exchange;
  curl_slist* headers = nullptr;
  std::string url;  // as errors and logs show it
  std::string method;
  bool used_exec = false;
  std::chrono::steady_clock::time_point start;
  std::chrono::milliseconds deadline{0};  // zero: none
  // The end of the request's whole-request time-out (RestConfig::timeout), none without one.
  std::optional<std::chrono::steady_clock::time_point> timeout_at;
};

// A time limit of a transfer: when it ends the transfer, and the words for that.
struct Transport::Limit {
  std::chrono::steady_clock::time_point at;
  std::string cause;
};

struct ServerURL {
  std::string scheme;
  std::string host;  // without brackets for IPv6
  bool ipv6 = false;
  int port = 0;
  bool explicit_port = false;
  std::string prefix;  // path part without the trailing "/"
};

struct Transport::Impl {
  const CurlApi* curl = nullptr;
  std::vector<std::unique_ptr<Slot>> slots;  // slots[0] is set up by Setup
  CURLM* multi = nullptr;                    // holds the kept-alive connection between requests
  ServerURL server;
  std::string base_url;     // scheme://host:port of the server, as shown in errors and logs
  std::string wire_base;    // the same with the tls-server-name host, as libcurl connects
  std::string host_header;  // set when the URL host differs from the server's
  std::string tls_host;     // the name the server certificate must be valid for
  curl_slist* connect_to = nullptr;
  std::string proxy;  // "" for a direct connection
  ServerURL proxy_server;
  std::optional<ExecAuthenticator> exec;
  // The client certificate and key of the exec plugin's current credential, set on each
  // handle before its next request.
  std::string exec_cert, exec_key;
  std::optional<std::string> file_token;
  base::Clock::TimePoint file_token_read{};
  // The last completed exchange went over HTTP/2, so requests can share the connection.
  bool http2 = false;
};

// The budget of the next attempt of a request whose deadline (if bounded) ends at end.
std::chrono::milliseconds AttemptBudget(bool bounded, std::chrono::steady_clock::time_point end);

// The first end of a request: its caller's deadline (when bounded, at end) or its whole-request
// time-out (timeout_at), none when neither bounds it.
std::optional<std::chrono::steady_clock::time_point> RequestEnd(
    bool bounded, std::chrono::steady_clock::time_point end,
    const std::optional<std::chrono::steady_clock::time_point>& timeout_at);

}  // namespace addon::kube
