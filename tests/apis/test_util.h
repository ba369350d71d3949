// Helpers shared by the apis tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "codec/json.h"

namespace addon::apis::testing {

// Parses JSON text keeping key order (fixtures are written in the order we expect).
inline codec::Json J(const std::string& text) { return codec::Json::parse(text); }

// Compact text with keys in their stored order, so that order mistakes show in diffs.
inline std::string Text(const codec::Json& j) { return j.dump(); }

}  // namespace addon::apis::testing
