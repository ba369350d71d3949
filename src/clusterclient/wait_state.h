// What a watched wait tells its observer about the object it waits for, read from the object
// as the server sent it: its status conditions, or how far its deletion has come.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "clusterclient/poller.h"
#include "codec/json.h"

namespace addon::clusterclient {

// "ClusterAddon ns1/prod-metrics" (the namespace left out when empty).
std::string WaitSubject(std::string_view kind, const std::string& name, const std::string& namespace_);

// The state of an object a readiness wait has read: its conditions in their order as
// "Type=Status" (with the reason when the status is not "True"), the message of the first
// condition that is not "True" as detail; "no conditions reported yet" without any.
WaitState ReadinessState(const codec::Json& object);

// The state of an object a deletion wait still finds: "still present", or "being deleted" once
// the server has marked it, with the finalizers that hold it as detail.
WaitState DeletionState(const codec::Json& object);

// The state of an attempt whose read failed: "not found", or "read failed" with the error.
WaitState ReadFailureState(const base::Error& err);

}  // namespace addon::clusterclient
