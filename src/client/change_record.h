// What the running command has changed on the clusters so far. The addon client notes every
// change it asks an API server for (through RecordingClient), so that a command cut short by an
// interrupt can tell the user in one line what now exists, what is gone, and which request was
// under way without an answer. The record is process-wide like the interrupt it serves: one
// command runs per process. The line may be asked for on the interrupt's watcher thread while
// the main thread still notes changes: every member is safe to call from several threads.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace addon::client {

enum class ChangeAction { kCreate, kUpdate, kPatch, kDelete };

struct Change {
  ChangeAction action = ChangeAction::kCreate;
  std::string kind;  // "AddonInstall"
  std::string name;
  std::string namespace_;  // empty for cluster-scoped kinds
  std::string cluster;     // empty for the management cluster, else "workload cluster <name>"
  // False while the request has had no answer: the change may or may not have happened.
  bool confirmed = false;
};

class ChangeRecord {
 public:
  // Notes a change about to be requested and returns its ticket for Settle.
  size_t Begin(Change change);
  // The request's outcome: applied (the server accepted it) or not. A request that was cut
  // short by an interrupt is left unsettled, as its outcome is unknown.
  void Settle(size_t ticket, bool applied);
  void Clear();

  // Where the record stands: a mark for ChangesSince.
  size_t Mark() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return changes_.size();
  }
  // The changes noted after mark, worded and joined as in InterruptedLine; empty when none.
  std::string ChangesSince(size_t mark) const;

  // Something the command leaves behind for the user outside the clusters, said after the
  // changes in InterruptedLine until it is dropped (a saved values file: "the values of
  // PackageInstall ns/p are saved in /tmp/p-ns-config1234").
  void AddNote(std::string note);
  void DropNote(const std::string& note);

  // "interrupted before anything was changed on the cluster", or "interrupted after changes on
  // the cluster: " and each change in order ("the AddonConfig c1-metrics in namespace ns1 was
  // created; the AddonInstall metrics-c1 in namespace ns1 may have been created (the request
  // had no answer yet)"); then "; " and each note.
  std::string InterruptedLine() const;
  // Each change in order, as in InterruptedLine, joined with "; "; empty when nothing was changed
  // (or every request was refused).
  std::string ChangedText() const;
  // Whether that line names a change: some change was not refused.
  bool ChangedAnything() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Change> changes_;
  std::vector<bool> refused_;  // settled as not applied: left out of the report
  std::vector<std::string> notes_;
};

// The record of this process.
ChangeRecord& Changes();

}  // namespace addon::client
