// JSON text in the form Go's encoding/json writes it, over nlohmann::basic_json values whose
// objects keep their keys in insertion order (a record's declared field order) and find a key
// in constant time whatever their size (codec/ordered_map.h).
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/error.h"
#include "codec/limits.h"
#include "codec/ordered_map.h"

namespace addon::codec {

using Json = nlohmann::basic_json<OrderedMap>;

// Compact text: no blanks, "<", ">", "&" escaped as \u003c, \u003e, \u0026, U+2028/U+2029
// escaped, invalid UTF-8 bytes as \ufffd, floats in Go's shortest form, no trailing newline.
// Fails on NaN and infinities ("json: unsupported value: NaN").
base::Result<std::string> EncodeJSON(const Json& value);
// Like EncodeJSON, then indented: each element on its own line starting with prefix followed by
// one indent per level; empty objects and arrays stay "{}" and "[]".
base::Result<std::string> EncodeJSONIndent(const Json& value, std::string_view prefix, std::string_view indent);
// Re-indents raw JSON text without decoding it (json.Indent): strings and numbers are copied as
// they are (invalid UTF-8 too), white space after the value is kept. Fails on text that is not
// valid JSON (with the errors and limits of ParseJSON).
base::Result<std::string> IndentJSON(std::string_view raw, std::string_view prefix, std::string_view indent);
// Parses JSON text. Errors read "invalid JSON at line L, column C: <problem>" (C counts bytes
// of the input); no exception leaves this function, whatever the input. Values nested deeper
// than kMaxJSONDepth levels are refused ("exceeded max depth 10000"), so that no later walk
// over a decoded value can run out of stack. The writers above never recurse. A number longer
// than kMaxNumberLength characters is refused ("number exceeds the limit of 4096 characters")
// before it is converted, and a text larger than kMaxJSONInputBytes before it is read
// ("invalid JSON: input of N bytes is larger than the limit of M bytes").
// As in Go's decoder, each byte of a string that is not part of valid UTF-8 (surrogates
// encoded in UTF-8 included) reads as U+FFFD, an escaped surrogate that is not half of a pair
// reads as U+FFFD, a key repeated in an object keeps its first place and takes its last value,
// and "-0" reads as the float -0 (which writes back as "-0"). Objects of any size decode in
// linear time.
base::Result<Json> ParseJSON(std::string_view text);
// The same with another bound on the size of the text: for an API server's reply, whose size
// the transport has bounded already.
base::Result<Json> ParseJSON(std::string_view text, size_t max_bytes);

// Go's name for the kind of a JSON value in its decoding errors ("json: cannot unmarshal object
// into ..."): "object", "array", "string", "bool", "number" or "null".
std::string_view GoKindName(const Json& value);

}  // namespace addon::codec
