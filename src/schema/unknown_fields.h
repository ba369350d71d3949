// The keys of a value that its schema does not declare: what the API server prunes from a
// custom resource and reports with the warning "unknown field \"<path>\"".
#pragma once

#include <string>
#include <vector>

#include "schema/structural.h"

namespace addon::schema {

// The paths of the undeclared keys of value under schema s, as the server writes them: keys
// joined with ".", list elements as "[i]", starting at the value's top-level keys
// ("image.tag", "ports[1].name"). A key is undeclared where its object's node has no property
// of that name and no additional-properties schema. Nothing below a node with
// x-kubernetes-preserve-unknown-fields is reported except under the properties it declares;
// additionalProperties: true allows any key and content. Keys under additionalProperties:
// false are left out: the validator names each of them as a forbidden property. Object keys are
// visited in sorted order, list elements in order.
std::vector<std::string> UnknownFieldPaths(const Json& value, const Structural& s);

// The server's warning text for one path: unknown field "<path>".
std::string UnknownFieldText(const std::string& path);

}  // namespace addon::schema
