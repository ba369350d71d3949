#include "kube/transport.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <ctime>
#include <limits>
#include <optional>
#include <string_view>

#include "base/base64.h"
#include "base/files.h"
#include "base/format.h"
#include "base/interrupt.h"
#include "base/strings.h"
#include "kube/curl_api.h"
#include "kube/exec_credential.h"
#include "kube/limits.h"
#include "kube/tls_errors.h"
#include "kube/tls_material.h"
#include "kube/transport_impl.h"

namespace addon::kube {

using base::Error;
using base::Fail;
using base::Result;

namespace {

using Exchange = Transport::Exchange;

// How long a token read from a token file is used before the file is read again.
constexpr std::chrono::seconds kTokenFileCache{60};

// How often a request is sent again when the server asks for that with Retry-After.
constexpr int kMaxRetries = 10;

// libcurl refuses a longer header line itself; the transport's own bound says the same.
static_assert(kMaxResponseHeaderBytes == CURL_MAX_HTTP_HEADER);

Result<ServerURL> ParseServer(const std::string& url) {
  ServerURL s;
  size_t sep = url.find("://");
  if (sep == std::string::npos) return Fail(base::Errorf("invalid server URL %q", url));
  s.scheme = base::ToLower(url.substr(0, sep));
  std::string rest = url.substr(sep + 3);
  size_t slash = rest.find('/');
  std::string authority = rest.substr(0, slash);
  if (slash != std::string::npos) s.prefix = rest.substr(slash);
  while (!s.prefix.empty() && s.prefix.back() == '/') s.prefix.pop_back();
  if (size_t at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
  std::string port;
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    if (close == std::string::npos) return Fail(base::Errorf("invalid server URL %q", url));
    s.host = authority.substr(1, close - 1);
    s.ipv6 = true;
    if (close + 1 < authority.size() && authority[close + 1] == ':') port = authority.substr(close + 2);
  } else if (size_t colon = authority.rfind(':'); colon != std::string::npos) {
    s.host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  } else {
    s.host = authority;
  }
  if (s.host.empty()) return Fail(base::Errorf("invalid server URL %q: no host", url));
  if (!port.empty()) {
    // Digits only, and a number a port can be (a longer run would not even fit an int).
    for (char c : port)
      if (!std::isdigit(static_cast<unsigned char>(c)))
        return Fail(base::Errorf("invalid server URL %q: bad port", url));
    if (port.size() > 5 || std::stoi(port) > 65535) return Fail(base::Errorf("invalid server URL %q: bad port", url));
    s.port = std::stoi(port);
    s.explicit_port = true;
  } else {
    s.port = s.scheme == "https" ? 443 : 80;
  }
  return s;
}

std::string HostPort(const std::string& host, bool ipv6, int port) {
  return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

// "Get", "Post", ...: the operation word of Go's url.Error.
std::string OpName(const std::string& method) {
  std::string op = base::ToLower(method);
  if (!op.empty()) op[0] = char(std::toupper(static_cast<unsigned char>(op[0])));
  return op;
}

size_t WriteBody(char* data, size_t size, size_t n, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  size_t bytes = size * n;
  // libcurl hands over the body after decompression, so this bounds what a gzip reply inflates to.
  if (bytes > ex->max_body - ex->body.size()) {
    ex->too_large = true;
    return 0;  // ends the transfer
  }
  ex->body.append(data, bytes);
  ex->last_data = std::chrono::steady_clock::now();
  return bytes;
}

// Ends a transfer once the process is interrupted, so that no request outlives Ctrl-C.
int AbortWhenInterrupted(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) { return base::Interrupted() ? 1 : 0; }

// A Content-Length value: decimal digits; a number too large to hold reads as the largest.
std::optional<unsigned long long> ParseContentLength(std::string_view value) {
  if (value.empty() || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  unsigned long long length = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
  if (ec == std::errc::result_out_of_range) return std::numeric_limits<unsigned long long>::max();
  return length;
}

// The end of the final response's headers: a body that its Content-Length shows to be over the
// limit is refused before it is read, and one within it gets its room at once (growing the
// text as it comes would copy it, and for a moment hold it up to three times).
bool BodyFits(Exchange& ex) {
  if (!ex.content_length) return true;
  // A compressed body's length says nothing of what it inflates to; that is bounded as it comes.
  if (!ex.content_encoding.empty() && base::ToLower(ex.content_encoding) != "identity") return true;
  if (*ex.content_length > ex.max_body) {
    ex.too_large = true;
    return false;
  }
  ex.body.reserve(static_cast<size_t>(*ex.content_length));
  return true;
}

size_t WriteHeader(char* data, size_t size, size_t n, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  Response* resp = &ex->response;
  std::string_view line(data, size * n);
  ex->last_data = std::chrono::steady_clock::now();
  // Returning less than was given ends the transfer.
  if (line.size() > kMaxResponseHeaderBytes - ex->header_bytes) {
    ex->headers_too_large = true;
    return 0;
  }
  ex->header_bytes += line.size();
  if (base::HasPrefix(line, "HTTP/")) {
    // A new response (after an interim 100 Continue, for example) starts over.
    resp->content_type.clear();
    resp->warnings.clear();
    resp->retry_after.clear();
    ex->content_length.reset();
    ex->content_encoding.clear();
    size_t space = line.find(' ');
    ex->status = space == std::string_view::npos ? 0 : std::atol(std::string(line.substr(space + 1, 3)).c_str());
    return size * n;
  }
  if (base::TrimSpace(line).empty()) {
    if (ex->status >= 200) {
      ex->headers_done = true;
      if (!BodyFits(*ex)) return 0;
    }
    return size * n;
  }
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return size * n;
  std::string name = base::ToLower(base::TrimSpace(line.substr(0, colon)));
  std::string value(base::TrimSpace(line.substr(colon + 1)));
  if (name == "content-type") resp->content_type = value;
  if (name == "warning") resp->warnings.push_back(value);
  if (name == "retry-after" && resp->retry_after.empty()) resp->retry_after = value;
  if (name == "content-length") ex->content_length = ParseContentLength(value);
  if (name == "content-encoding") ex->content_encoding = value;
  return size * n;
}

// An extra's key in an Impersonate-Extra- header name, escaped as client-go escapes it: bytes
// that cannot be in a header name, and "%", as %XX. The server reads the key back with
// url.PathUnescape, so a query escape would bring a space back as "+".
std::string HeaderKeyEscape(const std::string& key) {
  static constexpr std::string_view kTokenPunctuation = "!#$&'*+-.^_`|~";
  std::string out;
  for (unsigned char c : key) {
    bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (alnum || kTokenPunctuation.find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += {'%', kHex[c >> 4], kHex[c & 15]};
    }
  }
  return out;
}

// Go's net/http refuses a header value with a control character other than a tab: the value
// would end the header early and add headers of its own.
bool ValidHeaderValue(std::string_view value) {
  for (unsigned char c : value) {
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  }
  return true;
}

base::Error InvalidHeaderValue(const std::string& name) {
  // The value is not shown: it may be a secret.
  return base::Errorf("net/http: invalid header field value for %q", name);
}

long InfoLong(const CurlApi& c, CURL* h, CURLINFO info) {
  long v = 0;
  c.easy_getinfo(h, info, &v);
  return v;
}

curl_off_t InfoOff(const CurlApi& c, CURL* h, CURLINFO info) {
  curl_off_t v = 0;
  c.easy_getinfo(h, info, &v);
  return v;
}

std::string InfoText(const CurlApi& c, CURL* h, CURLINFO info) {
  char* v = nullptr;
  c.easy_getinfo(h, info, &v);
  return v != nullptr ? std::string(v) : std::string();
}

curl_socket_t OpenSocket(void* user, curlsocktype, curl_sockaddr* address) {
  int fd = socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  if (fd >= 0) static_cast<std::vector<int>*>(user)->push_back(fd);
  return fd;
}

int CloseSocket(void* user, curl_socket_t fd) {
  auto* sockets = static_cast<std::vector<int>*>(user);
  std::erase(*sockets, fd);
  return close(fd);
}

// A socket whose connect has completed.
bool Connected(int fd) {
  sockaddr_storage peer{};
  socklen_t len = sizeof peer;
  return getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0;
}

// The standard reason phrase of an HTTP status code.
std::string ReasonPhrase(long code) {
  static const std::pair<long, const char*> kPhrases[] = {
      {400, "Bad Request"},     {401, "Unauthorized"},        {403, "Forbidden"},
      {404, "Not Found"},       {405, "Method Not Allowed"},  {407, "Proxy Authentication Required"},
      {408, "Request Timeout"}, {429, "Too Many Requests"},   {500, "Internal Server Error"},
      {502, "Bad Gateway"},     {503, "Service Unavailable"}, {504, "Gateway Timeout"}};
  for (const auto& [c, phrase] : kPhrases)
    if (c == code) return phrase;
  return "unknown status code";
}

// The text fields of the server's certificate (the first of the chain libcurl collected).
CertFields LeafCertificate(const CurlApi& c, CURL* h) {
  CertFields fields;
  curl_certinfo* info = nullptr;
  if (c.easy_getinfo(h, CURLINFO_CERTINFO, &info) != CURLE_OK || info == nullptr || info->num_of_certs < 1)
    return fields;
  for (curl_slist* item = info->certinfo[0]; item != nullptr; item = item->next) {
    std::string_view entry(item->data);
    size_t colon = entry.find(':');
    if (colon != std::string_view::npos) fields[std::string(entry.substr(0, colon))] = entry.substr(colon + 1);
  }
  return fields;
}

// The seconds of a Retry-After value as Go's strconv.Atoi reads them: an optional sign, then
// decimal digits and nothing else. An HTTP date, spaces or an overflow are no number.
std::optional<long long> RetryAfterSeconds(std::string_view value) {
  bool negative = false;
  if (!value.empty() && (value[0] == '+' || value[0] == '-')) {
    negative = value[0] == '-';
    value.remove_prefix(1);
  }
  if (value.empty() || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  long long seconds = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
  if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return negative ? -seconds : seconds;
}

// The wait a response asks for before the request is sent again: only a 429 or a 5xx with an
// integer Retry-After asks; a negative one means no wait, and one longer than kMaxRetryAfter is
// not waited for (the answer stands).
std::optional<std::chrono::milliseconds> RetryWait(const Response& response) {
  if (response.code != 429 && response.code < 500) return std::nullopt;
  std::optional<long long> seconds = RetryAfterSeconds(response.retry_after);
  if (!seconds || *seconds > kMaxRetryAfter.count()) return std::nullopt;
  return std::chrono::seconds(std::max(*seconds, 0LL));
}

std::string Masked(const std::string& header) {
  size_t colon = header.find(':');
  std::string name = base::ToLower(header.substr(0, colon));
  if (name == "authorization") {
    std::string value(base::TrimSpace(header.substr(colon + 1)));
    size_t space = value.find(' ');
    std::string scheme = space == std::string::npos ? "" : value.substr(0, space) + " ";
    return header.substr(0, colon) + ": " + scheme + "<masked>";
  }
  return header;
}

}  // namespace

Transport::Transport(RestConfig config, TransportOptions options)
    : config_(std::move(config)),
      options_(std::move(options)),
      limiter_(config_.qps, config_.burst, options_.clock),
      impl_(std::make_unique<Impl>()) {}

Transport::~Transport() {
  if (!impl_ || impl_->curl == nullptr) return;
  const CurlApi& c = *impl_->curl;
  // The connection goes first: closing it reaches the socket list of the slot that opened it.
  if (impl_->multi != nullptr) c.multi_cleanup(impl_->multi);
  for (const auto& slot : impl_->slots) {
    if (slot->handle != nullptr) c.easy_cleanup(slot->handle);
    if (slot->headers != nullptr) c.slist_free_all(slot->headers);
  }
  if (impl_->connect_to != nullptr) c.slist_free_all(impl_->connect_to);
}

bool Transport::http2() const { return impl_->http2; }

void Transport::Log(int verbosity, const std::string& line, const std::source_location& where) const {
  if (log_sink_ != nullptr) {
    log_sink_->push_back({verbosity, line, where});
  } else {
    options_.log(verbosity, line, where);
  }
}

Result<std::unique_ptr<Transport>> Transport::New(const RestConfig& config, TransportOptions options) {
  if (config.user_agent.empty()) {
    RestConfig with_agent = config;
    with_agent.user_agent = DefaultUserAgent();
    return New(with_agent, std::move(options));
  }
  if (!config.bearer_token.empty() && (!config.username.empty() || !config.password.empty()))
    return Fail(Error("username/password or bearer token may be set, but not both"));
  if (config.insecure && !config.ca_data.empty())
    return Fail(Error("specifying a root certificates file with the insecure flag is not allowed"));
  // A configured CA that cannot be used is an error, never a silent fall-back to the system's.
  if (!config.ca_data.empty()) {
    if (Error err = CheckRootCertificates(config.ca_data)) return Fail(err);
  }
  std::unique_ptr<Transport> t(new Transport(config, std::move(options)));
  if (Error err = t->Setup()) return Fail(err);
  return t;
}

const std::string& Transport::proxy() const { return impl_->proxy; }

Error Transport::Setup() {
  auto curl = LoadCurl();
  if (!curl) return curl.error();
  Impl& im = *impl_;
  im.curl = *curl;
  auto server = ParseServer(config_.host);
  if (!server) return server.error();
  im.server = *server;
  if (im.server.scheme != "https" && im.server.scheme != "http")
    return base::Errorf("unsupported scheme %q in server URL %q", im.server.scheme, config_.host);
  if (config_.exec && im.server.scheme == "https") {
    auto exec = ExecAuthenticator::New(*config_.exec, config_.exec_cluster);
    if (!exec) return exec.error();
    im.exec = std::move(*exec);
  }

  im.slots.push_back(std::make_unique<Slot>());
  Slot& slot = *im.slots[0];
  slot.handle = im.curl->easy_init();
  im.multi = im.curl->multi_init();
  if (slot.handle == nullptr || im.multi == nullptr) return Error("unable to create an HTTP client handle");
  const CurlApi& c = *im.curl;
  CURL* h = slot.handle;
  // Requests in flight together share one HTTP/2 connection; a request that finds the
  // connection being made waits for it instead of opening another, and there is never more
  // than one connection to the server.
  c.multi_setopt(im.multi, CURLMOPT_PIPELINING, long(CURLPIPE_MULTIPLEX));
  c.multi_setopt(im.multi, CURLMOPT_MAX_HOST_CONNECTIONS, 1L);
  c.easy_setopt(h, CURLOPT_PIPEWAIT, 1L);
  c.easy_setopt(h, CURLOPT_VERBOSE, 0L);
  c.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  c.easy_setopt(h, CURLOPT_ERRORBUFFER, slot.errbuf);
  c.easy_setopt(h, CURLOPT_WRITEFUNCTION, &WriteBody);
  c.easy_setopt(h, CURLOPT_HEADERFUNCTION, &WriteHeader);
  c.easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &AbortWhenInterrupted);
  c.easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  c.easy_setopt(h, CURLOPT_USERAGENT, config_.user_agent.c_str());
  // The transport enforces the connect and handshake limits itself (see Perform), with Go's
  // words; libcurl's own limit only backs it up.
  c.easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                long((config_.dial_timeout + config_.tls_handshake_timeout).count() + 1000));
  c.easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
  c.easy_setopt(h, CURLOPT_TCP_KEEPIDLE, 30L);
  c.easy_setopt(h, CURLOPT_TCP_KEEPINTVL, 30L);
  c.easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  c.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // Paths go out exactly as built: libcurl would otherwise remove "." and ".." segments.
  c.easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);
  c.easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // The transport sees the sockets of new connections, to tell connecting from the handshake.
  c.easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, &OpenSocket);
  c.easy_setopt(h, CURLOPT_OPENSOCKETDATA, &slot.new_sockets);
  c.easy_setopt(h, CURLOPT_CLOSESOCKETFUNCTION, &CloseSocket);
  c.easy_setopt(h, CURLOPT_CLOSESOCKETDATA, &slot.new_sockets);
  if (!config_.disable_compression) c.easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip");

