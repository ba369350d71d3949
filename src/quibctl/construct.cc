// Building a facade: logging set-up, local configuration services, the shared client
// configuration and the addon client.
#include <utility>

#include "base/format.h"
#include "log/clilog.h"
#include "log/file_append.h"
#include "log/library_logger.h"
#include "log/logger.h"
#include "quibctl/quibctl.h"

namespace addon::quibctl {

// Sets up the process-wide logger, so a second call in the same process changes logging for
// facades that already exist.
base::Error configureLogging(const std::string& log_file, bool quiet, int32_t verbosity, const log::Channel& channel) {
  log::clilog::Configure(verbosity, log_file, quiet);
  // With no file name the setter is skipped, as it is for an unset channel below, so these two
  // lines do not undo what an earlier call set.
  if (!log_file.empty()) log::SetFile(log_file);
  if (channel) log::SetChannel(channel);
  log::QuietMode(quiet);
  log::SetVerbosity(verbosity);
  // A write error is remembered until cleared. One left by an earlier facade would make
  // entriesWritten stop the next operation, or finishAuditLog turn its success into a failure.
  log::ClearWriteError();
  // The cluster client and the transport log through the operations logger directly, so no
  // library here takes a separate diagnostics logger; the library logger shares the process
  // logger's threshold and destinations for any that does.
  (void)log::GetLibraryLogger();
  // The log file may be the only record of what the command does: one that cannot be written
  // fails the command before it sends anything, rather than at its first entry.
  return log_file.empty() ? base::Ok() : log::PrepareLogFile(log_file);
}

namespace clientcreator {

// Builds the local services in turn and stops at the first that fails, wrapping its error with the
// step's name. The two unnamed parameters have no influence on the result.
base::Result<Clients> CreateAllClients(const std::string& config_dir,
                                       const std::shared_ptr<RegionManagerFactory>& /*region_manager_factory*/,
                                       const std::string& /*settings_file*/,
                                       localconfig::quibconfigreaderwriter::StorePtr store) {
  localconfig::quibconfigpaths::Client paths = localconfig::quibconfigpaths::New(config_dir);

  // A store that was handed in is used as it is; a null one, which is what New passes, makes the
  // settings client set up its own.
  base::Result<localconfig::quibconfigreaderwriter::Client> settings =
      store ? localconfig::quibconfigreaderwriter::NewWithReaderWriter(std::move(store))
            : localconfig::quibconfigreaderwriter::New("");
  if (!settings) return base::Fail(base::Wrap(settings.error(), "unable to create quib config Client"));

  ClusterManagementClient cluster_management{settings->ClusterConfigClient()};
  // Checked here because the cluster configuration client is a plain pointer-like value: a null
  // one would otherwise show only when first used.
  if (!cluster_management.configClient) {
    return base::Fail(base::Wrap(base::Error("no cluster configuration client"),
                                 "unable to initialize clusterctl client with config path"));
  }

  base::Result<localconfig::features::Client> features = localconfig::features::New(config_dir, "");
  if (!features) return base::Fail(base::Wrap(features.error(), "failed to create features client"));

  base::Result<hostconfig::SharedClientConfig> client_config = hostconfig::GetClientConfig();
  if (!client_config) return base::Fail(base::Wrap(client_config.error(), "failed to get client config"));

  // The locals are moved into the result, so nothing may read them after this statement.
  return Clients{std::move(cluster_management), std::move(*settings), std::move(*features), std::move(paths),
                 std::move(*client_config)};
}

}  // namespace clientcreator

// Assembles the facade in a fixed order: logging, local services, addon client, settings store,
// then the parts. Logging comes first so that the later steps already write to the chosen
// destinations; each failure returns before a facade exists.
base::Result<std::unique_ptr<QUIBClient>> New(const FacadeOptions& options) {
  if (base::Error err = configureLogging(options.LogFile, options.Quiet, options.Verbosity, options.ProgressChannel)) {
    return base::Fail(err);
  }

  // Tested before CreateAllClients, which derives its paths from this directory.
  if (options.ConfigDir.empty()) {
    return base::Fail(
        base::Error("config directory cannot be empty. Please provide config directory when creating quibctl client"));
  }

  base::Result<clientcreator::Clients> clients = clientcreator::CreateAllClients(
      options.ConfigDir, options.CustomizerOptions.RegionManagerFactory, options.SettingsFile, nullptr);
  if (!clients) return base::Fail(clients.error());

  // Stays unset when no kubeconfig path is given; a KubeContext without a path is then not passed
  // to the addon client.
  std::optional<client::ClusterKubeConfig> kube_config;
  if (!options.KubeconfigPath.empty()) {
    kube_config = client::ClusterKubeConfig{options.KubeconfigPath, options.KubeContext};
  }

  // A factory supplied by the caller, for instance in a test, takes precedence over the default
  // one.
  std::shared_ptr<clusterclient::ClusterClientFactory> factory = options.ClusterClientFactory;
  if (!factory) factory = clusterclient::NewClusterClientFactory();

  client::QuibClientOptions client_options;
  // Copied rather than moved, because clients->settingsClient is read again below when the parts
  // are filled; the same holds for pathsClient.
  client_options.readerwriterConfigClient = clients->settingsClient;
  client_options.quibConfigDir = options.ConfigDir;
  // The same constant that the function returned by restoreAfterSettingTimeout goes back to.
  client_options.timeout = kDefaultClientTimeout;
  client_options.featuresClient = clients->featuresClient;
  client_options.quibConfigPathsClient = clients->pathsClient;
  client_options.clusterKubeConfig = kube_config;
  // Copied here and moved into the parts later, so the addon client and the facade share one
  // factory.
  client_options.clusterClientFactory = factory;
  client_options.waitObserver = options.WaitProgress;
  client_options.dryRun = options.DryRun;
  // Log lines written during a wait start on a clean line, not behind its live progress line.
  log::ProcessWriter().SetBeforeConsoleWrite(
      options.WaitProgress ? std::function<void()>([progress = options.WaitProgress] { progress->ClearLine(); })
                           : std::function<void()>());
  // Consumes client_options, so every option has to be set above this line.
  client::QuibClient addon_client = client::QuibClient::New(std::move(client_options));

  // The store is taken from the finished client, so the one initialized below is the one the
  // client works with. A null store has to be caught first, since Init is called through it.
  localconfig::quibconfigreaderwriter::StorePtr store = addon_client.QUIBConfigReaderWriter();
  if (!store) {
    return base::Fail(base::Wrap(base::Error("the addon client has no settings store"),
                                 "unable to initialize the QUIB config reader writer"));
  }
  if (base::Error err = store->Init("")) {
    return base::Fail(base::Wrap(err, "unable to initialize the QUIB config reader writer"));
  }

  quibctl::Parts parts;
  parts.kubeconfig = options.KubeconfigPath;
  parts.kubecontext = options.KubeContext;
  parts.configDir = options.ConfigDir;
  parts.appConfig = AppConfig{options.ConfigDir, options.CustomizerOptions, options.SettingsFile};
  // addon_client is empty of use after this move; the store fetched from it above had to be
  // initialized before.
  parts.quibClient = std::move(addon_client);
  parts.quibConfigPathsClient = clients->pathsClient;
  parts.quibConfigReaderWriter = clients->settingsClient.QUIBConfigReaderWriter();
  parts.clusterClientFactory = std::move(factory);
  // Either stream may be null: In() then reads from std::cin and Err() writes to the logger's
  // error stream.
  parts.in = options.Stdin;
  parts.err = options.Stderr;
  // The facade keeps only whether a dry run was asked for; the DryRun option itself went to the
  // addon client above.
  parts.dryRun = options.DryRun != nullptr;
  return std::unique_ptr<QUIBClient>(std::make_unique<quibctl>(std::move(parts)));
}

// Requires a kubeconfig path but not a context name. A path alone is accepted with an empty
// KubeContext; a context name alone is refused, and so is a context without cluster_opts, which
// leaves both strings empty.
base::Result<FacadeOptions> FacadeOptionsFromContext(const hostconfig::Context& context) {
  std::string path;
  std::string kube_context;
  if (context.cluster_opts) {
    path = context.cluster_opts->path;
    kube_context = context.cluster_opts->context;
  }
  if (path.empty()) {
    std::string where = "the plenx configuration file";
    // Looking up the configuration file's path only makes the message more helpful; if that fails,
    // the general wording stays and the original complaint is still the one reported.
    if (base::Result<std::string> config_path = hostconfig::ClientConfigPath(); config_path && !config_path->empty()) {
      where += " " + *config_path;
    }
    return base::Fail(base::Errorf(
        "the active context %q names no kubeconfig file%s, so the management cluster cannot be reached; set "
        "\"path\" (the kubeconfig file) and \"context\" (the kubeconfig context) under the context's "
        "\"clusterOpts\" in %s, or make current a context that names them",
        context.name, kube_context.empty() ? " and no kubeconfig context" : "", where));
  }
  // Fills in the connection fields alone. New refuses an empty ConfigDir, so the caller has to see
  // to that field before passing the options on.
  FacadeOptions options;
  options.KubeconfigPath = std::move(path);
  options.KubeContext = std::move(kube_context);
  return options;
}

}  // namespace addon::quibctl
