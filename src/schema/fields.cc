#include "schema/fields.h"

#include <algorithm>
#include <string_view>

#include "base/format.h"
#include "schema/structural.h"

namespace addon::schema {

namespace {

using codec::Json;

const Json* Member(const Json& node, const char* key) {
  if (!node.is_object()) return nullptr;
  auto it = node.find(key);
  if (it == node.end()) return nullptr;
  return &*it;
}

// The schema of an array's elements, or null when there is none.
const Json* Items(const Json& node) {
  const Json* items = Member(node, "items");
  return items != nullptr && items->is_object() ? items : nullptr;
}

// The schema of the values of keys that are not properties, or null when the object gives none
// (additionalProperties absent, or a plain true or false).
const Json* MapValues(const Json& node) {
  const Json* values = Member(node, "additionalProperties");
  return values != nullptr && values->is_object() ? values : nullptr;
}

const Json* Properties(const Json& node) {
  const Json* properties = Member(node, "properties");
  return properties != nullptr && properties->is_object() && !properties->empty() ? properties : nullptr;
}

std::string Text(const Json& node, const char* key) {
  const Json* value = Member(node, key);
  return value != nullptr && value->is_string() ? value->get<std::string>() : std::string();
}

bool IsMap(const Json& node) { return MapValues(node) != nullptr && Properties(node) == nullptr; }

std::string TypeOf(const Json& node) {
  std::string type = Text(node, "type");
  if (type == "array") {
    const Json* items = Items(node);
    return items == nullptr ? type : kArrayItemsMark + TypeOf(*items);
  }
  if (IsMap(node)) return "map[string]" + TypeOf(*MapValues(node));
  if (type.empty()) {
    const Json* int_or_string = Member(node, "x-kubernetes-int-or-string");
    if (int_or_string != nullptr && int_or_string->is_boolean() && int_or_string->get<bool>()) return "int-or-string";
  }
  return type;
}

std::string DescriptionOf(const Json& node) {
  std::string description = Text(node, "description");
  if (!description.empty()) return description;
  if (Text(node, "type") == "array" && Items(node) != nullptr) return DescriptionOf(*Items(node));
  if (IsMap(node)) return DescriptionOf(*MapValues(node));
  return description;
}

// A name that a reader could take for part of the path is quoted.
std::string KeyPart(std::string_view name) {
  bool quote = name.empty() || name == kMapValuesMark;
  for (size_t i = 0; i < name.size() && !quote;) {
    size_t width = 1;
    uint32_t r = base::DecodeUTF8(name, i, width);
    quote = r <= 0x20 || (r >= 0x7F && r <= 0x9F) || r == 0xFFFD || r == 0x2028 || r == 0x2029 || r == '.' ||
            r == '[' || r == ']' || r == '"' || r == '\\';
    i += width;
  }
  return quote ? base::Quote(name) : std::string(name);
}

// The names a node's "required" lists.
codec::OrderedMap<std::string, bool> RequiredNames(const Json& node) {
  codec::OrderedMap<std::string, bool> names;
  const Json* required = Member(node, "required");
  if (required == nullptr || !required->is_array()) return names;
  for (const Json& entry : *required) {
    if (entry.is_string()) names.emplace(entry.get_ref<const std::string&>());
  }
  return names;
}

void AddChildren(const Json& node, const std::string& key, std::vector<Field>& fields);

void AddProperties(const Json& node, const std::string& key, std::vector<Field>& fields) {
  const Json* properties = Properties(node);
  if (properties == nullptr) return;
  std::vector<std::string> names;
  for (const auto& [name, unused] : properties->items()) names.push_back(name);
  std::sort(names.begin(), names.end());
  const codec::OrderedMap<std::string, bool> required = RequiredNames(node);
  for (const std::string& name : names) {
    const Json& property = properties->at(name);
    Field field;
    field.key = key.empty() ? KeyPart(name) : key + "." + KeyPart(name);
    field.type = TypeOf(property);
    if (const Json* value = Member(property, "default"); value != nullptr && !value->is_null()) {
      field.default_value = *value;
    }
    field.required = required.contains(name);
    field.description = DescriptionOf(property);
    fields.push_back(field);
    AddChildren(property, field.key, fields);
  }
}

// What lies below a node: its properties, its elements' and its map values' fields.
void AddChildren(const Json& node, const std::string& key, std::vector<Field>& fields) {
  AddProperties(node, key, fields);
  if (const Json* items = Items(node)) AddChildren(*items, key + kArrayItemsMark, fields);
  if (const Json* values = MapValues(node)) {
    AddChildren(*values, key.empty() ? std::string(kMapValuesMark) : key + "." + kMapValuesMark, fields);
  }
}

}  // namespace

base::Result<std::vector<Field>> Fields(const Json& schema) {
  // The builder refuses what the walk below could not describe ($ref and friends) and bounds
  // the nesting, so the walk's recursion is bounded too.
  if (auto structural = NewStructural(schema); !structural) return base::Fail(structural.error());
  std::vector<Field> fields;
  AddChildren(schema, "", fields);
  return fields;
}

}  // namespace addon::schema
