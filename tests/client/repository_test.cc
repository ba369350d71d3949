// Repository and repository-install operations against the test API server.
#include "client/repository.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>

#include "apis/v1alpha1.h"
#include "base/error.h"
#include "base/format.h"
#include "client/quib_client.h"
#include "client_fixture.h"
#include "codec/json.h"
#include "log/logger.h"

namespace addon::client {
namespace {

using clienttest::AddonAPIVersion;
using clienttest::ClientSuite;
using clienttest::Json;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace v1 = apis::v1alpha1;

using clienttest::kPublic;

// Each test seeds objects into the test server, calls the client functions with `client_`, and
// then checks the result from several sides: the returned error or rows, the object left on the
// server (Stored), the requests made (RequestsWith, Requests) and the console text in `err_`.
// Waits run on the suite's fake clock, so a timeout of minutes costs no real time.
class RepositoryTest : public ClientSuite {
 protected:
  void SetUp() override {
    ClientSuite::SetUp();
    // The writer and logger belong to the process, not to the test. Fresh ones are put in before
    // the console is pointed at this fixture's streams, so that nothing set by an earlier test
    // carries over.
    log::ProcessWriter() = log::Writer();
    log::ProcessLogger() = log::LoggerImpl();
    log::ProcessWriter().SetConsole(&out_, &err_);
    log::SetVerbosity(9);
    // The tests keep their objects in this namespace, so it is seeded before any of them runs.
    Seed({{"apiVersion", "v1"}, {"kind", "Namespace"}, {"metadata", {{"name", kPublic}}}});
    client_ = Connect();
    ASSERT_NE(client_, nullptr);
    // Zeroing the log here lets a test compare request counts with absolute numbers. The result is
    // true on failure, like the errors in the tests below, hence ASSERT_FALSE.
    ASSERT_FALSE(server().ResetStats());  // the connection's own requests
  }
  // The process writer still points at `out_` and `err_`, which die with the fixture. It must be
  // replaced before then, or a later message would be written to destroyed streams.
  void TearDown() override {
    log::ProcessWriter() = log::Writer();
    log::ProcessLogger() = log::LoggerImpl();
  }

  // Asks the server itself rather than `client_`, so the check does not lean on the code under
  // test. An absent object gives null, which is why tests read is_null() as "not stored"; text
  // that does not parse gives null too. Only the kPublic namespace is searched.
  Json Stored(const std::string& kind, const std::string& name) {
    auto text = server().GetObject(AddonAPIVersion(), kind, kPublic, name);
    if (!text) return nullptr;
    auto json = codec::ParseJSON(*text);
    return json ? *json : Json(nullptr);
  }

  // The request log entries with the method.
  Json RequestsWith(const std::string& method) {
    // The result is an array even when nothing matches, and entries keep the order of the log, so
    // `posts[0]` is the earliest match since the last ResetStats. A log that cannot be fetched
    // fails the test but still returns the empty array.
    Json out = Json::array();
    auto text = server().Requests();
    EXPECT_TRUE(text.has_value());
    if (!text) return out;
    auto all = codec::ParseJSON(*text);
    if (!all) return out;
    for (const Json& r : *all) {
      if (r["method"] == method) out.push_back(r);
    }
    return out;
  }

  // Key and value must both match exactly for an install to count as platform managed;
  // PlatformManagedMarker goes through the near misses.
  static Json ManagedLabel() { return {{v1::kManagedByLabel, "ruvo"}}; }
  // The annotation that an update puts on a platform managed install and that a reset looks for
  // and removes.
  static const std::string& Marker() { return v1::kSkipManagedRepositoryUpdateAnnotation; }

