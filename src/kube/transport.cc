#include "kube/transport.h"

#include <cctype>
#include <cstring>

#include "base/files.h"
#include "base/format.h"
#include "base/interrupt.h"
#include "base/strings.h"
#include "kube/base64.h"
#include "kube/curl_api.h"
#include "kube/exec_credential.h"

namespace addon::kube {

using base::Error;
using base::Fail;
using base::Result;

namespace {

// How long a token read from a token file is used before the file is read again.
constexpr std::chrono::seconds kTokenFileCache{60};

struct ServerURL {
  std::string scheme;
  std::string host;  // without brackets for IPv6
  bool ipv6 = false;
  int port = 0;
  bool explicit_port = false;
  std::string prefix;  // path part without the trailing "/"
};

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
    for (char c : port)
      if (!std::isdigit(static_cast<unsigned char>(c)))
        return Fail(base::Errorf("invalid server URL %q: bad port", url));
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
  static_cast<std::string*>(user)->append(data, size * n);
  return size * n;
}

// Ends a transfer once the process is interrupted, so that no request outlives Ctrl-C.
int AbortWhenInterrupted(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return base::Interrupted() ? 1 : 0;
}

size_t WriteHeader(char* data, size_t size, size_t n, void* user) {
  auto* resp = static_cast<Response*>(user);
  std::string_view line(data, size * n);
  if (base::HasPrefix(line, "HTTP/")) {
    // A new response (after an interim 100 Continue, for example) starts over.
    resp->content_type.clear();
    resp->warnings.clear();
    return size * n;
  }
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return size * n;
  std::string name = base::ToLower(base::TrimSpace(line.substr(0, colon)));
  std::string value(base::TrimSpace(line.substr(colon + 1)));
  if (name == "content-type") resp->content_type = value;
  if (name == "warning") resp->warnings.push_back(value);
  return size * n;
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

std::string GoDuration(std::chrono::milliseconds d) {
  long long ms = d.count();
  if (ms == 0) return "0s";
  std::string sign = ms < 0 ? "-" : "";
  if (ms < 0) ms = -ms;
  if (ms < 1000) return sign + std::to_string(ms) + "ms";
  long long h = ms / 3600000, m = (ms / 60000) % 60, s = (ms / 1000) % 60, frac = ms % 1000;
  std::string out = sign;
  if (h > 0) out += std::to_string(h) + "h";
  if (h > 0 || m > 0) out += std::to_string(m) + "m";
  out += std::to_string(s);
  if (frac != 0) {
    std::string f = base::Sprintf("%03d", frac);
    while (!f.empty() && f.back() == '0') f.pop_back();
    out += "." + f;
  }
  return out + "s";
}

struct Transport::Impl {
  const CurlApi* curl = nullptr;
  CURL* handle = nullptr;
  ServerURL server;
  std::string base_url;    // scheme://host:port as requested (tls-server-name host when set)
  std::string host_header; // set when the URL host differs from the server's
  curl_slist* connect_to = nullptr;
  std::optional<ExecAuthenticator> exec;
  std::string exec_cert;   // the client certificate last set from the exec plugin
  char errbuf[CURL_ERROR_SIZE] = {};
  std::optional<std::string> file_token;
  Clock::TimePoint file_token_read{};
};

Transport::Transport(RestConfig config, TransportOptions options)
    : config_(std::move(config)),
      options_(std::move(options)),
      limiter_(config_.qps, config_.burst, options_.clock),
      impl_(std::make_unique<Impl>()) {}

Transport::~Transport() {
  if (impl_ && impl_->handle != nullptr) impl_->curl->easy_cleanup(impl_->handle);
  if (impl_ && impl_->connect_to != nullptr) impl_->curl->slist_free_all(impl_->connect_to);
}

Result<std::unique_ptr<Transport>> Transport::New(const RestConfig& config,
                                                  TransportOptions options) {
  if (config.user_agent.empty()) {
    RestConfig with_agent = config;
    with_agent.user_agent = DefaultUserAgent();
    return New(with_agent, std::move(options));
  }
  if (!config.bearer_token.empty() && (!config.username.empty() || !config.password.empty()))
    return Fail(Error("username/password or bearer token may be set, but not both"));
  if (config.insecure && !config.ca_data.empty())
    return Fail(Error("specifying a root certificates file with the insecure flag is not allowed"));
  std::unique_ptr<Transport> t(new Transport(config, std::move(options)));
  if (Error err = t->Setup()) return Fail(err);
  return t;
}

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

  im.handle = im.curl->easy_init();
  if (im.handle == nullptr) return Error("unable to create an HTTP client handle");
  const CurlApi& c = *im.curl;
  CURL* h = im.handle;
  auto check = [&](CURLcode rc, const char* what) -> Error {
    if (rc == CURLE_OK) return Error();
    return base::Errorf("unable to configure the HTTP client (%s): %s", what, c.easy_strerror(rc));
  };
  c.easy_setopt(h, CURLOPT_VERBOSE, 0L);
  c.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  c.easy_setopt(h, CURLOPT_ERRORBUFFER, im.errbuf);
  c.easy_setopt(h, CURLOPT_WRITEFUNCTION, &WriteBody);
  c.easy_setopt(h, CURLOPT_HEADERFUNCTION, &WriteHeader);
  c.easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &AbortWhenInterrupted);
  c.easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  c.easy_setopt(h, CURLOPT_USERAGENT, config_.user_agent.c_str());
  c.easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(config_.connect_timeout.count()));
  if (config_.timeout.count() > 0) c.easy_setopt(h, CURLOPT_TIMEOUT_MS, long(config_.timeout.count()));
  c.easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
  c.easy_setopt(h, CURLOPT_TCP_KEEPIDLE, 30L);
  c.easy_setopt(h, CURLOPT_TCP_KEEPINTVL, 30L);
  c.easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  c.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  if (!config_.disable_compression) c.easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip");
  if (!config_.proxy_url.empty()) {
    if (Error e = check(c.easy_setopt(h, CURLOPT_PROXY, config_.proxy_url.c_str()), "proxy")) return e;
  }

  // The host the URL names is the one TLS checks the certificate against and sends as SNI;
  // with tls-server-name that is the configured name, and the connection is redirected to the
  // real server address.
  std::string url_host = im.server.host;
  bool url_ipv6 = im.server.ipv6;
  if (!config_.server_name.empty()) {
    url_host = config_.server_name;
    url_ipv6 = false;
    std::string connect_to = config_.server_name + ":" + std::to_string(im.server.port) + ":" +
                             (im.server.ipv6 ? "[" + im.server.host + "]" : im.server.host) + ":" +
                             std::to_string(im.server.port);
    im.connect_to = c.slist_append(nullptr, connect_to.c_str());
    c.easy_setopt(h, CURLOPT_CONNECT_TO, im.connect_to);
    im.host_header = im.server.explicit_port
                         ? HostPort(im.server.host, im.server.ipv6, im.server.port)
                         : (im.server.ipv6 ? "[" + im.server.host + "]" : im.server.host);
  }
  im.base_url = im.server.scheme + "://" + HostPort(url_host, url_ipv6, im.server.port) +
                im.server.prefix;

  if (im.server.scheme == "https") {
    c.easy_setopt(h, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    if (config_.insecure) {
      c.easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
      c.easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
    } else if (!config_.ca_data.empty()) {
      // Only the configured authority is trusted, not the system's.
      curl_blob blob{config_.ca_data.data(), config_.ca_data.size(), CURL_BLOB_COPY};
      if (Error e = check(c.easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob), "certificate authority"))
        return e;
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
  }
  return Error();
}

