// Text helpers of the output: the default text form of a value, and the small functions that
// help templates call.
#pragma once

#include <string>
#include <string_view>

#include "codec/json.h"

namespace addon::output {

// A value as Go's %v prints it: text unchanged, true/false, decimal integers, floats in the
// shortest %g form, null as "<nil>", lists as "[a b]", objects as "map[k:v ...]" with sorted
// keys.
std::string ValueText(const codec::Json& value);

// Whether a code point is white space in Unicode's sense (Go's unicode.IsSpace).
bool IsUnicodeSpace(uint32_t rune);
// Text without leading and trailing Unicode white space.
std::string_view TrimUnicodeSpace(std::string_view text);

// Template functions.
// text padded with blanks on the right to width characters (code points); longer text is
// returned unchanged.
std::string Rpad(std::string_view text, int width);
// text without trailing Unicode white space.
std::string TrimRightSpace(std::string_view text);
bool BeginsWith(std::string_view text, std::string_view prefix);

}  // namespace addon::output
