// Regular expressions of schemas ("pattern", "patternProperties") and of string formats,
// matched in time proportional to the text's length times the pattern's size, without
// recursion over the text: patterns come from a cluster and texts from users' values files,
// and neither may crash or stall a command.
#pragma once

#include <string>

#include "base/error.h"

namespace addon::schema {

// Limits of a pattern, those of the API server's regexp dialect: a repeat count above 1000
// (also as the product of nested counts), groups nested deeper than 1000, or an expansion of
// counted repeats beyond kMaxPatternSize units are refused.
inline constexpr int kMaxRepeatCount = 1000;
inline constexpr int kMaxPatternNesting = 1000;
inline constexpr long kMaxPatternSize = 100000;

// Whether pattern matches anywhere in text, read in the server's dialect (Go's regexp, which
// is RE2's). Invalid or oversized patterns fail with the reason in Go's words
// ("invalid repeat count: `{1001}`", "expression nests too deeply", ...).
base::Result<bool> SearchPattern(const std::string& pattern, const std::string& text);

// Whether a pattern built into the program matches the whole text.
bool FullMatch(const char* pattern, const std::string& text);

}  // namespace addon::schema
