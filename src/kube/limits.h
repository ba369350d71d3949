// Bounds on what a cluster's API server and a kubeconfig's exec credential plugin can make this
// program read or wait for, all in one place, so that a misbehaving server or plugin fails the
// command with an error that names the limit instead of exhausting the memory or hanging.
#pragma once

#include <chrono>
#include <cstddef>

namespace addon::kube {

// The largest reply body accepted (RestConfig::max_body_bytes), counted after decompression, so
// that a small compressed answer, a list of hundreds of megabytes or a chunked body that never
// ends cannot fill the memory. Replies are decoded with this bound rather than the smaller one
// for JSON files, as a list reply can be far larger than any file.
inline constexpr size_t kMaxResponseBodyBytes = size_t{1} << 30;

// The longest server message an error carries: a Status message beyond it is cut, with a
// note of its length, so that a hostile server cannot flood the terminal.
inline constexpr size_t kMaxStatusMessageBytes = 4096;

// What an exec credential plugin may print on its standard output: a credential is a few
// kilobytes, a certificate chain a few more.
inline constexpr size_t kMaxExecOutputBytes = size_t{4} << 20;
// How long an exec credential plugin may run. The Kubernetes tools wait for ever; a plugin that
// opens a browser for a login needs minutes, so the bound is generous.
inline constexpr std::chrono::milliseconds kExecPluginTimeout = std::chrono::minutes(5);
// How long the output of a plugin that has exited may stay open: a process the plugin started
// and left holding it would otherwise keep the command waiting for the run-time limit.
inline constexpr std::chrono::milliseconds kExecOutputGrace{500};

}  // namespace addon::kube