  // The URL host is the one TLS checks the certificate against and sends as SNI; with
  // tls-server-name that is the configured name, and the connection goes to the real server
  // address, which errors, logs and the proxy choice keep showing.
  std::string url_host = im.server.host;
  bool url_ipv6 = im.server.ipv6;
  im.base_url = im.server.scheme + "://" + HostPort(im.server.host, im.server.ipv6, im.server.port) + im.server.prefix;
  im.tls_host = im.server.host;
  if (!config_.server_name.empty()) {
    url_host = config_.server_name;
    url_ipv6 = false;
    im.tls_host = config_.server_name;
    std::string connect_to = config_.server_name + ":" + std::to_string(im.server.port) + ":" +
                             (im.server.ipv6 ? "[" + im.server.host + "]" : im.server.host) + ":" +
                             std::to_string(im.server.port);
    im.connect_to = c.slist_append(nullptr, connect_to.c_str());
    c.easy_setopt(h, CURLOPT_CONNECT_TO, im.connect_to);
    im.host_header = im.server.explicit_port ? HostPort(im.server.host, im.server.ipv6, im.server.port)
                                             : (im.server.ipv6 ? "[" + im.server.host + "]" : im.server.host);
  }
  im.wire_base = im.server.scheme + "://" + HostPort(url_host, url_ipv6, im.server.port) + im.server.prefix;
  if (Error err = SetProxy()) return err;
  return SetTlsOptions();
}

