/*
 * Answers key lookups from three layers: run-time overrides, the environment and a parsed YAML
 * tree. Files pass through ReadYAMLFile, which lower-cases their keys, and then replace the tree
 * (Init) or are merged into it (MergeInConfig). Get and UnmarshalKey both rely on Find for the
 * precedence; Get renders the result as text, while UnmarshalKey hands over the JSON value. The
 * environment is consulted at each lookup and not stored.
 */
#include "localconfig/settings_store.h"

#include "base/env.h"
#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"
#include "codec/yaml.h"

namespace addon::localconfig {

namespace {

// Lower-cases keys at every depth, also in mappings inside lists, and leaves the values alone:
// {"A": {"B": "X"}} becomes {"a": {"b": "X"}}. Keys that differ only in case fall together, and
// the one visited last wins.
codec::Json LowerKeys(const codec::Json& value) {
  if (value.is_object()) {
    codec::Json out = codec::Json::object();
    for (const auto& [key, inner] : value.items()) out[base::ToLower(key)] = LowerKeys(inner);
    return out;
  }
  if (value.is_array()) {
    codec::Json out = codec::Json::array();
    for (const auto& inner : value) out.push_back(LowerKeys(inner));
    return out;
  }
  return value;
}

// Mappings merge key by key; anything else is replaced.
void MergeOver(codec::Json& base_value, const codec::Json& update) {
  for (const auto& [key, value] : update.items()) {
    // Recursion needs a mapping on both sides: {"a": {"x": 1, "y": 2}} updated with {"a": {"y":
    // 3}} keeps x and ends with y as 3. A list in the update replaces the old one whole.
    if (value.is_object() && base_value.contains(key) && base_value[key].is_object()) {
      MergeOver(base_value[key], value);
    } else {
      base_value[key] = value;
    }
  }
}

base::Result<codec::Json> ReadYAMLFile(const std::string& path) {
  auto data = base::ReadFile(path);
  if (!data) return base::Fail(data.error());
  auto documents = codec::yaml::ParseDocuments(*data);
  if (!documents) return base::Fail(base::Wrap(documents.error(), "While parsing config"));
  // An empty file, like a null top level below, counts as an empty mapping and not as an error.
  // Only the first document of a file is used.
  if (documents->empty()) return codec::Json::object();
  auto value = codec::yaml::NodeToJSON(documents->front(), codec::yaml::Mode::kConfig, false);
  if (!value) return base::Fail(base::Wrap(value.error(), "While parsing config"));
  if (value->is_null()) return codec::Json::object();
  if (!value->is_object()) return base::Fail(base::Error("While parsing config: the top level is not a mapping"));
  return LowerKeys(*value);
}

std::string RenderText(const codec::Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  if (value.is_number_unsigned()) return std::to_string(value.get<uint64_t>());
  if (value.is_number_integer()) return std::to_string(value.get<int64_t>());
  if (value.is_number_float()) return base::FormatFloatG(value.get<double>());
  auto encoded = codec::EncodeJSON(value);
  return encoded ? *encoded : std::string();
}

}  // namespace

// Dots are kept: "a.b-c" is looked up as "A.B_C".
std::string EnvVariableForKey(const std::string& key) { return base::ReplaceAll(base::ToUpper(key), "-", "_"); }

base::Error quibConfigReaderWriter::Init(const std::string& path) {
  // Both layers are emptied before the read, so a failed Init leaves an empty store and not the
  // old values.
  overrides_.clear();
  file_ = codec::Json::object();
  if (path.empty()) return base::Ok();
  auto values = ReadYAMLFile(path);
  if (!values) return base::Wrapf(values.error(), "Error reading configuration file %q", path);
  file_ = std::move(*values);
  return base::Ok();
}

base::Error quibConfigReaderWriter::MergeInConfig(const std::string& path) {
  auto values = ReadYAMLFile(path);
  if (!values) return base::Wrapf(values.error(), "Error reading configuration file %q", path);
  // Reached only after a successful read, so a failure leaves the earlier file values as they
  // were. Overrides and environment variables still win over merged keys.
  MergeOver(file_, *values);
  return base::Ok();
}

std::optional<codec::Json> quibConfigReaderWriter::Find(const std::string& key) const {
  std::string lower = base::ToLower(key);
  if (auto it = overrides_.find(lower); it != overrides_.end()) return codec::Json(it->second);
  if (auto value = base::LookupEnv(EnvVariableForKey(key))) return codec::Json(*value);
  const codec::Json* node = &file_;
  for (const std::string& part : base::Split(lower, ".")) {
    // Every step needs a mapping that holds the part, so a path cannot go through a list or a
    // plain value. The check must come before the const lookup below, which cannot add a missing
    // key.
    if (!node->is_object() || !node->contains(part)) return std::nullopt;
    node = &(*node)[part];
  }
  // A key written with a null value in the file counts as absent: Get fails for it and
  // UnmarshalKey leaves its target alone.
  if (node->is_null()) return std::nullopt;
  return *node;
}

base::Result<std::string> quibConfigReaderWriter::Get(const std::string& key) const {
  auto value = Find(key);
  if (!value) {
    return base::Fail(
        base::Errorf("Failed to get value for variable %q. Please set the variable value using os env "
                     "variables or using the config file",
                     key));
  }
  return RenderText(*value);
}

void quibConfigReaderWriter::Set(const std::string& key, const std::string& value) {
  overrides_[base::ToLower(key)] = value;
}

void quibConfigReaderWriter::SetMap(const std::map<std::string, std::string>& values) {
  for (const auto& [key, value] : values) Set(key, value);
}

base::Error quibConfigReaderWriter::UnmarshalKey(const std::string& key, codec::Json& target) const {
  if (auto value = Find(key)) target = std::move(*value);
  return base::Ok();
}

std::shared_ptr<QUIBConfigReaderWriter> newQUIBConfigReaderWriter() {
  return std::make_shared<quibConfigReaderWriter>();
}

}  // namespace addon::localconfig
