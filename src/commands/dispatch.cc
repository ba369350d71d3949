/*
 * Turns the parsed options of each add-on command into at most one call on the facade and, where
 * the command reads something, sends the answer to out or to a file the user named. Small
 * templates carry the path shared by the plain get and list commands: check the result, then print
 * or render it. The two commands that show a catalogue release share a longer helper and differ in
 * how they look the release up and in their error texts. Failures travel back as a base::Error and
 * are not written to out, so a failed look-up leaves out untouched.
 */
#include "commands/dispatch.h"

#include <sstream>

#include "apis/v1alpha1.h"
#include "base/files.h"
#include "base/format.h"
#include "commands/render.h"
#include "schema/fields.h"

namespace addon::commands::dispatch {

namespace {

// A described object as `get` prints it: its JSON form, or the error that stopped the look-up.
template <typename T>
base::Error PrintDescribed(const base::Result<T>& described, const std::string& marshal_error, std::ostream& out) {
  // Must come before the dereference below. The look-up error goes back without marshal_error, so
  // that text appears just when printing fails.
  if (!described) return described.error();
  // Returning the result of Wrap directly relies on it passing a success through as a success.
  return base::Wrap(PrintResource(apis::v1alpha1::ToJSON(*described), out), marshal_error);
}

// A list the facade returns, as render writes it in the chosen format.
template <typename Rows, typename Render>
base::Error RenderListed(const base::Result<Rows>& rows, Render render, const std::string& format, std::ostream& out) {
  if (!rows) return rows.error();
  // Render is deduced from the function passed in and is called with rows, format and stream.
  // Lists whose renderer needs more, such as show_internal, call it themselves.
  render(*rows, format, out);
  return base::Ok();
}

}  // namespace

// ---- repository ----

base::Error RepositoryList(QUIBClient& facade, const RepositoryListOptions& options, std::ostream& out) {
  // The facade call is evaluated before RenderListed starts, and its result, bound to a const
  // reference, lasts until rendering is done.
  return RenderListed(facade.GetAddonRepositories(), RenderAddonRepositories, options.output, out);
}

base::Error RepositoryGet(QUIBClient& facade, const RepositoryGetOptions& options, std::ostream& out) {
  return PrintDescribed(facade.DescribeAddonRepo({.Name = options.name}),
                        "error marshaling the add-on repository object", out);
}

base::Error RepositoryRegister(QUIBClient& facade, const RepositoryRegisterOptions& options) {
  // The file is handed on by its path; it is neither opened nor checked here.
  return facade.RegisterRepository({.ConfigFile = options.file, .SkipPrompt = options.yes});
}

base::Error RepositoryDelete(QUIBClient& facade, const RepositoryDeleteOptions& options) {
  return facade.DeleteAddonRepository({.Name = options.name, .SkipPrompt = options.yes});
}

// ---- repository-install ----

base::Error RepositoryInstallList(QUIBClient& facade, const RepositoryInstallListOptions& options, std::ostream& out) {
  return RenderListed(facade.GetInstalledAddonRepos(), RenderInstalledAddonRepos, options.output, out);
}

base::Error RepositoryInstallGet(QUIBClient& facade, const RepositoryInstallGetOptions& options, std::ostream& out) {
  return PrintDescribed(facade.DescribeInstalledAddonRepo({.Name = options.name}),
                        "error marshaling the install add-on repository object", out);
}

// Fills the same three fields as RepositoryInstallCreate for a different facade operation, so an
// option meant for both has to be added in both places.
base::Error RepositoryInstallUpdate(QUIBClient& facade, const RepositoryInstallUpdateOptions& options) {
  return facade.UpdateRepoInstall(
      {.Name = options.name, .RepositoryName = options.addon_repository_name, .SkipPrompt = options.yes});
}

base::Error RepositoryInstallReset(QUIBClient& facade, const RepositoryInstallResetOptions& options) {
  return facade.ResetInstallRepo({.Name = options.name, .SkipPrompt = options.yes});
}

base::Error RepositoryInstallCreate(QUIBClient& facade, const RepositoryInstallCreateOptions& options) {
  return facade.CreateAddonRepoInstall(
      {.Name = options.name, .RepositoryName = options.addon_repository_name, .SkipPrompt = options.yes});
}

base::Error RepositoryInstallDelete(QUIBClient& facade, const RepositoryInstallDeleteOptions& options) {
  return facade.DeleteAddonRepositoryInstall({.Name = options.name, .SkipPrompt = options.yes});
}

// ---- available ----

namespace {

// The configuration schema of a described release, on out or, with a file, in that file
// alone (written as the exported default values are: see WriteExport).
base::Error ShowValuesSchema(const client::AvailableAddonDescription& described, const std::string& format,
                             const std::string& file, std::ostream& out) {
  // A reference into described, which the caller keeps alive for the whole call.
  const std::string& release = described.release.metadata.name;
  // The next line dereferences the schema, so a release without one stops here with an error that
  // names it, before out or the file is touched.
  if (!described.values_schema) return base::Errorf("the add-on release %s declares no configuration schema", release);
  base::Result<std::vector<schema::Field>> fields = schema::Fields(*described.values_schema);
  if (!fields) return base::Wrapf(fields.error(), "reading the configuration schema of the add-on release %s", release);
  if (file.empty()) {
    RenderValuesSchema(*fields, format, out);
    return base::Ok();
  }
  // Rendering goes to memory first, so the file is written in one call with the finished text and
  // out stays empty. The renderer and format are the same as for out.
  std::ostringstream text;
  RenderValuesSchema(*fields, format, text);
  return base::Wrap(base::WritePrivateFile(file, text.str()), "exporting the configuration schema");
}

// A release of the catalogue as `get` shows it: with --values-schema its configuration schema;
// else the release itself and, with -o, its default values exported to that file.
base::Error ShowAvailableRelease(QUIBClient& facade, quibctl::GetAvailableAddonOptions query,
                                 const std::string& values_schema, const std::string& export_file,
                                 const std::string& marshal_error, const char* export_error, std::ostream& out) {
  // The text of values_schema is both switch and format: when it is not empty it selects this path
  // and is then handed to the renderer. query is a copy, so setting flags on it does not affect
  // the caller.
  if (!values_schema.empty()) {
    query.ReadValuesSchema = true;
    auto described = facade.DescribeAvailableAddon(query);
    if (!described) return described.error();
    // The export file now receives the schema. With the format yaml and the file s.yaml, the
    // schema lands in s.yaml, nothing is printed, and the default values are neither requested nor
    // written.
    return ShowValuesSchema(*described, values_schema, export_file, out);
  }
  const bool do_export = !export_file.empty();
  query.ExportConfigSchema = do_export;
  auto described = facade.DescribeAvailableAddon(query);
  if (!described) return described.error();
  // The release is printed before the export. If printing fails no file is written; if the export
  // fails, the release is already on out although the command returns an error.
  if (base::Error err = PrintResource(apis::v1alpha1::ToJSON(described->release), out)) {
    return base::Wrap(err, marshal_error);
  }
  // Without a file the query did not ask for the default values, so they must not be used on this
  // path.
  if (!do_export) return base::Ok();
  return base::Wrap(WriteExport(described->default_values, export_file), export_error);
}

}  // namespace

base::Error AvailableList(QUIBClient& facade, const AvailableListOptions& options, std::ostream& out) {
  // A given name changes what is listed and which facade operation is called: the releases of that
  // add-on with a name, the add-on objects without one.
  if (options.name) {
    // Releases of one add-on: internal add-ons are not filtered here (the command has already
    // warned that --show-internal is ignored).
    return RenderListed(facade.GetAvailableAddons({.AddonName = *options.name}), RenderAvailableAddons, options.output,
                        out);
  }
  auto addons = facade.GetAddonObjects();
  if (!addons) return addons.error();
  // show_internal goes to the renderer and not to the query, so hiding internal add-ons is a
  // matter of output alone.
  RenderAddonObjects(*addons, options.output, options.show_internal, out);
  return base::Ok();
}

// Looks the release up by add-on name and version. The marshaling text is built before the
// look-up, as an argument: for the name foo it is "error marshaling the available add-on foo".
base::Error AvailableGet(QUIBClient& facade, const AvailableGetOptions& options, std::ostream& out) {
  return ShowAvailableRelease(facade, {.Name = options.name, .Version = options.version, .AddonReleaseName = ""},
                              options.values_schema, options.values_config_file_output,
                              base::Sprintf("error marshaling the available add-on %s", options.name),
                              "exporting package default values", out);
}

// ---- install ----

base::Error InstallGet(QUIBClient& facade, const InstallGetOptions& options, std::ostream& out) {
  // Decided once and used for both the query and the write, so the values are asked for exactly
  // when a file is to be written.
  const bool do_export = !options.values_config_file_output.empty();
  auto described = facade.DescribeInstalledAddon({.Name = options.name,
                                                  .ClusterName = options.cluster_name,
                                                  .Namespace = options.namespace_,
                                                  .ExportConfigValues = do_export});
  if (!described) return described.error();
  if (base::Error err = PrintResource(apis::v1alpha1::ToJSON(described->cluster_addon), out)) {
    return base::Wrapf(err, "error marshaling the installed add-on %s of the cluster %s", options.name,
                       options.cluster_name);
  }
  if (!do_export) return base::Ok();
  // Comes after the object is printed, so an error returned from here can follow complete output
  // on out.
  if (base::Error err = WriteValuesJSON(described->values, options.values_config_file_output)) {
    return base::Wrapf(err, "error storing config values for the addon %s of the cluster %s", options.name,
                       options.cluster_name);
  }
  return base::Ok();
}

base::Error InstallList(QUIBClient& facade, const InstallListOptions& options, std::ostream& out) {
  // The flag and the output format wide are two spellings of one request; from here on the code
  // tests this value alone.
  const bool wide = options.wide || options.output == kWideOutput;
  // The wide columns are a table's; JSON and YAML keep their one record form.
  if (wide && IsObjectFormat(options.output)) {
    // With --wide --output json the command ends here, before the facade is asked for anything.
    // With --output json alone wide is false and the list goes on.
    return base::Errorf("--wide shows a table and cannot be combined with --output %s", options.output);
  }
  // Pending entries are requested for the wide table alone. The same flag goes to the renderer
  // below, so query and columns have to change together.
  auto installed = facade.GetInstalledAddons(
      {.ClusterName = options.cluster_name, .Namespace = options.namespace_, .IncludePending = wide});
  if (!installed) return installed.error();
  RenderInstalledAddons(*installed, options.output, options.show_internal, out, wide);
  return base::Ok();
}

base::Error InstallDelete(QUIBClient& facade, const InstallDeleteOptions& options) {
  return facade.DeleteAddon({.AddonName = options.name,
                             .ClusterName = options.cluster_name,
                             .Namespace = options.namespace_,
                             .SkipPrompt = options.yes});
}

// Gathers one request from three groups of options: the command's own, options.release and
// options.wait. Designated initialisers must follow the order in which the fields are declared, so
// a new field has to go in at its declared place; one left out takes its default.
base::Error InstallCreate(QUIBClient& facade, const InstallCreateOptions& options) {
  return facade.InstallAddon({.AddonName = options.name,
                              .ClusterName = options.cluster_name,
                              .Namespace = options.release.namespace_,
                              .ConfigFile = options.release.values_config_file,
                              .Version = options.release.version,
                              .AddonReleaseName = options.release.addon_release_name,
                              .SkipPrompt = options.yes,
                              .WaitTimeout = options.wait.limit,
                              .StrictValues = options.strict_values});
}

// The facade gets the address of the caller's stream when a diff is asked for and null otherwise.
// The stream belongs to the caller and has to stay valid until UpdateAddon returns.
base::Error InstallUpdate(QUIBClient& facade, const InstallUpdateOptions& options, std::ostream& out) {
  return facade.UpdateAddon({.AddonName = options.name,
                             .ClusterName = options.cluster_name,
                             .Namespace = options.release.namespace_,
                             .ConfigFile = options.release.values_config_file,
                             .Version = options.release.version,
                             .AddonReleaseName = options.release.addon_release_name,
                             .SkipPrompt = options.yes,
                             .Force = options.force,
                             .WaitTimeout = options.wait.limit,
                             .StrictValues = options.strict_values,
                             .DiffOut = options.diff ? &out : nullptr});
}

// Two namespaces are in play: PkgiNamespace goes with the existing package install that
// options.name refers to, while Namespace comes from the release options. The add-on has a name
// option of its own.
base::Error InstallMigrate(QUIBClient& facade, const InstallMigrateOptions& options) {
  return facade.MigratePkgi({.PkgiName = options.name,
                             .PkgiNamespace = options.existing_package_install_namespace,
                             .AddonName = options.addon_name,
                             .Version = options.release.version,
                             .AddonReleaseName = options.release.addon_release_name,
                             .ClusterName = options.cluster_name,
                             .Namespace = options.release.namespace_,
                             .ConfigFile = options.release.values_config_file,
                             .SkipPrompt = options.yes,
                             .WaitTimeout = options.wait.limit});
}

// ---- available-releases ----

base::Error AvailableReleasesList(QUIBClient& facade, const AvailableReleasesListOptions& options, std::ostream& out) {
  // Makes the same query as AvailableList with a name and differs in the renderer, so a change to
  // what GetAvailableAddons returns reaches both commands.
  return RenderListed(facade.GetAvailableAddons({.AddonName = options.addon_name}), RenderAvailableReleases,
                      options.output, out);
}

// Looks the release up by its own name, where AvailableGet uses add-on name and version. After
// that both follow the same path, so the schema and export options behave alike.
base::Error AvailableReleasesGet(QUIBClient& facade, const AvailableReleasesGetOptions& options, std::ostream& out) {
  return ShowAvailableRelease(facade, {.Name = "", .Version = "", .AddonReleaseName = options.name},
                              options.values_schema, options.values_config_file_output,
                              base::Sprintf("error marshaling the available add-on release %s", options.name),
                              "writing default values", out);
}

}  // namespace addon::commands::dispatch
