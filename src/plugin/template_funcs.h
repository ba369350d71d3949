// The functions that help and usage rendering may call, in one process-wide table built on
// first use and installed on every root command the runtime builds.
#pragma once

#include <string>
#include <string_view>

#include "cli/command.h"

namespace addon::plugin {

struct TemplateFuncs {
  std::string (*printHelp)(cli::Command&);                   // "printHelp"
  std::string (*rpad)(std::string_view, int);                // "rpad"
  std::string (*bold)(std::string_view);                     // "bold"
  std::string (*underline)(std::string_view);                // "underline"
  std::string (*trimTrailingWhitespaces)(std::string_view);  // "trimTrailingWhitespaces"
  bool (*beginsWith)(std::string_view, std::string_view);    // "beginsWith"
};

const TemplateFuncs& TemplateFunctions();

// Makes printHelp the usage text of root and of every command below it.
void RegisterTemplateFuncs(cli::Command& root);

}  // namespace addon::plugin
