/*
 * Builds the `install` command group and its six sub-commands. Each constructor allocates an
 * options object, binds the flags to the addresses of its fields, declares which flags are
 * required or exclude each other, and attaches the dispatch function that receives the options.
 * Parsing happens after the constructors have returned, so the options live in a shared_ptr that
 * is handed on to the handler and, where there is one, to the wait check. Commands that only read
 * use Handle; those that change the cluster use SetChangingHandler and also carry a --yes flag.
 */
#include "commands/install_cmd.h"

#include "commands/command_util.h"

namespace addon::commands {
namespace {

constexpr char kInstallListExample[] =
    "\n"
    "  # List all add-ons in a cluster\n"
    "  plenx addon install list --cluster-name my-cluster\n"
    "\n"
    "  # Include internal add-ons\n"
    "  plenx addon install list --cluster-name my-cluster --show-internal\n"
    "\n"
    "  # Output in JSON format\n"
    "  plenx addon install list --cluster-name my-cluster --output json\n";

// A values file needs to know which release its values are for.
base::Error RequireReleaseForValuesFile(cli::Command& cmd, const std::vector<std::string>&) {
  // Asks the flag set rather than an options struct, so one function serves both create and
  // migrate, whose options are unrelated types.
  const cli::FlagSet& flags = cmd.Flags();
  // With -f values.yaml alone the command is refused; adding --version 1.2.3 or
  // --addon-release-name makes it pass. Update does not use this check, because there a values
  // file on its own is a valid request.
  if (flags.Changed("values-config-file") && !flags.Changed("addon-release-name") && !flags.Changed("version"))
    return base::Error("--values-config-file requires --addon-release-name or --version to be set");
  // An empty Error means success, so the command goes on.
  return {};
}

// Values are checked against the release's configuration schema; this turns the warnings into
// a refusal.
void AddStrictValuesFlag(cli::FlagSet& f, bool& strict_values) {
  // The flag keeps the address of strict_values, so the reference must be to a field of the
  // heap-allocated options, not to a local of the constructor.
  f.BoolVarP(&strict_values, "strict-values", "", false,
             "Refuse values that do not match the release's configuration schema instead of warning about them");
}

// The flags that install create, update and migrate share.
void AddReleaseFlags(cli::FlagSet& f, ReleaseFlags& opts, const std::string& version_help) {
  // The flags keep pointers into opts, which therefore has to outlive this call. They also take
  // the short letters f, v and n, so a command that calls this must not give those letters to
  // flags of its own.
  f.StringVarP(&opts.addon_release_name, "addon-release-name", "", "", "Set AddonRelease name");
  f.StringVarP(&opts.values_config_file, "values-config-file", "f", "",
               "The path to the package values configuration file, optional");
  f.StringVarP(&opts.version, "version", "v", "", version_help);
  f.StringVarP(&opts.namespace_, "namespace", "n", "", "Specified namespace for the cluster, default from kubeconfig");
}

// The pre-run check of --wait and --timeout of a command whose options carry them.
template <typename Options>
cli::RunFunc CheckWait(std::shared_ptr<Options> opts) {
  // Captures the shared pointer and reads opts->wait only when the check runs. Capturing the
  // WaitFlags by value would freeze the defaults, as this is called before the command line is
  // parsed.
  return [opts](cli::Command& cmd, const std::vector<std::string>&) { return CheckWaitFlags(cmd, opts->wait); };
}

// Binds no flag to opts->name, which stands for the positional INSTALL_ADDON_NAME. The same holds
// for the other commands here that take a name.
cli::CommandPtr NewInstallGetCmd(const Wiring& w) {
  auto opts = std::make_shared<InstallGetOptions>();
  auto cmd = NewNamedCommand("get INSTALL_ADDON_NAME", "Get details for an install add-on",
                             "Get details for an install add-on");
  cmd->Flags().StringVarP(&opts->cluster_name, "cluster-name", "", "", "Name for the kubernetes cluster");
  cmd->Flags().StringVarP(&opts->namespace_, "namespace", "n", "",
                          "The namespace the kubernetes cluster is found in (default from kubeconfig).");
  // Here -o is the path of a file to write, so "-o yaml" names a file called yaml;
  // WarnFormatNamedValuesFile exists for that case.
  cmd->Flags().StringVarP(&opts->values_config_file_output, "values-config-file-output", "o", "",
                          "File path for exporting package values configuration file");
  (void)cmd->MarkFlagRequired("cluster-name");
  cmd->RunE = Handle(opts, w, dispatch::InstallGet);
  return cmd;
}

// The only command of the group without a positional name, hence NewListCommand in place of
// NewNamedCommand.
cli::CommandPtr NewInstallListCmd(const Wiring& w) {
  auto opts = std::make_shared<InstallListOptions>();
  auto cmd = NewListCommand("List installed add-ons in a cluster", "List all add-ons installed in a workload cluster");
  cmd->Example = kInstallListExample;
  cmd->Flags().StringVarP(&opts->cluster_name, "cluster-name", "", "", "Name of the workload cluster (required)");
  cmd->Flags().StringVarP(
      &opts->namespace_, "namespace", "n", "",
      "Namespace of the workload cluster. Defaults to the current context's namespace if not specified.");
  cmd->Flags().BoolVarP(&opts->show_internal, "show-internal", "", false, "Include internal add-ons in the list");
  // Any text is accepted as a format. WarnUnknownListFormat is what tells the user about a value
  // that names none.
  cmd->Flags().StringVarP(&opts->output, "output", "o", "", "Output format: table (default), yaml, or json");
  // ListOutputFormats looks this flag up by the name "wide" to decide whether "wide" is a format
  // of the command. Renaming the flag here alone would make `-o wide` count as unknown.
  MarkKubectlFlag(cmd->Flags().BoolVarP(
      &opts->wide, "wide", "", false,
      "Table with the reason and message of each add-on's readiness, and the installs the platform "
      "has not reported on yet (READY Pending); also -o wide"));
  (void)cmd->MarkFlagRequired("cluster-name");
  cmd->RunE = Handle(opts, w, dispatch::InstallList);
  return cmd;
}

cli::CommandPtr NewInstallDeleteCmd(const Wiring& w) {
  auto opts = std::make_shared<InstallDeleteOptions>();
  auto cmd = NewNamedCommand("delete INSTALL_ADDON_NAME", "Delete an install add-on", "Delete an install add-on");
  cmd->Flags().StringVarP(&opts->cluster_name, "cluster-name", "", "", "Name of the kubernetes cluster object");
  cmd->Flags().StringVarP(&opts->namespace_, "namespace", "n", "", "The namespace the kubernetes cluster is found in");
  AddYesFlag(*cmd, opts->yes, "Delete addon without asking for confirmation");
  (void)cmd->MarkFlagRequired("cluster-name");
  SetChangingHandler(*cmd, opts, w, dispatch::InstallDelete);
  return cmd;
}

// Requires only the cluster name. --addon-release-name and --version are two ways to pick the
// release, so they exclude each other, but leaving out both is allowed and the handler receives
// two empty strings.
cli::CommandPtr NewInstallCreateCmd(const Wiring& w) {
  auto opts = std::make_shared<InstallCreateOptions>();
  auto cmd = NewNamedCommand("create INSTALL_ADDON_NAME", "Install an addon");
  cli::FlagSet& f = cmd->Flags();
  f.StringVarP(&opts->cluster_name, "cluster-name", "", "", "Target cluster name");
  AddReleaseFlags(f, opts->release, "Set addon version");
  AddYesFlag(*cmd, opts->yes, "Install addon without asking for confirmation");
  AddWaitFlags(*cmd, opts->wait);
  AddStrictValuesFlag(f, opts->strict_values);
  (void)cmd->MarkFlagRequired("cluster-name");
  cmd->MarkFlagsMutuallyExclusive({"addon-release-name", "version"});
  // PreRunE is a single slot, so the two checks have to be combined: assigning them one after the
  // other would keep only the last.
  cmd->PreRunE = AllChecks({RequireReleaseForValuesFile, CheckWait(opts)});
  SetChangingHandler(*cmd, opts, w, dispatch::InstallCreate);
  return cmd;
}

// Differs from create in what it demands: one change per run, either a release or a values file.
// It alone has --force and --diff.
cli::CommandPtr NewInstallUpdateCmd(const Wiring& w) {
  auto opts = std::make_shared<InstallUpdateOptions>();
  auto cmd = NewNamedCommand("update INSTALL_ADDON_NAME", "Update an install addon");
  cli::FlagSet& f = cmd->Flags();
  f.StringVarP(&opts->cluster_name, "cluster-name", "", "", "Target cluster name");
  AddReleaseFlags(f, opts->release, "Set addon version");
  AddYesFlag(*cmd, opts->yes, "Update installed addon without asking for confirmation");
  f.BoolVarP(&opts->force, "force", "", false, "Force upgrade even if installed addon status is not Ready");
  AddWaitFlags(*cmd, opts->wait);
  AddStrictValuesFlag(f, opts->strict_values);
  // The value also feeds DryRunPrintsWrites in install_cmd.h, which turns false with --diff so
  // that a dry run shows the diff instead of the writes.
  f.BoolVarP(&opts->diff, "diff", "", false,
             "Before asking, show what changes as a unified diff: the values in use against the new values, or "
             "the release filter in use against the new one");
  cmd->PreRunE = CheckWait(opts);
  (void)cmd->MarkFlagRequired("cluster-name");
  // Together with the next call this means exactly one of the three: none is refused by the
  // second, two by the first. So `--version 1.2.3 -f values.yaml` is fine for create but not for
  // update. Keep both lists the same; a flag added to only one of them would break the rule.
  cmd->MarkFlagsMutuallyExclusive({"addon-release-name", "version", "values-config-file"});
  cmd->MarkFlagsOneRequired({"addon-release-name", "version", "values-config-file"});
  SetChangingHandler(*cmd, opts, w, dispatch::InstallUpdate);
  return cmd;
}

// Two namespaces are in play: --namespace from AddReleaseFlags is the cluster's, while
// --existing-package-install-namespace is where the PackageInstall to take over is found. Both the
// cluster and the add-on name are required, since the positional argument names only the
// PackageInstall.
cli::CommandPtr NewInstallMigrateCmd(const Wiring& w) {
  auto opts = std::make_shared<InstallMigrateOptions>();
  auto cmd = NewNamedCommand("migrate PACKAGE_INSTALL_NAME", "migrate an install PackageInstall");
  cli::FlagSet& f = cmd->Flags();
  f.StringVarP(&opts->cluster_name, "cluster-name", "", "", "Target cluster name, required");
  f.StringVarP(&opts->addon_name, "addon-name", "", "", "Set add-on name, required");
  f.StringVarP(&opts->existing_package_install_namespace, "existing-package-install-namespace", "", "",
               "Specified namespace for the PackageInstall, optional");
  AddReleaseFlags(f, opts->release, "Set add-on version");
  AddYesFlag(*cmd, opts->yes, "Migrate installed PackageInstall without asking for confirmation");
  AddWaitFlags(*cmd, opts->wait);
  (void)cmd->MarkFlagRequired("cluster-name");
  (void)cmd->MarkFlagRequired("addon-name");
  cmd->MarkFlagsMutuallyExclusive({"addon-release-name", "version"});
  cmd->PreRunE = AllChecks({RequireReleaseForValuesFile, CheckWait(opts)});
  SetChangingHandler(*cmd, opts, w, dispatch::InstallMigrate);
  return cmd;
}

}  // namespace

// install_cmd.h only forward-declares Wiring, because handlers.h defines it and itself includes
// install_cmd.h; including it back would make a cycle. Each call builds new commands with options
// of their own, so two command trees share only what the wiring points to.
cli::CommandPtr NewInstallCmd(const Wiring& wiring) {
  return NewGroup("install", "i", "Operations for install add-ons",
                  "Manage install add-ons (create, delete, get, list, update, migrate)",
                  {NewInstallGetCmd(wiring), NewInstallListCmd(wiring), NewInstallDeleteCmd(wiring),
                   NewInstallCreateCmd(wiring), NewInstallUpdateCmd(wiring), NewInstallMigrateCmd(wiring)});
}

}  // namespace addon::commands
