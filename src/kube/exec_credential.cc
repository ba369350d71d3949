#include "kube/exec_credential.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <regex>

#include "base/base64.h"
#include "base/env.h"
#include "base/format.h"
#include "base/interrupt.h"
#include "base/strings.h"
#include "codec/json.h"

extern char** environ;

namespace addon::kube {

using base::Error;
using base::Fail;
using base::Result;
using codec::Json;

namespace {

const char kV1[] = "client.authentication.k8s.io/v1";
const char kV1beta1[] = "client.authentication.k8s.io/v1beta1";

// Removes ANSI escape sequences so that an install hint cannot drive the terminal.
std::string StripEscapes(const std::string& s) {
  static const std::regex kEscape("\x1b\\[[0-9;?]*[ -/]*[@-~]|\x1b[@-_]|\x1b\\][^\x07]*\x07");
  return std::regex_replace(s, kEscape, "");
}

// PATH lookup like exec.LookPath: the first regular executable file.
std::optional<std::string> LookPath(const std::string& command) {
  if (command.find('/') != std::string::npos) return command;
  std::string path = base::Getenv("PATH");
  for (std::string dir : base::Split(path, ":")) {
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + command;
    struct stat st;
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0 &&
        access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return std::nullopt;
}

Error NotFound(const ExecConfig& config) {
  std::string text = "exec: executable " + config.command +
                     " not found\n\nIt looks like you are trying to use a client-go credential "
                     "plugin that is not installed.\n\nTo learn more about this feature, consult "
                     "the documentation available at:\n      "
                     "https://kubernetes.io/docs/reference/access-authn-authz/authentication/"
                     "#client-go-credential-plugins";
  if (!config.install_hint.empty()) text += "\n\n" + StripEscapes(config.install_hint);
  return Error(text);
}

// The environment of the plugin: ours, with the configured variables set over it.
std::vector<std::string> PluginEnv(const ExecConfig& config, const std::string& exec_info) {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) env.emplace_back(*e);
  auto set = [&](const std::string& name, const std::string& value) {
    std::string prefix = name + "=";
    std::erase_if(env, [&](const std::string& v) { return base::HasPrefix(v, prefix); });
    env.push_back(prefix + value);
  };
  if (config.env) {
    for (const ExecEnvVar& v : *config.env) set(v.name, v.value);
  }
  set("KUBERNETES_EXEC_INFO", exec_info);
  return env;
}

enum class PluginEnd { kExited, kTooMuchOutput, kTimedOut, kInterrupted };

struct PluginRun {
  PluginEnd end = PluginEnd::kExited;
  int status = 0;      // waitpid's, when the plugin exited
  std::string output;  // its standard output
};

// A running plugin. One that runs in a process group of its own (every plugin that does not talk
// to the user: an interactive one must stay in the terminal's foreground group to read it) has
// the group ended with it, so that nothing it started outlives a plugin that was stopped.
struct PluginProcess {
  pid_t pid = 0;
  bool own_group = false;