  std::ostringstream out_;
  // Progress messages land here and are not cleared between the steps of a test, so a HasSubstr
  // check can also be met by text from an earlier step. Use a distinct object name for each step.
  std::ostringstream err_;
  std::unique_ptr<clusterclient::Client> client_;
};

// ---- AddonRepository ----

TEST_F(RepositoryTest, RegisterCreatesTheRepositoryOfTheFileAndRefusesADuplicate) {
  // A document before it whose kind is not a string is passed over.
  std::string file =
      WriteFile("repo.yaml", "kind: {name: AddonRepository}\n---\napiVersion: " + AddonAPIVersion() +
                                 "\nkind: AddonRepository\nmetadata:\n  name: extra\n  namespace: " + kPublic +
                                 "\nspec:\n  targetRepositoryName: extra\n  version: \"2.0\"\n"
                                 "  fetch:\n    imgpkgBundle:\n      imageURL: reg.example.com/x:2\n");
  // The name and namespace here equal those inside the file. They have to agree, because the wait
  // after the create looks for the name in the options, not the one in the file; RegisterFailures
  // shows the two differing.
  RegisterRepositoryOptions options{"extra", kPublic, file};
  base::Error err = RegisterAddonRepositoryWithClusterClient(*client_, options);
  ASSERT_FALSE(err) << err.Text();
  Json stored = Stored("AddonRepository", "extra");
  ASSERT_FALSE(stored.is_null());
  // The quotes in the file keep the version a string; YAML would read a bare 2.0 as a number.
  EXPECT_EQ(stored["spec"]["version"], "2.0");
  EXPECT_EQ(stored["spec"]["fetch"]["imgpkgBundle"]["imageURL"], "reg.example.com/x:2");

  // The same file is sent again and the create is refused because the name is taken. The added
  // prefix must not hide the cause: IsAlreadyExists still has to recognise it through the
  // wrapping.
  err = RegisterAddonRepositoryWithClusterClient(*client_, options);
  ASSERT_TRUE(err);
  EXPECT_THAT(err.Text(), StartsWith("failed to register the add-on repository extra: error while creating object"));
  EXPECT_TRUE(base::IsAlreadyExists(err));
}

// The file goes to the server as written, and the server is asked to refuse what its schema
// does not declare: a misspelt field fails with the server's words instead of registering a
// repository without a source. What a server sets (a file exported from a cluster) is dropped.
TEST_F(RepositoryTest, RegisterSendsTheFileAsWrittenForStrictValidation) {
  // Ends right after "name: ", so each file below continues it with its own name.
  const std::string head = "apiVersion: " + AddonAPIVersion() + "\nkind: AddonRepository\nmetadata:\n  name: ";
  // The misspelling is only a matter of case: `imageUrl` where the schema declares `imageURL`.
  std::string misspelt = WriteFile("misspelt.yaml", head + "typo\n  namespace: " + kPublic +
                                                        "\nspec:\n  fetch:\n    imgpkgBundle:\n"
                                                        "      imageUrl: reg.example.com/x:1\n");
  base::Error err = RegisterAddonRepositoryWithClusterClient(*client_, {"typo", kPublic, misspelt});
  ASSERT_TRUE(err);
  // The whole text is compared because it has three parts that must all survive: the client's
  // prefix, the type and namespace/name of the object, and the server's message with the full path
  // of the unknown field.
  EXPECT_EQ(err.Text(),
            "failed to register the add-on repository typo: error while creating object for \"&TypeMeta{"
            "Kind:AddonRepository,APIVersion:" +
                AddonAPIVersion() + ",}\" " + kPublic +
                "/typo: AddonRepository in version \"v1alpha1\" cannot be handled as a AddonRepository: strict "
                "decoding error: unknown field \"spec.fetch.imgpkgBundle.imageUrl\"");
  // The server's status stays reachable beneath the client's prefix. The pointer is null when
  // there is none, so this has to stop the test before the next line dereferences it.
  ASSERT_NE(err.FindStatus(), nullptr);
  EXPECT_EQ(err.FindStatus()->reason, "BadRequest");
  EXPECT_TRUE(Stored("AddonRepository", "typo").is_null());
  Json posts = RequestsWith("POST");
  // One POST means that the refused create was not tried again. It also guards the indexing below.
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0]["query"], "fieldValidation=Strict");
  // Sent as written: no field of the record added, the unknown one kept.
  EXPECT_EQ(*codec::ParseJSON(posts[0]["body"].get<std::string>()),
            Json::parse(R"({"apiVersion":")" + AddonAPIVersion() +
                        R"(","kind":"AddonRepository","metadata":{"name":"typo","namespace":")" + kPublic +
                        R"("},"spec":{"fetch":{"imgpkgBundle":{"imageUrl":"reg.example.com/x:1"}}}})"));

  // As `kubectl get -o yaml` writes it.
  std::string exported = WriteFile(
      "exported.yaml", head + "exported\n  namespace: " + kPublic +
                           "\n  resourceVersion: \"4711\"\n  uid: 0d3b5f0e-8a57-4f0a-9a53-2e0c8f5f2c11\n"
                           "  creationTimestamp: \"2026-05-01T10:00:00Z\"\n  generation: 3\n"
                           "  labels: {team: a}\n  managedFields:\n  - manager: kubectl\n    operation: Update\n"
                           "spec:\n  fetch:\n    imgpkgBundle:\n      imageURL: reg.example.com/x:1\n"
                           "status:\n  conditions:\n  - {type: Ready, status: \"True\"}\n");
  // Without this the POST of the misspelt file would still be in the log, and the count below
  // would be 2.
  ASSERT_FALSE(server().ResetStats());
  err = RegisterAddonRepositoryWithClusterClient(*client_, {"exported", kPublic, exported});
  ASSERT_FALSE(err) << err.Text();
  posts = RequestsWith("POST");
  ASSERT_EQ(posts.size(), 1u);
  // Gone from the body are resourceVersion, uid, creationTimestamp, generation, managedFields and
  // the whole status; the label, which the user owns, stays. Kubernetes refuses a create that
  // carries a resourceVersion, so an exported file could not be registered without this step.
  EXPECT_EQ(
      *codec::ParseJSON(posts[0]["body"].get<std::string>()),
      Json::parse(R"({"apiVersion":")" + AddonAPIVersion() +
                  R"(","kind":"AddonRepository","metadata":{"name":"exported","namespace":")" + kPublic +
                  R"(","labels":{"team":"a"}},"spec":{"fetch":{"imgpkgBundle":{"imageURL":"reg.example.com/x:1"}}}})"));
  Json stored = Stored("AddonRepository", "exported");
  EXPECT_EQ(stored["spec"]["fetch"]["imgpkgBundle"]["imageURL"], "reg.example.com/x:1");
  // The stored version is one the server assigned, not the 4711 of the file.
  EXPECT_NE(stored["metadata"]["resourceVersion"], "4711");
}

