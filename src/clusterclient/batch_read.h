// Reads of many objects at once: GetResources reads each object as Client::GetResource does
// (the context's namespace for an empty one, the name checked, the record filled only when the
// answer decodes), with the reads sent together where the connection allows it (see
// Client::RawGetAll). Results, their order and the errors are those of the reads one after
// another.
//
//   apis::v1alpha1::AddonInstall install;
//   apis::v1alpha1::Addon addon;
//   std::vector<ObjectRead> reads{ObjectRead::Into(install, "i1", "ns1"), ObjectRead::Into(addon, "a1", "pub")};
//   std::vector<base::Error> errors = GetResources(client, reads);
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "apis/registry.h"
#include "base/error.h"
#include "clusterclient/client.h"

namespace addon::clusterclient {

// One read of GetResources: which object, and the record its answer fills.
struct ObjectRead {
  apis::TypeEntry type;
  std::string name;
  std::string namespace_;  // empty: the context's namespace
  std::function<base::Error(const Json&)> decode;

  // A read into object, which must outlive the read.
  template <apis::RegisteredObject T>
  static ObjectRead Into(T& object, std::string name, std::string namespace_) {
    return ObjectRead{apis::EntryOf<T>(), std::move(name), std::move(namespace_),
                      [&object](const Json& json) { return detail::DecodeInto(json, object); }};
  }
};

// Runs the reads; one error per read (empty on success), in their order. With
// stop_at_first_error, the reads after the first that fails are not sent (reads already in
// flight complete) and get an error saying they were not read.
std::vector<base::Error> GetResources(Client& client, const std::vector<ObjectRead>& reads,
                                      bool stop_at_first_error = false);

}  // namespace addon::clusterclient
