// The repository and repository-install commands with the built binary.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e/harness.h"

namespace addon::e2e {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The tests run repository and repository-install commands through a Home against a test API
// server seeded from the catalogue, and check exit codes, standard output and standard error.
// Changes are confirmed by reading the objects from the server itself, so a success message alone
// does not pass. The suite shares one server while each test gets a new Home, so what a test
// changes stays on the server until TearDown rolls it back.
const char kOtherDocument[] =
    "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: unrelated\n  namespace: default\n---\n";
// A template: Render has to fill in @ADDON_GROUP@ before the text is written to a file. The
// namespace is the one register insists on; elsewhere.yaml below shows another one being refused.
const char kPartnerRepo[] =
    "apiVersion: @ADDON_GROUP@/v1alpha1\nkind: AddonRepository\nmetadata:\n  name: partner-addons\n"
    "  namespace: halvex-system-ruvo-public\nspec:\n  targetRepositoryName: partner\n  version: 1.4.0\n"
    "  fetch:\n    imgpkgBundle:\n      imageURL: registry.example.com/addons/partner-repo:1.4.0\n";

class RepositoryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // release() hands the server to a raw static pointer so that it outlives this function;
    // TearDownTestSuite deletes it.
    server_ = StartServer({ReadFileOr(ADDON_SOURCE_DIR "/tests/e2e/catalogue.json")}).release();
    ASSERT_NE(server_, nullptr);
  }
  static void TearDownTestSuite() { delete server_; }
  // The Home works in the namespace "default" although the repositories live in the public one, so
  // the commands have to reach that namespace without being given -n.
  void SetUp() override { home_ = std::make_unique<Home>(*server_, "default"); }
  // The tests share the server: each leaves it as it found it.
  void TearDown() override { ASSERT_FALSE(server_->Rollback()); }

  // Reads the object straight from the server rather than through the command under test. A
  // missing object comes back as null, which the checks after a deletion rely on.
  codec::Json Get(const std::string& kind, const std::string& name) const {
    return GetObject(*server_, AddonAPI(), kind, kPublicNamespace, name);
  }

  static testapiserver::TestApiServer* server_;
  std::unique_ptr<Home> home_;
};

testapiserver::TestApiServer* RepositoryTest::server_ = nullptr;

TEST_F(RepositoryTest, ListAndGet) {
  Outcome table = home_->Exec({"repository", "list"});
  ASSERT_EQ(table.code, 0) << table.err;
  EXPECT_THAT(table.out, AllOf(HasSubstr("NAME"), HasSubstr("SOURCE"),
                               HasSubstr("registry.example.com/addons/standard-repo:2025.1.0")));
  // The table leaves the version out, while the YAML below carries it as a field of its own.
  EXPECT_EQ(table.out.find("VERSION"), std::string::npos);

  Outcome yaml = home_->Exec({"repo", "list", "-o", "yaml"});
  ASSERT_EQ(yaml.code, 0) << yaml.err;
  EXPECT_THAT(yaml.out,
              HasSubstr("- name: extra-addons\n  namespace: halvex-system-ruvo-public\n  version: 1.0.0\n  url: "));

  Outcome json = home_->Exec({"repository", "list", "-o", "json"});
  ASSERT_EQ(json.code, 0) << json.err;
  codec::Json list = ParseOrNull(json.out);
  ASSERT_TRUE(list.is_array()) << json.out;
  // An empty array has to stop the test here, before its first element is looked at.
  ASSERT_GE(list.size(), 1u);
  EXPECT_EQ(list[0]["name"], "extra-addons");

  Outcome get = home_->Exec({"repository", "get", "standard-addons"});
  ASSERT_EQ(get.code, 0) << get.err;
  // Without -o, get prints the object as JSON indented by four spaces.
  EXPECT_THAT(get.out, StartsWith("{\n    \""));
  EXPECT_EQ(ParseOrNull(get.out)["spec"]["version"], "2025.1.0");

  Outcome installs = home_->Exec({"repository-install", "list"});
  ASSERT_EQ(installs.code, 0) << installs.err;
  EXPECT_THAT(installs.out,
              AllOf(HasSubstr("ADDONREPOSITORY"), HasSubstr("standard-addons-install"), HasSubstr("True")));
  Outcome installs_json = home_->Exec({"repo-install", "list", "-o", "json"});
  ASSERT_EQ(installs_json.code, 0) << installs_json.err;
  // The table heads this column ADDONREPOSITORY, but the JSON key is addonRepoName. The comma in
  // the match means that another key has to follow it.
  EXPECT_THAT(installs_json.out, HasSubstr(R"("addonRepoName": "standard-addons",)"));

  Outcome install = home_->Exec({"repository-install", "get", "standard-addons-install"});
  ASSERT_EQ(install.code, 0) << install.err;
  EXPECT_EQ(ParseOrNull(install.out)["spec"]["addonRepositoryRef"]["name"], "standard-addons");

  Outcome missing = home_->Exec({"repository", "get", "nope"});
  EXPECT_EQ(missing.code, 1);
  EXPECT_THAT(missing.err, AllOf(StartsWith("Error: "), HasSubstr("nope")));
}