TEST_F(RepositoryTest, RegisterFailures) {
  // An unreadable file: nothing is sent.
  base::Error err = RegisterAddonRepositoryWithClusterClient(*client_, {"x", kPublic, server().Path("missing.yaml")});
  ASSERT_TRUE(err);
  EXPECT_THAT(err.Text(), StartsWith("unable to get add-on repository configuration: error while reading input file"));
  // The file is read before anything is sent, so a bad path leaves no request for the API groups
  // in the log.
  EXPECT_EQ(Requests("/apis/*"), 0);

  // The wait looks for the name the facade read; when the created object has another name the
  // wait runs out (on the fake clock) and the created repository stays.
  std::string file =
      WriteFile("other.yaml", "apiVersion: " + AddonAPIVersion() +
                                  "\nkind: AddonRepository\nmetadata:\n  name: created\n  namespace: " + kPublic +
                                  "\nspec:\n  version: \"1\"\n");
  // slept() is a running total, so waits are measured as a difference.
  auto before = clock_.slept();
  // The options say "expected" while the file creates "created". The create succeeds, and then
  // each lookup by the name in the options finds nothing.
  err = RegisterAddonRepositoryWithClusterClient(*client_, {"expected", kPublic, file});
  ASSERT_TRUE(err);
  EXPECT_THAT(err.Text(), StartsWith("unable to get the AddonRepository expected under namespace " + kPublic + ": "));
  // What comes back is the lookup's own not-found error, not a separate timeout error, so a caller
  // cannot tell from IsNotFound alone that the create had failed.
  EXPECT_TRUE(base::IsNotFound(err));
  EXPECT_GE(clock_.slept() - before, std::chrono::seconds(300));
  EXPECT_FALSE(Stored("AddonRepository", "created").is_null());
}

TEST_F(RepositoryTest, ListAndDescribeRepositories) {
  // A namespace without repositories gives an empty list, not an error.
  auto empty = GetAddonRepositoryObjects(*client_, {kPublic, {}});
  ASSERT_TRUE(empty.has_value()) << empty.error().Text();
  EXPECT_TRUE(empty->empty());

  SeedRepository("alpha", "1.0.0", "reg/alpha:1");
  SeedRepository("beta", "2.0.0", "reg/beta:2");
  auto rows = GetAddonRepositoryObjects(*client_, {kPublic, {}});
  ASSERT_TRUE(rows.has_value()) << rows.error().Text();
  ASSERT_EQ(rows->size(), 2u);
  // Rows are checked by position. Seeding order and name order are the same here, so the test does
  // not tell which of them decides.
  EXPECT_EQ((*rows)[0].Name, "alpha");
  EXPECT_EQ((*rows)[0].Namespace, kPublic);
  EXPECT_EQ((*rows)[0].Version, "1.0.0");
  EXPECT_EQ((*rows)[0].URL, "reg/alpha:1");
  EXPECT_EQ((*rows)[1].Name, "beta");

  // Only the name is given; the namespace is left to the default of the options, and the seeded
  // repository is found with it.
  auto found = DescribeAddonRepositoryWithClient(*client_, {"beta"});
  ASSERT_TRUE(found.has_value()) << found.error().Text();
  EXPECT_EQ(found->spec.version, "2.0.0");

  auto missing = DescribeAddonRepositoryWithClient(*client_, {"gamma"});
  ASSERT_FALSE(missing.has_value());
  EXPECT_THAT(missing.error().Text(), StartsWith("unable to get AddonRepository with name gamma: "));
  EXPECT_TRUE(base::IsNotFound(missing.error()));
}