Error Transport::SetProxy() {
  Impl& im = *impl_;
  const CurlApi& c = *im.curl;
  if (!config_.proxy_url.empty()) {
    im.proxy = config_.proxy_url;
  } else {
    auto chosen = ProxyFromEnvironment(im.server.scheme, im.server.host, im.server.port,
                                       options_.env ? options_.env : ProcessEnvironment());
    if (!chosen) return chosen.error();
    im.proxy = *chosen;
  }
  if (!im.proxy.empty()) {
    auto proxy_server = ParseServer(im.proxy);
    if (!proxy_server) return base::Errorf("invalid proxy address %q", im.proxy);
    im.proxy_server = *proxy_server;
    if (!im.proxy_server.explicit_port && im.proxy_server.scheme == "socks5") im.proxy_server.port = 1080;
  }
  // Set explicitly either way, so libcurl's own reading of the proxy variables (which would
  // obey ALL_PROXY and match NO_PROXY its own way) never applies.
  CURL* h = im.slots[0]->handle;
  if (CURLcode rc = c.easy_setopt(h, CURLOPT_PROXY, im.proxy.c_str()); rc != CURLE_OK)
    return base::Errorf("unable to configure the HTTP client (proxy): %s", c.easy_strerror(rc));
  // A proxy URL without a port means the scheme's port, as in Go (libcurl would take 1080).
  if (!im.proxy.empty()) c.easy_setopt(h, CURLOPT_PROXYPORT, long(im.proxy_server.port));
  c.easy_setopt(h, CURLOPT_NOPROXY, "");
  return base::Ok();
}

