// API paths and query strings, built from plain names so that any typed layer above can use
// them: /api/v1/... for the core group, /apis/<group>/<version>/... for the others.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"

namespace addon::kube {

struct ResourcePath {
  std::string group;  // "" for the core group
  std::string version;
  std::string resource;    // plural, e.g. "secrets"
  std::string namespace_;  // "" for cluster-scoped resources or all namespaces
  std::string name;        // "" for the collection
  std::string subresource;
};

// "/api/v1/namespaces/ns/secrets/x", "/apis/g/v/clusterroles", ...; each segment is escaped.
// Names and namespaces must have passed CheckResourceName / CheckNamespace: escaping keeps "/"
// inside its segment, but "." and ".." would still address the collection or its parent.
std::string BuildPath(const ResourcePath& p);

// Why a text cannot be one segment of a request path: "may not be '.'", "may not be '..'",
// "may not contain '/'", "may not contain '%'" (empty when it can).
std::vector<std::string> PathSegmentProblems(const std::string& segment);
// `invalid resource name ".": [may not be '.']`; an empty name is "resource name may not be
// empty".
base::Error CheckResourceName(const std::string& name);
// `invalid namespace "..": [may not be '..']`; the empty namespace (all namespaces, or a
// cluster-scoped resource) passes.
base::Error CheckNamespace(const std::string& namespace_);
// Both checks of a request for one object (name) or a collection (name empty).
base::Error CheckTarget(const std::string& name, const std::string& namespace_, bool needs_name);

// Query parameters encoded as Go's url.Values.Encode does: keys sorted (values of one key in
// the order given), "key=value" joined with "&", space as "+", other reserved bytes as %XX.
using QueryParams = std::vector<std::pair<std::string, std::string>>;
std::string EncodeQuery(const QueryParams& params);
// QueryEscape of one component.
std::string QueryEscape(const std::string& s);
// PathEscape of one segment.
std::string PathEscape(const std::string& s);

// The selector that matches every label of the set: "k1=v1,k2=v2" in key order.
std::string SelectorFromSet(const std::map<std::string, std::string>& labels);

struct ListOptions {
  std::string label_selector;
  std::string field_selector;
  long limit = 0;
  std::string continue_token;
  std::string resource_version;
};
QueryParams ToQuery(const ListOptions& options);

}  // namespace addon::kube
