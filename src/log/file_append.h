// Appending one log line to a file: the file is opened, written and closed for every entry, so
// each entry is on disk before the logging call returns and nothing is lost if the process
// ends abruptly. A line goes out in one write on a descriptor opened with O_APPEND, so that
// the lines of processes that share the file never tear each other apart.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "base/error.h"

namespace addon::log {

// Appends line to the file at path, creating the file with mode 0600 when it is missing. The
// folder must exist. Failures read as Go's ("open <path>: no such file or directory",
// "write <path>: no space left on device").
base::Error AppendLogLine(const std::string& path, std::string_view line);

// Opens the log file a user names for appending: see PrepareLogFile. Returns the descriptor, or
// -1 with errno set.
int OpenLogFile(const std::string& path);

// Readies the log file a user names: opens it for appending, creating it with mode 0600 when
// it is missing, and gives an existing regular file of the user's mode 0600 (on the descriptor:
// a device such as /dev/stderr is left as it is). Fails with Go's words when it cannot be opened.
base::Error PrepareLogFile(const std::string& path);

// Writes all of data to fd (one write unless the system takes less), retrying after signals;
// the error names path.
base::Error WriteAll(int fd, std::string_view data, const std::string& path);

}  // namespace addon::log
