// `addon available`: list and get the add-ons of the catalogue.
#pragma once

#include <optional>
#include <string>

#include "cli/command.h"

namespace addon::commands {

struct Wiring;

struct AvailableListOptions {
  std::optional<std::string> name;  // optional add-on name: list its releases
  std::string output;               // --output
  bool show_internal = false;       // --show-internal
};

struct AvailableGetOptions {
  std::string name;                       // ADDON_NAME
  std::string version;                    // --version
  std::string values_config_file_output;  // --values-config-file-output
  std::string values_schema;              // --values-schema: table, json or yaml; empty when not given
};

cli::CommandPtr NewAvailableCmd(const Wiring& wiring);

}  // namespace addon::commands
