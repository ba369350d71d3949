// Sorting the lists the facade's queries return.
#pragma once

#include <algorithm>
#include <vector>

#include "base/error.h"

namespace addon::quibctl {

// The list of a successful query sorted by key (a tuple of the fields, compared in order); a
// failure is returned as it is.
template <typename T, typename Key>
base::Result<std::vector<T>> SortedBy(base::Result<std::vector<T>> list, Key key) {
  if (!list) return list;
  std::sort(list->begin(), list->end(), [&key](const T& a, const T& b) { return key(a) < key(b); });
  return list;
}

}  // namespace addon::quibctl
