// Standard output as the commands write it. Everything they print there goes through the C
// stream stdout (std::cout forwards to it, so the two keep their order). CheckStandardOutput
// puts a writer under that stream that remembers the first write that failed, with its reason,
// so that a command whose output was lost (a full disk, a closed descriptor) can fail with it
// instead of ending as if all was well; the stream's own error flag keeps no reason.
#pragma once

#include "base/error.h"

namespace addon::base {

// Makes stdout (and std::cout) write through the checking writer: line-buffered on a terminal,
// fully buffered otherwise, as before. Call it once, before anything is printed.
void CheckStandardOutput();

// Writes out what is buffered and returns the first write to standard output that failed, as
// Go words it ("write /dev/stdout: no space left on device", carrying errno), or Ok. Without
// CheckStandardOutput it tells what the stream's error flag and its own flush can tell.
Error FlushStandardOutput();

}  // namespace addon::base
