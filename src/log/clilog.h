// Console notices: one-line messages with a coloured bullet for the user, configured from the
// same options as the operations logger (verbosity, log file, quiet).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "base/format.h"

namespace addon::log::clilog {

// Notice levels: 0 debug, 1 info (the start-up level), 2 and 3 quieter.
int Level();
bool ColorEnabled();

// Sets the level from the verbosity (>= 5 debug, 0..4 info, -1 -> 2, below -1 -> 3), closes a
// log file opened by an earlier call, then: quiet discards everything; a log file that can be
// opened for appending (created with mode 0600, an existing file made 0600) receives every
// notice without colour; otherwise notices go to standard output and standard error in colour.
void Configure(int32_t verbosity, const std::string& log_file, bool quiet);

// The streams used as standard output and standard error (tests); nullptr restores the
// process's own. Takes effect at the next Configure.
void SetStandardStreams(std::FILE* out, std::FILE* err);

void WriteDebug(std::string_view text);
void WriteInfo(std::string_view text);
[[noreturn]] void WriteFatal(std::string_view text);

// Debug notices show at level 0 only, info notices at levels 0 and 1.
template <typename... A>
void Debugf(std::string_view format, const A&... args) {
  if (Level() == 0) WriteDebug(base::Sprintf(format, args...));
}
template <typename... A>
void Infof(std::string_view format, const A&... args) {
  if (Level() <= 1) WriteInfo(base::Sprintf(format, args...));
}

// The arguments in their default form, one after another (a blank between two neighbours
// when neither is text), as an error notice; then the process ends with exit status 1.
std::string PrintText(const std::vector<base::FmtArg>& args);
template <typename... A>
[[noreturn]] void Fatal(const A&... args) {
  WriteFatal(PrintText(std::vector<base::FmtArg>{base::FmtArg(args)...}));
}

}  // namespace addon::log::clilog
