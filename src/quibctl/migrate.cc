// Handing a kapp-controller PackageInstall over to an AddonInstall: the questions, the audit
// log and the client call.
#include <utility>

#include "base/format.h"
#include "log/logger.h"
#include "quibctl/audit_log.h"
#include "quibctl/quibctl.h"

namespace addon::quibctl {

// Asks up to three questions in a row, and the first refusal ends the migration. Without version,
// release name and config file all three appear; with a version and a config file only the final
// one does.
base::Error quibctl::confirmMigration(const std::string& pkgi_name, const std::string& /*pkgi_namespace*/,
                                      const std::string& /*addon_name*/, const std::string& version,
                                      const std::string& addon_release_name, const std::string& cluster_name,
                                      const std::string& /*namespace_*/, const std::string& config_file,
                                      bool skip_prompt) const {
  // Each question is one sentence saying what will happen and one asking to go on; with
  // --yes only the first sentence is logged.
  // A dry run changes nothing: no question, and no word of proceeding.
  if (p_.dryRun) return base::Ok();
  // Gives the two optional questions one rule: with skip_prompt the statement goes to the log and
  // counts as confirmed, otherwise statement and question are shown on separate lines and the
  // answer decides.
  auto ask = [&](const std::string& statement, const std::string& question) -> base::Error {
    if (skip_prompt) {
      log::Infof("%s", statement);
      return base::Ok();
    }
    return askForConfirmation(statement + "\n" + question);
  };

  // Either value is enough to skip this question: a version without a release name passes, and so
  // does the reverse.
  if (version.empty() && addon_release_name.empty()) {
    if (base::Error err =
            ask("No --version or --addon-release-name provided. Data values will NOT be validated against any "
                "AddonRelease schema.",
                "Do you want to continue without schema validation?")) {
      return err;
    }
  }
  if (config_file.empty()) {
    if (base::Error err = ask("No --config-file specified. Using data values from the legacy PackageInstall resource.",
                              "Do you want to continue using legacy data values?")) {
      return err;
    }
  }
  std::string summary =
      base::Sprintf("Migrating the installed PackageInstall '%s' for cluster '%s'.", pkgi_name, cluster_name);
  // Does not go through ask, because the logged line gets an extra sentence saying that the
  // migration proceeds by itself.
  if (skip_prompt) {
    log::Infof("%s Proceeding automatically (--yes flag set).", summary);
    return base::Ok();
  }
  return askForConfirmation(summary + "\nAre you sure you want to continue?");
}

// Confirmation, request, log check, client call, report and wait, all inside audited. A refusal
// returned by confirmMigration reaches finishAuditLog unwrapped, which lets IsRefusal recognize it
// and keep it out of the audit log.
base::Error quibctl::MigratePkgi(const MigratePkgiOptions& o) {
  return audited(o.ClusterName, [&]() -> base::Error {
    if (base::Error err = confirmMigration(o.PkgiName, o.PkgiNamespace, o.AddonName, o.Version, o.AddonReleaseName,
                                           o.ClusterName, o.Namespace, o.ConfigFile, o.SkipPrompt)) {
      return err;
    }
    client::MigratePKGIOptions request;
    request.PkgiName = o.PkgiName;
    request.PkgiNamespace = o.PkgiNamespace;
    request.AddonName = o.AddonName;
    request.Version = o.Version;
    request.AddonReleaseName = o.AddonReleaseName;
    request.ClusterName = o.ClusterName;
    request.Namespace = o.Namespace;
    request.ConfigFile = o.ConfigFile;
    // Comes after the questions because, with skip_prompt, confirmMigration itself writes log
    // entries; if one of them could not be written, the migration is not sent.
    if (base::Error err = entriesWritten()) return err;
    if (base::Error err = p_.quibClient.MigratePackageInstall(std::move(request))) return err;
    reportDone("PackageInstall '%s' in the cluster %s is being migrated \n", o.PkgiName, o.ClusterName);
    // Waits for the add-on named by AddonName, not for the PackageInstall. The migration has been
    // sent by then, so a time-out makes the command fail without reversing it.
    if (base::Error err = waitUntilReady(o.AddonName, o.ClusterName, o.Namespace, o.WaitTimeout)) return err;
    return base::Ok();
  });
}

}  // namespace addon::quibctl
