/*
 * Checks three linked things against a test API server: how a QuibClient picks its management
 * cluster from a kubeconfig and context, how a kubeconfig document is merged into a file, and how
 * a workload cluster's credentials travel from a secret into a file or a client. Tests seed
 * objects through the fixture, make the call, then read back the error text, the written file or
 * the calls recorded by factory_, which show the kubeconfig, context and options a cluster client
 * was asked for. Waiting is measured on the fixture's clock_, so polling limits can be asserted
 * without real delays.
 */
#include "client/access.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "base/files.h"
#include "client/quib_client.h"
#include "client_fixture.h"
#include "common/test_env.h"
#include "kube/kubeconfig.h"

namespace addon::client {
namespace {

using clienttest::ClientSuite;
using clienttest::Json;
using testenv::ScopedEnv;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A kubeconfig with one cluster, user and context, all named after name, pointing at server.
std::string SmallKubeconfig(const std::string& name, const std::string& server, bool set_current = true) {
  // The token is derived from the name as well, so the user entry of "wc1" carries "t-wc1" and a
  // test can tell whose entry ended up in a merged file.
  std::string text = "apiVersion: v1\nkind: Config\nclusters:\n- name: " + name +
                     "\n  cluster:\n    server: " + server + "\nusers:\n- name: " + name + "\n  user:\n    token: t-" +
                     name + "\ncontexts:\n- name: " + name + "\n  context:\n    cluster: " + name +
                     "\n    user: " + name + "\n";
  if (set_current) text += "current-context: " + name + "\n";
  return text;
}

// A file that does not load marks the test as failed but does not stop it: the caller gets an
// empty Config, so a following at() on a cluster name finds nothing there.
kube::Config ReadBack(const std::string& path) {
  auto config = kube::LoadKubeconfigFile(path);
  EXPECT_TRUE(config.has_value()) << config.error().Text();
  return config ? *config : kube::Config();
}

class AccessTest : public ClientSuite {
 protected:
  // Stores the kubeconfig of a workload cluster (pointing back at the test server, context
  // "<cluster>-admin@<cluster>") in its "<cluster>-kubeconfig" secret.
  void SeedWorkloadKubeconfigSecret(const std::string& cluster, const std::string& namespace_) {
    // The kubeconfig is first written as a file because that is how the server hands one out; its
    // text is then read again and stored in the secret. For "wc1" the file is
    // "wc1-secret-kubeconfig" and the secret "wc1-kubeconfig", with the document under the key
    // "value".
    testapiserver::KubeconfigOptions kc;
    kc.context = cluster + "-admin@" + cluster;
    kc.cluster = cluster;
    kc.user = cluster + "-admin";
    auto path = server().WriteKubeconfig(server().Path(cluster + "-secret-kubeconfig"), kc);
    // A failed ASSERT leaves only this helper, not the test that called it, so the test would go
    // on without the secret and fail later at its own checks.
    ASSERT_TRUE(path.has_value()) << path.error().Text();
    auto text = base::ReadFile(*path);
    ASSERT_TRUE(text.has_value());
    // Kubernetes carries the values under a Secret's data as base64, so the text has to be encoded
    // before it is seeded.
    Seed({{"apiVersion", "v1"},
          {"kind", "Secret"},
          {"metadata", {{"name", cluster + "-kubeconfig"}, {"namespace", namespace_}}},
          {"data", {{"value", testapiserver::Base64(*text)}}}});
  }
};

TEST_F(AccessTest, CurrentRegionContextFailures) {
  std::string missing = server().Path("no-such-kubeconfig");
  struct Case {
    std::optional<ClusterKubeConfig> kubeconfig;
    std::string want_prefix;
  };
  // The causes follow the order of the lookup: no kubeconfig given at all, a file that cannot be
  // loaded, and a file that loads but has no cluster for the named context.
  const Case cases[] = {
      {std::nullopt, "error while getting current management cluster context"},
      {ClusterKubeConfig{missing, "x"},
       "error while getting clustername from kubeconfig: failed to load kubeconfig file from \"" + missing + "\": "},
      {ClusterKubeConfig{kubeconfig(), "other-context"},
       "error while getting clustername from kubeconfig: unable to find cluster name from kubeconfig file: \"" +
           kubeconfig() + "\""},
  };
  for (const auto& c : cases) {
    QuibClientOptions options;
    options.clusterKubeConfig = c.kubeconfig;
    options.clusterClientFactory = factory_;
    QuibClient quib = QuibClient::New(options);
    auto region = quib.GetCurrentRegionContext();
    ASSERT_FALSE(region.has_value());
    // Only the start is compared, because the missing-file case ends in the loader's own words.
    // The check on getClusterClient below then uses the whole text as its tail.
    EXPECT_THAT(region.error().Text(), StartsWith(c.want_prefix));
    // Every cluster operation reports the same cause under its own words.
    auto client = quib.getClusterClient();
    ASSERT_FALSE(client.has_value());
    EXPECT_EQ(client.error().Text(), "cannot get current tessarch cluster context: " + region.error().Text());
  }
  // The context is resolved before a cluster client is asked for, so none of the three cases may
  // reach the factory.
  EXPECT_TRUE(factory_->calls.empty());
}

// The error of an operation that returns a value on success.
template <typename T>
base::Error ErrorOf(const base::Result<T>& result) {
  // Lets operations returning a value share a table with those returning a plain error. A success
  // becomes a default Error, which tests as false and so trips the ASSERT_TRUE on the case.
  return result ? base::Error() : result.error();
}

// Without a management cluster every public operation fails before any request, with its own
// step's words over the one cause.
TEST_F(AccessTest, EveryOperationNamesItsStepWhenThereIsNoManagementCluster) {
  QuibClientOptions options;
  options.clusterClientFactory = factory_;
  const QuibClient quib = QuibClient::New(options);  // the active context names no kubeconfig

  CreateAddonInstallOptions create;
  create.AddonName = "metrics";
  create.ClusterName = "wc1";
  create.Namespace = "ns1";
  UpdateAddonInstallOptions update;
  update.AddonName = "metrics";
  update.ClusterName = "wc1";
  update.Namespace = "ns1";
  InstalledAddonOptions remove;
  remove.AddonName = "metrics";
  remove.ClusterName = "wc1";
  remove.Namespace = "ns1";
  MigratePKGIOptions migrate;
  migrate.PkgiName = "pkgi";
  migrate.AddonName = "metrics";
  migrate.ClusterName = "wc1";

  struct Case {
    std::string step;
    base::Error got;
  };
  // The operations run here, while the table is being filled; the loop further down only compares
  // their errors. A new public operation needs a row with its own step text.
  const Case cases[] = {
      // Installation, update, deletion, migration.
      {"unable to get cluster client while installing addon metrics in the cluster wc1 under namespace ns1",
       quib.CreateAddonInstall(create)},
      {"unable to get cluster client while updating addon metrics in the cluster wc1 under namespace ns1",
       quib.UpdateAddonInstall(update)},
      {"unable to get cluster client while deleting addon metrics under namespace ns1",
       quib.DeleteInstalledAddon(remove)},
      {"when migrating installed pkgi pkgi to addon metrics for cluster wc1", quib.MigratePackageInstall(migrate)},
      {"unable to get cluster client while getting workload cluster credentials",
       ErrorOf(quib.GetWorkloadClusterCredentials({"wc1", "ns1", server().Path("never-written")}))},
      // Catalogue and status.
      {"when listing available addons", ErrorOf(quib.ListAvailableAddons({}))},
      {"when listing available addon objects", ErrorOf(quib.ListAddonObjects())},
      {"unable to get cluster client while getting the available addon metrics details",
       ErrorOf(quib.DescribeAvalAddon({"metrics", "v1", "", false}))},
      {"when listing installed addons for cluster wc1", ErrorOf(quib.ListInstalledAddons({"wc1", "ns1"}))},
      {"unable to get cluster client while getting the installed addon metrics for cluster wc1",
       ErrorOf(quib.DescribeInstalledAddon({"metrics", "wc1", "ns1", false}))},
      // Repositories and their installs.
      {"unable to get cluster client while registering add-on repository r under namespace " + clienttest::kPublic,
       quib.RegisterAddonRepository({"r", clienttest::kPublic, "f"})},
      {"unable to get cluster client while deleting AddonRepository r", quib.DeleteAddonRepository({"r"})},
      {"when listing addon repositories", ErrorOf(quib.ListAddonRepositories())},
      {"when getting addonRepository with name r", ErrorOf(quib.DescribeAddonRepository({"r"}))},
      {"unable to get cluster client while creating a new add-on repository install i",
       quib.CreateAddonRepoInstall({"i", "r"})},
      {"unable to get cluster client while deleting AddonRepositoryInstall i",
       quib.DeleteAddonRepositoryInstall({"i"})},
      {"when listing addon repository installs", ErrorOf(quib.ListInstalledAddonRepos())},
      {"unable to get cluster client while getting the installed addon repository",
       ErrorOf(quib.DescribeInstalledRepo({"i"}))},
      {"unable to get cluster client while resetting AddonRepositoryInstall i", quib.ResetRepositoryInstall({"i"})},
      {"unable to get cluster client while updating add-on repository install i",
       quib.UpdateRepositoryInstall({"i", "r"})},
  };
  // The texts are joined with ": " and compared whole. The listing case, for example, must read
  // "when listing available addons: cannot get current tessarch cluster context: error while
  // getting current management cluster context".
  const std::string cause =
      ": cannot get current tessarch cluster context: error while getting current management cluster context";
  for (const Case& c : cases) {
    ASSERT_TRUE(c.got) << c.step;
    EXPECT_EQ(c.got.Text(), c.step + cause);
  }
  EXPECT_TRUE(factory_->calls.empty());
  EXPECT_EQ(Requests("*"), 0);
  // The credentials call above was given this path, and a failure must not leave a file behind,
  // not even an empty one.
  EXPECT_FALSE(base::PathExists(server().Path("never-written")));
}

TEST_F(AccessTest, EmptyContextUsesTheFilesCurrentContextAndIsPassedOnEmpty) {
  QuibClient quib = NewQuibClient(ClusterKubeConfig{kubeconfig(), ""});
  auto region = quib.GetCurrentRegionContext();
  ASSERT_TRUE(region.has_value()) << region.error().Text();
  // The cluster name is resolved through the file's current context, yet the context name itself
  // stays empty and IsCurrentContext stays false. Callers cannot read the resolved context's name
  // from this result.
  EXPECT_EQ(region->ClusterName, "apiserver-test");
  EXPECT_EQ(region->ContextName, "");
  EXPECT_EQ(region->SourceFilePath, kubeconfig());
  EXPECT_EQ(region->Status, "");
  EXPECT_FALSE(region->IsCurrentContext);

  auto client = quib.getClusterClient();
  ASSERT_TRUE(client.has_value()) << client.error().Text();
  ASSERT_EQ(factory_->calls.size(), 1u);
  const auto& call = factory_->calls[0];
  EXPECT_EQ(call.kubeconfig_path, kubeconfig());
  EXPECT_EQ(call.context, "");
  // These are the values for a management cluster when ConfigureTimeout was not called: one
  // attempt per 1000 ms, giving up after 3000 ms, and no operation timeout. The workload client
  // test below expects a different set.
  EXPECT_EQ(call.options.poller, nullptr);
  EXPECT_EQ(call.options.get_client_interval.count(), 1000);
  EXPECT_EQ(call.options.get_client_timeout.count(), 3000);
  EXPECT_EQ(call.options.operation_timeout.count(), 0);
  // The client talks to the server of the file's current context.
  EXPECT_TRUE((*client)->ListClusters("").has_value());
}

TEST_F(AccessTest, UnreachableManagementClusterFailsWithoutWaitingForReal) {
  // The address is on the local host, at a port where no server is expected, so each attempt
  // should fail quickly and only the polling sleeps count.
  std::string path = WriteFile("unreachable-kubeconfig", SmallKubeconfig("down", "https://127.0.0.1:1"));
  QuibClient quib = NewQuibClient(ClusterKubeConfig{path, "down"});
  auto client = quib.getClusterClient();
  ASSERT_FALSE(client.has_value());
  EXPECT_THAT(client.error().Text(), StartsWith("unable to get cluster client: "));
  // Asked once a second for three seconds, on the fake clock.
  EXPECT_GE(clock_.slept().count(), 2000);
  // With a 1000 ms interval and a 3000 ms limit, both two and three sleeps pass, so the test does
  // not fix whether a last attempt is made right at the limit.
  EXPECT_LE(clock_.slept().count(), 3000);
}

TEST_F(AccessTest, MergeIntoMissingFileWritesTheDocumentUnchanged) {
  std::string path = server().Path("merge-missing/config");
  // The parent directory is removed too, so the merge has to create it along with the file.
  std::filesystem::remove_all(server().Path("merge-missing"));
  // MergeKubeConfigWithoutSwitchContext returns an Error that tests as true on failure, hence
  // ASSERT_FALSE for success here and in the tests below.
  ASSERT_FALSE(MergeKubeConfigWithoutSwitchContext(SmallKubeconfig("wc1", "https://wc1:6443"), path));
  kube::Config got = ReadBack(path);
  // Without a file there is no current context to keep, so the document's own one is taken over.
  // This is the one situation in these tests where merging sets it.
  EXPECT_EQ(got.current_context, "wc1");
  ASSERT_EQ(got.contexts.count("wc1"), 1u);
  EXPECT_EQ(got.clusters.at("wc1").server, "https://wc1:6443");
  EXPECT_EQ(got.auth_infos.at("wc1").token, "t-wc1");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask drops the file type bits of st_mode. The file holds a token, so nobody but its owner
  // may have access.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(AccessTest, MergeIntoExistingFileKeepsItsCurrentContextAndReplacesSameNames) {
  // The file: contexts "mine" (current) and "wc1" (old server); the document brings a new "wc1"
  // and names itself current.
  std::string existing = SmallKubeconfig("mine", "https://mine:6443");
  std::string path = WriteFile("merge-existing", existing);
  {
    // Builds the two-context starting file. The current context is set again after MergeOverwrite,
    // so the starting state does not depend on which of the two that call keeps.
    kube::Config config = ReadBack(path);
    kube::Config old_wc1 = *kube::LoadKubeconfig(SmallKubeconfig("wc1", "https://old-wc1:6443"));
    kube::MergeOverwrite(config, old_wc1);
    config.current_context = "mine";
    ASSERT_FALSE(kube::WriteKubeconfigFile(config, path));
  }
  ASSERT_FALSE(MergeKubeConfigWithoutSwitchContext(SmallKubeconfig("wc1", "https://new-wc1:6443"), path));
  kube::Config got = ReadBack(path);
  EXPECT_EQ(got.current_context, "mine");
  EXPECT_EQ(got.clusters.at("wc1").server, "https://new-wc1:6443");
  EXPECT_EQ(got.clusters.at("mine").server, "https://mine:6443");
  // Two entries, not three: the new "wc1" replaced the old one under the same name instead of
  // being added next to it.
  EXPECT_EQ(got.contexts.size(), 2u);
  EXPECT_EQ(got.auth_infos.size(), 2u);
}

TEST_F(AccessTest, MergeIntoEmptyFileLeavesNoCurrentContext) {
  // An empty file counts as an existing kubeconfig whose current context is empty, and that
  // emptiness is kept. With a missing file the same document would leave "wc1" as the current
  // context.
  std::string path = WriteFile("merge-empty", "");
  ASSERT_FALSE(MergeKubeConfigWithoutSwitchContext(SmallKubeconfig("wc1", "https://wc1:6443"), path));
  kube::Config got = ReadBack(path);
  EXPECT_EQ(got.current_context, "");
  EXPECT_EQ(got.contexts.count("wc1"), 1u);
  EXPECT_EQ(got.clusters.at("wc1").server, "https://wc1:6443");
}

TEST_F(AccessTest, MergeWithoutPathUsesTheDefaultKubeconfigFile) {
  std::string path = server().Path("default-kubeconfig");
  // With the file gone, the rule for missing files applies, which is why the current context is
  // "wc1" at the end.
  std::filesystem::remove(path);
  ScopedEnv env("KUBECONFIG", path);
  EXPECT_EQ(getDefaultKubeConfigFile(), path);
  ASSERT_FALSE(MergeKubeConfigWithoutSwitchContext(SmallKubeconfig("wc1", "https://wc1:6443"), ""));
  EXPECT_EQ(ReadBack(path).current_context, "wc1");
}

TEST_F(AccessTest, MergeRejectsABrokenDocumentAndLeavesTheFileAlone) {
  std::string path = WriteFile("merge-broken", SmallKubeconfig("mine", "https://mine:6443"));
  // The bracket is never closed, so the document is not valid YAML. It has to be rejected before
  // the target is written, which the last check confirms.
  base::Error err = MergeKubeConfigWithoutSwitchContext("clusters: [unclosed", path);
  ASSERT_TRUE(err);
  EXPECT_THAT(err.Text(), StartsWith("unable to load kubeconfig: "));
  EXPECT_EQ(ReadBack(path).current_context, "mine");
}

TEST_F(AccessTest, FindClusterByNameAndNamespace) {
  // The seeds cover one name in two namespaces, one unique name, and "wc1-extra", which shares a
  // prefix with "wc1".
  SeedCluster("wc1", "ns1");
  SeedCluster("wc1", "ns2");
  SeedCluster("wc2", "ns1");
  SeedCluster("wc1-extra", "ns1");
  auto client = Connect();
  ASSERT_NE(client, nullptr);

  auto ambiguous = findCluster(*client, "wc1", "");
  ASSERT_FALSE(ambiguous.has_value());
  EXPECT_EQ(ambiguous.error().Text(), "found multiple clusters with name wc1, please specify a namespace");

  auto in_ns2 = findCluster(*client, "wc1", "ns2");
  ASSERT_TRUE(in_ns2.has_value()) << in_ns2.error().Text();
  EXPECT_EQ(in_ns2->metadata.namespace_, "ns2");

  auto unique = findCluster(*client, "wc2", "");
  ASSERT_TRUE(unique.has_value()) << unique.error().Text();
  EXPECT_EQ(unique->metadata.name, "wc2");

  // "wc" is a prefix of all three clusters in ns1, so not finding it shows that names are compared
  // whole.
  auto missing = findCluster(*client, "wc", "ns1");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().Text(), "cluster wc not found");
}

TEST_F(AccessTest, InputFileContentAndMissingFileMessage) {
  std::string path = WriteFile("input.yaml", "a: 1\n");
  auto content = GetContentFromInputFile(path);
  ASSERT_TRUE(content.has_value());
  EXPECT_EQ(*content, "a: 1\n");

  std::string missing = server().Path("missing.yaml");
  auto failed = GetContentFromInputFile(missing);
  ASSERT_FALSE(failed.has_value());
  // The doubled colon belongs to the text as it is produced; the comparison is exact, so changing
  // it in either place breaks the test.
  EXPECT_EQ(failed.error().Text(),
            "error while reading input file " + missing + " : : open " + missing + ": no such file or directory");
}

TEST_F(AccessTest, WorkloadClusterCredentialsAreMergedIntoTheExportFile) {
  SeedWorkloadKubeconfigSecret("wc1", "ns1");
  std::string export_file = WriteFile("exported", SmallKubeconfig("mine", "https://mine:6443"));
  QuibClient quib = NewQuibClient();
  // Empty namespace: the context's namespace (ns1).
  auto got = quib.GetWorkloadClusterCredentials({"wc1", "", export_file});
  ASSERT_TRUE(got.has_value()) << got.error().Text();
  // The pair holds the context name to use and the file it was merged into. The caller needs the
  // name because the file's current context stays "mine".
  EXPECT_EQ(got->first, "wc1-admin@wc1");
  EXPECT_EQ(got->second, export_file);
  kube::Config merged = ReadBack(export_file);
  EXPECT_EQ(merged.current_context, "mine");
  EXPECT_EQ(merged.contexts.count("wc1-admin@wc1"), 1u);
  EXPECT_EQ(merged.clusters.at("wc1").server, server().url());
}

TEST_F(AccessTest, MissingKubeconfigSecretFailsAfterTheShortPoll) {
  // The secret exists under the right name but in ns2, while the call asks for ns1, so a lookup
  // that ignored the namespace would wrongly succeed.
  SeedWorkloadKubeconfigSecret("wc1", "ns2");
  auto client = Connect();
  ASSERT_NE(client, nullptr);
  // slept() is a running total that connecting may already have raised, so only the difference
  // from here on is held against the 3000 ms limit.
  auto before = clock_.slept();
  auto got = GetWorkloadClusterCredentialsWithClusterClient(*client, {"wc1", "ns1", server().Path("never-written")});
  ASSERT_FALSE(got.has_value());
  EXPECT_THAT(got.error().Text(),
              StartsWith("unable to get cluster kubeconfig. Make sure the cluster name and namespace is correct: "));
  EXPECT_LE((clock_.slept() - before).count(), 3000);
  EXPECT_FALSE(base::PathExists(server().Path("never-written")));
}

TEST_F(AccessTest, WorkloadClusterClientOwnsAPrivateTemporaryKubeconfig) {
  SeedWorkloadKubeconfigSecret("wc1", "ns1");
  std::string tmp = server().Path("tmp-ok");
  ASSERT_FALSE(base::MkdirAll(tmp, 0700));
  // Points temporary files at a directory of this test's own, so the location of the kubeconfig
  // can be checked.
  ScopedEnv env("TMPDIR", tmp);

  QuibClient quib = NewQuibClient();
  quib.ConfigureTimeout(std::chrono::milliseconds(12000));
  // Declared outside the block because the path is needed after the client that owned the file is
  // gone.
  std::string path;
  {
    auto workload = quib.getWorkloadClusterClient("wc1", "ns1");
    ASSERT_TRUE(workload.has_value()) << workload.error().Text();
    path = workload->kubeconfig_path();
    EXPECT_EQ(base::DirName(path), tmp);
    EXPECT_THAT(path.substr(tmp.size() + 1), StartsWith("workload-kubeconfig"));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    kube::Config written = ReadBack(path);
    // The temporary file names no current context, so the factory has to be given "wc1-admin@wc1"
    // explicitly, as checked on the second call below.
    EXPECT_EQ(written.current_context, "");
    EXPECT_EQ(written.contexts.count("wc1-admin@wc1"), 1u);

    ASSERT_EQ(factory_->calls.size(), 2u);  // management cluster, then workload cluster
    const auto& call = factory_->calls[1];
    EXPECT_EQ(call.kubeconfig_path, path);
    EXPECT_EQ(call.context, "wc1-admin@wc1");
    // Unlike the management cluster's 1000 and 3000, no retry interval or limit is passed for the
    // workload cluster; only the 12000 ms from ConfigureTimeout arrives.
    EXPECT_EQ(call.options.get_client_interval.count(), 0);
    EXPECT_EQ(call.options.get_client_timeout.count(), 0);
    EXPECT_EQ(call.options.operation_timeout.count(), 12000);
    EXPECT_TRUE(workload->client().ListClusters("").has_value());

    // Moving the client moves the file's ownership with it.
    WorkloadClusterClient moved = std::move(*workload);
    EXPECT_EQ(moved.kubeconfig_path(), path);
    EXPECT_TRUE(base::PathExists(path));
  }
  // Both the moved-to client and the one it was moved from have ended with the block, and the file
  // goes with them.
  EXPECT_FALSE(base::PathExists(path));
}

TEST_F(AccessTest, FailedWorkloadClusterClientLeavesNoCredentialsFile) {
  std::string tmp = server().Path("tmp-fail");
  ASSERT_FALSE(base::MkdirAll(tmp, 0700));
  ScopedEnv env("TMPDIR", tmp);
  QuibClient quib = NewQuibClient();
  auto workload = quib.getWorkloadClusterClient("wc9", "ns1");
  ASSERT_FALSE(workload.has_value());
  EXPECT_THAT(workload.error().Text(),
              StartsWith("unable to get workload cluster credentials: unable to get cluster kubeconfig. Make sure the "
                         "cluster name and namespace is correct: "));
  // No secret was seeded for "wc9", so fetching the credentials fails, and the directory must hold
  // no leftover temporary file afterwards.
  EXPECT_TRUE(std::filesystem::is_empty(tmp));
}

TEST_F(AccessTest, RegionContextJSONKeys) {
  RegionContext region{"mgmt", "ctx", "/k", "", false};
  auto text = codec::EncodeJSON(ToJSON(region));
  ASSERT_TRUE(text.has_value());
  // The whole text is compared, which fixes the key names and their order, and shows that an empty
  // status is written out instead of being dropped.
  EXPECT_EQ(*text, R"({"name":"mgmt","context":"ctx","file":"/k","status":"","isCurrentContext":false})");
}

}  // namespace
}  // namespace addon::client
