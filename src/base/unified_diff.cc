/*
 * Compares two texts line by line and prints the differences as unified diff hunks. UnifiedDiff
 * splits both texts, has DiffLines turn them into a list of steps, and groups the changes with
 * their context. DiffLines strips the common first and last lines and leaves the middle to
 * MiddleScript, a greedy shortest-edit search (Myers) with a bound on its steps. Lines keep their
 * newline throughout, so a missing final newline counts as a difference.
 */
#include "base/unified_diff.h"

#include <algorithm>

namespace addon::base {

namespace {

using Lines = std::vector<std::string>;

// The middle part of the script: the lines [begin, end) of each text, which share no first or
// last line. Returns false (and leaves out) when more than max_edits steps would be needed.
bool MiddleScript(const Lines& a, size_t a_begin, size_t a_end, const Lines& b, size_t b_begin, size_t b_end,
                  size_t max_edits, std::vector<DiffOp>& out) {
  const long n = static_cast<long>(a_end - a_begin);
  const long m = static_cast<long>(b_end - b_begin);
  // n + m edits (delete everything, insert everything) always suffice, so only a smaller max_edits
  // can make the search fail.
  const long limit = std::min<long>(n + m, static_cast<long>(max_edits));
  auto A = [&](long i) -> const std::string& { return a[a_begin + static_cast<size_t>(i)]; };
  auto B = [&](long i) -> const std::string& { return b[b_begin + static_cast<size_t>(i)]; };

  // v[offset + k]: the furthest x reached on diagonal k. trace[d] keeps the diagonals -d..d
  // as they were before step d, which is all that the walk back needs.
  const long offset = limit + 1;
  // Diagonals -limit..limit plus one spare at each end, so that k - 1 and k + 1 stay in range.
  std::vector<long> v(static_cast<size_t>(2 * limit + 3), 0);
  std::vector<std::vector<long>> trace;
  long found = -1;
  for (long d = 0; d <= limit && found < 0; ++d) {
    // Copying 2d + 1 entries per step makes the memory grow with the square of the edits, which
    // max_edits bounds.
    trace.emplace_back(v.begin() + (offset - d), v.begin() + (offset + d + 1));
    for (long k = -d; k <= d; k += 2) {
      // Step d writes only diagonals of its own parity, so both neighbours still hold the values
      // of step d - 1. Coming from k + 1 inserts a line of b (x stays); coming from k - 1 deletes
      // a line of a (x grows by one).
      long x =
          (k == -d || (k != d && v[offset + k - 1] < v[offset + k + 1])) ? v[offset + k + 1] : v[offset + k - 1] + 1;
      long y = x - k;
      while (x < n && y < m && A(x) == B(y)) ++x, ++y;
      v[offset + k] = x;
      if (x >= n && y >= m) {
        found = d;
        break;
      }
    }
  }
  if (found < 0) return false;

  // Walks back from the end, repeating the choice made at each step. For b, c against c, d it
  // collects insert, equal, delete, which reversed reads: delete b, keep c, insert d.
  std::vector<DiffOp> reversed;
  long x = n, y = m;
  for (long d = found; d > 0; --d) {
    const std::vector<long>& before = trace[static_cast<size_t>(d)];
    auto at = [&](long k) { return before[static_cast<size_t>(k + d)]; };
    const long k = x - y;
    // Must stay the same test as in the forward search, ties included, or the walk leaves the path
    // that was found.
    const bool down = k == -d || (k != d && at(k - 1) < at(k + 1));
    const long prev_k = down ? k + 1 : k - 1;
    const long prev_x = at(prev_k);
    const long prev_y = prev_x - prev_k;
    const long mid_x = down ? prev_x : prev_x + 1;  // where the snake of step d starts
    while (x > mid_x) {
      reversed.push_back(DiffOp::kEqual);
      --x, --y;
    }
    reversed.push_back(down ? DiffOp::kInsert : DiffOp::kDelete);
    x = prev_x;
    y = prev_y;
  }
  // What is left is the run of equal lines from step 0, on diagonal 0, where x equals y.
  while (x > 0) {
    reversed.push_back(DiffOp::kEqual);
    --x, --y;
  }
  out.insert(out.end(), reversed.rbegin(), reversed.rend());
  return true;
}

// Formats one side of a hunk header from the number of lines before it: before 4 and count 3 give
// "5,3", count 1 gives "5". An empty side names the line before it, so an insertion at the very
// top gives "0,0".
std::string Range(size_t before, size_t count) {
  if (count == 0) return std::to_string(before) + ",0";
  if (count == 1) return std::to_string(before + 1);
  return std::to_string(before + 1) + "," + std::to_string(count);
}

void AppendLine(std::string& out, char prefix, const std::string& line) {
  out += prefix;
  out += line;
  if (line.empty() || line.back() != '\n') out += "\n\\ No newline at end of file\n";
}

}  // namespace

std::vector<std::string> SplitLines(std::string_view text) {
  Lines lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // The last line may lack a newline; ending at the last byte makes the length below cover
    // exactly the rest.
    if (end == std::string_view::npos) end = text.size() - 1;
    lines.emplace_back(text.substr(start, end - start + 1));
    start = end + 1;
  }
  return lines;
}