// One life cycle in order: the install needs the repository registered first, and the later steps
// work on what the earlier ones left on the server. The exit codes are therefore asserted, so that
// a failed step ends the test instead of causing misleading failures further down.
TEST_F(RepositoryTest, RegisterCreateUpdateResetDelete) {
  WriteText(home_->WorkPath("partner.yaml"), Render(kPartnerRepo));
  Outcome registered = home_->Exec({"repository", "register", "-f", "partner.yaml", "--yes"});
  ASSERT_EQ(registered.code, 0) << registered.err;
  // The confirmation goes to standard error, which leaves standard output empty for scripts.
  EXPECT_EQ(registered.out, "");
  EXPECT_THAT(registered.err, HasSubstr("The add-on repository 'partner-addons' is registered\n"));
  EXPECT_TRUE(Get("AddonRepository", "partner-addons").is_object());

  // The one step here that answers the prompt, with "y" on standard input; the others skip it with
  // --yes or -y.
  Outcome created = home_->Exec(
      {"repository-install", "create", "partner-install", "--addon-repository-name", "partner-addons"}, "y\n");
  ASSERT_EQ(created.code, 0) << created.err;
  EXPECT_THAT(
      created.err,
      AllOf(StartsWith("Creating add-on repository install 'partner-install' (referencing repo 'partner-addons'). "
                       "Are you sure? [y/N]: "),
            HasSubstr("AddonRepositoryInstall resource 'partner-install' has been created\n")));
  EXPECT_EQ(Get("AddonRepositoryInstall", "partner-install")["spec"]["addonRepositoryRef"]["name"], "partner-addons");

  Outcome updated = home_->Exec(
      {"repository-install", "update", "partner-install", "--addon-repository-name", "standard-addons", "-y"});
  ASSERT_EQ(updated.code, 0) << updated.err;
  EXPECT_THAT(updated.err, HasSubstr("AddonRepositoryInstall 'partner-install' is being updated \n"));
  EXPECT_EQ(Get("AddonRepositoryInstall", "partner-install")["spec"]["addonRepositoryRef"]["name"], "standard-addons");

  // Repointing the platform's own install marks it as changed by the user; reset undoes that.
  Outcome repointed = home_->Exec({"repository-install", "update", "standard-addons-install", "--addon-repository-name",
                                   "partner-addons", "--yes"});
  ASSERT_EQ(repointed.code, 0) << repointed.err;
  // The annotation key starts with the API group, so it needs rendering just as the manifests do.
  const std::string marker = Render("@ADDON_GROUP@/skip-ruvo-managed-addon-repository-update");
  codec::Json platform = Get("AddonRepositoryInstall", "standard-addons-install");
  EXPECT_EQ(platform["spec"]["addonRepositoryRef"]["name"], "partner-addons");
  EXPECT_TRUE(platform["metadata"]["annotations"].contains(marker)) << platform.dump();
  Outcome reset = home_->Exec({"repository-install", "reset", "standard-addons-install", "--yes"});
  ASSERT_EQ(reset.code, 0) << reset.err;
  EXPECT_EQ(reset.out, "");
  EXPECT_THAT(reset.err, HasSubstr("AddonRepositoryInstall 'standard-addons-install' is being reset \n"));
  // The marker is gone; repointing back is the platform's business.
  platform = Get("AddonRepositoryInstall", "standard-addons-install");
  // Removing the last annotation may remove the whole map, so a missing "annotations" is read as
  // an empty object, which does not contain the marker either.
  EXPECT_FALSE(platform["metadata"].value("annotations", codec::Json::object()).contains(marker)) << platform.dump();

  Outcome deleted = home_->Exec({"repository-install", "delete", "partner-install", "--yes"});
  ASSERT_EQ(deleted.code, 0) << deleted.err;
  EXPECT_THAT(deleted.err, HasSubstr("AddonRepositoryInstall 'partner-install' has been deleted\n"));
  // Read once, without waiting: the object has to be gone by the time the delete command exits.
  EXPECT_TRUE(Get("AddonRepositoryInstall", "partner-install").is_null());

  Outcome repo_deleted = home_->Exec({"repository", "delete", "partner-addons", "--yes"});
  ASSERT_EQ(repo_deleted.code, 0) << repo_deleted.err;
  EXPECT_THAT(repo_deleted.err, HasSubstr("AddonRepository 'partner-addons' has been deleted\n"));
  EXPECT_TRUE(Get("AddonRepository", "partner-addons").is_null());
}

