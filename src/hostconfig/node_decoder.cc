/*
 * Turns a parsed YAML tree into strings, lists, maps and JSON values. Callers walk records through
 * Record, Mapping and Sequence, whose callbacks can go back into the same decoder for nested
 * values. A value of the wrong shape is noted in errors_ and decoding goes on, so one pass can
 * report several problems. Targets may therefore be half filled, and callers have to check Finish
 * before they use them.
 */
#include "hostconfig/node_decoder.h"

#include "base/format.h"
#include "base/strings.h"

namespace addon::hostconfig {

using codec::yaml::Mode;
using codec::yaml::NodeKind;
using codec::yaml::ScalarStyle;

namespace {

// Brings the long form to the short one that IsNull compares with: tag:yaml.org,2002:null becomes
// !!null.
std::string NormalTag(const std::string& tag) {
  constexpr std::string_view kLong = "tag:yaml.org,2002:";
  if (base::HasPrefix(tag, kLong)) return "!!" + tag.substr(kLong.size());
  return tag;
}

}  // namespace

std::string NodeDecoder::TagOf(const Node& node) const {
  if (!node.tag.empty()) return NormalTag(node.tag);
  switch (node.kind) {
    case NodeKind::kMapping: return "!!map";
    case NodeKind::kSequence: return "!!seq";
    case NodeKind::kScalar: break;
  }
  // Quoting settles the type: a quoted "null" is text, while a bare null goes on to be resolved.
  if (node.style != ScalarStyle::kPlain) return "!!str";
  auto value = codec::yaml::NodeToJSON(node, Mode::kConfig, false);
  if (!value) return "!!str";
  if (value->is_null()) return "!!null";
  if (value->is_boolean()) return "!!bool";
  if (value->is_number_float()) return "!!float";
  if (value->is_number()) return "!!int";
  return "!!str";
}

bool NodeDecoder::IsNull(const Node& node) const { return node.kind == NodeKind::kScalar && TagOf(node) == "!!null"; }

void NodeDecoder::Mismatch(const Node& node, std::string_view type) {
  std::string what = TagOf(node);
  if (node.kind == NodeKind::kScalar) {
    // Long values are shortened so that one bad value does not flood the message.
    std::string value = node.value;
    // Ten characters fit unchanged; development, with eleven, becomes develop... and is ten long
    // again.
    if (value.size() > 10) value = value.substr(0, 7) + "...";
    what += " `" + value + "`";
  }
  errors_.push_back(base::Sprintf("line %d: cannot unmarshal %s into %s", node.line, what, std::string(type)));
}

void NodeDecoder::String(const Node& node, std::string& out) {
  if (node.kind != NodeKind::kScalar) {
    Mismatch(node, "string");
    return;
  }
  // Any scalar can be read as text: a port number or a boolean written bare still names
  // what the user typed.
  out = IsNull(node) ? std::string() : node.value;
}

void NodeDecoder::StringList(const Node& node, std::vector<std::string>& out) {
  if (IsNull(node)) return;
  if (node.kind != NodeKind::kSequence) {
    Mismatch(node, "[]string");
    return;
  }
  // Reached only for a real sequence, so a null or mismatched node leaves out as it was. A bad
  // item is reported by String and still adds an empty string, which keeps later items in
  // position.
  out.clear();
  for (const Node& item : node.items) {
    std::string value;
    String(item, value);
    out.push_back(std::move(value));
  }
}

void NodeDecoder::StringMap(const Node& node, std::map<std::string, std::string>& out, std::string_view type) {
  // Adds to out without clearing it, so a caller that wants replacement clears the map first.
  // Repeated keys in the node are errors, since last_key_wins keeps its default here.
  Mapping(node, type, [&](const std::string& key, const Node& value) {
    std::string text;
    String(value, text);
    out[key] = std::move(text);
  });
}

void NodeDecoder::Any(const Node& node, codec::Json& out) {
  auto value = codec::yaml::NodeToJSON(node, Mode::kConfig, true);
  if (!value) {
    // The converter reports "yaml: unmarshal errors:\n  line N: ..."; keep only the lines.
    std::string text = value.error().Text();
    constexpr std::string_view kHead = "yaml: unmarshal errors:\n";
    if (base::HasPrefix(text, kHead)) text = text.substr(kHead.size());
    for (const std::string& line : base::Split(text, "\n")) {
      // Finish puts its own indent before each line, so the converter's is removed.
      std::string trimmed(base::TrimSpace(line));
      if (!trimmed.empty()) errors_.push_back(trimmed);
    }
    return;
  }
  out = std::move(*value);
}

void NodeDecoder::Record(const Node& node, std::string_view type, std::initializer_list<StringField> strings,
                         const std::function<void(const std::string&, const Node&)>& other, bool last_key_wins) {
  Mapping(
      node, type,
      [&](const std::string& key, const Node& value) {
        for (const auto& [name, out] : strings) {
          if (key == name) {
            String(value, *out);
            return;
          }
        }
        if (other) other(key, value);
      },
      last_key_wins);
}

void NodeDecoder::Mapping(const Node& node, std::string_view type,
                          const std::function<void(const std::string&, const Node&)>& field, bool last_key_wins) {
  if (IsNull(node)) return;
  if (node.kind != NodeKind::kMapping) {
    Mismatch(node, type);
    return;
  }
  std::map<std::string, int> seen;
  // Keys and values alternate in items, so pairs start at even indexes and an unpaired last node
  // is passed over.
  for (size_t i = 0; i + 1 < node.items.size(); i += 2) {
    const Node& key = node.items[i];
    const Node& value = node.items[i + 1];
    if (key.kind != NodeKind::kScalar) {
      Mismatch(key, "string");
      continue;
    }
    if (!last_key_wins) {
      auto [it, inserted] = seen.emplace(key.value, key.line);
      if (!inserted) {
        errors_.push_back(
            base::Sprintf("line %d: mapping key %q already defined at line %d", key.line, key.value, it->second));
        continue;
      }
    }
    field(key.value, value);
  }
}

void NodeDecoder::Sequence(const Node& node, std::string_view type, const std::function<void(const Node&)>& item) {
  if (IsNull(node)) return;
  if (node.kind != NodeKind::kSequence) {
    Mismatch(node, type);
    return;
  }
  for (const Node& element : node.items) item(element);
}

base::Error NodeDecoder::Finish() const {
  if (errors_.empty()) return base::Ok();
  std::string text = "yaml: unmarshal errors:";
  for (const std::string& line : errors_) text += "\n  " + line;
  return base::Error(text);
}

}  // namespace addon::hostconfig
