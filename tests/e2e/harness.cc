/*
 * Sets up and drives end-to-end runs of a program. StartServer renders and seeds a test API
 * server, and a Home makes a temporary folder tree whose configuration points at a kubeconfig.
 * Home::Exec and Home::Start both end in StartProgram, which spawns the process with its output
 * going to files under a scratch folder. Wait reaps the process, then reads those files into an
 * Outcome and removes them. A positive pid_ means a child not yet reaped, and the methods that
 * signal or wait depend on that.
 */
#include "e2e/harness.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <tuple>

#include "build_info.h"

extern char** environ;

namespace addon::e2e {
namespace {

// The search resumes after the inserted text, so a replacement that itself contains from is not
// expanded again. from must not be empty, because an empty string matches at every position and
// the loop would not end.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
}

// Makes one level only, so a parent has to be made before its children. The mode leaves the folder
// to its owner alone.
void MakeDir(const std::string& path) { ::mkdir(path.c_str(), 0700); }

}  // namespace

std::string Render(std::string text) {
  ReplaceAll(text, "@ADDON_GROUP@", build::kAddonGroup);
  ReplaceAll(text, "@ADDON_LABEL_PREFIX@", build::kAddonLabelPrefix);
  ReplaceAll(text, "@PLATFORM_LABEL_PREFIX@", build::kPlatformLabelPrefix);
  return text;
}

std::string AddonAPI() { return std::string(build::kAddonGroup) + "/v1alpha1"; }

