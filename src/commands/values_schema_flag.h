// The --values-schema flag of the two get commands of the catalogue (available get,
// available-releases get): instead of the release, show the configuration schema of its
// values, one row per field, as a table, JSON or YAML.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "cli/command.h"

namespace addon::commands {

inline constexpr char kValuesSchemaFlag[] = "values-schema";

// The formats --values-schema takes; the flag alone means the first.
std::vector<std::string> ValuesSchemaFormats();

// Defines --values-schema[=table|json|yaml] on the command, writing its value to format.
void AddValuesSchemaFlag(cli::Command& cmd, std::string& format);

// Fails for a value that is not one of the formats, before anything is read. An empty format
// means the flag was not given.
base::Error CheckValuesSchemaFlag(cli::Command& cmd, const std::string& format);

// The output flags of a catalogue get command: the file (-o) its default values (or, with
// --values-schema, the schema) are written to, and --values-schema, checked by the command's
// pre-run.
template <typename Options>
void AddReleaseOutputFlags(cli::Command& cmd, const std::shared_ptr<Options>& opts, const std::string& file_help) {
  cmd.Flags().StringVarP(&opts->values_config_file_output, "values-config-file-output", "o", "", file_help);
  AddValuesSchemaFlag(cmd, opts->values_schema);
  cmd.PreRunE = [opts](cli::Command& c, const std::vector<std::string>&) {
    return CheckValuesSchemaFlag(c, opts->values_schema);
  };
}

}  // namespace addon::commands