TEST_F(RepositoryTest, DeleteRepository) {
  // Missing: fails at the delete, without waiting.
  base::Error err = DeleteAddonRepositoryWithClient(*client_, {"nope"});
  ASSERT_TRUE(err);
  EXPECT_THAT(err.Text(), StartsWith("failed to delete AddonRepository nope under namespace " + kPublic + ": "));
  EXPECT_TRUE(base::IsNotFound(err));
  // The single request is the delete itself. A wait, or a lookup before the delete, would have
  // added more for this path.
  EXPECT_EQ(Requests("*/addonrepositories/nope"), 1);

  SeedRepository("gone");
  err = DeleteAddonRepositoryWithClient(*client_, {"gone"});
  ASSERT_FALSE(err) << err.Text();
  EXPECT_TRUE(Stored("AddonRepository", "gone").is_null());
  EXPECT_THAT(err_.str(), HasSubstr("Deleting AddonRepository gone\n"));
  EXPECT_THAT(err_.str(), HasSubstr("Waiting for deleting AddonRepository gone under namespace " + kPublic + "\n"));

  // A finalizer keeps it: the wait runs out and its own error comes back unwrapped.
  SeedRepository("stuck", "1", "u", Json::array({"example.com/hold"}));
  auto before = clock_.slept();
  err = DeleteAddonRepositoryWithClient(*client_, {"stuck"});
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text(), "resource is still present");
  EXPECT_GE(clock_.slept() - before, std::chrono::seconds(300));
  // The upper bound leaves less than 20 seconds beyond the 300 of the timeout, enough for a last
  // polling step but not for a second full wait.
  EXPECT_LT(clock_.slept() - before, std::chrono::seconds(320));
  // The returned error does not name the repository, so this console line is where the user learns
  // which one is stuck.
  EXPECT_THAT(err_.str(), HasSubstr("Failed to delete AddonRepository stuck under namespace " + kPublic + "\n"));
}

// ---- AddonRepositoryInstall ----

TEST_F(RepositoryTest, CreateRepositoryInstall) {
  // The options hold the install's name first and the repository's second. The repository is
  // looked up first, and the message joins this function's prefix to the one
  // DescribeAddonRepositoryWithClient gives, so changing either text changes this one.
  base::Error err = CreateAddonRepoInstallWithClient(*client_, {"ari", "absent"});
  ASSERT_TRUE(err);
  EXPECT_THAT(
      err.Text(),
      StartsWith("the add-on repository absent doesn't exist: unable to get AddonRepository with name absent: "));
  EXPECT_TRUE(Stored("AddonRepositoryInstall", "ari").is_null());

  SeedRepository("repo");
  err = CreateAddonRepoInstallWithClient(*client_, {"ari", "repo"});
  ASSERT_FALSE(err) << err.Text();
  Json stored = Stored("AddonRepositoryInstall", "ari");
  ASSERT_FALSE(stored.is_null());
  // The options name the repository only; the namespace in the reference is filled in by the
  // function.
  EXPECT_EQ(stored["spec"], Json::parse(R"({"addonRepositoryRef":{"name":"repo","namespace":")" + kPublic + R"("}})"));
  // An install created this way carries neither the managed label nor the marker, so a later
  // update treats it as the user's own. The keys are absent altogether, not present and empty.
  EXPECT_FALSE(stored["metadata"].contains("labels"));
  EXPECT_FALSE(stored["metadata"].contains("annotations"));
  EXPECT_THAT(err_.str(), HasSubstr("Checking AddonRepository repo exists\n"));
  EXPECT_THAT(err_.str(),
              HasSubstr("Waiting for AddonRepositoryInstall 'ari' in namespace '" + kPublic + "' to be created...\n"));

  // The repository check passes this time, and it is the create that fails on the existing name.
  err = CreateAddonRepoInstallWithClient(*client_, {"ari", "repo"});
  ASSERT_TRUE(err);
  EXPECT_THAT(err.Text(), StartsWith("failed to create AddonRepositoryInstall ari: "));
  EXPECT_TRUE(base::IsAlreadyExists(err));
}