  // The plugin has exited; it is not waited for, so that its process id (and with it the id of
  // its group) cannot be taken by another process before the group is killed.
  bool Exited() const {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
  }
  void KillGroup() const {
    if (own_group) ::kill(-pid, SIGKILL);
  }
  // Stops a plugin that has overstepped a limit or been interrupted. It gets no chance to
  // linger: a login helper stuck on a dead network would keep the command waiting.
  PluginRun Kill(PluginEnd why) const {
    ::kill(own_group ? -pid : pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return PluginRun{why, status, {}};
  }
};

// Reads the plugin's standard output until it ends, then waits for the plugin to exit, within
// the limits, noticing an interrupt at once (the signal may reach another thread, so the
// interrupt's wake descriptor is polled too). Every outcome but kExited has killed the plugin.
// A plugin that exits while its output stays open (a process it left behind holds it) is not
// waited for beyond limits.output_grace: its group is killed and what it wrote is read.
PluginRun CollectPlugin(const PluginProcess& plugin, int out, const ExecLimits& limits) {
  using Clock = std::chrono::steady_clock;
  using std::chrono::milliseconds;
  const Clock::time_point deadline = Clock::now() + limits.timeout;
  // Milliseconds until a point, rounded up so that a wait never ends early and spins; 0 when
  // it has passed.
  auto until = [](Clock::time_point at) -> int {
    auto ns = at - Clock::now();
    if (ns <= Clock::duration::zero()) return 0;
    auto ms = std::chrono::ceil<milliseconds>(ns).count();
    return ms > 3600000 ? 3600000 : static_cast<int>(ms);
  };
  // How often a plugin whose output is open is looked at to see whether it has exited.
  constexpr milliseconds kExitCheck(50);
  PluginRun run;
  char buf[65536];
  // Keeps what one read brought; false when it goes over the limit.
  auto take = [&](ssize_t n) {
    if (static_cast<size_t>(n) > limits.max_output_bytes - run.output.size()) return false;
    run.output.append(buf, static_cast<size_t>(n));
    return true;
  };
  std::optional<Clock::time_point> held_until;  // set once the plugin has exited
  for (bool open = true; open;) {
    if (base::Interrupted()) return plugin.Kill(PluginEnd::kInterrupted);
    int timeout = until(deadline);
    if (timeout == 0) return plugin.Kill(PluginEnd::kTimedOut);
    if (!held_until && plugin.Exited()) held_until = Clock::now() + limits.output_grace;
    if (held_until) {
      int grace = until(*held_until);
      if (grace == 0) {
        plugin.KillGroup();
        // What reached the pipe before the holder was stopped is still read.
        for (struct pollfd fd{out, POLLIN, 0}; ::poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN) != 0;) {
          ssize_t n = ::read(out, buf, sizeof buf);
          if (n <= 0) break;
          if (!take(n)) return plugin.Kill(PluginEnd::kTooMuchOutput);
        }
        break;
      }
      timeout = std::min(timeout, grace);
    } else {
      timeout = std::min(timeout, static_cast<int>(kExitCheck.count()));
    }
    struct pollfd fds[2] = {{out, POLLIN, 0}, {base::InterruptWakeFd(), POLLIN, 0}};
    int ready = ::poll(fds, fds[1].fd >= 0 ? 2 : 1, timeout);
    if (ready <= 0 || fds[0].revents == 0) continue;  // EINTR, the time or an interrupt: see above
    ssize_t n = ::read(out, buf, sizeof buf);
    if (n > 0) {
      if (!take(n)) return plugin.Kill(PluginEnd::kTooMuchOutput);
    } else if (n == 0 || errno != EINTR) {
      open = false;
    }
  }
  // The output has ended; the plugin normally exits at once, but may go on running. Look again
  // after pauses that grow from 1 ms, so that the usual case costs nothing noticeable.
  milliseconds pause(1);
  for (;;) {
    pid_t done = ::waitpid(plugin.pid, &run.status, WNOHANG);
    if (done == plugin.pid) return run;
    if (done < 0 && errno != EINTR) {
      run.status = -1;  // not ours to wait for any more; counts as a failure
      return run;
    }
    if (base::Interrupted()) return plugin.Kill(PluginEnd::kInterrupted);
    int timeout = until(deadline);
    if (timeout == 0) return plugin.Kill(PluginEnd::kTimedOut);
    base::SleepUnlessInterrupted(std::min(pause, milliseconds(timeout)));
    pause = std::min(pause * 2, milliseconds(50));
  }
}

}  // namespace

std::optional<std::chrono::system_clock::time_point> ParseRFC3339(const std::string& text) {
  static const std::regex kTime(R"((\d{4})-(\d{2})-(\d{2})[Tt](\d{2}):(\d{2}):(\d{2})(\.\d+)?([Zz]|[+-]\d{2}:\d{2}))");
  std::smatch m;
  if (!std::regex_match(text, m, kTime)) return std::nullopt;
  const int year = std::stoi(m[1]), month = std::stoi(m[2]), day = std::stoi(m[3]);
  const int hour = std::stoi(m[4]), minute = std::stoi(m[5]), second = std::stoi(m[6]);
  // Fields out of their range are refused, as Go's time.Parse refuses them, instead of being
  // carried into the next unit by timegm.
  static constexpr int kDaysIn[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return std::nullopt;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int days_in_month = kDaysIn[month - 1] + (month == 2 && leap ? 1 : 0);
  if (day < 1 || day > days_in_month || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  long long t = timegm(&tm);
  std::string zone = m[8];
  if (zone != "Z" && zone != "z") {
    const int zone_hours = std::stoi(zone.substr(1, 2)), zone_minutes = std::stoi(zone.substr(4, 2));
    if (zone_hours > 23 || zone_minutes > 59) return std::nullopt;
    const int offset = zone_hours * 3600 + zone_minutes * 60;
    t += zone[0] == '+' ? -offset : offset;
  }
  // The clock counts nanoseconds and holds the years 1678 to 2261 only; a time beyond them
  // (an expiry in 9999 means "never" in practice) becomes the clock's farthest point.
  using std::chrono::system_clock;
  const long long limit = std::chrono::duration_cast<std::chrono::seconds>(system_clock::duration::max()).count();
  if (t >= limit) return system_clock::time_point::max();
  if (t <= -limit) return system_clock::time_point::min();
  return system_clock::from_time_t(static_cast<time_t>(t));
}

Result<ExecAuthenticator> ExecAuthenticator::New(const ExecConfig& config, const ExecClusterInfo& cluster,
                                                 const ExecLimits& limits) {
  if (config.api_version != kV1 && config.api_version != kV1beta1)
    return Fail(base::Errorf("exec plugin: invalid apiVersion %q", config.api_version));
  return ExecAuthenticator(config, cluster, limits);
}

std::string ExecAuthenticator::ExecInfo(bool interactive) const {
  Json spec = Json::object();
  if (config_.provide_cluster_info) {
    Json c = Json::object();
    if (!cluster_.server.empty()) c["server"] = cluster_.server;
    if (!cluster_.tls_server_name.empty()) c["tls-server-name"] = cluster_.tls_server_name;
    if (cluster_.insecure_skip_tls_verify) c["insecure-skip-tls-verify"] = true;
    if (!cluster_.certificate_authority_data.empty())
      c["certificate-authority-data"] = base::Base64Encode(cluster_.certificate_authority_data);
    if (!cluster_.proxy_url.empty()) c["proxy-url"] = cluster_.proxy_url;
    if (cluster_.disable_compression) c["disable-compression"] = true;
    if (!cluster_.config.is_null()) c["config"] = cluster_.config;
    spec["cluster"] = c;
  }
  spec["interactive"] = interactive;
  Json doc = Json::object();
  doc["kind"] = "ExecCredential";
  doc["apiVersion"] = config_.api_version;
  doc["spec"] = spec;
  auto text = codec::EncodeJSON(doc);
  return (text ? *text : std::string("{}")) + "\n";
}

Result<ExecCredential> ExecAuthenticator::Get() {
  if (cached_ && (!cached_->expiration || std::chrono::system_clock::now() < *cached_->expiration)) return *cached_;
  auto cred = Run();
  if (!cred) return cred;
  cached_ = *cred;
  return cred;
}

Result<ExecCredential> ExecAuthenticator::Run() {
  bool interactive = false;
  const std::string& mode = config_.interactive_mode;
  if (mode == "IfAvailable") {
    interactive = isatty(STDIN_FILENO) == 1;
  } else if (mode == "Always") {
    if (isatty(STDIN_FILENO) != 1)
      return Fail(Error("exec plugin cannot support interactive mode: standard input is not a terminal"));
    interactive = true;
  }

  std::optional<std::string> path = LookPath(config_.command);
  if (!path) return Fail(NotFound(config_));

  std::vector<std::string> args{config_.command};
  if (config_.args) args.insert(args.end(), config_.args->begin(), config_.args->end());
  std::vector<std::string> env = PluginEnv(config_, ExecInfo(interactive));
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return Fail(base::Errorf("exec: %s", base::ErrnoText(errno)));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  if (!interactive) posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  PluginProcess plugin;
  plugin.own_group = !interactive;
  if (plugin.own_group) {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  int rc = posix_spawn(&plugin.pid, path->c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    if (rc == ENOENT && config_.command.find('/') == std::string::npos) return Fail(NotFound(config_));
    return Fail(base::Errorf("exec: fork/exec %s: %s", *path, base::ErrnoText(rc)));
  }
  PluginRun run = CollectPlugin(plugin, out[0], limits_);
  close(out[0]);
  switch (run.end) {
    case PluginEnd::kExited: break;
    case PluginEnd::kTooMuchOutput:
      return Fail(base::Errorf("exec: output of executable %s exceeds the limit of %d bytes", config_.command,
                               limits_.max_output_bytes));
    case PluginEnd::kTimedOut:
      return Fail(base::Errorf("exec: executable %s did not exit within the time limit of %s", config_.command,
                               base::GoDuration(limits_.timeout)));
    case PluginEnd::kInterrupted: return Fail(base::InterruptedError());
  }
  const std::string& stdout_text = run.output;
  const int status = run.status;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return Fail(base::Errorf("exec: executable %s failed with exit code %d", config_.command, code));
  }

  auto json = codec::ParseJSON(stdout_text);
  if (!json) return Fail(base::Wrap(json.error(), "decoding stdout"));
  if (!json->is_object()) return Fail(Error("decoding stdout: couldn't get version/kind; json parse error"));
  // The version and kind are read as Go reads them into strings: absent or null is empty, any
  // other non-string fails.
  std::string api_version, kind;
  for (auto [key, out] : {std::pair{"apiVersion", &api_version}, std::pair{"kind", &kind}}) {
    auto it = json->find(key);
    if (it == json->end() || it->is_null()) continue;
    if (!it->is_string())
      return Fail(
          base::Errorf("decoding stdout: couldn't get version/kind; json parse error: json: cannot unmarshal %s into "
                       "Go struct field .%s of type string",
                       codec::GoKindName(*it), key));
    *out = it->get<std::string>();
  }
  if (api_version.empty() || kind.empty())
    return Fail(Error("decoding stdout: Object 'Kind' is missing in ExecCredential output"));
  if (kind != "ExecCredential")
    return Fail(base::Errorf("decoding stdout: no kind %q is registered for version %q", kind, api_version));
  if (api_version != config_.api_version)
    return Fail(base::Errorf("exec plugin is configured to use API version %s, plugin returned version %s",
                             config_.api_version, api_version));
  auto st = json->find("status");
  if (st == json->end() || !st->is_object()) return Fail(Error("exec plugin didn't return a status field"));
  ExecCredential cred;
  auto str = [&](const char* key) {
    auto it = st->find(key);
    return it != st->end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  cred.token = str("token");
  cred.client_certificate_data = str("clientCertificateData");
  cred.client_key_data = str("clientKeyData");
  if (cred.token.empty() && cred.client_certificate_data.empty() && cred.client_key_data.empty())
    return Fail(Error("exec plugin didn't return a token or cert/key pair"));
  if (cred.client_certificate_data.empty() != cred.client_key_data.empty())
    return Fail(Error("exec plugin returned only certificate or key, not both"));
  if (std::string exp = str("expirationTimestamp"); !exp.empty()) {
    cred.expiration = ParseRFC3339(exp);
    if (!cred.expiration) return Fail(base::Errorf("decoding stdout: parsing time %q as RFC 3339 failed", exp));
  }
  return cred;
}

}  // namespace addon::kube
