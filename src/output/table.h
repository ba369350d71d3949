// A plain, rule-free table: a header line and one line per row (more where a cell wraps),
// columns aligned on the left and separated by blanks only, laid out like the Go tablewriter
// with left and right borders on, a blank column separator and no lines. Row cells longer
// than the column limit wrap at word boundaries with the same minimum-raggedness choice of
// breaks; widths are display widths (wide East Asian characters count two, combining marks
// and colour sequences nothing).
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace addon::output {

inline constexpr size_t kTableColumnWidth = 82;

// Width of text on a terminal.
size_t DisplayWidth(std::string_view text);

// Word-wraps one paragraph to limit columns (raised to the widest word): the words are the
// pieces between single blanks, and the breaks minimise the sum of the squared gaps at the
// line ends.
std::vector<std::string> WrapText(std::string_view paragraph, size_t limit);

// Draws the table. Cells are trimmed of surrounding white space; header cells are printed as
// given, row cells wrap at max_width. Rows may be shorter than the header (missing cells are
// empty); cells beyond the header are not drawn. Nothing is written without columns.
void DrawTable(std::ostream& out, const std::vector<std::string>& header,
               const std::vector<std::vector<std::string>>& rows, size_t max_width = kTableColumnWidth);

}  // namespace addon::output