Error Transport::SetTlsOptions() {
  Impl& im = *impl_;
  if (im.server.scheme != "https") return base::Ok();
  const CurlApi& c = *im.curl;
  CURL* h = im.slots[0]->handle;
  auto check = [&](CURLcode rc, const char* what) -> Error {
    if (rc == CURLE_OK) return base::Ok();
    return base::Errorf("unable to configure the HTTP client (%s): %s", what, c.easy_strerror(rc));
  };
  c.easy_setopt(h, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
  // The server certificate's fields, for the words of a failed verification.
  c.easy_setopt(h, CURLOPT_CERTINFO, 1L);
  if (config_.insecure) {
    c.easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
    c.easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
  } else if (!config_.ca_data.empty()) {
    // Only the configured authority is trusted, not the system's.
    curl_blob blob{config_.ca_data.data(), config_.ca_data.size(), CURL_BLOB_COPY};
    if (Error e = check(c.easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob), "certificate authority")) return e;
    c.easy_setopt(h, CURLOPT_CAINFO, nullptr);
    c.easy_setopt(h, CURLOPT_CAPATH, nullptr);
  }
  if (!config_.cert_data.empty()) {
    curl_blob cert{config_.cert_data.data(), config_.cert_data.size(), CURL_BLOB_COPY};
    curl_blob key{config_.key_data.data(), config_.key_data.size(), CURL_BLOB_COPY};
    c.easy_setopt(h, CURLOPT_SSLCERTTYPE, "PEM");
    c.easy_setopt(h, CURLOPT_SSLKEYTYPE, "PEM");
    if (Error e = check(c.easy_setopt(h, CURLOPT_SSLCERT_BLOB, &cert), "client certificate")) return e;
    if (Error e = check(c.easy_setopt(h, CURLOPT_SSLKEY_BLOB, &key), "client key")) return e;
  }
  return base::Ok();
}

