// `addon available-releases`: list and get the releases of the catalogue's add-ons.
#pragma once

#include <string>

#include "cli/command.h"

namespace addon::commands {

struct Wiring;

struct AvailableReleasesListOptions {
  std::string addon_name;  // --addon-name
  std::string output;      // --output
};

struct AvailableReleasesGetOptions {
  std::string name;                       // ADDON_RELEASE_NAME
  std::string values_config_file_output;  // --values-config-file-output
  std::string values_schema;              // --values-schema: table, json or yaml; empty when not given
};

cli::CommandPtr NewAvailableReleasesCmd(const Wiring& wiring);

}  // namespace addon::commands
