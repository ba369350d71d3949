#include "commands/completion_sources.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/strings.h"
#include "client/quib_client.h"
#include "clusterclient/client.h"
#include "commands/output_checks.h"
#include "commands/target.h"
#include "commands/values_schema_flag.h"
#include "kube/kubeconfig.h"

namespace addon::commands {
namespace {

using Candidates = std::vector<std::string>;  // "name" or "name\tdescription"
// Reads candidates through a client of the management cluster; an error means "no candidates".
using Read = std::function<base::Result<Candidates>(const client::QuibClient&)>;

std::atomic<bool> g_abandoned{false};

// The value of a flag of cmd (its own or inherited) as the completion request parsed it.
std::string FlagValue(cli::Command& cmd, const std::string& name) {
  cmd.MergePersistentFlags();
  cli::Flag* flag = cmd.Flags().Lookup(name);
  return flag ? flag->ValueString() : "";
}

// The kubeconfig file and context the command would use, as far as the line says so far.
base::Result<client::ClusterKubeConfig> CompletionTarget(const RootOptions& root) {
  if (TargetOverridden(root)) {
    base::Result<ManagementTarget> target = ResolveTarget(root);
    if (!target) return base::Fail(target.error());
    return client::ClusterKubeConfig{target->kubeconfig, target->context};
  }
  base::Result<hostconfig::Context> active = hostconfig::GetActiveContext();
  if (!active) return base::Fail(active.error());
  if (!active->cluster_opts || active->cluster_opts->path.empty()) return base::Fail(base::Error("no kubeconfig"));
  return client::ClusterKubeConfig{active->cluster_opts->path, active->cluster_opts->context};
}

// The shell runs completion with the terminal as standard input, where a credential plugin of
// the kubeconfig could ask for a password. With /dev/null instead, plugins run without a
// terminal (one that insists on having one fails, and the completion offers nothing).
void DetachFromTerminalInput() {
  int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null_fd < 0) return;
  if (null_fd != STDIN_FILENO) {
    dup2(null_fd, STDIN_FILENO);
    close(null_fd);
  }
}

// Runs read against the target on a thread of its own and waits at most the budget for it. A
// server that accepts the connection and never answers, or an address that swallows packets,
// would otherwise hold the shell for as long as the connection and request time-outs allow.
std::optional<Candidates> BoundedRead(RootOptions root, Read read) {
  DetachFromTerminalInput();
  struct Shared {
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;
    std::optional<Candidates> candidates;
  };
  auto shared = std::make_shared<Shared>();
  std::thread worker([shared, root = std::move(root), read = std::move(read)] {
    std::optional<Candidates> found;
    if (base::Result<client::ClusterKubeConfig> target = CompletionTarget(root)) {
      client::QuibClientOptions options;
      options.clusterKubeConfig = *target;
      options.timeout = kCompletionBudget;
      options.clusterClientFactory = clusterclient::NewClusterClientFactory(kCompletionBudget);
      client::QuibClient quib = client::QuibClient::New(std::move(options));
      if (base::Result<Candidates> names = read(quib)) found = std::move(*names);
    }
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->candidates = std::move(found);
    shared->done = true;
    shared->done_cv.notify_all();
  });
  std::unique_lock<std::mutex> lock(shared->mutex);
  const bool done = shared->done_cv.wait_for(lock, kCompletionBudget, [&] { return shared->done; });
  lock.unlock();
  if (!done) {
    // Left to the end of the process (see CompletionAbandonedRead).
    worker.detach();
    g_abandoned = true;
    return std::nullopt;
  }
  worker.join();
  return std::move(shared->candidates);
}

// Candidates that begin with the partial word, without repeats, in the order read.
Candidates Matching(const Candidates& all, const std::string& to_complete) {
  Candidates out;
  std::set<std::string> seen;
  for (const std::string& candidate : all) {
    std::string name = candidate.substr(0, candidate.find('\t'));
    if (name.empty() || !base::HasPrefix(name, to_complete) || !seen.insert(name).second) continue;
    out.push_back(candidate);
  }
  return out;
}

// A completion function offering what read finds; names are never files, so the shell does
// not fall back to file names when none match or the read gives up.
cli::CompletionFunc Names(std::shared_ptr<const RootOptions> root,
                          std::function<Read(cli::Command&, const std::vector<std::string>&)> make_read,
                          bool first_argument_only) {
  return [root, make_read, first_argument_only](cli::Command& cmd, const std::vector<std::string>& args,
                                                const std::string& to_complete) {
    cli::CompletionResult result{{}, cli::kShellCompDirectiveNoFileComp};
    if (first_argument_only && !args.empty()) return result;
    Read read = make_read(cmd, args);
    if (!read) return result;
    if (std::optional<Candidates> all = BoundedRead(*root, std::move(read))) {
      result.candidates = Matching(*all, to_complete);
    }
    return result;
  };
}

// ---- What each kind of name reads ----

// One candidate for each row of a list.
template <typename Rows, typename Candidate>
base::Result<Candidates> CandidatesOf(const base::Result<Rows>& rows, Candidate candidate) {
  if (!rows) return base::Fail(rows.error());
  Candidates out;
  for (const auto& row : *rows) out.push_back(candidate(row));
  return out;
}

Read AddonNames() {
  return [](const client::QuibClient& c) {
    return CandidatesOf(c.ListAddonObjects(),
                        [](const client::AddonObjectInfo& a) { return a.AddonName + "\t" + a.Description; });
  };
}

// The add-ons of the catalogue; with a version already on the line, only those that have a
// release of that version.
Read AddonNamesWith(std::string version) {
  if (version.empty()) return AddonNames();
  return [version](const client::QuibClient& c) -> base::Result<Candidates> {
    auto releases = c.ListAvailableAddons({.AddonName = ""});
    if (!releases) return base::Fail(releases.error());
    Candidates out;
    for (const auto& r : *releases)
      if (r.Version == version) out.push_back(r.AddonName + "\t" + r.AddonReleaseName);
    return out;
  };
}

// Release names, or versions (with their release as description), of one add-on or of all.
Read Releases(std::string addon_name, bool versions) {
  return [addon_name, versions](const client::QuibClient& c) {
    return CandidatesOf(c.ListAvailableAddons({.AddonName = addon_name}),
                        [versions](const client::AvailableAddonInfo& r) {
                          return versions ? r.Version + "\t" + r.AddonReleaseName
                                          : r.AddonReleaseName + "\t" + r.AddonName + " " + r.Version;
                        });
  };
}

Read InstalledAddons(std::string cluster_name, std::string namespace_) {
  if (cluster_name.empty()) return nullptr;  // which cluster's add-ons is not known yet
  return [cluster_name, namespace_](const client::QuibClient& c) {
    return CandidatesOf(c.ListInstalledAddons({.ClusterName = cluster_name, .Namespace = namespace_}),
                        [](const client::InstalledAddonInfo& i) { return i.AddonName + "\t" + i.AddonReleaseName; });
  };
}

Read Repositories() {
  return [](const client::QuibClient& c) {
    return CandidatesOf(c.ListAddonRepositories(),
                        [](const client::AddonRepositoryInfo& r) { return r.Name + "\t" + r.URL; });
  };
}

Read RepositoryInstalls() {
  return [](const client::QuibClient& c) {
    return CandidatesOf(c.ListInstalledAddonRepos(),
                        [](const client::InstalledAddonRepoInfo& i) { return i.Name + "\t" + i.AddonRepoName; });
  };
}

Read ClusterNames(std::string namespace_) {
  return [namespace_](const client::QuibClient& c) { return c.ListClusterNames(namespace_); };
}

Read NamespaceNames() {
  return [](const client::QuibClient& c) { return c.ListNamespaceNames(); };
}

// The add-on a command line is about: --addon-name where the command has it, else the
// add-on named by the positional argument.
std::string AddonOf(cli::Command& cmd, const std::vector<std::string>& args) {
  std::string addon_name = FlagValue(cmd, "addon-name");
  if (addon_name.empty() && !args.empty()) addon_name = args[0];
  return addon_name;
}

// Contexts of the kubeconfig file the line names (or the active context's), read locally.
cli::CompletionFunc KubeconfigContexts(std::shared_ptr<const RootOptions> root) {
  return [root](cli::Command&, const std::vector<std::string>&, const std::string& to_complete) {
    cli::CompletionResult result{{}, cli::kShellCompDirectiveNoFileComp};
    std::string path = root->kubeconfig;
    if (path.empty()) {
      base::Result<hostconfig::Context> active = hostconfig::GetActiveContext();
      if (active && active->cluster_opts) path = active->cluster_opts->path;
    }
    if (path.empty()) return result;
    base::Result<kube::Config> config = kube::LoadKubeconfigFile(path);
    if (!config) return result;
    Candidates all;
    for (const auto& [name, context] : config->contexts) all.push_back(name + "\t" + context.cluster);
    result.candidates = Matching(all, to_complete);
    return result;
  };
}

cli::CompletionFunc ListFormats() {
  return [](cli::Command& cmd, const std::vector<std::string>&, const std::string& to_complete) {
    return cli::CompletionResult{Matching(ListOutputFormats(cmd), to_complete), cli::kShellCompDirectiveNoFileComp};
  };
}

// "group command" of a sub-command, "" for the root and the groups.
std::string CommandKey(const cli::Command& cmd) {
  if (!cmd.Parent() || !cmd.Parent()->Parent()) return "";
  return cmd.Parent()->Name() + " " + cmd.Name();
}

void RegisterOn(cli::Command& cmd, const std::shared_ptr<const RootOptions>& root) {
  using Args = const std::vector<std::string>&;
  auto fixed = [](Read (*make)()) { return [make](cli::Command&, Args) { return make(); }; };
  auto installed = [](cli::Command& c, Args) {
    return InstalledAddons(FlagValue(c, "cluster-name"), FlagValue(c, "namespace"));
  };
  auto addons = [](cli::Command& c, Args) { return AddonNamesWith(FlagValue(c, "version")); };
  auto all_releases = [](cli::Command&, Args) { return Releases("", false); };
  auto releases = [](cli::Command& c, Args args) { return Releases(AddonOf(c, args), false); };
  auto versions = [](cli::Command& c, Args args) { return Releases(AddonOf(c, args), true); };
  auto clusters = [](cli::Command& c, Args) { return ClusterNames(FlagValue(c, "namespace")); };
  auto nothing = [](cli::Command&, Args) -> Read { return nullptr; };
  constexpr bool kArgument = true;    // only the first positional argument is completed
  constexpr bool kFlagValue = false;  // a flag's value, wherever it stands

  // Positional arguments, by command.
  static const std::set<std::string> kAddonArgument = {"available get", "available list", "install create"};
  static const std::set<std::string> kInstalledArgument = {"install get", "install update", "install delete"};
  static const std::set<std::string> kRepositoryArgument = {"repository get", "repository delete"};
  static const std::set<std::string> kRepositoryInstallArgument = {
      "repository-install get", "repository-install delete", "repository-install update", "repository-install reset"};
  const std::string key = CommandKey(cmd);
  if (kAddonArgument.count(key)) cmd.ValidArgsFunction = Names(root, addons, kArgument);
  if (kInstalledArgument.count(key)) cmd.ValidArgsFunction = Names(root, installed, kArgument);
  if (kRepositoryArgument.count(key)) cmd.ValidArgsFunction = Names(root, fixed(Repositories), kArgument);
  if (kRepositoryInstallArgument.count(key)) cmd.ValidArgsFunction = Names(root, fixed(RepositoryInstalls), kArgument);
  if (key == "available-releases get") cmd.ValidArgsFunction = Names(root, all_releases, kArgument);
  // No argument of a sub-command is a file. The rest take new names, PackageInstalls of a
  // workload cluster (reading them would need that cluster's credentials written to a file
  // first), or nothing at all: nothing to offer, and no file names either.
  if (!key.empty() && !cmd.ValidArgsFunction) cmd.ValidArgsFunction = Names(root, nothing, kArgument);

  // Flag values, by flag name.
  auto on = [&](const std::string& name, cli::CompletionFunc fn) {
    if (cmd.Flags().Lookup(name)) (void)cmd.RegisterFlagCompletionFunc(name, std::move(fn));
  };
  on("addon-name", Names(root, addons, kFlagValue));
  on("version", Names(root, versions, kFlagValue));
  on("addon-release-name", Names(root, releases, kFlagValue));
  on("cluster-name", Names(root, clusters, kFlagValue));
  on("namespace", Names(root, fixed(NamespaceNames), kFlagValue));
  on("addon-repository-name", Names(root, fixed(Repositories), kFlagValue));
  // --output is a format only on the list commands; on the get commands -o names a file.
  on("output", ListFormats());
  on(kValuesSchemaFlag, [](cli::Command&, Args, const std::string& to_complete) {
    return cli::CompletionResult{Matching(ValuesSchemaFormats(), to_complete), cli::kShellCompDirectiveNoFileComp};
  });

  for (const cli::CommandPtr& child : cmd.Children()) RegisterOn(*child, root);
}

}  // namespace

void RegisterCompletions(cli::Command& root, std::shared_ptr<const RootOptions> root_options) {
  if (root.PersistentFlags().Lookup("context")) {
    (void)root.RegisterFlagCompletionFunc("context", KubeconfigContexts(root_options));
  }
  RegisterOn(root, root_options);
}

bool CompletionAbandonedRead() { return g_abandoned; }

}  // namespace addon::commands
