/*
 * Checks the text given to -o and writes at most one warning to err. Neither check returns a
 * result or changes the value, so the command carries on as before.
 */
#include "commands/output_checks.h"

#include <algorithm>

#include "base/format.h"
#include "base/strings.h"

namespace addon::commands {

std::vector<std::string> ListOutputFormats(cli::Command& cmd) {
  std::vector<std::string> formats = {"table", "json", "yaml", "listtable"};
  // Detected from the command's own flags, so no separate list of wide commands has to be kept.
  if (cmd.Flags().Lookup("wide") != nullptr) formats.push_back("wide");
  return formats;
}

void WarnUnknownListFormat(cli::Command& cmd, const std::string& value, std::ostream& err) {
  // Only "table" is compared without regard to case: "Table" passes silently, but "JSON" is warned
  // about.
  if (value.empty() || base::ToLower(value) == "table") return;
  const std::vector<std::string> formats = ListOutputFormats(cmd);
  if (std::find(formats.begin(), formats.end(), value) != formats.end()) return;
  err << base::Sprintf("Warning: unknown output format %q, printing a table; the formats are %s\n", value,
                       base::Join(formats, ", "));
}

void WarnFormatNamedValuesFile(const std::string& path, std::ostream& err, bool schema) {
  static const std::vector<std::string> format_names = {"json", "yaml", "yml", "table"};
  // Compares the whole path, so "yaml" matches while "./yaml" and "values.yaml" do not.
  if (std::find(format_names.begin(), format_names.end(), path) == format_names.end()) return;
  if (schema) {
    err << base::Sprintf(
        "Warning: -o names the file to write, not an output format: the configuration schema was written to the "
        "file %q; --values-schema=FORMAT chooses its format\n",
        path);
    return;
  }
  err << base::Sprintf(
      "Warning: -o names the values file to write, not an output format: the values were written to the file %q\n",
      path);
}

}  // namespace addon::commands
