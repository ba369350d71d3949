// What an update of an installed add-on changes, as a unified diff of YAML texts: the values
// in use against the new values, or the release filter in use against the new one.
#pragma once

#include <string>

#include "client/plans.h"
#include "codec/json.h"

namespace addon::quibctl {

// A value as the values files of this program are written: block YAML, two blanks of
// indentation, keys sorted. Null (no values) is the empty text.
std::string ValuesYAML(const codec::Json& value);

// The diff of a prepared update ("--- "/"+++ " headers naming both sides, hunks with three
// lines of context), or one line saying that nothing differs.
std::string UpdateDiff(const client::AddonUpdatePlan& plan);

}  // namespace addon::quibctl
