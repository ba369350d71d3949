// Repository and repository-install operations over the real addon client and the test API
// server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "base/strings.h"
#include "test_util.h"

namespace addon::quibctl {
namespace {

using client::clienttest::Json;
using client::clienttest::kPublic;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// Runs repository and repository-install operations through a real facade and compares three
// things: the text on the captured console, how much of the answer stream was read, and what the
// test server holds afterwards. Registration has its own tests because it starts from a YAML file
// that is checked before the question. The other changes share a table, and three tests walk it
// with the question accepted, skipped, and declined or failing at the server. Rows share one
// fixture, so SeedRepositories and a cleared console must come before each run. The listing and
// describing tests at the end only read.
class RepositoryOpsTest : public testing::FacadeSuite {
 public:  // the case table checks what the server holds
  using FacadeSuite::Stored;

  // The scene of every RepoCase; ari1 carries the marker a reset removes.
  void SeedRepositories() {
    // Several rows run inside one test, so the store is emptied first; otherwise a repository
    // deleted by one row would be missing, or an install created by it still present, in the next.
    ResetServer();
    SeedRepository("repo1");
    SeedRepository("repo2");
    SeedRepositoryInstall("ari1", "repo1", Json::object(),
                          {{std::string(apis::v1alpha1::kSkipManagedRepositoryUpdateAnnotation), ""}});
    // Seeding must not count: the tests compare AddonRequests with 0 after a declined question.
    ASSERT_FALSE(server().ResetStats());
  }
};

const std::string kRepository = "apiVersion: " + client::clienttest::AddonAPIVersion() + R"(
kind: AddonRepository
metadata:
  name: repo1
  namespace: halvex-system-ruvo-public
spec:
  targetRepositoryName: repo1
  version: 1.0.0
  fetch:
    imgpkgBundle:
      imageURL: registry.example.com/repo:1.0.0
)";

// The answer y is ready in the input for each row, so a question asked too early would be accepted
// and show up in the console text, the read position or the request count.
TEST_F(RepositoryOpsTest, RegisterChecksTheFileBeforeAnyPrompt) {
  struct Case {
    const char* name;
    // An empty string differs from nullopt: it writes a file with no content, which reads as YAML
    // without a repository, while nullopt leaves the path without a file.
    std::optional<std::string> content;  // nullopt: the file does not exist
    std::string error;                   // %s: the file's path
  };
  // Documents of another kind are passed over, and the kind is compared with case, so
  // addonrepository ends as a missing name. The name is checked before the namespace: the empty
  // file lacks both and the error is about the name. A malformed document after a good repository
  // still fails the file, so parsing does not stop at the first match.
  const Case cases[] = {
      {"empty file", "", "the add-on repository Name cannot be empty"},
      {"comments only", "# nothing\n", "the add-on repository Name cannot be empty"},
      {"other kinds only", "kind: AddonRelease\nmetadata:\n  name: r\n  namespace: halvex-system-ruvo-public\n",
       "the add-on repository Name cannot be empty"},
      {"no name", "kind: AddonRepository\nmetadata:\n  namespace: halvex-system-ruvo-public\n",
       "the add-on repository Name cannot be empty"},
      {"kind in other case", "kind: addonrepository\nmetadata:\n  name: r\n  namespace: halvex-system-ruvo-public\n",
       "the add-on repository Name cannot be empty"},
      {"wrong namespace", "kind: AddonRepository\nmetadata:\n  name: r\n  namespace: default\n",
       "the add-on repository Namespace can only be halvex-system-ruvo-public"},
      {"no namespace", "kind: AddonRepository\nmetadata:\n  name: r\n",
       "the add-on repository Namespace can only be halvex-system-ruvo-public"},
      {"not yaml", "kind: [AddonRepository\n", "input file %s is not yaml formatted: "},
      {"a list", "- kind: AddonRepository\n  metadata:\n    name: r\n", "input file %s is not yaml formatted: "},
      {"a scalar document", "just text\n", "input file %s is not yaml formatted: "},
      {"list after a repository", std::string(kRepository) + "---\n- a\n", "input file %s is not yaml formatted: "},
      {"missing file", std::nullopt, "unable to read input file: %s : open %s: no such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir_.File("missing.yaml");
    if (c.content) path = dir_.Write("repo.yaml", *c.content);
    // Replaces both places in the missing-file row, where the path appears once in the facade's
    // words and once in those of the failed open.
    std::string want = base::ReplaceAll(c.error, "%s", path);
    base::Error err = Facade("y\n")->RegisterRepository({.ConfigFile = path});
    ASSERT_TRUE(err);
    // An expected text ending in a colon and a space is a prefix, as the parser's own message
    // follows it. The missing-file text has colons inside but ends in a word, so it is compared
    // whole.
    if (want.ends_with(": ")) {
      EXPECT_THAT(err.Text(), StartsWith(want));
    } else {
      EXPECT_EQ(err.Text(), want);
    }
    EXPECT_EQ(log_.err.str(), "");
    // Position 0 means the y was left unread.
    EXPECT_EQ(in_.tellg(), 0);
    EXPECT_EQ(AddonRequests(), 0);
  }
}

TEST_F(RepositoryOpsTest, RegisterWithoutFileFails) {
  EXPECT_EQ(Facade("y\n")->RegisterRepository({.ConfigFile = "", .SkipPrompt = true}).Text(),
            "ConfigFile cannot be empty");
  EXPECT_EQ(AddonRequests(), 0);
}

TEST_F(RepositoryOpsTest, RegisterTakesTheFirstAddonRepositoryDocument) {
  // The install document comes before the repository and must not match, although its kind begins
  // with the same word. The last document has a namespace that would be refused, so success also
  // shows that it is not validated once repo1 has been taken.
  std::string path = dir_.Write("repo.yaml", std::string("---\n# an empty document first\n---\n") +
                                                 "kind: AddonRepositoryInstall\nmetadata:\n  name: install1\n"
                                                 "  namespace: halvex-system-ruvo-public\n---\n" +
                                                 kRepository +
                                                 "---\nkind: AddonRepository\nmetadata:\n  name: repo2\n"
                                                 "  namespace: elsewhere\n");
  ASSERT_FALSE(Facade("y\n")->RegisterRepository({.ConfigFile = path}));
  // The success message follows the question on the same line because the answer comes from in_
  // and is not echoed to the console.
  EXPECT_EQ(log_.err.str(),
            "Registering add-on repository 'repo1' under namespace 'halvex-system-ruvo-public'. Are you sure? "
            "[y/N]: The add-on repository 'repo1' is registered\n");
  Json stored = Stored("AddonRepository", kPublic, "repo1");
  ASSERT_FALSE(stored.is_null());
  EXPECT_EQ(stored["spec"]["fetch"]["imgpkgBundle"]["imageURL"], "registry.example.com/repo:1.0.0");
  EXPECT_TRUE(Stored("AddonRepository", "elsewhere", "repo2").is_null());

  auto listed = Facade("")->GetAddonRepositories();
  ASSERT_TRUE(listed) << listed.error().Text();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].Name, "repo1");
}