// The fallback stands for a file that cannot be opened; a file that exists but is empty gives ""
// instead.
std::string ReadFileOr(const std::string& path, const std::string& fallback) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fallback;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// The mask drops the file type bits and keeps the permission, setuid, setgid and sticky bits: a
// regular file with st_mode 0100600 gives 0600. stat follows symbolic links, so a link reports the
// mode of its target.
int ModeOf(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

// Text that does not parse and the valid text "null" give the same result, so callers that need an
// object should test is_object().
codec::Json ParseOrNull(const std::string& text) {
  base::Result<codec::Json> j = codec::ParseJSON(text);
  return j ? *j : codec::Json();
}

// Both values are dumped and parsed again as nlohmann::json, which keeps object keys sorted.
// {"a":1,"b":2} therefore equals {"b":2,"a":1}, while arrays still have to agree in order.
bool SameJSON(const codec::Json& a, const codec::Json& b) {
  return nlohmann::json::parse(a.dump()) == nlohmann::json::parse(b.dump());
}

std::string InstalledAddonsSeed(const std::string& namespace_name, const std::string& cluster, int count) {
  // The placeholder stays in the returned text; Render fills it in when StartServer seeds the
  // server.
  const std::string api = "@ADDON_GROUP@/v1alpha1";
  codec::Json objects = codec::Json::array();
  objects.push_back({{"apiVersion", "v1"}, {"kind", "Namespace"}, {"metadata", {{"name", namespace_name}}}});
  objects.push_back(
      {{"apiVersion", "cluster.x-k8s.io/v1beta2"},
       {"kind", "Cluster"},
       {"metadata",
        {{"name", cluster}, {"namespace", namespace_name}, {"labels", {{"cluster.x-k8s.io/cluster-name", cluster}}}}}});
  for (int i = 0; i < count; ++i) {
    char addon[32];
    // Zero padding makes the order by name match the order by number up to 9999: i = 7 gives
    // addon-0007, which sorts before addon-0010.
    std::snprintf(addon, sizeof addon, "addon-%04d", i);
    const std::string install = std::string(addon) + "-install";
    const std::string release = std::string(addon) + "-1.0.0";
    objects.push_back({{"apiVersion", api},
                       {"kind", "Addon"},
                       {"metadata", {{"name", addon}, {"namespace", kPublicNamespace}}},
                       {"spec", {{"description", "generated"}, {"displayName", addon}}}});
    objects.push_back(
        {{"apiVersion", api},
         {"kind", "AddonInstall"},
         {"metadata", {{"name", install}, {"namespace", namespace_name}}},
         {"spec",
          {{"addonRef", {{"name", addon}}},
           {"clusters",
            codec::Json::array({{{"selector", {{"matchLabels", {{"cluster.x-k8s.io/cluster-name", cluster}}}}}}})}}}});
    // The names have to agree with the objects above: for cluster c1 and i = 0, c1-addon-0000
    // points to the install addon-0000-install. The release addon-0000-1.0.0 is only referred to;
    // this seed holds no object for it.
    objects.push_back(
        {{"apiVersion", api},
         {"kind", "ClusterAddon"},
         {"metadata", {{"name", cluster + "-" + addon}, {"namespace", namespace_name}}},
         {"spec", {{"addonRef", {{"name", addon}}}, {"clusterName", cluster}}},
         {"status",
          {{"conditions", codec::Json::array({{{"type", "Ready"}, {"status", "True"}, {"reason", "Ready"}}})},
           {"activeAddonInstall", {{"name", install}, {"namespace", namespace_name}}},
           {"releaseRef", {{"name", release}, {"namespace", kPublicNamespace}}}}}});
  }
  return objects.dump();
}

std::unique_ptr<testapiserver::TestApiServer> StartServer(const std::vector<std::string>& seeds) {
  testapiserver::ServerOptions options;
  options.simulate = true;
  options.group = build::kAddonGroup;
  auto server = testapiserver::TestApiServer::Start(options);
  if (!server) {
    std::fprintf(stderr, "cannot start the test API server: %s\n", server.error().Text().c_str());
    return nullptr;
  }
  for (const std::string& seed : seeds) {
    // An Error that tests true means failure. Returning here drops the server, so a caller gets
    // either a fully seeded server or nullptr.
    if (base::Error err = (*server)->Seed(Render(seed))) {
      std::fprintf(stderr, "cannot seed the test API server: %s\n", err.Text().c_str());
      return nullptr;
    }
  }
  // Has to follow the seeding, because a rollback returns to this point and the seeds must be part
  // of it.
  if (base::Error err = (*server)->Checkpoint()) {
    std::fprintf(stderr, "cannot checkpoint the test API server: %s\n", err.Text().c_str());
    return nullptr;
  }
  return std::move(*server);
}

void Home::MakeFolders() {
  // mkdtemp writes the unique suffix over the X characters, so this has to be a writable array and
  // not a pointer to a literal.
  char tmpl[] = "/tmp/addon-e2e-XXXXXX";
  root_ = ::mkdtemp(tmpl);
  home_ = root_ + "/home";
  work_ = root_ + "/work";
  MakeDir(home_);
  MakeDir(work_);
  MakeDir(root_ + "/tmp");
  MakeDir(home_ + "/.kube");
  MakeDir(home_ + "/.config");
  MakeDir(home_ + "/.config/plenx");
}

Home::Home(const testapiserver::TestApiServer& server, const std::string& namespace_name) {
  MakeFolders();
  testapiserver::KubeconfigOptions kc;
  kc.context = "mgmt-admin@mgmt";
  kc.cluster = "mgmt";
  kc.user = "mgmt-admin";
  kc.namespace_name = namespace_name;
  kubeconfig_ = home_ + "/.kube/mgmt.kubeconfig";
  auto written = server.WriteKubeconfig(kubeconfig_, kc);
  // A failure is only reported: the home is still built, and its host configuration names the path
  // all the same.
  if (!written) std::fprintf(stderr, "cannot write a kubeconfig: %s\n", written.error().Text().c_str());
  UseKubeconfig(kubeconfig_, kc.context);
}

Home::Home(const std::string& kubeconfig_path, const std::string& context) {
  MakeFolders();
  // The file is used where it is and not copied, so it has to outlast the commands run from this
  // home.
  kubeconfig_ = kubeconfig_path;
  UseKubeconfig(kubeconfig_, context);
}

Home::~Home() {
  // The variable only has to be set, even to an empty value, for the folder to be kept for
  // inspection.
  if (std::getenv("ADDON_TEST_KEEP_HOME")) return;
  std::error_code ignored;
  // The overload with an error code reports failures without throwing, which matters inside a
  // destructor.
  std::filesystem::remove_all(root_, ignored);
}

void Home::WriteHostConfig(const std::string& text) const { WriteText(home_ + "/.config/plenx/config.yaml", text); }

void Home::UseKubeconfig(const std::string& path, const std::string& context) const {
  // The entry name and currentContext must both be mgmt for the selection to resolve. path and
  // context are inserted without quotes, so they have to be plain YAML scalars.
  WriteHostConfig(
      "contexts:\n"
      "- name: mgmt\n"
      "  contextType: kubernetes\n"
      "  clusterOpts:\n"
      "    path: " +
      path +
      "\n"
      "    context: " +
      context +
      "\n"
      "currentContext:\n"
      "  kubernetes: mgmt\n");
}

std::vector<std::string> EnvironmentWithout(const std::vector<std::string>& prefixes) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    bool drop = false;
    // Prefixes are compared with the whole "NAME=value" entry. "HOME=" drops just HOME, while
    // "PLENX_" drops every variable whose name starts that way.
    for (const std::string& prefix : prefixes) drop = drop || entry.starts_with(prefix);
    if (!drop) env.push_back(entry);
  }
  return env;
}

