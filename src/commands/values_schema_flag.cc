/*
 * Defines the --values-schema flag and validates its value. AddValuesSchemaFlag binds the flag to
 * the caller's string, and CheckValuesSchemaFlag later compares that string with the list from
 * ValuesSchemaFormats, which also supplies the error text. A format added to the list is thus
 * accepted and reported at once, but the flag's help text names the formats by hand.
 */
#include "commands/values_schema_flag.h"

#include <algorithm>

#include "base/format.h"
#include "base/strings.h"
#include "commands/wait_flags.h"
#include "output/output.h"

namespace addon::commands {

std::vector<std::string> ValuesSchemaFormats() {
  return {output::kTableOutputType, output::kJSONOutputType, output::kYAMLOutputType};
}

void AddValuesSchemaFlag(cli::Command& cmd, std::string& format) {
  cli::Flag* flag = cmd.Flags().StringVarP(
      &format, kValuesSchemaFlag, "", "",
      "Show the configuration schema of the release's values instead of the release, one row per field: "
      "table, json or yaml (written to the -o file when one is given)");
  // Used when the flag has no value, so it must stay one of ValuesSchemaFormats, or the bare flag
  // would fail the check.
  flag->NoOptDefVal = output::kTableOutputType;
  // Not a word of the platform's flag vocabulary.
  MarkKubectlFlag(flag);
}

base::Error CheckValuesSchemaFlag(cli::Command& cmd, const std::string& format) {
  if (!cmd.Flags().Changed(kValuesSchemaFlag)) return base::Ok();
  const std::vector<std::string> formats = ValuesSchemaFormats();
  if (std::find(formats.begin(), formats.end(), format) != formats.end()) return base::Ok();
  // An empty value (--values-schema=) would otherwise silently print the release instead.
  return base::Errorf("invalid argument %q for %q flag: the formats are %s", format, "--values-schema",
                      base::Join(formats, ", "));
}

}  // namespace addon::commands
