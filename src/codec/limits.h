// Bounds on what the JSON and YAML readers accept, all in one place. Input from outside (files,
// plugin output, API replies) can be hostile; each bound turns an input that would exhaust the
// stack, the memory or the time into an error that names the limit. No real document comes
// near any of them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace addon::codec {

// The longest number either reader takes: a run of number characters (digits, sign, point,
// exponent, and in YAML underscores and base prefixes) longer than this fails before it is
// converted or kept. The exact decimal text of any float64 is far shorter (at most 767
// significant digits plus the exponent).
inline constexpr size_t kMaxNumberLength = 4096;

// The largest JSON text ParseJSON and IndentJSON read by default (files, plugin output). An
// API server's reply is bounded by the transport instead (RestConfig::max_body_bytes), as a
// list can be far larger than any file.
inline constexpr size_t kMaxJSONInputBytes = size_t{32} << 20;
// Nesting of JSON arrays and objects, as Go's decoder bounds it.
inline constexpr size_t kMaxJSONDepth = 10000;

namespace yaml {

// Nesting, also through aliases, of YAML collections (reading and writing), and the largest
// YAML text read.
inline constexpr int kMaxDepth = 1000;
inline constexpr size_t kMaxInputBytes = size_t{32} << 20;
// Alias expansion: the expanded document may cost kAliasAllowance on top of kAliasFactor
// times what was written. A node costs one unit plus one per 32 bytes of text, so a large
// anchored string repeated many times counts for what it really takes.
inline constexpr uint64_t kAliasAllowance = 250000;
inline constexpr uint64_t kAliasFactor = 4;

}  // namespace yaml
}  // namespace addon::codec
