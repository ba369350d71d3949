// Programming errors in the way a command tree is built (a flag defined twice, a group that does
// not exist) cannot be handled by the user; the program reports them and stops at once.
#pragma once

#include <string>

namespace addon::cli {

[[noreturn]] void Panic(const std::string& message);

}  // namespace addon::cli
