// Values that belong to the addon root command and reach every handler.
#pragma once

#include <string>

namespace addon::commands {

struct RootOptions {
  std::string log_file;                 // --log-file
  std::string request_timeout = "30s";  // --request-timeout
};

}  // namespace addon::commands
