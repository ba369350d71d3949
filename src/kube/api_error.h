// Turning API server answers into errors. A Status body becomes a base::Error whose text is
// the status message and which carries the code, reason and details, so that base::IsNotFound
// and friends recognise it through any wrapping. Other failures get the generic texts the
// Kubernetes client libraries use, chosen by HTTP code.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "codec/json.h"

namespace addon::kube {

// What a typed request was about; it names the resource in generic error texts
// ("the server could not find the requested resource (get addons.example.com x)").
struct RequestTarget {
  std::string group;
  std::string resource;  // plural
  std::string name;
  bool empty() const { return resource.empty(); }
};

// Decodes a Status body. Returns nothing when body is not a Status document. Its message and
// those of its causes are cut to kMaxStatusMessageBytes, with a note of their length.
std::optional<base::ApiStatus> DecodeStatus(const codec::Json& body, std::string* message, std::string* status);

// The error for a response, or an empty error for a success: a non-Success Status body
// (whatever the HTTP code), else for codes outside 200-299 the generic error of the code.
base::Error ResponseError(std::string_view method, const RequestTarget& target, long code,
                          std::string_view content_type, std::string_view body);

// The generic error of an HTTP code when the body is not a Status.
base::Error GenericServerError(long code, std::string_view method, const RequestTarget& target,
                               const std::string& server_message);

// "resource" or "resource.group".
std::string GroupResourceString(const std::string& group, const std::string& resource);

}  // namespace addon::kube
