/*
 * Fetches an add-on's AddonConfigDefinition from the cluster and turns its schema into commented
 * default values, plain JSON or a list of findings about given values; also reads values from a
 * user's file or an AddonConfig. The describing, schema and validation calls fail when the
 * definition has no schema, while the ValuesCheck calls then report nothing. CheckInstallValues
 * and CheckUpdateValues start from a prepared plan and both end in
 * CheckValuesAgainstReleaseWithClient, which hands the fetched schema to CheckValuesAgainstSchema.
 * There, a check that could not be made goes into error and a fault in the values into violations,
 * so callers can tell them apart. Nothing here writes to the cluster.
 */
#include "client/values.h"

#include <utility>

#include "apis/apiextensions.h"
#include "base/files.h"
#include "base/format.h"
#include "codec/yaml.h"
#include "schema/defaults.h"
#include "schema/unknown_fields.h"
#include "schema/validate.h"

namespace addon::client {

namespace v1 = apis::v1alpha1;

base::Result<AvailableAddonDescription> DescribeAddonConfigWithClient(clusterclient::Client& client,
                                                                      const v1::AddonRelease& release) {
  const auto& ref = release.spec.addon_config_definition_ref;
  // The definition is reachable only through the release's reference, so a release without one has
  // no defaults to describe and fails before any read.
  if (!ref) return base::Fail(base::Error("can not get default config values for the addon"));
  auto values = DescribeAddonConfigDefWithClient(client, ref->name, ref->namespace_);
  if (!values) {
    return base::Fail(base::Wrapf(values.error(), "when getting the AddonConfigDefinition %s under namespace %s",
                                  ref->name, ref->namespace_));
  }
  // The last member stays empty because only the release and its default values are known here.
  return AvailableAddonDescription{release, std::move(*values), std::nullopt};
}

base::Result<std::string> DescribeAddonConfigDefWithClient(clusterclient::Client& client, const std::string& name,
                                                           const std::string& namespace_) {
  v1::AddonConfigDefinition definition;
  if (base::Error err = client.GetResource(definition, name, namespace_)) {
    return base::Fail(base::Wrapf(err, "when getting AddonConfigDefinition with name %s", name));
  }
  const auto& schema = definition.spec.schema.open_api_v3_schema;
  if (!schema) return base::Fail(base::Errorf("AddonConfigDefinition %s/%s has no schema", namespace_, name));

  auto output = schema::DefaultValuesOf(apis::apiextensions::ToJSON(*schema));
  if (!output) return base::Fail(output.error());
  // A schema can be valid and still yield no text. That is turned into an error here so that a
  // caller never presents an empty description as if it were the defaults.
  if (output->empty()) return base::Fail(base::Error("no user configurable values"));
  return std::move(*output);
}

base::Result<codec::Json> GetValuesSchemaWithClient(clusterclient::Client& client, const v1::AddonRelease& release) {
  const auto& ref = release.spec.addon_config_definition_ref;
  if (!ref)
    return base::Fail(base::Errorf("the add-on release %s declares no configuration schema", release.metadata.name));
  // The error of this read keeps its cause under the wrap, so a failed read stays distinct from
  // the two cases that say no schema is declared.
  v1::AddonConfigDefinition definition;
  if (base::Error err = client.GetResource(definition, ref->name, ref->namespace_)) {
    return base::Fail(
        base::Wrapf(err, "when getting the AddonConfigDefinition %s under namespace %s", ref->name, ref->namespace_));
  }
  const auto& schema = definition.spec.schema.open_api_v3_schema;
  if (!schema) {
    return base::Fail(base::Errorf(
        "the add-on release %s declares no configuration schema: AddonConfigDefinition %s/%s has no schema",
        release.metadata.name, ref->namespace_, ref->name));
  }
  return apis::apiextensions::ToJSON(*schema);
}

base::Result<codec::Json> composeAddonConfigJSON(const std::string& path) {
  auto content = base::ReadFile(path);
  if (!content) return base::Fail(base::Wrapf(content.error(), "could not read addon config from file %s", path));
  // Strict: a values file that sets a key twice is a mistake the user must see, not a
  // silent last-one-wins.
  auto json = codec::yaml::YAMLToJSON(*content, true);
  if (!json) return base::Fail(base::Wrapf(json.error(), "could not convert to json from yaml from file %s", path));
  // The AddonConfig carries the JSON text; going through it once proves the value encodes.
  auto text = codec::EncodeJSON(*json);
  if (!text) return base::Fail(base::Wrapf(text.error(), "could not convert to addon config from file %s", path));
  // What is returned is the value parsed back from the encoded text, not the one the YAML reader
  // produced, so later checks see what a reader of the stored JSON would see.
  auto value = codec::ParseJSON(*text);
  if (!value) return base::Fail(base::Wrapf(value.error(), "could not convert to addon config from file %s", path));
  // An add-on's configuration is a mapping of keys to values; an empty file or a list would be
  // stored as null or a list, and the add-on would fail later, far from the mistake.
  if (!value->is_object()) {
    // Builds the wording of the message: an empty file gives "no values", a list gives "an array"
    // and a bare text gives "a string". Only the first letter is tested, which is enough for the
    // JSON type names.
    std::string type = value->type_name();
    std::string held = value->is_null() ? "no values" : (type[0] == 'a' ? "an " : "a ") + type;
    return base::Fail(base::Wrapf(base::Error("the values must be a YAML mapping, the file holds " + held),
                                  "could not convert to addon config from file %s", path));
  }
  return std::move(*value);
}

base::Error ValidateCustomAddonConfigWithClient(clusterclient::Client& client, const std::optional<codec::Json>& values,
                                                const std::string& name, const std::string& namespace_) {
  v1::AddonConfigDefinition definition;
  if (base::Error err = client.GetResource(definition, name, namespace_)) {
    return base::Wrapf(err, "failed to get AddonConfigDefinition %q in namespace %q", name, namespace_);
  }
  const auto& schema = definition.spec.schema.open_api_v3_schema;
  if (!schema) return base::Errorf("AddonConfigDefinition %s/%s has no schema", namespace_, name);

  codec::Json converted = apis::apiextensions::ToJSON(*schema);
  std::string text;
  // Absent values leave the text empty, and the validator receives that empty text. A value that
  // is present is encoded even when it is JSON null, so absent and null reach the validator
  // differently.
  if (values) {
    auto encoded = codec::EncodeJSON(*values);
    if (!encoded) return base::Wrap(encoded.error(), "failed to decode JSON");
    text = std::move(*encoded);
  }
  return schema::ValidateAgainstSchema(text, converted);
}

ValuesCheck CheckValuesAgainstSchema(const codec::Json& schema, const codec::Json& values, std::string what) {
  ValuesCheck check;
  // The schema's name is set before anything can fail, so that the early return below still tells
  // the caller which schema the error is about.
  check.schema = std::move(what);
  // The structural form is needed only for the unknown-key pass, but it is built first: a schema
  // that cannot take that form gives an error and no violations, rather than half a result.
  auto structural = schema::NewStructural(schema);
  if (!structural) {
    check.error = structural.error();
    return check;
  }
  for (schema::FieldError& finding : schema::ValidateValue(schema, values)) {
    check.violations.push_back(std::move(finding.text));
  }
  // The validator's findings come before the undeclared keys, and both land in the same list.
  // Values with one wrong type and one undeclared key therefore give two violations, the wrong
  // type first.
  for (const std::string& path : schema::UnknownFieldPaths(values, *structural)) {
    check.violations.push_back(schema::UnknownFieldText(path));
  }
  return check;
}

ValuesCheck CheckValuesAgainstReleaseWithClient(clusterclient::Client& client, const v1::AddonRelease& release,
                                                const codec::Json& values) {
  const auto& ref = release.spec.addon_config_definition_ref;
  // An empty result, with neither error nor violations, means there was no schema to check
  // against. A definition without a schema ends the same way further down.
  if (!ref) return {};
  v1::AddonConfigDefinition definition;
  if (base::Error err = client.GetResource(definition, ref->name, ref->namespace_)) {
    ValuesCheck check;
    check.schema = base::Sprintf("the configuration schema of AddonRelease %s", release.metadata.name);
    // A definition that cannot be read is reported as an error and not as an empty result;
    // otherwise unchecked values would look as if they had passed.
    check.error =
        base::Wrapf(err, "failed to get AddonConfigDefinition %q in namespace %q", ref->name, ref->namespace_);
    return check;
  }
  const auto& schema = definition.spec.schema.open_api_v3_schema;
  if (!schema) return {};
  return CheckValuesAgainstSchema(apis::apiextensions::ToJSON(*schema), values,
                                  base::Sprintf("the configuration schema of AddonRelease %s", release.metadata.name));
}

ValuesCheck QuibClient::CheckInstallValues(const AddonInstallPlan& plan) const {
  // Without both a release and values in the plan there is nothing to compare. The client of the
  // plan is dereferenced below without a test, so a plan that passes this line must carry one.
  if (!plan.release || !plan.values) return {};
  return CheckValuesAgainstReleaseWithClient(*plan.client, *plan.release, *plan.values);
}

ValuesCheck QuibClient::CheckUpdateValues(const AddonUpdatePlan& plan) const {
  // Only an update that changes an AddonConfig brings new values. A plan without one gets the
  // empty result, and no read is made.
  if (!plan.config) return {};
  // The values stay with the release in use, which the ClusterAddon names.
  const auto& ref = plan.cluster_addon.status.release_ref;
  // The status may lack the reference or hold one with an empty name. Both are reported as an
  // error, since the schema cannot be found without the release's name.
  if (!ref || ref->name.empty()) {
    ValuesCheck check;
    check.schema = "the configuration schema of the release in use";
    check.error = base::Errorf("the ClusterAddon %s under namespace %s does not name the AddonRelease in use",
                               plan.cluster_addon.metadata.name, plan.cluster_addon.metadata.namespace_);
    return check;
  }
  v1::AddonRelease release;
  // The ClusterAddon names only the release, and the reference to the definition is in the
  // release's spec. Two reads are therefore needed before the values can be checked: the release
  // here, its definition in the call below.
  if (base::Error err = plan.client->GetResource(release, ref->name, ref->namespace_)) {
    ValuesCheck check;
    check.schema = base::Sprintf("the configuration schema of AddonRelease %s", ref->name);
    check.error = base::Wrapf(err, "unable to get AddonRelease with name %s", ref->name);
    return check;
  }
  return CheckValuesAgainstReleaseWithClient(*plan.client, release, plan.new_values);
}

base::Result<std::optional<codec::Json>> GetAddonConfig(clusterclient::Client& client, const std::string& name,
                                                        const std::string& namespace_) {
  // The result has two layers: a failure means the read went wrong, while success with an empty
  // optional means there are no values. An empty name takes the second way, so an add-on installed
  // without configuration is not an error.
  if (name.empty()) return std::optional<codec::Json>();
  v1::AddonConfig config;
  if (base::Error err = client.GetResource(config, name, namespace_)) {
    return base::Fail(base::Wrapf(err, "when getting AddonConfig with name %s", name));
  }
  return std::move(config.spec.values);
}

}  // namespace addon::client
