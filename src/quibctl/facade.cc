// The facade's shared mechanics: prompt streams, time-out override and the management cluster
// context.
#include <iostream>
#include <utility>

#include "base/format.h"
#include "log/logger.h"
#include "quibctl/audit_log.h"
#include "quibctl/confirm.h"
#include "quibctl/quibctl.h"

namespace addon::quibctl {

std::istream& quibctl::In() const { return p_.in ? *p_.in : std::cin; }
std::ostream& quibctl::Err() const { return p_.err ? *p_.err : log::ProcessWriter().Err(); }

base::Error quibctl::askForConfirmation(std::string_view message) const {
  // The full qualification is needed: inside the class the plain name finds this member, which
  // hides the free function.
  return ::addon::quibctl::askForConfirmation(message, In(), Err());
}

// A dry run counts as confirmed, since it changes nothing that would need the user's consent.
base::Error quibctl::confirmUnlessSkipped(bool skip_prompt, std::string_view message) const {
  return skip_prompt || p_.dryRun ? base::Error() : askForConfirmation(message);
}

// Brackets an operation with the audit log. If startAuditLog fails the operation does not run at
// all; a dry run bypasses the log and returns the operation's result directly.
base::Error quibctl::audited(const std::string& cluster_name, const std::function<base::Error()>& operation) const {
  if (p_.dryRun) return operation();
  if (base::Error err = startAuditLog(p_.configDir, cluster_name)) return err;
  return finishAuditLog(p_.configDir, cluster_name, operation());
}

base::Error quibctl::entriesWritten() { return log::WriteError(); }

// Applies the timeout at once and returns the function that ends it. That function goes back to
// the default, not to the value before: after setting 5 and then 10 minutes, calling the second
// one gives the default, not 5. It holds a pointer into this facade, so it must not be called
// after the facade is gone.
std::function<void()> quibctl::restoreAfterSettingTimeout(client::Duration timeout) {
  p_.quibClient.ConfigureTimeout(timeout);
  client::QuibClient* c = &p_.quibClient;
  return [c] { c->ConfigureTimeout(kDefaultClientTimeout); };
}

base::Result<client::RegionContext> quibctl::GetCurrentRegionContext() {
  return p_.quibClient.GetCurrentRegionContext();
}

// Fills in an empty namespace from the current management cluster context and leaves a given one
// untouched, without contacting anything. The argument is assigned only after each lookup has
// succeeded, so it is still empty when an error comes back.
base::Error quibctl::SetNamespace(std::string& namespace_) {
  if (!namespace_.empty()) return base::Ok();
  base::Result<client::RegionContext> region = p_.quibClient.GetCurrentRegionContext();
  if (!region) return base::Wrap(region.error(), "unable to get current management cluster configuration");

  std::shared_ptr<clusterclient::ClusterClientFactory> factory = p_.clusterClientFactory;
  if (!factory) factory = clusterclient::NewClusterClientFactory();
  base::Result<std::unique_ptr<clusterclient::Client>> cluster =
      factory->NewClient(region->SourceFilePath, region->ContextName, clusterclient::Options{});
  if (!cluster) return base::Wrap(cluster.error(), "failed to get current namespace");
  base::Result<std::string> current = (*cluster)->GetCurrentNamespace();
  if (!current) return base::Wrap(current.error(), "failed to get current namespace");
  namespace_ = *current;
  return base::Ok();
}

}  // namespace addon::quibctl
