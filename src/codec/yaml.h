// YAML reading and writing.
//
// Reading parses text into a node tree (libyaml events), keeping key order, line and column.
// Resolving a tree into JSON values happens in one of two modes:
//  - kKube: the YAML 1.1 rules of the Kubernetes tooling (yes/no/on/off are booleans, 0x1F and
//    017 are integers, timestamps stay text, map keys become JSON object keys); used for values
//    files, repository files, kubeconfig files and secret data.
//  - kConfig: the YAML 1.2 core schema; used for the host tool's configuration files.
// Writing emits block-style YAML from a JSON value, quoting every string that would otherwise
// read back as something else.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "codec/json.h"

namespace addon::codec::yaml {

enum class NodeKind { kScalar, kMapping, kSequence };
enum class ScalarStyle { kPlain, kSingleQuoted, kDoubleQuoted, kLiteral, kFolded };

struct Node {
  NodeKind kind = NodeKind::kScalar;
  std::string tag;        // explicit tag as written ("!!str", "!!binary"), "" when none
  std::string value;      // scalar text
  ScalarStyle style = ScalarStyle::kPlain;
  std::vector<Node> items;  // sequence: the elements; mapping: key, value, key, value, ...
  int line = 0;           // 1-based position of the node's first character
  int column = 0;
};

enum class Mode { kKube, kConfig };

// Every document of a stream; aliases are expanded (with a bound on the expanded size).
// A stream with no documents (empty, blanks or comments only) gives an empty list.
// Syntax errors read "yaml: line N: <problem>".
base::Result<std::vector<Node>> ParseDocuments(std::string_view text);

// The JSON value of a node. With strict set, duplicate mapping keys fail with
//   "yaml: unmarshal errors:\n  line N: key \"k\" already set in map"
// (one line per duplicate); without it the last value wins.
base::Result<Json> NodeToJSON(const Node& node, Mode mode, bool strict);

// The first document of text as JSON, kube mode: sigs.k8s.io/yaml's YAMLToJSON and
// YAMLToJSONStrict. An empty stream gives null.
base::Result<Json> YAMLToJSON(std::string_view text, bool strict);

struct EmitOptions {
  int indent = 4;                     // blanks per level
  bool sort_keys = false;             // mapping keys in the natural order of the Go YAML writers
  bool indentless_sequences = false;  // "- " at the column of the sequence's key
  int line_width = 0;                 // fold long plain and quoted strings; 0 = never
};

// Block YAML of a value, ending with one newline. Empty objects and arrays are "{}" and "[]",
// null is "null". Fails only on NaN/infinity-free conversions that cannot be expressed (never
// for values produced by ParseJSON).
base::Result<std::string> Emit(const Json& value, const EmitOptions& options);

// The form kubectl and the Kubernetes libraries write (sigs.k8s.io/yaml): indent 2, keys
// sorted, sequences indentless, folded at 80 columns.
EmitOptions KubeStyle();

}  // namespace addon::codec::yaml
