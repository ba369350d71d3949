// Typed decoding of a YAML node tree (config-mode resolution) into plain records, reporting
// shape mismatches the way the Go YAML decoder does, so that a configuration file written by
// hand fails with a message that names the line and the expected type.
#pragma once

#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "codec/json.h"
#include "codec/yaml.h"
#include "hostconfig/client_config.h"

namespace addon::hostconfig {

class NodeDecoder {
 public:
  using Node = codec::yaml::Node;

  // A null scalar ("", "~", "null", "!!null"), which leaves its target at its zero value.
  bool IsNull(const Node& node) const;

  void String(const Node& node, std::string& out);
  void StringList(const Node& node, std::vector<std::string>& out);
  void StringMap(const Node& node, std::map<std::string, std::string>& out,
                 std::string_view type = "map[string]string");
  // Any value, as JSON.
  void Any(const Node& node, codec::Json& out);

  // Walks a mapping, calling field for every key/value pair. A null node walks nothing; any
  // other non-mapping is a mismatch against type. Repeated keys are an error unless
  // last_key_wins is set, in which case every pair is still visited in order.
  void Mapping(const Node& node, std::string_view type,
               const std::function<void(const std::string& key, const Node& value)>& field, bool last_key_wins = false);
  // A key of a record and the string field it fills.
  using StringField = std::pair<std::string_view, std::string*>;
  // Mapping over a record: the keys listed in strings fill their strings, any other key goes to
  // other when there is one.
  void Record(const Node& node, std::string_view type, std::initializer_list<StringField> strings,
              const std::function<void(const std::string& key, const Node& value)>& other = nullptr,
              bool last_key_wins = false);
  // Walks a sequence; a null node walks nothing.
  void Sequence(const Node& node, std::string_view type, const std::function<void(const Node& item)>& item);

  void Mismatch(const Node& node, std::string_view type);

  // Empty when everything decoded; otherwise "yaml: unmarshal errors:" and one line per problem.
  base::Error Finish() const;

 private:
  std::string TagOf(const Node& node) const;
  std::vector<std::string> errors_;
};

// The cluster options of a context, as both configuration files write them; a null node leaves
// out unset.
void DecodeClusterServer(NodeDecoder& d, const codec::yaml::Node& node, std::optional<ClusterServer>& out);

}  // namespace addon::hostconfig
