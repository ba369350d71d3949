/*
 * Checks how the client configuration is located, read, decoded and turned into the active
 * context. Most tests write YAML below a temporary HOME or point PLENX_CONFIG at another path,
 * then call GetActiveContext, which goes through all of those steps. The tests hold a line between
 * two kinds of trouble: a file that is missing or cannot be opened or read counts as having no
 * context, while a missing HOME, an oversized file and malformed YAML are reported with their own
 * messages. Lookup by name and the decoding of the less used fields are tested on a ClientConfig
 * directly, without a file.
 */
#include "hostconfig/client_config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "base/files.h"
#include "common/test_env.h"

namespace addon::hostconfig {
namespace {

using testenv::ScopedEnv;
using testenv::TempDir;
using testenv::WriteText;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// GoogleTest makes a new fixture object for each test, so every test, and every case of the table
// below, starts with its own home folder and no configuration file.
class ClientConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.Set("HOME", home_.path());
    // The variable is unset and not emptied, because the two differ: an empty value is taken as
    // the path itself and hides the default location.
    env_.Unset("PLENX_CONFIG");
  }
  // Spelled out by hand instead of asking ClientConfigPath, so that the path test compares against
  // an independent value.
  std::string DefaultPath() const { return home_.Join(".config/plenx/config.yaml"); }

  ScopedEnv env_;
  TempDir home_;
};

TEST_F(ClientConfigTest, PathsFollowHomeAndVariable) {
  EXPECT_EQ(LocalDir().value(), home_.Join(".config/plenx"));
  EXPECT_EQ(ClientConfigPath().value(), DefaultPath());
  env_.Set("PLENX_CONFIG", "/elsewhere/cfg.yaml");
  EXPECT_EQ(ClientConfigPath().value(), "/elsewhere/cfg.yaml");
  // A defined but empty variable still wins over the default, which gives an empty path.
  env_.Set("PLENX_CONFIG", "");
  EXPECT_EQ(ClientConfigPath().value(), "");
}

// currentContext maps a context type to the name of a context, so "kubernetes: dev" selects the
// entry in the list whose name is dev.
constexpr const char* kDevFile = R"(contexts:
  - name: dev
    contextType: kubernetes
    clusterOpts:
      endpoint: https://1.2.3.4:6443
      path: /home/u/.kube/config
      context: dev-admin@dev
currentContext:
  kubernetes: dev
)";

// One row of the table. The name becomes part of the test's name, so it must be unique and made of
// letters and digits. Exactly one of want_context and want_error is filled in.
struct ActiveCase {
  const char* name;
  std::optional<std::string> file;  // nothing: no file at all
  std::string want_context;         // empty: want_error is expected
  std::string want_error;
};

class ActiveContextTable : public ClientConfigTest, public ::testing::WithParamInterface<ActiveCase> {};

// Runs the whole path from file to context for one row. An empty want_context selects the error
// branch, so a row meant to succeed must give a name.
TEST_P(ActiveContextTable, Resolves) {
  const ActiveCase& c = GetParam();
  if (c.file) WriteText(DefaultPath(), *c.file);
  auto context = GetActiveContext();
  if (c.want_context.empty()) {
    ASSERT_FALSE(context.has_value()) << "got context " << context->name;
    EXPECT_EQ(context.error().Text(), c.want_error);
  } else {
    ASSERT_TRUE(context.has_value()) << context.error().Text();
    EXPECT_EQ(context->name, c.want_context);
  }
}

