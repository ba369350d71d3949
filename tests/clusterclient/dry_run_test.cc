// Dry runs of the cluster client against the test API server: client mode sends no write and
// records what it would send; server mode sends each write with dryRun=All and records the
// answers; in both, nothing is stored and no wait waits.
#include "clusterclient/dry_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "apis/v1alpha1.h"
#include "base/format.h"
#include "clusterclient/client.h"
#include "clusterclient/test_server.h"
#include "common/error_matchers.h"

namespace addon::clusterclient::dryruntest {
namespace {

using namespace std::chrono_literals;
using testapiserver::TestApiServer;
using testenv::IsOk;
using testing::FakeTime;
using ::testing::HasSubstr;
using testing::LoggedRequests;
using testing::MustParse;

namespace v1 = apis::v1alpha1;
const std::string kGroup(v1::kGroup);
const std::string kAddonAPIVersion = kGroup + "/v1alpha1";

// One server and one kubeconfig serve the whole suite, while the seeded AddonInstall "existing" is
// made anew for each test. Nothing a test sends is to be stored, so the tests compare the stored
// objects before and after.
class DryRunTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto started = TestApiServer::Start();
    ASSERT_TRUE(started.has_value()) << started.error().Text();
    server_ = started->release();
    // Seed returns an error that is set on failure, so ASSERT_FALSE here means the seeding worked.
    ASSERT_FALSE(server_->Seed(R"({"apiVersion":"v1","kind":"Namespace","metadata":{"name":"dry"}})"));
    auto kc = server_->WriteKubeconfig(server_->Path("kubeconfig"), testapiserver::KubeconfigOptions{});
    ASSERT_TRUE(kc.has_value()) << kc.error().Text();
    kubeconfig_ = new std::string(*kc);
  }
  static void TearDownTestSuite() {
    delete server_;
    delete kubeconfig_;
    server_ = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(server_, nullptr);
    ASSERT_FALSE(server_->Seed(
        base::Sprintf(R"({"apiVersion":%q,"kind":"AddonInstall","metadata":{"name":"existing","namespace":"dry"},)"
                      R"("spec":{"addonRef":{"name":"metrics"}}})",
                      kAddonAPIVersion)));
    // Reset after the seeding, so that the request counts and the log hold only what the test
    // itself causes.
    ASSERT_FALSE(server_->ResetStats());
  }
  void TearDown() override { (void)server_->RemoveObject(kAddonAPIVersion, "AddonInstall", "dry", "existing"); }

  // The test keeps its own reference to the DryRun and reads the records from there after the
  // client has filled it. When no client can be made, the failure is noted and null comes back, so
  // callers must assert the pointer before using it.
  std::unique_ptr<Client> NewDryClient(const std::shared_ptr<DryRun>& dry_run) {
    Options options = time_.ClientOptions();
    options.dry_run = dry_run;
    auto client = NewClient(*kubeconfig_, "", options);
    EXPECT_TRUE(client.has_value()) << client.error().Text();
    return client ? std::move(*client) : nullptr;
  }

  // Counts requests with a writing method on any path since the last ResetStats, whichever client
  // sent them.
  static long Writes() {
    long total = 0;
    for (const char* method : {"POST", "PUT", "PATCH", "DELETE"})
      total += testing::CountRequests(*server_, method, "*");
    return total;
  }

  // The stored AddonInstall of that name, or null when there is none.
  static codec::Json Stored(const std::string& name) {
    // Default options carry no DryRun, so this client reads what the server really holds, not what
    // a dry run has recorded.
    auto client = NewClient(*kubeconfig_, "", Options{});
    EXPECT_TRUE(client.has_value());
    base::Result<codec::Json> json = (*client)->RawGet(apis::EntryOf<v1::AddonInstall>(), name, "dry");
    // Any error of the read becomes a null value, which the tests check with is_null().
    return json ? *json : codec::Json();
  }

  // The addon is "logging" where the seeded object has "metrics", so an answer shows which of the
  // two objects it came from.
  static v1::AddonInstall NewInstall(const std::string& name) {
    v1::AddonInstall install;
    install.metadata.name = name;
    install.metadata.namespace_ = "dry";
    install.spec.addon_ref.name = "logging";
    return install;
  }

  static inline TestApiServer* server_ = nullptr;
  static inline std::string* kubeconfig_ = nullptr;
  // GoogleTest builds a new fixture for each test, so the elapsed time starts at zero every time.
  FakeTime time_;
};

