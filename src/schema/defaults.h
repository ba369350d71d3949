// The default-values walk: from a configuration schema, the starting values file a user can
// edit: every value that has a default, every object needed to hold one and every required
// field, written as commented-out YAML.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "schema/structural.h"

namespace addon::schema {

// Fills the defaults of node s into x, in place. x null or s absent: nothing happens.
void SchemaDefault(Json& x, const Structural* s);
// Whether anything below s will receive a value from the walk.
bool createDefault(const Structural& s);
bool isNonNullableNull(const Json& value, const Structural* s);
bool shouldSkipNullableObject(const Structural* s);
Json deepCopyJSONValue(const Json& value);

// Output shaping: ": {}" of a key without value becomes ":", and every line is commented out.
std::string removeEmptyMaps(std::string_view text);
std::string commentDefaultValues(std::string_view text);

// The commented default values of a schema given as a YAML (or JSON) document; empty output
// for an empty document or a root without properties.
base::Result<std::string> DefaultValues(std::string_view schema_document);
// The same for a schema already decoded.
base::Result<std::string> DefaultValuesOf(const Json& schema);

}  // namespace addon::schema
