/*
 * Feeds kubeconfig text and files through the loader, the merger and the writer, and compares the
 * results as fields, as error text or as exact YAML. The tests that touch the disk make a TempDir
 * first, put their files beneath it and hand the resulting paths to the functions under test. The
 * sample kFull is shared: one test checks its decoded fields, and two more load it, write it to a
 * file and expect an equal Config when it is read again. Where HOME or KUBECONFIG matter, a test
 * sets them itself, through ScopedEnv in this process or on the command line for a kubectl child
 * process.
 */
#include "kube/kubeconfig.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "base/files.h"
#include "codec/json.h"
#include "common/error_matchers.h"
#include "common/test_env.h"
#include "common/tools.h"

// Cases are written with designated initializers that name only the fields they set.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace addon::kube {
namespace {

using testenv::ErrorIs;
using testenv::IsOk;

using testenv::ScopedEnv;
using ::testing::HasSubstr;

// Each instance owns one new folder and removes it with all its content when the scope ends, also
// when a failed ASSERT returns early from the test.
class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the six X characters in place, so the template must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/kube_test_XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  // The folder can hold nested folders made by Write or by the code under test, so it is removed
  // recursively. The quotes keep the shell from splitting the path.
  ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  // The name may contain folders: "a/config" first creates a and then the file in it. Failures are
  // recorded with EXPECT, so the path comes back even then and the test runs on.
  std::string Write(const std::string& name, const std::string& data) const {
    std::string p = path_ + "/" + name;
    EXPECT_THAT(base::MkdirAll(base::DirName(p), 0755), IsOk());
    // WriteFile returns an error value that converts to true on failure, hence EXPECT_FALSE for
    // success.
    EXPECT_FALSE(base::WriteFile(p, data, 0600));
    return p;
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Covers the forms the loader must understand: block and flow style, inline base64 data, lists, a
// quoted number that must stay a string, and three kinds of user (static credentials, exec,
// auth-provider). The last key is one the loader does not know; loading must still succeed.
// Changing an entry here affects the decoding test and both round-trip tests.
const char kFull[] = R"(apiVersion: v1
kind: Config
clusters:
- name: dev
  cluster:
    server: https://127.0.0.1:6443
    certificate-authority-data: Q0EgUEVN
    tls-server-name: api.dev
    extensions:
    - name: client.authentication.k8s.io/exec
      extension:
        audience: dev
- name: prod
  cluster:
    server: https://prod:443/prefix
    insecure-skip-tls-verify: true
    proxy-url: http://proxy:3128
    disable-compression: true
contexts:
- name: dev
  context:
    cluster: dev
    user: dev-admin
    namespace: team-a
- name: prod
  context: {cluster: prod, user: exec-user}
current-context: dev
preferences: {}
users:
- name: dev-admin
  user:
    client-certificate-data: Q0VSVA==
    client-key-data: S0VZ
    token: secret-token
    as: alice
    as-groups: [g1, g2]
    as-user-extra: {scopes: [a, b]}
- name: exec-user
  user:
    exec:
      apiVersion: client.authentication.k8s.io/v1beta1
      command: my-login
      args: [token, --fast]
      env:
      - name: A
        value: "1"
      installHint: install it
      provideClusterInfo: true
- name: provider
  user:
    auth-provider:
      name: oidc
      config: {client-id: x}
unknown-top-level: ignored
)";

TEST(KubeconfigLoad, DecodesEveryField) {
  auto config = LoadKubeconfig(kFull);
  ASSERT_THAT(config, IsOk());
  EXPECT_EQ(config->current_context, "dev");
  // at() throws when the name is absent, which fails the test, whereas operator[] would quietly
  // add an empty entry.
  const Cluster& dev = config->clusters.at("dev");
  EXPECT_EQ(dev.server, "https://127.0.0.1:6443");
  // Data fields are held decoded: Q0EgUEVN in the text becomes the bytes "CA PEM" here, and the
  // writer has to encode them again.
  EXPECT_EQ(dev.certificate_authority_data, "CA PEM");
  EXPECT_EQ(dev.tls_server_name, "api.dev");
  // Extensions keep their content as a JSON value, so the YAML mapping is compared with a parsed
  // object and not with text.
  EXPECT_EQ(dev.extensions.at("client.authentication.k8s.io/exec"), codec::Json::parse(R"({"audience":"dev"})"));
  const Cluster& prod = config->clusters.at("prod");
  EXPECT_TRUE(prod.insecure_skip_tls_verify);
  EXPECT_TRUE(prod.disable_compression);
  EXPECT_EQ(prod.proxy_url, "http://proxy:3128");
  const AuthInfo& admin = config->auth_infos.at("dev-admin");
  EXPECT_EQ(admin.client_certificate_data, "CERT");
  EXPECT_EQ(admin.client_key_data, "KEY");
  EXPECT_EQ(admin.token, "secret-token");
  EXPECT_EQ(admin.impersonate, "alice");
  EXPECT_EQ(admin.impersonate_groups, (std::vector<std::string>{"g1", "g2"}));
  EXPECT_EQ(admin.impersonate_user_extra.at("scopes"), (std::vector<std::string>{"a", "b"}));
  // The exec section, its args and its env are optional values. That keeps a list that was not
  // given apart from an empty one, which the writer shows as null.
  const ExecConfig& exec = *config->auth_infos.at("exec-user").exec;
  EXPECT_EQ(exec.command, "my-login");
  EXPECT_EQ(*exec.args, (std::vector<std::string>{"token", "--fast"}));
  // The size is asserted first, because indexing an empty list below would be undefined behaviour.
  ASSERT_EQ(exec.env->size(), 1u);
  EXPECT_EQ((*exec.env)[0].value, "1");
  EXPECT_TRUE(exec.provide_cluster_info);
  // v1beta1 plugins predate interactiveMode and default to IfAvailable.
  EXPECT_EQ(exec.interactive_mode, "IfAvailable");
  EXPECT_EQ(config->auth_infos.at("provider").auth_provider->config.at("client-id"), "x");
  EXPECT_EQ(config->contexts.at("dev").namespace_, "team-a");
  EXPECT_EQ(config->contexts.at("prod").auth_info, "exec-user");
}

// Text without any content is no error: it loads as an empty Config. JSON goes through the same
// function, which the kubectl test relies on to read kubectl's JSON output.
TEST(KubeconfigLoad, EmptyAndJsonInput) {
  EXPECT_TRUE(LoadKubeconfig("")->Empty());
  EXPECT_TRUE(LoadKubeconfig("  \n# only a comment\n")->Empty());
  auto json = LoadKubeconfig(R"({"clusters":[{"name":"c","cluster":{"server":"https://x"}}]})");
  ASSERT_TRUE(json);
  EXPECT_EQ(json->clusters.at("c").server, "https://x");
}

// Each case breaks one thing: unique names in a list, base64 data, the type of a field, a list
// where a mapping is given, and YAML syntax. For '!!!' the offset is 0 because the very first
// character is outside the base64 alphabet.
TEST(KubeconfigLoad, BadDocumentsFailReadably) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"clusters:\n- name: a\n  cluster: {server: one}\n- name: a\n  cluster: {server: two}\n",
       "duplicate name \"a\" in list"},
      {"users:\n- name: u\n  user: {client-key-data: '!!!'}\n", "illegal base64 data at input byte 0"},
      {"clusters:\n- name: a\n  cluster: {insecure-skip-tls-verify: maybe}\n",
       "json: cannot unmarshal string into Go struct field Cluster.clusters.cluster.insecure-skip-tls-verify of type "
       "bool"},
      {"clusters: {a: b}\n", "cannot unmarshal object into Go struct field Config.clusters"},
      {"clusters: [\n", "yaml: line"},
  };
  for (const Case& c : cases) {
    auto config = LoadKubeconfig(c.text);
    // error() may be read only once the load is known to have failed, so this must be an ASSERT.
    ASSERT_FALSE(config) << c.text;
    EXPECT_THAT(config.error().Text(), HasSubstr(c.error)) << c.text;
  }
}

