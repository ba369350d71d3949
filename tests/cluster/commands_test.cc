// Every command group of the built binary against a real kube-apiserver with our CRDs and the
// test controller: what the program prints, and what the server stored (read back with kubectl).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

#include "base/strings.h"
#include "cluster/cluster.h"
#include "codec/yaml.h"
#include "common/connect_proxy.h"

namespace addon::cluster {
namespace {

using e2e::ParseOrNull;
using e2e::ReadFileOr;
using e2e::Render;
using e2e::SameJSON;
using e2e::WriteText;
using ::testing::AllOf;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Objects in this namespace are shared between tests, unlike those in the fixture's fresh
// namespace. That is why the many-, partner- and strict- names below carry a random suffix and are
// deleted by the tests that made them.
constexpr char kPublic[] = "halvex-system-ruvo-public";

// GetObject gives null for an object that does not exist, so Exists and Gone tell the two outcomes
// apart. Gone also serves directly as a WaitUntil predicate, where it holds once the object has
// disappeared.
bool Exists(const codec::Json& object) { return object.is_object(); }
bool Gone(const codec::Json& object) { return object.is_null(); }

// The "Ready" condition's status of an object, or "".
std::string ReadyStatus(const codec::Json& object, const char* type = "Ready") {
  // A null object or one without a status gives "", so this can be used as a WaitUntil predicate
  // before the controller has created or answered the object: "" equals neither "True" nor
  // "False", and the polling goes on.
  if (!object.is_object() || !object.contains("status")) return "";
  for (const codec::Json& c : object["status"].value("conditions", codec::Json::array())) {
    // The first condition of the wanted type decides. Callers can pass another type than "Ready",
    // as the migration tests do with "ReconcileSucceeded".
    if (c.value("type", "") == type) return c.value("status", "");
  }
  return "";
}

// A number from 0 to 999999 without leading zeros: 1234567 gives "234567" and 1000042 gives "42".
// It makes a clash with names left by another run unlikely, not impossible.
std::string Suffix() { return std::to_string(std::random_device()() % 1000000); }

using CatalogueTest = ClusterTest;

// Reads the catalogue only. The expected names and versions come from the bundled catalogue that
// the fixture puts in the public namespace, so a change there has to be followed here.
TEST_F(CatalogueTest, ListsGetsAndExportsDefaultValues) {
  Outcome list = Exec({"available", "list", "-o", "json"});
  ASSERT_EQ(list.code, 0) << list.err;
  EXPECT_THAT(list.out, AllOf(HasSubstr(R"("addonName": "web")"), HasSubstr(R"("addonName": "cache")")));

  Outcome releases = Exec({"available-releases", "list", "--addon-name", "web", "-o", "json"});
  ASSERT_EQ(releases.code, 0) << releases.err;
  EXPECT_THAT(releases.out, AllOf(HasSubstr("web-1.0.0"), HasSubstr("web-2.0.0")));

  Outcome release = Exec({"available-releases", "get", "web-1.0.0"});
  ASSERT_EQ(release.code, 0) << release.err;
  codec::Json printed = ParseOrNull(release.out);
  // Looked at before the metadata, since a reference found at this depth shows that the output was
  // parsed into an object with a spec.
  EXPECT_EQ(printed["spec"]["addonConfigDefinitionRef"]["name"], "web-config") << release.out;
  // The object printed is the one stored, server-set metadata included.
  codec::Json stored = Get("addonreleases", kPublic, "web-1.0.0");
  EXPECT_EQ(printed["metadata"]["uid"], stored["metadata"]["uid"]);
  // An equal resourceVersion also means that nothing wrote to the release between the program's
  // read and kubectl's.
  EXPECT_EQ(printed["metadata"]["resourceVersion"], stored["metadata"]["resourceVersion"]);

  // With -o naming a file, the release itself still goes to standard output while the default
  // values go to the file. The relative name resolves in the home's work directory, which is where
  // the test reads it back.
  Outcome exported = Exec({"available", "get", "web", "-v", "2.0.0", "-o", "defaults.yaml"});
  ASSERT_EQ(exported.code, 0) << exported.err;
  EXPECT_EQ(ParseOrNull(exported.out)["metadata"]["name"], "web-2.0.0");
  // The defaults are written commented out, so the file passed back unedited would set no value. A
  // field without a default, here tag, appears with nothing after its colon.
  EXPECT_EQ(ReadFileOr(home_->WorkPath("defaults.yaml")),
            "# image:\n#   repository: registry.example.com/web\n#   tag:\n# replicas: 1\n");

  Outcome missing = Exec({"available-releases", "get", "nope-1.0.0"});
  EXPECT_EQ(missing.code, 1);
  EXPECT_THAT(missing.err, AllOf(StartsWith("Error: "), HasSubstr(R"("nope-1.0.0" not found)")));
}

// The second user of the kubeconfig: a client certificate in group system:masters.
TEST_F(CatalogueTest, ClientCertificateUser) {
  // The kubeconfig stays the one the home already has; what changes is the second argument, which
  // selects the client-certificate user instead of the one the other tests run as.
  home_->UseKubeconfig(home_->kubeconfig(), "admin-cert@test-cluster");
  Outcome list = Exec({"available", "list"});
  ASSERT_EQ(list.code, 0) << list.err;
  EXPECT_THAT(list.out, HasSubstr("web"));
}

using InstallTest = ClusterTest;

// One add-on goes through its whole life, and each stage starts from what the stage before left on
// the server. Steps that later ones depend on use ASSERT, which ends the test at once; plain
// comparisons use EXPECT, so that several mismatches show up in one run.
TEST_F(InstallTest, CreateListGetUpdateUpgradeDelete) {
  // The second file leaves out image on purpose: after the update the stored values must be just
  // {"replicas":5}, which shows that an update replaces the values and does not merge them into
  // {"replicas":2,"image":{"tag":"a"}}.
  WriteText(home_->WorkPath("v1.yaml"), "replicas: 2\nimage:\n  tag: a\n");
  WriteText(home_->WorkPath("v2.yaml"), "replicas: 5\n");
  Outcome created = Exec({"install", "create", "web", "--cluster-name", "c1", "-v", "1.0.0", "-f", "v1.yaml", "--yes"});
  ASSERT_EQ(created.code, 0) << created.err;
  // Compared whole, so nothing else may appear on standard error when --yes answers the question.
  // The update and delete messages further down are matched by their end, which leaves room for
  // output before them.
  EXPECT_EQ(created.err, "Addon 'web' is being installed in the cluster c1\n");

  // What the server stored, field by field: nothing pruned, nothing added but defaults.
  codec::Json install = Get("addoninstalls", namespace_, "web-c1");
  // Mind the two name orders: the AddonInstall is ADDON-CLUSTER ("web-c1"), while the AddonConfig
  // and the ClusterAddon are CLUSTER-ADDON ("c1-web").
  ASSERT_TRUE(install.is_object());
  // The Cluster is new in each test's namespace, so its uid has to be read from the server before
  // the owner reference can be compared. Kubernetes matches owners by uid: a reference with the
  // right name and a wrong uid would not tie the install to this Cluster.
  codec::Json cluster = GetObject(cluster_, "clusters.cluster.x-k8s.io", namespace_, "c1");
  EXPECT_TRUE(
      SameJSON(install["metadata"]["ownerReferences"], codec::Json::array({{{"apiVersion", "cluster.x-k8s.io/v1beta2"},
                                                                            {"kind", "Cluster"},
                                                                            {"name", "c1"},
                                                                            {"uid", cluster["metadata"]["uid"]}}})))
      << install["metadata"].dump();
  EXPECT_EQ(install["spec"]["addonRef"], codec::Json({{"name", "web"}}));
  // Comparing the dumped text fixes the structure completely: one entry, which selects the cluster
  // by its label and carries no other field.
  EXPECT_EQ(install["spec"]["clusters"].dump(),
            R"([{"selector":{"matchLabels":{"cluster.x-k8s.io/cluster-name":"c1"}}}])");
  EXPECT_EQ(install["spec"]["crossNamespaceSelection"], "Blocked");
  // The template has to resolve to the name of the AddonConfig read just below, since that is how
  // the install finds its values.
  EXPECT_EQ(install["spec"]["addonConfigNameTemplate"], "c1-web");
  EXPECT_TRUE(install["spec"].contains("releaseFilter")) << install["spec"].dump();
  codec::Json config = Get("addonconfigs", namespace_, "c1-web");
  EXPECT_TRUE(SameJSON(config["spec"]["values"], ParseOrNull(R"({"replicas":2,"image":{"tag":"a"}})")))
      << config.dump();

  // The controller answers through the status subresource.
  ASSERT_TRUE(WaitUntil(cluster_, AddonResource(cluster_, "clusteraddons"), namespace_, "c1-web",
                        [](const codec::Json& ca) { return ReadyStatus(ca) == "True"; }));
  Outcome list = Exec({"install", "list", "--cluster-name", "c1", "-o", "json"});
  ASSERT_EQ(list.code, 0) << list.err;
  codec::Json rows = ParseOrNull(list.out);
  // Checked before rows[0] is used. Exactly one row is right because the namespace is fresh and
  // holds a single add-on.
  ASSERT_TRUE(rows.is_array() && rows.size() == 1) << list.out;
  EXPECT_EQ(rows[0]["addonName"], "web");
  EXPECT_EQ(rows[0]["addonReleaseName"], "web-1.0.0");
  EXPECT_THAT(rows[0].dump(), HasSubstr("True"));

  Outcome got = Exec({"install", "get", "web", "--cluster-name", "c1", "-o", "values.json"});
  ASSERT_EQ(got.code, 0) << got.err;
  // Standard output carries the ClusterAddon, as its uid shows, whereas the file named by -o
  // receives the values of the AddonConfig.
  EXPECT_EQ(ParseOrNull(got.out)["metadata"]["uid"], Get("clusteraddons", namespace_, "c1-web")["metadata"]["uid"]);
  EXPECT_TRUE(SameJSON(ParseOrNull(ReadFileOr(home_->WorkPath("values.json"))),
                       ParseOrNull(R"({"replicas":2,"image":{"tag":"a"}})")));

  Outcome updated = Exec({"install", "update", "web", "--cluster-name", "c1", "-f", "v2.yaml", "--yes"});
  ASSERT_EQ(updated.code, 0) << updated.err;
  // The blank before the newline is part of the message.
  EXPECT_THAT(updated.err, EndsWith("Addon 'web' in the cluster c1 is being updated \n"));
  config = Get("addonconfigs", namespace_, "c1-web");
  EXPECT_TRUE(SameJSON(config["spec"]["values"], ParseOrNull(R"({"replicas":5})"))) << config.dump();
  // The API server raises the generation when the spec changes, not for metadata or status.
  // Creation gives 1 and this update 2, so a higher number would mean an additional spec write by
  // the program or the controller.
  EXPECT_EQ(config["metadata"]["generation"], 2);

  Outcome upgraded = Exec({"install", "update", "web", "--cluster-name", "c1", "-v", "2.0.0", "--yes"});
  ASSERT_EQ(upgraded.code, 0) << upgraded.err;
  EXPECT_THAT(Get("addoninstalls", namespace_, "web-c1")["spec"]["releaseFilter"].dump(), HasSubstr("2.0.0"));
  // The command changes the release filter of the AddonInstall; it is the controller that then
  // moves the ClusterAddon to the new release. The object already exists at this point, so the
  // wait is for the name to turn from web-1.0.0 into web-2.0.0, not for its creation.
  EXPECT_TRUE(
      WaitUntil(cluster_, AddonResource(cluster_, "clusteraddons"), namespace_, "c1-web", [](const codec::Json& ca) {
        return ca.is_object() && ca["status"]["releaseRef"].value("name", "") == "web-2.0.0";
      }));

  Outcome deleted = Exec({"install", "delete", "web", "--cluster-name", "c1", "--yes"});
  ASSERT_EQ(deleted.code, 0) << deleted.err;
  EXPECT_THAT(deleted.err, EndsWith("Addon 'web' installed in the cluster c1 has been deleted\n"));
  // No WaitUntil here: the command has to return only after the objects are gone. The AddonConfig
  // that install create made goes along with the install.
  EXPECT_TRUE(Gone(Get("addoninstalls", namespace_, "web-c1")));
  EXPECT_TRUE(Gone(Get("clusteraddons", namespace_, "c1-web")));
  EXPECT_TRUE(Gone(Get("addonconfigs", namespace_, "c1-web")));
}

// While the user reads the diff, someone else changes the object to be changed. A change that
// leaves alone what the update changes (metadata here; the platform's status writes alike)
// moves the resourceVersion: the server refuses the update (the upgrade's merge patch carries
// the resourceVersion as a precondition), which is made again on a fresh read. A change of the
// values themselves is not overwritten: the update is refused.
TEST_F(InstallTest, AnUpdateMeetsChangesMadeWhileTheDiffIsShown) {
  // The starting point is release 1.0.0 with replicas 3, a number that none of the cases below
  // uses, so the value found at the end tells which write came last.
  WriteText(home_->WorkPath("v.yaml"), "replicas: 3\n");
  Outcome created = Exec({"install", "create", "web", "--cluster-name", "c1", "-v", "1.0.0", "-f", "v.yaml", "--yes"});
  ASSERT_EQ(created.code, 0) << created.err;
  // An upgrade needs a ready add-on.
  ASSERT_TRUE(WaitUntil(cluster_, AddonResource(cluster_, "clusteraddons"), namespace_, "c1-web",
                        [](const codec::Json& ca) { return ReadyStatus(ca) == "True"; }));
  const std::string configs = AddonResource(cluster_, "addonconfigs");
  const std::string installs = AddonResource(cluster_, "addoninstalls");
  WriteText(home_->WorkPath("four.yaml"), "replicas: 4\n");
  WriteText(home_->WorkPath("five.yaml"), "replicas: 5\n");
  struct Case {
    std::string label;
    std::vector<std::string> update;     // what follows "install update web --cluster-name c1 --diff"
    std::vector<std::string> meanwhile;  // kubectl arguments, before the namespace
    // The expected exit code: 0 when the update went through on a fresh read, 1 when it was
    // refused.
    int code;
  };
  // The cases share one add-on and run in this order, each on the state the last one left:
  // replicas go from 3 to 4, then the release goes to 2.0.0, then kubectl sets 9 while the program
  // wants 5. The checks after the loop look at the sum of them, so reordering or adding a case can
  // change what they must expect.
  const std::vector<Case> cases = {
      {"values, an annotation meanwhile", {"-f", "four.yaml"}, {"annotate", configs, "c1-web", "note=kept"}, 0},
      {"upgrade, an annotation meanwhile", {"-v", "2.0.0"}, {"annotate", installs, "web-c1", "note=kept"}, 0},
      {"values, other values meanwhile",
       {"-f", "five.yaml"},
       {"patch", configs, "c1-web", "--type", "merge", "-p", R"({"spec":{"values":{"replicas":9}}})"},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // There is no --yes, so the program stops at its question after showing the diff. That pause
    // is the window in which the other change is made.
    std::vector<std::string> args = {"install", "update", "web", "--cluster-name", "c1", "--diff"};
    args.insert(args.end(), c.update.begin(), c.update.end());
    // Start returns while the program is still running, unlike Exec, which gives back a finished
    // Outcome. This lets kubectl act between the question and the answer.
    auto run = home_->Start(args, {}, true);
    // The question on standard error shows that the program has read the objects and computed its
    // diff. A change made earlier could be part of that first read, and no conflict would arise.
    // This is the harness's WaitUntil, which polls a plain condition, not the cluster's, which
    // polls an object.
    ASSERT_TRUE(e2e::WaitUntil([&] { return run->ErrorSoFar().find("[y/N]: ") != std::string::npos; }));
    std::vector<std::string> meanwhile = c.meanwhile;
    // Appended here because the table holds the kubectl arguments without a namespace, which
    // differs from test to test.
    meanwhile.insert(meanwhile.end(), {"-n", namespace_});
    Outcome changed = Kubectl(cluster_, meanwhile);
    ASSERT_EQ(changed.code, 0) << changed.err;
    ASSERT_TRUE(run->Answer("y\n"));
    Outcome r = run->Wait(60);
    EXPECT_EQ(r.code, c.code) << r.err;
  }
  // 9 is the value kubectl set in the last case. A 5 would mean that the refused update had
  // overwritten it.
  codec::Json config = Get("addonconfigs", namespace_, "c1-web");
  EXPECT_TRUE(SameJSON(config["spec"]["values"], ParseOrNull(R"({"replicas":9})"))) << config.dump();
  // The annotation was added after the program's first read. It survives only if the repeated
  // update keeps what the fresh read returned instead of sending the older object again; the same
  // holds for the AddonInstall below.
  EXPECT_EQ(config["metadata"]["annotations"]["note"], "kept");
  codec::Json install = Get("addoninstalls", namespace_, "web-c1");
  EXPECT_THAT(install["spec"]["releaseFilter"].dump(), HasSubstr("2.0.0"));
  EXPECT_EQ(install["metadata"]["annotations"]["note"], "kept");
}

// A server-side dry run: the real server validates and defaults each write and answers with
// the object as it would store it, and stores nothing.
TEST_F(InstallTest, ServerDryRunOfCreateStoresNothing) {
  WriteText(home_->WorkPath("v1.yaml"), "replicas: 2\n");
  Outcome dry =
      Exec({"install", "create", "web", "--cluster-name", "c1", "-v", "1.0.0", "-f", "v1.yaml", "--dry-run=server"});
  ASSERT_EQ(dry.code, 0) << dry.err;
  // The command was given no --yes, and the question would appear on standard error, so an empty
  // one also shows that a dry run does not ask.
  EXPECT_EQ(dry.err, "");
  ASSERT_THAT(dry.out, StartsWith("---\n"));
  std::vector<codec::Json> answers;
  // The first separator has no newline before it, so its four characters are cut off before
  // splitting: "---\nA\n---\nB\n" becomes "A\n---\nB\n" and then the two documents "A" and "B\n".
  for (const std::string& document : base::Split(dry.out.substr(4), "\n---\n")) {
    base::Result<codec::Json> json = codec::yaml::YAMLToJSON(document, false);
    ASSERT_TRUE(json.has_value()) << document;
    answers.push_back(*json);
  }
  // Asserted before the answers are indexed. The order counts too: the AddonConfig comes first,
  // then the AddonInstall that names it.
  ASSERT_EQ(answers.size(), 2u) << dry.out;
  EXPECT_EQ(answers[0]["kind"], "AddonConfig");
  EXPECT_TRUE(SameJSON(answers[0]["spec"]["values"], ParseOrNull(R"({"replicas":2})")));
  EXPECT_EQ(answers[1]["kind"], "AddonInstall");
  EXPECT_EQ(answers[1]["spec"]["addonConfigNameTemplate"], "c1-web");
  for (const codec::Json& answer : answers) {
    // The uid, the generation and the managedFields are filled in by the API server, so their
    // presence shows that the printed objects are its answers and not just what the program sent.
    EXPECT_FALSE(answer["metadata"].value("uid", "").empty()) << answer.dump();
    EXPECT_EQ(answer["metadata"]["generation"], 1);
    EXPECT_TRUE(answer["metadata"].contains("managedFields")) << answer.dump();
    EXPECT_EQ(answer["metadata"]["namespace"], namespace_);
  }
  EXPECT_TRUE(Gone(Get("addoninstalls", namespace_, "web-c1")));
  EXPECT_TRUE(Gone(Get("addonconfigs", namespace_, "c1-web")));
}

// Many installed add-ons: `install list` reads the rows' AddonInstalls and Addons together, as
// streams of the one HTTP/2 connection, and prints what the reads one after another print.
TEST_F(InstallTest, ListOfManyAddonsUsesOneConnection) {
  // The check for "-39" in the log further down is this number minus one, so the two have to
  // change together.
  constexpr int kAddons = 40;
  codec::Json objects = codec::Json::array();
  const std::string api = Render("@ADDON_GROUP@/v1alpha1");
  const std::string suffix = Suffix();
  for (int i = 0; i < kAddons; ++i) {
    const std::string addon = "many-" + suffix + "-" + std::to_string(i);
    // Each round makes a pair of the same name: the Addon in the public namespace, and the
    // AddonInstall that refers to it in the test's own. Listing one row therefore involves objects
    // from both namespaces.
    objects.push_back({{"apiVersion", api},
                       {"kind", "Addon"},
                       {"metadata", {{"name", addon}, {"namespace", kPublic}}},
                       {"spec", {{"description", "generated"}, {"displayName", addon}}}});
    objects.push_back(
        {{"apiVersion", api},
         {"kind", "AddonInstall"},
         {"metadata", {{"name", addon}, {"namespace", namespace_}}},
         {"spec",
          {{"addonRef", {{"name", addon}}},
           {"clusters",
            codec::Json::array({{{"selector", {{"matchLabels", {{"cluster.x-k8s.io/cluster-name", "c1"}}}}}}})}}}});
  }
  ASSERT_EQ(ApplyObjects(cluster_, objects.dump()), "");
  for (int i = 0; i < kAddons; ++i) {
    // Listing before the controller has made a ClusterAddon for each install would give too few
    // rows, and the two listings compared below could differ for that reason alone. The name
    // waited for is the cluster name, a dash and the add-on name.
    ASSERT_TRUE(WaitUntil(
        cluster_, AddonResource(cluster_, "clusteraddons"), namespace_, "c1-many-" + suffix + "-" + std::to_string(i),
        [](const codec::Json& ca) { return ca.is_object() && ca["status"].contains("activeAddonInstall"); }));
  }

  // The requests go through a proxy that counts the connections.
  const int port = std::stoi(cluster_.url.substr(cluster_.url.rfind(':') + 1));
  // The port is whatever follows the last colon of the server URL, for example 6443, so the URL
  // has to name its port explicitly.
  testenv::ConnectProxy proxy(port);
  std::string kubeconfig = ReadFileOr(home_->kubeconfig());
  const size_t server = kubeconfig.find("    server: ");
  ASSERT_NE(server, std::string::npos) << kubeconfig;
  // The new line goes directly below the first server line with the same four blanks of
  // indentation, which makes it a field of the same cluster entry. The search is asserted first,
  // because the position is used for the insertion.
  kubeconfig.insert(kubeconfig.find('\n', server) + 1, "    proxy-url: " + proxy.url() + "\n");
  const std::string proxied = home_->WorkPath("proxied-kubeconfig");
  WriteText(proxied, kubeconfig);
  // The home now uses the edited copy, so the two listings below pass through the proxy, while the
  // test's own kubectl calls keep the admin kubeconfig.
  home_->UseKubeconfig(proxied, "admin@test-cluster");

  // With the log of every request, which must read as if they had gone one after another.
  const std::vector<std::string> list{"install", "list", "--cluster-name", "c1", "-o", "json", "--verbose", "6"};
  // Removes the durations, which differ from run to run, and keeps the rest: "GET /x 200 in 12
  // milliseconds" becomes "GET /x 200". Other lines stay as they are, so the comparison still
  // covers the text and order of the requests.
  auto without_times = [](const std::string& log) {
    std::string out;
    for (const std::string& line : base::Split(log, "\n")) {
      // The last " in " is the one before the duration; an earlier one in the line is left alone.
      size_t in = line.rfind(" in ");
      out += (base::HasSuffix(line, " milliseconds") && in != std::string::npos ? line.substr(0, in) : line) + "\n";
    }
    return out;
  };
  Outcome together = Exec(list);
  ASSERT_EQ(together.code, 0) << together.err;
  // Counted before the second listing runs. One target means that the reads for forty rows shared
  // one connection.
  EXPECT_EQ(proxy.targets().size(), 1u);
  codec::Json rows = ParseOrNull(together.out);
  ASSERT_TRUE(rows.is_array()) << together.out;
  EXPECT_EQ(rows.size(), size_t(kAddons));
  for (const codec::Json& row : rows) {
    // Both columns hold text, so "false" is compared as a string and not as a boolean.
    EXPECT_EQ(row["deleteOrUpgrade"], "Allowed") << row.dump();
    EXPECT_EQ(row["internal"], "false") << row.dump();
  }

  // The same listing with its reads made one after another serves as the reference. Its output
  // must match byte for byte, and its log must match apart from the durations.
  Outcome one_by_one = home_->Exec(list, nullptr, {"ADDON_SEQUENTIAL_READS=1"});
  ASSERT_EQ(one_by_one.code, 0) << one_by_one.err;
  EXPECT_EQ(together.out, one_by_one.out);
  EXPECT_EQ(without_times(together.err), without_times(one_by_one.err));
  // Makes sure that the log really contains the read of a single install, with its duration.
  // Without it, two logs lacking these requests would also compare equal.
  EXPECT_THAT(together.err, HasSubstr("/addoninstalls/many-" + suffix + "-39 200 in "));
  // The proxy counts across both runs, so 2 means that the sequential listing added exactly one
  // connection.
  EXPECT_EQ(proxy.targets().size(), 2u);

  // The public namespace is shared with the other tests.
  std::vector<std::string> remove{"delete", AddonResource(cluster_, "addons"), "-n", kPublic, "--wait=false"};
  for (int i = 0; i < kAddons; ++i) remove.push_back("many-" + suffix + "-" + std::to_string(i));
  // One kubectl call deletes the forty Addons, and --wait=false lets it return without waiting for
  // them to disappear. The AddonInstalls are not named here, since they live in the test's own
  // namespace.
  Outcome removed = Kubectl(cluster_, remove);
  EXPECT_EQ(removed.code, 0) << removed.err;
}

// The platform reports the add-on as not ready, and takes its time to remove it.
TEST_F(InstallTest, NotReadyAddonAndSlowDeletion) {
  // The annotations on the Cluster steer the test controller: it reports Ready as False with this
  // message and holds back the removal for three seconds. The commands below pass -n because the
  // home was set up for the fixture's first namespace, not for this one.
  namespace_ = NewNamespace("c2", R"({"test.addon.dev/ready":"False","test.addon.dev/message":"image pull failed",)"
                                  R"("test.addon.dev/deletion-delay":"3s"})");
  ASSERT_FALSE(namespace_.empty());
  Outcome created =
      Exec({"install", "create", "cache", "--cluster-name", "c2", "-n", namespace_, "-v", "3.0.0", "--yes"});
  ASSERT_EQ(created.code, 0) << created.err;
  // Waits for an explicit "False". Accepting anything but "True" would end the wait too early, as
  // ReadyStatus gives "" while there is no condition yet.
  ASSERT_TRUE(WaitUntil(cluster_, AddonResource(cluster_, "clusteraddons"), namespace_, "c2-cache",
                        [](const codec::Json& ca) { return ReadyStatus(ca) == "False"; }));

  Outcome list = Exec({"install", "list", "--cluster-name", "c2", "-n", namespace_, "-o", "json"});
  ASSERT_EQ(list.code, 0) << list.err;
  EXPECT_THAT(list.out, HasSubstr("False"));

  // The version asked for is the one already installed, and the command still fails because of the
  // status, so the Ready check applies even when the release would stay the same.
  Outcome refused =
      Exec({"install", "update", "cache", "--cluster-name", "c2", "-n", namespace_, "-v", "3.0.0", "--yes"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_THAT(refused.err,
              HasSubstr("cannot upgrade installed addon " + namespace_ + "/c2-cache for its status is Ready:False"));

  Outcome deleted = Exec({"install", "delete", "cache", "--cluster-name", "c2", "-n", namespace_, "--yes"});
  ASSERT_EQ(deleted.code, 0) << deleted.err;
  // The delay of three seconds set on the Cluster is the lower bound: a quicker return would mean
  // that the command did not wait for the ClusterAddon to go. The two lookups after it need no
  // polling for the same reason.
  EXPECT_GE(deleted.seconds, 3) << "the deletion did not wait for the platform";
  EXPECT_TRUE(Gone(Get("clusteraddons", namespace_, "c2-cache")));
  EXPECT_TRUE(Gone(Get("addoninstalls", namespace_, "cache-c2")));
}

using RepositoryTest = ClusterTest;

TEST_F(RepositoryTest, RegisterListGetInstallUpdateResetDelete) {
  // Repositories and their installs live in the shared public namespace, hence the random suffix
  // and the deletions at the end.
  const std::string repo = "partner-" + Suffix(), repo_install = repo + "-install";
  // The versions are unquoted on purpose: with two dots they are no YAML numbers, so they must
  // reach the server as the strings "1.0.0", "2.0.0" and "1.4.0".
  WriteText(home_->WorkPath("partner.yaml"),
            Render("apiVersion: @ADDON_GROUP@/v1alpha1\nkind: AddonRepository\nmetadata:\n  name: " + repo +
                   "\n  namespace: halvex-system-ruvo-public\n  labels:\n    team: partner\nspec:\n"
                   "  targetRepositoryName: partner\n  version: 1.4.0\n  fetch:\n    imgpkgBundle:\n"
                   "      imageURL: registry.example.com/addons/partner-repo:1.4.0\n  addonFilters:\n"
                   "  - name: web\n    versions: [1.0.0, 2.0.0]\n"));
  Outcome registered = Exec({"repository", "register", "-f", "partner.yaml", "--yes"});
  ASSERT_EQ(registered.code, 0) << registered.err;
  EXPECT_THAT(registered.err, HasSubstr("The add-on repository '" + repo + "' is registered\n"));
  codec::Json stored = Get("addonrepositories", kPublic, repo);
  // The whole spec is compared as text, with its keys in alphabetical order, so a lost, added or
  // retyped field shows up.
  EXPECT_EQ(stored["spec"].dump(),
            R"({"addonFilters":[{"name":"web","versions":["1.0.0","2.0.0"]}],"fetch":{"imgpkgBundle":)"
            R"({"imageURL":"registry.example.com/addons/partner-repo:1.4.0"}},"targetRepositoryName":"partner",)"
            R"("version":"1.4.0"})");
  EXPECT_EQ(stored["metadata"]["labels"]["team"], "partner");

  Outcome list = Exec({"repository", "list", "-o", "json"});
  ASSERT_EQ(list.code, 0) << list.err;
  EXPECT_THAT(list.out, AllOf(HasSubstr(repo), HasSubstr("registry.example.com/addons/partner-repo:1.4.0")));
  Outcome get = Exec({"repository", "get", repo});
  ASSERT_EQ(get.code, 0) << get.err;
  EXPECT_EQ(ParseOrNull(get.out)["metadata"]["uid"], stored["metadata"]["uid"]);

  // The question is answered through standard input here, while other commands in this test skip
  // it with --yes or -y.
  Outcome created = Exec({"repository-install", "create", repo_install, "--addon-repository-name", repo}, "y\n");
  ASSERT_EQ(created.code, 0) << created.err;
  EXPECT_THAT(created.err, HasSubstr("AddonRepositoryInstall resource '" + repo_install + "' has been created\n"));
  // The command line names just the repository; the program has to add the namespace to the
  // reference.
  EXPECT_EQ(Get("addonrepositoryinstalls", kPublic, repo_install)["spec"]["addonRepositoryRef"],
            codec::Json({{"name", repo}, {"namespace", kPublic}}));
  ASSERT_TRUE(WaitUntil(cluster_, AddonResource(cluster_, "addonrepositoryinstalls"), kPublic, repo_install,
                        [](const codec::Json& o) { return ReadyStatus(o) == "True"; }));
  Outcome installs = Exec({"repository-install", "list", "-o", "json"});
  ASSERT_EQ(installs.code, 0) << installs.err;
  // The closing quote is part of the match, so a longer repository name that begins with this one
  // does not count.
  EXPECT_THAT(installs.out, HasSubstr(R"("addonRepoName": ")" + repo + "\""));
  Outcome install = Exec({"repository-install", "get", repo_install});
  ASSERT_EQ(install.code, 0) << install.err;
  EXPECT_EQ(ParseOrNull(install.out)["spec"]["addonRepositoryRef"]["name"], repo);

  Outcome updated =
      Exec({"repository-install", "update", repo_install, "--addon-repository-name", "standard-addons", "-y"});
  ASSERT_EQ(updated.code, 0) << updated.err;
  EXPECT_EQ(Get("addonrepositoryinstalls", kPublic, repo_install)["spec"]["addonRepositoryRef"]["name"],
            "standard-addons");

  // Repointing the platform's own install marks it as changed by the user; reset undoes that.
  const std::string marker = Render("@ADDON_GROUP@/skip-ruvo-managed-addon-repository-update");
  // This install belongs to the platform and is shared with other tests, which is why the reset
  // has to follow before the test's own repository is deleted.
  Outcome repointed =
      Exec({"repository-install", "update", "standard-addons-install", "--addon-repository-name", repo, "--yes"});
  ASSERT_EQ(repointed.code, 0) << repointed.err;
  codec::Json platform = Get("addonrepositoryinstalls", kPublic, "standard-addons-install");
  EXPECT_EQ(platform["spec"]["addonRepositoryRef"]["name"], repo);
  EXPECT_TRUE(platform["metadata"]["annotations"].contains(marker)) << platform.dump();
  Outcome reset = Exec({"repository-install", "reset", "standard-addons-install", "--yes"});
  ASSERT_EQ(reset.code, 0) << reset.err;
  EXPECT_THAT(reset.err, HasSubstr("AddonRepositoryInstall 'standard-addons-install' is being reset \n"));
  platform = Get("addonrepositoryinstalls", kPublic, "standard-addons-install");
  // Read with an empty object as the default, because the reset may leave no annotations at all
  // once the marker is gone.
  EXPECT_FALSE(platform["metadata"].value("annotations", codec::Json::object()).contains(marker)) << platform.dump();

  Outcome deleted = Exec({"repository-install", "delete", repo_install, "--yes"});
  ASSERT_EQ(deleted.code, 0) << deleted.err;
  EXPECT_TRUE(Gone(Get("addonrepositoryinstalls", kPublic, repo_install)));
  Outcome repo_deleted = Exec({"repository", "delete", repo, "--yes"});
  ASSERT_EQ(repo_deleted.code, 0) << repo_deleted.err;
  EXPECT_TRUE(Gone(Get("addonrepositories", kPublic, repo)));

  Outcome missing = Exec({"repository", "get", repo});
  EXPECT_EQ(missing.code, 1);
  EXPECT_THAT(missing.err, AllOf(StartsWith("Error: "), HasSubstr(repo)));
}

// A repository file goes as written and the server refuses what its schema does not declare:
// a misspelt field fails with the real server's own words, which the look-alike test server
// gives too, and nothing is registered. A file exported with kubectl, with what the server set
// in it, registers as kubectl create would take it.
TEST_F(RepositoryTest, RegisterRefusesUnknownFieldsAndTakesAnExportedFile) {
  const std::string repo = "strict-" + Suffix();
  // The only mistake is imageUrl for imageURL. The names differ in case alone, so this also shows
  // that the schema check is case-sensitive.
  const std::string misspelt = Render(
      "apiVersion: @ADDON_GROUP@/v1alpha1\nkind: AddonRepository\nmetadata:\n  name: " + repo +
      "\n  namespace: " + kPublic + "\nspec:\n  fetch:\n    imgpkgBundle:\n      imageUrl: registry.example.com/r:1\n");
  WriteText(home_->WorkPath("misspelt.yaml"), misspelt);
  // The complete text is expected, including the path of the unknown field. The group is taken
  // from the cluster, since it is part of the API version in the message.
  const std::string refused =
      "Error: failed to register the add-on repository " + repo +
      ": error while creating object for \"&TypeMeta{Kind:AddonRepository,APIVersion:" + cluster_.group +
      "/v1alpha1,}\" " + kPublic + "/" + repo +
      ": AddonRepository in version \"v1alpha1\" cannot be handled as a AddonRepository: "
      "strict decoding error: unknown field \"spec.fetch.imgpkgBundle.imageUrl\"\n";
  Outcome real = Exec({"repository", "register", "-f", "misspelt.yaml", "--yes"});
  EXPECT_EQ(real.code, 1);
  EXPECT_EQ(real.err, refused);
  EXPECT_TRUE(Gone(Get("addonrepositories", kPublic, repo)));

  std::unique_ptr<testapiserver::TestApiServer> lookalike = e2e::StartServer({});
  ASSERT_NE(lookalike, nullptr);
  // The home's namespace, default, makes no difference to the result: the file names its own
  // namespace.
  e2e::Home lookalike_home(*lookalike, "default");
  WriteText(lookalike_home.WorkPath("misspelt.yaml"), misspelt);
  Outcome fake = lookalike_home.Exec({"repository", "register", "-f", "misspelt.yaml", "--yes"});
  EXPECT_EQ(fake.code, 1);
  // Compared with what the real server caused, not with the constant, so the look-alike is held
  // directly to the server's behaviour.
  EXPECT_EQ(fake.err, real.err);

  // Registered right, exported with kubectl, registered again under another name.
  WriteText(home_->WorkPath("right.yaml"), std::string(misspelt).replace(misspelt.find("imageUrl"), 8, "imageURL"));
  Outcome registered = Exec({"repository", "register", "-f", "right.yaml", "--yes"});
  ASSERT_EQ(registered.code, 0) << registered.err;
  // The controller has to write the status first, otherwise the export would lack the part that
  // the later registration is meant to cope with.
  ASSERT_TRUE(WaitUntil(cluster_, AddonResource(cluster_, "addonrepositories"), kPublic, repo,
                        [](const codec::Json& o) { return ReadyStatus(o) == "True"; }));
  Outcome exported =
      Kubectl(cluster_, {"get", AddonResource(cluster_, "addonrepositories"), repo, "-n", kPublic, "-o", "yaml"});
  ASSERT_EQ(exported.code, 0) << exported.err;
  // A precondition of the test: without these server-set fields in the file, registering it again
  // would show nothing beyond an ordinary registration.
  ASSERT_THAT(exported.out, AllOf(HasSubstr("resourceVersion:"), HasSubstr("uid:"), HasSubstr("status:")));
  const std::string copy = repo + "-copy";
  // Only the first "name: REPO" is replaced, and the 6 is the length of "name: ". For strict-42,
  // with nine characters, fifteen characters give way to "name: strict-42-copy".
  WriteText(home_->WorkPath("exported.yaml"),
            std::string(exported.out).replace(exported.out.find("name: " + repo), 6 + repo.size(), "name: " + copy));
  Outcome again = Exec({"repository", "register", "-f", "exported.yaml", "--yes"});
  ASSERT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(Get("addonrepositories", kPublic, copy)["spec"]["fetch"]["imgpkgBundle"]["imageURL"],
            "registry.example.com/r:1");

  // Both live in the shared namespace. EXPECT keeps the loop going, so the copy is deleted even if
  // deleting the first one fails.
  for (const std::string& name : {repo, copy}) {
    Outcome deleted = Exec({"repository", "delete", name, "--yes"});
    EXPECT_EQ(deleted.code, 0) << deleted.err;
  }
}

// The add-on that takes over from kapp-controller, with a release whose schema accepts the
// PackageInstall's values.
const char kLoggingCatalogue[] = R"([
  {"apiVersion": "@ADDON_GROUP@/v1alpha1", "kind": "Addon",
   "metadata": {"name": "logging", "namespace": "halvex-system-ruvo-public"},
   "spec": {"description": "Log shipping", "displayName": "Logging"}},
  {"apiVersion": "@ADDON_GROUP@/v1alpha1", "kind": "AddonConfigDefinition",
   "metadata": {"name": "logging-config", "namespace": "halvex-system-ruvo-public"},
   "spec": {"schema": {"openAPIV3Schema": {"type": "object", "x-kubernetes-preserve-unknown-fields": true,
     "properties": {"level": {"type": "string", "enum": ["debug", "info", "warn", "error"]}}}}}},
  {"apiVersion": "@ADDON_GROUP@/v1alpha1", "kind": "AddonRelease",
   "metadata": {"name": "logging-2.0.0", "namespace": "halvex-system-ruvo-public",
                "labels": {"@ADDON_LABEL_PREFIX@/addon-release-version": "2.0.0"}},
   "spec": {"addonRef": {"name": "logging"}, "version": "2.0.0",
            "package": {"refName": "logging.example.com", "version": "2.0.0"},
            "addonConfigDefinitionRef": {"name": "logging-config", "namespace": "halvex-system-ruvo-public"}}}
])";

using MigrateTest = ClusterTest;

// The workload cluster is the same server, reached through the kubeconfig Secret that Cluster
// API keeps for the cluster; kapp-controller's part is played by the test controller.
TEST_F(MigrateTest, HandsThePackageInstallOverToAnAddon) {
  // Applying creates or updates, so both migration tests can bring in the same catalogue and
  // workload whichever runs first.
  ASSERT_EQ(ApplyObjects(cluster_, kLoggingCatalogue), "");
  // Left from an earlier run against the same control plane.
  Kubectl(cluster_, {"delete", "configmap", "c1-logging.app", "-n", "halvex-system-quib", "--ignore-not-found"});
  // The event text is searched for a deletion line further down; an old line from an earlier run
  // would satisfy that check without anything having happened.
  Kubectl(cluster_, {"delete", "configmap", "addon-test-controller-events", "-n", "packages", "--ignore-not-found"});
  ASSERT_EQ(ApplyObjects(cluster_, ReadFileOr(ADDON_SOURCE_DIR "/tests/demo/workload.json")), "");
  // The migration starts from a PackageInstall that has been deployed, and this condition is the
  // controller's word for it.
  ASSERT_TRUE(WaitUntil(cluster_, "packageinstalls.packaging.carvel.dev", "packages", "logging",
                        [](const codec::Json& p) { return ReadyStatus(p, "ReconcileSucceeded") == "True"; }));
  // Cluster API's convention is a Secret named CLUSTER-kubeconfig with the file under the key
  // "value". Storing the test server's own kubeconfig there makes c1 lead back to the same server,
  // so the PackageInstall is found in its packages namespace.
  Outcome secret = Kubectl(cluster_, {"create", "secret", "generic", "c1-kubeconfig", "-n", namespace_, "--type",
                                      "cluster.x-k8s.io/secret", "--from-file=value=" + cluster_.kubeconfig});
  ASSERT_EQ(secret.code, 0) << secret.err;

  Outcome r = Exec({"install", "migrate", "logging", "--addon-name", "logging", "--version", "2.0.0", "--cluster-name",
                    "c1", "--yes"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("PackageInstall 'logging' in the cluster c1 is being migrated \n"));

  codec::Json config = Get("addonconfigs", namespace_, "c1-logging");
  // The command line passes no values, so this level can only have been carried over from the
  // PackageInstall. It has to be one of the four that the schema of the logging release allows.
  EXPECT_EQ(config["spec"]["values"]["level"], "warn") << config.dump();
  EXPECT_TRUE(Exists(Get("addoninstalls", namespace_, "logging-c1")));
  // Polled until the PackageInstall is gone, and only then are the events read, since they are
  // expected to record its deletion.
  EXPECT_TRUE(WaitUntil(cluster_, "packageinstalls.packaging.carvel.dev", "packages", "logging", Gone));
  // kapp-controller was told to leave what the PackageInstall deployed.
  codec::Json events = GetObject(cluster_, "configmaps", "packages", "addon-test-controller-events");
  EXPECT_THAT(events["data"].value("events", ""),
              HasSubstr("PackageInstall packages/logging deleted (noopDelete=true)"));
  // The app's ConfigMap must now exist under its new name and namespace, while the old one and its
  // two change records in the packages namespace must be gone, so that the app is not recorded
  // twice.
  EXPECT_TRUE(Exists(GetObject(cluster_, "configmaps", "halvex-system-quib", "c1-logging.app")));
  for (const char* name : {"logging.app", "logging.app-change-1", "logging.app-change-2"}) {
    EXPECT_TRUE(Gone(GetObject(cluster_, "configmaps", "packages", name))) << name;
  }
  EXPECT_TRUE(Gone(GetObject(cluster_, "secrets", "packages", "logging-packages-values")));
}

// The name the new app ConfigMap needs is taken: found before the PackageInstall is touched, so
// the program sends no write at all.
TEST_F(MigrateTest, ATakenNameIsRefusedBeforeAnyChange) {
  ASSERT_EQ(ApplyObjects(cluster_, kLoggingCatalogue), "");
  ASSERT_EQ(ApplyObjects(cluster_, ReadFileOr(ADDON_SOURCE_DIR "/tests/demo/workload.json")), "");
  ASSERT_TRUE(WaitUntil(cluster_, "packageinstalls.packaging.carvel.dev", "packages", "logging",
                        [](const codec::Json& p) { return ReadyStatus(p, "ReconcileSucceeded") == "True"; }));
  // Occupies the very name that a successful migration would create, which sets up the conflict.
  // It is done once the PackageInstall is deployed, so the taken name is the one obstacle the test
  // adds.
  ASSERT_EQ(ApplyObjects(cluster_, R"([{"apiVersion":"v1","kind":"ConfigMap",)"
                                   R"("metadata":{"name":"c1-logging.app","namespace":"halvex-system-quib"}}])"),
            "");
  Outcome secret = Kubectl(cluster_, {"create", "secret", "generic", "c1-kubeconfig", "-n", namespace_, "--type",
                                      "cluster.x-k8s.io/secret", "--from-file=value=" + cluster_.kubeconfig});
  ASSERT_EQ(secret.code, 0) << secret.err;

  // Taken after the setup, directly before the run, so that the list of writes below covers this
  // one command.
  const long from = AuditLogSize(cluster_);
  Outcome r = Exec({"install", "migrate", "logging", "--addon-name", "logging", "--version", "2.0.0", "--cluster-name",
                    "c1", "--yes"});
  EXPECT_EQ(r.code, 1);
  EXPECT_THAT(r.err, HasSubstr("Error: new ConfigMap c1-logging.app has existed. Please check it and try to use "
                               "'plenx addon install'\n"));
  // The log records no deletions, so an empty list is backed by the checks that follow: the
  // PackageInstall is still there, and no AddonConfig was made.
  EXPECT_EQ(ProgramWrites(cluster_, from), std::vector<std::string>());
  codec::Json pkgi = GetObject(cluster_, "packageinstalls.packaging.carvel.dev", "packages", "logging");
  ASSERT_TRUE(Exists(pkgi));
  // A missing field counts as false. Had the hand-over begun, noopDelete would be set, and a later
  // deletion by the user would leave the deployed objects behind.
  EXPECT_FALSE(pkgi["spec"].value("noopDelete", false));
  EXPECT_TRUE(Gone(Get("addonconfigs", namespace_, "c1-logging")));
  // The ConfigMap lies outside the test's own namespace and would block a later migration of the
  // same name. The result is not checked, as this is just tidying up.
  Kubectl(cluster_, {"delete", "configmap", "c1-logging.app", "-n", "halvex-system-quib", "--ignore-not-found"});
}

}  // namespace
}  // namespace addon::cluster
