// The real control plane of the cluster tier: the folder that `tests/cluster/run start` filled
// (named by ADDON_CLUSTER_DIR), kubectl against it, and a test fixture that gives every test a
// fresh namespace with a Cluster API cluster and a home whose kubeconfig points there.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "codec/json.h"
#include "common/test_env.h"
#include "e2e/harness.h"

namespace addon::cluster {

using e2e::Outcome;

// What `run start` wrote into DIR/env.
struct Cluster {
  std::string dir;
  std::string url;
  std::string token;
  std::string ca_file;
  std::string kubeconfig;
  std::string group;
};

// The cluster named by ADDON_CLUSTER_DIR; an error text when it is missing or unreadable.
base::Result<Cluster> LoadCluster();

// kubectl with the cluster's admin kubeconfig; stdin_text nullptr reads /dev/null.
Outcome Kubectl(const Cluster& cluster, const std::vector<std::string>& args, const char* stdin_text = nullptr);

// The stored object as JSON, null when it does not exist (resource as kubectl names it, e.g.
// "addoninstalls.<group>" or "configmaps").
codec::Json GetObject(const Cluster& cluster, const std::string& resource, const std::string& namespace_name,
                      const std::string& name);

// Creates or updates the objects of a JSON array (placeholders as e2e::Render) with server-side
// apply, which refuses fields the CRDs do not declare; an error text on failure.
std::string ApplyObjects(const Cluster& cluster, const std::string& json_array);

// Polls until ready(object) holds (object is null while it does not exist); false after seconds.
bool WaitUntil(const Cluster& cluster, const std::string& resource, const std::string& namespace_name,
               const std::string& name, const std::function<bool(const codec::Json&)>& ready, int seconds = 20);

// The fields of the objects the program sent (create, update, patch) that the server did not
// store, from the audit log lines after byte offset `from`: one line per field,
// "VERB RESOURCE NAMESPACE/NAME: PATH". Status sent to a main resource and server-managed
// metadata are left out; a null sent counts as absent.
std::vector<std::string> DroppedFields(const Cluster& cluster, long from);

// The writes of the program (create, update, patch) that the server accepted, from the audit
// log lines after byte offset `from`: one line per write, "VERB RESOURCE NAMESPACE/NAME".
// Deletions are not in the log: a change the program makes starts with one of these.
std::vector<std::string> ProgramWrites(const Cluster& cluster, long from);

// The size of the audit log now.
long AuditLogSize(const Cluster& cluster);

// The addon kinds' resource names for kubectl, e.g. Resource("addoninstalls").
std::string AddonResource(const Cluster& cluster, const std::string& plural);

// A test against the cluster: a fresh namespace with the Cluster API cluster "c1" in it, the
// bundled catalogue in the public namespace, and a home whose kubeconfig context uses that
// namespace. After each test nothing the program sent may have been dropped by the server.
class ClusterTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  Outcome Exec(const std::vector<std::string>& args, const char* stdin_text = nullptr) const {
    return home_->Exec(args, stdin_text);
  }
  codec::Json Get(const std::string& plural, const std::string& namespace_name, const std::string& name) const {
    return GetObject(cluster_, AddonResource(cluster_, plural), namespace_name, name);
  }
  // A namespace of its own for this test, with a Cluster named cluster_name in it.
  std::string NewNamespace(const std::string& cluster_name, const std::string& cluster_annotations = "{}");

  Cluster cluster_;
  std::string namespace_;
  std::unique_ptr<e2e::Home> home_;
  testenv::TempDir scratch_;
  long audit_start_ = 0;
};

}  // namespace addon::cluster