std::vector<DiffStep> DiffLines(const Lines& from, const Lines& to, size_t max_edits) {
  size_t prefix = 0;
  while (prefix < from.size() && prefix < to.size() && from[prefix] == to[prefix]) ++prefix;
  size_t suffix = 0;
  // Leaving out the prefix keeps a line from being counted twice: for x against x, x the prefix
  // takes the only line of from, and the suffix stays 0.
  while (suffix < from.size() - prefix && suffix < to.size() - prefix &&
         from[from.size() - 1 - suffix] == to[to.size() - 1 - suffix]) {
    ++suffix;
  }

  std::vector<DiffOp> ops(prefix, DiffOp::kEqual);
  const size_t a_end = from.size() - suffix, b_end = to.size() - suffix;
  // On failure ops still holds just the prefix, so the fallback can append a valid though longer
  // script: all middle lines deleted, then all inserted.
  if (!MiddleScript(from, prefix, a_end, to, prefix, b_end, max_edits, ops)) {
    ops.insert(ops.end(), a_end - prefix, DiffOp::kDelete);
    ops.insert(ops.end(), b_end - prefix, DiffOp::kInsert);
  }
  ops.insert(ops.end(), suffix, DiffOp::kEqual);

  std::vector<DiffStep> steps;
  steps.reserve(ops.size());
  size_t a = 0, b = 0;
  for (DiffOp op : ops) {
    // Each step records both positions before it is applied, so even an insertion knows its place
    // in from; the hunk headers rely on this.
    steps.push_back({op, a, b});
    if (op != DiffOp::kInsert) ++a;
    if (op != DiffOp::kDelete) ++b;
  }
  return steps;
}

std::string UnifiedDiff(std::string_view from_label, std::string_view from, std::string_view to_label,
                        std::string_view to, size_t context) {
  const Lines a = SplitLines(from);
  const Lines b = SplitLines(to);
  const std::vector<DiffStep> steps = DiffLines(a, b);
  auto is_change = [&](size_t i) { return steps[i].op != DiffOp::kEqual; };

  std::string out;
  size_t i = 0;
  while (i < steps.size()) {
    while (i < steps.size() && !is_change(i)) ++i;
    if (i == steps.size()) break;
    // The labels wait for the first change, so equal texts give an empty result.
    if (out.empty()) {
      out += "--- " + std::string(from_label) + "\n";
      out += "+++ " + std::string(to_label) + "\n";
    }
    const size_t start = i >= context ? i - context : 0;
    // Extend the hunk over every change whose gap to the one before is at most two contexts.
    size_t end = i;
    while (true) {
      while (end < steps.size() && is_change(end)) ++end;
      size_t next = end;
      while (next < steps.size() && !is_change(next)) ++next;
      // With a context of 3, six equal lines between two changes join them in one hunk and seven
      // split them.
      if (next < steps.size() && next - end <= 2 * context) {
        end = next;
        continue;
      }
      break;
    }
    const size_t stop = std::min(steps.size(), end + context);

    size_t a_count = 0, b_count = 0;
    for (size_t j = start; j < stop; ++j) {
      if (steps[j].op != DiffOp::kInsert) ++a_count;
      if (steps[j].op != DiffOp::kDelete) ++b_count;
    }
    out += "@@ -" + Range(steps[start].from_pos, a_count) + " +" + Range(steps[start].to_pos, b_count) + " @@\n";
    for (size_t j = start; j < stop; ++j) {
      const DiffStep& s = steps[j];
      switch (s.op) {
        case DiffOp::kEqual: AppendLine(out, ' ', a[s.from_pos]); break;
        case DiffOp::kDelete: AppendLine(out, '-', a[s.from_pos]); break;
        case DiffOp::kInsert: AppendLine(out, '+', b[s.to_pos]); break;
      }
    }
    // The next change lies more than two contexts past end, so the next hunk's leading context
    // cannot overlap this one.
    i = stop;
  }
  return out;
}

}  // namespace addon::base
