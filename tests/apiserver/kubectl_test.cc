// kubectl, a real client, must be able to use the test API server through the kubeconfig
// files the fixture writes: every credential kind, and the everyday verbs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "apiserver/fixture.h"
#include "base/files.h"
#include "common/tools.h"

namespace addon::testapiserver {
namespace {

using testenv::KubectlPath;
using ::testing::HasSubstr;

// Puts s in single quotes, inside which the shell expands nothing. A quote within s has to close
// the string, add an escaped quote and open it again, so it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

struct Outcome {
  // Stays -1 when kubectl could not be started or did not exit normally, so it never looks like
  // success.
  int exit_code = -1;
  std::string output;  // stdout and stderr together
};

class KubectlTest : public ::testing::Test {
 protected:
  // Runs before each test, so every test has its own server and objects left by one are not seen
  // by another. The server must be up before the kubeconfig is written, since the server supplies
  // both its content and its path. A failed ASSERT here keeps the test body from running.
  void SetUp() override {
    ADDON_REQUIRE_TOOL(KubectlPath());
    auto started = TestApiServer::Start();
    ASSERT_TRUE(started.has_value()) << started.error().Text();
    server_ = std::move(*started);
    auto kc = server_->WriteKubeconfig(server_->Path("kubeconfig"));
    ASSERT_TRUE(kc.has_value()) << kc.error().Text();
    kubeconfig_ = *kc;
  }

  // Runs kubectl through the shell and returns once it has ended. The args go into the command
  // unquoted so that the shell splits them into words; a caller must pass file names and JSON
  // through ShellQuote itself. An empty kubeconfig means the one SetUp wrote. The cache directory
  // lies under the server's own path, which keeps discovery data away from the user's home and
  // from other servers.
  Outcome Kubectl(const std::string& args, const std::string& kubeconfig = "") {
    std::string cmd = ShellQuote(KubectlPath()) + " --kubeconfig " +
                      ShellQuote(kubeconfig.empty() ? kubeconfig_ : kubeconfig) + " --cache-dir " +
                      ShellQuote(server_->Path("kube-cache")) + " --request-timeout 20s " + args + " 2>&1";
    Outcome run;
    FILE* pipe = popen(cmd.c_str(), "r");
    if (pipe == nullptr) return run;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), pipe)) > 0) run.output.append(buf, n);
    // Called only after reading to end of file: a child with much output would otherwise block on
    // a full pipe while this side waits for it to exit.
    int status = pclose(pipe);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
  }

  // Returns the full path for use in a command. Writing the same name again replaces the content,
  // which the apply steps rely on. The base call returns an error that is true on failure, hence
  // EXPECT_FALSE.
  std::string WriteFile(const std::string& name, const std::string& text) {
    std::string path = server_->Path(name);
    EXPECT_FALSE(base::WriteFile(path, text, 0600));
    return path;
  }

  std::unique_ptr<TestApiServer> server_;
  std::string kubeconfig_;
};

TEST_F(KubectlTest, EveryCredentialKindAuthenticates) {
  // The plugin hands out the server's real token, so its requests are logged under the same user
  // as the plain token cases.
  auto plugin = server_->WriteExecPlugin(server_->Path("exec-plugin.sh"), *server_->Token());
  ASSERT_TRUE(plugin.has_value()) << plugin.error().Text();
  struct Case {
    const char* name;
    KubeconfigOptions options;
    const char* user;  // as the server's request log records it
  };
  auto with = [](Auth auth) {
    KubeconfigOptions o;
    o.auth = auth;
    return o;
  };
  KubeconfigOptions exec = with(Auth::kExec);
  exec.exec_command = *plugin;
  KubeconfigOptions ca_file = with(Auth::kToken);
  ca_file.ca_file = true;
  std::vector<Case> cases = {
      {"client certificate data", with(Auth::kClientCertData), "apiserver-test-admin"},
      {"client certificate files", with(Auth::kClientCertFiles), "apiserver-test-admin"},
      {"token", with(Auth::kToken), "apiserver-test-token-user"},
      {"token file", with(Auth::kTokenFile), "apiserver-test-token-user"},
      {"basic", with(Auth::kBasic), "apiserver-test-basic-user"},
      {"exec plugin", exec, "apiserver-test-token-user"},
      {"CA file", ca_file, "apiserver-test-token-user"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto kc = server_->WriteKubeconfig(server_->Path("kc-variant"), c.options);
    ASSERT_TRUE(kc.has_value()) << kc.error().Text();
    // Four cases expect the token user, so an entry left from an earlier case could satisfy the
    // log check below.
    ASSERT_FALSE(server_->ResetStats());
    Outcome run = Kubectl("get namespaces -o name", *kc);
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr("namespace/default"));
    auto log = server_->Requests();
    ASSERT_TRUE(log.has_value());
    EXPECT_THAT(*log, HasSubstr(std::string("\"user\": \"") + c.user + "\""));
  }
  // The logged user cannot tell the plugin from a plain token; this file beside the script shows
  // that it really ran.
  auto calls = base::ReadFile(*plugin + ".calls");
  EXPECT_TRUE(calls.has_value()) << "the exec plugin never ran";
}

TEST_F(KubectlTest, WrongOrMissingCredentialsAreRejected) {
  KubeconfigOptions wrong_token;
  wrong_token.auth = Auth::kToken;
  wrong_token.token_override = "wrong";
  // The copy keeps token_override, so both variants present the same wrong token, once inline and
  // once from a file.
  KubeconfigOptions wrong_file = wrong_token;
  wrong_file.auth = Auth::kTokenFile;
  for (const auto& options : {wrong_token, wrong_file}) {
    auto kc = server_->WriteKubeconfig(server_->Path("kc-bad"), options);
    ASSERT_TRUE(kc.has_value());
    Outcome run = Kubectl("get configmaps", *kc);
    EXPECT_NE(run.exit_code, 0);
    // kubectl's own wording for a 401 answer.
    EXPECT_THAT(run.output, HasSubstr("You must be logged in to the server"));
  }
}

