// JSON reading and the Go-compatible writers. For any text the reader accepts:
//  - the compact encoding reads back as the same value and encodes to the same text again;
//  - the indented encoding reads back as the same value;
//  - re-indenting the raw text (json.Indent) succeeds exactly when reading does, and its
//    output reads back as the same value.
#include <cstdint>

#include "codec/json.h"
#include "fuzz_util.h"

using addon::codec::Json;
using addon::fuzz::Require;
using addon::fuzz::Show;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = addon::fuzz::AsText(data, size);
  auto value = addon::codec::ParseJSON(text);
  auto indented_raw = addon::codec::IndentJSON(text, ">", "\t");
  if (value.has_value() != indented_raw.has_value()) {
    addon::fuzz::Violated("IndentJSON and ParseJSON disagree on validity",
                          value ? indented_raw.error().Text() : value.error().Text());
  }
  if (!value) return 0;

  auto compact = addon::codec::EncodeJSON(*value);
  if (!compact) {
    // Only numbers JSON cannot hold (an exponent beyond the double range) may be refused.
    Require(compact.error().Text().find("unsupported value") != std::string::npos, "EncodeJSON failed",
            compact.error().Text());
    return 0;
  }
  auto again = addon::codec::ParseJSON(*compact);
  if (!again) addon::fuzz::Violated("encoded JSON does not read back", again.error().Text() + "\n" + *compact);
  if (!addon::fuzz::SameTree(*value, *again))
    addon::fuzz::Violated("encoded JSON reads back as a different value", Show(*value) + "\n--- encoded:\n" + *compact);
  auto compact_again = addon::codec::EncodeJSON(*again);
  if (!compact_again || *compact_again != *compact)
    addon::fuzz::Violated("encoding is not stable", *compact + "\n--- then:\n" + compact_again.value_or(""));

  auto pretty = addon::codec::EncodeJSONIndent(*value, "", "  ");
  Require(pretty.has_value(), "EncodeJSONIndent failed where EncodeJSON did not");
  auto pretty_back = addon::codec::ParseJSON(*pretty);
  if (!pretty_back || !addon::fuzz::SameTree(*value, *pretty_back))
    addon::fuzz::Violated("indented JSON reads back differently", *pretty);

  // The prefix goes after every newline: strip it to read the re-indented text back.
  std::string stripped;
  for (size_t i = 0; i < indented_raw->size(); ++i) {
    stripped += (*indented_raw)[i];
    if ((*indented_raw)[i] == '\n' && i + 1 < indented_raw->size() && (*indented_raw)[i + 1] == '>') ++i;
  }
  auto raw_back = addon::codec::ParseJSON(stripped);
  if (!raw_back || !addon::fuzz::SameTree(*value, *raw_back))
    addon::fuzz::Violated("re-indented JSON reads back differently", *indented_raw);
  return 0;
}
