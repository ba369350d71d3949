// Building a facade: logging set-up, the shared configuration, the kubeconfig selection.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/files.h"
#include "log/clilog.h"
#include "test_util.h"

namespace addon::quibctl {
namespace {

using testing::Exists;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Builds facades through New and checks what construction leaves behind: the settings of the
// process-wide log writer, the log file on disk, the error of a failed step and the management
// cluster selected. Except where an empty config directory is the point, the tests start from
// Options(), which names just a directory below the scratch directory, and add the fields under
// test. The writer outlives a facade, so the fixture resets it around each test. The last test
// needs no fixture: it checks how a saved context becomes the options that New takes.
class ConstructTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The shared configuration files (and their locks) of this test only.
    env_.Set("DORVIK_CONFIG", dir_.File("dorvik/config.yaml"));
    env_.Set("DORVIK_CONFIG_NEXT_GEN", dir_.File("dorvik/config-ng.yaml"));
    env_.Set("DORVIK_CONFIG_METADATA", dir_.File("dorvik/.config-metadata.yaml"));
    env_.Set("HOME", dir_.path());
  }
  // GoogleTest calls this before the members are destroyed, so the writer is configured with an
  // empty file name while the scratch directory still exists.
  void TearDown() override { log::clilog::Configure(0, "", false); }

  FacadeOptions Options() const {
    FacadeOptions o;
    o.ConfigDir = dir_.File("quib");
    return o;
  }

  // Declared first and so destroyed last: the writer goes back to its start-up state after env_
  // and dir_ are gone, and before the err stream it points to is destroyed.
  testing::LoggerState log_;
  testing::ScratchDir dir_;
  testing::ScopedEnv env_;
};

TEST_F(ConstructTest, EmptyConfigDirFailsWithLoggingAlreadySetUp) {
  FacadeOptions o;
  o.LogFile = dir_.File("ops.log");
  o.Verbosity = 3;
  // ConfigDir is left empty. The log file and verbosity must be applied before that check, or the
  // failure could not be logged where the user asked.
  auto facade = New(o);
  ASSERT_FALSE(facade);
  EXPECT_EQ(facade.error().Text(),
            "config directory cannot be empty. Please provide config directory when creating quibctl client");
  EXPECT_EQ(log::ProcessWriter().log_file(), o.LogFile);
  EXPECT_EQ(log::ProcessWriter().verbosity(), 3);
  EXPECT_FALSE(log::ProcessWriter().quiet());
  // The console notices opened the log file for appending.
  EXPECT_TRUE(Exists(o.LogFile));
}

// The log file receives request URLs, names and server messages: it is the user's alone, and
// one that cannot be opened fails the command before anything is sent, in Go's words.
TEST_F(ConstructTest, LogFileIsPrivateAndMustOpen) {
  FacadeOptions o = Options();
  o.LogFile = dir_.File("missing/ops.log");
  auto facade = New(o);
  ASSERT_FALSE(facade);
  EXPECT_EQ(facade.error().Text(), "open " + o.LogFile + ": no such file or directory");
  EXPECT_FALSE(Exists(dir_.File("missing")));

  o.LogFile = dir_.Write("ops.log", "earlier\n");
  ASSERT_FALSE(base::MkdirAll(dir_.File("fresh"), 0700));
  FacadeOptions fresh = Options();
  fresh.LogFile = dir_.File("fresh/ops.log");
  // With a mask of 0 the mode given at creation shows unchanged. A mask of 077 would turn 0666
  // into 0600 and hide a wrong mode. The mask belongs to the whole process, hence the restore
  // right after the two calls.
  const mode_t mask = ::umask(0);
  // The mode passed to open counts only for a new file, so an existing 0644 file has to be
  // narrowed to 0600 separately.
  ASSERT_EQ(::chmod(o.LogFile.c_str(), 0644), 0);
  auto existing = New(o);
  auto created = New(fresh);
  ::umask(mask);
  ASSERT_TRUE(existing) << existing.error().Text();
  ASSERT_TRUE(created) << created.error().Text();
  for (const std::string& path : {o.LogFile, fresh.LogFile}) {
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
    // 07777 drops the file type bits and keeps setuid, setgid and sticky, which must be clear too.
    EXPECT_EQ(st.st_mode & 07777, 0600u) << path;
  }
  // The old line survives, so the file is appended to and not truncated.
  EXPECT_THAT(*testing::Slurp(o.LogFile), StartsWith("earlier\n"));
}

TEST_F(ConstructTest, VerbosityBecomesTheConsoleThreshold) {
  FacadeOptions o = Options();
  o.Verbosity = 4;
  auto facade = New(o);
  ASSERT_TRUE(facade) << facade.error().Text();
  log::V(4).Infof("shown at 4");
  log::V(5).Infof("hidden at 5");
  // A message passes when its level is at most the verbosity: 4 passes, 5 does not. The console
  // line has no header, unlike the one in the log file.
  EXPECT_EQ(log_.err.str(), "shown at 4\n");
  EXPECT_EQ(log::ProcessWriter().log_file(), "");  // no --log-file, no log file
}

TEST_F(ConstructTest, QuietSilencesTheConsoleButNotTheLogFile) {
  FacadeOptions o = Options();
  o.Quiet = true;
  o.LogFile = dir_.File("ops.log");
  ASSERT_TRUE(New(o));
  log::Infof("to the file only");
  EXPECT_EQ(log_.err.str(), "");
  auto logged = testing::Slurp(o.LogFile);
  ASSERT_TRUE(logged);
  EXPECT_THAT(*logged, HasSubstr("] to the file only\n"));
}

