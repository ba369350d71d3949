// The audit file of a cluster: the entries of the commands that change it. Several commands may
// work on one cluster at the same time, each appending to the same file, and each command that
// succeeds deletes the file, unless it holds another command's entries: the record of a
// failure must survive the successes that come after it.
//
// How commands share the file:
// - Each line goes out in one write with O_APPEND, under a shared flock, and the descriptor is
//   closed after it.
// - A command notes where its own lines landed (the file's identity and the end of each write)
//   and a hash of what it wrote. The file is its own when it made the file, nothing else was
//   written before, between or after its lines, and what the file holds is what it wrote (a
//   file deleted by someone else and made again with the same inode number is not mistaken for
//   the command's).
// - Deletion takes the exclusive flock, checks that the file is still the command's own and
//   unlinks it while holding the lock. An appender that opened the file before the unlink finds
//   it unlinked once it has its lock, and opens the path again (creating a new file).
// - The path is never followed when it is a symbolic link (O_NOFOLLOW), and only a regular file
//   is written to; the file is created with mode 0600 and an existing one made 0600 on the
//   descriptor.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace addon::log {

class AuditFile {
 public:
  AuditFile() = default;
  explicit AuditFile(std::string path) : path_(std::move(path)) {}

  const std::string& path() const { return path_; }
  bool empty() const { return path_.empty(); }

  // Checks, before the command uses it, that the file can be appended to: the path is not a
  // symbolic link and, when the file exists, it is a regular file that this process may open for
  // writing; it is then made 0600. A missing file is fine (it is created by the first entry).
  base::Error Check() const;

  // Appends one line (see above).
  base::Error Append(std::string_view line);

  // Deletes the file when everything in it was appended through this object; false when it
  // holds anything else (or is missing, or cannot be read). Never fails otherwise.
  bool RemoveIfOwn();

 private:
  // Where this object's lines are: the file they went to, the end of the last one, and whether
  // the file has held nothing but them.
  struct Written {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t end = 0;
    bool own = false;
    uint64_t hash = 0;  // of the lines, in order
  };
  void NoteWrite(dev_t dev, ino_t ino, off_t start, off_t end, std::string_view line);
  // True when the first written_->end bytes of fd hash to written_->hash.
  bool HoldsWhatWasWritten(int fd) const;

  std::string path_;
  std::optional<Written> written_;
};

}  // namespace addon::log
