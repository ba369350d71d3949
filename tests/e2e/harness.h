// Runs the built addon executable the way a user does: in a throw-away home folder whose host
// configuration names a kubeconfig for a test API server, with standard input from a given
// text, and collects exit code, standard output and standard error.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "apiserver/fixture.h"
#include "codec/json.h"
#include "common/test_env.h"

namespace addon::e2e {

inline constexpr char kBinary[] = ADDON_BINARY_DIR "/bin/addon";
inline constexpr char kPublicNamespace[] = "halvex-system-ruvo-public";

struct Outcome {
  int code = -1;   // -1 when the program did not exit (killed by a signal)
  int signal = 0;  // the signal that ended the program, 0 when it exited
  std::string out;
  std::string err;
  double seconds = 0;      // wall time
  double cpu_seconds = 0;  // user and system time of the command
};

// "@ADDON_GROUP@", "@ADDON_LABEL_PREFIX@" and "@PLATFORM_LABEL_PREFIX@" replaced by the values
// the binary was built with.
std::string Render(std::string text);

std::string ReadFileOr(const std::string& path, const std::string& fallback = "");
using testenv::WriteText;
bool Exists(const std::string& path);
// Permission bits of a file, -1 when it is missing.
int ModeOf(const std::string& path);
codec::Json ParseOrNull(const std::string& text);
// True when two JSON values are equal regardless of the order of object keys.
bool SameJSON(const codec::Json& a, const codec::Json& b);

// A test API server with the controller simulation on, seeded with the objects given (text
// with placeholders, see Render), and checkpointed: tests that share it roll it back to that
// state when they end (TestApiServer::Rollback).
std::unique_ptr<testapiserver::TestApiServer> StartServer(const std::vector<std::string>& seeds);

// A cluster `cluster` in namespace_name with `count` installed add-ons, as the platform leaves
// them: for each an Addon in the public namespace, an AddonInstall selecting the cluster and
// the ready ClusterAddon made of it. A JSON array with placeholders (see Render).
std::string InstalledAddonsSeed(const std::string& namespace_name, const std::string& cluster, int count);

// The API version of the addon kinds of this build.
std::string AddonAPI();

// Descriptors a program gets as standard output or error instead of the files that Outcome's
// out and err are read from (which then stay empty); -1 keeps the file.
struct Redirects {
  int out = -1;
  int err = -1;
};

// Runs program with args and exactly the environment env ("NAME=value" entries), in folder
// cwd (empty: this process's), with standard input from stdin_text (nullptr: /dev/null, i.e.
// end of input at once). Standard output and error pass through files in scratch_dir. A
// program still running after timeout_seconds is killed (code -1). The program starts with the
// default action for the signals a shell's job gets, whatever this process ignores.
Outcome RunProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& env, const char* stdin_text, const std::string& cwd,
                   const std::string& scratch_dir, int timeout_seconds, Redirects redirects = {});

// A program started in the background, for tests that act on it while it runs (signals).
// Dropping it kills the program if it still runs.
class Running {
 public:
  ~Running();
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

  pid_t pid() const { return pid_; }
  void Signal(int signal) const;
  // What the program has written to standard error so far.
  std::string ErrorSoFar() const;
  // Writes text to the program's standard input, when it was started with hold_stdin (the
  // answer to a question it has asked); false when that is not possible.
  bool Answer(const std::string& text) const;
  // True while the program has the file at path open (path must exist).
  bool HasOpen(const std::string& path) const;
  // Waits until the program ends (killed after timeout_seconds: code -1) and collects its
  // outcome as RunProgram does.
  Outcome Wait(int timeout_seconds = 60);

 private:
  Running() = default;
  friend std::unique_ptr<Running> StartProgram(const std::string&, const std::vector<std::string>&,
                                               const std::vector<std::string>&, const char*, const std::string&,
                                               const std::string&, bool, Redirects);
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  std::chrono::steady_clock::time_point start_;
  std::string out_path_, err_path_, in_path_, start_error_;
};

