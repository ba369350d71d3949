/*
 * Ties tests to a running Kubernetes control plane: connection details come from an env file,
 * objects are applied and read through kubectl child processes, and the server's audit log shows
 * what the tested program wrote. SetUp applies the catalogue, notes the size of the audit log,
 * creates a namespace for the test and prepares a home whose context points at it. TearDown reads
 * the log from that size on and fails the test if the server's answer lacks or changes a field
 * that the program sent. The size must therefore be noted before the program first runs.
 */
#include "cluster/cluster.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <thread>

namespace addon::cluster {
namespace {

const char kCatalogue[] = ADDON_SOURCE_DIR "/tests/e2e/catalogue.json";

// Takes the first executable match in PATH order, or searches /usr/bin and /bin when PATH is
// unset. The fallback path is returned unchecked, so a missing program shows up only when it is
// run.
std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = dir + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "/usr/bin/" + name;
}

// Removes the folder when the test program ends, unless a test failed: then the folder stays
// for examination and its path is printed.
class RemoveUnlessFailed : public ::testing::EmptyTestEventListener {
 public:
  // Takes ownership of dir, which must come from new because the end of the program may delete it.
  explicit RemoveUnlessFailed(testenv::TempDir* dir) : dir_(dir) {}

 private:
  // ScratchDir keeps its own pointer to the same folder object, so no kubectl run may follow this
  // event.
  void OnTestProgramEnd(const ::testing::UnitTest& unit_test) override {
    if (unit_test.Passed()) {
      delete dir_;
    } else {
      std::fprintf(stderr, "kubectl scratch folder kept for examination: %s\n", dir_->path().c_str());
    }
    dir_ = nullptr;
  }

  testenv::TempDir* dir_;
};

// Scratch files of kubectl runs, one folder per test process.
const std::string& ScratchDir() {
  // Created on the first kubectl run, so a process that never runs kubectl leaves no folder. A
  // plain pointer has no destructor at exit, which leaves the decision to delete or keep the
  // folder to the listener.
  static testenv::TempDir* dir = [] {
    auto* made = new testenv::TempDir();
    ::testing::UnitTest::GetInstance()->listeners().Append(new RemoveUnlessFailed(made));  // owned by gtest
    return made;
  }();
  return dir->path();
}

Outcome RunKubectl(const std::vector<std::string>& args, const char* stdin_text) {
  // Looked up once per process; a later change of PATH has no effect.
  static const std::string kubectl = FindProgram("kubectl");
  // kubectl keeps its discovery cache in its home: the scratch folder, not the tests' home.
  std::vector<std::string> env = e2e::EnvironmentWithout({"KUBECONFIG=", "HOME="});
  // The inherited HOME and KUBECONFIG were removed above, so the caller's own configuration cannot
  // redirect a run; the cluster comes from the --kubeconfig argument.
  env.push_back("HOME=" + ScratchDir());
  return e2e::RunProgram(kubectl, args, env, stdin_text, "", ScratchDir(), 60);
}

// Fields the server sets or manages itself, whatever the client sent.
bool ServerManaged(const std::string& path) {
  // Whole paths are compared, so only the object's own metadata is exempt: metadata.uid is
  // skipped, but spec.template.metadata.uid is not.
  static const char* const kPaths[] = {"metadata.resourceVersion",
                                       "metadata.managedFields",
                                       "metadata.creationTimestamp",
                                       "metadata.generation",
                                       "metadata.uid",
                                       "metadata.selfLink",
                                       "metadata.deletionTimestamp",
                                       "metadata.deletionGracePeriodSeconds"};
  return std::any_of(std::begin(kPaths), std::end(kPaths), [&](const char* p) { return path == p; });
}

// True when value holds something besides nulls (a merge patch's null removes a key).
bool HasContent(const codec::Json& value) {
  // An object counts only through its members, so {} and {"a":{"b":null}} have no content, while
  // an empty array, false, 0 and an empty string do.
  if (value.is_null()) return false;
  if (!value.is_object()) return true;
  for (const auto& [key, child] : value.items()) {
    if (HasContent(child)) return true;
  }
  return false;
}

// Appends to out the paths under `path` that request holds and stored lacks or differs in.
void Compare(const codec::Json& request, const codec::Json& stored, const std::string& path,
             std::vector<std::string>& out) {
  // The comparison runs one way: keys that only the stored object has, such as defaults filled in
  // by the server, are not reported.
  if (request.is_null() || ServerManaged(path)) return;
  if (request.is_object()) {
    // The whole subtree is reported as one path here, since there is nothing to descend into.
    if (!stored.is_object()) {
      if (!HasContent(request)) return;
      out.push_back(path.empty() ? "<root>" : path);
      return;
    }
    for (const auto& [key, value] : request.items()) {
      const std::string child = path.empty() ? key : path + "." + key;
      if (!stored.contains(key)) {
        // A key that is absent from the stored object is settled here without a recursive call, so
        // the exemption for server-managed paths has to be tested again.
        if (HasContent(value) && !ServerManaged(child)) out.push_back(child);
        continue;
      }
      Compare(value, stored[key], child, out);
    }
    return;
  }
  if (request.is_array()) {
    // Arrays are matched by position and must have equal length. Unlike an extra key in an object,
    // an extra stored element is a difference: sending two and storing three reports the array's
    // path once.
    if (!stored.is_array() || stored.size() != request.size()) {
      out.push_back(path);
      return;
    }
    for (size_t i = 0; i < request.size(); ++i)
      Compare(request[i], stored[i], path + "[" + std::to_string(i) + "]", out);
    return;
  }
  if (!e2e::SameJSON(request, stored)) out.push_back(path);
}

}  // namespace