std::string Transport::URL(const Request& request) const {
  std::string url = impl_->base_url + request.path;
  if (!request.query.empty()) url += "?" + EncodeQuery(request.query);
  return url;
}

Result<std::string> Transport::BearerToken() {
  std::string token = config_.bearer_token;
  if (config_.bearer_token_file.empty()) return token;
  Impl& im = *impl_;
  base::Clock& clock = options_.clock != nullptr ? *options_.clock : base::SystemClock();
  base::Clock::TimePoint now = clock.Now();
  if (!im.file_token || now - im.file_token_read >= kTokenFileCache) {
    // A file that cannot be read or is empty keeps the last good token in use.
    auto data = base::ReadFile(config_.bearer_token_file);
    if (data) {
      std::string trimmed(base::TrimSpace(*data));
      if (!trimmed.empty()) {
        im.file_token = trimmed;
        im.file_token_read = now;
      } else if (!im.file_token && token.empty()) {
        return Fail(base::Errorf("read empty token from file %q", config_.bearer_token_file));
      }
    } else if (!im.file_token && token.empty()) {
      return Fail(data.error());
    }
  }
  return im.file_token ? *im.file_token : token;
}

Result<std::vector<std::string>> Transport::RequestHeaders(const Request& request, bool& used_exec) {
  Impl& im = *impl_;
  std::vector<std::string> headers;
  headers.push_back("Accept: " + request.accept);
  if (!request.body.empty())
    headers.push_back("Content-Type: " +
                      (request.content_type.empty() ? std::string("application/json") : request.content_type));
  if (!im.host_header.empty()) headers.push_back("Host: " + im.host_header);
  headers.push_back("Expect:");
  used_exec = false;
  if (im.server.scheme != "https") return headers;

  auto token = BearerToken();
  if (!token) return Fail(token.error());
  if (!token->empty()) {
    if (!ValidHeaderValue(*token)) return Fail(InvalidHeaderValue("Authorization"));
    headers.push_back("Authorization: Bearer " + *token);
  } else if (!config_.username.empty() || !config_.password.empty()) {
    // Encoded, these could travel; but a control character in either is a broken credential.
    if (!ValidHeaderValue(config_.username) || !ValidHeaderValue(config_.password))
      return Fail(InvalidHeaderValue("Authorization"));
    headers.push_back("Authorization: Basic " + base::Base64Encode(config_.username + ":" + config_.password));
  } else if (im.exec) {
    auto cred = im.exec->Get();
    if (!cred) return Fail(base::Wrap(cred.error(), "getting credentials"));
    used_exec = true;
    if (!cred->token.empty()) {
      if (!ValidHeaderValue(cred->token)) return Fail(InvalidHeaderValue("Authorization"));
      headers.push_back("Authorization: Bearer " + cred->token);
    } else {
      // Set on the handle of the request as it begins (see Begin).
      im.exec_cert = cred->client_certificate_data;
      im.exec_key = cred->client_key_data;
    }
  }
  if (!config_.impersonate.empty()) {
    auto add = [&](const std::string& name, const std::string& value) -> Error {
      if (!ValidHeaderValue(value)) return InvalidHeaderValue(name);
      headers.push_back(name + ": " + value);
      return base::Ok();
    };
    if (Error e = add("Impersonate-User", config_.impersonate)) return Fail(e);
    if (!config_.impersonate_uid.empty()) {
      if (Error e = add("Impersonate-Uid", config_.impersonate_uid)) return Fail(e);
    }
    for (const std::string& g : config_.impersonate_groups) {
      if (Error e = add("Impersonate-Group", g)) return Fail(e);
    }
    for (const auto& [k, values] : config_.impersonate_user_extra) {
      for (const std::string& v : values) {
        if (Error e = add("Impersonate-Extra-" + HeaderKeyEscape(k), v)) return Fail(e);
      }
    }
  }
  return headers;
}

std::optional<Transport::Limit> Transport::FirstLimit(Slot& slot, std::chrono::steady_clock::time_point now) const {
  const Impl& im = *impl_;
  const CurlApi& c = *im.curl;
  const Exchange& ex = slot.exchange;
  const auto start = slot.start;
  // The limit that ends first decides the words. Before the response headers: the caller's
  // deadline, the TCP connect, the TLS handshake of a new connection, and the request
  // time-out; after them, a body that pauses as long as the request time-out.
  std::optional<Limit> first;
  auto consider = [&](std::chrono::steady_clock::time_point at, std::string cause) {
    if (!first || at < first->at) first = Limit{at, std::move(cause)};
  };
  if (slot.deadline.count() > 0) consider(start + slot.deadline, "context deadline exceeded");
  if (slot.timeout_at) {
    consider(*slot.timeout_at, ex.headers_done
                                   ? "net/http: request canceled (Client.Timeout exceeded while reading body)"
                                   : "net/http: request canceled (Client.Timeout exceeded while awaiting headers)");
  }
  if (!ex.headers_done) {
    bool ready = InfoOff(c, slot.handle, CURLINFO_PRETRANSFER_TIME_T) != 0;
    if (!ready && !slot.connected_at && std::any_of(slot.new_sockets.begin(), slot.new_sockets.end(), Connected)) {
      slot.connected_at = now;
    }
    if (!ready && !slot.connected_at) {
      const ServerURL& peer = im.proxy.empty() ? im.server : im.proxy_server;
      consider(start + config_.dial_timeout, (im.proxy.empty() ? "" : "proxyconnect tcp: ") + std::string("dial tcp ") +
                                                 HostPort(peer.host, peer.ipv6, peer.port) + ": i/o timeout");
    } else if (!ready && im.server.scheme == "https") {
      consider(*slot.connected_at + config_.tls_handshake_timeout, "net/http: TLS handshake timeout");
    }
    if (config_.request_timeout.count() > 0) {
      consider(start + config_.request_timeout,
               "net/http: request canceled (Client.Timeout exceeded while awaiting headers)");
    }
  } else if (config_.request_timeout.count() > 0) {
    consider(ex.last_data + config_.request_timeout,
             "net/http: request canceled (Client.Timeout exceeded while reading body)");
  }
  return first;
}

