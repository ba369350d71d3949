/*
 * Ties one log file per cluster to the run of one operation. startAuditLog checks the file and
 * makes it the logger's audit file; finishAuditLog takes the operation's result and either deletes
 * the file and switches it off, or records the error and leaves it set. The path is worked out
 * anew in each step, so both calls need the same config directory and cluster name. The current
 * audit file is held by the logger, not here.
 */
#include "quibctl/audit_log.h"

#include <sys/stat.h>

#include <cerrno>

#include "base/files.h"
#include "base/format.h"
#include "localconfig/paths.h"
#include "log/audit_file.h"
#include "log/logger.h"
#include "quibctl/confirm.h"

namespace addon::quibctl {

base::Result<std::string> ensureLogDirectory(const std::string& config_dir) {
  base::Result<std::string> dir = localconfig::quibconfigpaths::New(config_dir).GetLogDirectory();
  if (!dir) return base::Fail(dir.error());

  struct stat st {};
  // Only a missing directory is created. On another stat failure, such as a denied permission, the
  // path is returned all the same and the trouble surfaces when the file itself is checked.
  if (::stat(dir->c_str(), &st) != 0 && errno == ENOENT) {
    log::V(3).Infof("cluster log directory does not exist. Creating new one at %q", *dir);
    if (base::Error err = localconfig::quibconfigpaths::MakeDirectory(*dir)) {
      return base::Fail(base::Wrap(err, "cannot initialize cluster log directory"));
    }
  }
  return *dir;
}

base::Result<std::string> getAuditLogPath(const std::string& config_dir, const std::string& cluster_name) {
  if (cluster_name.empty()) return base::Fail(base::Error("cluster name is required to determine audit log path"));
  // The name comes from the command line and becomes a file name: a separator would let it
  // point the audit log (and its later deletion) outside the log directory.
  if (cluster_name.find('/') != std::string::npos || cluster_name.find('\0') != std::string::npos) {
    return base::Fail(base::Errorf("cluster name %q cannot name an audit log file", cluster_name));
  }
  base::Result<std::string> dir = ensureLogDirectory(config_dir);
  if (!dir) return base::Fail(base::Errorf("unable to determine audit log path: %s", dir.error().Text()));
  // A cluster named "prod" gets "prod.log" in the log directory.
  return base::JoinPath(*dir, base::Sprintf("%s.log", cluster_name));
}

void removeAuditLog(const std::string& config_dir, const std::string& cluster_name) {
  base::Result<std::string> path = getAuditLogPath(config_dir, cluster_name);
  // Only the logger knows which lines of the file are this process's.
  if (path && *path == log::ProcessWriter().audit_file()) (void)log::RemoveAuditLogIfOwn();
}

base::Error startAuditLog(const std::string& config_dir, const std::string& cluster_name) {
  base::Result<std::string> path = getAuditLogPath(config_dir, cluster_name);
  // An operation without a usable path runs unaudited, whereas a file that fails the check below
  // stops it.
  if (!path) return base::Ok();
  if (base::Error err = log::AuditFile(*path).Check()) return base::Wrap(err, "unable to write the audit log");
  log::SetAuditLog(*path);
  return base::Ok();
}

base::Error finishAuditLog(const std::string& config_dir, const std::string& cluster_name, base::Error outcome) {
  // A write error replaces only a success; an operation that failed keeps its own error.
  if (!outcome) outcome = log::WriteError();
  if (!outcome) {
    // Has to come before the audit file is switched off: removeAuditLog compares the path with the
    // logger's current audit file and would otherwise find no match and leave the log behind.
    removeAuditLog(config_dir, cluster_name);
    log::SetAuditLog("");
    return base::Ok();
  }
  if (!IsRefusal(outcome)) log::AuditError(outcome, "command failed");
  return outcome;
}

}  // namespace addon::quibctl
