// YAML reading in both resolution modes: the node tree of every document, its JSON value in
// kube mode (strict and lenient) and config mode, and the first-document decoders of values
// files and kubeconfig files. Nothing may crash, hang or leak, whatever the text.
#include <cstdint>

#include "codec/yaml.h"
#include "fuzz_util.h"

namespace yaml = addon::codec::yaml;

namespace {

void VisitScalars(const yaml::Node& node, int depth) {
  if (depth > yaml::kMaxDepth + 1) addon::fuzz::Violated("node tree deeper than the parser's limit");
  if (node.kind == yaml::NodeKind::kScalar) {
    (void)yaml::PlainIsNonString(node.value);
    return;
  }
  for (const yaml::Node& item : node.items) VisitScalars(item, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = addon::fuzz::AsText(data, size);
  yaml::ErrorPosition where;
  auto docs = yaml::ParseDocuments(text, &where);
  if (docs) {
    for (const yaml::Node& doc : *docs) {
      VisitScalars(doc, 0);
      (void)yaml::NodeToJSON(doc, yaml::Mode::kKube, true);
      (void)yaml::NodeToJSON(doc, yaml::Mode::kKube, false);
      (void)yaml::NodeToJSON(doc, yaml::Mode::kConfig, true);
    }
  }
  auto first = yaml::ParseFirstDocument(text);
  // A stream that parses whole also parses up to its first document.
  if (docs)
    addon::fuzz::Require(first.has_value(), "first document fails where the whole stream parses",
                         first ? "" : first.error().Text());
  (void)yaml::YAMLToJSON(text, true);
  (void)yaml::YAMLToJSON(text, false);
  return 0;
}
