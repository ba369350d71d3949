// Test fixture around the test API server (tests/apiserver/apiserver.py).
//
// TestApiServer::Start runs the server as a child process in a fresh temporary folder, on a
// free port of 127.0.0.1, and returns once it answers. The server makes its own CA, server and
// client certificates for the run; the fixture writes kubeconfig files for it with any of the
// credential kinds a kubeconfig can carry, and talks to the server's control API (a plain-HTTP
// loopback port guarded by a per-run token) to seed objects, inject faults, switch the
// platform controller simulation and read counters. The destructor stops the server and
// removes the folder.
//
//   addon::testapiserver::ServerOptions options;
//   options.simulate = true;
//   auto server = addon::testapiserver::TestApiServer::Start(options);
//   ASSERT_TRUE(server.has_value()) << server.error().Text();
//   auto& s = **server;
//   addon::testapiserver::KubeconfigOptions kc;
//   kc.namespace_name = "ns1";
//   auto kubeconfig = s.WriteKubeconfig(s.Path("kubeconfig"), kc);
//   ASSERT_FALSE(s.Seed(R"({"apiVersion":"v1","kind":"Namespace","metadata":{"name":"ns1"}})"));
//   ASSERT_FALSE(s.InjectFault(R"({"verb":"create","path":"/apis/*/addoninstalls",
//                                 "action":"admission","name":"vaddon.example.com",
//                                 "message":"not now"})"));
//   ... run the code under test against *kubeconfig ...
//   EXPECT_EQ(s.TlsConnections().value(), 1);
//
// JSON goes in and out as text so that the fixture depends on the base library only.
// Control calls are not counted in the request log or the TLS connection count.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "base/error.h"

namespace addon::testapiserver {

// Which credentials a written kubeconfig carries.
enum class Auth {
  kClientCertData,   // client-certificate-data / client-key-data
  kClientCertFiles,  // client-certificate / client-key paths
  kToken,            // token
  kTokenFile,        // tokenFile
  kBasic,            // username / password
  kExec,             // exec plugin (exec_command)
  kNone,             // no credentials at all
};

struct KubeconfigOptions {
  Auth auth = Auth::kClientCertData;
  std::string context = "apiserver-test";
  std::string cluster = "apiserver-test";
  std::string user = "apiserver-test-user";
  // Namespace of the context; none is written when empty.
  std::string namespace_name;
  // certificate-authority (a path) instead of certificate-authority-data.
  bool ca_file = false;
  // A token other than the run's (kToken, kTokenFile), e.g. to test rejection.
  std::string token_override;
  // kExec: the plugin's path and arguments, and the apiVersion it speaks.
  std::string exec_command;
  std::vector<std::string> exec_args;
  std::string exec_api_version = "client.authentication.k8s.io/v1";
};

struct ServerOptions {
  // Start with the platform controller simulation switched on.
  bool simulate = false;
  // Seconds the simulation waits after a change before it reacts.
  double sim_delay_seconds = 0;
  // API group of the addon kinds; the server's default when empty.
  std::string group;
  // JSON files of objects loaded at start (an object, an array, or a List each).
  std::vector<std::string> seed_files;
  // Further command-line arguments for apiserver.py.
  std::vector<std::string> extra_args;
};

struct HttpReply {
  int code = 0;
  std::string body;
};

class TestApiServer {
 public:
  static base::Result<std::unique_ptr<TestApiServer>> Start(const ServerOptions& options = {});
  ~TestApiServer();
  TestApiServer(const TestApiServer&) = delete;
  TestApiServer& operator=(const TestApiServer&) = delete;

  // "https://127.0.0.1:<port>".
  const std::string& url() const { return url_; }
  int port() const { return port_; }
  // The temporary folder of this fixture; Path joins a name to it. The server's own files
  // (certificates, credentials, log) are in its "run" sub-folder.
  const std::string& dir() const { return dir_; }
  std::string Path(const std::string& name) const;
  std::string ca_file() const;
  std::string client_cert_file() const;
  std::string client_key_file() const;
  std::string token_file() const;
  std::string log_file() const;
  const std::string& basic_user() const { return basic_user_; }
  // Credentials of this run.
  base::Result<std::string> Token() const;
  base::Result<std::string> BasicPassword() const;

