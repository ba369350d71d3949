// The per-cluster audit log: while an operation changes a cluster, every entry of the operations
// logger (at every level) is also appended to "<log directory>/<cluster>.log", each line headed
// by the id of the process that wrote it. A failed operation writes its error into the file and
// keeps it; a successful one deletes it only when the file holds nothing but its own entries, so
// the record of a failure survives the successes on the same cluster that follow or run beside
// it (log/audit_file.h says how commands share the file).
#pragma once

#include <string>

#include "base/error.h"

namespace addon::quibctl {

// The "logs" directory below config_dir, created (with its parents, mode 0700) when missing.
base::Result<std::string> ensureLogDirectory(const std::string& config_dir);
// The audit log file of a cluster; creates the log directory.
base::Result<std::string> getAuditLogPath(const std::string& config_dir, const std::string& cluster_name);
// Deletes the cluster's audit log file when it is the operations logger's audit file and holds
// this process's entries alone; ignores every failure.
void removeAuditLog(const std::string& config_dir, const std::string& cluster_name);

// Switches the operations logger's audit file to the cluster's audit log. When the path cannot be
// computed (no cluster name, an unusable log directory) the operation goes on without one; a file
// there that cannot be written to (a symbolic link, a folder, a name too long) fails the operation
// before it has done anything. An existing file is made 0600.
base::Error startAuditLog(const std::string& config_dir, const std::string& cluster_name);
// Ends an audited operation with its outcome, which it returns. A success whose log entries could
// not all be written is a failure (the write error). A failure's error goes into the audit log,
// which stays set and is kept; the user's refusal at the question is no failure to record. After
// a success the log is deleted (removeAuditLog) and the audit file switched off.
base::Error finishAuditLog(const std::string& config_dir, const std::string& cluster_name, base::Error outcome);

}  // namespace addon::quibctl