TEST_F(RepositoryOpsTest, RegisterDeclinedOrFailedLogsNoSuccess) {
  std::string path = dir_.Write("repo.yaml", kRepository);
  // A single letter y in either case accepts; the whole word Yes is a refusal.
  EXPECT_EQ(Facade("Yes\n")->RegisterRepository({.ConfigFile = path}).Text(), "aborted");
  EXPECT_EQ(AddonRequests(), 0);

  log_.err.str("");
  ASSERT_FALSE(server().InjectFault(R"({"verb":"create","path":"*/addonrepositories","action":"status","code":403,
                                        "reason":"Forbidden","message":"the server denied the request"})"));
  // SkipPrompt takes the call past the question, so that it reaches the refused create request.
  base::Error err = Facade("")->RegisterRepository({.ConfigFile = path, .SkipPrompt = true});
  EXPECT_THAT(err.Text(), HasSubstr("the server denied the request"));
  EXPECT_THAT(log_.err.str(), Not(HasSubstr("is registered")));
  EXPECT_TRUE(Stored("AddonRepository", kPublic, "repo1").is_null());
}

// One row per change of repositories and repository installs: the call, its prompt and
// success message, and what the server holds after it succeeded. Every row starts from the
// repositories repo1 and repo2 and the install ari1 of repo1.
struct RepoCase {
  const char* name;
  // The skip argument becomes the SkipPrompt of the operation, which lets one row serve the asking
  // and the silent tests.
  std::function<base::Error(quibctl&, bool skip)> run;
  // The start of the console text when accepted, and the whole of it when declined.
  const char* prompt;
  // The end of the console text, line break included. Two of the messages have a space before the
  // line break, which must match as well.
  const char* success;
  std::function<void(RepositoryOpsTest&)> check;
};

