/*
 * Prints and flushes the message before aborting, since abort need not flush.
 */
#include "cli/panic.h"

#include <cstdio>
#include <cstdlib>

namespace addon::cli {

void Panic(const std::string& message) {
  std::fprintf(stderr, "panic: %s\n", message.c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace addon::cli
