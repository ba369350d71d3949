// The record of changes made so far, and the line it gives after an interrupt; the cluster
// clients that QuibClient makes put every change they send on it.
#include "client/change_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/quib_client.h"
#include "client_fixture.h"

namespace addon::client {
namespace {

// Checks how a record of cluster changes is turned into the sentence shown after an interrupt. The
// first two tests drive a local ChangeRecord by hand: Begin opens a change and returns a ticket,
// and Settle closes it as applied or refused. The RecordedChangesTest cases instead run
// CreateAddonInstall against the test API server and read the shared record behind Changes(),
// which therefore has to be cleared around each test. Expected lines are compared in full, so
// wording and order both count.
Change Of(ChangeAction action, const std::string& kind, const std::string& name, const std::string& ns,
          const std::string& cluster = "") {
  Change c;
  c.action = action;
  c.kind = kind;
  c.name = name;
  c.namespace_ = ns;
  c.cluster = cluster;
  return c;
}

TEST(ChangeRecordTest, InterruptedLineSaysWhatWasChanged) {
  struct Step {
    Change change;
    int outcome;  // 1 applied, 0 refused, -1 no answer
  };
  struct Case {
    std::string label;
    std::vector<Step> steps;
    std::string want;
  };
  // An empty namespace or cluster drops its part of the wording: the ClusterRole has no "in
  // namespace", and changes without a cluster have no "on workload cluster wl1". Applied changes
  // are joined by "; " in the order they began.
  const std::vector<Case> cases = {
      {"nothing", {}, "interrupted before anything was changed on the cluster"},
      {"only refused requests",
       {{Of(ChangeAction::kCreate, "AddonInstall", "metrics-prod", "ns1"), 0}},
       "interrupted before anything was changed on the cluster"},
      {"created, then a request without answer",
       {{Of(ChangeAction::kCreate, "AddonConfig", "prod-metrics", "ns1"), 1},
        {Of(ChangeAction::kCreate, "AddonInstall", "metrics-prod", "ns1"), -1}},
       "interrupted after changes on the cluster: the AddonConfig prod-metrics in namespace ns1 was created; the "
       "AddonInstall metrics-prod in namespace ns1 may have been created (the request had no answer yet)"},
      {"workload and management cluster",
       {{Of(ChangeAction::kPatch, "PackageInstall", "metrics", "pkg-ns", "workload cluster wl1"), 1},
        {Of(ChangeAction::kDelete, "PackageInstall", "metrics", "pkg-ns", "workload cluster wl1"), 1},
        {Of(ChangeAction::kDelete, "ClusterRole", "metrics-pkg-ns-cluster-role", "", "workload cluster wl1"), 1},
        {Of(ChangeAction::kUpdate, "AddonConfig", "wl1-metrics", "ns1"), 1}},
       "interrupted after changes on the cluster: the PackageInstall metrics in namespace pkg-ns on workload cluster "
       "wl1 was patched; the PackageInstall metrics in namespace pkg-ns on workload cluster wl1 was deleted; the "
       "ClusterRole metrics-pkg-ns-cluster-role on workload cluster wl1 was deleted; the AddonConfig wl1-metrics in "
       "namespace ns1 was updated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ChangeRecord record;
    for (const Step& step : c.steps) {
      size_t ticket = record.Begin(step.change);
      // Outcome -1 skips Settle, so the ticket stays open and the change reads "may have been
      // created"; 0 settles it as refused, which removes it from the line.
      if (step.outcome >= 0) record.Settle(ticket, step.outcome == 1);
    }
    EXPECT_EQ(record.InterruptedLine(), c.want);
    // The expected flag is derived from the wanted text: a lone refused create starts with
    // "interrupted before", so ChangedAnything must be false.
    EXPECT_EQ(record.ChangedAnything(), c.want.starts_with("interrupted after changes"));
  }
}

// Notes (a file kept for the user) follow the changes until dropped; ChangesSince words the
// changes after a mark as the line does.
TEST(ChangeRecordTest, NotesAndChangesSinceAMark) {
  ChangeRecord record;
  const std::string note = "the values of PackageInstall pkg-ns/metrics are saved in /tmp/metrics-pkg-ns-config1";
  record.AddNote(note);
  // A note is not a change: the line still says nothing was changed, with the note appended after
  // "; ".
  EXPECT_EQ(record.InterruptedLine(), "interrupted before anything was changed on the cluster; " + note);

  record.Settle(record.Begin(Of(ChangeAction::kCreate, "AddonConfig", "prod-metrics", "ns1")), true);
  // Taken after the AddonConfig was settled, so that create lies before the mark and ChangesSince
  // starts out empty.
  const size_t mark = record.Mark();
  EXPECT_EQ(record.ChangesSince(mark), "");
  record.Settle(record.Begin(Of(ChangeAction::kPatch, "PackageInstall", "metrics", "pkg-ns", "workload cluster wl1")),
                true);
  record.Settle(record.Begin(Of(ChangeAction::kDelete, "PackageInstall", "metrics", "pkg-ns", "workload cluster wl1")),
                false);
  // Of the two requests after the mark only the applied patch shows, since the delete was refused.
  // Neither the "interrupted" opening nor the note is included.
  EXPECT_EQ(record.ChangesSince(mark),
            "the PackageInstall metrics in namespace pkg-ns on workload cluster wl1 was patched");
  EXPECT_EQ(record.InterruptedLine(),
            "interrupted after changes on the cluster: the AddonConfig prod-metrics in namespace ns1 was created; the "
            "PackageInstall metrics in namespace pkg-ns on workload cluster wl1 was patched; " +
                note);

  // The note is dropped by passing the same text that was added.
  record.DropNote(note);
  EXPECT_EQ(record.InterruptedLine().find("are saved in"), std::string::npos);
}

class RecordedChangesTest : public clienttest::ClientSuite {
 protected:
  void SetUp() override {
    ClientSuite::SetUp();
    // The record outlives a single test, so entries left by an earlier one would show up in the
    // compared line. The seeding below goes straight to the server and adds no entries.
    Changes().Clear();
    SeedCluster("prod", "ns1");
    SeedAddon("metrics", "Metrics");
    SeedRelease("metrics", "1.2.0", "metrics.1.2.0");
  }
  void TearDown() override { Changes().Clear(); }
};

TEST_F(RecordedChangesTest, EveryChangeOfAnOperationIsOnRecord) {
  const std::string values = WriteFile("values.yaml", "replicas: 2\n");
  // A returned error converts to true, so ASSERT_FALSE means the install succeeded.
  ASSERT_FALSE(NewQuibClient().CreateAddonInstall({"metrics", "1.2.0", "", "", "", "prod", "ns1", values}));
  EXPECT_EQ(Changes().InterruptedLine(),
            "interrupted after changes on the cluster: the AddonConfig prod-metrics in namespace ns1 was created; the "
            "AddonInstall metrics-prod in namespace ns1 was created");
}

// A refused request changed nothing; the AddonConfig deleted again after the refusal is said.
TEST_F(RecordedChangesTest, RefusedRequestsAreLeftOut) {
  // Only creates of addoninstalls are refused, so the AddonConfig made before it still goes
  // through. The next SetUp clears the fault.
  ASSERT_FALSE(server().InjectFault(R"({"verb":"create","path":"/apis/*/addoninstalls","action":"admission",
                                       "message":"not now"})"));
  const std::string values = WriteFile("values.yaml", "replicas: 2\n");
  ASSERT_TRUE(NewQuibClient().CreateAddonInstall({"metrics", "1.2.0", "", "", "", "prod", "ns1", values}));
  // The create and the later delete do not cancel out; both stay on record.
  EXPECT_EQ(Changes().InterruptedLine(),
            "interrupted after changes on the cluster: the AddonConfig prod-metrics in namespace ns1 was created; the "
            "AddonConfig prod-metrics in namespace ns1 was deleted");
}

}  // namespace
}  // namespace addon::client
