// Warnings about -o values that would otherwise surprise: on the list commands -o is a format,
// and any text that names none of them silently prints a table; on the get commands -o is the
// path of a values file, so "-o yaml" writes a file called yaml instead of printing YAML. Both
// keep doing what they did; only a line on standard error is added.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "cli/command.h"

namespace addon::commands {

// The formats of a list command's --output, in the order help and completion show them: "wide"
// too on a command with a wide table (one that has --wide).
std::vector<std::string> ListOutputFormats(cli::Command& cmd);

// Warns on err when a list command's --output value is not one of ListOutputFormats ("" and
// "table" in any letter case print the table and are not warned about).
void WarnUnknownListFormat(cli::Command& cmd, const std::string& value, std::ostream& err);

// Warns on err, after a get command wrote its values file, when the file's name is exactly a
// format name ("json", "yaml", "yml", "table"). With schema set the file held the configuration
// schema (--values-schema), whose format is the flag's value.
void WarnFormatNamedValuesFile(const std::string& path, std::ostream& err, bool schema = false);

}  // namespace addon::commands
