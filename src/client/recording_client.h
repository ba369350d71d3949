// A cluster client that notes every change it sends (create, update, patch, delete) in the
// process's ChangeRecord before the request leaves and settles it by the answer, and otherwise
// hands every call to the client it wraps. QuibClient wraps each cluster client it makes, so no
// operation can change a cluster without the change being on record.
#pragma once

#include <memory>
#include <string>

#include "clusterclient/client.h"

namespace addon::client {

// cluster names the cluster in the record: empty for the management cluster, else for example
// "workload cluster wl1".
std::unique_ptr<clusterclient::Client> NewRecordingClient(std::unique_ptr<clusterclient::Client> inner,
                                                          std::string cluster);

}  // namespace addon::client