TEST_F(ConstructTest, ProgressChannelReceivesLogMessages) {
  std::vector<std::string> messages;
  FacadeOptions o = Options();
  o.ProgressChannel = [&](std::string m) { messages.push_back(std::move(m)); };
  // The facade is a temporary and gone after this statement, yet the message still arrives: the
  // channel is held by the logger.
  ASSERT_TRUE(New(o));
  log::Infof("hello");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_THAT(messages[0], StartsWith(R"({"type":"log","data":{"message":"I)"));
}

TEST_F(ConstructTest, UnreadableSharedConfigurationFailsTheConstruction) {
  ASSERT_FALSE(base::MkdirAll(dir_.File("dorvik"), 0700));
  // The unclosed bracket makes the YAML invalid. The file has to exist for this failure: the other
  // tests leave it absent and New succeeds.
  dir_.Write("dorvik/config.yaml", "contexts: [\n");
  auto facade = New(Options());
  ASSERT_FALSE(facade);
  EXPECT_THAT(facade.error().Text(), StartsWith("failed to get client config: "));
}

TEST_F(ConstructTest, SettingsStoreIsFreshAndServesTheEnvironment) {
  // The setting name maps to the variable in upper case with dashes as underscores:
  // quibctl-test-setting reads QUIBCTL_TEST_SETTING.
  env_.Set("QUIBCTL_TEST_SETTING", "from-env");
  auto facade = New(Options());
  ASSERT_TRUE(facade) << facade.error().Text();
  auto* q = dynamic_cast<quibctl*>(facade->get());
  ASSERT_NE(q, nullptr);
  ASSERT_NE(q->QUIBConfigReaderWriter(), nullptr);
  auto value = q->QUIBConfigReaderWriter()->Get("quibctl-test-setting");
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, "from-env");
  EXPECT_EQ(q->configDir(), dir_.File("quib"));
  EXPECT_EQ(q->appConfig().QUIBConfigDir, dir_.File("quib"));
}

constexpr const char* kKubeconfig = R"(apiVersion: v1
kind: Config
clusters:
- name: mgmt-cluster
  cluster:
    server: https://127.0.0.1:1
contexts:
- name: mgmt-admin@mgmt
  context:
    cluster: mgmt-cluster
    user: admin
current-context: mgmt-admin@mgmt
users:
- name: admin
  user:
    token: secret
)";

TEST_F(ConstructTest, KubeconfigSelectionOnlyWithAPath) {
  std::string kubeconfig = dir_.Write("kubeconfig", kKubeconfig);
  FacadeOptions o = Options();
  o.KubeconfigPath = kubeconfig;
  o.KubeContext = "mgmt-admin@mgmt";
  auto facade = New(o);
  ASSERT_TRUE(facade) << facade.error().Text();
  auto region = (*facade)->GetCurrentRegionContext();
  ASSERT_TRUE(region) << region.error().Text();
  EXPECT_EQ(region->SourceFilePath, kubeconfig);
  EXPECT_EQ(region->ContextName, "mgmt-admin@mgmt");
  EXPECT_EQ(region->ClusterName, "mgmt-cluster");

  // A context name without a file selects nothing.
  o.KubeconfigPath = "";
  facade = New(o);
  ASSERT_TRUE(facade) << facade.error().Text();
  region = (*facade)->GetCurrentRegionContext();
  ASSERT_FALSE(region);
  EXPECT_EQ(region.error().Text(), "error while getting current management cluster context");
  // An empty namespace is looked up from the current management cluster, which fails here; a given
  // one is kept without that lookup.
  std::string ns;
  EXPECT_THAT((*facade)->SetNamespace(ns).Text(),
              StartsWith("unable to get current management cluster configuration: "));
  ns = "given";
  EXPECT_FALSE((*facade)->SetNamespace(ns));
  EXPECT_EQ(ns, "given");
}

TEST(FacadeOptionsFromContext, NeedsAKubeconfigFile) {
  hostconfig::Context context;
  context.name = "dev";
  auto options = FacadeOptionsFromContext(context);
  ASSERT_FALSE(options);
  EXPECT_THAT(options.error().Text(),
              StartsWith("the active context \"dev\" names no kubeconfig file and no kubeconfig context, so the "
                         "management cluster cannot be reached; set \"path\""));

  // A context name alone is still refused, with a shorter message than when both are absent. A
  // path alone is enough, as the next step shows, and leaves KubeContext empty.
  context.cluster_opts = hostconfig::ClusterServer{.endpoint = "", .path = "", .context = "admin@mgmt"};
  options = FacadeOptionsFromContext(context);
  ASSERT_FALSE(options);
  EXPECT_THAT(options.error().Text(),
              StartsWith("the active context \"dev\" names no kubeconfig file, so the management cluster"));

  context.cluster_opts = hostconfig::ClusterServer{.endpoint = "", .path = "/k/config", .context = ""};
  options = FacadeOptionsFromContext(context);
  ASSERT_TRUE(options);
  EXPECT_EQ(options->KubeconfigPath, "/k/config");
  EXPECT_EQ(options->KubeContext, "");

  context.cluster_opts->context = "admin@mgmt";
  options = FacadeOptionsFromContext(context);
  ASSERT_TRUE(options);
  EXPECT_EQ(options->KubeContext, "admin@mgmt");
  // Verbosity and ConfigDir do not come from the context. The caller has to fill ConfigDir, as New
  // refuses an empty one.
  EXPECT_EQ(options->Verbosity, 0);
  EXPECT_EQ(options->ConfigDir, "");
}

}  // namespace
}  // namespace addon::quibctl
