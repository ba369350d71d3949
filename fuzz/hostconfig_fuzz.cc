// The host tool's configuration files: its own configuration (contexts, current contexts,
// options) and the shared configuration, a main file and a next-generation file merged and
// decoded.
//
// Input: the main file, then a line holding only "#---#", then the next-generation file.
#include <cstdint>

#include "codec/yaml.h"
#include "fuzz_util.h"
#include "hostconfig/client_config.h"
#include "hostconfig/shared_config.h"

namespace hostconfig = addon::hostconfig;
namespace yaml = addon::codec::yaml;

namespace {

// The first document of a file as the loader reads it; no document decodes like an empty mapping.
yaml::Node FirstOrEmpty(std::string_view text, bool& ok) {
  auto docs = yaml::ParseDocuments(text);
  ok = docs.has_value();
  if (!docs || docs->empty()) {
    yaml::Node empty;
    empty.kind = yaml::NodeKind::kMapping;
    return empty;
  }
  return std::move(docs->front());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto [main_text, next_gen_text] = addon::fuzz::SplitOnce(addon::fuzz::AsText(data, size), "\n#---#\n");

  auto config = hostconfig::ParseClientConfig(std::string(main_text));
  if (config) {
    for (const char* type : {hostconfig::kContextTypeKubernetes, hostconfig::kContextTypeMervane}) {
      (void)config->GetActiveContext(type);
    }
    for (const auto& [_, name] : config->current_context) (void)config->GetContext(name);
  }

  bool main_ok = false, next_gen_ok = false;
  yaml::Node main = FirstOrEmpty(main_text, main_ok);
  yaml::Node next_gen = FirstOrEmpty(next_gen_text, next_gen_ok);
  if (main_ok) (void)hostconfig::DecodeSharedClientConfig(main);
  if (main_ok && next_gen_ok) {
    yaml::Node merged = hostconfig::MergeConfigNodes(main, next_gen);
    (void)hostconfig::DecodeSharedClientConfig(merged);
  }
  return 0;
}
