// Operations on installed add-ons and the catalogue.
#include <tuple>
#include <utility>

#include "base/interrupt.h"
#include "base/strings.h"
#include "base/terminal_text.h"
#include "clusterclient/wait_progress.h"
#include "log/logger.h"
#include "quibctl/audit_log.h"
#include "quibctl/diff.h"
#include "quibctl/quibctl.h"
#include "quibctl/sorted.h"

namespace addon::quibctl {

// Runs inside audited, so whatever the lambda returns decides whether the cluster's audit log is
// kept. With StrictValues the order is preview, question, apply; without it the order is question,
// preview, apply. Either way the preview runs once and the wait comes last.
base::Error quibctl::InstallAddon(const InstallAddonOptions& o) {
  return audited(o.ClusterName, [&]() -> base::Error {
    // Empty until previewInstall has filled it, which is how the code after the question knows
    // whether the reads were already made.
    std::optional<client::AddonInstallPlan> plan;
    // A refusal comes before the question; otherwise the reads keep their place after it.
    if (o.StrictValues) {
      // An unsuitable values file ends the command here, so the user is not asked about an
      // installation that would be refused anyway.
      if (base::Error err = previewInstall(o, plan)) return err;
    }
    if (base::Error err = confirmUnlessSkipped(
            o.SkipPrompt,
            base::Sprintf("Installing addon '%s' for cluster '%s'. Are you sure?", o.AddonName, o.ClusterName))) {
      return err;
    }
    // Reached without a plan only when StrictValues is off; a plan made before the question is
    // applied as it stands, not read a second time.
    if (!plan) {
      if (base::Error err = previewInstall(o, plan)) return err;
    }
    // Last stop before the cluster is changed: if a log entry could not be written by now, the
    // operation ends while nothing has been applied. The same check sits before the changing call
    // in the update, the deletion and the migration.
    if (base::Error err = entriesWritten()) return err;
    if (base::Error err = p_.quibClient.ApplyAddonInstall(*plan)) return err;
    reportDone("Addon '%s' is being installed in the cluster %s\n", o.AddonName, o.ClusterName);
    // The installation has already been sent at this point, so a time-out here reports a failure
    // and keeps the audit log, but takes nothing back.
    if (base::Error err = waitUntilReady(o.AddonName, o.ClusterName, o.Namespace, o.WaitTimeout)) return err;
    return base::Ok();
  });
}

// Prepares the plan and checks its values without applying anything. The plan is stored before the
// check, so it can be set even when an error comes back; callers have to look at the error first.
base::Error quibctl::previewInstall(const InstallAddonOptions& o, std::optional<client::AddonInstallPlan>& plan) const {
  client::CreateAddonInstallOptions request;
  request.AddonName = o.AddonName;
  request.Version = o.Version;
  request.AddonReleaseName = o.AddonReleaseName;
  request.ClusterName = o.ClusterName;
  request.Namespace = o.Namespace;
  request.ConfigFile = o.ConfigFile;
  auto prepared = p_.quibClient.PrepareAddonInstall(std::move(request));
  if (!prepared) return prepared.error();
  plan = std::move(*prepared);
  return reportValuesCheck(p_.quibClient.CheckInstallValues(*plan), o.ConfigFile, o.StrictValues);
}

// Turns a check into an outcome. A check that could not run is an error under strict and silent
// otherwise; violations are an error under strict and warnings on Err() otherwise; no violations
// is a success in both modes.
base::Error quibctl::reportValuesCheck(const client::ValuesCheck& check, const std::string& file, bool strict) const {
  if (check.error) {
    // A check nobody asked for that cannot run is no news; one asked for must not pass unseen.
    if (!strict) return base::Ok();
    return base::Wrapf(check.error, "the values of %s could not be checked against %s", file, check.schema);
  }
  if (check.violations.empty()) return base::Ok();
  if (strict) {
    // One violation stands alone in the message, several are put in brackets: "a" gives "a", while
    // "a" and "b" give "[a, b]".
    const std::string joined = base::Join(check.violations, ", ");
    return base::Errorf("the values of %s do not match %s: %s", file, check.schema,
                        check.violations.size() == 1 ? joined : "[" + joined + "]");
  }
  // The violation text may carry content from the values file, so it is escaped before it reaches
  // the terminal, where control characters could otherwise act on the display.
  for (const std::string& violation : check.violations)
    Err() << "Warning: values: " << base::EscapeTerminalText(violation, base::kTerminalMessage) << "\n";
  // Without strict the violations only inform, so the caller goes on to apply the plan.
  return base::Ok();
}

// Shared by install, update and migration. An unset timeout means the user did not ask to wait,
// which counts as success.
base::Error quibctl::waitUntilReady(const std::string& addon_name, const std::string& cluster_name,
                                    const std::string& namespace_, std::optional<client::Duration> timeout) const {
  // A dry run made nothing that could become ready.
  if (!timeout || p_.dryRun) return base::Ok();
  // Only the three fields that identify the installation are filled in; the request serves to find
  // it, not to create it.
  client::CreateAddonInstallOptions request;
  request.AddonName = addon_name;
  request.ClusterName = cluster_name;
  request.Namespace = namespace_;
  // The result passes through Wrapf on success too, so this relies on Wrapf leaving an empty error
  // empty.
  return base::Wrapf(p_.quibClient.WaitAddonInstallReady(std::move(request), *timeout),
                     "addon %s did not become ready in the cluster %s within %s", addon_name, cluster_name,
                     clusterclient::DurationText(*timeout));
}

// Follows the same steps as InstallAddon, with one more reason to read first: a requested diff has
// to be on screen before the user answers the question about it.
base::Error quibctl::UpdateAddon(const UpdateAddonOptions& o) {
  return audited(o.ClusterName, [&]() -> base::Error {
    std::optional<client::AddonUpdatePlan> plan;
    // What the user must see (the diff) or what may refuse the update comes before the question;
    // otherwise the reads keep their place after it.
    if (o.DiffOut != nullptr || o.StrictValues) {
      // Also prints the diff when DiffOut is set, so this call is what puts the change in front of
      // the user.
      if (base::Error err = previewUpdate(o, plan)) return err;
    }
    // A dry run with a diff shows the diff and nothing else.
    if (p_.dryRun && o.DiffOut != nullptr) return base::Ok();
    const std::string question =
        base::Sprintf("Updating installed addon '%s' for cluster '%s'. Are you sure?", o.AddonName, o.ClusterName);
    if (base::Error err = confirmUnlessSkipped(o.SkipPrompt, question)) return err;
    // Happens when neither a diff nor strict checking was asked for; values that do not match then
    // show up as warnings after the question.
    if (!plan) {
      if (base::Error err = previewUpdate(o, plan)) return err;
    }
    if (base::Error err = entriesWritten()) return err;
    if (base::Error err = p_.quibClient.ApplyAddonUpdate(*plan)) return err;
    reportDone("Addon '%s' in the cluster %s is being updated \n", o.AddonName, o.ClusterName);
    if (base::Error err = waitUntilReady(o.AddonName, o.ClusterName, o.Namespace, o.WaitTimeout)) return err;
    return base::Ok();
  });
}

// Builds the update plan, checks the values, then prints the diff. The check comes first, so a
// strict refusal returns before any diff is written.
base::Error quibctl::previewUpdate(const UpdateAddonOptions& o, std::optional<client::AddonUpdatePlan>& plan) const {
  client::UpdateAddonInstallOptions request;
  request.AddonName = o.AddonName;
  request.ClusterName = o.ClusterName;
  request.Namespace = o.Namespace;
  request.UpdateConfigFile = o.ConfigFile;
  request.UpdateVersion = o.Version;
  request.UpdateAddonReleaseName = o.AddonReleaseName;
  request.Force = o.Force;
  auto prepared = p_.quibClient.PrepareAddonUpdate(std::move(request));
  if (!prepared) return prepared.error();
  plan = std::move(*prepared);
  // The values check applies only to a plan that carries a config; without one it is skipped, even
  // under StrictValues.
  if (plan->config) {
    if (base::Error err = reportValuesCheck(p_.quibClient.CheckUpdateValues(*plan), o.ConfigFile, o.StrictValues)) {
      return err;
    }
  }
  if (o.DiffOut != nullptr) {
    *o.DiffOut << UpdateDiff(*plan);
    // Set after the diff is written and carried along in the plan, so ApplyAddonUpdate receives it
    // together with the changes.
    plan->shown = true;
  }
  return base::Ok();
}

// Has no preview and no wait: the question is followed by the log check and the client call, and
// success is reported as soon as that call returns without an error.
base::Error quibctl::DeleteAddon(const DeleteAddonOptions& o) {
  return audited(o.ClusterName, [&]() -> base::Error {
    const std::string question =
        base::Sprintf("Deleting installed addon '%s' for cluster '%s'. Are you sure?", o.AddonName, o.ClusterName);
    if (base::Error err = confirmUnlessSkipped(o.SkipPrompt, question)) return err;
    client::InstalledAddonOptions request;
    request.AddonName = o.AddonName;
    request.ClusterName = o.ClusterName;
    request.Namespace = o.Namespace;
    if (base::Error err = entriesWritten()) return err;
    if (base::Error err = p_.quibClient.DeleteInstalledAddon(std::move(request))) return err;
    reportDone("Addon '%s' installed in the cluster %s has been deleted\n", o.AddonName, o.ClusterName);
    return base::Ok();
  });
}

// Returns the add-ons ordered by name. The missing-cluster check costs a further lookup, so it
// runs only for a list that was fetched and is empty; a failed fetch already has its own error.
base::Result<std::vector<client::InstalledAddonInfo>> quibctl::GetInstalledAddons(const ListInstalledAddonOptions& o) {
  base::Result<std::vector<client::InstalledAddonInfo>> list = SortedBy(
      p_.quibClient.ListInstalledAddons(o), [](const client::InstalledAddonInfo& i) { return std::tie(i.AddonName); });
  // No add-ons reads the same as a mistyped --cluster-name; only the second deserves a warning.
  if (list && list->empty()) warnWhenClusterMissing(o.ClusterName, o.Namespace);
  return list;
}

// Gives advice only: it returns nothing, so neither a missing cluster nor a failed lookup changes
// the result of the listing.
void quibctl::warnWhenClusterMissing(const std::string& cluster_name, const std::string& namespace_) const {
  // The answer has three forms: an error when the lookup failed, an empty optional when no missing
  // cluster is reported, and a namespace when the cluster was not found in it.
  base::Result<std::optional<std::string>> missing_in = p_.quibClient.NamespaceMissingCluster(cluster_name, namespace_);
  if (!missing_in) {
    // After an interrupt a failed lookup is to be expected, and a warning about it would only
    // distract.
    if (base::Interrupted()) return;
    // Whether the name is mistyped cannot be told; the reason is worth knowing.
    Err() << base::Sprintf("Warning: could not look for the cluster %q: %s\n", cluster_name, missing_in.error().Text());
    return;
  }
  // The first dereference opens the Result, the second the optional inside it; the namespace
  // printed is the one the lookup returned, which matters when namespace_ came in empty.
  if (*missing_in) {
    Err() << base::Sprintf("Warning: there is no cluster %q in the namespace %q\n", cluster_name, **missing_in);
  }
}

// Copies the fields one by one because the facade's options call the add-on Name where the
// client's request calls it AddonName.
base::Result<client::InstalledAddonDescription> quibctl::DescribeInstalledAddon(const GetInstalledAddonOptions& o) {
  client::DescribeInstalledAddonOptions request;
  request.AddonName = o.Name;
  request.ClusterName = o.ClusterName;
  request.Namespace = o.Namespace;
  request.ExportConfigValues = o.ExportConfigValues;
  return p_.quibClient.DescribeInstalledAddon(std::move(request));
}

// The key is compared from left to right: release name first, then add-on name, then version, so
// the entries of one release stay together. std::tie builds the key from references, so comparing
// copies no fields.
base::Result<std::vector<client::AvailableAddonInfo>> quibctl::GetAvailableAddons(const GetAvailableAddonsOptions& o) {
  return SortedBy(p_.quibClient.ListAvailableAddons(o), [](const client::AvailableAddonInfo& i) {
    return std::tie(i.AddonReleaseName, i.AddonName, i.Version);
  });
}

// Sorted by namespace before name, so add-ons of the same name in different namespaces keep a
// fixed order.
base::Result<std::vector<client::AddonObjectInfo>> quibctl::GetAddonObjects() {
  return SortedBy(p_.quibClient.ListAddonObjects(),
                  [](const client::AddonObjectInfo& i) { return std::tie(i.Namespace, i.AddonName); });
}

base::Result<client::AvailableAddonDescription> quibctl::DescribeAvailableAddon(const GetAvailableAddonOptions& o) {
  return p_.quibClient.DescribeAvalAddon(o);
}

}  // namespace addon::quibctl
