// Repository and repository-install operations over a fake addon client.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "base/strings.h"
#include "test_util.h"

namespace addon::quibctl {
namespace {

using ::testing::ElementsAre;
using testing::FakeAddonClient;
using ::testing::IsEmpty;
using ::testing::StartsWith;

class RepositoryOpsTest : public ::testing::Test {
 protected:
  std::unique_ptr<quibctl> Facade(const std::string& answers) {
    in_.str(answers);
    in_.clear();
    return testing::FakeFacade(dir_.File("quib"), state_, in_, log_.err);
  }

  testing::LoggerState log_;
  testing::ScratchDir dir_;
  std::shared_ptr<FakeAddonClient::State> state_ = std::make_shared<FakeAddonClient::State>();
  std::istringstream in_;
};

constexpr const char* kRepository = R"(apiVersion: addons.example.com/v1alpha1
kind: AddonRepository
metadata:
  name: repo1
  namespace: halvex-system-ruvo-public
spec:
  url: oci://registry.example.com/addons
)";

TEST_F(RepositoryOpsTest, RegisterChecksTheFileBeforeAnyPrompt) {
  struct Case {
    const char* name;
    std::optional<std::string> content;  // nullopt: the file does not exist
    std::string error;                   // %s: the file's path
  };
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
    std::string want = base::ReplaceAll(c.error, "%s", path);
    base::Error err = Facade("y\n")->RegisterRepository({.ConfigFile = path});
    ASSERT_TRUE(err);
    if (want.ends_with(": ")) {
      EXPECT_THAT(err.Text(), StartsWith(want));
    } else {
      EXPECT_EQ(err.Text(), want);
    }
    EXPECT_EQ(log_.err.str(), "");
    EXPECT_EQ(in_.tellg(), 0);
    EXPECT_THAT(state_->calls, IsEmpty());
  }
}

TEST_F(RepositoryOpsTest, RegisterWithoutFileFails) {
  EXPECT_EQ(Facade("y\n")->RegisterRepository({.ConfigFile = "", .SkipPrompt = true}).Text(),
            "ConfigFile cannot be empty");
  EXPECT_THAT(state_->calls, IsEmpty());
}

TEST_F(RepositoryOpsTest, RegisterTakesTheFirstAddonRepositoryDocument) {
  std::string path = dir_.Write("repo.yaml", std::string("---\n# an empty document first\n---\n") +
                                                 "kind: AddonRepositoryInstall\nmetadata:\n  name: install1\n"
                                                 "  namespace: halvex-system-ruvo-public\n---\n" +
                                                 kRepository +
                                                 "---\nkind: AddonRepository\nmetadata:\n  name: repo2\n"
                                                 "  namespace: elsewhere\n");
  ASSERT_FALSE(Facade("y\n")->RegisterRepository({.ConfigFile = path}));
  EXPECT_EQ(log_.err.str(),
            "Registering add-on repository 'repo1' under namespace 'halvex-system-ruvo-public'. Are you sure? "
            "[y/N]: The add-on repository 'repo1' is registered\n");
  ASSERT_TRUE(state_->register_repository);
  EXPECT_EQ(state_->register_repository->Name, "repo1");
  EXPECT_EQ(state_->register_repository->Namespace, "halvex-system-ruvo-public");
  EXPECT_EQ(state_->register_repository->ConfigFile, path);
}

TEST_F(RepositoryOpsTest, RegisterDeclinedOrFailedLogsNoSuccess) {
  std::string path = dir_.Write("repo.yaml", kRepository);
  EXPECT_EQ(Facade("Yes\n")->RegisterRepository({.ConfigFile = path}).Text(), "aborted");
  EXPECT_THAT(state_->calls, IsEmpty());

  log_.err.str("");
  state_->error = base::Error("the server denied the request");
  EXPECT_EQ(Facade("")->RegisterRepository({.ConfigFile = path, .SkipPrompt = true}).Text(),
            "the server denied the request");
  EXPECT_EQ(log_.err.str(), "");
}

struct RepoCase {
  const char* name;
  std::function<base::Error(quibctl&, bool skip)> run;
  const char* prompt;
  const char* success;
  std::function<void(const FakeAddonClient::State&)> check;
};

