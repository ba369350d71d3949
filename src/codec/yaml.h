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
#include "codec/limits.h"

namespace addon::codec::yaml {

enum class NodeKind { kScalar, kMapping, kSequence };
enum class ScalarStyle { kPlain, kSingleQuoted, kDoubleQuoted, kLiteral, kFolded };

struct Node {
  NodeKind kind = NodeKind::kScalar;
  std::string tag;    // explicit tag as written ("!!str", "!!binary"), "" when none
  std::string value;  // scalar text
  ScalarStyle style = ScalarStyle::kPlain;
  std::vector<Node> items;  // sequence: the elements; mapping: key, value, key, value, ...
  int line = 0;             // 1-based position of the node's first character
  int column = 0;
};

enum class Mode { kKube, kConfig };

// Deeper nesting (also through aliases), larger inputs, excessive aliasing and overlong
// numbers are errors; the limits are in codec/limits.h.

// Where a parse failed: 1-based line and column, 0 when the parser does not know.
struct ErrorPosition {
  int line = 0;
  int column = 0;
};

// Every document of a stream; aliases are expanded (with a bound on the expanded size).
// A stream with no documents (empty, blanks or comments only) gives an empty list.
// Syntax errors read "yaml: line N: <problem>" (no "line N: " when the problem is on the first
// line, as the Go libraries print it); where, when given, receives the exact position.
base::Result<std::vector<Node>> ParseDocuments(std::string_view text);
base::Result<std::vector<Node>> ParseDocuments(std::string_view text, ErrorPosition* where);

// Only the first document of a stream (the rest is not read, like the Go decoders); nullopt
// when the stream holds no document.
base::Result<std::optional<Node>> ParseFirstDocument(std::string_view text, ErrorPosition* where = nullptr);

// The JSON value of a node, object keys in document order. With strict set, duplicate mapping
// keys fail with
//   "yaml: unmarshal errors:\n  line N: key \"k\" already set in map"
// (one line per duplicate); without it the last value wins. Config mode always rejects
// duplicate keys, with yaml.v3's text:
//   "yaml: unmarshal errors:\n  line N: mapping key \"k\" already defined at line M"
// Kube mode fails on .inf and .nan values ("json: unsupported value: +Inf"), which JSON cannot
// hold; config mode keeps them as floating-point values.
base::Result<Json> NodeToJSON(const Node& node, Mode mode, bool strict);

// The first document of text as JSON, kube mode: sigs.k8s.io/yaml's YAMLToJSON and
// YAMLToJSONStrict. An empty stream gives null. Object keys are sorted byte-wise at every
// level, as in the JSON text the Go function returns.
base::Result<Json> YAMLToJSON(std::string_view text, bool strict);

// True when s written as a plain scalar would read back as something other than a string:
// YAML 1.1 booleans and nulls, numbers, timestamps, base-60 numbers, "<<". Such strings are
// double-quoted on output.
bool PlainIsNonString(std::string_view s);

struct EmitOptions {
  int indent = 4;                     // blanks per level
  bool sort_keys = false;             // mapping keys in the natural order of the Go YAML writers
  bool indentless_sequences = false;  // "- " at the column of the sequence's key
  int line_width = 0;                 // fold long plain and quoted strings; 0 = never
  // yaml.v2 details instead of yaml.v3 ones: strings with a TAB are always double-quoted, the
  // key order puts non-letters first without the digit rule, and later documents start with
  // "--- " followed by a scalar on the same line.
  bool v2_rules = false;
};

// Block YAML of a value, ending with one newline. Empty objects and arrays are "{}" and "[]",
// null is "null". Fails only on NaN/infinity-free conversions that cannot be expressed (never
// for values produced by ParseJSON).
// Nesting deeper than kMaxDepth fails.
base::Result<std::string> Emit(const Json& value, const EmitOptions& options);

// Several documents, each after the first introduced by "---" (as a yaml Encoder writes them).
base::Result<std::string> EmitDocuments(const std::vector<Json>& values, const EmitOptions& options);

// The natural order in which the YAML writer (yaml.v3 rules) sorts mapping keys: letters by
// code point, numbers inside keys by value ("item9" before "item10").
bool NaturalKeyLess(std::string_view a, std::string_view b);

// The form kubectl and the Kubernetes libraries write (sigs.k8s.io/yaml): indent 2, keys
// sorted, sequences indentless, folded at 80 columns, yaml.v2 rules.
EmitOptions KubeStyle();

}  // namespace addon::codec::yaml
