// Line diffs of two texts in the unified form of `diff -u`, for showing a change before it is
// made.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace addon::base {

enum class DiffOp { kEqual, kDelete, kInsert };

// One step of an edit script: keep, delete or insert one line. from_pos and to_pos are the
// numbers of lines of each text that come before the step (0-based positions).
struct DiffStep {
  DiffOp op = DiffOp::kEqual;
  size_t from_pos = 0;
  size_t to_pos = 0;
};

// Differences beyond this many inserted plus deleted lines are not searched for a shortest
// script: the search keeps memory and time quadratic in this bound, not in the texts' size.
// Past it, the lines between the common beginning and end are all deleted and inserted.
inline constexpr size_t kMaxDiffEdits = 2000;

// A shortest edit script (Myers' algorithm) turning from into to, compared line by line.
std::vector<DiffStep> DiffLines(const std::vector<std::string>& from, const std::vector<std::string>& to,
                                size_t max_edits = kMaxDiffEdits);

// The lines of a text, each with its line feed; a last line without one is kept as it is.
std::vector<std::string> SplitLines(std::string_view text);

// The unified diff of two texts: "--- <from_label>" and "+++ <to_label>", then hunks of the
// form "@@ -a,b +c,d @@" (",1" left out, as diff writes it) with context lines around each
// change; changes closer than twice the context share one hunk. A last line without a line
// feed is followed by "\ No newline at end of file". Empty when the texts are equal.
std::string UnifiedDiff(std::string_view from_label, std::string_view from, std::string_view to_label,
                        std::string_view to, size_t context = 3);

}  // namespace addon::base