// The option records are filled by position, so the order of their fields matters: in the update
// row a swap would look for an install named repo2 and point it at ari1.
const RepoCase kRepoCases[] = {
    {"delete repository",
     [](quibctl& f, bool skip) {
       // ari1 still refers to repo1 at this point; the delete is expected to succeed all the same.
       return f.DeleteAddonRepository({"repo1", skip});
     },
     "Deleting the add-on repository 'repo1'. Are you sure? [y/N]: ", "AddonRepository 'repo1' has been deleted\n",
     [](RepositoryOpsTest& t) {
       EXPECT_TRUE(t.Stored("AddonRepository", kPublic, "repo1").is_null());
       EXPECT_FALSE(t.Stored("AddonRepository", kPublic, "repo2").is_null());
     }},
    {"create install",
     [](quibctl& f, bool skip) {
       return f.CreateAddonRepoInstall({"ari2", "repo2", skip});
     },
     "Creating add-on repository install 'ari2' (referencing repo 'repo2'). Are you sure? [y/N]: ",
     "AddonRepositoryInstall resource 'ari2' has been created\n",
     [](RepositoryOpsTest& t) {
       EXPECT_EQ(t.Stored("AddonRepositoryInstall", kPublic, "ari2")["spec"]["addonRepositoryRef"]["name"], "repo2");
     }},
    {"delete install",
     [](quibctl& f, bool skip) {
       return f.DeleteAddonRepositoryInstall({"ari1", skip});
     },
     "Deleting the add-on repository install 'ari1'. Are you sure? [y/N]: ",
     "AddonRepositoryInstall 'ari1' has been deleted\n",
     [](RepositoryOpsTest& t) { EXPECT_TRUE(t.Stored("AddonRepositoryInstall", kPublic, "ari1").is_null()); }},
    {"reset install",
     [](quibctl& f, bool skip) {
       return f.ResetInstallRepo({"ari1", skip});
     },
     "Resetting installed add-on repository 'ari1' for all RUVO Clusters. Are you sure? [y/N]: ",
     "AddonRepositoryInstall 'ari1' is being reset \n",
     [](RepositoryOpsTest& t) {
       Json annotations = t.Stored("AddonRepositoryInstall", kPublic, "ari1")["metadata"]["annotations"];
       // The marker was seeded with an empty value, so its key has to be gone; comparing the value
       // with an empty string would prove nothing.
       EXPECT_FALSE(annotations.contains(apis::v1alpha1::kSkipManagedRepositoryUpdateAnnotation));
     }},
    {"update install",
     [](quibctl& f, bool skip) {
       return f.UpdateRepoInstall({"ari1", "repo2", skip});
     },
     "Updating installed add-on repository 'ari1' for all RUVO Clusters. Are you sure? [y/N]: ",
     "AddonRepositoryInstall 'ari1' is being updated \n",
     [](RepositoryOpsTest& t) {
       // The scene starts ari1 on repo1, so repo2 here can only come from the update.
       EXPECT_EQ(t.Stored("AddonRepositoryInstall", kPublic, "ari1")["spec"]["addonRepositoryRef"]["name"], "repo2");
     }},
};

TEST_F(RepositoryOpsTest, ChangesPromptReachTheServerAndLogSuccess) {
  for (const RepoCase& c : kRepoCases) {
    SCOPED_TRACE(c.name);
    SeedRepositories();
    log_.err.str("");
    // The temporary facade lives to the end of the full expression, so the reference handed to run
    // stays valid throughout the call.
    base::Error err = c.run(*Facade("Y\n"), false);
    ASSERT_FALSE(err) << err.Text();
    EXPECT_THAT(log_.err.str(), StartsWith(c.prompt));
    EXPECT_THAT(log_.err.str(), ::testing::EndsWith(c.success));
    c.check(*this);
    // Repository operations keep no audit log.
    EXPECT_FALSE(testing::Exists(LogDir()));
    EXPECT_EQ(log::ProcessWriter().audit_file(), "");
  }
}

