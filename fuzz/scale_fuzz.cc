// Wide, deep and long inputs built from a small fuzzed fragment, for the cost of size: work
// that grows faster than the input (quadratic duplicate checks, re-scanning, copying per level)
// shows as a slow input (libFuzzer's -timeout) long before a user's large file or a server's
// large list would reveal it.
//
// Input: one byte choosing the shape, two bytes for the count (up to 65535 copies), then the
// fragment that is repeated.
#include <algorithm>
#include <cstdint>
#include <functional>

#include "apis/v1alpha1.h"
#include "codec/json.h"
#include "codec/yaml.h"
#include "fuzz_util.h"
#include "kube/kubeconfig.h"
#include "kube/merge_patch.h"
#include "schema/defaults.h"
#include "schema/fields.h"
#include "schema/unknown_fields.h"
#include "schema/validate.h"

namespace yaml = addon::codec::yaml;

namespace {

// Keeps a built text below two megabytes: size, not memory, is what is being tested, and the
// largest input must stay well inside the run's time-out on a busy machine (a kubeconfig of
// 40,000 clusters takes about 8 s instrumented, in time linear in its size).
constexpr size_t kMaxBuilt = size_t{2} << 20;

std::string Repeat(size_t count, const std::function<void(std::string&, size_t)>& piece, std::string_view open = {},
                   std::string_view close = {}) {
  std::string out(open);
  for (size_t i = 0; i < count && out.size() < kMaxBuilt; ++i) piece(out, i);
  out += close;
  return out;
}

void ReadYAML(const std::string& text) {
  auto docs = yaml::ParseDocuments(text);
  if (!docs) return;
  for (const yaml::Node& doc : *docs) {
    (void)yaml::NodeToJSON(doc, yaml::Mode::kKube, true);
    (void)yaml::NodeToJSON(doc, yaml::Mode::kConfig, true);
  }
}

void ReadJSON(const std::string& text) {
  auto value = addon::codec::ParseJSON(text);
  if (!value) return;
  (void)addon::codec::EncodeJSON(*value);
  (void)yaml::Emit(*value, yaml::KubeStyle());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest = addon::fuzz::AsText(data, size);
  uint8_t shape = addon::fuzz::TakeByte(rest);
  size_t count = addon::fuzz::TakeByte(rest);
  count = count << 8 | addon::fuzz::TakeByte(rest);
  std::string fragment(rest);

  switch (shape % 11) {
    case 0:  // one object with many keys
      ReadJSON(Repeat(
          count, [&](std::string& o, size_t i) { o += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + fragment; },
          "{", "}"));
      break;
    case 1:  // one array with many elements
      ReadJSON(Repeat(
          count, [&](std::string& o, size_t i) { o += (i ? "," : "") + fragment; }, "[", "]"));
      break;
    case 2:  // a mapping with many keys, the fragment as every value (and perhaps more keys)
      ReadYAML(Repeat(count, [&](std::string& o, size_t i) { o += "k" + std::to_string(i) + ": " + fragment + "\n"; }));
      break;
    case 3:  // a sequence with many items
      ReadYAML(Repeat(count, [&](std::string& o, size_t) { o += "- " + fragment + "\n"; }));
      break;
    case 4: {  // deep nesting around the fragment
      std::string open = Repeat(count, [&](std::string& o, size_t) { o += '['; });
      std::string close(open.size(), ']');
      ReadJSON(open + fragment + close);
      ReadYAML(open + fragment + close);
      break;
    }
    case 5:  // one long scalar
      ReadYAML("key: " + Repeat(count, [&](std::string& o, size_t) { o += fragment; }) + "\n");
      ReadJSON("\"" + Repeat(count, [&](std::string& o, size_t) { o += fragment; }) + "\"");
      break;
    case 6:  // many anchors and aliases
      ReadYAML(Repeat(count, [&](std::string& o, size_t i) {
        o += "a" + std::to_string(i) + ": &x" + std::to_string(i) + " " + fragment + "\nb" + std::to_string(i) +
             ": *x" + std::to_string(i / 2) + "\n";
      }));
      break;
    case 7: {  // a kubeconfig with many clusters and contexts (each costs far more than a byte)
      count = std::min<size_t>(count, 10000);
      std::string text = Repeat(
          count,
          [&](std::string& o, size_t i) {
            std::string n = std::to_string(i);
            o += "- name: c" + n + "\n  cluster:\n    server: https://h" + n + fragment + "\n";
          },
          "clusters:\n");
      text += Repeat(
          count,
          [&](std::string& o, size_t i) {
            std::string n = std::to_string(i);
            o += "- name: c" + n + "\n  context:\n    cluster: c" + n + "\n    user: u" + n + "\n";
          },
          "contexts:\n");
      auto config = addon::kube::LoadKubeconfig(text);
      if (config) (void)addon::kube::WriteKubeconfig(*config);
      break;
    }
    case 8: {  // a list answer with many items
      auto list = addon::codec::ParseJSON(Repeat(
          count,
          [&](std::string& o, size_t i) {
            o += (i ? "," : "") + std::string(R"({"metadata":{"name":"r)") + std::to_string(i) + R"("},"spec":)" +
                 fragment + "}";
          },
          R"({"kind":"AddonReleaseList","items":[)", "]}"));
      if (list) {
        addon::apis::v1alpha1::AddonReleaseList records;
        if (!FromJSON(*list, records)) (void)ToJSON(records);
      }
      break;
    }
    case 9: {  // a record whose spec has many keys it does not know, kept and written back
      auto object = addon::codec::ParseJSON(Repeat(
          count, [&](std::string& o, size_t i) { o += ",\"k" + std::to_string(i) + "\":" + fragment; },
          R"({"kind":"Addon","metadata":{"name":"a"},"spec":{"description":"d")", "}}"));
      if (object) {
        addon::apis::v1alpha1::Addon addon;
        if (!FromJSON(*object, addon)) (void)ToJSON(addon);
        (void)addon::kube::ApplyMergePatch(*object, *object);
      }
      break;
    }
    case 10: {  // a schema with many properties, and values with as many keys, checked
      auto schema = addon::codec::ParseJSON(Repeat(
          count,
          [&](std::string& o, size_t i) {
            o += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":{\"type\":\"string\",\"default\":" + fragment + "}";
          },
          R"({"type":"object","required":["k1","k2"],"properties":{)", "}}"));
      auto values = addon::codec::ParseJSON(Repeat(
          count, [&](std::string& o, size_t i) { o += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + fragment; },
          "{", "}"));
      if (schema && values) {
        (void)addon::schema::ValidateValue(*schema, *values);
        if (auto structural = addon::schema::NewStructural(*schema)) {
          (void)addon::schema::UnknownFieldPaths(*values, *structural);
        }
        (void)addon::schema::DefaultValuesOf(*schema);
        (void)addon::schema::Fields(*schema);
      }
      break;
    }
  }
  return 0;
}
