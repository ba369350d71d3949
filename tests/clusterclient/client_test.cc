// The cluster client's operations against the test API server over TLS, with a client
// certificate kubeconfig and a fake clock for every wait.
#include "clusterclient/client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "apis/core.h"
#include "apis/kapp.h"
#include "apis/rbac.h"
#include "apis/v1alpha1.h"
#include "base/files.h"
#include "base/format.h"
#include "clusterclient/batch_read.h"
#include "clusterclient/test_server.h"
#include "kube/kubeconfig.h"

namespace addon::clusterclient {
namespace {

using namespace std::chrono_literals;
using testapiserver::TestApiServer;
using ::testing::ElementsAre;
using testing::FakeTime;
using ::testing::HasSubstr;
using testing::LoggedRequests;
using testing::MustParse;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;

// Made a std::string so that the paths and expected messages below can be built with +. It must
// stay above kAddonAPIVersion, which is initialised from it.
const std::string kGroup(apis::v1alpha1::kGroup);
const std::string kAddonAPIVersion = kGroup + "/v1alpha1";

// Fixture with one TLS test server for the whole suite and a fresh fake clock for each test.
// Objects outlive the test that made them, so tests use names or namespaces of their own, or
// delete what a later list would pick up. A base::Error is true when it holds an error, so
// ASSERT_FALSE around a call means that it succeeded.
class ClusterClientTest : public ::testing::Test {
 protected:
  // Runs once, before the first test. A failed ASSERT returns from here at once; if the server did
  // not start, server_ stays null, which SetUp checks before anything uses it.
  static void SetUpTestSuite() {
    auto started = TestApiServer::Start();
    ASSERT_TRUE(started.has_value()) << started.error().Text();
    // Ownership passes from the smart pointer to the static raw pointer; TearDownTestSuite deletes
    // it.
    server_ = started->release();
    // The namespaces the tests write to must exist first. "default" is among them because a
    // context without a namespace resolves to it.
    for (const char* ns : {"ns1", "ns2", "lists", "lists2", "clusters", "pkgs", "default"}) {
      ASSERT_FALSE(
          server_->Seed(base::Sprintf(R"({"apiVersion":"v1","kind":"Namespace","metadata":{"name":%q}})", ns)));
    }
    testapiserver::KubeconfigOptions plain;
    auto kc = server_->WriteKubeconfig(server_->Path("kubeconfig"), plain);
    ASSERT_TRUE(kc.has_value()) << kc.error().Text();
    kubeconfig_ = new std::string(*kc);
    // A second kubeconfig for the same server, whose context names ns2. Tests use it to see where
    // an empty namespace argument leads.
    testapiserver::KubeconfigOptions with_ns;
    with_ns.namespace_name = "ns2";
    auto kc2 = server_->WriteKubeconfig(server_->Path("kubeconfig-ns2"), with_ns);
    ASSERT_TRUE(kc2.has_value()) << kc2.error().Text();
    kubeconfig_ns2_ = new std::string(*kc2);
  }
  // Also works after a start that failed, since deleting a null pointer does nothing.
  static void TearDownTestSuite() {
    delete server_;
    delete kubeconfig_;
    delete kubeconfig_ns2_;
    server_ = nullptr;
  }

  // Faults live in the shared server, so one left by an earlier test could be met by the next. The
  // request log is not cleared here: a test that counts on a path others use calls ResetStats
  // itself.
  void SetUp() override {
    ASSERT_NE(server_, nullptr);
    ASSERT_FALSE(server_->ClearFaults());
  }

  // An empty kubeconfig means the suite's plain one. The client waits on time_, so a poll of
  // minutes takes no real time and can be read back exactly from the clock. Returns null after
  // recording a failure, so callers check the pointer before they use it.
  std::unique_ptr<Client> NewTestClient(const std::string& kubeconfig = "", const std::string& context = "",
                                        Duration operation_timeout = Duration(0)) {
    auto client = NewClient(kubeconfig.empty() ? *kubeconfig_ : kubeconfig, context,
                            time_.ClientOptions(1s, 3s, operation_timeout));
    // EXPECT rather than ASSERT, because ASSERT returns without a value and so does not compile in
    // a function that returns one.
    EXPECT_TRUE(client.has_value()) << client.error().Text();
    return client ? std::move(*client) : nullptr;
  }

  // Restarts the request log and the TLS connection count. An ASSERT that fails in a helper like
  // this ends the helper, not the test that called it.
  static void ResetStats() { ASSERT_FALSE(server_->ResetStats()); }

  // Puts objects into the server directly, without a client. Takes one JSON object or an array of
  // them.
  static void Seed(const std::string& json) { ASSERT_FALSE(server_->Seed(json)); }

  // Counts the logged requests since the last ResetStats. The path may be a pattern; an empty
  // method with "*" is how the tests ask whether anything was sent at all.
  static long Requests(const std::string& method, const std::string& path) {
    return testing::CountRequests(*server_, method, path);
  }

  // Without a name this is the collection's path, which creates are posted to; with one it is the
  // object's. For example ns1, addoninstalls and late give
  // /apis/<group>/v1alpha1/namespaces/ns1/addoninstalls/late.
  static std::string AddonPath(const std::string& ns, const std::string& plural, const std::string& name = "") {
    std::string path = "/apis/" + kGroup + "/v1alpha1/namespaces/" + ns + "/" + plural;
    return name.empty() ? path : path + "/" + name;
  }