TEST_F(RepositoryOpsTest, ChangesWithSkipPromptAskNothing) {
  for (const RepoCase& c : kRepoCases) {
    SCOPED_TRACE(c.name);
    SeedRepositories();
    log_.err.str("");
    // The input holds a refusal: if the question were read in spite of skip, the run would end as
    // aborted.
    base::Error err = c.run(*Facade("n\n"), true);
    ASSERT_FALSE(err) << err.Text();
    EXPECT_THAT(log_.err.str(), Not(HasSubstr("Are you sure?")));
    EXPECT_THAT(log_.err.str(), ::testing::EndsWith(c.success));
    EXPECT_EQ(in_.tellg(), 0);
    c.check(*this);
  }
}

TEST_F(RepositoryOpsTest, DeclinedOrFailedChangesLogNoSuccess) {
  for (const RepoCase& c : kRepoCases) {
    SCOPED_TRACE(c.name);
    SeedRepositories();
    log_.err.str("");
    // A bare line break takes the default of the question, which is N.
    EXPECT_EQ(c.run(*Facade("\n"), false).Text(), "aborted");
    EXPECT_EQ(log_.err.str(), c.prompt);
    EXPECT_EQ(AddonRequests(), 0);

    // Every request of the operation fails; the error comes back as the client gives it.
    log_.err.str("");
    ASSERT_FALSE(server().InjectFault(R"({"verb":"*","path":"/apis/*","action":"status","count":-1,"code":500,
                                          "reason":"InternalError","message":"try later"})"));
    base::Error err = c.run(*Facade(""), true);
    ASSERT_TRUE(err);
    EXPECT_THAT(err.Text(), HasSubstr("try later"));
    EXPECT_THAT(log_.err.str(), Not(HasSubstr(c.success)));
    // The fault does not wear off by itself, so it is removed before the next row.
    ASSERT_FALSE(server().ClearFaults());
  }
}

TEST_F(RepositoryOpsTest, RepositoryListsSortByNamespaceThenName) {
  SeedRepository("b");
  SeedRepository("a");
  // Upper case sorts before lower case, as names compare by character code: Z is 90 and a is 97.
  // The objects share one namespace, so the name decides the order.
  SeedRepository("Z");
  SeedRepositoryInstall("i2", "a");
  SeedRepositoryInstall("i1", "a");
  auto facade = Facade("");
  auto repositories = facade->GetAddonRepositories();
  ASSERT_TRUE(repositories) << repositories.error().Text();
  std::vector<std::string> keys;
  for (const auto& r : *repositories) keys.push_back(r.Namespace + "/" + r.Name);
  EXPECT_THAT(keys, ElementsAre(kPublic + "/Z", kPublic + "/a", kPublic + "/b"));

  auto installs = facade->GetInstalledAddonRepos();
  ASSERT_TRUE(installs) << installs.error().Text();
  keys.clear();
  for (const auto& r : *installs) keys.push_back(r.Namespace + "/" + r.Name);
  EXPECT_THAT(keys, ElementsAre(kPublic + "/i1", kPublic + "/i2"));
}

TEST_F(RepositoryOpsTest, EmptyRepositoryListIsNoError) {
  // Nothing has been seeded, and an empty store must give an empty list and not a not-found error.
  auto repositories = Facade("")->GetAddonRepositories();
  ASSERT_TRUE(repositories) << repositories.error().Text();
  EXPECT_THAT(*repositories, IsEmpty());
}

TEST_F(RepositoryOpsTest, DescribesAnswerTheNamedObject) {
  SeedRepository("repo1");
  SeedRepositoryInstall("ari1", "repo1");
  auto facade = Facade("");
  auto repository = facade->DescribeAddonRepo({"repo1"});
  ASSERT_TRUE(repository) << repository.error().Text();
  EXPECT_EQ(repository->metadata.name, "repo1");
  auto install = facade->DescribeInstalledAddonRepo({"ari1"});
  ASSERT_TRUE(install) << install.error().Text();
  EXPECT_EQ(install->metadata.name, "ari1");
  // A name the server does not hold is an error that mentions it, unlike the empty list above.
  auto missing = facade->DescribeInstalledAddonRepo({"absent"});
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error().Text(), HasSubstr("absent"));
}

}  // namespace
}  // namespace addon::quibctl