TEST_F(RepositoryTest, DeleteRepositoryInstall) {
  base::Error err = DeleteARIWithClient(*client_, {"none"});
  ASSERT_TRUE(err);
  EXPECT_THAT(err.Text(),
              StartsWith("failed to initiate deletion of AddonRepositoryInstall none in namespace " + kPublic + ": "));
  EXPECT_TRUE(base::IsNotFound(err));

  SeedRepositoryInstall("ari", "repo");
  err = DeleteARIWithClient(*client_, {"ari"});
  ASSERT_FALSE(err) << err.Text();
  EXPECT_TRUE(Stored("AddonRepositoryInstall", "ari").is_null());
  EXPECT_THAT(err_.str(), HasSubstr("Waiting for AddonRepositoryInstall ari to be deleted...\n"));
  EXPECT_THAT(err_.str(), HasSubstr("Successfully deleted AddonRepositoryInstall ari\n"));

  // The empty labels and annotations and the null status are there only to reach the last
  // argument, the finalizers that keep the object from going away.
  SeedRepositoryInstall("held", "repo", Json::object(), Json::object(), nullptr, Json::array({"example.com/hold"}));
  auto before = clock_.slept();
  err = DeleteARIWithClient(*client_, {"held"});
  ASSERT_TRUE(err);
  // Here the wait's error is wrapped with the install's name and namespace, whereas deleting a
  // repository returns "resource is still present" bare.
  EXPECT_EQ(err.Text(), "AddonRepositoryInstall held in namespace " + kPublic +
                            " was not deleted within the timeout period: resource is still present");
  EXPECT_GE(clock_.slept() - before, std::chrono::seconds(300));
}

TEST_F(RepositoryTest, ListRepositoryInstallsWithReadiness) {
  auto empty = GetInstalledAddonRepoObjects(*client_, {kPublic, {}});
  ASSERT_TRUE(empty.has_value()) << empty.error().Text();
  EXPECT_TRUE(empty->empty());

  SeedRepositoryInstall("a-ready", "r1", Json::object(), Json::object(),
                        {{"conditions", Json::array({Condition("Ready", "True")})}});
  // With two Ready conditions the first one decides, so this row reads False although a True
  // follows.
  SeedRepositoryInstall("b-first-wins", "r2", Json::object(), Json::object(),
                        {{"conditions", Json::array({Condition("Ready", "False"), Condition("Ready", "True")})}});
  // Having no status at all is reported by name in a message of its own and is not counted with
  // the installs that have conditions but no Ready among them.
  SeedRepositoryInstall("c-no-status", "r3");
  SeedRepositoryInstall("d-other-type", "r4", Json::object(), Json::object(),
                        {{"conditions", Json::array({Condition("Reconciling", "True")})}});
  // An empty list counts as having conditions, so this install joins d-other-type in the summary:
  // two in total, printed as the first name "and 1 more".
  SeedRepositoryInstall("e-empty", "r5", Json::object(), Json::object(), {{"conditions", Json::array()}});
  auto rows = GetInstalledAddonRepoObjects(*client_, {kPublic, {}});
  ASSERT_TRUE(rows.has_value()) << rows.error().Text();
  // An install without usable conditions still gets a row, so the seeded five come back as five.
  ASSERT_EQ(rows->size(), 5u);
  EXPECT_EQ((*rows)[4].Ready, "NotReady");
  // The two without a Ready condition are said together; an empty list is not a missing one.
  EXPECT_THAT(err_.str(), HasSubstr("No condition type Ready found in Status of 2 AddonRepositoryInstalls "
                                    "(d-other-type and 1 more)\n"));
  // Ready holds the text of the condition's status, "True" or "False"; "NotReady" stands in when
  // no Ready condition is found.
  EXPECT_EQ((*rows)[0].Ready, "True");
  EXPECT_EQ((*rows)[0].AddonRepoName, "r1");
  EXPECT_EQ((*rows)[0].Namespace, kPublic);
  EXPECT_EQ((*rows)[1].Ready, "False");
  EXPECT_EQ((*rows)[2].Ready, "NotReady");
  EXPECT_EQ((*rows)[3].Ready, "NotReady");
  EXPECT_THAT(err_.str(), HasSubstr("no status or conditions found for the AddonRepositoryInstall c-no-status\n"));
  EXPECT_THAT(err_.str(), HasSubstr("No condition type Ready found in Status"));
}

