#include "apiserver/fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>

#include "base/files.h"
#include "base/strings.h"

#ifndef ADDON_TEST_PYTHON3
#define ADDON_TEST_PYTHON3 "python3"
#endif
#ifndef ADDON_APISERVER_SCRIPT
#define ADDON_APISERVER_SCRIPT "tests/apiserver/apiserver.py"
#endif

namespace addon::testapiserver {
namespace {

using base::Error;
using base::Result;

std::string EnvOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::string(v) : fallback;
}

// Double-quoted YAML scalar: safe for any text we put into a kubeconfig.
std::string YamlQuote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  return out + "\"";
}

// Pulls a top-level string field out of the server's pretty-printed JSON answers; enough
// for the Status bodies of the control API.
std::string JsonStringField(const std::string& body, const std::string& key) {
  std::string needle = "\"" + key + "\": \"";
  auto pos = body.find(needle);
  if (pos == std::string::npos) return "";
  std::string out;
  for (size_t i = pos + needle.size(); i < body.size(); ++i) {
    char c = body[i];
    if (c == '\\' && i + 1 < body.size()) {
      out += body[++i];
      continue;
    }
    if (c == '"') break;
    out += c;
  }
  return out;
}

Result<long> ParseCount(const Result<HttpReply>& reply) {
  if (!reply) return base::Fail(reply.error());
  try {
    return std::stol(std::string(base::TrimSpace(reply->body)));
  } catch (const std::exception&) {
    return base::Fail(Error("control API answered with a non-number: " + reply->body));
  }
}

Error OnlyError(const Result<HttpReply>& reply) { return reply ? Error() : reply.error(); }

}  // namespace

std::string Base64(const std::string& data) {
  static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < data.size(); i += 3) {
    unsigned n = (static_cast<unsigned char>(data[i]) << 16) | (static_cast<unsigned char>(data[i + 1]) << 8) |
                 static_cast<unsigned char>(data[i + 2]);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  if (i + 1 == data.size()) {
    unsigned n = static_cast<unsigned char>(data[i]) << 16;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += "==";
  } else if (i + 2 == data.size()) {
    unsigned n = (static_cast<unsigned char>(data[i]) << 16) | (static_cast<unsigned char>(data[i + 1]) << 8);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += '=';
  }
  return out;
}

std::string QueryEscape(const std::string& value) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : value) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

