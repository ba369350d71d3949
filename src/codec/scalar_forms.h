// The scalar forms of Go's strconv and of the Go YAML libraries that resolving a plain YAML
// scalar needs: base-0 integers, decimal floats, timestamps and YAML 1.1 base-60 numbers.
#pragma once

#include <cstdint>
#include <string_view>

namespace addon::codec {

// A digit's value in bases up to 36 ('0'-'9', then 'a'/'A' for 10 ...); 99 for anything else.
int DigitValue(char c);

// strconv.ParseUint(s, 0, 64) without underscores: "0x", "0o", "0b" and a leading "0" choose
// the base. range_error reports overflow.
bool ParseUintBase0(std::string_view s, uint64_t& out, bool& range_error);
// strconv.ParseInt(s, 0, 64) without underscores.
bool ParseIntBase0(std::string_view s, int64_t& out);

// ^[-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?$
bool IsYAMLStyleFloat(std::string_view s);
// strconv.ParseFloat(s, 64) for text already known to be a decimal float: overflow fails,
// underflow gives the nearest value.
bool ParseDecimalFloat(std::string_view s, double& out);

// The layouts yaml.v2 and yaml.v3 accept as timestamps, with Go's time.Parse rules:
// "2006-1-2T15:4:5.999999999Z07:00" (also with "t"), "2006-1-2 15:4:5.999999999", "2006-1-2".
// Only for deciding that a text is not a plain string.
bool IsTimestamp(std::string_view s);
// YAML 1.1 sexagesimal numbers: [-+]?[0-9][0-9_]*(:[0-5]?[0-9])+(\.[0-9_]*)?
bool IsBase60Float(std::string_view s);

}  // namespace addon::codec