std::string Transport::URL(const Request& request) const {
  std::string url = impl_->base_url + request.path;
  std::vector<std::pair<std::string, std::string>> query = request.query;
  if (config_.timeout.count() > 0) query.emplace_back("timeout", GoDuration(config_.timeout));
  if (!query.empty()) url += "?" + EncodeQuery(query);
  return url;
}

Result<std::string> Transport::BearerToken() {
  std::string token = config_.bearer_token;
  if (config_.bearer_token_file.empty()) return token;
  Impl& im = *impl_;
  Clock& clock = options_.clock != nullptr ? *options_.clock : SystemClock();
  Clock::TimePoint now = clock.Now();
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

Result<Response> Transport::Do(const Request& request) {
  Impl& im = *impl_;
  const CurlApi& c = *im.curl;
  CURL* h = im.handle;
  std::string url = URL(request);
  auto fail = [&](const std::string& cause) {
    return Fail(Error(OpName(request.method) + " " + base::Quote(url) + ": " + cause));
  };

  std::chrono::nanoseconds waited = limiter_.Wait();
  if (waited > std::chrono::seconds(1) && options_.log) {
    Log(3, base::Sprintf("Waited for %s due to client-side throttling, request: %s:%s",
                                  GoDuration(std::chrono::duration_cast<std::chrono::milliseconds>(waited)),
                                  request.method, url));
  }

  std::vector<std::string> headers;
  headers.push_back("Accept: " + request.accept);
  if (!request.body.empty())
    headers.push_back("Content-Type: " +
                      (request.content_type.empty() ? std::string("application/json") : request.content_type));
  if (!im.host_header.empty()) headers.push_back("Host: " + im.host_header);
  headers.push_back("Expect:");

  bool https = im.server.scheme == "https";
  bool used_exec = false;
  if (https) {
    auto token = BearerToken();
    if (!token) return fail(token.error().Text());
    if (!token->empty()) {
      headers.push_back("Authorization: Bearer " + *token);
    } else if (!config_.username.empty() || !config_.password.empty()) {
      headers.push_back("Authorization: Basic " +
                        Base64Encode(config_.username + ":" + config_.password));
    } else if (im.exec) {
      auto cred = im.exec->Get();
      if (!cred) return fail("getting credentials: " + cred.error().Text());
      used_exec = true;
      if (!cred->token.empty()) {
        headers.push_back("Authorization: Bearer " + cred->token);
      } else if (cred->client_certificate_data != im.exec_cert) {
        curl_blob cert{cred->client_certificate_data.data(), cred->client_certificate_data.size(),
                       CURL_BLOB_COPY};
        curl_blob key{cred->client_key_data.data(), cred->client_key_data.size(), CURL_BLOB_COPY};
        c.easy_setopt(h, CURLOPT_SSLCERTTYPE, "PEM");
        c.easy_setopt(h, CURLOPT_SSLKEYTYPE, "PEM");
        c.easy_setopt(h, CURLOPT_SSLCERT_BLOB, &cert);
        c.easy_setopt(h, CURLOPT_SSLKEY_BLOB, &key);
        im.exec_cert = cred->client_certificate_data;
      }
    }
    if (!config_.impersonate.empty()) {
      headers.push_back("Impersonate-User: " + config_.impersonate);
      if (!config_.impersonate_uid.empty())
        headers.push_back("Impersonate-Uid: " + config_.impersonate_uid);
      for (const std::string& g : config_.impersonate_groups)
        headers.push_back("Impersonate-Group: " + g);
      for (const auto& [k, values] : config_.impersonate_user_extra)
        for (const std::string& v : values)
          headers.push_back("Impersonate-Extra-" + QueryEscape(k) + ": " + v);
    }
  }

  curl_slist* list = nullptr;
  for (const std::string& hd : headers) list = c.slist_append(list, hd.c_str());
  struct ListGuard {
    const CurlApi& c;
    curl_slist* l;
    ~ListGuard() { c.slist_free_all(l); }
  } guard{c, list};

  Response response;
  std::string body;
  im.errbuf[0] = '\0';
  c.easy_setopt(h, CURLOPT_URL, url.c_str());
  c.easy_setopt(h, CURLOPT_HTTPHEADER, list);
  c.easy_setopt(h, CURLOPT_WRITEDATA, &body);
  c.easy_setopt(h, CURLOPT_HEADERDATA, &response);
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
    for (const std::string& hd : headers)
      if (hd != "Expect:") Log(7, "    " + Masked(hd));
  }
  auto start = std::chrono::steady_clock::now();
  CURLcode rc = c.easy_perform(h);
  long new_connections = 0;
  c.easy_getinfo(h, CURLINFO_NUM_CONNECTS, &new_connections);
  connections_ += new_connections;
  if (rc != CURLE_OK) {
    std::string detail = im.errbuf[0] != '\0' ? std::string(im.errbuf) : c.easy_strerror(rc);
    std::string addr = HostPort(im.server.host, im.server.ipv6, im.server.port);
    std::string cause;
    switch (rc) {
      case CURLE_COULDNT_CONNECT: {
        long os_errno = 0;
        c.easy_getinfo(h, CURLINFO_OS_ERRNO, &os_errno);
        std::string reason = os_errno != 0 ? std::strerror(int(os_errno)) : detail;
        if (!reason.empty()) reason[0] = char(std::tolower(static_cast<unsigned char>(reason[0])));
        cause = "dial tcp " + addr + ": connect: " + reason;
        break;
      }
      case CURLE_COULDNT_RESOLVE_HOST:
        cause = "dial tcp: lookup " + im.server.host + ": no such host";
        break;
      case CURLE_COULDNT_RESOLVE_PROXY:
        cause = "proxyconnect tcp: " + detail;
        break;
      case CURLE_OPERATION_TIMEDOUT:
        cause = base::Contains(base::ToLower(detail), "connect")
                    ? "dial tcp " + addr + ": i/o timeout"
                    : "context deadline exceeded (Client.Timeout exceeded while awaiting headers)";
        break;
      case CURLE_PEER_FAILED_VERIFICATION:
        cause = "tls: failed to verify certificate: " + detail;
        break;
      case CURLE_SSL_CONNECT_ERROR:
        cause = base::Contains(detail, "wrong version number")
                    ? "http: server gave HTTP response to HTTPS client"
                    : "tls: " + detail;
        break;
      case CURLE_SSL_CERTPROBLEM:
        cause = "tls: failed to load client certificate: " + detail;
        break;
      case CURLE_SEND_ERROR:
      case CURLE_RECV_ERROR:
      case CURLE_GOT_NOTHING:
        cause = "EOF (" + detail + ")";
        break;
      default:
        cause = detail;
    }
    if (options_.log) Log(6, request.method + " " + url + "  in 0 milliseconds");
    return fail(cause);
  }
  c.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.code);
  response.body = std::move(body);
  if (used_exec && response.code == 401) im.exec->Invalidate();
  if (options_.log) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - start)
                  .count();
    Log(6, base::Sprintf("%s %s %d in %d milliseconds", request.method, url,
                                  response.code, ms));
    for (const std::string& w : response.warnings) Log(1, "Warning: " + w);
  }
  return response;
}

Result<Response> Transport::Call(const Request& request) {
  auto response = Do(request);
  if (!response) return response;
  if (Error err = ResponseError(request.method, request.target, response->code,
                                response->content_type, response->body))
    return Fail(err);
  return response;
}

}  // namespace addon::kube