  // Owned by the suite, from SetUpTestSuite to TearDownTestSuite. They are static because gtest
  // makes a new fixture object for each test.
  static inline TestApiServer* server_ = nullptr;
  static inline std::string* kubeconfig_ = nullptr;
  static inline std::string* kubeconfig_ns2_ = nullptr;
  // Starts at zero in each test and is shared by all clients of that test, so elapsed times add up
  // over the calls: later expectations include the earlier waits.
  FakeTime time_;
};

// Leaves kind and apiVersion empty, as a caller would. That is why the error of a failed create
// shows an empty type header, while a record filled by a server answer shows the full one.
apis::v1alpha1::AddonInstall NewInstall(const std::string& name, const std::string& ns) {
  apis::v1alpha1::AddonInstall install;
  install.metadata.name = name;
  install.metadata.namespace_ = ns;
  install.spec.addon_ref.name = "metrics";
  return install;
}

// The type text inside wrapped errors, with its quotes. Kind K and version g/v1 give
// "&TypeMeta{Kind:K,APIVersion:g/v1,}"; two empty arguments give the text for a record that no
// server answer has filled.
std::string Header(const std::string& kind, const std::string& api_version) {
  return "\"&TypeMeta{Kind:" + kind + ",APIVersion:" + api_version + ",}\"";
}

// Many reads at once: results and errors in the order of the reads, each as GetResource gives
// it (the context's namespace for an empty one, the name checked before any request).
TEST_F(ClusterClientTest, GetResourcesReadsInOrderAndStopsAtTheFirstFailure) {
  // This client's context names ns2, which the third read below relies on: its namespace is empty
  // and batch-b exists in ns2 alone.
  auto client = NewTestClient(*kubeconfig_ns2_);
  ASSERT_TRUE(client);
  apis::v1alpha1::AddonInstall first = NewInstall("batch-a", "ns1"), second = NewInstall("batch-b", "ns2");
  ASSERT_FALSE(client->CreateResource(first, "batch-a", "ns1"));
  ASSERT_FALSE(client->CreateResource(second, "batch-b", "ns2"));

  apis::v1alpha1::AddonInstall a, missing, b, bad;
  // One read of each sort: present, absent, namespace left to the context, and a name that is
  // refused. Each fills the record it was given, so the records must outlive the GetResources
  // calls.
  std::vector<ObjectRead> reads{ObjectRead::Into(a, "batch-a", "ns1"), ObjectRead::Into(missing, "batch-none", "ns1"),
                                ObjectRead::Into(b, "batch-b", ""), ObjectRead::Into(bad, "..", "ns1")};
  ResetStats();
  // Without the third argument a failure does not stop the later reads, and errors[i] belongs to
  // reads[i].
  std::vector<base::Error> errors = GetResources(*client, reads);
  ASSERT_EQ(errors.size(), 4u);
  EXPECT_FALSE(errors[0]);
  EXPECT_EQ(a.metadata.uid, first.metadata.uid);
  EXPECT_TRUE(base::IsNotFound(errors[1])) << errors[1].Text();
  EXPECT_FALSE(errors[2]) << errors[2].Text();
  EXPECT_EQ(b.metadata.uid, second.metadata.uid);
  apis::v1alpha1::AddonInstall refused;
  // Compared with what GetResource itself says for the same name, so the batch cannot drift from
  // the single read.
  EXPECT_EQ(errors[3].Text(), client->GetResource(refused, "..", "ns1").Text());
  // Three, not four or five: ".." is refused before a request, both in the batch and in the single
  // read above.
  EXPECT_EQ(Requests("GET", "*"), 3);

  ResetStats();
  // With true the batch ends at batch-none, the second read. The two after it still get an entry,
  // and the bad name is reported as not read rather than as invalid, because it was never looked
  // at.
  errors = GetResources(*client, reads, true);
  EXPECT_FALSE(errors[0]);
  EXPECT_TRUE(base::IsNotFound(errors[1]));
  EXPECT_EQ(errors[2].Text(), "not read: an earlier read failed");
  EXPECT_EQ(errors[3].Text(), "not read: an earlier read failed");
  EXPECT_EQ(Requests("GET", "*"), 2);
}

TEST_F(ClusterClientTest, CreateGetUpdatePatchAndDeleteACustomResource) {
  auto client = NewTestClient();
  ASSERT_TRUE(client);

  apis::v1alpha1::AddonInstall install = NewInstall("crud", "ns1");
  ASSERT_FALSE(client->CreateResource(install, "crud", "ns1"));
  // The record receives the server's answer.
  EXPECT_FALSE(install.metadata.uid.empty());
  EXPECT_FALSE(install.metadata.resource_version.empty());
  // What was sent names its kind and version, though the caller's record left them empty.
  auto posts = LoggedRequests(*server_, "POST", AddonPath("ns1", "addoninstalls"));
  // The log holds everything since the last ResetStats, and this test does not call it. The count
  // of one therefore also relies on no earlier test having posted to this path after its last
  // reset.
  ASSERT_EQ(posts.size(), 1u);
  codec::Json sent = MustParse(posts[0]["body"].get<std::string>());
  EXPECT_EQ(sent["kind"], "AddonInstall");
  EXPECT_EQ(sent["apiVersion"], kAddonAPIVersion);
  EXPECT_EQ(sent["spec"]["addonRef"]["name"], "metrics");

  apis::v1alpha1::AddonInstall got;
  ASSERT_FALSE(client->GetResource(got, "crud", "ns1"));
  EXPECT_EQ(got.metadata.uid, install.metadata.uid);
  EXPECT_EQ(got.spec.addon_ref.name, "metrics");

  // got carries the resource version just read, so the server accepts this update. The answer is
  // written back into got, which gives it a newer version than install has.
  got.spec.paused = true;
  ASSERT_FALSE(client->UpdateResource(got, "crud", "ns1"));
  EXPECT_TRUE(got.spec.paused);
  EXPECT_NE(got.metadata.resource_version, install.metadata.resource_version);

  // The record created first is stale now.
  install.spec.paused = false;
  // install still has the resource version from its creation, and the server refuses an update
  // based on an older version with a conflict. Updates are wrapped in the same words as creates,
  // and the header is full here because the successful create filled the record.
  base::Error stale = client->UpdateResource(install, "crud", "ns1");
  ASSERT_TRUE(stale);
  EXPECT_TRUE(base::IsConflict(stale));
  EXPECT_THAT(stale.Text(), StartsWith("error while creating object for " + Header("AddonInstall", kAddonAPIVersion) +
                                       " ns1/crud: Operation cannot be fulfilled on addoninstalls." + kGroup +
                                       " \"crud\": the object has been modified"));

  apis::v1alpha1::AddonInstall patched;
  // The record may start empty, since the call fills it from the server. The patch names just a
  // label, so spec.paused keeps the true set by the update above.
  ASSERT_FALSE(client->PatchResource(patched, "crud", "ns1", R"({"metadata":{"labels":{"team":"blue"}}})"));
  EXPECT_EQ(patched.metadata.labels["team"], "blue");
  EXPECT_TRUE(patched.spec.paused);

  // The name and namespace come from the record. The deletion also matters to
  // ListsSelectByClusterNameLabelAndNamespace, which lists team=blue over all namespaces and would
  // find this object if it stayed.
  ASSERT_FALSE(client->DeleteResource(patched));
  // Deleting twice is an error, not a silent success; a caller that does not mind has to test for
  // IsNotFound.
  base::Error again = client->DeleteResource(patched);
  EXPECT_TRUE(base::IsNotFound(again));
  EXPECT_EQ(again.Text(), "failed to delete *v1alpha1.AddonInstall: addoninstalls." + kGroup + " \"crud\" not found");
}

TEST_F(ClusterClientTest, WriteErrorsKeepTheAPIStatusThroughTheWrapping) {
  auto client = NewTestClient();
  ASSERT_TRUE(client);
  apis::v1alpha1::AddonInstall install = NewInstall("twice", "ns1");
  ASSERT_FALSE(client->CreateResource(install, "twice", "ns1"));

  apis::v1alpha1::AddonInstall duplicate = NewInstall("twice", "ns1");
  base::Error exists = client->CreateResource(duplicate, "twice", "ns1");
  // The wrapping must keep the API status: callers tell errors apart with predicates such as this
  // one, not by their text.
  EXPECT_TRUE(base::IsAlreadyExists(exists));
  EXPECT_EQ(exists.Text(), "error while creating object for " + Header("", "") + " ns1/twice: addoninstalls." + kGroup +
                               " \"twice\" already exists");
  // A failed write leaves the caller's record as it was.
  EXPECT_TRUE(duplicate.metadata.uid.empty());

  apis::v1alpha1::AddonInstall missing;
  // A patch first reads the object, so an absent one fails with the words of a read and no patch
  // is sent.
  base::Error read = client->PatchResource(missing, "nope", "ns1", R"({"spec":{"paused":true}})");
  EXPECT_TRUE(base::IsNotFound(read));
  EXPECT_EQ(read.Text(),
            "error reading " + Header("", "") + " ns1/nope: addoninstalls." + kGroup + " \"nope\" not found");

  apis::v1alpha1::AddonInstall target;
  // The object exists, so the read succeeds and fills target; that is why the header in the
  // expected text is complete. It is the patch request itself that the server then refuses, for
  // its content type.
  base::Error patch = client->PatchResource(target, "twice", "ns1", "{}", "application/bogus-patch");
  ASSERT_TRUE(patch);
  EXPECT_THAT(patch.Text(), StartsWith("error while applying patch for " + Header("AddonInstall", kAddonAPIVersion) +
                                       " ns1/twice: "));
  EXPECT_THAT(patch.Text(), HasSubstr("the body of the request was in an unknown format"));
}

// An object given as JSON goes as it is, with the field validation asked for; typed creates
// leave the server's default.
TEST_F(ClusterClientTest, CreateObjectSendsTheJSONWithItsFieldValidation) {
  auto client = NewTestClient();
  ASSERT_TRUE(client);
  // The type entry tells CreateObject which resource to post to, since plain JSON has no C++ type
  // to take it from.
  constexpr apis::TypeEntry entry = apis::EntryOf<apis::v1alpha1::AddonInstall>();
  // The field "pausedd" is misspelt on purpose: strict validation must refuse it, and the default
  // must let it through unchanged.
  codec::Json object = codec::Json::parse(R"({"apiVersion":")" + kAddonAPIVersion +
                                          R"(","kind":"AddonInstall","metadata":{"name":"as-written"},)"
                                          R"("spec":{"addonRef":{"name":"metrics"},"pausedd":true}})");
  // The creates of earlier tests went to the same path and would spoil the count of three below.
  ResetStats();
  base::Result<codec::Json> refused = client->CreateObject(entry, object, "as-written", "ns1", {"Strict"});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().Text(), "error while creating object for " + Header("AddonInstall", kAddonAPIVersion) +
                                        " ns1/as-written: AddonInstall in version \"v1alpha1\" cannot be handled as "
                                        "a AddonInstall: strict decoding error: unknown field \"spec.pausedd\"");
  base::Result<codec::Json> created = client->CreateObject(entry, object, "as-written", "ns1", {});
  ASSERT_TRUE(created.has_value()) << created.error().Text();
  // The unknown field comes back in the answer, which shows that the client neither dropped nor
  // corrected it on the way.
  EXPECT_EQ((*created)["spec"]["pausedd"], true);
  apis::v1alpha1::AddonInstall typed = NewInstall("typed", "ns1");
  ASSERT_FALSE(client->CreateResource(typed, "typed", "ns1"));

  std::vector<codec::Json> posts = testing::LoggedRequests(*server_, "POST", AddonPath("ns1", "addoninstalls"));
  // In order: the strict create that was refused, the same object without a validation option, and
  // the typed create. A refused request is logged too.
  ASSERT_EQ(posts.size(), 3u);
  EXPECT_EQ(posts[0]["query"], "fieldValidation=Strict");
  // Compared as parsed JSON, so spacing and the order of keys do not count.
  EXPECT_EQ(*codec::ParseJSON(posts[0]["body"].get<std::string>()), object);
  EXPECT_EQ(posts[1]["query"], "");
  EXPECT_EQ(posts[2]["query"], "");
  ASSERT_FALSE(client->DeleteResource(typed));
  // A record with the name and namespace is enough to delete an object that was created from JSON.
  ASSERT_FALSE(client->DeleteResource(NewInstall("as-written", "ns1")));
}