// The rows fix the order of the lookup: the kubernetes entry is tried first, then mervane, and
// other types such as global are not considered. With "mervane: m1, kubernetes: gone" the first
// lookup finds no context called gone, so m1 is returned. EmptyCurrentName shows that an empty
// current name means nothing is set, even though the list has a context whose name is empty too.
INSTANTIATE_TEST_SUITE_P(
    Cases, ActiveContextTable,
    ::testing::Values(
        ActiveCase{"NoFile", std::nullopt, "", "no current context set"},
        ActiveCase{"EmptyFile", "", "", "no current context set"},
        ActiveCase{"CommentOnly", "# nothing here yet\n", "", "no current context set"},
        ActiveCase{"BlankLines", "\n\n   \n", "", "no current context set"},
        ActiveCase{"NullDocument", "~\n", "", "no current context set"}, ActiveCase{"Kubernetes", kDevFile, "dev", ""},
        ActiveCase{"MissingContext", "contexts:\n- name: dev\ncurrentContext:\n  kubernetes: prod\n", "",
                   "no current context set"},
        ActiveCase{"EmptyCurrentName", "contexts:\n- name: \"\"\ncurrentContext:\n  kubernetes: \"\"\n", "",
                   "no current context set"},
        ActiveCase{"OtherTypeIgnored", "contexts:\n- name: dev\ncurrentContext:\n  global: dev\n", "",
                   "no current context set"},
        ActiveCase{"MervaneOnly", "contexts:\n- name: m1\n  contextType: mervane\ncurrentContext:\n  mervane: m1\n",
                   "m1", ""},
        ActiveCase{"BothTypesKubernetesWins",
                   "contexts:\n- name: m1\n- name: k1\ncurrentContext:\n  mervane: m1\n  kubernetes: k1\n", "k1", ""},
        ActiveCase{"KubernetesMissingFallsBackToMervane",
                   "contexts:\n- name: m1\ncurrentContext:\n  mervane: m1\n  kubernetes: gone\n", "m1", ""},
        // The context's own type is not compared with the type it is current for.
        ActiveCase{"TypeNotCompared",
                   "contexts:\n- name: x\n  contextType: mervane\ncurrentContext:\n  kubernetes: x\n", "x", ""},
        ActiveCase{"NullEntriesSkipped", "contexts:\n- null\n-\n- name: dev\ncurrentContext:\n  kubernetes: dev\n",
                   "dev", ""},
        ActiveCase{"UnknownKeysIgnored",
                   "future: [1, 2]\ncontexts:\n- name: dev\n  shiny: {a: b}\n  clusterOpts:\n    extra: 1\n"
                   "currentContext:\n  kubernetes: dev\ncli:\n  whatever: 3\n",
                   "dev", ""}),
    [](const ::testing::TestParamInfo<ActiveCase>& info) { return std::string(info.param.name); });

TEST_F(ClientConfigTest, ActiveContextCarriesKubeconfigPathAndContext) {
  WriteText(DefaultPath(), kDevFile);
  auto context = GetActiveContext();
  ASSERT_TRUE(context.has_value()) << context.error().Text();
  // The options are optional in the record, so their presence is asserted before the fields are
  // read through the pointer syntax.
  ASSERT_TRUE(context->cluster_opts.has_value());
  EXPECT_EQ(context->cluster_opts->path, "/home/u/.kube/config");
  EXPECT_EQ(context->cluster_opts->context, "dev-admin@dev");
  EXPECT_EQ(context->cluster_opts->endpoint, "https://1.2.3.4:6443");
  EXPECT_EQ(context->context_type, "kubernetes");
}

// Two list entries with the same name are accepted and the earlier one is used. A key repeated
// within one mapping is treated differently: it is an error, as the table of wrong shapes shows.
TEST_F(ClientConfigTest, FirstOfRepeatedNamesWins) {
  WriteText(DefaultPath(),
            "contexts:\n- name: dev\n  clusterOpts: {path: first}\n- name: dev\n  clusterOpts: {path: second}\n"
            "currentContext: {kubernetes: dev}\n");
  auto context = GetActiveContext();
  ASSERT_TRUE(context.has_value()) << context.error().Text();
  EXPECT_EQ(context->cluster_opts->path, "first");
}

TEST_F(ClientConfigTest, VariableNamesTheFile) {
  // The path lies outside .config/plenx and nothing is at the default location yet, so finding dev
  // proves that the variable was followed.
  std::string other = home_.Join("custom/plenx.yaml");
  WriteText(other, kDevFile);
  env_.Set("PLENX_CONFIG", other);
  auto context = GetActiveContext();
  ASSERT_TRUE(context.has_value()) << context.error().Text();
  EXPECT_EQ(context->name, "dev");

  // Defined but empty: nothing can be read, whatever lies at the default location.
  WriteText(DefaultPath(), kDevFile);
  env_.Set("PLENX_CONFIG", "");
  auto none = GetActiveContext();
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().Text(), "no current context set");
}