std::unique_ptr<Running> StartProgram(const std::string& program, const std::vector<std::string>& args,
                                      const std::vector<std::string>& env, const char* stdin_text,
                                      const std::string& cwd, const std::string& scratch_dir, bool hold_stdin,
                                      Redirects redirects) {
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // envp points into these strings, so the copy must stay unchanged until posix_spawn has
  // returned.
  std::vector<std::string> env_copy = env;
  std::vector<char*> envp;
  for (std::string& e : env_copy) envp.push_back(e.data());
  envp.push_back(nullptr);

  // The constructor is private and open to this friend function only, so std::make_unique could
  // not call it.
  auto running = std::unique_ptr<Running>(new Running());
  // The names are fixed, so programs that run at the same time need different scratch folders.
  running->out_path_ = scratch_dir + "/.stdout";
  running->err_path_ = scratch_dir + "/.stderr";
  running->in_path_ = scratch_dir + "/.stdin";
  if (stdin_text) WriteText(running->in_path_, stdin_text);
  int input[2] = {-1, -1};
  // O_CLOEXEC keeps the write end out of the child, which would otherwise hold its own input open
  // and never see its end. The dup2 below gives descriptor 0 without that flag. If no pipe can be
  // made, input falls back to the file or /dev/null and Answer returns false.
  if (hold_stdin && (::pipe2(input, O_CLOEXEC) != 0)) input[0] = input[1] = -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input[0] >= 0) {
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, stdin_text ? running->in_path_.c_str() : "/dev/null", O_RDONLY, 0);
  }
  for (auto [fd, redirect, path] : {std::tuple{1, redirects.out, running->out_path_.c_str()},
                                    std::tuple{2, redirects.err, running->err_path_.c_str()}}) {
    if (redirect >= 0) {
      posix_spawn_file_actions_adddup2(&actions, redirect, fd);
    } else {
      posix_spawn_file_actions_addopen(&actions, fd, path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
  }
  // File actions run in the order they were added. With the folder change last, a relative
  // scratch_dir is resolved in this process's folder, where WriteText and ReadFileOr look too.
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  // As a shell starts a job: the signals the tests send act, even when this process ignores
  // them (a run under nohup), and none is blocked.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) sigaddset(&defaults, signal);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  // Without these flags posix_spawn ignores the two signal sets.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  running->start_ = std::chrono::steady_clock::now();
  // posix_spawn returns an error number, not -1, and does not search PATH. On failure pid_ is
  // reset so that nothing is signalled or waited for, and Wait hands out start_error_.
  if (posix_spawn(&running->pid_, program.c_str(), &actions, &attributes, argv.data(), envp.data()) != 0) {
    running->pid_ = -1;
    running->start_error_ = "cannot start " + program;
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // Only the child may keep the read end: once it has ended, a write in Answer then fails instead
  // of filling a pipe nobody reads.
  if (input[0] >= 0) ::close(input[0]);
  running->stdin_fd_ = input[1];
  return running;
}

Running::~Running() {
  // The check matters because kill treats 0 and -1 as groups of processes. Waiting after the kill
  // keeps a zombie from staying behind.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (stdin_fd_ >= 0) ::close(stdin_fd_);
}

void Running::Signal(int signal) const {
  // Wait resets pid_ after reaping, so a late call does nothing rather than reach an unrelated
  // process that was given the same id.
  if (pid_ > 0) ::kill(pid_, signal);
}

std::string Running::ErrorSoFar() const { return ReadFileOr(err_path_); }

bool Running::Answer(const std::string& text) const {
  if (stdin_fd_ < 0) return false;
  // A program that has ended makes the write fail; it must not end the test process as well.
  ::signal(SIGPIPE, SIG_IGN);
  size_t written = 0;
  // A pipe may take only part of the text, so the loop goes on from what was accepted; an
  // interrupted write is tried again.
  while (written < text.size()) {
    ssize_t n = ::write(stdin_fd_, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<size_t>(n);
  }
  return true;
}

bool Running::HasOpen(const std::string& path) const {
  if (pid_ <= 0) return false;
  std::error_code error;
  // The links under /proc show resolved paths, so the wanted path has to be resolved as well
  // before comparing.
  const std::filesystem::path wanted = std::filesystem::canonical(path, error);
  if (error) return false;
  // The program's descriptors are links to what they have open.
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid_) + "/fd", error)) {
    // A descriptor may be closed between listing and reading. The link then reads as an empty
    // path, which does not match.
    std::error_code link_error;
    if (std::filesystem::read_symlink(fd.path(), link_error) == wanted) return true;
  }
  return false;
}

