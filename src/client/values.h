// Configuration values on the client side: the commented default values of a release's
// AddonConfigDefinition, a user's values file as JSON, validation of values against the
// definition's schema, and the values in use by an installed add-on. The schema walk and the
// validator themselves live in src/schema.
#pragma once

#include <optional>
#include <string>

#include "apis/v1alpha1.h"
#include "base/error.h"
#include "client/plans.h"
#include "client/quib_client.h"
#include "clusterclient/client.h"
#include "codec/json.h"

namespace addon::client {

// The release with the commented default values of its AddonConfigDefinition.
base::Result<AvailableAddonDescription> DescribeAddonConfigWithClient(clusterclient::Client& client,
                                                                      const apis::v1alpha1::AddonRelease& release);
// The commented default values of one AddonConfigDefinition; never empty on success.
base::Result<std::string> DescribeAddonConfigDefWithClient(clusterclient::Client& client, const std::string& name,
                                                           const std::string& namespace_);
// The configuration schema (openAPIV3Schema) of the release's AddonConfigDefinition. A release
// that names no definition, or a definition without a schema, fails saying that the release
// declares no configuration schema.
base::Result<codec::Json> GetValuesSchemaWithClient(clusterclient::Client& client,
                                                    const apis::v1alpha1::AddonRelease& release);
// The values file at path (YAML, duplicate keys rejected) as the JSON value of an AddonConfig.
base::Result<codec::Json> composeAddonConfigJSON(const std::string& path);
// Checks values (absent: an empty object) against the schema of the AddonConfigDefinition.
base::Error ValidateCustomAddonConfigWithClient(clusterclient::Client& client, const std::optional<codec::Json>& values,
                                                const std::string& name, const std::string& namespace_);
// Values against a configuration schema (the JSON form of a JSONSchemaProps): the validator's
// findings, then the keys the schema does not declare. what names the schema in the result.
ValuesCheck CheckValuesAgainstSchema(const codec::Json& schema, const codec::Json& values, std::string what);
// Values against the schema of the release's AddonConfigDefinition. A release without a
// definition, or a definition without a schema: nothing is checked.
ValuesCheck CheckValuesAgainstReleaseWithClient(clusterclient::Client& client,
                                                const apis::v1alpha1::AddonRelease& release, const codec::Json& values);

// spec.values of the AddonConfig; nothing (and no read) for an empty name.
base::Result<std::optional<codec::Json>> GetAddonConfig(clusterclient::Client& client, const std::string& name,
                                                        const std::string& namespace_);

}  // namespace addon::client
