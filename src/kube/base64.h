// Standard base64 (padded), as Kubernetes uses it for *-data kubeconfig fields and Secret data.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace addon::kube {

std::string Base64Encode(std::string_view data);
// Decodes padded standard base64. Line breaks (\r, \n) are skipped as Go's decoder does;
// anything else that does not belong fails with "illegal base64 data at input byte N".
base::Result<std::string> Base64Decode(std::string_view text);

}  // namespace addon::kube
