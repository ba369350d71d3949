#include "output/table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

#include "common/cpu_clock.h"

namespace addon::output {
namespace {

using ::testing::ElementsAre;

std::string Draw(const std::vector<std::string>& header, const std::vector<std::vector<std::string>>& rows) {
  std::ostringstream out;
  DrawTable(out, header, rows);
  return out.str();
}

std::string Spaces(size_t n) { return std::string(n, ' '); }

TEST(DrawTableTest, PlainTable) {
  EXPECT_EQ(Draw({"NAME", "DESCRIPTION"}, {{"alpha", "First entry"}, {"beta", "Second entry"}}),
            "  NAME    DESCRIPTION   \n"
            "  alpha   First entry   \n"
            "  beta    Second entry  \n");
  // a header alone, and cells trimmed of surrounding white space (Unicode blanks included)
  EXPECT_EQ(Draw({"A", "B"}, {}), "  A   B  \n");
  EXPECT_EQ(Draw({" A\t", "B"}, {{"  x ", "\xC2\xA0y\n"}}), "  A   B  \n  x   y  \n");
  EXPECT_EQ(Draw({}, {{"x"}}), "");
}

TEST(DrawTableTest, LongCellsWrapAt82Columns) {
  const std::string long_text =
      "Deploys the selected component into the target environment and waits until every "
      "replica reports ready.";
  ASSERT_EQ(long_text.size(), 103u);
  EXPECT_EQ(Draw({"NAME", "DESCRIPTION"}, {{"alpha", "First entry"}, {"beta", long_text}}),
            "  NAME    DESCRIPTION" + Spaces(73) + "\n" + "  alpha   First entry" + Spaces(73) + "\n" +
                "  beta    Deploys the selected component into the target environment and waits "
                "until every" +
                Spaces(4) + "\n" + Spaces(10) + "replica reports ready." + Spaces(62) + "\n");
}

TEST(DrawTableTest, WordLongerThanTheLimitWidensTheColumn) {
  const std::string word(90, 'w');
  EXPECT_EQ(Draw({"K"}, {{"a " + word + " b"}}), "  K" + Spaces(89) + "  \n" + "  a" + Spaces(89) + "  \n" + "  " +
                                                     word + "  \n" + "  b" + Spaces(89) + "  \n");
}

TEST(DrawTableTest, MultiLineCellsAndShortRows) {
  // Lines of a cell are joined and re-wrapped at the cell's widest line; the other cells of
  // the row are padded with blank lines; a missing cell is empty.
  EXPECT_EQ(Draw({"A", "B", "C"}, {{"ab cd\ne", "x"}, {"1"}}),
            "  A       B   C  \n"
            "  ab cd   x      \n"
            "  e              \n"
            "  1              \n");
}

TEST(DrawTableTest, DisplayWidth) {
  EXPECT_EQ(DisplayWidth("abc"), 3u);
  EXPECT_EQ(DisplayWidth("日本"), 4u);
  EXPECT_EQ(DisplayWidth("e\xCC\x81"), 1u);         // e + combining acute
  EXPECT_EQ(DisplayWidth("\x1b[1mab\x1b[0m"), 2u);  // colour sequences take no room
  EXPECT_EQ(DisplayWidth("\x1b[1;31;4mab\x1b[K"), 2u);
  EXPECT_EQ(DisplayWidth("\x1b[1234mab"), 8u);      // not a colour sequence: "[1234mab"
  EXPECT_EQ(DisplayWidth("\xF0\x9F\x98\x80"), 2u);  // emoji
  EXPECT_EQ(DisplayWidth("\xFF"), 1u);              // invalid byte
  EXPECT_EQ(Draw({"NAME"}, {{"日本"}, {"\x1b[1mab\x1b[0m"}}), "  NAME  \n  日本  \n  \x1b[1mab\x1b[0m    \n");
}

TEST(WrapTextTest, MinimumRaggedness) {
  // a greedy wrap would give "aaa bb" / "cc" / "ddddd"
  EXPECT_THAT(WrapText("aaa bb cc ddddd", 6), ElementsAre("aaa", "bb cc", "ddddd"));
  EXPECT_THAT(WrapText("short", 82), ElementsAre("short"));
  EXPECT_THAT(WrapText("", 0), ElementsAre(""));
  // double blanks make empty words, kept when the words are joined again
  EXPECT_THAT(WrapText("a  b", 10), ElementsAre("a  b"));
  // the limit is raised to the widest word
  EXPECT_THAT(WrapText("abcdef gh", 3), ElementsAre("abcdef", "gh"));
}

TEST(DrawTableTest, LinearInTheInput) {
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < 20000; ++i) rows.push_back({"name-" + std::to_string(i), "x y z"});
  std::string many_words;
  for (int i = 0; i < 200000; ++i) many_words += "word ";
  rows.push_back({"big", many_words});
  auto start = testenv::ThreadCPUClock::now();
  std::ostringstream out;
  DrawTable(out, {"NAME", "TEXT"}, rows);
  // one huge word lifts the wrap limit far above the usual width
  const std::string paragraph = std::string(100000, 'h') + " " + many_words;
  auto lines = WrapText(paragraph, 82);
  auto elapsed = testenv::ThreadCPUClock::now() - start;
  EXPECT_GT(out.str().size(), 2'000'000u);
  EXPECT_GT(lines.size(), 100u);
  std::string joined;
  for (const auto& line : lines) joined += (joined.empty() ? "" : " ") + line;
  EXPECT_TRUE(joined == paragraph);  // no word lost (not printed: it is huge)
  if (!testenv::kUnderSanitizer) {
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(), 2000);
  }
}

}  // namespace
}  // namespace addon::output
