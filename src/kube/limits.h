// Bounds on what a cluster's API server can make this program read, all in one place, so that a
// misbehaving server fails the command with an error that names the limit instead of exhausting
// the memory.
#pragma once

#include <cstddef>

namespace addon::kube {

// The largest reply body accepted (RestConfig::max_body_bytes), counted after decompression, so
// that a small compressed answer, a list of hundreds of megabytes or a chunked body that never
// ends cannot fill the memory. Replies are decoded with this bound rather than the smaller one
// for JSON files, as a list reply can be far larger than any file.
inline constexpr size_t kMaxResponseBodyBytes = size_t{1} << 30;

}  // namespace addon::kube
