/*
 * Turns a schema into YAML text that shows its default values, every line commented out.
 * DefaultValues decodes the schema document and DefaultValuesOf builds the structural tree, lets
 * SchemaDefault fill an empty object from it, emits that as YAML and passes the text through
 * removeEmptyMaps and commentDefaultValues. SchemaDefault changes its value in place and calls
 * itself for nested values, asking createDefault whether an absent object has anything worth
 * showing.
 */
#include "schema/defaults.h"

#include <algorithm>

#include "base/strings.h"
#include "codec/yaml.h"

namespace addon::schema {

namespace {
bool IsRequired(const Structural& s, const std::string& name) { return s.required.contains(name); }

// Null when the schema is absent or has no default, so a null value replaced by this result may
// stay null.
Json DefaultOf(const Structural* s) {
  return s != nullptr && s->default_value ? deepCopyJSONValue(*s->default_value) : Json(nullptr);
}
}  // namespace

bool isNonNullableNull(const Json& value, const Structural* s) {
  return value.is_null() && s != nullptr && !s->nullable;
}

bool shouldSkipNullableObject(const Structural* s) { return s != nullptr && s->type == "object" && s->nullable; }

Json deepCopyJSONValue(const Json& value) {
  // Json values own their children, so a copy is already deep.
  return value;
}

// Looks through nested objects for something to show: if a holds b and b holds port with default
// 80, the answer for a is true, and SchemaDefault can then build all three levels.
bool createDefault(const Structural& s) {
  for (const auto& [name, prop] : s.properties) {
    if (shouldSkipNullableObject(&prop)) continue;
    if (prop.type != "object") {
      if (prop.default_value || IsRequired(s, name)) return true;
    } else if (!prop.default_value && !prop.properties.empty() && createDefault(prop)) {
      return true;
    }
  }
  return false;
}

// Values already present are kept; only absent properties and nulls that the schema does not allow
// are replaced.
void SchemaDefault(Json& x, const Structural* s) {
  if (x.is_null() || s == nullptr) return;
  if (x.is_object()) {
    for (const auto& [name, prop] : s->properties) {
      if (shouldSkipNullableObject(&prop)) continue;
      // A required field without a default gets an empty object whatever its type: a required
      // string called name is emitted as "name: {}" and ends up as "name:".
      Json def;
      if (prop.default_value) {
        def = deepCopyJSONValue(*prop.default_value);
      } else if (createDefault(prop) || IsRequired(*s, name)) {
        // A holder for defaults further down, or a required field the user must fill in.
        def = Json::object();
      } else {
        continue;
      }
      auto it = x.find(name);
      if (it == x.end()) {
        x[name] = std::move(def);
      } else if (isNonNullableNull(*it, &prop)) {
        *it = std::move(def);
      }
    }
    // Must follow the loop above, so that the objects it has just added are filled in turn.
    for (auto& [key, value] : x.items()) {
      auto prop = s->properties.find(key);
      if (prop != s->properties.end()) {
        if (!shouldSkipNullableObject(&prop->second)) SchemaDefault(value, &prop->second);
      } else if (s->additional_properties && s->additional_properties->structural) {
        const Structural* extra = s->additional_properties->structural.get();
        // Replaced before the recursive call, which returns at once on null and would leave the
        // default's own nested fields unfilled.
        if (isNonNullableNull(value, extra)) value = DefaultOf(extra);
        SchemaDefault(value, extra);
      }
    }
  } else if (x.is_array()) {
    const Structural* items = s->items.get();
    for (Json& element : x) {
      if (isNonNullableNull(element, items)) element = DefaultOf(items);
      SchemaDefault(element, items);
    }
  }
}

namespace {
// Drops one final newline first, so that the split does not end in an empty line that would come
// out as a lone comment mark.
std::vector<std::string> LinesOf(std::string_view text) {
  if (text.ends_with('\n')) text.remove_suffix(1);
  return base::Split(text, "\n");
}
}  // namespace

std::string removeEmptyMaps(std::string_view text) {
  std::string out;
  for (std::string& line : LinesOf(text)) {
    if (size_t pos = line.find(": {}"); pos != std::string::npos) line.replace(pos, 4, ":");
    out += line;
    out += '\n';
  }
  return out;
}

std::string commentDefaultValues(std::string_view text) {
  std::string out;
  for (const std::string& line : LinesOf(text)) {
    out += "# ";
    out += line;
    out += '\n';
  }
  return out;
}

base::Result<std::string> DefaultValuesOf(const Json& schema) {
  auto root = NewStructural(schema);
  if (!root) return base::Fail(root.error());
  if (root->properties.empty()) return std::string();
  Json values = Json::object();
  SchemaDefault(values, &*root);
  codec::yaml::EmitOptions options;
  options.indent = 2;
  options.sort_keys = true;
  auto text = codec::yaml::Emit(values, options);
  if (!text) return base::Fail(text.error());
  return commentDefaultValues(removeEmptyMaps(*text));
}

base::Result<std::string> DefaultValues(std::string_view schema_document) {
  if (base::TrimSpace(schema_document).empty()) return std::string();
  auto schema = codec::yaml::YAMLToJSON(schema_document, false);
  if (!schema) return base::Fail(schema.error());
  // A document holding only comments is not blank text but decodes to null, and gives an empty
  // result as well.
  if (schema->is_null()) return std::string();
  return DefaultValuesOf(*schema);
}

}  // namespace addon::schema