base::Result<Cluster> LoadCluster() {
  // An empty variable is treated like an unset one; otherwise the env file would be looked for in
  // the root folder.
  const char* dir = std::getenv("ADDON_CLUSTER_DIR");
  if (!dir || !*dir) {
    return std::unexpected(
        base::Error("ADDON_CLUSTER_DIR is not set: run the cluster tier through ctest "
                    "(-L cluster), which starts the control plane with tests/cluster/run"));
  }
  std::ifstream in(std::string(dir) + "/env");
  if (!in) return std::unexpected(base::Error(std::string("no control plane runs in ") + dir + " (env file missing)"));
  Cluster c;
  c.dir = dir;
  for (std::string line; std::getline(in, line);) {
    // Only the first equals sign separates, so a line KUBE_TOKEN=ab== yields the token "ab==".
    // Lines without one and unknown keys are skipped, and a repeated key takes its last value.
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "KUBE_API_URL") c.url = value;
    if (key == "KUBE_TOKEN") c.token = value;
    if (key == "KUBE_CA_FILE") c.ca_file = value;
    if (key == "KUBECONFIG_FILE") c.kubeconfig = value;
    if (key == "ADDON_GROUP") c.group = value;
  }
  // The token and the CA file may be missing, since kubectl is given only the kubeconfig.
  if (c.url.empty() || c.kubeconfig.empty() || c.group.empty()) {
    return std::unexpected(base::Error(std::string("incomplete env file in ") + dir));
  }
  return c;
}

Outcome Kubectl(const Cluster& cluster, const std::vector<std::string>& args, const char* stdin_text) {
  std::vector<std::string> all{"--kubeconfig", cluster.kubeconfig};
  all.insert(all.end(), args.begin(), args.end());
  return RunKubectl(all, stdin_text);
}

// Plural addons in group example.io gives "addons.example.io"; the group keeps kubectl from
// picking a resource of the same name from another group.
std::string AddonResource(const Cluster& cluster, const std::string& plural) { return plural + "." + cluster.group; }

codec::Json GetObject(const Cluster& cluster, const std::string& resource, const std::string& namespace_name,
                      const std::string& name) {
  // Any failure of kubectl yields null, so an absent object and an unreachable server look the
  // same to the caller.
  std::vector<std::string> args{"get", resource, name, "-o", "json"};
  // Without -n kubectl uses the context's namespace, which cluster-scoped resources ignore.
  if (!namespace_name.empty()) args.insert(args.end(), {"-n", namespace_name});
  Outcome r = Kubectl(cluster, args);
  if (r.code != 0) return codec::Json();
  return e2e::ParseOrNull(r.out);
}

