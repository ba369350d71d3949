/*
 * Tests the diff at two levels: the finished text of UnifiedDiff, and the edit script of DiffLines
 * beneath it. The text cases compare whole outputs. The script cases replay the steps with Apply
 * and compare their number with the minimum worked out from LcsLength, so they do not depend on
 * which of several equally short scripts is chosen.
 */
#include "base/unified_diff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace addon::base {
namespace {

struct DiffCase {
  const char* name;
  std::string from, to, want;
};

TEST(UnifiedDiffTest, Cases) {
  const DiffCase cases[] = {
      {"equal texts give nothing", "a\nb\n", "a\nb\n", ""},
      {"both empty", "", "", ""},
      {"one line changed", "a\nb\nc\n", "a\nB\nc\n", "--- old\n+++ new\n@@ -1,3 +1,3 @@\n a\n-b\n+B\n c\n"},
      {"insert at the start of an empty text", "", "x\ny\n", "--- old\n+++ new\n@@ -0,0 +1,2 @@\n+x\n+y\n"},
      {"delete everything", "x\n", "", "--- old\n+++ new\n@@ -1 +0,0 @@\n-x\n"},
      {"insert in the middle keeps three lines of context", "1\n2\n3\n4\n5\n6\n7\n8\n", "1\n2\n3\n4\nnew\n5\n6\n7\n8\n",
       "--- old\n+++ new\n@@ -2,6 +2,7 @@\n 2\n 3\n 4\n+new\n 5\n 6\n 7\n"},
      {"delete at the end", "1\n2\n3\n4\n5\n", "1\n2\n3\n4\n", "--- old\n+++ new\n@@ -2,4 +2,3 @@\n 2\n 3\n 4\n-5\n"},
      {"changes six lines apart share one hunk", "a\n1\n2\n3\n4\n5\n6\nb\n", "A\n1\n2\n3\n4\n5\n6\nB\n",
       "--- old\n+++ new\n@@ -1,8 +1,8 @@\n-a\n+A\n 1\n 2\n 3\n 4\n 5\n 6\n-b\n+B\n"},
      {"changes seven lines apart make two hunks", "a\n1\n2\n3\n4\n5\n6\n7\nb\n", "A\n1\n2\n3\n4\n5\n6\n7\nB\n",
       "--- old\n+++ new\n@@ -1,4 +1,4 @@\n-a\n+A\n 1\n 2\n 3\n@@ -6,4 +6,4 @@\n 5\n 6\n 7\n-b\n+B\n"},
      {"last line without a line feed", "a\nb", "a\nc",
       "--- old\n+++ new\n@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+c\n\\ No newline at end of file\n"},
      {"a missing final line feed is a change", "a\nb", "a\nb\n",
       "--- old\n+++ new\n@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+b\n"},
  };
  for (const DiffCase& c : cases) {
    EXPECT_EQ(UnifiedDiff("old", c.from, "new", c.to), c.want) << c.name;
  }
}

// Applying the script to the old lines must give the new ones, and the script must be as short
// as a longest common subsequence allows.
size_t LcsLength(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  // Cell t[i][j] holds the answer for the first i lines of a and the first j of b. The extra row
  // and column of zeros stand for the empty prefix, so the i - 1 and j - 1 lookups stay in range.
  std::vector<std::vector<size_t>> t(a.size() + 1, std::vector<size_t>(b.size() + 1, 0));
  for (size_t i = 1; i <= a.size(); ++i)
    for (size_t j = 1; j <= b.size(); ++j)
      t[i][j] = a[i - 1] == b[j - 1] ? t[i - 1][j - 1] + 1 : std::max(t[i - 1][j], t[i][j - 1]);
  return t[a.size()][b.size()];
}

// Rebuilds the new lines by replaying the steps: from_pos indexes a, to_pos indexes b, and a
// deletion writes nothing. An equal step also checks that both sides really hold the same line.
std::vector<std::string> Apply(const std::vector<DiffStep>& steps, const std::vector<std::string>& a,
                               const std::vector<std::string>& b) {
  std::vector<std::string> out;
  for (const DiffStep& s : steps) {
    if (s.op == DiffOp::kEqual) {
      EXPECT_EQ(a[s.from_pos], b[s.to_pos]);
      out.push_back(a[s.from_pos]);
    } else if (s.op == DiffOp::kInsert) {
      out.push_back(b[s.to_pos]);
    }
  }
  return out;
}

TEST(UnifiedDiffTest, ScriptsAreShortestAndCorrect) {
  const std::vector<std::pair<std::string, std::string>> texts = {
      {"abcabba", "cbabac"}, {"xaxbxc", "abc"}, {"aaaa", "aa"}, {"abc", "xyz"}, {"", "abc"}, {"kitten", "sitting"},
  };
  for (const auto& [x, y] : texts) {
    std::vector<std::string> a, b;
    for (char ch : x) a.emplace_back(1, ch);
    for (char ch : y) b.emplace_back(1, ch);
    const std::vector<DiffStep> steps = DiffLines(a, b);
    EXPECT_EQ(Apply(steps, a, b), b) << x << " -> " << y;
    size_t edits = 0;
    for (const DiffStep& s : steps) edits += s.op != DiffOp::kEqual;
    // A line outside the common subsequence costs one deletion or one insertion. For abcabba and
    // cbabac that is 7 + 6 - 2 * 4 = 5 edits.
    EXPECT_EQ(edits, a.size() + b.size() - 2 * LcsLength(a, b)) << x << " -> " << y;
  }
}

// The shortest script here has three edits (delete a and c, insert x), more than the bound of 1.
// The common first and last lines are still kept, but b is deleted and inserted again although
// both sides have it.
TEST(UnifiedDiffTest, PastTheEditBoundTheMiddleIsReplacedWhole) {
  const std::vector<std::string> a = {"same", "a", "b", "c", "end"};
  const std::vector<std::string> b = {"same", "b", "x", "end"};
  const std::vector<DiffStep> steps = DiffLines(a, b, 1);
  EXPECT_EQ(Apply(steps, a, b), b);
  std::vector<DiffOp> ops;
  for (const DiffStep& s : steps) ops.push_back(s.op);
  EXPECT_EQ(ops, (std::vector<DiffOp>{DiffOp::kEqual, DiffOp::kDelete, DiffOp::kDelete, DiffOp::kDelete,
                                      DiffOp::kInsert, DiffOp::kInsert, DiffOp::kEqual}));
}

}  // namespace
}  // namespace addon::base