int Transport::Perform(Slot& slot, std::string& timed_out) {
  using std::chrono::milliseconds;
  using std::chrono::steady_clock;
  Impl& im = *impl_;
  const CurlApi& c = *im.curl;
  for (;;) {
    int running = 0;
    if (CURLMcode mc = c.multi_perform(im.multi, &running); mc != CURLM_OK) {
      std::snprintf(slot.errbuf, sizeof slot.errbuf, "%s", c.multi_strerror(mc));
      return CURLE_FAILED_INIT;
    }
    int queued = 0;
    while (CURLMsg* msg = c.multi_info_read(im.multi, &queued)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == slot.handle) return msg->data.result;
    }
    auto now = steady_clock::now();
    std::optional<Limit> first = FirstLimit(slot, now);
    if (first && first->at <= now) {
      timed_out = first->cause;
      return CURLE_OPERATION_TIMEDOUT;
    }
    // Wake at the next limit at the latest, and at least once a second to look again.
    long wait_ms = 1000;
    if (first) wait_ms = std::min<long>(wait_ms, std::chrono::ceil<milliseconds>(first->at - now).count());
    c.multi_poll(im.multi, nullptr, 0, int(std::max<long>(wait_ms, 1)), nullptr);
  }
}

std::string Transport::FailureCause(int code, const Slot& slot) const {
  const Impl& im = *impl_;
  const CurlApi& c = *im.curl;
  CURL* h = slot.handle;
  const Exchange& ex = slot.exchange;
  auto rc = static_cast<CURLcode>(code);
  std::string detail = slot.errbuf[0] != '\0' ? std::string(slot.errbuf) : c.easy_strerror(rc);
  bool via_proxy = !im.proxy.empty();
  // The address dialled: the proxy's when there is one.
  const ServerURL& peer = via_proxy ? im.proxy_server : im.server;
  std::string ip = InfoText(c, h, CURLINFO_PRIMARY_IP);
  long ip_port = InfoLong(c, h, CURLINFO_PRIMARY_PORT);
  std::string addr = !ip.empty() && ip_port != 0 ? HostPort(ip, ip.find(':') != std::string::npos, int(ip_port))
                                                 : HostPort(peer.host, peer.ipv6, peer.port);
  std::string dial_prefix = via_proxy ? "proxyconnect tcp: " : "";
  if (ex.too_large)
    return base::Sprintf("response body exceeds the limit of %d bytes", static_cast<long long>(ex.max_body));
  // Go's words for headers over the bound. A single line over it libcurl refuses itself, as
  // "Out of memory" (CURLE_TOO_LARGE from libcurl 8.6 on).
  constexpr int kCurlTooLarge = 100;
  if (ex.headers_too_large ||
      (!ex.headers_done && (rc == CURLE_OUT_OF_MEMORY || static_cast<int>(rc) == kCurlTooLarge)))
    return base::Sprintf("net/http: server response headers exceeded %d bytes; aborted",
                         static_cast<long long>(kMaxResponseHeaderBytes));
  // Go reports a tunnel the proxy refused with the reason phrase of the proxy's answer.
  if (long proxy_code = InfoLong(c, h, CURLINFO_HTTP_CONNECTCODE); via_proxy && proxy_code != 0 && proxy_code != 200)
    return ReasonPhrase(proxy_code);
  switch (rc) {
    case CURLE_COULDNT_CONNECT: {
      long os_errno = InfoLong(c, h, CURLINFO_OS_ERRNO);
      return dial_prefix + "dial tcp " + addr +
             ": connect: " + (os_errno != 0 ? base::ErrnoText(int(os_errno)) : detail);
    }
    case CURLE_COULDNT_RESOLVE_HOST: return "dial tcp: lookup " + im.server.host + ": no such host";
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "proxyconnect tcp: dial tcp: lookup " + im.proxy_server.host + ": no such host";
    case CURLE_OPERATION_TIMEDOUT:
      return base::Contains(base::ToLower(detail), "connect") ? dial_prefix + "dial tcp " + addr + ": i/o timeout"
                                                              : "net/http: TLS handshake timeout";
    case CURLE_PEER_FAILED_VERIFICATION: {
      std::string openssl_text = detail;
      size_t problem = detail.find("SSL certificate problem: ");
      if (problem != std::string::npos) openssl_text = detail.substr(problem + 25);
      // libcurl checks the host name itself, after the chain; its words say which failed.
      long result = problem == std::string::npos && base::Contains(detail, "target host name")
                        ? 0
                        : InfoLong(c, h, CURLINFO_SSL_VERIFYRESULT);
      return "tls: failed to verify certificate: " +
             X509ErrorText(result, LeafCertificate(c, h), im.tls_host, std::time(nullptr), openssl_text);
    }
    case CURLE_SSL_CONNECT_ERROR:
      return base::Contains(detail, "wrong version number") ? "http: server gave HTTP response to HTTPS client"
                                                            : "tls: " + detail;
    case CURLE_SSL_CERTPROBLEM: return "tls: failed to load client certificate: " + detail;
    case CURLE_GOT_NOTHING: return "EOF";
    case CURLE_PARTIAL_FILE: return "unexpected EOF";
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR: {
      long os_errno = InfoLong(c, h, CURLINFO_OS_ERRNO);
      if (os_errno == 0) return "EOF";
      std::string local = InfoText(c, h, CURLINFO_LOCAL_IP);
      long local_port = InfoLong(c, h, CURLINFO_LOCAL_PORT);
      const char* op = rc == CURLE_SEND_ERROR ? "write" : "read";
      return base::Sprintf("%s tcp %s->%s: %s: %s", op,
                           HostPort(local, local.find(':') != std::string::npos, int(local_port)), addr, op,
                           base::ErrnoText(int(os_errno)));
    }
    default: return detail;
  }
}