// The steps build on each other: the update must come before the patch, and the patch before the
// deletion, because each sees the object as the dry run last recorded it.
TEST_F(DryRunTest, ClientModeSendsNoWriteAndRecordsEachInOrder) {
  auto dry_run = std::make_shared<DryRun>(DryRunMode::kClient);
  auto client = NewDryClient(dry_run);
  ASSERT_TRUE(client);
  const codec::Json existing_before = Stored("existing");

  v1::AddonInstall created = NewInstall("new");
  ASSERT_THAT(client->CreateResource(created, "new", "dry"), IsOk());
  // The caller gets the object as it would have been sent back.
  EXPECT_EQ(created.spec.addon_ref.name, "logging");

  // A read-back of what the dry run created answers with it at once; a deletion wait does
  // not wait.
  v1::AddonInstall read_back;
  // Had either wait below polled even once more, the fake clock would have moved, and the check
  // for zero elapsed time would fail.
  PollOptions poll{10s, 600s};
  ASSERT_THAT(client->GetResource(read_back, "new", "dry", nullptr, &poll), IsOk());
  EXPECT_EQ(read_back.spec.addon_ref.name, "logging");

  // The dry run has no record of this name yet, so this read returns the seeded object from the
  // server.
  v1::AddonInstall existing;
  ASSERT_THAT(client->GetResource(existing, "existing", "dry"), IsOk());
  existing.spec.paused = true;
  ASSERT_THAT(client->UpdateResource(existing, "existing", "dry"), IsOk());

  v1::AddonInstall patched;
  ASSERT_THAT(client->PatchResource(patched, "existing", "dry", R"({"metadata":{"labels":{"team":"blue"}}})"), IsOk());
  // The patch applies to the object as the update before it left it.
  EXPECT_EQ(patched.metadata.labels["team"], "blue");
  // The patch names only a label, so a true value here can only come from the recorded update; the
  // stored object was never paused.
  EXPECT_TRUE(patched.spec.paused);

  // No name is passed: the object to delete is identified by the metadata that the patch answer
  // filled in.
  ASSERT_THAT(client->DeleteResource(patched), IsOk());
  v1::AddonInstall gone;
  EXPECT_THAT(client->WaitForResourceDeletion(gone, "existing", "dry", nullptr, &poll), IsOk());
  EXPECT_EQ(time_.clock.Elapsed(), 0s);

  // Reads went to the server; no write did, and nothing changed there.
  EXPECT_EQ(Writes(), 0);
  EXPECT_GT(testing::CountRequests(*server_, "GET", "*"), 0);
  EXPECT_TRUE(Stored("new").is_null());
  EXPECT_EQ(Stored("existing"), existing_before);

  std::vector<codec::Json> documents = dry_run->Documents();
  // Create, update, patch and delete give one document each; the reads and the deletion wait add
  // none. An assertion, because the indexing below needs all four.
  ASSERT_EQ(documents.size(), 4u);
  EXPECT_EQ(documents[0]["kind"], "AddonInstall");
  EXPECT_EQ(documents[0]["apiVersion"], kAddonAPIVersion);
  EXPECT_EQ(documents[0]["metadata"]["name"], "new");
  EXPECT_EQ(documents[0]["spec"]["addonRef"]["name"], "logging");
  // A create or an update is recorded as the full object, whereas a patch or a deletion is
  // recorded as a description of the operation.
  EXPECT_EQ(documents[1]["metadata"]["name"], "existing");
  EXPECT_EQ(documents[1]["spec"]["paused"], true);
  // Compared as a whole, so an extra field would fail too. The caller named no patch type, so the
  // merge type is the default, and the patch is embedded as JSON, not as a string.
  EXPECT_EQ(documents[2], MustParse(base::Sprintf(R"({"operation":"patch","apiVersion":%q,"kind":"AddonInstall",)"
                                                  R"("namespace":"dry","name":"existing",)"
                                                  R"("patchType":"application/merge-patch+json",)"
                                                  R"("patch":{"metadata":{"labels":{"team":"blue"}}}})",
                                                  kAddonAPIVersion)));
  EXPECT_EQ(documents[3], MustParse(base::Sprintf(R"({"operation":"delete","apiVersion":%q,"kind":"AddonInstall",)"
                                                  R"("namespace":"dry","name":"existing"})",
                                                  kAddonAPIVersion)));
  // After the deletion the dry run knows no written object of that name.
  EXPECT_FALSE(dry_run->Written(apis::EntryOf<v1::AddonInstall>(), "existing", "dry", "").has_value());
  // Deleting one object leaves the record of the other in place.
  EXPECT_TRUE(dry_run->Written(apis::EntryOf<v1::AddonInstall>(), "new", "dry", "").has_value());
}

// Client mode needs an object to apply the patch to. "missing" is neither recorded nor stored, so
// the lookup ends in a not-found error.
TEST_F(DryRunTest, ClientModePatchOfAMissingObjectFailsAsTheRealPatchWould) {
  auto dry_run = std::make_shared<DryRun>(DryRunMode::kClient);
  auto client = NewDryClient(dry_run);
  ASSERT_TRUE(client);
  base::Result<codec::Json> answer = client->RawPatch(apis::EntryOf<v1::AddonInstall>(), "missing", "dry",
                                                      kMergePatchType, R"({"spec":{"paused":true}})");
  ASSERT_FALSE(answer.has_value());
  EXPECT_TRUE(base::IsNotFound(answer.error()));
  // The failed patch must leave no record, or the output would list a write that could not have
  // happened.
  EXPECT_TRUE(dry_run->writes().empty());
}

