/*
 * Keeps an ordered log of requested changes and turns it into the text shown when a command is cut
 * short. Begin appends an entry before the request is sent, and Settle later marks it confirmed or
 * refused through the index it got back. The report functions skip refused entries and word
 * unsettled ones as uncertain. A single mutex guards the changes, the refusal flags and the notes,
 * which Clear empties together.
 */
#include "client/change_record.h"

#include <string>
#include <utility>
#include <vector>

namespace addon::client {

namespace {

const char* PastTense(ChangeAction action) {
  switch (action) {
    case ChangeAction::kCreate: return "created";
    case ChangeAction::kUpdate: return "updated";
    case ChangeAction::kPatch: return "patched";
    case ChangeAction::kDelete: return "deleted";
  }
  // Reached only by a value outside the four enumerators; it keeps every path returning a string.
  return "changed";
}

std::string Describe(const Change& change) {
  std::string text = "the " + change.kind + " " + change.name;
  if (!change.namespace_.empty()) text += " in namespace " + change.namespace_;
  if (!change.cluster.empty()) text += " on " + change.cluster;
  if (change.confirmed) return text + " was " + PastTense(change.action);
  return text + " may have been " + PastTense(change.action) + " (the request had no answer yet)";
}

}  // namespace

// The ticket is the entry's index, so entries must stay in place until Clear. Both vectors grow
// under the same lock because refused_[i] describes changes_[i].
size_t ChangeRecord::Begin(Change change) {
  std::lock_guard<std::mutex> guard(mutex_);
  change.confirmed = false;
  changes_.push_back(std::move(change));
  refused_.push_back(false);
  return changes_.size() - 1;
}

void ChangeRecord::Settle(size_t ticket, bool applied) {
  std::lock_guard<std::mutex> guard(mutex_);
  // A ticket taken before Clear may lie past the end of the emptied vectors, and is then ignored.
  if (ticket >= changes_.size()) return;
  if (applied) {
    changes_[ticket].confirmed = true;
  } else {
    refused_[ticket] = true;
  }
}

void ChangeRecord::Clear() {
  std::lock_guard<std::mutex> guard(mutex_);
  changes_.clear();
  refused_.clear();
  notes_.clear();
}

std::string ChangeRecord::ChangesSince(size_t mark) const {
  std::lock_guard<std::mutex> guard(mutex_);
  std::string items;
  // With mark 2 and five entries, this words entries 2, 3 and 4; a mark at or past the end gives
  // an empty string.
  for (size_t i = mark; i < changes_.size(); ++i) {
    if (refused_[i]) continue;
    if (!items.empty()) items += "; ";
    items += Describe(changes_[i]);
  }
  return items;
}

std::string ChangeRecord::ChangedText() const { return ChangesSince(0); }

void ChangeRecord::AddNote(std::string note) {
  std::lock_guard<std::mutex> guard(mutex_);
  notes_.push_back(std::move(note));
}

void ChangeRecord::DropNote(const std::string& note) {
  std::lock_guard<std::mutex> guard(mutex_);
  // Removes every note equal to the text, and does nothing when there is none.
  std::erase(notes_, note);
}

std::string ChangeRecord::InterruptedLine() const {
  // ChangedText takes and releases the mutex itself. It has to run before the guard below, since
  // std::mutex is not recursive and locking it twice on one thread would hang.
  const std::string items = ChangedText();
  std::string line = items.empty() ? "interrupted before anything was changed on the cluster"
                                   : "interrupted after changes on the cluster: " + items;
  std::lock_guard<std::mutex> guard(mutex_);
  for (const std::string& note : notes_) line += "; " + note;
  return line;
}

bool ChangeRecord::ChangedAnything() const {
  std::lock_guard<std::mutex> guard(mutex_);
  for (bool refused : refused_) {
    if (!refused) return true;
  }
  return false;
}

ChangeRecord& Changes() {
  // Never destroyed: the watcher thread may ask for the line while the process exits.
  static ChangeRecord* record = new ChangeRecord;
  return *record;
}

}  // namespace addon::client
