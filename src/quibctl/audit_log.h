// The per-cluster audit log: while an operation changes a cluster, every entry of the operations
// logger (at every level) is also appended to "<log directory>/<cluster>.log". The file is
// deleted when the operation succeeds and kept when it fails or is declined, so the entries of
// failed attempts accumulate until the cluster's next successful operation.
#pragma once

#include <string>

#include "base/error.h"

namespace addon::quibctl {

// The "logs" directory below config_dir, created (with its parents) when missing.
base::Result<std::string> ensureLogDirectory(const std::string& config_dir);
// The audit log file of a cluster; creates the log directory.
base::Result<std::string> getAuditLogPath(const std::string& config_dir, const std::string& cluster_name);
// Deletes the cluster's audit log file, ignoring every failure.
void removeAuditLog(const std::string& config_dir, const std::string& cluster_name);

// Switches the operations logger's audit file to the cluster's audit log; when the path cannot
// be computed the operation goes on without one.
void startAuditLog(const std::string& config_dir, const std::string& cluster_name);
// After success: deletes the cluster's audit log and switches the audit file off.
void finishAuditLog(const std::string& config_dir, const std::string& cluster_name);

}  // namespace addon::quibctl
