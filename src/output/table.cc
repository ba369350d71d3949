#include "output/table.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "base/format.h"
#include "base/strings.h"
#include "output/text.h"

namespace addon::output {
namespace {

struct Range {
  uint32_t first, last;
};

bool InRanges(uint32_t r, const Range* ranges, size_t n) {
  const Range* end = ranges + n;
  const Range* it = std::upper_bound(ranges, end, r, [](uint32_t v, const Range& range) { return v < range.first; });
  return it != ranges && r <= (it - 1)->last;
}

// Marks that take no column of their own: combining marks, zero-width characters, variation
// selectors.
const Range kZeroWidth[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD},   {0x05BF, 0x05BF},   {0x05C1, 0x05C2},   {0x05C4, 0x05C5},
    {0x05C7, 0x05C7}, {0x0610, 0x061A}, {0x064B, 0x065F},   {0x0670, 0x0670},   {0x06D6, 0x06DC},   {0x06DF, 0x06E4},
    {0x06E7, 0x06E8}, {0x06EA, 0x06ED}, {0x0711, 0x0711},   {0x0730, 0x074A},   {0x07A6, 0x07B0},   {0x07EB, 0x07F3},
    {0x0816, 0x082D}, {0x0859, 0x085B}, {0x08D3, 0x0903},   {0x093A, 0x093C},   {0x093E, 0x094F},   {0x0951, 0x0957},
    {0x0962, 0x0963}, {0x0981, 0x0983}, {0x09BC, 0x09BC},   {0x09BE, 0x09CD},   {0x0A01, 0x0A03},   {0x0A3C, 0x0A51},
    {0x0A81, 0x0A83}, {0x0ABC, 0x0ABC}, {0x0ABE, 0x0ACD},   {0x0B01, 0x0B03},   {0x0B3C, 0x0B57},   {0x0BBE, 0x0BCD},
    {0x0C00, 0x0C04}, {0x0C3E, 0x0C56}, {0x0CBC, 0x0CD6},   {0x0D00, 0x0D03},   {0x0D3E, 0x0D4D},   {0x0E31, 0x0E31},
    {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x0EB1, 0x0EB1},   {0x0EB4, 0x0EBC},   {0x0EC8, 0x0ECD},   {0x0F18, 0x0F19},
    {0x0F35, 0x0F39}, {0x0F71, 0x0F84}, {0x102B, 0x103E},   {0x1160, 0x11FF},   {0x135D, 0x135F},   {0x1712, 0x1714},
    {0x17B4, 0x17D3}, {0x180B, 0x180D}, {0x1AB0, 0x1AFF},   {0x1B00, 0x1B04},   {0x1DC0, 0x1DFF},   {0x200B, 0x200F},
    {0x2028, 0x202E}, {0x2060, 0x2064}, {0x20D0, 0x20FF},   {0x2CEF, 0x2CF1},   {0x2DE0, 0x2DFF},   {0x302A, 0x302F},
    {0x3099, 0x309A}, {0xA66F, 0xA672}, {0xA674, 0xA67D},   {0xA69E, 0xA69F},   {0xA6F0, 0xA6F1},   {0xFE00, 0xFE0F},
    {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0x1D165, 0x1D169}, {0x1D16D, 0x1D172}, {0xE0001, 0xE007F}, {0xE0100, 0xE01EF},
};

// East Asian wide and full-width characters, and the emoji shown two columns wide.
const Range kWide[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},
    {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},
    {0x2693, 0x2693},   {0x26A1, 0x26A1},   {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},
    {0x26CE, 0x26CE},   {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},
    {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},
    {0x27B0, 0x27B0},   {0x27BF, 0x27BF},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},
    {0x2E80, 0x3029},   {0x3030, 0x303E},   {0x3041, 0x3096},   {0x309B, 0x33FF},   {0x3400, 0x4DBF},
    {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},
    {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4},
    {0x17000, 0x18CFF}, {0x1B000, 0x1B2FF}, {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E},
    {0x1F191, 0x1F19A}, {0x1F200, 0x1F251}, {0x1F300, 0x1F320}, {0x1F32D, 0x1F335}, {0x1F337, 0x1F37C},
    {0x1F37E, 0x1F393}, {0x1F3A0, 0x1F3CA}, {0x1F3CF, 0x1F3D3}, {0x1F3E0, 0x1F3F0}, {0x1F3F4, 0x1F3F4},
    {0x1F3F8, 0x1F43E}, {0x1F440, 0x1F440}, {0x1F442, 0x1F4FC}, {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E},
    {0x1F550, 0x1F567}, {0x1F57A, 0x1F57A}, {0x1F595, 0x1F596}, {0x1F5A4, 0x1F5A4}, {0x1F5FB, 0x1F64F},
    {0x1F680, 0x1F6C5}, {0x1F6CC, 0x1F6CC}, {0x1F6D0, 0x1F6D2}, {0x1F6D5, 0x1F6D7}, {0x1F6EB, 0x1F6EC},
    {0x1F6F4, 0x1F6FC}, {0x1F7E0, 0x1F7EB}, {0x1F90C, 0x1F93A}, {0x1F93C, 0x1F945}, {0x1F947, 0x1F9FF},
    {0x1FA70, 0x1FAFF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

size_t RuneWidth(uint32_t r) {
  if (r < 0x20 || (r >= 0x7F && r < 0xA0)) return 0;  // control characters, tabs included
  if (r < 0x300) return 1;
  if (InRanges(r, kZeroWidth, std::size(kZeroWidth))) return 0;
  if (InRanges(r, kWide, std::size(kWide))) return 2;
  return 1;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Length of a colour sequence "ESC [ n;n;... m" (also ending in K or |, as the table
// library's pattern reads) at s[i], 0 when there is none.
size_t ColorSequenceLength(std::string_view s, size_t i) {
  if (s.substr(i, 2) != "\x1b[") return 0;
  size_t j = i + 2;
  auto group = [&]() {
    size_t start = j;
    while (j < s.size() && IsDigit(s[j]) && j - start < 4) ++j;
    return j - start;
  };
  size_t digits = group();
  if (digits > 3) return 0;
  if (digits > 0) {
    while (j < s.size() && s[j] == ';') {
      ++j;
      size_t n = group();
      if (n == 0 || n > 3) return 0;
    }
  }
  if (j < s.size() && (s[j] == 'm' || s[j] == 'K' || s[j] == '|')) return j + 1 - i;
  return 0;
}

std::string PadRight(std::string_view text, size_t width) {
  std::string out(text);
  size_t w = DisplayWidth(text);
  if (w < width) out.append(width - w, ' ');
  return out;
}

// Lines of a row cell: one paragraph of all its lines, wrapped at the smaller of its widest
// line and max_width (raised to its widest word). The width it claims never drops below that
// wrap limit.
std::vector<std::string> CellLines(std::string_view cell, size_t max_width, size_t& width) {
  std::vector<std::string> lines = base::Split(cell, "\n");
  size_t widest = 0;
  for (const auto& line : lines) widest = std::max(widest, DisplayWidth(line));
  size_t limit = std::min(widest, max_width);
  std::vector<std::string> wrapped = WrapText(base::Join(lines, " "), limit);
  width = limit;
  for (const auto& line : wrapped) width = std::max(width, DisplayWidth(line));
  return wrapped;
}

}  // namespace

size_t DisplayWidth(std::string_view text) {
  size_t width = 0;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '\x1b') {
      if (size_t n = ColorSequenceLength(text, i)) {
        i += n;
        continue;
      }
    }
    size_t len = 1;
    uint32_t r = base::DecodeUTF8(text, i, len);
    width += RuneWidth(r);
    i += len;
  }
  return width;
}