TEST_F(RepositoryTest, DescribeRepositoryInstall) {
  SeedRepositoryInstall("ari", "repo");
  auto found = DescribeInstalledRepoWithClient(*client_, {"ari"});
  ASSERT_TRUE(found.has_value()) << found.error().Text();
  EXPECT_EQ(found->spec.addon_repository_ref.name, "repo");

  auto missing = DescribeInstalledRepoWithClient(*client_, {"other"});
  ASSERT_FALSE(missing.has_value());
  // The same prefix turns up inside the errors of update and reset, which add their own words in
  // front of it.
  EXPECT_THAT(missing.error().Text(), StartsWith("when getting defaultAddonRepositoryInstall with name other: "));
  EXPECT_TRUE(base::IsNotFound(missing.error()));
}

TEST_F(RepositoryTest, PlatformManagedMarker) {
  struct Case {
    Json labels;
    bool managed;
  };
  // Only the exact key with the exact value counts. The cases that fail have no labels, an
  // unrelated label, a capital letter in the value, an empty value, and the right value under a
  // shorter key.
  const Case cases[] = {
      {Json::object(), false},
      {{{"app", "x"}}, false},
      {{{v1::kManagedByLabel, "Ruvo"}}, false},
      {{{v1::kManagedByLabel, ""}}, false},
      {{{"managed-by", "ruvo"}}, false},
      {{{v1::kManagedByLabel, "ruvo"}}, true},
  };
  for (const Case& c : cases) {
    // A new record for each case keeps labels from leaking into the next. The check works on the
    // record alone, without the server.
    v1::AddonRepositoryInstall install;
    for (const auto& [k, v] : c.labels.items()) install.metadata.labels[k] = v.get<std::string>();
    EXPECT_EQ(CheckDefaultAddonRepository(install), c.managed) << c.labels.dump();
  }
}

TEST_F(RepositoryTest, UpdateChecksTheRepositoryBeforeReadingTheInstall) {
  SeedRepositoryInstall("ari", "old");
  ASSERT_FALSE(server().ResetStats());
  base::Error err = UpdateRepositoryInstallWithClient(*client_, {"ari", "absent"});
  ASSERT_TRUE(err);
  EXPECT_THAT(err.Text(), StartsWith("the add-on repository absent doesn't exist: "));
  // The missing repository ends the update before the install is read or written; the pattern
  // covers listing as well as single installs.
  EXPECT_EQ(Requests("*/addonrepositoryinstalls*"), 0);

  // A repository that may not be read is not called absent.
  ASSERT_FALSE(server().InjectFault(R"({"verb":"get","path":"*/addonrepositories/hidden","action":"status",
      "code":403,"reason":"Forbidden","message":"no access"})"));
  err = UpdateRepositoryInstallWithClient(*client_, {"ari", "hidden"});
  // The injected 403 answers in place of the lookup, so no repository called hidden has to be
  // seeded. Only a not-found may be worded as "doesn't exist"; another failure keeps the server's
  // reason.
  EXPECT_EQ(err.Text(),
            "unable to read the add-on repository hidden: unable to get AddonRepository with name hidden: "
            "no access");

  SeedRepository("new");
  // Now the repository is there and the install is not, so the second step of the update fails.
  err = UpdateRepositoryInstallWithClient(*client_, {"missing", "new"});
  ASSERT_TRUE(err);
  EXPECT_THAT(err.Text(), StartsWith("when getting the installed add-on repository missing: when getting "
                                     "defaultAddonRepositoryInstall with name missing: "));
}

TEST_F(RepositoryTest, UpdateOfAUserInstallChangesOnlyTheReference) {
  SeedRepository("new");
  // The labels come before the annotations. Without the managed label among them, the update must
  // not add the marker.
  SeedRepositoryInstall("mine", "old", {{"team", "a"}}, {{"note", "keep"}});
  base::Error err = UpdateRepositoryInstallWithClient(*client_, {"mine", "new"});
  ASSERT_FALSE(err) << err.Text();
  Json stored = Stored("AddonRepositoryInstall", "mine");
  EXPECT_EQ(stored["spec"]["addonRepositoryRef"], Json::parse(R"({"name":"new","namespace":")" + kPublic + R"("})"));
  // The whole map is compared, so an added marker would fail here, as would a lost note.
  EXPECT_EQ(stored["metadata"]["annotations"], Json::parse(R"({"note":"keep"})"));
  EXPECT_EQ(stored["metadata"]["labels"], Json::parse(R"({"team":"a"})"));
}