  // Writes a kubeconfig (mode 0600) for this server to path and returns the path.
  base::Result<std::string> WriteKubeconfig(const std::string& path, const KubeconfigOptions& options = {}) const;
  // Writes an exec credential plugin script (mode 0700) that prints an ExecCredential of
  // api_version with the given token, and appends one line to "<path>.calls" per run.
  base::Result<std::string> WriteExecPlugin(const std::string& path, const std::string& token,
                                            const std::string& api_version = "client.authentication.k8s.io/v1") const;

  // Control API. Any non-2xx answer is an error carrying the answer's status and message.
  base::Result<HttpReply> Control(const std::string& method, const std::string& path,
                                  const std::string& body = "") const;
  // Stores objects as given (status included), creating missing namespaces: an object, an
  // array of objects, or a List.
  base::Error Seed(const std::string& json) const;
  // Adds fault rules (an object or an array); see README.md for the fields.
  base::Error InjectFault(const std::string& json) const;
  base::Error ClearFaults() const;
  base::Error SetSimulation(bool enabled) const;
  // Any of "enabled", "delaySeconds", "clusterAddonReady", "clusterAddonMessage".
  base::Error SimulationSettings(const std::string& json) const;
  // Checkpoint remembers the objects, simulation settings and tokens; Rollback puts them back
  // and clears faults, deletion delays and the request log, so that tests sharing a server
  // leave it as they found it.
  base::Error Checkpoint() const;
  base::Error Rollback() const;
  // Returns once the server's controllers (the simulation among them) have reacted to every
  // change made before the call. Tests whose fake clock stands for the time the platform needs
  // call it where that time passes.
  base::Error Settle() const;
  // {"resource":..., "namespace":..., "name":..., "seconds": s}; -1 keeps the object until
  // it is removed with RemoveObject.
  base::Error AddDeletionDelay(const std::string& json) const;
  base::Error AddToken(const std::string& token, const std::string& user) const;
  base::Error RemoveToken(const std::string& token) const;

  // TLS handshakes completed on the API port since start (or the last ResetStats).
  base::Result<long> TlsConnections() const;
  // API requests whose method matches (empty: any) and whose path matches the glob.
  base::Result<long> RequestCount(const std::string& method, const std::string& path_glob) const;
  // The request log as a JSON array (method, path, query, verb, user, auth, userAgent,
  // contentType, accept, acceptEncoding, impersonate headers as [name, value]
  // pairs, body, code, seconds).
  base::Result<std::string> Requests() const;
  base::Error ResetStats() const;

  // Direct storage access, bypassing faults and counters. GetObject of a missing object is a
  // NotFound error; namespace is ignored for cluster-scoped kinds.
  base::Result<std::string> GetObject(const std::string& api_version, const std::string& kind,
                                      const std::string& namespace_name, const std::string& name) const;
  // A JSON array of the objects of a kind (all namespaces when namespace_name is empty).
  base::Result<std::string> ListObjects(const std::string& api_version, const std::string& kind,
                                        const std::string& namespace_name = "") const;
  // Removes an object at once, finalizers or not.
  base::Error RemoveObject(const std::string& api_version, const std::string& kind, const std::string& namespace_name,
                           const std::string& name) const;

 private:
  TestApiServer() = default;

  std::string dir_;
  std::string run_dir_;
  std::string url_;
  int port_ = 0;
  int control_port_ = 0;
  std::string control_token_;
  std::string basic_user_;
  pid_t pid_ = -1;
};

// Standard base64 with padding.
std::string Base64(const std::string& data);
// Percent-encodes a query parameter value.
std::string QueryEscape(const std::string& value);

}  // namespace addon::testapiserver