// Starts program as RunProgram does, without waiting. With hold_stdin, standard input is a pipe
// that stays open (nothing to read but what Answer writes, no end of input) until the Running
// goes away.
std::unique_ptr<Running> StartProgram(const std::string& program, const std::vector<std::string>& args,
                                      const std::vector<std::string>& env, const char* stdin_text,
                                      const std::string& cwd, const std::string& scratch_dir, bool hold_stdin,
                                      Redirects redirects = {});

// This process's environment without the entries that begin with one of the prefixes.
std::vector<std::string> EnvironmentWithout(const std::vector<std::string>& prefixes);

// A home folder with the host tool's configuration, a kubeconfig and a working folder.
class Home {
 public:
  // kube_context is the kubeconfig context named by the host configuration; namespace_name is
  // the namespace of that kubeconfig context (none when empty).
  Home(const testapiserver::TestApiServer& server, const std::string& namespace_name);
  // A home whose host configuration names context of an existing kubeconfig file (a real
  // cluster's, for example).
  Home(const std::string& kubeconfig_path, const std::string& context);
  ~Home();
  Home(const Home&) = delete;
  Home& operator=(const Home&) = delete;

  const std::string& root() const { return root_; }
  const std::string& home() const { return home_; }
  const std::string& work() const { return work_; }
  const std::string& kubeconfig() const { return kubeconfig_; }
  std::string WorkPath(const std::string& name) const { return work_ + "/" + name; }
  // The configuration directory of the plugin and its log folder.
  std::string ConfigDir() const { return home_ + "/.config/plenx/quib"; }
  std::string LogDir() const { return ConfigDir() + "/logs"; }

  // Replaces the host configuration file with text.
  void WriteHostConfig(const std::string& text) const;
  // A host configuration whose current kubernetes context names path and context.
  void UseKubeconfig(const std::string& path, const std::string& context) const;

  // Runs the binary with args; stdin_text is what standard input holds (nullptr: /dev/null,
  // i.e. end of input at once). extra_env entries are "NAME=value".
  Outcome Exec(const std::vector<std::string>& args, const char* stdin_text = nullptr,
               const std::vector<std::string>& extra_env = {}) const;
  // Starts the binary in the background (see StartProgram); standard input is /dev/null or,
  // with hold_stdin, a pipe that delivers only what Running::Answer writes.
  std::unique_ptr<Running> Start(const std::vector<std::string>& args, const std::vector<std::string>& extra_env = {},
                                 bool hold_stdin = false) const;
  // The environment Exec gives the binary, with extra_env added.
  std::vector<std::string> Environment(const std::vector<std::string>& extra_env = {}) const;

 private:
  void MakeFolders();

  std::string root_, home_, work_, kubeconfig_;

 public:
  // A command still running after this many seconds is killed (code -1).
  int timeout_seconds = 120;
  // Where the commands' standard output and error go instead of the Outcome (a pipe, /dev/full).
  Redirects redirects;
};

// Polls done every few milliseconds until it holds; false when it still does not after seconds
// (a safety net: tests wait for something that happens, not for time to pass).
bool WaitUntil(const std::function<bool()>& done, int seconds = 20);

// Polls the control API until the object exists (the simulation answers within moments).
bool WaitForObject(const testapiserver::TestApiServer& server, const std::string& api_version, const std::string& kind,
                   const std::string& namespace_name, const std::string& name);
bool WaitForObjectGone(const testapiserver::TestApiServer& server, const std::string& api_version,
                       const std::string& kind, const std::string& namespace_name, const std::string& name);
// The stored object, or null when it is missing.
codec::Json GetObject(const testapiserver::TestApiServer& server, const std::string& api_version,
                      const std::string& kind, const std::string& namespace_name, const std::string& name);

}  // namespace addon::e2e