// A parse error gets the file name put in front of it. A missing file is treated by how it was
// named: fatal as the explicit path, passed over in the precedence list.
TEST(KubeconfigLoad, FileErrorsNameTheFile) {
  TempDir dir;
  std::string bad = dir.Write("bad", "clusters: [\n");
  auto config = LoadKubeconfigFile(bad);
  ASSERT_THAT(config, ErrorIs(HasSubstr("error loading config file \"" + bad + "\": yaml: line")));

  // An explicit path has to exist. Below, the same missing path stands first in the list, and the
  // error is still about the second file, so the loader went past it.
  auto missing = Load(LoadingRules{.explicit_path = dir.path() + "/nope"});
  ASSERT_THAT(missing, ErrorIs("stat " + dir.path() + "/nope: no such file or directory"));

  // A file of the KUBECONFIG list that exists but cannot be parsed stops the load.
  auto listed = Load(LoadingRules{.precedence = {dir.path() + "/nope", bad}});
  ASSERT_THAT(listed, ErrorIs(HasSubstr(bad)));
}

// Two files define the same cluster and the same user differently, which shows which file wins,
// and b alone holds relative paths, which shows what they are resolved against.
TEST(KubeconfigLoad, KubeconfigListFirstFileWins) {
  TempDir dir;
  std::string a = dir.Write("a/config", R"(
clusters:
- name: shared
  cluster: {server: https://from-a}
contexts:
- name: ctx-a
  context: {cluster: shared, user: ua}
users:
- name: ua
  user: {token: ta}
)");
  std::string b = dir.Write("b/config", R"(
current-context: ctx-b
clusters:
- name: shared
  cluster: {server: https://from-b, insecure-skip-tls-verify: true}
- name: only-b
  cluster: {server: https://b, certificate-authority: ca.pem}
contexts:
- name: ctx-b
  context: {cluster: only-b, user: ub}
users:
- name: ub
  user: {client-certificate: certs/c.pem, client-key: /abs/k.pem, tokenFile: tok, exec: {command: ./bin/login, apiVersion: client.authentication.k8s.io/v1, interactiveMode: Never}}
- name: ua
  user: {token: overridden}
)");
  // The variable holds five elements: a, an empty one, a missing file, b, and a again. The rules
  // keep three of them. Empty elements and repeats are dropped, while the missing file stays,
  // since whether it exists matters only in Load.
  ScopedEnv env("KUBECONFIG", a + "::" + dir.path() + "/missing:" + b + ":" + a);
  LoadingRules rules = DefaultLoadingRules();
  EXPECT_EQ(rules.precedence, (std::vector<std::string>{a, dir.path() + "/missing", b}));
  EXPECT_EQ(DefaultKubeconfigFile(), a);

  auto config = Load(rules);
  ASSERT_THAT(config, IsOk());
  // Entries are taken whole from the first file that names them.
  EXPECT_EQ(config->clusters.at("shared").server, "https://from-a");
  // File b sets this flag for the same cluster. False proves that fields b has and a lacks are not
  // mixed into a's entry.
  EXPECT_FALSE(config->clusters.at("shared").insecure_skip_tls_verify);
  EXPECT_EQ(config->auth_infos.at("ua").token, "ta");
  // File a sets no current-context, so the value of b is used although a comes first.
  EXPECT_EQ(config->current_context, "ctx-b");
  // Relative paths resolve against the folder of the file that defined them.
  EXPECT_EQ(config->clusters.at("only-b").certificate_authority, dir.path() + "/b/ca.pem");
  const AuthInfo& ub = config->auth_infos.at("ub");
  EXPECT_EQ(ub.client_certificate, dir.path() + "/b/certs/c.pem");
  // An absolute path is left as it is.
  EXPECT_EQ(ub.client_key, "/abs/k.pem");
  EXPECT_EQ(ub.token_file, dir.path() + "/b/tok");
  // The folder is put in front without tidying the result, so "./" stays in the path. The command
  // is treated as a path here because it contains a slash.
  EXPECT_EQ(ub.exec->command, dir.path() + "/b/./bin/login");
  // The origin is the file that supplied the entry, not the first file of the list.
  EXPECT_EQ(config->clusters.at("only-b").location_of_origin, b);
}

// A command without a slash must not get the folder of the config file in front, or a plugin
// installed on PATH would no longer be found.
TEST(KubeconfigLoad, BareExecCommandStaysForPathLookup) {
  TempDir dir;
  std::string f = dir.Write("config", R"(
users:
- name: u
  user: {exec: {command: my-login, apiVersion: client.authentication.k8s.io/v1, interactiveMode: Never}}
)");
  auto config = Load(LoadingRules{.explicit_path = f});
  ASSERT_TRUE(config);
  EXPECT_EQ(config->auth_infos.at("u").exec->command, "my-login");
}

TEST(KubeconfigLoad, DefaultIsHomeKubeConfig) {
  TempDir dir;
  ScopedEnv home("HOME", dir.path());
  // An empty KUBECONFIG counts as unset, so the default under HOME applies.
  ScopedEnv kc("KUBECONFIG", "");
  EXPECT_EQ(DefaultKubeconfigFile(), dir.path() + "/.kube/config");
  // Nothing was written to the folder, so the default file does not exist. That yields an empty
  // Config and not an error.
  auto empty = Load(DefaultLoadingRules());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->Empty());
}

// The precedence is the reverse of loading a list: here the later config, src, wins. Entries are
// replaced whole, so the insecure flag and the namespace that only dst had are gone afterwards,
// while entries that src does not name stay.
TEST(KubeconfigMerge, OverwritesEntriesAndSettings) {
  auto dst = LoadKubeconfig(R"(
current-context: old
clusters:
- {name: keep, cluster: {server: https://keep}}
- {name: same, cluster: {server: https://old, insecure-skip-tls-verify: true}}
contexts:
- {name: same, context: {cluster: same, user: u, namespace: a}}
)");
  auto src = LoadKubeconfig(R"(
current-context: new
clusters:
- {name: same, cluster: {server: https://new}}
contexts:
- {name: same, context: {cluster: same, user: u2}}
)");
  ASSERT_TRUE(dst && src);
  MergeOverwrite(*dst, *src);
  EXPECT_EQ(dst->clusters.at("keep").server, "https://keep");
  EXPECT_EQ(dst->clusters.at("same").server, "https://new");
  EXPECT_FALSE(dst->clusters.at("same").insecure_skip_tls_verify);
  EXPECT_EQ(dst->contexts.at("same").namespace_, "");
  EXPECT_EQ(dst->current_context, "new");
  // An empty current-context in the source means "not set" and must not clear the one in the
  // target.
  Config empty;
  MergeOverwrite(*dst, empty);
  EXPECT_EQ(dst->current_context, "new");
}

// The exact text matters, because it has to match what kubectl prints. Keys come in alphabetical
// order, and unset fields are left out, except for env and provideClusterInfo of an exec section.
TEST(KubeconfigWrite, KubectlStyleText) {
  Config config;
  config.clusters["dev"].server = "https://127.0.0.1:6443";
  // Given as raw text; the writer turns it into a single line of base64.
  config.clusters["dev"].certificate_authority_data = "-----BEGIN CERTIFICATE-----\nMIIC";
  config.contexts["dev"] = Context{.cluster = "dev", .auth_info = "dev-admin", .namespace_ = "team-a"};
  config.current_context = "dev";
  ExecConfig exec;
  exec.api_version = "client.authentication.k8s.io/v1";
  // args is set and env is not, so the output shows one list and one "env: null".
  exec.args = std::vector<std::string>{"token"};
  exec.command = "my-login";
  exec.interactive_mode = "Never";
  config.auth_infos["dev-admin"].exec = exec;
  auto text = WriteKubeconfig(config);
  ASSERT_THAT(text, IsOk());
  EXPECT_EQ(*text, R"(apiVersion: v1
clusters:
- cluster:
    certificate-authority-data: LS0tLS1CRUdJTiBDRVJUSUZJQ0FURS0tLS0tCk1JSUM=
    server: https://127.0.0.1:6443
  name: dev
contexts:
- context:
    cluster: dev
    namespace: team-a
    user: dev-admin
  name: dev
current-context: dev
kind: Config
preferences: {}
users:
- name: dev-admin
  user:
    exec:
      apiVersion: client.authentication.k8s.io/v1
      args:
      - token
      command: my-login
      env: null
      interactiveMode: Never
      provideClusterInfo: false
)");
  auto empty = WriteKubeconfig(Config{});
  ASSERT_TRUE(empty);
  // Even an empty config keeps its top-level keys, with null for the lists and "" for the current
  // context.
  EXPECT_EQ(*empty,
            "apiVersion: v1\nclusters: null\ncontexts: null\ncurrent-context: \"\"\nkind: "
            "Config\npreferences: {}\nusers: null\n");
}

TEST(KubeconfigWrite, FileModeFolderAndRoundTrip) {
  TempDir dir;
  auto config = LoadKubeconfig(kFull);
  ASSERT_TRUE(config);
  // Neither new nor sub exists yet; the writer has to create both.
  std::string path = dir.path() + "/new/sub/config";
  ASSERT_FALSE(WriteKubeconfigFile(*config, path));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The file can hold tokens and keys, so only its owner may read it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(base::DirName(path).c_str(), &st), 0);
  // The folder mode depends on the umask of whoever runs the test: 022 leaves 0755, 077 leaves
  // 0700. The umask can be read only by setting it, so the lambda sets 0 and puts the old value
  // back at once.
  EXPECT_EQ(
      st.st_mode & 0777, 0755u & ~[] {
        mode_t m = umask(0);
        umask(m);
        return m;
      }());
  auto back = LoadKubeconfigFile(path);
  ASSERT_THAT(back, IsOk());
  // Loading from a file records that file in each entry, while loading from text does not. Without
  // clearing the origins the two configs could never be equal.
  for (auto& [_, c] : back->clusters) c.location_of_origin.clear();
  for (auto& [_, a] : back->auth_infos) a.location_of_origin.clear();
  for (auto& [_, c] : back->contexts) c.location_of_origin.clear();
  EXPECT_TRUE(*back == *config);
}

// Returns only what the command writes to standard output, so callers add 2>&1 to see errors too.
// The exit status is dropped, and a failed popen gives an empty string; callers must judge by the
// text.
std::string RunCapture(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// kubectl must read our files back unchanged: its own view of the file equals what we wrote,
// both as YAML text and field by field.
TEST(KubeconfigWrite, KubectlReadsItBackUnchanged) {
  const std::string kubectl = testenv::KubectlPath();
  ADDON_REQUIRE_TOOL(kubectl);
  TempDir dir;
  auto config = LoadKubeconfig(kFull);
  ASSERT_TRUE(config);
  config->auth_infos.erase("provider");  // kubectl would need the plugin to print it
  config->auth_infos["plain"].username = "u";
  // A colon with a space and a space with # both have a meaning in YAML, so the writer must quote
  // this value.
  config->auth_infos["plain"].password = "p: with # specials";
  // Absolute paths stay the same whatever folder they are resolved against.
  config->auth_infos["files"].client_certificate = "/abs/cert.pem";
  config->auth_infos["files"].client_key = "/abs/key.pem";
  config->auth_infos["files"].token_file = "/abs/token";
  // Written plain, "yes" and "on" can be read as booleans and 123 as a number. The names come back
  // as strings only if the writer quotes them.
  config->contexts["odd"] = Context{.cluster = "yes", .auth_info = "123", .namespace_ = "on"};
  config->clusters["yes"].server = "https://[::1]:6443";
  std::string path = dir.path() + "/config";
  ASSERT_FALSE(WriteKubeconfigFile(*config, path));
  auto ours = base::ReadFile(path);
  ASSERT_TRUE(ours);

  // Pointing both variables into the temporary folder keeps the developer's own kubeconfig out of
  // the result.
  std::string env = "HOME='" + dir.path() + "' KUBECONFIG='" + path + "' ";
  // Without --raw kubectl would hide the credentials and certificate data, and the text could not
  // match.
  std::string yaml = RunCapture(env + kubectl + " config view --raw 2>&1");
  EXPECT_EQ(yaml, *ours);
  std::string json = RunCapture(env + kubectl + " config view --raw -o json 2>&1");
  // Parsing first makes an error message from kubectl fail here with its text shown.
  auto theirs = codec::ParseJSON(json);
  ASSERT_TRUE(theirs) << json;
  auto reread = LoadKubeconfig(json);
  ASSERT_THAT(reread, IsOk());
  // No origins need clearing, as both configs were loaded from text and not from a file.
  EXPECT_TRUE(*reread == *config) << json;
}

}  // namespace
}  // namespace addon::kube
