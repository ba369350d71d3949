/*
 * Supports conflict handling for read-modify-write with a uniform error text and a comparison of
 * JSON values. ChangedSinceRead only words the failure; the caller has already decided that the
 * object moved.
 */
#include "client/conflict_retry.h"

#include "base/format.h"

namespace addon::client {

base::Error ChangedSinceRead(std::string_view kind, const std::string& name, const std::string& namespace_,
                             bool shown) {
  if (shown) {
    return base::Errorf(
        "%s %s under namespace %s was changed by someone else since it was read and the diff was shown; nothing "
        "was changed: run the command again to see the diff against its current state",
        kind, name, namespace_);
  }
  return base::Errorf(
      "%s %s under namespace %s was changed by someone else since it was read; nothing was changed: run the command "
      "again to apply the change to its current state",
      kind, name, namespace_);
}

// Objects match whatever the order of their members, at every depth: {"a":1,"b":2} equals
// {"b":2,"a":1}. Arrays stay ordered, so [1,2] differs from [2,1].
bool SameJSON(const codec::Json& a, const codec::Json& b) {
  if (a.is_object() && b.is_object()) {
    // Equal sizes make the one-way look-up below sufficient: if each key of a is in b and the
    // counts agree, b has no extra key. A null member still counts, so {"a":null} differs from {}.
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
      auto other = b.find(it.key());
      if (other == b.end() || !SameJSON(it.value(), *other)) return false;
    }
    return true;
  }
  if (a.is_array() && b.is_array()) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (!SameJSON(a[i], b[i])) return false;
    }
    return true;
  }
  return a == b;
}

}  // namespace addon::client
