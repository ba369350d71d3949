// Entry text assembly shared by the operations logger and the plugin runtime logger: the pair
// list of an entry and its flattening into one line of text.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "log/value.h"

namespace addon::log {

// The pairs of one entry: the logger's carried values, the call's pairs, "msg" with the
// message and, when err is set, "error" with the error.
Pairs CollectPairs(const Pairs& values, const Pairs& pairs, std::string_view message, const base::Error& err);

// The entry text: "[prefix] " when there is a prefix, the message, ": " and the error's text,
// then " key=<json>" for every other key in order of first appearance (latest value wins),
// ending with a line end. Fails on an odd list, a key that is not text, a "msg" that is not
// text, an "error" that is not an error, or a value JSON cannot hold.
base::Result<std::string> Flatten(std::string_view prefix, const Pairs& pairs);

}  // namespace addon::log
