// Read-modify-write of one object. A change is computed from a read of the object and written
// back carrying that read's resourceVersion, so that a change made by someone else in between
// is never overwritten. The server then refuses the write with 409 Conflict; most often it is
// the platform's controller that wrote the object's status, which shares the object's
// resourceVersion, and nothing the change depends on moved. So a refused write is tried again
// on a fresh read (client-go's retry back-off: up to 5 attempts 10 ms apart), as long as what
// the change depends on and touches is in the fresh read as it was in the first. Otherwise the
// command fails, saying that someone else changed the object since it was read (and since the
// diff was shown, when one was).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "apis/registry.h"
#include "base/error.h"
#include "clusterclient/client.h"
#include "clusterclient/retry.h"
#include "codec/json.h"
#include "log/logger.h"

namespace addon::client {

template <apis::RegisteredObject T>
struct ReadModifyWrite {
  // The object as first read; its name and namespace say what to read again.
  const T* first = nullptr;
  // Whether what the change depends on and touches is in fresh as it was in first.
  std::function<bool(const T& first, const T& fresh)> unchanged;
  // Whether fresh is already as the change would leave it (someone made the same change in the
  // meantime): then nothing is written. May be empty.
  std::function<bool(const T& fresh)> done;
  // Makes the change on a read of the object and sends it.
  std::function<base::Error(const T& read)> write;
  // The change was shown to the user (a diff) before it was applied.
  bool shown = false;
};

// "AddonConfig prod-metrics under namespace ns1 was changed by someone else since it was read;
// nothing was changed: run the command again ...".
base::Error ChangedSinceRead(std::string_view kind, const std::string& name, const std::string& namespace_, bool shown);

// JSON values equal as values: object members in any order.
bool SameJSON(const codec::Json& a, const codec::Json& b);

// Writes change.first changed by change.write; after each conflict, reads the object again and
// writes the change made on the fresh read, as ReadModifyWrite says. The pauses between
// attempts go through the client's clock.
template <apis::RegisteredObject T>
base::Error WriteRetryingConflicts(clusterclient::Client& client, const ReadModifyWrite<T>& change,
                                   const clusterclient::RandomFraction& random = nullptr) {
  const T& first = *change.first;
  const std::string& name = first.metadata.name;
  const std::string& namespace_ = first.metadata.namespace_;
  const std::string_view kind = apis::EntryOf<T>().kind;
  bool again = false;
  auto attempt = [&]() -> base::Error {
    if (!again) {
      again = true;
      return change.write(first);
    }
    log::V(4).Infof("%s %s under namespace %s was changed since it was read; reading it again", kind, name, namespace_);
    T fresh;
    if (base::Error err = client.GetResource(fresh, name, namespace_)) {
      return base::Wrapf(err, "unable to read %s %s under namespace %s again after a conflicting change", kind, name,
                         namespace_);
    }
    if (change.done && change.done(fresh)) return base::Ok();
    if (!change.unchanged(first, fresh)) return ChangedSinceRead(kind, name, namespace_, change.shown);
    return change.write(fresh);
  };
  return clusterclient::RetryOnConflict(clusterclient::kDefaultRetry, client.poller().clock(), attempt, random);
}

}  // namespace addon::client