std::vector<std::string> WrapText(std::string_view paragraph, size_t limit) {
  std::vector<std::string> words = base::Split(paragraph, " ");
  const size_t n = words.size();
  // prefix[k]: total width of the first k words
  std::vector<int64_t> prefix(n + 1, 0);
  for (size_t k = 0; k < n; ++k) {
    int64_t w = static_cast<int64_t>(DisplayWidth(words[k]));
    prefix[k + 1] = prefix[k] + w;
    limit = std::max(limit, static_cast<size_t>(w));
  }
  const int64_t lim = static_cast<int64_t>(limit);
  // width of words i..j (inclusive) on one line
  auto length = [&](size_t i, size_t j) { return prefix[j + 1] - prefix[i] + static_cast<int64_t>(j - i); };
  constexpr int64_t kPenalty = 100000;  // added for a line longer than the limit
  // Bounds the break points tried per word so that the work stays linear even when one huge
  // word lifts the limit far above the usual width; ordinary cells never reach it.
  constexpr size_t kMaxCandidates = 1024;
  std::vector<int64_t> cost(n, std::numeric_limits<int64_t>::max());
  std::vector<size_t> next_break(n, n);
  for (size_t i = n; i-- > 0;) {
    if (length(i, n - 1) <= lim) {
      cost[i] = 0;
      next_break[i] = n;
      continue;
    }
    for (size_t j = i + 1; j < n && j - i <= kMaxCandidates; ++j) {
      int64_t len = length(i, j - 1);
      int64_t d = lim - len;
      int64_t c = d * d;
      if (len > lim) {
        c += kPenalty;
        // every later break makes this line longer still: nothing better can follow
        if (c >= cost[i]) break;
      }
      c += cost[j];
      if (c < cost[i]) {
        cost[i] = c;
        next_break[i] = j;
      }
    }
  }
  std::vector<std::string> lines;
  for (size_t i = 0; i < n;) {
    size_t end = next_break[i];
    std::string line;
    for (size_t k = i; k < end; ++k) {
      if (k > i) line += ' ';
      line += words[k];
    }
    lines.push_back(std::move(line));
    i = end;
  }
  return lines;
}