Result<std::unique_ptr<TestApiServer>> TestApiServer::Start(const ServerOptions& options) {
  std::unique_ptr<TestApiServer> server(new TestApiServer());
  std::string tmpl = base::JoinPath(EnvOr("TMPDIR", "/tmp"), "addon-apiserver-XXXXXX");
  if (mkdtemp(tmpl.data()) == nullptr) {
    return base::Fail(base::PathError("mkdtemp", tmpl, errno));
  }
  server->dir_ = tmpl;
  server->run_dir_ = base::JoinPath(tmpl, "run");

  std::vector<std::string> args = {EnvOr("ADDON_TEST_PYTHON", ADDON_TEST_PYTHON3),
                                   "-B",
                                   EnvOr("ADDON_TEST_APISERVER", ADDON_APISERVER_SCRIPT),
                                   "--dir",
                                   server->run_dir_,
                                   "--port",
                                   "0",
                                   "--control-port",
                                   "0"};
  if (options.simulate) args.push_back("--simulate");
  if (options.sim_delay_seconds != 0) {
    args.push_back("--sim-delay");
    args.push_back(std::to_string(options.sim_delay_seconds));
  }
  if (!options.group.empty()) {
    args.push_back("--group");
    args.push_back(options.group);
  }
  for (const auto& f : options.seed_files) {
    args.push_back("--seed");
    args.push_back(f);
  }
  args.insert(args.end(), options.extra_args.begin(), options.extra_args.end());

  std::string log_path = base::JoinPath(tmpl, "server.log");
  int log_fd = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (log_fd < 0) return base::Fail(base::PathError("open", log_path, errno));
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = fork();
  if (pid < 0) {
    int e = errno;
    close(log_fd);
    return base::Fail(Error(std::string("fork: ") + std::strerror(e)));
  }
  if (pid == 0) {
    dup2(log_fd, 1);
    dup2(log_fd, 2);
    int null_fd = open("/dev/null", O_RDONLY);
    if (null_fd >= 0) dup2(null_fd, 0);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(log_fd);
  server->pid_ = pid;

  // The server writes server.env (KEY=VALUE lines) once both ports accept connections.
  std::string env_path = base::JoinPath(server->run_dir_, "server.env");
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!base::PathExists(env_path)) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      server->pid_ = -1;
      auto log = base::ReadFile(log_path);
      return base::Fail(
          Error("test API server exited during start-up: " + std::string(base::TrimSpace(log ? *log : ""))));
    }
    if (std::chrono::steady_clock::now() > deadline) {
      return base::Fail(Error("test API server did not start within 30s; see " + log_path));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  auto env = base::ReadFile(env_path);
  if (!env) return base::Fail(env.error());
  std::map<std::string, std::string> values;
  for (const auto& line : base::Split(*env, "\n")) {
    auto eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  try {
    server->port_ = std::stoi(values["port"]);
    server->control_port_ = std::stoi(values["controlPort"]);
  } catch (const std::exception&) {
    return base::Fail(Error("unreadable server description " + env_path));
  }
  server->url_ = values["url"];
  server->basic_user_ = values["basicUser"];
  auto token = base::ReadFile(values["controlTokenFile"]);
  if (!token) return base::Fail(token.error());
  server->control_token_ = std::string(base::TrimSpace(*token));
  if (auto health = server->Control("GET", "/healthz"); !health) {
    return base::Fail(base::Wrap(health.error(), "test API server does not answer"));
  }
  return server;
}

TestApiServer::~TestApiServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  if (!dir_.empty() && std::getenv("ADDON_TEST_KEEP_APISERVER") == nullptr) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

std::string TestApiServer::Path(const std::string& name) const { return base::JoinPath(dir_, name); }
std::string TestApiServer::ca_file() const { return base::JoinPath(run_dir_, "ca.crt"); }
std::string TestApiServer::client_cert_file() const { return base::JoinPath(run_dir_, "client.crt"); }
std::string TestApiServer::client_key_file() const { return base::JoinPath(run_dir_, "client.key"); }
std::string TestApiServer::token_file() const { return base::JoinPath(run_dir_, "token"); }
std::string TestApiServer::log_file() const { return base::JoinPath(dir_, "server.log"); }

Result<std::string> TestApiServer::Token() const {
  auto t = base::ReadFile(token_file());
  if (!t) return base::Fail(t.error());
  return std::string(base::TrimSpace(*t));
}

Result<std::string> TestApiServer::BasicPassword() const {
  auto t = base::ReadFile(base::JoinPath(run_dir_, "basic-password"));
  if (!t) return base::Fail(t.error());
  return std::string(base::TrimSpace(*t));
}

Result<std::string> TestApiServer::WriteKubeconfig(const std::string& path, const KubeconfigOptions& o) const {
  std::string cluster = "- cluster:\n";
  if (o.ca_file) {
    cluster += "    certificate-authority: " + YamlQuote(ca_file()) + "\n";
  } else {
    auto ca = base::ReadFile(ca_file());
    if (!ca) return base::Fail(ca.error());
    cluster += "    certificate-authority-data: " + Base64(*ca) + "\n";
  }
  cluster += "    server: " + YamlQuote(url_) + "\n  name: " + YamlQuote(o.cluster) + "\n";

  std::string user = "- name: " + YamlQuote(o.user) + "\n  user:\n";
  switch (o.auth) {
    case Auth::kClientCertData: {
      auto cert = base::ReadFile(client_cert_file());
      if (!cert) return base::Fail(cert.error());
      auto key = base::ReadFile(client_key_file());
      if (!key) return base::Fail(key.error());
      user += "    client-certificate-data: " + Base64(*cert) + "\n";
      user += "    client-key-data: " + Base64(*key) + "\n";
      break;
    }
    case Auth::kClientCertFiles:
      user += "    client-certificate: " + YamlQuote(client_cert_file()) + "\n";
      user += "    client-key: " + YamlQuote(client_key_file()) + "\n";
      break;
    case Auth::kToken: {
      std::string token = o.token_override;
      if (token.empty()) {
        auto t = Token();
        if (!t) return base::Fail(t.error());
        token = *t;
      }
      user += "    token: " + YamlQuote(token) + "\n";
      break;
    }
    case Auth::kTokenFile: {
      std::string file = token_file();
      if (!o.token_override.empty()) {
        file = path + ".token";
        if (auto err = base::WriteFile(file, o.token_override + "\n", 0600)) {
          return base::Fail(err);
        }
      }
      user += "    tokenFile: " + YamlQuote(file) + "\n";
      break;
    }
    case Auth::kBasic: {
      auto password = BasicPassword();
      if (!password) return base::Fail(password.error());
      user += "    password: " + YamlQuote(*password) + "\n";
      user += "    username: " + YamlQuote(basic_user_) + "\n";
      break;
    }
    case Auth::kExec: {
      if (o.exec_command.empty()) {
        return base::Fail(Error("an exec kubeconfig needs exec_command"));
      }
      user += "    exec:\n      apiVersion: " + YamlQuote(o.exec_api_version) + "\n";
      if (o.exec_args.empty()) {
        user += "      args: null\n";
      } else {
        user += "      args:\n";
        for (const auto& a : o.exec_args) user += "      - " + YamlQuote(a) + "\n";
      }
      user += "      command: " + YamlQuote(o.exec_command) + "\n";
      user += "      env: null\n      interactiveMode: Never\n      provideClusterInfo: false\n";
      break;
    }
    case Auth::kNone: user = "- name: " + YamlQuote(o.user) + "\n  user: {}\n"; break;
  }

  std::string context = "- context:\n    cluster: " + YamlQuote(o.cluster) + "\n";
  if (!o.namespace_name.empty()) {
    context += "    namespace: " + YamlQuote(o.namespace_name) + "\n";
  }
  context += "    user: " + YamlQuote(o.user) + "\n  name: " + YamlQuote(o.context) + "\n";

  std::string text = "apiVersion: v1\nclusters:\n" + cluster + "contexts:\n" + context +
                     "current-context: " + YamlQuote(o.context) + "\nkind: Config\npreferences: {}\nusers:\n" + user;
  if (auto err = base::WriteFile(path, text, 0600)) return base::Fail(err);
  return path;
}

Result<std::string> TestApiServer::WriteExecPlugin(const std::string& path, const std::string& token,
                                                   const std::string& api_version) const {
  std::string script = "#!/bin/sh\necho run >> '" + path + ".calls'\ncat <<'EOF'\n" + "{\"apiVersion\":\"" +
                       api_version + "\",\"kind\":\"ExecCredential\",\"status\":{\"token\":\"" + token + "\"}}\nEOF\n";
  if (auto err = base::WriteFile(path, script, 0700)) return base::Fail(err);
  if (chmod(path.c_str(), 0700) != 0) return base::Fail(base::PathError("chmod", path, errno));
  return path;
}

Result<HttpReply> TestApiServer::Control(const std::string& method, const std::string& path,
                                         const std::string& body) const {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return base::Fail(Error(std::string("socket: ") + std::strerror(errno)));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(control_port_));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    int e = errno;
    close(fd);
    return base::Fail(Error("connect to the control port: " + std::string(std::strerror(e))));
  }
  std::string request = method + " /_test" + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + "Authorization: Bearer " +
                        control_token_ + "\r\n" + "Connection: close\r\nContent-Type: application/json\r\n" +
                        "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  size_t sent = 0;
  while (sent < request.size()) {
    ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      int e = errno;
      close(fd);
      return base::Fail(Error("send to the control port: " + std::string(std::strerror(e))));
    }
    sent += static_cast<size_t>(n);
  }
  std::string answer;
  char buf[16384];
  while (true) {
    ssize_t n = recv(fd, buf, sizeof(buf), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    answer.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  auto head_end = answer.find("\r\n\r\n");
  if (head_end == std::string::npos || answer.compare(0, 5, "HTTP/") != 0) {
    return base::Fail(Error("malformed answer from the control port"));
  }
  HttpReply reply;
  reply.code = std::atoi(answer.c_str() + answer.find(' ') + 1);
  reply.body = answer.substr(head_end + 4);
  if (reply.code < 200 || reply.code > 299) {
    std::string message = JsonStringField(reply.body, "message");
    Error err(message.empty() ? "control API answered " + std::to_string(reply.code) : message);
    base::ApiStatus status;
    status.code = reply.code;
    status.reason = JsonStringField(reply.body, "reason");
    err.SetStatus(status);
    return base::Fail(err);
  }
  return reply;
}

Error TestApiServer::Seed(const std::string& json) const { return OnlyError(Control("POST", "/seed", json)); }
Error TestApiServer::InjectFault(const std::string& json) const { return OnlyError(Control("POST", "/faults", json)); }
Error TestApiServer::ClearFaults() const { return OnlyError(Control("DELETE", "/faults")); }
Error TestApiServer::SetSimulation(bool enabled) const {
  return SimulationSettings(enabled ? R"({"enabled":true})" : R"({"enabled":false})");
}
Error TestApiServer::SimulationSettings(const std::string& json) const {
  return OnlyError(Control("POST", "/simulation", json));
}
Error TestApiServer::Checkpoint() const { return OnlyError(Control("POST", "/checkpoint")); }
Error TestApiServer::Rollback() const { return OnlyError(Control("POST", "/rollback")); }
Error TestApiServer::Settle() const { return OnlyError(Control("POST", "/settle")); }
Error TestApiServer::AddDeletionDelay(const std::string& json) const {
  return OnlyError(Control("POST", "/deletion-delays", json));
}
Error TestApiServer::AddToken(const std::string& token, const std::string& user) const {
  // Tokens are hex or similar in tests; quote them as JSON strings all the same.
  auto quote = [](const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    return out + "\"";
  };
  return OnlyError(Control("POST", "/tokens", "{\"token\":" + quote(token) + ",\"user\":" + quote(user) + "}"));
}
Error TestApiServer::RemoveToken(const std::string& token) const {
  return OnlyError(Control("DELETE", "/tokens?token=" + QueryEscape(token)));
}

Result<long> TestApiServer::TlsConnections() const { return ParseCount(Control("GET", "/stats/tls-connections")); }
Result<long> TestApiServer::RequestCount(const std::string& method, const std::string& path_glob) const {
  std::string q = "/stats/requests?path=" + QueryEscape(path_glob);
  if (!method.empty()) q += "&method=" + QueryEscape(method);
  return ParseCount(Control("GET", q));
}
Result<std::string> TestApiServer::Requests() const {
  auto r = Control("GET", "/requests");
  if (!r) return base::Fail(r.error());
  return r->body;
}
Error TestApiServer::ResetStats() const { return OnlyError(Control("POST", "/stats/reset")); }

Result<std::string> TestApiServer::GetObject(const std::string& api_version, const std::string& kind,
                                             const std::string& namespace_name, const std::string& name) const {
  auto r = Control("GET", "/objects?apiVersion=" + QueryEscape(api_version) + "&kind=" + QueryEscape(kind) +
                              "&namespace=" + QueryEscape(namespace_name) + "&name=" + QueryEscape(name));
  if (!r) return base::Fail(r.error());
  return r->body;
}

Result<std::string> TestApiServer::ListObjects(const std::string& api_version, const std::string& kind,
                                               const std::string& namespace_name) const {
  std::string q = "/objects?apiVersion=" + QueryEscape(api_version) + "&kind=" + QueryEscape(kind);
  if (!namespace_name.empty()) q += "&namespace=" + QueryEscape(namespace_name);
  auto r = Control("GET", q);
  if (!r) return base::Fail(r.error());
  return r->body;
}

Error TestApiServer::RemoveObject(const std::string& api_version, const std::string& kind,
                                  const std::string& namespace_name, const std::string& name) const {
  return OnlyError(Control("DELETE", "/objects?apiVersion=" + QueryEscape(api_version) + "&kind=" + QueryEscape(kind) +
                                         "&namespace=" + QueryEscape(namespace_name) + "&name=" + QueryEscape(name)));
}

}  // namespace addon::testapiserver