std::optional<std::chrono::milliseconds> Transport::RetryDelay(
    const Response& response, int attempt, const std::optional<std::chrono::steady_clock::time_point>& end) const {
  if (attempt > kMaxRetries) return std::nullopt;
  std::optional<std::chrono::milliseconds> wait = RetryWait(response);
  // A wait that would use up the request's budget leaves the answer as it is.
  if (!wait || (end && std::chrono::steady_clock::now() + *wait >= *end)) return std::nullopt;
  return wait;
}

std::optional<std::chrono::steady_clock::time_point> RequestEnd(
    bool bounded, std::chrono::steady_clock::time_point end,
    const std::optional<std::chrono::steady_clock::time_point>& timeout_at) {
  if (!bounded) return timeout_at;
  return timeout_at ? std::min(end, *timeout_at) : end;
}

// The budget of the next attempt of a request bounded by end: at least a millisecond, as a zero
// deadline would mean none, and a budget used up by a wait must still end the attempt with the
// deadline's words.
std::chrono::milliseconds AttemptBudget(bool bounded, std::chrono::steady_clock::time_point end) {
  using std::chrono::milliseconds;
  if (!bounded) return milliseconds(0);
  return std::max(milliseconds(1), std::chrono::duration_cast<milliseconds>(end - std::chrono::steady_clock::now()));
}

Result<Response> Transport::Do(const Request& request) {
  using std::chrono::milliseconds;
  using std::chrono::steady_clock;
  const bool bounded = request.deadline.count() > 0;
  const auto end = steady_clock::now() + request.deadline;
  std::optional<steady_clock::time_point> timeout_at;  // set as the first attempt begins
  for (int attempt = 1;; ++attempt) {
    Result<Response> response = Send(request, AttemptBudget(bounded, end), timeout_at);
    if (!response) return response;
    std::optional<milliseconds> wait = RetryDelay(*response, attempt, RequestEnd(bounded, end, timeout_at));
    if (!wait) return response;
    if (options_.log) {
      Log(4, base::Sprintf("Got a Retry-After %s response for attempt %d to %s", base::GoDuration(*wait), attempt,
                           URL(request)));
    }
    bool slept = options_.sleep ? options_.sleep(*wait) : base::SleepUnlessInterrupted(*wait);
    if (!slept) return Fail(base::InterruptedError());
  }
}

Result<Response> Transport::Send(const Request& request, std::chrono::milliseconds deadline,
                                 std::optional<std::chrono::steady_clock::time_point>& timeout_at) {
  Slot& slot = *impl_->slots[0];
  if (Error err = Begin(slot, request, deadline, timeout_at)) return Fail(err);
  std::string timed_out;
  int rc = Perform(slot, timed_out);
  return Finish(slot, rc, timed_out);
}

Result<Transport::Slot*> Transport::SlotAt(size_t index) {
  Impl& im = *impl_;
  const CurlApi& c = *im.curl;
  while (im.slots.size() <= index) {
    const Slot& model = *im.slots[0];
    auto slot = std::make_unique<Slot>();
    // The copy keeps every option of the first handle; what points into a slot points into
    // its own.
    slot->handle = c.easy_duphandle(model.handle);
    if (slot->handle == nullptr) return Fail(Error("unable to create an HTTP client handle"));
    c.easy_setopt(slot->handle, CURLOPT_ERRORBUFFER, slot->errbuf);
    c.easy_setopt(slot->handle, CURLOPT_OPENSOCKETDATA, &slot->new_sockets);
    c.easy_setopt(slot->handle, CURLOPT_CLOSESOCKETDATA, &slot->new_sockets);
    slot->exec_cert = model.exec_cert;
    im.slots.push_back(std::move(slot));
  }
  return im.slots[index].get();
}