TEST_F(DryRunTest, ServerModeSendsEachWriteWithDryRunAllAndRecordsTheAnswers) {
  auto dry_run = std::make_shared<DryRun>(DryRunMode::kServer);
  auto client = NewDryClient(dry_run);
  ASSERT_TRUE(client);
  const codec::Json existing_before = Stored("existing");

  v1::AddonInstall created = NewInstall("new");
  ASSERT_THAT(client->CreateResource(created, "new", "dry"), IsOk());
  // The server's answer: defaulted and given an identity, though never stored.
  EXPECT_FALSE(created.metadata.uid.empty());
  v1::AddonInstall read_back;
  PollOptions poll{10s, 600s};
  // The server never stored "new", so an equal uid shows that the read was answered from the
  // recorded creation.
  ASSERT_THAT(client->GetResource(read_back, "new", "dry", nullptr, &poll), IsOk());
  EXPECT_EQ(read_back.metadata.uid, created.metadata.uid);

  v1::AddonInstall existing;
  ASSERT_THAT(client->GetResource(existing, "existing", "dry"), IsOk());
  existing.spec.paused = true;
  ASSERT_THAT(client->UpdateResource(existing, "existing", "dry"), IsOk());
  EXPECT_TRUE(existing.spec.paused);
  v1::AddonInstall patched;
  // The server did not keep the update, so it patches the object as seeded. Only the label is
  // checked, not the pause as in client mode.
  ASSERT_THAT(client->PatchResource(patched, "existing", "dry", R"({"metadata":{"labels":{"team":"blue"}}})"), IsOk());
  EXPECT_EQ(patched.metadata.labels["team"], "blue");
  ASSERT_THAT(client->DeleteResource(patched), IsOk());

  // A write the server refuses is an error as without a dry run, and recorded nowhere.
  v1::AddonInstall duplicate = NewInstall("existing");
  // "existing" was deleted only as a dry run, so the server still has it and refuses the name.
  // That also shows the create is really sent, not answered from the record of the deletion.
  base::Error refused = client->CreateResource(duplicate, "existing", "dry");
  EXPECT_TRUE(base::IsAlreadyExists(refused)) << refused.Text();

  // A creation goes to the collection, the other three to the object's own path.
  for (const auto& [method, path] : std::vector<std::pair<std::string, std::string>>{
           {"POST", "/apis/" + kGroup + "/v1alpha1/namespaces/dry/addoninstalls"},
           {"PUT", "/apis/" + kGroup + "/v1alpha1/namespaces/dry/addoninstalls/existing"},
           {"PATCH", "/apis/" + kGroup + "/v1alpha1/namespaces/dry/addoninstalls/existing"},
           {"DELETE", "/apis/" + kGroup + "/v1alpha1/namespaces/dry/addoninstalls/existing"}}) {
    std::vector<codec::Json> sent = LoggedRequests(*server_, method, path);
    // Without this, the loop below would pass when nothing had been sent at all. For POST the log
    // also holds the refused creation, which must carry dryRun=All as well.
    ASSERT_FALSE(sent.empty()) << method;
    for (const codec::Json& request : sent) EXPECT_THAT(request["query"].get<std::string>(), HasSubstr("dryRun=All"));
  }
  EXPECT_TRUE(Stored("new").is_null());
  EXPECT_EQ(Stored("existing"), existing_before);

  std::vector<codec::Json> documents = dry_run->Documents();
  // Five writes were sent, but the refused one adds no document.
  ASSERT_EQ(documents.size(), 4u);
  EXPECT_EQ(documents[0]["metadata"]["uid"], created.metadata.uid);
  EXPECT_EQ(documents[1]["spec"]["paused"], true);
  // Here the patch is recorded as the patched object the server answered with, not as an operation
  // as in client mode.
  EXPECT_EQ(documents[2]["metadata"]["labels"]["team"], "blue");
  // Only the presence of an answer to the deletion is required, not its form.
  EXPECT_FALSE(documents[3].is_null());
}

TEST(DryRunModeTest, ParsesTheTwoModesOnly) {
  EXPECT_EQ(ParseDryRunMode("client").value(), DryRunMode::kClient);
  EXPECT_EQ(ParseDryRunMode("server").value(), DryRunMode::kServer);
  // Matching is exact: "Client" fails on its capital letter, and the empty string is an error, not
  // a way to say that no dry run is wanted.
  for (const char* text : {"", "none", "Client", "all", "true"}) {
    base::Result<DryRunMode> mode = ParseDryRunMode(text);
    ASSERT_FALSE(mode.has_value()) << text;
    EXPECT_THAT(mode.error().Text(), HasSubstr("allowed values are \"client\" and \"server\""));
  }
}

}  // namespace
}  // namespace addon::clusterclient::dryruntest