TEST_F(ClientConfigTest, NoHomeDirectoryIsAnErrorEvenWithTheVariable) {
  // Neither the password database's home nor any other folder stands in for $HOME.
  WriteText(home_.Join("plenx.yaml"), kDevFile);
  // Goes through all four combinations of HOME unset or empty and PLENX_CONFIG set or unset. Each
  // must give the same messages, so an empty HOME counts as not defined.
  for (bool unset : {true, false}) {
    for (bool variable : {false, true}) {
      SCOPED_TRACE(std::string(unset ? "HOME unset" : "HOME empty") + (variable ? ", PLENX_CONFIG set" : ""));
      if (unset) {
        env_.Unset("HOME");
      } else {
        env_.Set("HOME", "");
      }
      if (variable) {
        // This file exists and holds a valid context, so the failure below can only come from the
        // missing home folder.
        env_.Set("PLENX_CONFIG", home_.Join("plenx.yaml"));
      } else {
        env_.Unset("PLENX_CONFIG");
      }
      EXPECT_EQ(LocalDir().error().Text(), "could not locate local plenx dir: $HOME is not defined");
      auto context = GetActiveContext();
      ASSERT_FALSE(context.has_value());
      // The same cause as from LocalDir, with the failed step put in front of it.
      EXPECT_EQ(context.error().Text(),
                "failed getting client config path: could not locate local plenx dir: $HOME is not defined");
    }
  }
}

// While alive, the calling thread has no effective capabilities, so file permissions hold for
// root too (CAP_DAC_OVERRIDE reads a file of mode 000). The permitted set stays, which lets the
// destructor raise them again.
class WithoutCapabilities {
 public:
  // Reads the thread's capability sets, keeps them for the destructor, and writes back a copy
  // whose effective bits are cleared. ok_ ends up true only if both calls succeeded, so callers
  // must check ok() before relying on file permissions.
  WithoutCapabilities() {
    ok_ = ::syscall(SYS_capget, &header_, saved_) == 0;
    if (!ok_) return;
    // Version 3 of this interface splits each 64-bit set into two 32-bit halves, hence two
    // elements, and both must be cleared.
    __user_cap_data_struct none[2] = {saved_[0], saved_[1]};
    none[0].effective = none[1].effective = 0;
    ok_ = ::syscall(SYS_capset, &header_, none) == 0;
  }
  ~WithoutCapabilities() {
    // Skipped after a failure: either nothing was changed, or saved_ was never filled and writing
    // it would take away capabilities instead of restoring them.
    if (ok_) ::syscall(SYS_capset, &header_, saved_);
  }
  // A copy would raise the capabilities again when it is destroyed, while the original is still
  // meant to hold them down.
  WithoutCapabilities(const WithoutCapabilities&) = delete;
  WithoutCapabilities& operator=(const WithoutCapabilities&) = delete;
  bool ok() const { return ok_; }

 private:
  // The second value is the process id; 0 stands for the calling thread.
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2]{};
  bool ok_ = false;
};

// Whatever keeps the file from being read means the user has not logged in anywhere yet.
TEST_F(ClientConfigTest, UnreadablePathsCountAsEmpty) {
  struct Case {
    const char* name;
    // A function rather than a ready path, so that each obstacle is only created when its turn
    // comes in the loop.
    std::function<std::string()> make;  // returns the path PLENX_CONFIG names
    const char* read_error;             // why reading it fails
  };
  const Case cases[] = {
      {"a directory",
       [&] {
         std::filesystem::create_directories(DefaultPath());
         return DefaultPath();
       },
       "is a directory"},
      {"below a regular file",
       [&] {
         WriteText(home_.Join("plain"), kDevFile);
         return home_.Join("plain/config.yaml");
       },
       "not a directory"},
      {"a symbolic link loop",
       [&] {
         // The link points at itself, so resolving it can never end and the system gives up with
         // this error.
         std::filesystem::create_symlink(home_.Join("loop"), home_.Join("loop"));
         return home_.Join("loop");
       },
       "too many levels of symbolic links"},
      {"a file without read permission",
       [&] {
         // The file holds a context: only the missing permission keeps it from being read.
         WriteText(home_.Join("locked.yaml"), kDevFile);
         ::chmod(home_.Join("locked.yaml").c_str(), 0);
         return home_.Join("locked.yaml");
       },
       "permission denied"},
  };
  // Must be in place before the loop: run as root, the file with mode 0 would otherwise be
  // readable and its dev context would be found.
  WithoutCapabilities unprivileged;
  ASSERT_TRUE(unprivileged.ok()) << "cannot drop this thread's capabilities";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = c.make();
    env_.Set("PLENX_CONFIG", path);
    // Reads the path directly first, to prove that the obstacle works and fails for the stated
    // reason. The context's error alone would look the same if the file were simply absent.
    auto read = base::ReadFile(path);
    ASSERT_FALSE(read.has_value());
    EXPECT_THAT(read.error().Text(), HasSubstr(c.read_error));
    auto context = GetActiveContext();
    ASSERT_FALSE(context.has_value()) << "got context " << context->name;
    EXPECT_EQ(context.error().Text(), "no current context set");
  }
}

