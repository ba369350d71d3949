// Decoding and encoding typed records: what a list command does with a large catalogue. A list
// of 2,000 AddonReleases of about 700 bytes each, decoded from parsed JSON into the typed list
// and written back.
#include <benchmark/benchmark.h>

#include <string>

#include "apis/v1alpha1.h"
#include "codec/json.h"

namespace {

using addon::codec::Json;

const Json& ReleaseList() {
  // Built and parsed once, at the first call. Both benchmarks ask for it before their timed loop,
  // so the JSON parsing is not part of either result.
  static const Json list = [] {
    std::string text =
        R"({"apiVersion":"addons.example.dev/v1alpha1","kind":"AddonReleaseList","metadata":{},"items":[)";
    for (int i = 0; i < 2000; ++i) {
      if (i > 0) text += ",";
      const std::string n = std::to_string(i);
      // For i = 7 this gives the name "addon-7-1.0.7", version "1.0.7" and package
      // "addon-7.example.dev". The resourceVersion is quoted, so it is a string, while generation
      // is a number.
      text += R"({"apiVersion":"addons.example.dev/v1alpha1","kind":"AddonRelease","metadata":{"name":"addon-)" + n +
              R"(-1.0.)" + n + R"(","namespace":"public","uid":"0d5e9a52-1c3f-4c55-9a7e-)" + n +
              R"(","resourceVersion":")" + n + R"(","generation":3,"creationTimestamp":"2026-01-02T03:04:05Z",)" +
              R"("labels":{"addon.example.dev/name":"addon-)" + n + R"(","tier":"platform"},)" +
              R"("annotations":{"note":"generated for the benchmark"}},)" + R"("spec":{"addonRef":{"name":"addon-)" +
              n + R"(","namespace":"public"},"version":"1.0.)" + n + R"(","package":{"refName":"addon-)" + n +
              R"(.example.dev","version":"1.0.)" + n +
              R"("},"kubernetesVersionConstraints":">=1.30","dependsOn":[{"addonRef":{"name":"base"}}]}})";
    }
    text += "]}";
    auto parsed = addon::codec::ParseJSON(text);
    // There is no benchmark state here to report an error to, so a failed parse yields a default
    // Json.
    return parsed ? *parsed : Json();
  }();
  return list;
}

void BM_DecodeReleaseList(benchmark::State& state) {
  const Json& json = ReleaseList();
  for (auto _ : state) {
    // A new list for each iteration, so decoding starts from an empty record; building and freeing
    // the list are timed as well.
    addon::apis::v1alpha1::AddonReleaseList list;
    addon::base::Error err = FromJSON(json, list);
    if (err) state.SkipWithError(err.Text().c_str());
    benchmark::DoNotOptimize(list);
  }
  // The factor must match the number of items ReleaseList generates, or the records per second
  // come out wrong.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 2000);
}
BENCHMARK(BM_DecodeReleaseList)->Unit(benchmark::kMillisecond);

void BM_EncodeReleaseList(benchmark::State& state) {
  addon::apis::v1alpha1::AddonReleaseList list;
  // Decoded once before the loop, so only ToJSON and the freeing of its result are timed.
  addon::base::Error err = FromJSON(ReleaseList(), list);
  if (err) state.SkipWithError(err.Text().c_str());
  for (auto _ : state) {
    Json json = ToJSON(list);
    benchmark::DoNotOptimize(json);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 2000);
}
BENCHMARK(BM_EncodeReleaseList)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