TEST_F(ClusterClientTest, PatchWithPollOptionsRetriesUntilTheObjectExists) {
  auto client = NewTestClient();
  ASSERT_TRUE(client);
  apis::v1alpha1::AddonInstall target;
  // Interval first, then time-out. With 10 s and 30 s the attempts fall at 0, 10 and 20 s and the
  // call gives up at 30 s, hence three reads and 30 s on the clock. The last NotFound is the
  // result.
  PollOptions poll{10s, 30s};
  base::Error err = client->PatchResource(target, "late", "ns1", R"({"spec":{"paused":true}})", kMergePatchType, &poll);
  EXPECT_TRUE(base::IsNotFound(err));
  EXPECT_EQ(Requests("GET", AddonPath("ns1", "addoninstalls", "late")), 3);
  EXPECT_EQ(time_.clock.Elapsed(), 30s);
}

TEST_F(ClusterClientTest, ClusterScopedKindsIgnoreTheNamespace) {
  auto client = NewTestClient();
  ASSERT_TRUE(client);
  apis::rbac::ClusterRole role;
  role.metadata.name = "cc-reader";
  ASSERT_FALSE(client->CreateResource(role, "cc-reader", ""));
  apis::rbac::ClusterRole got;
  // The namespace ns1 is given but must leave no trace in the path: the request counted below has
  // no namespaces segment.
  ASSERT_FALSE(client->GetResource(got, "cc-reader", "ns1"));
  EXPECT_EQ(got.metadata.uid, role.metadata.uid);
  EXPECT_EQ(Requests("GET", "/apis/rbac.authorization.k8s.io/v1/clusterroles/cc-reader"), 1);
  ASSERT_FALSE(client->DeleteResource(got));
}

