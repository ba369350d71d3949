#include "kube/merge_patch.h"

namespace addon::kube {

using codec::Json;

Json CreateMergePatch(const Json& original, const Json& modified) {
  if (!original.is_object() || !modified.is_object()) return modified;
  Json patch = Json::object();
  for (auto& [key, old_value] : original.items()) {
    if (!modified.contains(key)) patch[key] = nullptr;
  }
  for (auto& [key, new_value] : modified.items()) {
    auto old = original.find(key);
    if (old == original.end()) {
      patch[key] = new_value;
      continue;
    }
    if (*old == new_value) continue;
    if (old->is_object() && new_value.is_object()) {
      Json sub = CreateMergePatch(*old, new_value);
      if (!sub.empty()) patch[key] = std::move(sub);
    } else {
      // A null in the patch would delete the key, so a value changed to null cannot be
      // expressed and is written as a removal, which is what the server does with it anyway.
      patch[key] = new_value;
    }
  }
  return patch;
}

Json ApplyMergePatch(const Json& target, const Json& patch) {
  if (!patch.is_object()) return patch;
  // Built afresh rather than by erasing from a copy: each erasure would move every later key.
  // Kept keys stay in their order, new ones follow in the patch's.
  Json result = Json::object();
  if (target.is_object()) {
    for (auto& [key, value] : target.items()) {
      auto change = patch.find(key);
      if (change == patch.end()) {
        result[key] = value;
      } else if (!change->is_null()) {
        result[key] = ApplyMergePatch(value, *change);
      }
    }
  }
  for (auto& [key, value] : patch.items()) {
    if (value.is_null() || (target.is_object() && target.contains(key))) continue;
    result[key] = ApplyMergePatch(Json(), value);
  }
  return result;
}

}  // namespace addon::kube
