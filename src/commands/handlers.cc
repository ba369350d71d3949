// Each handler takes the common path to a facade (handler_path.h) and hands the command's
// options to the facade call of dispatch.h.
#include "commands/handlers.h"

#include "commands/dispatch.h"
#include "commands/handler_path.h"

namespace addon::commands {

// The lambda captures options and out by reference. That holds because WithFacade calls it before
// returning; the facade it receives is dropped when WithFacade ends, so nothing may keep a
// reference to it.
base::Error RunRepositoryList(const RepositoryListOptions& options, const RootOptions& root, std::ostream& out,
                              std::ostream& err) {
  return WithFacade(root, err,
                    [&](quibctl::QUIBClient& facade) { return dispatch::RepositoryList(facade, options, out); });
}

base::Error RunRepositoryGet(const RepositoryGetOptions& options, const RootOptions& root, std::ostream& out,
                             std::ostream& err) {
  // If the context, the facade options or the facade itself cannot be obtained, WithFacade returns
  // that error and the lambda does not run, so nothing reaches out.
  return WithFacade(root, err,
                    [&](quibctl::QUIBClient& facade) { return dispatch::RepositoryGet(facade, options, out); });
}

// The output stream is unnamed because the dispatch call takes none; prompts go to err, which
// WithFacade puts into the facade options.
base::Error RunRepositoryRegister(const RepositoryRegisterOptions& options, const RootOptions& root, std::ostream&,
                                  std::ostream& err) {
  return WithFacade(root, err,
                    [&](quibctl::QUIBClient& facade) { return dispatch::RepositoryRegister(facade, options); });
}

base::Error RunRepositoryDelete(const RepositoryDeleteOptions& options, const RootOptions& root, std::ostream&,
                                std::ostream& err) {
  // When the cluster was named on the command line and root.changes_cluster is set, WithFacade
  // writes a notice to err before the facade is built, and so ahead of the delete prompt.
  return WithFacade(root, err,
                    [&](quibctl::QUIBClient& facade) { return dispatch::RepositoryDelete(facade, options); });
}

base::Error RunRepositoryInstallList(const RepositoryInstallListOptions& options, const RootOptions& root,
                                     std::ostream& out, std::ostream& err) {
  // A list can be printed in full and the command still fail: WithFacade checks for a log write
  // error after the lambda has returned.
  return WithFacade(root, err,
                    [&](quibctl::QUIBClient& facade) { return dispatch::RepositoryInstallList(facade, options, out); });
}

base::Error RunRepositoryInstallGet(const RepositoryInstallGetOptions& options, const RootOptions& root,
                                    std::ostream& out, std::ostream& err) {
  return WithFacade(root, err,
                    [&](quibctl::QUIBClient& facade) { return dispatch::RepositoryInstallGet(facade, options, out); });
}

base::Error RunRepositoryInstallUpdate(const RepositoryInstallUpdateOptions& options, const RootOptions& root,
                                       std::ostream&, std::ostream& err) {
  // If both the update and the log writing fail with different texts, the update's error is
  // returned and the log's becomes a warning line on err.
  return WithFacade(root, err,
                    [&](quibctl::QUIBClient& facade) { return dispatch::RepositoryInstallUpdate(facade, options); });
}

base::Error RunRepositoryInstallReset(const RepositoryInstallResetOptions& options, const RootOptions& root,
                                      std::ostream&, std::ostream& err) {
  return WithFacade(root, err,
                    [&](quibctl::QUIBClient& facade) { return dispatch::RepositoryInstallReset(facade, options); });
}

base::Error RunRepositoryInstallCreate(const RepositoryInstallCreateOptions& options, const RootOptions& root,
                                       std::ostream&, std::ostream& err) {
  // If the creation succeeds but the log could not be written, the result is the log error,
  // extended by the changes already made on the cluster when some are recorded.
  return WithFacade(root, err,
                    [&](quibctl::QUIBClient& facade) { return dispatch::RepositoryInstallCreate(facade, options); });
}

base::Error RunRepositoryInstallDelete(const RepositoryInstallDeleteOptions& options, const RootOptions& root,
                                       std::ostream&, std::ostream& err) {
  return WithFacade(root, err,
                    [&](quibctl::QUIBClient& facade) { return dispatch::RepositoryInstallDelete(facade, options); });
}

base::Error RunAvailableList(const AvailableListOptions& options, const RootOptions& root, std::ostream& out,
                             std::ostream& err) {
  // Whether a name was given is decided in dispatch, so both kinds of list share this handler and
  // the same facade set-up.
  return WithFacade(root, err,
                    [&](quibctl::QUIBClient& facade) { return dispatch::AvailableList(facade, options, out); });
}

base::Error RunAvailableGet(const AvailableGetOptions& options, const RootOptions& root, std::ostream& out,
                            std::ostream& err) {
  // An export file is written inside the lambda, so its failure comes back through WithFacade like
  // an error of the look-up.
  return WithFacade(root, err,
                    [&](quibctl::QUIBClient& facade) { return dispatch::AvailableGet(facade, options, out); });
}

base::Error RunInstallGet(const InstallGetOptions& options, const RootOptions& root, std::ostream& out,
                          std::ostream& err) {
  return WithFacade(root, err, [&](quibctl::QUIBClient& facade) { return dispatch::InstallGet(facade, options, out); });
}

base::Error RunInstallList(const InstallListOptions& options, const RootOptions& root, std::ostream& out,
                           std::ostream& err) {
  // The refusal of --wide with an object format sits in dispatch, so it comes after the facade is
  // built; a broken context is reported first.
  return WithFacade(root, err,
                    [&](quibctl::QUIBClient& facade) { return dispatch::InstallList(facade, options, out); });
}

base::Error RunInstallDelete(const InstallDeleteOptions& options, const RootOptions& root, std::ostream&,
                             std::ostream& err) {
  return WithFacade(root, err, [&](quibctl::QUIBClient& facade) { return dispatch::InstallDelete(facade, options); });
}

base::Error RunInstallCreate(const InstallCreateOptions& options, const RootOptions& root, std::ostream&,
                             std::ostream& err) {
  // Nothing here tests for a dry run: root.dry_run travels to the facade in its options, and the
  // call is the same either way.
  return WithFacade(root, err, [&](quibctl::QUIBClient& facade) { return dispatch::InstallCreate(facade, options); });
}

base::Error RunInstallUpdate(const InstallUpdateOptions& options, const RootOptions& root, std::ostream&,
                             std::ostream& err) {
  return WithFacade(root, err, [&](quibctl::QUIBClient& facade) { return dispatch::InstallUpdate(facade, options); });
}

base::Error RunInstallMigrate(const InstallMigrateOptions& options, const RootOptions& root, std::ostream&,
                              std::ostream& err) {
  // Progress of a wait goes to err as well, through the WaitProgress that the facade options
  // carry.
  return WithFacade(root, err, [&](quibctl::QUIBClient& facade) { return dispatch::InstallMigrate(facade, options); });
}

base::Error RunAvailableReleasesList(const AvailableReleasesListOptions& options, const RootOptions& root,
                                     std::ostream& out, std::ostream& err) {
  return WithFacade(root, err,
                    [&](quibctl::QUIBClient& facade) { return dispatch::AvailableReleasesList(facade, options, out); });
}

base::Error RunAvailableReleasesGet(const AvailableReleasesGetOptions& options, const RootOptions& root,
                                    std::ostream& out, std::ostream& err) {
  // Takes the same route as RunAvailableGet; the two part in dispatch, where the release is looked
  // up by its own name.
  return WithFacade(root, err,
                    [&](quibctl::QUIBClient& facade) { return dispatch::AvailableReleasesGet(facade, options, out); });
}

}  // namespace addon::commands
