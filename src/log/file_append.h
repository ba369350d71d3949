// Appending one log line to a file: the file is opened, written and closed for every entry, so
// each entry is on disk before the logging call returns and nothing is lost if the process
// ends abruptly.
#pragma once

#include <sys/types.h>

#include <ostream>
#include <string>
#include <string_view>

namespace addon::log {

// Appends line to the file at path. The directory part (everything before the last "/") is
// created first with all missing parents and dir_mode; the file is created with mode 0600.
// A log that cannot be written is fatal: the reason goes to err, without a line end, and the
// process ends with exit status 1.
void AppendLogLine(const std::string& path, std::string_view line, mode_t dir_mode, std::ostream& err);

}  // namespace addon::log