Error Transport::Begin(Slot& slot, const Request& request, std::chrono::milliseconds deadline,
                       std::optional<std::chrono::steady_clock::time_point>& timeout_at) {
  Impl& im = *impl_;
  const CurlApi& c = *im.curl;
  CURL* h = slot.handle;
  slot.url = URL(request);
  slot.method = request.method;
  auto fail = [&](const std::string& cause) {
    return Error(OpName(request.method) + " " + base::Quote(slot.url) + ": " + cause);
  };

  auto headers = RequestHeaders(request, slot.used_exec);
  if (!headers) return fail(headers.error().Text());
  if (slot.exec_cert != im.exec_cert) {
    curl_blob cert{im.exec_cert.data(), im.exec_cert.size(), CURL_BLOB_COPY};
    curl_blob key{im.exec_key.data(), im.exec_key.size(), CURL_BLOB_COPY};
    c.easy_setopt(h, CURLOPT_SSLCERTTYPE, "PEM");
    c.easy_setopt(h, CURLOPT_SSLKEYTYPE, "PEM");
    c.easy_setopt(h, CURLOPT_SSLCERT_BLOB, &cert);
    c.easy_setopt(h, CURLOPT_SSLKEY_BLOB, &key);
    slot.exec_cert = im.exec_cert;
  }

  std::chrono::nanoseconds waited = limiter_.Wait();
  if (waited > std::chrono::seconds(1) && options_.log) {
    Log(3, base::Sprintf("Waited for %s due to client-side throttling, request: %s:%s",
                         base::GoDuration(std::chrono::duration_cast<std::chrono::milliseconds>(waited)),
                         request.method, slot.url));
  }

  if (slot.headers != nullptr) c.slist_free_all(slot.headers);
  slot.headers = nullptr;
  for (const std::string& hd : *headers) slot.headers = c.slist_append(slot.headers, hd.c_str());

  slot.exchange = Exchange{};
  slot.exchange.max_body = config_.max_body_bytes;
  slot.errbuf[0] = '\0';
  std::string wire_url = im.wire_base + slot.url.substr(im.base_url.size());
  c.easy_setopt(h, CURLOPT_URL, wire_url.c_str());
  c.easy_setopt(h, CURLOPT_HTTPHEADER, slot.headers);
  c.easy_setopt(h, CURLOPT_WRITEDATA, &slot.exchange);
  c.easy_setopt(h, CURLOPT_HEADERDATA, &slot.exchange);
  if (request.method == "GET") {
    c.easy_setopt(h, CURLOPT_CUSTOMREQUEST, nullptr);
    c.easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else {
    if (request.body.empty() && request.method == "DELETE") {
      c.easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else {
      c.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
      c.easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    }
    c.easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  if (options_.log) {
    Log(7, "Request Headers:");
    for (const std::string& hd : *headers)
      if (hd != "Expect:") Log(7, "    " + Masked(hd));
  }
  slot.start = std::chrono::steady_clock::now();
  slot.exchange.last_data = slot.start;
  slot.deadline = deadline;
  // The whole-request time-out starts once the first attempt has its rate-limiter token, as
  // client-go's does: a throttled client must not time out before it has sent anything.
  if (config_.timeout.count() > 0 && !timeout_at) timeout_at = slot.start + config_.timeout;
  slot.timeout_at = timeout_at;
  slot.new_sockets.clear();  // the kept-alive connection's socket is not new
  slot.connected_at.reset();
  if (CURLMcode mc = c.multi_add_handle(im.multi, h); mc != CURLM_OK) return fail(c.multi_strerror(mc));
  return base::Ok();
}

Result<Response> Transport::Finish(Slot& slot, int code, const std::string& timed_out) {
  Impl& im = *impl_;
  const CurlApi& c = *im.curl;
  CURL* h = slot.handle;
  // A transfer given up mid-way also gives up its stream (over HTTP/1.1: its connection); a
  // finished one leaves the connection for reuse.
  c.multi_remove_handle(im.multi, h);
  auto rc = static_cast<CURLcode>(code);
  auto fail = [&](const std::string& cause) {
    return Fail(Error(OpName(slot.method) + " " + base::Quote(slot.url) + ": " + cause));
  };
  connections_ += InfoLong(c, h, CURLINFO_NUM_CONNECTS);
  auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - slot.start).count();
  if (rc != CURLE_OK) {
    if (options_.log) Log(6, base::Sprintf("%s %s  in %d milliseconds", slot.method, slot.url, ms));
    if (!timed_out.empty()) return fail(timed_out);
    return fail(FailureCause(rc, slot));
  }
  im.http2 = InfoLong(c, h, CURLINFO_HTTP_VERSION) == CURL_HTTP_VERSION_2_0;
  Response response = std::move(slot.exchange.response);
  response.code = InfoLong(c, h, CURLINFO_RESPONSE_CODE);
  response.body = std::move(slot.exchange.body);
  if (slot.used_exec && response.code == 401) im.exec->Invalidate();
  if (options_.log) {
    Log(6, base::Sprintf("%s %s %d in %d milliseconds", slot.method, slot.url, response.code, ms));
    for (const std::string& w : response.warnings) Log(1, "Warning: " + w);
  }
  return response;
}

Result<Response> Transport::Call(const Request& request) {
  auto response = Do(request);
  if (!response) return response;
  if (Error err = ResponseError(request.method, request.target, response->code, response->content_type, response->body))
    return Fail(err);
  return response;
}

}  // namespace addon::kube
