// The YAML writer's round trip: a value read from YAML (either mode) or from JSON, written by
// the block emitter with fuzzed options and read back in the same mode, is the same tree.
// The emitter's quoting must make every string read back as a string, every number as the
// same number, whatever the characters.
//
// Input: one byte of options, then the document.
#include <cstdint>

#include "codec/json.h"
#include "codec/yaml.h"
#include "fuzz_util.h"

namespace yaml = addon::codec::yaml;
using addon::codec::Json;
using addon::fuzz::Show;

namespace {

// Reads text back as written by the emitter, in mode.
addon::base::Result<Json> ReadBack(const std::string& text, yaml::Mode mode) {
  auto doc = yaml::ParseFirstDocument(text);
  if (!doc) return addon::base::Fail(doc.error());
  if (!*doc) return Json();
  return yaml::NodeToJSON(**doc, mode, false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = addon::fuzz::AsText(data, size);
  uint8_t options_byte = addon::fuzz::TakeByte(text);

  yaml::EmitOptions options;
  options.indent = 2 + (options_byte & 3);  // 2 to 5
  options.sort_keys = options_byte & 4;
  options.indentless_sequences = options_byte & 8;
  options.line_width = (options_byte & 16) ? 80 : 0;
  options.v2_rules = options_byte & 32;
  if ((options_byte & 0xC0) == 0xC0) options = yaml::KubeStyle();

  // The source of the value: YAML in kube mode, YAML in config mode, or JSON text.
  yaml::Mode mode = yaml::Mode::kKube;
  Json value;
  switch ((options_byte >> 6) & 3) {
    case 0:
    case 3: {
      auto doc = yaml::ParseFirstDocument(text);
      if (!doc || !*doc) return 0;
      auto json = yaml::NodeToJSON(**doc, mode, false);
      if (!json) return 0;
      value = std::move(*json);
      break;
    }
    case 1: {
      mode = yaml::Mode::kConfig;
      auto doc = yaml::ParseFirstDocument(text);
      if (!doc || !*doc) return 0;
      auto json = yaml::NodeToJSON(**doc, mode, false);
      if (!json) return 0;
      value = std::move(*json);
      // NaN is not equal to itself; infinities and everything else must come back.
      if (addon::fuzz::HasNaN(value)) return 0;
      break;
    }
    case 2: {
      auto json = addon::codec::ParseJSON(text);
      if (!json) return 0;
      value = std::move(*json);
      break;
    }
  }

  auto emitted = yaml::Emit(value, options);
  if (!emitted) {
    // Only nesting beyond the limit may be refused.
    addon::fuzz::Require(emitted.error().Text().find("depth") != std::string::npos ||
                             emitted.error().Text().find("deep") != std::string::npos,
                         "the emitter refused a value", emitted.error().Text() + "\n" + Show(value));
    return 0;
  }
  auto back = ReadBack(*emitted, mode);
  if (!back)
    addon::fuzz::Violated("emitted YAML does not read back", back.error().Text() + "\n--- emitted:\n" + *emitted);
  if (!addon::fuzz::SameTree(value, *back)) {
    addon::fuzz::Violated(
        "emitted YAML reads back as a different value",
        "--- value:\n" + Show(value) + "\n--- emitted:\n" + *emitted + "--- read back:\n" + Show(*back));
  }

  // Several documents behind "---" read back as the same values.
  auto stream = yaml::EmitDocuments({value, value}, options);
  addon::fuzz::Require(stream.has_value(), "EmitDocuments refused what Emit wrote");
  auto docs = yaml::ParseDocuments(*stream);
  if (!docs) addon::fuzz::Violated("emitted document stream does not parse", docs.error().Text() + "\n" + *stream);
  addon::fuzz::Require(docs->size() == 2, "emitted document stream has the wrong number of documents", *stream);
  for (const yaml::Node& doc : *docs) {
    auto again = yaml::NodeToJSON(doc, mode, false);
    addon::fuzz::Require(again && addon::fuzz::SameTree(value, *again),
                         "a document of an emitted stream reads back differently", *stream);
  }
  return 0;
}