Outcome Running::Wait(int timeout_seconds) {
  Outcome result;
  // Also taken by a second Wait, since the first one resets pid_; the result is then an empty
  // Outcome with code -1.
  if (pid_ <= 0) {
    result.err = start_error_;
    return result;
  }
  int status = 0;
  for (;;) {
    struct rusage usage {};
    pid_t done = ::wait4(pid_, &status, WNOHANG, &usage);
    if (done == pid_) {
      // Adds user and system time: 1 s 250000 us plus 0 s 500000 us gives 1.75. After a timeout
      // this is not reached and cpu_seconds stays 0.
      result.cpu_seconds =
          usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
      break;
    }
    // The limit counts from the start of the program, not from this call: with a limit of 60, a
    // program started 50 seconds ago has 10 left.
    if (std::chrono::steady_clock::now() - start_ > std::chrono::seconds(timeout_seconds)) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  pid_ = -1;
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  // Exactly one of the two describes the end: exit status 3 gives code 3 and signal 0, while death
  // by SIGTERM gives code -1 and signal 15.
  result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  result.out = ReadFileOr(out_path_);
  result.err = ReadFileOr(err_path_);
  ::unlink(out_path_.c_str());
  ::unlink(err_path_.c_str());
  ::unlink(in_path_.c_str());
  return result;
}

Outcome RunProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& env, const char* stdin_text, const std::string& cwd,
                   const std::string& scratch_dir, int timeout_seconds, Redirects redirects) {
  // The temporary Running lives until the full expression ends, so Wait has collected the outcome
  // before the destructor runs.
  return StartProgram(program, args, env, stdin_text, cwd, scratch_dir, false, redirects)->Wait(timeout_seconds);
}

std::vector<std::string> Home::Environment(const std::vector<std::string>& extra_env) const {
  // The host tool's and the Kubernetes variables of the machine must not leak in.
  std::vector<std::string> env =
      EnvironmentWithout({"PLENX_", "DORVIK_", "KUBECONFIG=", "HOME=", "NO_COLOR=", "LD_DEBUG", "TMPDIR="});
  // The inherited HOME, NO_COLOR and TMPDIR were filtered out above, so the values set here do not
  // compete with the machine's.
  env.push_back("HOME=" + home_);
  env.push_back("NO_COLOR=1");
  // Files the binary leaves in the temporary folder (migration backups) stay in the test's folder.
  env.push_back("TMPDIR=" + root_ + "/tmp");
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  return env;
}

std::unique_ptr<Running> Home::Start(const std::vector<std::string>& args, const std::vector<std::string>& extra_env,
                                     bool hold_stdin) const {
  // The capture files go to root_ and not to work_, so they do not show up among the files of the
  // command's working folder. timeout_seconds plays no part here; the caller passes a limit to
  // Wait.
  return StartProgram(kBinary, args, Environment(extra_env), nullptr, work_, root_, hold_stdin, redirects);
}

Outcome Home::Exec(const std::vector<std::string>& args, const char* stdin_text,
                   const std::vector<std::string>& extra_env) const {
  return RunProgram(kBinary, args, Environment(extra_env), stdin_text, work_, root_, timeout_seconds, redirects);
}

codec::Json GetObject(const testapiserver::TestApiServer& server, const std::string& api_version,
                      const std::string& kind, const std::string& namespace_name, const std::string& name) {
  base::Result<std::string> text = server.GetObject(api_version, kind, namespace_name, name);
  if (!text) return codec::Json();
  return ParseOrNull(*text);
}

bool WaitUntil(const std::function<bool()>& done, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    // Tested before the deadline, so done runs at least once even with seconds = 0, and once more
    // after the last sleep.
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool WaitForObject(const testapiserver::TestApiServer& server, const std::string& api_version, const std::string& kind,
                   const std::string& namespace_name, const std::string& name) {
  return WaitUntil([&] { return server.GetObject(api_version, kind, namespace_name, name).has_value(); }, 10);
}

bool WaitForObjectGone(const testapiserver::TestApiServer& server, const std::string& api_version,
                       const std::string& kind, const std::string& namespace_name, const std::string& name) {
  // An object that has not been created yet counts as gone at once, so wait for its creation first
  // where that matters.
  return WaitUntil([&] { return !server.GetObject(api_version, kind, namespace_name, name).has_value(); }, 10);
}

}  // namespace addon::e2e
