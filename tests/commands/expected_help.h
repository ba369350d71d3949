// Help texts of the addon tree as a user sees them with colour off, written out by hand.
#pragma once

namespace addon::commands::expected {

// The block that sub-command help ends with, or that precedes the closing hint in a group's help.
// It is a character array, so it is ready before the strings below are built from it at start-up.
// Descriptions begin three blanks after the longest flag, "--kubeconfig string"; a longer flag
// would shift every line.
inline constexpr char kGlobalFlags[] =
    "Global Flags:\n"
    "      --context string      Kubeconfig context of the management cluster for this command, instead of the active "
    "context's\n"
    "      --kubeconfig string   Kubeconfig file of the management cluster for this command, instead of the active "
    "context's\n"
    "      --log-file string     Log file path\n"
    "      --verbose int32       Sets the log level between 0 to 9 for this command invocation.\n";

// At the root these flags are the command's own, so they stand under "Flags:" with -h sorted in
// between and kGlobalFlags is not used. A change to a global flag therefore has to be made in both
// places. The usage says "plenx addon" even when the executable is run directly. Commands such as
// version, info and lint work but are not listed.
inline const std::string kRootHelp =
    "Add-on lifecycle management\n"
    "\n"
    "Usage:\n"
    "  plenx addon [command]\n"
    "\n"
    "Aliases:\n"
    "  addon, ad\n"
    "\n"
    "Available Commands:\n"
    "  available          Operations for available add-ons\n"
    "  available-releases Operations for available add-on releases\n"
    "  install            Operations for install add-ons\n"
    "  repository         Operations for add-on repository\n"
    "  repository-install Operations for installed add-on repositories\n"
    "\n"
    "Flags:\n"
    "      --context string      Kubeconfig context of the management cluster for this command, instead of the active "
    "context's\n"
    "  -h, --help                help for addon\n"
    "      --kubeconfig string   Kubeconfig file of the management cluster for this command, instead of the active "
    "context's\n"
    "      --log-file string     Log file path\n"
    "      --verbose int32       Sets the log level between 0 to 9 for this command invocation.\n"
    "\n"
    "Use \"plenx addon [command] --help\" for more information about a command.\n";

// `path` fills the usage line and the closing hint, while `shown_name` only heads the aliases.
// With "addon install" and "install" this gives "plenx addon install [command]" and "install, i".
// The line "help for install" is fixed and follows neither argument. Command names are padded to
// 12 columns, although the longest, "migrate", has 7 letters.
inline std::string InstallGroupHelp(const std::string& path, const std::string& shown_name) {
  return "Manage install add-ons (create, delete, get, list, update, migrate)\n"
         "\n"
         "Usage:\n"
         "  plenx " +
         path +
         " [command]\n"
         "\n"
         "Aliases:\n"
         "  " +
         shown_name +
         ", i\n"
         "\n"
         "Available Commands:\n"
         "  create      Install an addon\n"
         "  delete      Delete an install add-on\n"
         "  get         Get details for an install add-on\n"
         "  list        List installed add-ons in a cluster\n"
         "  migrate     migrate an install PackageInstall\n"
         "  update      Update an install addon\n"
         "\n"
         "Flags:\n"
         "  -h, --help   help for install\n"
         "\n" +
         std::string(kGlobalFlags) +
         "\n"
         "Use \"plenx " +
         path + " [command] --help\" for more information about a command.\n";
}

// The caller supplies the complete usage line, since it changes when the host maps the command to
// another name; the rest is the same for each caller. Flags are sorted by long name. The bracketed
// "client" after --dry-run is the value taken when the flag is given without one. That flag,
// --addon-release-name and --values-config-file are equally wide, 27 characters with their type,
// and set the description column.
inline std::string InstallCreateHelp(const std::string& usage_line) {
  return "Install an addon\n"
         "\n"
         "Usage:\n"
         "  " +
         usage_line +
         "\n"
         "\n"
         "Flags:\n"
         "      --addon-release-name string   Set AddonRelease name\n"
         "      --cluster-name string         Target cluster name\n"
         "      --dry-run string[=\"client\"]   Show what would be changed without changing anything: \"client\" (the "
         "default when given alone) prints what would be sent, \"server\" has the API server check each change "
         "without storing it and prints its answers\n"
         "  -h, --help                        help for create\n"
         "  -n, --namespace string            Specified namespace for the cluster, default from kubeconfig\n"
         "      --strict-values               Refuse values that do not match the release's configuration schema "
         "instead of warning about them\n"
         "      --timeout string              Longest time --wait waits, as a Go duration (90s, 10m, 1h); needs "
         "--wait (default \"10m\")\n"
         "  -f, --values-config-file string   The path to the package values configuration file, optional\n"
         "  -v, --version string              Set addon version\n"
         "      --wait                        Wait until the add-on is ready on the cluster (progress on standard "
         "error); a failure the platform reports (Ready=False) does not end the wait, which fails at --timeout with "
         "the last reason and message\n"
         "  -y, --yes                         Install addon without asking for confirmation\n"
         "\n" +
         std::string(kGlobalFlags);
}

// The line of two blanks after "Examples:" and the double empty line before "Flags:" belong to the
// expected text; tidying them would break an exact comparison. The conversion to std::string is
// required, because a literal and a character array cannot be joined with +.
inline const std::string kInstallListHelp =
    "List all add-ons installed in a workload cluster\n"
    "\n"
    "Usage:\n"
    "  plenx addon install list [flags]\n"
    "\n"
    "Aliases:\n"
    "  list, l, ls\n"
    "\n"
    "Examples:\n"
    "  \n"
    "  # List all add-ons in a cluster\n"
    "  plenx addon install list --cluster-name my-cluster\n"
    "\n"
    "  # Include internal add-ons\n"
    "  plenx addon install list --cluster-name my-cluster --show-internal\n"
    "\n"
    "  # Output in JSON format\n"
    "  plenx addon install list --cluster-name my-cluster --output json\n"
    "\n"
    "\n"
    "Flags:\n"
    "      --cluster-name string   Name of the workload cluster (required)\n"
    "  -h, --help                  help for list\n"
    "  -n, --namespace string      Namespace of the workload cluster. Defaults to the current context's namespace "
    "if not specified.\n"
    "  -o, --output string         Output format: table (default), yaml, or json\n"
    "      --show-internal         Include internal add-ons in the list\n"
    "      --wide                  Table with the reason and message of each add-on's readiness, and the installs "
    "the platform has not reported on yet (READY Pending); also -o wide\n"
    "\n" +
    std::string(kGlobalFlags);

// For this command -o names a file and not a format. The format is the value of --values-schema,
// which is "table" when the flag stands alone. The longest flag, --values-config-file-output, sets
// the description column, so renaming it moves every line of this block.
inline const std::string kAvailableGetHelp =
    "Get details for an available add-on\n"
    "\n"
    "Usage:\n"
    "  plenx addon available get ADDON_NAME [flags]\n"
    "\n"
    "Flags:\n"
    "  -h, --help                               help for get\n"
    "  -o, --values-config-file-output string   Config file path for exporting package values\n"
    "      --values-schema string[=\"table\"]     Show the configuration schema of the release's values instead of "
    "the release, one row per field: table, json or yaml (written to the -o file when one is given)\n"
    "  -v, --version string                     Version for the add-on.\n"
    "\n" +
    std::string(kGlobalFlags);

}  // namespace addon::commands::expected