TEST_F(ClusterClientTest, GetResourceOfAMissingObject) {
  auto client = NewTestClient();
  ASSERT_TRUE(client);
  ResetStats();
  apis::v1alpha1::AddonInstall install;
  std::string path = AddonPath("ns1", "addoninstalls", "absent");

  base::Error once = client->GetResource(install, "absent", "ns1");
  EXPECT_TRUE(base::IsNotFound(once));
  EXPECT_EQ(once.Text(), "addoninstalls." + kGroup + " \"absent\" not found");
  EXPECT_EQ(Requests("GET", path), 1);
  // Without poll options there is one attempt and no wait, even for an error that a poll would
  // retry.
  EXPECT_EQ(time_.clock.Elapsed(), 0s);

  PollOptions poll{10s, 60s};
  base::Error polled = client->GetResource(install, "absent", "ns1", nullptr, &poll);
  EXPECT_TRUE(base::IsNotFound(polled));
  // Running into the time-out adds no wrapping: the caller sees the last attempt's error just as a
  // single read gives it.
  EXPECT_EQ(polled.Text(), once.Text());
  // One request from the single read, plus 60 s / 10 s = 6 from the poll.
  EXPECT_EQ(Requests("GET", path), 1 + 6);
  EXPECT_EQ(time_.clock.Elapsed(), 60s);
}

// A resource the server does not serve (its API not installed) answers 404 like a missing
// object; only the second names the object.
TEST_F(ClusterClientTest, AResourceNotServedIsToldFromAMissingObject) {
  auto client = NewTestClient();
  ASSERT_TRUE(client);
  apis::capi::Cluster cluster;
  base::Error missing = client->GetResource(cluster, "absent", "ns1");
  EXPECT_TRUE(base::IsNotFound(missing));
  EXPECT_FALSE(IsResourceNotServed(missing));
  // An error that carries no API status at all is not taken for an unserved resource either.
  EXPECT_FALSE(IsResourceNotServed(base::Error("boom")));

  // Two shapes of a 404 that name no object: a plain text body, and a status whose message speaks
  // of the resource. Both must count as NotFound and as not served.
  for (const char* answer : {R"("raw":"404 page not found\n")",
                             R"("reason":"NotFound","message":"the server could not find the requested resource")"}) {
    SCOPED_TRACE(answer);
    // Drops the fault of the previous round, so that the second answer is the one the client
    // meets.
    ASSERT_FALSE(server_->ClearFaults());
    ASSERT_FALSE(server_->InjectFault(
        base::Sprintf(R"({"verb":"get","path":"*/clusters/absent","action":"status","code":404,%s})", answer)));
    base::Error not_served = client->GetResource(cluster, "absent", "ns1");
    EXPECT_TRUE(base::IsNotFound(not_served)) << not_served.Text();
    EXPECT_TRUE(IsResourceNotServed(not_served)) << not_served.Text();
  }
}

TEST_F(ClusterClientTest, GetResourceRetriesAFailingCheck) {
  auto client = NewTestClient();
  ASSERT_TRUE(client);
  apis::v1alpha1::AddonInstall install = NewInstall("checked", "ns1");
  ASSERT_FALSE(client->CreateResource(install, "checked", "ns1"));
  int checks = 0;
  PostVerify<apis::v1alpha1::AddonInstall> check = [&](const apis::v1alpha1::AddonInstall& obj) {
    EXPECT_EQ(obj.metadata.name, "checked");
    // Fails on the first two calls and passes on the third. With a 10 s interval the calls come at
    // 0, 10 and 20 s, so success leaves 20 s on the clock rather than the 100 s allowed.
    return ++checks < 3 ? base::Error("not ready yet") : base::Error();
  };
  PollOptions poll{10s, 100s};
  apis::v1alpha1::AddonInstall got;
  EXPECT_FALSE(client->GetResource(got, "checked", "ns1", check, &poll));
  EXPECT_EQ(checks, 3);
  EXPECT_EQ(time_.clock.Elapsed(), 20s);

  // Without poll options the check runs once and its error is the result, unwrapped.
  checks = -10;
  // Counting from -10, the check reaches -9 and fails; a single attempt ends there, although the
  // object itself was read.
  EXPECT_EQ(client->GetResource(got, "checked", "ns1", check).Text(), "not ready yet");
  // A plain lambda serves as the check too.
  EXPECT_EQ(client
                ->GetResource(got, "checked", "ns1",
                              [](const apis::v1alpha1::AddonInstall& obj) {
                                // Returns an error when the addon is the expected one, so seeing
                                // its text proves that the check ran on the object as read, not on
                                // an empty record.
                                return obj.spec.addon_ref.name == "metrics" ? base::Error("right addon")
                                                                            : base::Error();
                              })
                .Text(),
            "right addon");
  // At the time-out the last check error is returned.
  checks = -100;
  // Two attempts, at 0 and 10 s. Counting from -100 the check cannot reach 3, so the poll must end
  // by its time-out.
  PollOptions short_poll{10s, 20s};
  EXPECT_EQ(client->GetResource(got, "checked", "ns1", check, &short_poll).Text(), "not ready yet");
}

