// The process entry point of the addon plugin, on its own so that the program's main function
// compiles without the command tree's headers.
#pragma once

#include <string>
#include <vector>

namespace addon::commands {

// Runs the command line args (without the program name); 0 on success, 1 on any failure.
int Main(const std::vector<std::string>& args);

}  // namespace addon::commands
