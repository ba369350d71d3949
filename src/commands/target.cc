/*
 * Turns the --kubeconfig and --context values into one concrete management cluster, checked
 * against the kubeconfig file without contacting the server. ResolveTarget settles the file first,
 * then the context within it, then that context's cluster, and each step relies on the one before.
 * TargetContext repackages the result as a host-tool context, and TargetNotice words it for the
 * user.
 */
#include "commands/target.h"

#include "base/format.h"
#include "base/terminal_text.h"
#include "kube/kubeconfig.h"

namespace addon::commands {

bool TargetOverridden(const RootOptions& root) { return !root.kubeconfig.empty() || !root.context.empty(); }

// For example, --context dev alone takes the path from the active context's cluster options and
// looks up dev in that file; the context name stored in those options is not consulted.
base::Result<ManagementTarget> ResolveTarget(const RootOptions& root) {
  ManagementTarget target;
  if (!root.kubeconfig.empty()) {
    target.kubeconfig = root.kubeconfig;
  } else {
    base::Result<hostconfig::Context> active = hostconfig::GetActiveContext();
    if (!active) return base::Fail(active.error());
    if (active->cluster_opts) target.kubeconfig = active->cluster_opts->path;
    if (target.kubeconfig.empty()) {
      return base::Fail(base::Errorf(
          "--context %q needs a kubeconfig file, and the active context %q names none; give one with --kubeconfig",
          root.context, active->name));
    }
  }

  base::Result<kube::Config> config = kube::LoadKubeconfigFile(target.kubeconfig);
  if (!config) return base::Fail(base::Wrapf(config.error(), "cannot use the kubeconfig %q", target.kubeconfig));
  // --context wins over the file's current context. Only when both are empty does the next check
  // fail, which keeps the target's context non-empty.
  target.context = root.context.empty() ? config->current_context : root.context;
  if (target.context.empty()) {
    return base::Fail(
        base::Errorf("the kubeconfig %q has no current context; name one with --context", target.kubeconfig));
  }
  auto context = config->contexts.find(target.context);
  if (context == config->contexts.end()) {
    return base::Fail(base::Errorf("context %q not found in the kubeconfig %q", target.context, target.kubeconfig));
  }
  // Two failures share one message: the file lacks the cluster the context names, or the entry
  // exists with an empty server.
  auto cluster = config->clusters.find(context->second.cluster);
  if (cluster == config->clusters.end() || cluster->second.server.empty()) {
    return base::Fail(base::Errorf("context %q of the kubeconfig %q names no cluster with a server address",
                                   target.context, target.kubeconfig));
  }
  target.server = cluster->second.server;
  return target;
}

hostconfig::Context TargetContext(const ManagementTarget& target) {
  hostconfig::Context context;
  context.name = target.context;
  // The server URL is not carried over; path and context alone identify the cluster here.
  context.cluster_opts =
      hostconfig::ClusterServer{.endpoint = "", .path = target.kubeconfig, .context = target.context};
  return context;
}

std::string TargetNotice(const ManagementTarget& target) {
  // The URL is the kubeconfig file's text, as it stands; the quoted names are escaped by %q.
  return base::Sprintf("Management cluster: %s (context %q of the kubeconfig %q)",
                       base::EscapeTerminalText(target.server), target.context, target.kubeconfig);
}

}  // namespace addon::commands