// The repository registered is the first AddonRepository of the file, also when another kind of
// object comes before it.
TEST_F(RepositoryTest, RegisterTakesTheFirstAddonRepositoryOfTheFile) {
  std::string repo = Render(kPartnerRepo);
  // 14 is the length of "partner-addons". The first occurrence is metadata.name, so only the
  // object's name changes and the spec stays the same.
  repo.replace(repo.find("partner-addons"), 14, "second-addons");
  // kOtherDocument ends with the "---" separator, so plain concatenation gives a file of two
  // documents: the ConfigMap, then the repository.
  WriteText(home_->WorkPath("two.yaml"), std::string(kOtherDocument) + repo);
  home_->timeout_seconds = 20;
  Outcome r = home_->Exec({"repository", "register", "-f", "two.yaml", "--yes"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("The add-on repository 'second-addons' is registered\n"));
  EXPECT_TRUE(Get("AddonRepository", "second-addons").is_object());
  // Nothing is made of the other document.
  EXPECT_TRUE(GetObject(*server_, AddonAPI(), "AddonRepository", "default", "unrelated").is_null());
  // A false result means success, as with Rollback in TearDown. The call after this one discards
  // its result because, by the check above, there should be no such object to remove.
  ASSERT_FALSE(server_->RemoveObject(AddonAPI(), "AddonRepository", kPublicNamespace, "second-addons"));
  (void)server_->RemoveObject(AddonAPI(), "AddonRepository", "default", "unrelated");
}

TEST_F(RepositoryTest, RegisterRefusesBadFilesBeforeAsking) {
  WriteText(home_->WorkPath("elsewhere.yaml"),
            Render("apiVersion: @ADDON_GROUP@/v1alpha1\nkind: AddonRepository\nmetadata:\n  name: x\n"
                   "  namespace: default\nspec: {}\n"));
  // The name "x" belongs to a ConfigMap, so it does not count: with no AddonRepository in the
  // file, the repository's name stays empty and that is what the error reports.
  WriteText(home_->WorkPath("noname.yaml"), "kind: ConfigMap\nmetadata:\n  name: x\n");
  // A lone scalar is valid YAML but not an object with fields, and register reports it as not
  // being YAML.
  WriteText(home_->WorkPath("scalar.yaml"), "just text\n");
  struct Case {
    const char* file;
    // Compared as a prefix: the scalar.yaml text stops before the rest of the message, while the
    // other cases run to the end of their line.
    std::string error;
  };
  const Case cases[] = {
      {"elsewhere.yaml", "Error: the add-on repository Namespace can only be halvex-system-ruvo-public\n"},
      {"noname.yaml", "Error: the add-on repository Name cannot be empty\n"},
      {"scalar.yaml", "Error: input file scalar.yaml is not yaml formatted"},
      {"missing.yaml",
       "Error: unable to read input file: missing.yaml : open missing.yaml: no such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // No --yes and nothing on standard input: a prompt would refuse with "aborted".
    Outcome r = home_->Exec({"repository", "register", "-f", c.file});
    EXPECT_EQ(r.code, 1);
    EXPECT_THAT(r.err, StartsWith(c.error));
  }
}

}  // namespace
}  // namespace addon::e2e