// Too large to be a configuration is not "not logged in": the user must see the file and limit.
TEST_F(ClientConfigTest, EndlessFileIsAnError) {
  // The device delivers zero bytes without end and has no useful size to ask for beforehand, so
  // the limit has to take effect during the read. 33554432 bytes are 32 MiB.
  env_.Set("PLENX_CONFIG", "/dev/zero");
  auto context = GetActiveContext();
  ASSERT_FALSE(context.has_value());
  EXPECT_THAT(context.error().Text(), HasSubstr("read /dev/zero: file is larger than the limit of 33554432 bytes"));
}

TEST_F(ClientConfigTest, SyntaxErrorsAndWrongShapes) {
  // The prefix tells which stage failed: "failed to construct struct" for text that is not valid
  // YAML, "failed to convert node" for valid YAML of the wrong shape. An empty detail matches any
  // message, for cases where only the stage and the start of the message are fixed. A repeated key
  // belongs to the second stage.
  struct Case {
    const char* text;
    const char* prefix;
    const char* detail;
  };
  const Case cases[] = {
      {"contexts: [a, b\n", "failed to construct struct from config data: yaml: line ", ""},
      {"key: \"unterminated\n", "failed to construct struct from config data: yaml: line ", ""},
      {"\tcontexts: x\n", "failed to construct struct from config data: yaml: ", ""},
      {"contexts: abc\n", "failed to convert node to ClientConfig: yaml: unmarshal errors:\n  line 1: ",
       "cannot unmarshal !!str `abc` into []*Context"},
      {"just a sentence\n",
       "failed to convert node to ClientConfig: yaml: unmarshal errors:\n  line 1: ", "into ClientConfig"},
      {"- a\n- b\n", "failed to convert node to ClientConfig: ", "cannot unmarshal !!seq into ClientConfig"},
      {"currentContext: [dev]\n",
       "failed to convert node to ClientConfig: ", "cannot unmarshal !!seq into map[string]string"},
      {"contexts:\n- name: [x]\n",
       "failed to convert node to ClientConfig: ", "line 2: cannot unmarshal !!seq into string"},
      {"contexts:\n- name: a\n  clusterOpts: 5\n",
       "failed to convert node to ClientConfig: ", "line 3: cannot unmarshal !!int `5` into ClusterServer"},
      {"certs: {a: b}\n", "failed to convert node to ClientConfig: ", "into []Cert"},
      {"currentContext: {kubernetes: a}\ncurrentContext: {kubernetes: b}\n",
       "failed to convert node to ClientConfig: ", "mapping key \"currentContext\" already defined at line 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    WriteText(DefaultPath(), c.text);
    auto context = GetActiveContext();
    ASSERT_FALSE(context.has_value());
    EXPECT_THAT(context.error().Text(), StartsWith(c.prefix));
    EXPECT_THAT(context.error().Text(), HasSubstr(c.detail));
  }
}

// Unquoted scalars go into text fields as they are written: the number 2024 becomes "2024" both in
// the list and in currentContext, so the lookup still matches, and true becomes "true". A null (~)
// leaves the field empty.
TEST_F(ClientConfigTest, BareScalarsReadAsText) {
  WriteText(DefaultPath(),
            "contexts:\n- name: 2024\n  clusterOpts: {path: true, context: ~}\n"
            "currentContext: {kubernetes: 2024}\n");
  auto context = GetActiveContext();
  ASSERT_TRUE(context.has_value()) << context.error().Text();
  EXPECT_EQ(context->name, "2024");
  EXPECT_EQ(context->cluster_opts->path, "true");
  EXPECT_EQ(context->cluster_opts->context, "");
}

TEST(ClientConfigRecordTest, LookupMessages) {
  ClientConfig config;
  // A null list entry is kept as an empty optional. It is put first so that each lookup has to
  // step over it.
  config.known_contexts.push_back(std::nullopt);
  Context dev;
  dev.name = "dev";
  config.known_contexts.push_back(dev);
  // One type that resolves, one whose context is missing and one whose name is empty.
  config.current_context = {{"kubernetes", "dev"}, {"mervane", "gone"}, {"other", ""}};

  EXPECT_EQ(config.GetContext("dev")->name, "dev");
  // Names are compared with regard to case.
  EXPECT_EQ(config.GetContext("Dev").error().Text(), "could not find context \"Dev\"");
  EXPECT_EQ(config.GetActiveContext("kubernetes")->name, "dev");
  // A name that leads nowhere keeps the lookup's own message behind a prefix, whereas an empty
  // name and an absent type share one message, because both mean that nothing was chosen.
  EXPECT_EQ(config.GetActiveContext("mervane").error().Text(),
            "unable to get current context: could not find context \"gone\"");
  EXPECT_EQ(config.GetActiveContext("other").error().Text(), "no current context set for type \"other\"");
  EXPECT_EQ(config.GetActiveContext("absent").error().Text(), "no current context set for type \"absent\"");
}

// The global entry names an existing context and is still left out, so the map has two entries and
// not three: only kubernetes and mervane are collected.
TEST_F(ClientConfigTest, AllActiveContextsMapListsEveryResolvableType) {
  WriteText(DefaultPath(),
            "contexts:\n- name: m1\n- name: k1\ncurrentContext:\n  mervane: m1\n  kubernetes: k1\n"
            "  global: k1\n");
  auto active = GetAllActiveContextsMap();
  ASSERT_TRUE(active.has_value()) << active.error().Text();
  ASSERT_EQ(active->size(), 2u);
  EXPECT_EQ(active->at("kubernetes").name, "k1");
  EXPECT_EQ(active->at("mervane").name, "m1");
}

TEST_F(ClientConfigTest, DecodesTheRestOfTheRecord) {
  // The text goes straight to the parser. It also pins key spellings that follow no single style,
  // such as IDToken next to refresh_token.
  auto config = ParseClientConfig(R"(contexts:
- name: tmc
  contextType: mervane
  globalOpts:
    endpoint: tmc.example.com:443
    auth:
      issuer: https://issuer
      userName: someone
      permissions: [read, write]
      IDToken: id
      refresh_token: r
      expiration: 2024-01-02T03:04:05Z
      type: api-token
  additionalMetadata:
    projectName: p1
    count: 3
clientOptions:
  features:
    addon:
      fancy: "true"
  env:
    FOO: bar
certs:
- host: h1
  skipCertVerify: "true"
)");
  ASSERT_TRUE(config.has_value()) << config.error().Text();
  ASSERT_EQ(config->known_contexts.size(), 1u);
  // List entries are optional because a null in the file is kept; the size check above makes index
  // 0 valid.
  const Context& context = *config->known_contexts[0];
  ASSERT_TRUE(context.global_opts.has_value());
  EXPECT_EQ(context.global_opts->auth.permissions, (std::vector<std::string>{"read", "write"}));
  // The expiration stays the text from the file and is not turned into a time.
  EXPECT_EQ(context.global_opts->auth.expiration, "2024-01-02T03:04:05Z");
  // additionalMetadata has no fixed shape, so its values keep their YAML type: count is the number
  // 3, not "3".
  EXPECT_EQ(context.additional_metadata["count"], 3);
  EXPECT_EQ(config->client_options->features.at("addon").at("fancy"), "true");
  EXPECT_EQ(config->client_options->env.at("FOO"), "bar");
  EXPECT_EQ(config->certs.at(0).skip_cert_verify, "true");
}

}  // namespace
}  // namespace addon::hostconfig