void DrawTable(std::ostream& out, const std::vector<std::string>& header,
               const std::vector<std::vector<std::string>>& rows, size_t max_width) {
  const size_t columns = header.size();
  if (columns == 0) return;
  std::vector<size_t> widths(columns, 0);

  std::vector<std::vector<std::string>> header_lines(columns);
  for (size_t c = 0; c < columns; ++c) {
    header_lines[c] = base::Split(TrimUnicodeSpace(header[c]), "\n");
    for (const auto& line : header_lines[c]) widths[c] = std::max(widths[c], DisplayWidth(line));
  }

  // cell_lines[r][c]: the physical lines of a row cell
  std::vector<std::vector<std::vector<std::string>>> cell_lines(rows.size());
  for (size_t r = 0; r < rows.size(); ++r) {
    cell_lines[r].resize(columns);
    for (size_t c = 0; c < columns; ++c) {
      std::string_view cell = c < rows[r].size() ? std::string_view(rows[r][c]) : "";
      size_t width = 0;
      cell_lines[r][c] = CellLines(TrimUnicodeSpace(cell), max_width, width);
      widths[c] = std::max(widths[c], width);
    }
  }

  // Every line: the left border (a blank), then per column a blank of padding, the cell, a
  // blank of padding and the column separator (a blank), the last one serving as the right
  // border.
  auto draw = [&](const std::vector<std::vector<std::string>>& cells) {
    size_t height = 0;
    for (const auto& lines : cells) height = std::max(height, lines.size());
    for (size_t k = 0; k < height; ++k) {
      std::string line = " ";
      for (size_t c = 0; c < columns; ++c) {
        line += ' ';
        line += PadRight(k < cells[c].size() ? std::string_view(cells[c][k]) : "", widths[c]);
        line += "  ";
      }
      line += '\n';
      out << line;
    }
  };
  draw(header_lines);
  for (const auto& row : cell_lines) draw(row);
}

}  // namespace addon::output
