// Base64 as Go's encoding/base64 writes and reads it: the standard alphabet (StdEncoding, used
// for []byte in JSON, kubeconfig *-data fields, Secret data, YAML !!binary, Basic auth) and the
// URL and file name safe alphabet (URLEncoding), both with '=' padding.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace addon::base {

enum class Base64Alphabet {
  kStandard,  // A-Z a-z 0-9 + /
  kURL,       // A-Z a-z 0-9 - _
};

std::string Base64Encode(std::string_view data, Base64Alphabet alphabet = Base64Alphabet::kStandard);

// Decodes padded base64 as Go's DecodeString does: line breaks (\r, \n) are skipped anywhere;
// a character outside the alphabet, misplaced or missing padding, a short last group or
// anything after the padding fails with "illegal base64 data at input byte N", N being the
// offset Go reports.
Result<std::string> Base64Decode(std::string_view text, Base64Alphabet alphabet = Base64Alphabet::kStandard);

}  // namespace addon::base