TEST_F(RepositoryTest, UpdateOfThePlatformInstallAddsTheMarkerAndResetRemovesIt) {
  SeedRepository("custom");
  SeedRepositoryInstall("default-repo", "standard", ManagedLabel(), {{"note", "keep"}});

  // A reset before any update is refused.
  base::Error err = ResetRepositoryInstallWithClient(*client_, {"default-repo"});
  ASSERT_TRUE(err);
  // The install does carry the managed label, so the label alone does not allow a reset: the
  // marker that an update leaves behind is what is missing.
  EXPECT_EQ(err.Text(),
            "the AddonRepositoryInstall default-repo is not for standard packages, or the repository has not been "
            "updated so there is no reset");

  err = UpdateRepositoryInstallWithClient(*client_, {"default-repo", "custom"});
  ASSERT_FALSE(err) << err.Text();
  Json stored = Stored("AddonRepositoryInstall", "default-repo");
  EXPECT_EQ(stored["spec"]["addonRepositoryRef"]["name"], "custom");
  ASSERT_TRUE(stored["metadata"]["annotations"].contains(Marker()));
  // The value is empty because the presence of the key is what counts; the reset below accepts it
  // as it is.
  EXPECT_EQ(stored["metadata"]["annotations"][Marker()], "");
  EXPECT_EQ(stored["metadata"]["annotations"]["note"], "keep");

  // Updating again keeps the marker as it is.
  err = UpdateRepositoryInstallWithClient(*client_, {"default-repo", "custom"});
  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ(Stored("AddonRepositoryInstall", "default-repo")["metadata"]["annotations"][Marker()], "");

  // Clears the writes of the two updates, so that the counts below belong to the reset alone.
  ASSERT_FALSE(server().ResetStats());
  err = ResetRepositoryInstallWithClient(*client_, {"default-repo"});
  ASSERT_FALSE(err) << err.Text();
  Json patches = RequestsWith("PATCH");
  ASSERT_EQ(patches.size(), 1u);
  EXPECT_EQ(patches[0]["contentType"], "application/merge-patch+json");
  // In a JSON merge patch a null removes the key, and whatever is not mentioned stays as it is.
  // That is why the note and the repository reference survive without being sent.
  EXPECT_EQ(patches[0]["body"], R"({"metadata":{"annotations":{")" + Marker() + R"(":null}}})");
  EXPECT_THAT(patches[0]["path"].get<std::string>(),
              HasSubstr("/namespaces/" + kPublic + "/addonrepositoryinstalls/default-repo"));
  EXPECT_EQ(RequestsWith("PUT").size(), 0u);

  stored = Stored("AddonRepositoryInstall", "default-repo");
  EXPECT_FALSE(stored["metadata"]["annotations"].contains(Marker()));
  EXPECT_EQ(stored["metadata"]["annotations"]["note"], "keep");
  // The reference is the platform's to restore.
  EXPECT_EQ(stored["spec"]["addonRepositoryRef"]["name"], "custom");
}

