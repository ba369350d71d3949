// JSON merge patches (RFC 7386), the patch form the API server applies with
// "application/merge-patch+json": objects merge key by key, null removes a key, everything
// else (arrays included) replaces the old value whole.
#pragma once

#include "codec/json.h"

namespace addon::kube {

inline constexpr const char* kMergePatchType = "application/merge-patch+json";

// The patch that turns original into modified. Keys missing from modified become null;
// unchanged keys are left out; differing objects are diffed recursively. When either side is
// not an object the patch is modified itself.
codec::Json CreateMergePatch(const codec::Json& original, const codec::Json& modified);

// target with patch applied.
codec::Json ApplyMergePatch(const codec::Json& target, const codec::Json& patch);

}  // namespace addon::kube
