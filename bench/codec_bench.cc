// Throughput of the JSON and YAML codecs on inputs of the size a large cluster listing or a big
// values file reaches: a 10 MB JSON list of 10,000 objects and a 5 MB YAML document.
#include <benchmark/benchmark.h>

#include <string>

#include "codec/json.h"
#include "codec/yaml.h"

namespace {

using addon::codec::Json;

// A list of 10,000 objects of about 1 KB each, shaped like API resources.
const std::string& JSONList() {
  // The lambda runs at the first call only and the static keeps its result, so the JSON benchmarks
  // share one string. Callers fetch it before their timed loop, which keeps the building out of
  // the measurement.
  static const std::string text = [] {
    std::string out = "[";
    for (int i = 0; i < 10000; ++i) {
      // JSON allows no trailing comma, so the separator goes before each object but the first.
      if (i > 0) out += ",";
      std::string n = std::to_string(i);
      // The index is pasted in as text: for i = 25 the object gets version "v1.25.0", replicas 25
      // and ratio 0.25. The raw strings keep the backslashes before the inner quotes, so the note
      // carries real JSON escapes.
      out += R"({"apiVersion":"addons.example.dev/v1alpha1","kind":"AddonRelease","metadata":{"name":"release-)" + n +
             R"(","namespace":"public","labels":{"app":"addon-)" + n +
             R"(","tier":"backend"},"annotations":{"note":"<generated> & \"quoted\" text"}},"spec":{"version":"v1.)" +
             n + R"(.0","replicas":)" + n + R"(,"ratio":0.)" + n +
             R"(,"enabled":true,"ports":[80,443,8080],"description":")" + std::string(600, 'x') +
             R"("},"status":{"ready":false,"conditions":[]}})";
    }
    out += "]";
    return out;
  }();
  return text;
}

// About 5 MB of block YAML: nested mappings, sequences, quoted and block scalars.
const std::string& YAMLDocument() {
  static const std::string text = [] {
    std::string out = "items:\n";
    int i = 0;
    // The size is tested before an item is added, so the text stops at a whole item, at 5,242,880
    // bytes or up to one item more.
    while (out.size() < (5u << 20)) {
      std::string n = std::to_string(i++);
      // Indentation matters here: the script lines sit deeper than their key, which keeps them
      // inside the block scalar. The quotes make "1.20" a string instead of a number.
      out += "  - name: item-" + n +
             "\n"
             "    enabled: yes\n"
             "    count: " +
             n +
             "\n"
             "    ratio: 0." +
             n +
             "\n"
             "    version: \"1.20\"\n"
             "    labels:\n"
             "      app: web\n"
             "      tier: 'frontend'\n"
             "    ports: [80, 443]\n"
             "    script: |\n"
             "      echo starting " +
             n +
             "\n"
             "      run --flag=value\n"
             "    description: a plain sentence of text that runs on for a while to fill the line\n";
    }
    return out;
  }();
  return text;
}

void BM_ParseJSONList(benchmark::State& state) {
  const std::string& text = JSONList();
  for (auto _ : state) {
    auto value = addon::codec::ParseJSON(text);
    if (!value) state.SkipWithError(value.error().Text().c_str());
    // Keeps the compiler from dropping the unused result. The result is local to the loop body, so
    // freeing it counts in the time too.
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseJSONList)->Unit(benchmark::kMillisecond);

void BM_EncodeJSONList(benchmark::State& state) {
  // Parsed once, outside the timing. A failure has to return here, because the loop dereferences
  // value.
  auto value = addon::codec::ParseJSON(JSONList());
  if (!value) {
    state.SkipWithError(value.error().Text().c_str());
    return;
  }
  for (auto _ : state) {
    auto text = addon::codec::EncodeJSON(*value);
    if (!text) state.SkipWithError(text.error().Text().c_str());
    benchmark::DoNotOptimize(text);
  }
  // The rate counts the bytes of the source list, not of the encoded output, so it compares
  // directly with BM_ParseJSONList.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(JSONList().size()));
}
BENCHMARK(BM_EncodeJSONList)->Unit(benchmark::kMillisecond);

void BM_ParseYAML(benchmark::State& state) {
  const std::string& text = YAMLDocument();
  for (auto _ : state) {
    auto docs = addon::codec::yaml::ParseDocuments(text);
    if (!docs) state.SkipWithError(docs.error().Text().c_str());
    benchmark::DoNotOptimize(docs);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseYAML)->Unit(benchmark::kMillisecond);

void BM_YAMLToJSON(benchmark::State& state) {
  const std::string& text = YAMLDocument();
  for (auto _ : state) {
    auto value = addon::codec::yaml::YAMLToJSON(text, true);
    if (!value) state.SkipWithError(value.error().Text().c_str());
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_YAMLToJSON)->Unit(benchmark::kMillisecond);

void BM_EmitYAMLList(benchmark::State& state) {
  auto value = addon::codec::ParseJSON(JSONList());
  if (!value) {
    state.SkipWithError(value.error().Text().c_str());
    return;
  }
  for (auto _ : state) {
    // No byte count is set for this benchmark, so it reports time but no throughput.
    auto text = addon::codec::yaml::Emit(*value, addon::codec::yaml::KubeStyle());
    if (!text) state.SkipWithError(text.error().Text().c_str());
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_EmitYAMLList)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
