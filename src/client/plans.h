// Changes of an installed add-on prepared up to the change itself: every read made, the values
// file composed, the patch built, nothing changed yet. A caller can then show what will change
// (the values in use against the new ones), check the new values against the release's
// configuration schema, ask, and only then apply the plan, without reading anything twice.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apis/capi.h"
#include "apis/v1alpha1.h"
#include "base/error.h"
#include "client/records.h"
#include "clusterclient/client.h"
#include "codec/json.h"

namespace addon::client {

// What a check of values against a release's configuration schema found.
struct ValuesCheck {
  // What the values were checked against ("the configuration schema of AddonRelease x"); empty
  // when the release has no schema, and then nothing was checked.
  std::string schema;
  // The validator's findings in the API server's words, then the keys the schema does not
  // declare (unknown field "a.b").
  std::vector<std::string> violations;
  // Set when the schema could not be read or used.
  base::Error error;
};

struct AddonInstallPlan {
  // The cluster client the plan was read through; the changes go through it too.
  std::shared_ptr<clusterclient::Client> client;
  CreateAddonInstallOptions options;  // Namespace filled in
  apis::capi::Cluster cluster;
  // The release asked for (a version or a release name was given).
  std::optional<apis::v1alpha1::AddonRelease> release;
  // The values file, composed when it comes with a release.
  std::optional<codec::Json> values;
};

struct AddonUpdatePlan {
  std::shared_ptr<clusterclient::Client> client;
  UpdateAddonInstallOptions options;  // Namespace filled in
  apis::v1alpha1::ClusterAddon cluster_addon;
  // A values update: the AddonConfig in effect as read (its values are those in use) and the
  // new values.
  std::optional<apis::v1alpha1::AddonConfig> config;
  codec::Json new_values;
  // An upgrade: the install in effect as read, and the patch record that points it at the new
  // release (only its spec is filled).
  std::optional<apis::v1alpha1::AddonInstall> install;
  apis::v1alpha1::AddonInstall patch;
  // The change was shown to the user (a diff) before it is applied: should the object have
  // changed since it was read, the refusal says so.
  bool shown = false;
};

}  // namespace addon::client