// A write refused with a conflict (here injected; in life mostly the controller writing the
// status) is made again on a fresh read, unless what it changes moved in the meantime.
TEST_F(RepositoryTest, UpdateAndResetAfterAConflict) {
  SeedRepository("custom");
  SeedRepository("other");
  SeedRepositoryInstall("default-repo", "standard", ManagedLabel());
  // The %s takes the verb: "update" matches the PUT of an update and "patch" the PATCH of a reset.
  const char* conflict = R"({"verb":"%s","path":"*/addonrepositoryinstalls/default-repo","action":"status",
                             "code":409,"reason":"Conflict","message":"the object has been modified"})";
  // The fault is spent by one request: the first PUT gets the 409, the install is read again, and
  // the second PUT goes through, which makes the two counted below.
  ASSERT_FALSE(server().InjectFault(base::Sprintf(conflict, "update")));
  base::Error err = UpdateRepositoryInstallWithClient(*client_, {"default-repo", "custom"});
  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ(RequestsWith("PUT").size(), 2u);
  Json stored = Stored("AddonRepositoryInstall", "default-repo");
  EXPECT_EQ(stored["spec"]["addonRepositoryRef"]["name"], "custom");
  EXPECT_TRUE(stored["metadata"]["annotations"].contains(Marker()));

  ASSERT_FALSE(server().ResetStats());
  ASSERT_FALSE(server().InjectFault(base::Sprintf(conflict, "patch")));
  err = ResetRepositoryInstallWithClient(*client_, {"default-repo"});
  ASSERT_FALSE(err) << err.Text();
  // The reset follows the same course: one refused PATCH and one that succeeds.
  EXPECT_EQ(RequestsWith("PATCH").size(), 2u);
  EXPECT_FALSE(Stored("AddonRepositoryInstall", "default-repo")["metadata"]["annotations"].contains(Marker()));

  // Someone points the install elsewhere while the refused update waits to try again.
  ASSERT_FALSE(server().ResetStats());
  ASSERT_FALSE(server().InjectFault(base::Sprintf(conflict, "update")));
  // The hook runs while the clock sleeps before the retry. The first read saw the reference
  // "custom", left by the steps above; the fresh read finds "other", so the update stops instead
  // of overwriting a choice made in between.
  clock_.hook = [&] { SeedRepositoryInstall("default-repo", "other", ManagedLabel()); };
  err = UpdateRepositoryInstallWithClient(*client_, {"default-repo", "custom"});
  // Left in place, the hook would seed the install again on any later sleep.
  clock_.hook = nullptr;
  EXPECT_EQ(err.Text(),
            "AddonRepositoryInstall default-repo under namespace " + kPublic +
                " was changed by someone else since it was read; nothing was changed: run the command again to apply "
                "the change to its current state");
  // Only the refused PUT was sent; the changed reference is noticed before a second one.
  EXPECT_EQ(RequestsWith("PUT").size(), 1u);
  EXPECT_EQ(Stored("AddonRepositoryInstall", "default-repo")["spec"]["addonRepositoryRef"]["name"], "other");
}

TEST_F(RepositoryTest, ResetFailures) {
  base::Error err = ResetRepositoryInstallWithClient(*client_, {"absent"});
  ASSERT_TRUE(err);
  EXPECT_THAT(err.Text(), StartsWith("when getting the AddonRepositoryInstall absent: when getting "
                                     "defaultAddonRepositoryInstall with name absent: "));

  // This install has the marker but not the managed label, and the reset still goes as far as the
  // patch. Together with the refusal in the platform test, this shows that the marker decides.
  SeedRepositoryInstall("marked", "r", Json::object(), {{Marker(), ""}});
  ASSERT_FALSE(server().InjectFault(R"({"verb":"patch","path":"*/addonrepositoryinstalls/marked","action":"status",
                                        "code":500,"reason":"InternalError","message":"try later"})"));
  // An injected fault is spent by one request, as the conflict test shows, so a repeated patch
  // would have succeeded. The error coming back means that a 500 is not retried the way a conflict
  // is.
  err = ResetRepositoryInstallWithClient(*client_, {"marked"});
  ASSERT_TRUE(err);
  EXPECT_THAT(err.Text(), StartsWith("failed to reset AddonRepositoryInstall marked: error while applying patch"));
  EXPECT_THAT(err.Text(), HasSubstr("try later"));
}

// ---- The QuibClient forms ----

TEST_F(RepositoryTest, PublicFormsWorkThroughTheActiveContext) {
  SeedRepository("repo");
  // These methods take the same options as the functions above but no client: the connection comes
  // from the active context, not from `client_`.
  QuibClient quib = NewQuibClient();
  auto repos = quib.ListAddonRepositories();
  ASSERT_TRUE(repos.has_value()) << repos.error().Text();
  ASSERT_EQ(repos->size(), 1u);
  // An error tests true, so ASSERT_FALSE means that the call succeeded.
  ASSERT_FALSE(quib.CreateAddonRepoInstall({"ari", "repo"}));
  auto installs = quib.ListInstalledAddonRepos();
  ASSERT_TRUE(installs.has_value()) << installs.error().Text();
  ASSERT_EQ(installs->size(), 1u);
  EXPECT_EQ((*installs)[0].AddonRepoName, "repo");
  ASSERT_TRUE(quib.DescribeInstalledRepo({"ari"}).has_value());
  ASSERT_TRUE(quib.DescribeAddonRepository({"repo"}).has_value());
  // The install goes first and then the repository it refers to, the reverse of the order in which
  // they were made.
  ASSERT_FALSE(quib.DeleteAddonRepositoryInstall({"ari"}));
  ASSERT_FALSE(quib.DeleteAddonRepository({"repo"}));
  EXPECT_TRUE(Stored("AddonRepository", "repo").is_null());
}

}  // namespace
}  // namespace addon::client
