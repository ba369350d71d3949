// File helpers with Go-style error texts ("open /a/b: no such file or directory"), so that
// messages that embed them read the same as the platform's other tools.
#pragma once

#include <sys/types.h>

#include <string>

#include "base/error.h"

namespace addon::base {

// The whole content of a file.
Result<std::string> ReadFile(const std::string& path);
// Writes data, creating the file with mode (before umask) or truncating it.
Error WriteFile(const std::string& path, const std::string& data, mode_t mode);
// Creates a new file in dir (the temp folder when empty) named prefix + random suffix, with
// mode 0600, never reusing an existing name, and returns its path.
Result<std::string> CreateTemp(const std::string& dir, const std::string& prefix);
// Creates path and any missing parents with mode (before umask); existing folders are fine.
Error MkdirAll(const std::string& path, mode_t mode);
Error RemoveFile(const std::string& path);
bool PathExists(const std::string& path);
bool IsDirectory(const std::string& path);
// The folder part of a path ("." when there is none) and the path joined with a name.
std::string DirName(const std::string& path);
std::string JoinPath(const std::string& dir, const std::string& name);
// An error for a failed system call: "<op> <path>: <reason>", carrying errno.
Error PathError(const std::string& op, const std::string& path, int err);

}  // namespace addon::base
