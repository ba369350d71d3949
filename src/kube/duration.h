// The time-out values of the command line, read as kubectl reads --request-timeout: a whole
// number of seconds, or a Go duration ("1s", "2m", "1h30m", "250ms"). Zero or a negative value
// means no time-out.
#pragma once

#include <chrono>
#include <string>

#include "base/error.h"

namespace addon::kube {

// Go's time.ParseDuration, to the millisecond.
base::Result<std::chrono::milliseconds> ParseGoDuration(const std::string& text);

// kubectl's ParseTimeout: "Invalid timeout value. ..." when text is neither form.
base::Result<std::chrono::milliseconds> ParseTimeout(const std::string& text);

}  // namespace addon::kube
