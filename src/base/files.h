// File helpers with Go-style error texts ("open /a/b: no such file or directory"), so that
// messages that embed them read the same as the platform's other tools.
#pragma once

#include <sys/types.h>

#include <string>

#include "base/error.h"

namespace addon::base {

// The largest file ReadFile reads by default. Values files, kubeconfigs, configuration,
// repository and token files are far smaller; a larger file, or a device that never ends
// (/dev/zero given as a values file), fails after limit+1 bytes instead of filling the memory.
inline constexpr size_t kMaxFileBytes = size_t{32} << 20;

// The whole content of a file, read to its end, so that /dev/stdin and FIFOs work too; more
// than max_bytes fails with "read <path>: file is larger than the limit of <max_bytes> bytes",
// carrying errno EFBIG (callers that take an unreadable file for an absent one tell it apart).
Result<std::string> ReadFile(const std::string& path, size_t max_bytes = kMaxFileBytes);
// The same for a descriptor the caller has opened (and closes); name stands for it in errors.
Result<std::string> ReadAll(int fd, const std::string& name, size_t max_bytes = kMaxFileBytes);
// Writes data, creating the file with mode (before umask) or truncating it.
Error WriteFile(const std::string& path, const std::string& data, mode_t mode);
// Writes a file that may hold secrets (values, credentials). A new file, or a regular file of
// one name, is replaced: the data goes to a new temporary file in the same folder, which is
// flushed to disk, given mode 0600 and then renamed over the target, so that whatever happens
// on the way the target holds either its old content or the new one, never part of it, and
// ends with mode 0600 also when it existed before with another mode. A symbolic link at path is
// followed, so the file it points to is replaced and the link stays.
// Anything else that exists is written in place, as a shell's ">" would, and never replaced: a
// device, FIFO or terminal (also /dev/stdout and other links into /proc/self/fd) receives the
// data as it is; a regular file with several hard links is given mode 0600, then truncated and
// written, so that every name sees the new content (a failure on the way can leave part of it);
// /dev/stdout and the other links to this process's descriptors are written through the
// descriptor itself, so the data follows what the process wrote there before, also when it is
// a file (which is then given mode 0600, and not truncated).
// A reader that has gone away fails the write with "broken pipe" rather than ending the process.
Error WritePrivateFile(const std::string& path, const std::string& data);
// Sets mode 0600 on an existing file (through symbolic links); a missing file is no error.
// For files that are appended to rather than written whole (logs).
Error MakePrivate(const std::string& path);
// Creates a new file in dir (the temp folder when empty) named prefix + random suffix, with
// mode 0600, never reusing an existing name, and returns its path.
Result<std::string> CreateTemp(const std::string& dir, const std::string& prefix);

// Files that must not outlive the process (a temporary kubeconfig with credentials, a write in
// progress). Tracked files that are still there are removed when the process exits, also
// through exit() deep in a failure path, and by RemoveTrackedFiles. At most 16 files of up to
// 4095 bytes are tracked at a time; others are simply not tracked.
void TrackFile(const std::string& path);
void UntrackFile(const std::string& path);
// Removes every tracked file. Safe to call from a signal handler.
void RemoveTrackedFiles() noexcept;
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
