#include "commands/handlers.h"

#include "base/format.h"

namespace addon::commands {
namespace {

base::Error NotAvailable(const char* command) {
  return base::Errorf("%s is not available in this build yet", command);
}

}  // namespace

base::Error RunRepositoryList(const RepositoryListOptions&, const RootOptions&, std::ostream&, std::ostream&) {
  return NotAvailable("repository list");
}

base::Error RunRepositoryGet(const RepositoryGetOptions&, const RootOptions&, std::ostream&, std::ostream&) {
  return NotAvailable("repository get");
}

base::Error RunRepositoryRegister(const RepositoryRegisterOptions&, const RootOptions&, std::ostream&, std::ostream&) {
  return NotAvailable("repository register");
}

base::Error RunRepositoryDelete(const RepositoryDeleteOptions&, const RootOptions&, std::ostream&, std::ostream&) {
  return NotAvailable("repository delete");
}

base::Error RunRepositoryInstallList(const RepositoryInstallListOptions&, const RootOptions&, std::ostream&, std::ostream&) {
  return NotAvailable("repository-install list");
}

base::Error RunRepositoryInstallGet(const RepositoryInstallGetOptions&, const RootOptions&, std::ostream&, std::ostream&) {
  return NotAvailable("repository-install get");
}

base::Error RunRepositoryInstallUpdate(const RepositoryInstallUpdateOptions&, const RootOptions&, std::ostream&, std::ostream&) {
  return NotAvailable("repository-install update");
}

base::Error RunRepositoryInstallReset(const RepositoryInstallResetOptions&, const RootOptions&, std::ostream&, std::ostream&) {
  return NotAvailable("repository-install reset");
}

base::Error RunRepositoryInstallCreate(const RepositoryInstallCreateOptions&, const RootOptions&, std::ostream&, std::ostream&) {
  return NotAvailable("repository-install create");
}

base::Error RunRepositoryInstallDelete(const RepositoryInstallDeleteOptions&, const RootOptions&, std::ostream&, std::ostream&) {
  return NotAvailable("repository-install delete");
}

base::Error RunAvailableList(const AvailableListOptions&, const RootOptions&, std::ostream&, std::ostream&) {
  return NotAvailable("available list");
}

base::Error RunAvailableGet(const AvailableGetOptions&, const RootOptions&, std::ostream&, std::ostream&) {
  return NotAvailable("available get");
}

base::Error RunInstallGet(const InstallGetOptions&, const RootOptions&, std::ostream&, std::ostream&) {
  return NotAvailable("install get");
}

base::Error RunInstallList(const InstallListOptions&, const RootOptions&, std::ostream&, std::ostream&) {
  return NotAvailable("install list");
}

base::Error RunInstallDelete(const InstallDeleteOptions&, const RootOptions&, std::ostream&, std::ostream&) {
  return NotAvailable("install delete");
}

base::Error RunInstallCreate(const InstallCreateOptions&, const RootOptions&, std::ostream&, std::ostream&) {
  return NotAvailable("install create");
}

base::Error RunInstallUpdate(const InstallUpdateOptions&, const RootOptions&, std::ostream&, std::ostream&) {
  return NotAvailable("install update");
}

base::Error RunInstallMigrate(const InstallMigrateOptions&, const RootOptions&, std::ostream&, std::ostream&) {
  return NotAvailable("install migrate");
}

base::Error RunAvailableReleasesList(const AvailableReleasesListOptions&, const RootOptions&, std::ostream&, std::ostream&) {
  return NotAvailable("available-releases list");
}

base::Error RunAvailableReleasesGet(const AvailableReleasesGetOptions&, const RootOptions&, std::ostream&, std::ostream&) {
  return NotAvailable("available-releases get");
}

}  // namespace addon::commands
