// A user's values file turned into the JSON value of an AddonConfig (YAML, duplicate keys
// refused, a mapping required). What it accepts is an object that encodes as JSON.
#include <cstdint>

#include "client/values.h"
#include "codec/json.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  addon::fuzz::MemFile file(addon::fuzz::AsText(data, size));
  auto value = addon::client::composeAddonConfigJSON(file.path());
  if (!value) return 0;
  if (!value->is_object()) addon::fuzz::Violated("values accepted that are not a mapping", addon::fuzz::Show(*value));
  addon::fuzz::Require(addon::codec::EncodeJSON(*value).has_value(), "accepted values do not encode");
  return 0;
}
