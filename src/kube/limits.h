// Bounds on what a cluster's API server and a kubeconfig's exec credential plugin can make this
// program read or wait for, all in one place, so that a misbehaving server or plugin fails the
// command with an error that names the limit instead of exhausting the memory or hanging.
#pragma once

#include <chrono>
#include <cstddef>

namespace addon::kube {

// The largest reply body accepted (RestConfig::max_body_bytes), counted after decompression, so
// that a small compressed answer, a huge list or a chunked body that never ends cannot fill the
// memory. A reply is held as text and then decoded into a tree some ten times its size, so the
// bound is what keeps a command under about 2 GB; it is still far above any list this program
// reads (objects are at most a few megabytes each, as etcd stores them). A Content-Length
// above it is refused before the body is read. Replies are decoded with this bound rather than
// the smaller one for JSON files.
inline constexpr size_t kMaxResponseBodyBytes = size_t{128} << 20;

// The most bytes of response headers read for one request (interim responses included): a
// real API server sends a few hundred. libcurl refuses a single header line longer than this
// on its own (CURL_MAX_HTTP_HEADER, the same value); the transport counts the whole header
// section, so that both end with the same error.
inline constexpr size_t kMaxResponseHeaderBytes = size_t{100} << 10;

// The longest Retry-After waited for before a request is sent again. A server that asks for a
// longer wait gets its answer taken as it stands (its Status error), instead of holding the
// command for hours.
inline constexpr std::chrono::seconds kMaxRetryAfter{60};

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