TEST_F(KubectlTest, CreateApplyPatchDelete) {
  const std::string addon_v1 =
      "apiVersion: addons.quib.dev/v1alpha1\nkind: Addon\nmetadata:\n  name: metrics\n"
      "  namespace: default\n  labels:\n    team: a\nspec:\n  description: first\n";
  std::string file = WriteFile("addon.yaml", addon_v1);

  Outcome run = Kubectl("create -f " + ShellQuote(file));
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_THAT(run.output, HasSubstr("addon.addons.quib.dev/metrics created"));
  // The same manifest again: create must refuse an existing object rather than overwrite it.
  run = Kubectl("create -f " + ShellQuote(file));
  EXPECT_NE(run.exit_code, 0);
  EXPECT_THAT(run.output, HasSubstr("addons.addons.quib.dev \"metrics\" already exists"));

  // apply of a changed spec goes out as a merge patch and bumps the generation.
  WriteFile("addon.yaml", addon_v1.substr(0, addon_v1.find("first")) + "second\n");
  // The text was cut at "first" and ended with "second", so the description is the only difference
  // from the created object.
  run = Kubectl("apply -f " + ShellQuote(file));
  ASSERT_EQ(run.exit_code, 0) << run.output;
  // Creation gives generation 1 and the one spec change makes it 2; the refused create in between
  // does not count.
  run = Kubectl("get addon metrics -o jsonpath={.spec.description}/{.metadata.generation}");
  EXPECT_EQ(run.output, "second/2");

  // In a merge patch null deletes a key, so the team label goes while icon is added next to the
  // description.
  run = Kubectl("patch addon metrics --type merge -p " +
                ShellQuote(R"({"metadata":{"labels":{"team":null}},"spec":{"icon":"i"}})"));
  ASSERT_EQ(run.exit_code, 0) << run.output;
  auto stored = server_->GetObject("addons.quib.dev/v1alpha1", "Addon", "default", "metrics");
  ASSERT_TRUE(stored.has_value());
  EXPECT_THAT(*stored, HasSubstr("\"icon\": \"i\""));
  // The quotes matter: the last-applied annotation that apply stores still mentions team, but as
  // \"team\" inside a JSON string, which this text does not match.
  EXPECT_THAT(*stored, ::testing::Not(HasSubstr("\"team\"")));

  // A built-in kind: create, apply (a strategic merge patch), get.
  std::string cm = WriteFile("cm.yaml",
                             "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: cm1\n"
                             "data:\n  a: \"1\"\n");
  ASSERT_EQ(Kubectl("apply -f " + ShellQuote(cm)).exit_code, 0);
  WriteFile("cm.yaml",
            "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: cm1\n"
            "data:\n  b: \"2\"\n");
  run = Kubectl("apply -f " + ShellQuote(cm));
  ASSERT_EQ(run.exit_code, 0) << run.output;
  // Key a is gone, not merged with b, because apply removes what the previously applied manifest
  // had and the new one lacks.
  run = Kubectl("get configmap cm1 -o jsonpath={.data}");
  EXPECT_EQ(run.output, R"({"b":"2"})");

  run = Kubectl("delete -f " + ShellQuote(file));
  ASSERT_EQ(run.exit_code, 0) << run.output;
  run = Kubectl("get addon metrics");
  EXPECT_NE(run.exit_code, 0);
  EXPECT_THAT(run.output, HasSubstr("Error from server (NotFound): addons.addons.quib.dev \"metrics\" not found"));
  EXPECT_EQ(Kubectl("delete configmap cm1").exit_code, 0);
}

TEST_F(KubectlTest, DeleteWaitsForFinalizersAndFaultsReachTheClient) {
  ASSERT_FALSE(server_->Seed(R"({"apiVersion":"addons.quib.dev/v1alpha1","kind":"AddonConfig",
      "metadata":{"name":"held","namespace":"default","finalizers":["test/hold"]}})"));
  // By default kubectl delete waits until the object is gone, which the finalizer prevents, so
  // without --wait=false this call would not finish normally.
  Outcome run = Kubectl("delete addonconfig held --wait=false");
  ASSERT_EQ(run.exit_code, 0) << run.output;
  // The object is still readable, now marked with a deletion time.
  run = Kubectl("get addonconfig held -o jsonpath={.metadata.deletionTimestamp}");
  EXPECT_FALSE(run.output.empty());
  // Removing the last finalizer completes the pending deletion, so the get that follows must fail
  // without a second delete.
  run = Kubectl("patch addonconfig held --type merge -p " + ShellQuote(R"({"metadata":{"finalizers":null}})"));
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(Kubectl("get addonconfig held").exit_code, 0);

  ASSERT_FALSE(server_->InjectFault(
      R"({"verb":"create","path":"/api/v1/namespaces/default/configmaps","action":"admission",
          "name":"vcm.example.com","message":"config maps are frozen"})"));
  std::string cm = WriteFile("frozen.yaml", "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: frozen\n");
  // The denial kubectl prints is built from the name and message given in the injected rule.
  run = Kubectl("create -f " + ShellQuote(cm));
  EXPECT_NE(run.exit_code, 0);
  EXPECT_THAT(run.output, HasSubstr("admission webhook \"vcm.example.com\" denied the request: "
                                    "config maps are frozen"));
  // The rule was for one request only.
  run = Kubectl("create -f " + ShellQuote(cm));
  EXPECT_EQ(run.exit_code, 0) << run.output;
}

}  // namespace
}  // namespace addon::testapiserver
