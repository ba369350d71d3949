/*
 * Collects per-row warnings and logs those that share the same plural wording and key as one line.
 * Warn passes a warning to Add, which only counts it, so nothing collected reaches the log until
 * Flush runs.
 */
#include "client/row_warnings.h"

#include <utility>

#include "base/format.h"
#include "log/logger.h"

namespace addon::client {

namespace {

std::string WithReason(std::string text, const std::string& reason) {
  if (reason.empty()) return text;
  return text + ": " + reason;
}

}  // namespace

std::string ReasonOf(const base::Error& err) { return err.Text(); }

std::string ReasonKeyOf(const base::Error& err, const std::string& row_name) {
  if (const base::ApiStatus* status = err.FindStatus()) {
    return base::Sprintf("%d %s", status->code, status->reason);
  }
  const base::Error* root = &err;
  while (root->cause() != nullptr) root = root->cause();
  std::string key = root->message();
  // An empty name would match at every position and erase nothing, so the loop would never end.
  if (!row_name.empty()) {
    // The search resumes at the cut, since erasing moves the following text there.
    for (size_t at = key.find(row_name); at != std::string::npos; at = key.find(row_name, at)) {
      key.erase(at, row_name.size());
    }
  }
  return key;
}

void RowWarnings::Add(RowWarning warning) {
  for (Group& group : groups_) {
    // Reasons are not compared: a group reports the reason of its first row.
    if (group.first.many == warning.many && group.first.key == warning.key) {
      ++group.rows;
      return;
    }
  }
  groups_.push_back({std::move(warning), 1});
}

void RowWarnings::Flush() {
  for (const Group& group : groups_) {
    const RowWarning& w = group.first;
    if (group.rows == 1) {
      log::Warning(WithReason(w.one, w.reason));
      continue;
    }
    // Three addon rows, the first named "gen01", give: 3 addons ("gen01" and 2 more).
    const std::string rows = base::Sprintf("%d %s (%s and %d more)", group.rows, w.plural, w.row, group.rows - 1);
    std::string text = w.many;
    if (size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, rows);
    log::Warning(WithReason(std::move(text), w.reason));
  }
  groups_.clear();
}

void Warn(RowWarnings* warnings, RowWarning warning) {
  if (warnings != nullptr) {
    warnings->Add(std::move(warning));
    return;
  }
  log::Warning(WithReason(warning.one, warning.reason));
}

}  // namespace addon::client
