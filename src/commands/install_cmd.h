// `addon install`: get, list, delete, create, update and migrate the add-ons installed on a
// workload cluster.
#pragma once

#include <string>

#include "cli/command.h"
#include "commands/wait_flags.h"

namespace addon::commands {

struct Wiring;

// Which release an install, update or migration takes, the values it is given and the
// namespace of the cluster: the flags of those three commands that mean the same in each.
struct ReleaseFlags {
  std::string addon_release_name;  // --addon-release-name
  std::string values_config_file;  // --values-config-file
  std::string version;             // --version
  std::string namespace_;          // --namespace
};

struct InstallGetOptions {
  std::string name;                       // INSTALL_ADDON_NAME
  std::string cluster_name;               // --cluster-name
  std::string namespace_;                 // --namespace
  std::string values_config_file_output;  // --values-config-file-output
};

struct InstallListOptions {
  std::string cluster_name;    // --cluster-name
  std::string namespace_;      // --namespace
  bool show_internal = false;  // --show-internal
  std::string output;          // --output
  bool wide = false;           // --wide (or --output wide)
};

struct InstallDeleteOptions {
  std::string name;          // INSTALL_ADDON_NAME
  std::string cluster_name;  // --cluster-name
  std::string namespace_;    // --namespace
  bool yes = false;          // --yes
};

struct InstallCreateOptions {
  std::string name;            // INSTALL_ADDON_NAME
  std::string cluster_name;    // --cluster-name
  ReleaseFlags release;        // --addon-release-name, --values-config-file, --version, --namespace
  bool yes = false;            // --yes
  WaitFlags wait{};            // --wait, --timeout
  bool strict_values = false;  // --strict-values
};

struct InstallUpdateOptions {
  std::string name;            // INSTALL_ADDON_NAME
  std::string cluster_name;    // --cluster-name
  ReleaseFlags release;        // --addon-release-name, --values-config-file, --version, --namespace
  bool yes = false;            // --yes
  bool force = false;          // --force
  WaitFlags wait{};            // --wait, --timeout
  bool strict_values = false;  // --strict-values
  bool diff = false;           // --diff
};

// With --diff, a dry run of the update shows the diff in place of the writes it would send.
inline bool DryRunPrintsWrites(const InstallUpdateOptions& options) { return !options.diff; }

struct InstallMigrateOptions {
  std::string name;                                // PACKAGE_INSTALL_NAME
  std::string cluster_name;                        // --cluster-name
  std::string addon_name;                          // --addon-name
  std::string existing_package_install_namespace;  // --existing-package-install-namespace
  // --addon-release-name, --values-config-file, --version, --namespace
  ReleaseFlags release;
  bool yes = false;  // --yes
  WaitFlags wait{};  // --wait, --timeout
};

cli::CommandPtr NewInstallCmd(const Wiring& wiring);

}  // namespace addon::commands