TEST_F(ClusterClientTest, AdmissionDenialEndsAPollAfterOneAttempt) {
  auto client = NewTestClient();
  ASSERT_TRUE(client);
  ResetStats();
  std::string path = AddonPath("ns1", "addoninstalls", "guarded");
  ASSERT_FALSE(server_->InjectFault(base::Sprintf(
      R"({"verb":"get","path":%q,"action":"admission","name":"vaddon.example.com","message":"not now","count":-1})",
      path)));
  apis::v1alpha1::AddonInstall install;
  // Long enough for 60 attempts, so a denial treated like a passing failure would show at once in
  // the request count and on the clock.
  PollOptions poll{10s, 600s};
  base::Error err = client->GetResource(install, "guarded", "ns1", nullptr, &poll);
  // The denial comes back in the webhook's own words, with no wrapping from the read or the poll;
  // IsDeniedRequestError must recognise it in that form.
  EXPECT_EQ(err.Text(), "admission webhook \"vaddon.example.com\" denied the request: not now");
  EXPECT_TRUE(IsDeniedRequestError(err));
  EXPECT_EQ(Requests("GET", path), 1);
  EXPECT_EQ(time_.clock.Elapsed(), 0s);

  // A denied create is reported with the create message around the webhook's words.
  ASSERT_FALSE(server_->InjectFault(
      R"({"verb":"create","path":"/apis/*/addoninstalls","action":"admission","name":"vaddon.example.com","message":"no"})"));
  apis::v1alpha1::AddonInstall fresh = NewInstall("denied", "ns1");
  base::Error create = client->CreateResource(fresh, "denied", "ns1");
  EXPECT_EQ(create.Text(), "error while creating object for " + Header("", "") +
                               " ns1/denied: admission webhook \"vaddon.example.com\" denied the request: no");
}

TEST_F(ClusterClientTest, EmptyNamespaceMeansTheContextsNamespaceOrDefault) {
  // The same name in both namespaces, with data that says which one was read. A wrong namespace
  // then gives a wrong value instead of a not-found error.
  Seed(R"([{"apiVersion":"v1","kind":"ConfigMap","metadata":{"name":"where","namespace":"ns2"},"data":{"ns":"ns2"}},
           {"apiVersion":"v1","kind":"ConfigMap","metadata":{"name":"where","namespace":"default"},"data":{"ns":"default"}}])");
  struct Case {
    std::string kubeconfig;
    std::string want;
  };
  for (const Case& c : {Case{*kubeconfig_ns2_, "ns2"}, Case{*kubeconfig_, "default"}}) {
    auto client = NewTestClient(c.kubeconfig);
    ASSERT_TRUE(client);
    auto ns = client->GetCurrentNamespace();
    ASSERT_TRUE(ns.has_value()) << ns.error().Text();
    EXPECT_EQ(*ns, c.want);
    apis::core::ConfigMap cm;
    ASSERT_FALSE(client->GetResource(cm, "where", ""));
    EXPECT_EQ(cm.data["ns"], c.want);
    // SetNamespace works on its argument in place: an empty string is filled with the context's
    // namespace, and one already set is left alone, as the second call shows.
    std::string given = "";
    ASSERT_FALSE(client->SetNamespace(given));
    EXPECT_EQ(given, c.want);
    std::string kept = "other";
    ASSERT_FALSE(client->SetNamespace(kept));
    EXPECT_EQ(kept, "other");
  }
}

TEST_F(ClusterClientTest, NamesThatAreNotPathSegmentsAreRefusedBeforeAnyRequestOrWait) {
  auto client = NewTestClient();
  ASSERT_TRUE(client);
  ResetStats();
  apis::v1alpha1::AddonInstall install;
  apis::v1alpha1::AddonInstallList list;
  // The polls get ten minutes, so a refused name that was retried would move the clock, which must
  // still read zero at the end.
  PollOptions poll{10s, 600s};
  // Names go into the URL as path segments. There "." and ".." would be resolved to a different
  // path and "/" would add a segment, so they are refused before a request is made.
  const std::string dot = "invalid resource name \".\": [may not be '.']";
  const std::string dots = "invalid namespace \"..\": [may not be '..']";
  EXPECT_EQ(client->GetResource(install, ".", "ns1", nullptr, &poll).Text(), dot);
  EXPECT_EQ(client->GetResource(install, "x", "..", nullptr, &poll).Text(), dots);
  EXPECT_EQ(client->WaitForResourceDeletion(install, ".", "ns1", nullptr, &poll).Text(), dot);
  EXPECT_EQ(client->GetResourceList(list, "c1", "..", nullptr, &poll).Text(), dots);
  // Patch, list, delete and update put their own words around the refusal, hence HasSubstr; the
  // calls above return it bare and are compared whole.
  EXPECT_THAT(client->PatchResource(install, ".", "ns1", "{}", kMergePatchType, &poll).Text(), HasSubstr(dot));
  ListOptions in_dots;
  in_dots.namespace_ = "..";
  EXPECT_THAT(client->ListResources(list, in_dots).Text(), HasSubstr(dots));
  // DeleteResource takes the name from the record, so the bad name has to sit in the metadata.
  apis::v1alpha1::AddonInstall dotted = NewInstall("..", "ns1");
  EXPECT_THAT(client->DeleteResource(dotted).Text(), HasSubstr("invalid resource name \"..\": [may not be '..']"));
  EXPECT_THAT(client->UpdateResource(dotted, "..", "ns1").Text(), HasSubstr("[may not be '..']"));
  apis::v1alpha1::AddonInstall slash = NewInstall("a/b", "ns1");
  EXPECT_THAT(client->DeleteResource(slash).Text(), HasSubstr("[may not contain '/']"));
  EXPECT_EQ(Requests("", "*"), 0);
  EXPECT_EQ(time_.clock.Elapsed(), 0s);
}

TEST_F(ClusterClientTest, WaitForResourceDeletion) {
  auto client = NewTestClient();
  ASSERT_TRUE(client);
  ResetStats();
  apis::v1alpha1::AddonInstall install;
  PollOptions poll{10s, 600s};

  // Waiting for a deletion makes no sense without a limit, so null poll options are an error,
  // reported before any request.
  EXPECT_EQ(client->WaitForResourceDeletion(install, "gone", "ns1", nullptr, nullptr).Text(), "missing pollOptions");
  EXPECT_EQ(Requests("", "*"), 0);

  // Already gone: done on the first attempt.
  EXPECT_FALSE(client->WaitForResourceDeletion(install, "gone", "ns1", nullptr, &poll));
  EXPECT_EQ(Requests("GET", AddonPath("ns1", "addoninstalls", "gone")), 1);
  EXPECT_EQ(time_.clock.Elapsed(), 0s);

  apis::v1alpha1::AddonInstall staying = NewInstall("staying", "ns1");
  ASSERT_FALSE(client->CreateResource(staying, "staying", "ns1"));
  PollOptions short_poll{10s, 30s};
  // Finding the object counts as a failed attempt. Attempts at 0, 10 and 20 s make three reads,
  // and the wait ends at 30 s; the calls before this one added nothing to the clock.
  EXPECT_EQ(client->WaitForResourceDeletion(install, "staying", "ns1", nullptr, &short_poll).Text(),
            "resource is still present");
  EXPECT_EQ(Requests("GET", AddonPath("ns1", "addoninstalls", "staying")), 3);
  EXPECT_EQ(time_.clock.Elapsed(), 30s);

  // The object disappears while the wait runs: a check that deletes it stands in for the
  // controller that would.
  int checks = 0;
  // The check runs on each attempt that finds the object. It succeeds every time, yet the wait
  // goes on: the object's absence ends it, not the check. The second call removes the object and
  // the third attempt gets the not-found that means done, so the count stays at two.
  PostVerify<apis::v1alpha1::AddonInstall> remove_on_second = [&](const apis::v1alpha1::AddonInstall& obj) {
    if (++checks == 2) {
      EXPECT_FALSE(server_->RemoveObject(kAddonAPIVersion, "AddonInstall", "ns1", obj.metadata.name));
    }
    return base::Error();
  };
  EXPECT_FALSE(client->WaitForResourceDeletion(install, "staying", "ns1", remove_on_second, &poll));
  EXPECT_EQ(checks, 2);
}

TEST_F(ClusterClientTest, ListsSelectByClusterNameLabelAndNamespace) {
  // The four objects differ in one respect each: a has the cluster label, b has it empty, c lacks
  // it, and d has it in another namespace along with the team label.
  Seed(base::Sprintf(R"([
    {"apiVersion":%q,"kind":"AddonInstall","metadata":{"name":"a","namespace":"lists","labels":{"cluster.x-k8s.io/cluster-name":"prod"}},"spec":{"addonRef":{"name":"x"}}},
    {"apiVersion":%q,"kind":"AddonInstall","metadata":{"name":"b","namespace":"lists","labels":{"cluster.x-k8s.io/cluster-name":""}},"spec":{"addonRef":{"name":"x"}}},
    {"apiVersion":%q,"kind":"AddonInstall","metadata":{"name":"c","namespace":"lists","labels":{"team":"blue"}},"spec":{"addonRef":{"name":"x"}}},
    {"apiVersion":%q,"kind":"AddonInstall","metadata":{"name":"d","namespace":"lists2","labels":{"cluster.x-k8s.io/cluster-name":"prod","team":"blue"}},"spec":{"addonRef":{"name":"x"}}}
  ])",
                     kAddonAPIVersion, kAddonAPIVersion, kAddonAPIVersion, kAddonAPIVersion));
  auto client = NewTestClient();
  ASSERT_TRUE(client);
  // Names are given with their namespace, so that a list which strays over namespaces shows it.
  auto names = [](const apis::v1alpha1::AddonInstallList& list) {
    std::vector<std::string> out;
    for (const auto& item : list.items) out.push_back(item.metadata.namespace_ + "/" + item.metadata.name);
    return out;
  };

  apis::v1alpha1::AddonInstallList list;
  // d has the same cluster label but lives in lists2, so it must not appear.
  ASSERT_FALSE(client->GetResourceList(list, "prod", "lists"));
  EXPECT_THAT(names(list), ElementsAre("lists/a"));
  // An empty cluster name selects the objects whose label is present and empty.
  ASSERT_FALSE(client->GetResourceList(list, "", "lists"));
  EXPECT_THAT(names(list), ElementsAre("lists/b"));

  ListOptions all;
  // No namespace is set, which here means all namespaces, not the context's. The exact match below
  // needs every other object labelled team=blue to be gone from the shared server.
  all.match_labels = {{"team", "blue"}};
  ASSERT_FALSE(client->ListResources(list, all));
  EXPECT_THAT(names(list), UnorderedElementsAre("lists/c", "lists2/d"));
  ListOptions one_ns;
  one_ns.namespace_ = "lists";
  ASSERT_FALSE(client->ListResources(list, one_ns));
  EXPECT_THAT(names(list), UnorderedElementsAre("lists/a", "lists/b", "lists/c"));

  // A value that would add requirements of its own to the selector is refused before any call.
  ResetStats();
  ListOptions injected;
  // Joined to its key this would read team=blue,team!=blue, which is two requirements instead of
  // one.
  injected.match_labels = {{"team", "blue,team!=blue"}};
  base::Error bad = client->ListResources(list, injected);
  EXPECT_THAT(bad.Text(), StartsWith("failed to list *v1alpha1.AddonInstallList: invalid label value"));
  // The cluster name ends up in a label selector as well, so it has to pass the same check.
  EXPECT_TRUE(client->GetResourceList(list, "prod,x", "lists"));
  EXPECT_EQ(Requests("", "*"), 0);

  // The check sees the list; with poll options it is retried.
  int calls = 0;
  PostVerify<apis::v1alpha1::AddonInstallList> has_two = [&](const apis::v1alpha1::AddonInstallList& l) {
    ++calls;
    // The list for prod has one item, so this check cannot pass; with 10 s and 20 s it is called
    // twice and its last error is the result.
    return l.items.size() == 2 ? base::Error() : base::Errorf("want 2 items, have %d", l.items.size());
  };
  PollOptions poll{10s, 20s};
  EXPECT_EQ(client->GetResourceList(list, "prod", "lists", has_two, &poll).Text(), "want 2 items, have 1");
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(client->GetResourceList(list, "prod", "lists", nullptr, &poll));
}

TEST_F(ClusterClientTest, ListFailureIsWrappedWithTheListType) {
  auto client = NewTestClient();
  ASSERT_TRUE(client);
  ASSERT_FALSE(server_->InjectFault(
      R"({"verb":"list","path":"/apis/cluster.x-k8s.io/*","action":"status","code":403,"reason":"Forbidden","message":"nope"})"));
  auto clusters = client->ListClusters("clusters");
  ASSERT_FALSE(clusters.has_value());
  // The text names the list type, ClusterList, and not the Cluster that the caller asked for; the
  // server's message follows as it came.
  EXPECT_EQ(clusters.error().Text(), "failed to list *v1beta2.ClusterList: nope");
}

TEST_F(ClusterClientTest, ListClusters) {
  Seed(R"([{"apiVersion":"cluster.x-k8s.io/v1beta2","kind":"Cluster","metadata":{"name":"prod","namespace":"clusters"}},
           {"apiVersion":"cluster.x-k8s.io/v1beta2","kind":"Cluster","metadata":{"name":"dev","namespace":"clusters"}}])");
  auto client = NewTestClient();
  ASSERT_TRUE(client);
  auto clusters = client->ListClusters("clusters");
  ASSERT_TRUE(clusters.has_value()) << clusters.error().Text();
  std::vector<std::string> names;
  for (const auto& c : *clusters) names.push_back(c.metadata.name);
  EXPECT_THAT(names, UnorderedElementsAre("prod", "dev"));
  auto everywhere = client->ListClusters("");
  ASSERT_TRUE(everywhere.has_value());
  // A lower bound, since an empty namespace covers the whole shared server and other tests may
  // have left clusters there.
  EXPECT_GE(everywhere->size(), 2u);
}

TEST_F(ClusterClientTest, SecretLookUps) {
  Seed(base::Sprintf(
      R"({"apiVersion":"v1","kind":"Secret","metadata":{"name":"prod-kubeconfig","namespace":"ns1"},"data":{"value":%q,"other":"eA=="}})",
      testapiserver::Base64("apiVersion: v1\nkind: Config\n")));
  // The 20 s operation time-out limits the look-ups that are given no poll options of their own.
  auto client = NewTestClient("", "", 20s);
  ASSERT_TRUE(client);

  // The secret's name is the cluster's name with -kubeconfig added, and the kubeconfig is under
  // the key "value". It comes back decoded from base64.
  auto kubeconfig = client->GetKubeConfigForCluster("prod", "ns1", nullptr);
  ASSERT_TRUE(kubeconfig.has_value()) << kubeconfig.error().Text();
  EXPECT_EQ(*kubeconfig, "apiVersion: v1\nkind: Config\n");
  EXPECT_EQ(Requests("GET", "/api/v1/namespaces/ns1/secrets/prod-kubeconfig"), 1);

  auto other = client->GetSecretValue("prod-kubeconfig", "other", "ns1", nullptr);
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(*other, "x");

  // The secret is there but the key is not. The message is fixed and names neither; the clock
  // reading further down shows that this failure was not waited on.
  auto missing_key = client->GetSecretValue("prod-kubeconfig", "nokey", "ns1", nullptr);
  ASSERT_FALSE(missing_key.has_value());
  EXPECT_EQ(missing_key.error().Text(), "Unable to obtain value field from secret's data");

  // Without poll options the look-up still polls: every 5 s up to the operation time-out.
  auto missing = client->GetKubeConfigForCluster("dev", "ns1", nullptr);
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(base::IsNotFound(missing.error()));
  EXPECT_EQ(missing.error().Text(), "secrets \"dev-kubeconfig\" not found");
  // 20 s / 5 s = 4 attempts, and those 20 s are all that this test has waited so far.
  EXPECT_EQ(Requests("GET", "/api/v1/namespaces/ns1/secrets/dev-kubeconfig"), 4);
  EXPECT_EQ(time_.clock.Elapsed(), 20s);

  // A time-out of zero still allows one attempt, which brings the count from four to five.
  PollOptions once{1s, 0s};
  ASSERT_FALSE(client->GetKubeConfigForCluster("dev", "ns1", &once).has_value());
  EXPECT_EQ(Requests("GET", "/api/v1/namespaces/ns1/secrets/dev-kubeconfig"), 5);
}

TEST_F(ClusterClientTest, PackageLookUps) {
  Seed(
      R"([{"apiVersion":"data.packaging.carvel.dev/v1alpha1","kind":"Package","metadata":{"name":"web.example.com.1.0.0","namespace":"pkgs"},"spec":{"refName":"web.example.com","version":"1.0.0"}},
           {"apiVersion":"packaging.carvel.dev/v1alpha1","kind":"PackageInstall","metadata":{"name":"ok","namespace":"pkgs"},"spec":{},"status":{"conditions":[{"type":"ReconcileSucceeded","status":"True"}]}},
           {"apiVersion":"packaging.carvel.dev/v1alpha1","kind":"PackageInstall","metadata":{"name":"bad","namespace":"pkgs"},"spec":{},"status":{"usefulErrorMessage":"boom","conditions":[{"type":"ReconcileFailed","status":"True"}]}}])");
  auto client = NewTestClient("", "", 10s);
  ASSERT_TRUE(client);

  auto package = client->GetPackage("web.example.com.1.0.0", "pkgs");
  ASSERT_TRUE(package.has_value()) << package.error().Text();
  EXPECT_EQ(package->spec.ref_name, "web.example.com");
  EXPECT_EQ(package->spec.version, "1.0.0");

  auto missing = client->GetPackage("nope", "pkgs");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(
      missing.error().Text(),
      "unable to get the package: 'nope' in namespace: 'pkgs': packages.data.packaging.carvel.dev \"nope\" not found");
  // GetPackage takes no poll options and polls up to the operation time-out given to
  // NewTestClient, here 10 s. The successful look-up before it cost nothing.
  EXPECT_EQ(time_.clock.Elapsed(), 10s);

  EXPECT_FALSE(client->WaitForPackageInstall("ok", "pkgs", 30s));
  // A failed reconciliation does not end the wait, as it may still recover: the whole 30 s pass,
  // which with the 10 s from before makes the 40 s below. The install that had succeeded returned
  // at once.
  EXPECT_EQ(client->WaitForPackageInstall("bad", "pkgs", 30s).Text(),
            "package reconciliation failed. package: bad, reason: boom");
  EXPECT_EQ(time_.clock.Elapsed(), 40s);
  // A zero time-out waits 25 minutes.
  EXPECT_TRUE(base::IsNotFound(client->WaitForPackageInstall("absent", "pkgs", 0s)));
  EXPECT_EQ(time_.clock.Elapsed(), 40s + 1500s);
}

// The first ReconcileSucceeded or ReconcileFailed in the list decides and other types are passed
// over; with neither, the package is still waited for. The status is not read, so
// ReconcileSucceeded with "False" gives success. In the last case Reconciling is skipped and
// ReconcileFailed wins over the ReconcileSucceeded after it.
TEST(VerifyPackageInstallTest, FirstReconcileConditionWins) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> conditions;  // type, status
    std::string want;                                             // "" = success
  };
  std::vector<Case> cases = {
      {{}, "waiting for 'web' Package to be installed"},
      {{{"Reconciling", "True"}}, "waiting for 'web' Package to be installed"},
      {{{"ReconcileSucceeded", "True"}, {"ReconcileFailed", "True"}}, ""},
      {{{"ReconcileSucceeded", "False"}}, ""},
      {{{"Reconciling", "True"}, {"ReconcileFailed", "True"}, {"ReconcileSucceeded", "True"}},
       "package reconciliation failed. package: web, reason: values do not validate"},
  };
  for (const Case& c : cases) {
    apis::kapp::PackageInstall install;
    install.metadata.name = "web";
    // Set in all cases, though it may appear just in the text of a failed reconciliation.
    install.status.useful_error_message = "values do not validate";
    for (const auto& [type, status] : c.conditions) {
      apis::kapp::Condition cond;
      cond.type = type;
      cond.status = status;
      install.status.conditions.push_back(cond);
    }
    EXPECT_EQ(VerifyPackageInstallReconciledSuccessfully(install).Text(), c.want);
  }
}

TEST_F(ClusterClientTest, KubeconfigLookUpsReadTheFileAndNeverWriteIt) {
  // A file with two contexts: the current one and "other", which the client is made for.
  auto config = kube::LoadKubeconfigFile(*kubeconfig_);
  ASSERT_TRUE(config.has_value());
  // A copy of an existing context, so that "other" points at the same server with the same
  // credentials and differs in its namespace. The file's current context is left as it was.
  kube::Context other = config->contexts.begin()->second;
  other.namespace_ = "ns2";
  other.cluster = config->contexts.begin()->second.cluster;
  config->contexts["other"] = other;
  std::string path = server_->Path("two-contexts");
  ASSERT_FALSE(kube::WriteKubeconfigFile(*config, path));
  // Kept to compare with the file after the look-ups: the client must not rewrite a user's
  // kubeconfig.
  auto before = base::ReadFile(path);
  ASSERT_TRUE(before.has_value());

  auto client = NewTestClient(path, "other");
  ASSERT_TRUE(client);
  EXPECT_EQ(client->GetCurrentKubeconfigFile(), path);
  EXPECT_EQ(client->GetCurrentNamespace().value_or("?"), "ns2");
  // The file's current context, not the one the client was made for.
  EXPECT_EQ(client->GetCurrentKubeContext().value_or("?"), config->current_context);
  EXPECT_EQ(client->GetCurrentClusterName("").value_or("?"), config->contexts[config->current_context].cluster);
  // An empty name means the file's current context; a given one is looked up by name, and a name
  // that is not in the file is an error.
  EXPECT_EQ(client->GetCurrentClusterName("other").value_or("?"), other.cluster);
  auto no_context = client->GetCurrentClusterName("missing");
  ASSERT_FALSE(no_context.has_value());
  EXPECT_EQ(no_context.error().Text(), "unable to find cluster name from kubeconfig file: " + base::Quote(path));
  EXPECT_EQ(base::ReadFile(path).value_or(""), *before);

  // Once the file is gone the look-ups say so; the client still works.
  ASSERT_FALSE(base::RemoveFile(path));
  // The file is loaded again for each look-up rather than remembered from the client's creation,
  // so its removal shows at once.
  auto ns = client->GetCurrentNamespace();
  ASSERT_FALSE(ns.has_value());
  EXPECT_THAT(ns.error().Text(), StartsWith("failed to load Kubeconfig: "));
  std::string empty;
  EXPECT_THAT(client->SetNamespace(empty).Text(),
              StartsWith("failed to get current namespace: failed to load Kubeconfig: "));
  auto context = client->GetCurrentKubeContext();
  ASSERT_FALSE(context.has_value());
  EXPECT_THAT(context.error().Text(), StartsWith("failed to load kubeconfig file from " + base::Quote(path) + ": "));
  apis::core::ConfigMap cm;
  // The server's not-found shows that the request got through without the file. The read names its
  // namespace, since an empty one would have to be taken from the context.
  EXPECT_TRUE(base::IsNotFound(client->GetResource(cm, "none", "ns1")));

  // A file that no longer has the client's context.
  config->contexts.erase("other");
  // Written to the same path, so the existing client finds the file again but not its own context,
  // which is a different error from an unreadable file.
  ASSERT_FALSE(kube::WriteKubeconfigFile(*config, path));
  auto lost = client->GetCurrentNamespace();
  ASSERT_FALSE(lost.has_value());
  EXPECT_EQ(lost.error().Text(), "failed to get context \"other\" from " + base::Quote(path));
}

TEST_F(ClusterClientTest, OneTLSHandshakeForAllCallsOfAClient) {
  // Comes before the client is made, so that the handshake of the client's own connection is
  // counted.
  ResetStats();
  auto client = NewTestClient();
  ASSERT_TRUE(client);
  // Twenty-five client calls of five kinds, and the patch reads before it writes, so a connection
  // opened per call or per method would push the count well above one.
  for (int i = 0; i < 5; ++i) {
    std::string name = "conn-" + std::to_string(i);
    apis::v1alpha1::AddonInstall install = NewInstall(name, "ns1");
    ASSERT_FALSE(client->CreateResource(install, name, "ns1"));
    apis::v1alpha1::AddonInstall got;
    ASSERT_FALSE(client->GetResource(got, name, "ns1"));
    ASSERT_FALSE(client->PatchResource(got, name, "ns1", R"({"spec":{"paused":true}})"));
    apis::v1alpha1::AddonInstallList list;
    ASSERT_FALSE(client->ListResources(list, ListOptions{"ns1", {}}));
    ASSERT_FALSE(client->DeleteResource(got));
  }
  // If the statistic cannot be read, -1 makes the expectation fail instead of passing unnoticed.
  EXPECT_EQ(server_->TlsConnections().value_or(-1), 1);
  // A second client makes its own connection.
  auto second = NewTestClient();
  ASSERT_TRUE(second);
  // The second client has made no call yet, so making a client already opens its connection; the
  // first client is still alive and does not share its own.
  EXPECT_EQ(server_->TlsConnections().value_or(-1), 2);
}

}  // namespace
}  // namespace addon::clusterclient
