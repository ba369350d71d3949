// The cost per key of every path that looks keys up in one large JSON object, at 10,000 and
// 200,000 keys: parsing, a values file, the typed records' unknown keys, the schema check, the
// unknown-field walk, default values, the flat field list, merge patches and the sorted YAML of
// a values diff. A path that searches an object key by key shows as a cost per key that grows
// twentyfold from the first size to the second; a path that stays flat costs the same per key.
#include <benchmark/benchmark.h>

#include <string>

#include "apis/v1alpha1.h"
#include "codec/json.h"
#include "codec/yaml.h"
#include "kube/merge_patch.h"
#include "schema/defaults.h"
#include "schema/fields.h"
#include "schema/structural.h"
#include "schema/unknown_fields.h"
#include "schema/validate.h"

namespace {

using addon::codec::Json;

std::string KeyName(int64_t i) { return "app.example.com/key-" + std::to_string(i); }

// {"app.example.com/key-0": "value", ...}
Json FlatObject(int64_t keys) {
  Json object = Json::object();
  for (int64_t i = 0; i < keys; ++i) object[KeyName(i)] = "value";
  return object;
}

// A schema of an object with one string property per key, each with a default, all required.
Json WideSchema(int64_t keys) {
  Json properties = Json::object();
  Json required = Json::array();
  for (int64_t i = 0; i < keys; ++i) {
    properties[KeyName(i)] = Json{{"type", "string"}, {"default", "value"}};
    required.push_back(KeyName(i));
  }
  return Json{{"type", "object"}, {"properties", std::move(properties)}, {"required", std::move(required)}};
}

void PerKey(benchmark::State& state) {
  state.counters["per_key"] = benchmark::Counter(static_cast<double>(state.iterations() * state.range(0)),
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void Fail(benchmark::State& state, const addon::base::Error& err) { state.SkipWithError(err.Text().c_str()); }

void BM_ParseJSONObject(benchmark::State& state) {
  const std::string text = *addon::codec::EncodeJSON(FlatObject(state.range(0)));
  for (auto _ : state) {
    auto value = addon::codec::ParseJSON(text);
    if (!value) Fail(state, value.error());
    benchmark::DoNotOptimize(value);
  }
  PerKey(state);
}

// What a values file goes through: strict YAML reading, then once through JSON text.
void BM_ValuesFile(benchmark::State& state) {
  std::string text;
  for (int64_t i = 0; i < state.range(0); ++i) text += KeyName(i) + ": value\n";
  for (auto _ : state) {
    auto value = addon::codec::yaml::YAMLToJSON(text, true);
    if (!value) return Fail(state, value.error());
    auto again = addon::codec::ParseJSON(*addon::codec::EncodeJSON(*value));
    if (!again) return Fail(state, again.error());
    benchmark::DoNotOptimize(again);
  }
  PerKey(state);
}

// An Addon whose spec carries the keys as unknown ones, kept and written back.
Json AddonWithExtraSpecKeys(int64_t keys) {
  Json spec = FlatObject(keys);
  spec["description"] = "an add-on";
  return Json{{"apiVersion", "addons.example.dev/v1alpha1"},
              {"kind", "Addon"},
              {"metadata", {{"name", "wide"}}},
              {"spec", std::move(spec)}};
}

void BM_DecodeUnknownKeys(benchmark::State& state) {
  const Json json = AddonWithExtraSpecKeys(state.range(0));
  for (auto _ : state) {
    addon::apis::v1alpha1::Addon addon;
    if (addon::base::Error err = FromJSON(json, addon)) return Fail(state, err);
    benchmark::DoNotOptimize(addon);
  }
  PerKey(state);
}

void BM_EncodeUnknownKeys(benchmark::State& state) {
  addon::apis::v1alpha1::Addon addon;
  if (addon::base::Error err = FromJSON(AddonWithExtraSpecKeys(state.range(0)), addon)) return Fail(state, err);
  for (auto _ : state) {
    Json json = ToJSON(addon);
    benchmark::DoNotOptimize(json);
  }
  PerKey(state);
}

void BM_ValidateValues(benchmark::State& state) {
  const Json schema = WideSchema(state.range(0));
  const Json values = FlatObject(state.range(0));
  for (auto _ : state) {
    auto findings = addon::schema::ValidateValue(schema, values);
    if (!findings.empty()) return Fail(state, addon::base::Error(findings.front().text));
    benchmark::DoNotOptimize(findings);
  }
  PerKey(state);
}

// Every key is forbidden: one finding per key.
void BM_ValidateForbiddenKeys(benchmark::State& state) {
  const Json schema = {{"type", "object"}, {"additionalProperties", false}};
  const Json values = FlatObject(state.range(0));
  for (auto _ : state) {
    auto findings = addon::schema::ValidateValue(schema, values);
    if (findings.size() != static_cast<size_t>(state.range(0))) {
      return Fail(state, addon::base::Error("wrong number of findings"));
    }
    benchmark::DoNotOptimize(findings);
  }
  PerKey(state);
}

void BM_UnknownFieldWalk(benchmark::State& state) {
  auto structural = addon::schema::NewStructural(WideSchema(state.range(0) / 2));
  if (!structural) return Fail(state, structural.error());
  const Json values = FlatObject(state.range(0));
  for (auto _ : state) {
    auto paths = addon::schema::UnknownFieldPaths(values, *structural);
    benchmark::DoNotOptimize(paths);
  }
  PerKey(state);
}

void BM_DefaultValues(benchmark::State& state) {
  const Json schema = WideSchema(state.range(0));
  for (auto _ : state) {
    auto text = addon::schema::DefaultValuesOf(schema);
    if (!text) return Fail(state, text.error());
    benchmark::DoNotOptimize(text);
  }
  PerKey(state);
}

void BM_SchemaFields(benchmark::State& state) {
  const Json schema = WideSchema(state.range(0));
  for (auto _ : state) {
    auto fields = addon::schema::Fields(schema);
    if (!fields) return Fail(state, fields.error());
    benchmark::DoNotOptimize(fields);
  }
  PerKey(state);
}

// Half of the keys removed, the other half changed.
void BM_ApplyMergePatch(benchmark::State& state) {
  const Json target = FlatObject(state.range(0));
  Json patch = Json::object();
  for (int64_t i = 0; i < state.range(0); ++i) {
    if (i % 2 == 0) {
      patch[KeyName(i)] = nullptr;
    } else {
      patch[KeyName(i)] = "changed";
    }
  }
  for (auto _ : state) {
    Json result = addon::kube::ApplyMergePatch(target, patch);
    benchmark::DoNotOptimize(result);
  }
  PerKey(state);
}

// One side of a values diff: the values as sorted YAML.
void BM_SortedValuesYAML(benchmark::State& state) {
  const Json values = FlatObject(state.range(0));
  addon::codec::yaml::EmitOptions options;
  options.indent = 2;
  options.sort_keys = true;
  for (auto _ : state) {
    auto text = addon::codec::yaml::Emit(values, options);
    if (!text) return Fail(state, text.error());
    benchmark::DoNotOptimize(text);
  }
  PerKey(state);
}

#define KEYS_BENCHMARK(name) BENCHMARK(name)->Arg(10'000)->Arg(200'000)->Unit(benchmark::kMillisecond)

KEYS_BENCHMARK(BM_ParseJSONObject);
KEYS_BENCHMARK(BM_ValuesFile);
KEYS_BENCHMARK(BM_DecodeUnknownKeys);
KEYS_BENCHMARK(BM_EncodeUnknownKeys);
KEYS_BENCHMARK(BM_ValidateValues);
KEYS_BENCHMARK(BM_ValidateForbiddenKeys);
KEYS_BENCHMARK(BM_UnknownFieldWalk);
KEYS_BENCHMARK(BM_DefaultValues);
KEYS_BENCHMARK(BM_SchemaFields);
KEYS_BENCHMARK(BM_ApplyMergePatch);
KEYS_BENCHMARK(BM_SortedValuesYAML);

}  // namespace

BENCHMARK_MAIN();