std::string ApplyObjects(const Cluster& cluster, const std::string& json_array) {
  // An empty return value means success; otherwise the text says what went wrong.
  codec::Json items = e2e::ParseOrNull(e2e::Render(json_array));
  if (!items.is_array()) return "not a JSON array: " + json_array.substr(0, 200);
  // Wrapping the items in a List lets one kubectl run apply them all.
  codec::Json list = {{"apiVersion", "v1"}, {"kind", "List"}, {"items", items}};
  // The catalogue is applied again in each SetUp. Server-side apply makes that repeatable, and
  // forcing conflicts takes back fields that another manager came to own in between.
  Outcome r =
      Kubectl(cluster, {"apply", "--server-side", "--force-conflicts", "--field-manager", "cluster-tier", "-f", "-"},
              list.dump().c_str());
  return r.code == 0 ? "" : r.err;
}

bool WaitUntil(const Cluster& cluster, const std::string& resource, const std::string& namespace_name,
               const std::string& name, const std::function<bool(const codec::Json&)>& ready, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    // The predicate is handed null while the object cannot be read, so it must cope with that; it
    // can also use null to wait for a deletion. It is asked at least once, even with zero seconds.
    if (ready(GetObject(cluster, resource, namespace_name, name))) return true;
    // The deadline is looked at only between polls, so a slow kubectl run can overstep it. The
    // steady clock keeps changes of the system time out of the wait.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

long AuditLogSize(const Cluster& cluster) {
  // Opening at the end makes the read position equal to the file size. A log that cannot be opened
  // counts as size 0, so a later scan starts at its beginning.
  std::ifstream in(cluster.dir + "/audit.log", std::ios::binary | std::ios::ate);
  return in ? static_cast<long>(in.tellg()) : 0;
}

namespace {

// Calls visit(event, what) for each write of the program that the server accepted, from byte
// `from` of the audit log on; `what` is "<verb> <resource> <namespace>/<name>".
void ForEachProgramWrite(const Cluster& cluster, long from,
                         const std::function<void(const codec::Json& event, const std::string& what)>& visit) {
  std::ifstream in(cluster.dir + "/audit.log", std::ios::binary);
  in.seekg(from);
  for (std::string line; std::getline(in, line);) {
    codec::Json event = e2e::ParseOrNull(line);
    // One request can be logged at several stages; keeping only the completed one counts it once
    // and with its response. A line that does not parse is skipped as well.
    if (!event.is_object() || event.value("stage", "") != "ResponseComplete") continue;
    // The user agent separates the tested program from the kubectl runs of the tests themselves,
    // whose writes are not judged.
    if (!event.value("userAgent", "").starts_with("addon/")) continue;
    const std::string verb = event.value("verb", "");
    if (verb != "create" && verb != "update" && verb != "patch") continue;
    if (event["responseStatus"].value("code", 0) >= 300) continue;
    const codec::Json& ref = event["objectRef"];
    // A typical text is "patch addons ns1/metrics"; for a cluster-scoped object the part before
    // the slash is empty, as in "create namespaces /ns1".
    visit(event,
          verb + " " + ref.value("resource", "") + " " + ref.value("namespace", "") + "/" + ref.value("name", ""));
  }
}

}  // namespace

std::vector<std::string> DroppedFields(const Cluster& cluster, long from) {
  std::vector<std::string> dropped;
  ForEachProgramWrite(cluster, from, [&](const codec::Json& event, const std::string& what) {
    // Without both bodies in the event there is nothing to compare, so it is passed over.
    if (!event.contains("requestObject") || !event.contains("responseObject")) return;
    codec::Json request = event["requestObject"];
    // Status sent with the object itself is ignored by design where a status subresource exists;
    // the response shows whether the kind has one.
    if (!event["objectRef"].contains("subresource") && request.is_object()) request.erase("status");
    std::vector<std::string> paths;
    Compare(request, event["responseObject"], "", paths);
    // Each entry joins the write and the field, for example "update addons ns1/metrics:
    // spec.version".
    for (const std::string& p : paths) dropped.push_back(what + ": " + p);
  });
  return dropped;
}

std::vector<std::string> ProgramWrites(const Cluster& cluster, long from) {
  std::vector<std::string> writes;
  ForEachProgramWrite(cluster, from, [&](const codec::Json&, const std::string& what) { writes.push_back(what); });
  return writes;
}

void ClusterTest::SetUp() {
  base::Result<Cluster> c = LoadCluster();
  ASSERT_TRUE(c) << c.error().Text();
  cluster_ = *c;
  std::string catalogue = e2e::ReadFileOr(kCatalogue);
  // The namespace is spliced in after the opening bracket with a trailing comma, so the catalogue
  // must be an array with at least one element to stay valid JSON.
  ASSERT_FALSE(catalogue.empty());
  // The public namespace first, then the bundled catalogue.
  catalogue.insert(catalogue.find('[') + 1,
                   R"({"apiVersion":"v1","kind":"Namespace","metadata":{"name":"halvex-system-ruvo-public"}},)");
  const std::string applied = ApplyObjects(cluster_, catalogue);
  ASSERT_EQ(applied, "");
  // Writes of earlier tests lie before this position and are left out of this test's verdict.
  audit_start_ = AuditLogSize(cluster_);
  namespace_ = NewNamespace("c1");
  ASSERT_FALSE(namespace_.empty());

  // The admin context of the cluster with this test's namespace.
  const std::string kubeconfig = scratch_.path() + "/kubeconfig";
  // Setting the context rewrites the file, so it is done on a copy; the cluster's own kubeconfig
  // stays as it was for the other tests.
  e2e::WriteText(kubeconfig, e2e::ReadFileOr(cluster_.kubeconfig));
  Outcome set = RunKubectl(
      {"--kubeconfig", kubeconfig, "config", "set-context", "admin@test-cluster", "--namespace", namespace_}, nullptr);
  ASSERT_EQ(set.code, 0) << set.err;
  home_ = std::make_unique<e2e::Home>(kubeconfig, "admin@test-cluster");
}

void ClusterTest::TearDown() {
  // GoogleTest calls TearDown even after a fatal failure in SetUp. An empty dir means that no
  // cluster was loaded and there is no log to read.
  if (cluster_.dir.empty()) return;
  std::vector<std::string> dropped = DroppedFields(cluster_, audit_start_);
  std::string text;
  for (const std::string& d : dropped) text += "\n  " + d;
  EXPECT_TRUE(dropped.empty()) << "the server did not keep what the program sent:" << text;
}

std::string ClusterTest::NewNamespace(const std::string& cluster_name, const std::string& cluster_annotations) {
  std::string name = "t-";
  for (char ch : std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    // The limit bounds the name: at most 40 characters, a dash and up to six digits make 47, below
    // the 63 that Kubernetes allows for a namespace.
    if (name.size() >= 40) break;
    // Namespace names allow only lowercase letters, digits and dashes, so Install_V2 becomes
    // "t-installv2" before the suffix.
    if (std::isalnum(static_cast<unsigned char>(ch))) name += static_cast<char>(std::tolower(ch));
  }
  std::random_device random;
  // The random suffix makes it unlikely that a repeated run meets the namespace of an earlier one.
  name += "-" + std::to_string(random() % 1000000);
  // The texts are joined without escaping: cluster_annotations must itself be a JSON object, and
  // cluster_name must need no escapes. The namespace precedes the Cluster that lives in it.
  const std::string objects = R"([{"apiVersion":"v1","kind":"Namespace","metadata":{"name":")" + name +
                              R"("}},)"
                              R"({"apiVersion":"cluster.x-k8s.io/v1beta2","kind":"Cluster","metadata":{"name":")" +
                              cluster_name + R"(","namespace":")" + name +
                              R"(","labels":{"cluster.x-k8s.io/cluster-name":")" + cluster_name +
                              R"("},"annotations":)" + cluster_annotations + R"(},"spec":{}}])";
  const std::string applied = ApplyObjects(cluster_, objects);
  // A fatal assertion needs a void function, so the failure is recorded here and the empty name
  // tells the caller to stop.
  EXPECT_EQ(applied, "");
  return applied.empty() ? name : "";
}

}  // namespace addon::cluster
