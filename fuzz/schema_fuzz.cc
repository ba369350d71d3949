// Configuration schemas from the cluster and values from the user: the validator, the
// structural form and the defaulting walk, and the commented default values of a schema.
//
// Input: the schema as JSON, a NUL byte, the values as JSON.
#include <cstdint>

#include "codec/json.h"
#include "fuzz_util.h"
#include "schema/defaults.h"
#include "schema/structural.h"
#include "schema/validate.h"

namespace schema = addon::schema;
using addon::codec::Json;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto [schema_text, values_text] = addon::fuzz::SplitOnce(addon::fuzz::AsText(data, size), std::string_view("\0", 1));
  auto schema_json = addon::codec::ParseJSON(schema_text);
  if (!schema_json) return 0;

  // The default values of the schema, from the decoded value and from the text (YAML reader).
  (void)schema::DefaultValuesOf(*schema_json);
  (void)schema::DefaultValues(schema_text);

  (void)schema::ValidateAgainstSchema(values_text, *schema_json);
  auto values = addon::codec::ParseJSON(values_text);
  if (!values) return 0;
  std::vector<schema::FieldError> errors = schema::ValidateValue(*schema_json, *values);
  (void)schema::AggregateText(errors);

  auto structural = schema::NewStructural(*schema_json);
  if (structural) {
    Json defaulted = schema::deepCopyJSONValue(*values);
    addon::fuzz::Require(addon::fuzz::SameTree(defaulted, *values), "deepCopyJSONValue changed the value");
    schema::SchemaDefault(defaulted, &*structural);
    (void)schema::createDefault(*structural);
  }
  return 0;
}