const RepoCase kRepoCases[] = {
    {"delete repository",
     [](quibctl& f, bool skip) {
       return f.DeleteAddonRepository({"repo1", skip});
     },
     "Deleting the add-on repository 'repo1'. Are you sure? [y/N]: ", "AddonRepository 'repo1' has been deleted\n",
     [](const FakeAddonClient::State& s) { EXPECT_EQ(s.delete_repository->Name, "repo1"); }},
    {"create install",
     [](quibctl& f, bool skip) {
       return f.CreateAddonRepoInstall({"ari1", "repo1", skip});
     },
     "Creating add-on repository install 'ari1' (referencing repo 'repo1'). Are you sure? [y/N]: ",
     "AddonRepositoryInstall resource 'ari1' has been created\n",
     [](const FakeAddonClient::State& s) {
       EXPECT_EQ(s.create_ari->Name, "ari1");
       EXPECT_EQ(s.create_ari->RepositoryName, "repo1");
     }},
    {"delete install",
     [](quibctl& f, bool skip) {
       return f.DeleteAddonRepositoryInstall({"ari1", skip});
     },
     "Deleting the add-on repository install 'ari1'. Are you sure? [y/N]: ",
     "AddonRepositoryInstall 'ari1' has been deleted\n",
     [](const FakeAddonClient::State& s) { EXPECT_EQ(s.delete_ari->Name, "ari1"); }},
    {"reset install",
     [](quibctl& f, bool skip) {
       return f.ResetInstallRepo({"ari1", skip});
     },
     "Resetting installed add-on repository 'ari1' for all RUVO Clusters. Are you sure? [y/N]: ",
     "AddonRepositoryInstall 'ari1' is being reset \n",
     [](const FakeAddonClient::State& s) { EXPECT_EQ(s.reset_ari->Name, "ari1"); }},
    {"update install",
     [](quibctl& f, bool skip) {
       return f.UpdateRepoInstall({"ari1", "repo2", skip});
     },
     "Updating installed add-on repository 'ari1' for all RUVO Clusters. Are you sure? [y/N]: ",
     "AddonRepositoryInstall 'ari1' is being updated \n",
     [](const FakeAddonClient::State& s) {
       EXPECT_EQ(s.update_ari->Name, "ari1");
       EXPECT_EQ(s.update_ari->RepositoryName, "repo2");
     }},
};

TEST_F(RepositoryOpsTest, ChangesPromptCallTheClientAndLogSuccess) {
  for (const RepoCase& c : kRepoCases) {
    SCOPED_TRACE(c.name);
    log_.err.str("");
    state_->calls.clear();
    ASSERT_FALSE(c.run(*Facade("Y\n"), false));
    EXPECT_EQ(log_.err.str(), std::string(c.prompt) + c.success);
    EXPECT_EQ(state_->calls.size(), 1u);
    c.check(*state_);
    // Repository operations keep no audit log.
    EXPECT_FALSE(state_->audit_at_call);
    EXPECT_FALSE(testing::Exists(dir_.File("quib/logs")));
  }
}

TEST_F(RepositoryOpsTest, ChangesWithSkipPromptAskNothing) {
  for (const RepoCase& c : kRepoCases) {
    SCOPED_TRACE(c.name);
    log_.err.str("");
    ASSERT_FALSE(c.run(*Facade("n\n"), true));
    EXPECT_EQ(log_.err.str(), c.success);
    EXPECT_EQ(in_.tellg(), 0);
  }
}

TEST_F(RepositoryOpsTest, DeclinedOrFailedChangesLogNoSuccess) {
  for (const RepoCase& c : kRepoCases) {
    SCOPED_TRACE(c.name);
    log_.err.str("");
    state_->calls.clear();
    state_->error = base::Error();
    EXPECT_EQ(c.run(*Facade("\n"), false).Text(), "aborted");
    EXPECT_EQ(log_.err.str(), c.prompt);
    EXPECT_THAT(state_->calls, IsEmpty());

    log_.err.str("");
    state_->error = base::Wrap(base::Error("not found"), "failed to get it");
    EXPECT_EQ(c.run(*Facade(""), true).Text(), "failed to get it: not found");
    EXPECT_EQ(log_.err.str(), "");
  }
}

TEST_F(RepositoryOpsTest, RepositoryListsSortByNamespaceThenName) {
  state_->repositories = {{.Name = "b", .Namespace = "ns"},
                          {.Name = "a", .Namespace = "ns"},
                          {.Name = "z", .Namespace = "NS"},
                          {.Name = "c", .Namespace = "halvex"}};
  state_->repository_installs = {
      {.Name = "i2", .Namespace = "n2"}, {.Name = "i1", .Namespace = "n2"}, {.Name = "i3", .Namespace = "n1"}};
  auto facade = Facade("");
  auto repositories = facade->GetAddonRepositories();
  ASSERT_TRUE(repositories);
  std::vector<std::string> keys;
  for (const auto& r : *repositories) keys.push_back(r.Namespace + "/" + r.Name);
  EXPECT_THAT(keys, ElementsAre("NS/z", "halvex/c", "ns/a", "ns/b"));

  auto installs = facade->GetInstalledAddonRepos();
  ASSERT_TRUE(installs);
  keys.clear();
  for (const auto& r : *installs) keys.push_back(r.Namespace + "/" + r.Name);
  EXPECT_THAT(keys, ElementsAre("n1/i3", "n2/i1", "n2/i2"));
}

TEST_F(RepositoryOpsTest, EmptyRepositoryListIsNoError) {
  auto repositories = Facade("")->GetAddonRepositories();
  ASSERT_TRUE(repositories);
  EXPECT_THAT(*repositories, IsEmpty());
}

TEST_F(RepositoryOpsTest, DescribesPassTheName) {
  auto facade = Facade("");
  auto repository = facade->DescribeAddonRepo({"repo1"});
  ASSERT_TRUE(repository);
  EXPECT_EQ(repository->metadata.name, "repo1");
  auto install = facade->DescribeInstalledAddonRepo({"ari1"});
  ASSERT_TRUE(install);
  EXPECT_EQ(install->metadata.name, "ari1");
  EXPECT_EQ(state_->describe_ari->Name, "ari1");
}

}  // namespace
}  // namespace addon::quibctl
