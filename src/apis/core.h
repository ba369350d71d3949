// Core Kubernetes kinds (v1) that the migration and the cluster client touch: ConfigMap,
// Secret, ServiceAccount and Namespace, with their list forms.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "apis/json_form.h"
#include "apis/meta.h"
#include "apis/registry.h"

namespace addon::apis::core {

// Plain value records that own all their data; the field tables in core.cc map their members to
// JSON keys. Adding a member here without a table entry leaves it out of the JSON, and its key is
// then kept among the unknown ones. Optionals mark the settings where absent differs from false.
struct ConfigMap {
  meta::TypeMeta type_meta;
  meta::ObjectMeta metadata;
  std::optional<bool> immutable;
  std::map<std::string, std::string> data;
  std::map<std::string, Bytes> binary_data;
  // Found by this exact name when the table is built: under another name the record would still
  // compile, but unknown keys would be dropped on decoding.
  codec::Json unknown_fields;
};

ADDON_APIS_LIST_KIND(ConfigMap);

struct Secret {
  meta::TypeMeta type_meta;
  meta::ObjectMeta metadata;
  std::optional<bool> immutable;
  // Holds raw bytes, not base64 text: "YWJj" is read as the three bytes abc and encoded again on
  // writing. Invalid base64 fails the whole decode.
  std::map<std::string, Bytes> data;
  std::map<std::string, std::string> string_data;  // write-only on the server
  std::string type;
  codec::Json unknown_fields;
};

ADDON_APIS_LIST_KIND(Secret);

struct ObjectReference {
  std::string kind;
  std::string namespace_;
  std::string name;
  std::string uid;
  std::string api_version;
  std::string resource_version;
  std::string field_path;
  codec::Json unknown_fields;
};

struct LocalObjectReference {
  std::string name;
  codec::Json unknown_fields;
};

struct ServiceAccount {
  meta::TypeMeta type_meta;
  meta::ObjectMeta metadata;
  // An empty list is left out on writing, so [] from a server does not come back.
  std::vector<ObjectReference> secrets;
  std::vector<LocalObjectReference> image_pull_secrets;
  std::optional<bool> automount_service_account_token;
  codec::Json unknown_fields;
};

ADDON_APIS_LIST_KIND(ServiceAccount);

struct NamespaceSpec {
  std::vector<std::string> finalizers;
  codec::Json unknown_fields;
};

struct NamespaceStatus {
  std::string phase;
  std::vector<codec::Json> conditions;  // carried as the server sends them
  codec::Json unknown_fields;
};

struct Namespace {
  meta::TypeMeta type_meta;
  meta::ObjectMeta metadata;
  NamespaceSpec spec;
  NamespaceStatus status;
  codec::Json unknown_fields;
};

ADDON_APIS_LIST_KIND(Namespace);

// FromJSON destroys and rebuilds its output before reading, so the JSON passed in must not live
// inside that same record. After an error the output keeps the members decoded so far.
ADDON_APIS_JSON_FORM(ConfigMap);
ADDON_APIS_JSON_FORM(ConfigMapList);
ADDON_APIS_JSON_FORM(Secret);
ADDON_APIS_JSON_FORM(SecretList);
ADDON_APIS_JSON_FORM(ObjectReference);
ADDON_APIS_JSON_FORM(LocalObjectReference);
ADDON_APIS_JSON_FORM(ServiceAccount);
ADDON_APIS_JSON_FORM(ServiceAccountList);
ADDON_APIS_JSON_FORM(Namespace);
ADDON_APIS_JSON_FORM(NamespaceList);

}  // namespace addon::apis::core

ADDON_APIS_REGISTER_KIND(addon::apis::core::ConfigMap, addon::apis::core::ConfigMapList, "", "v1", "ConfigMap",
                         "configmaps", true);
ADDON_APIS_REGISTER_KIND(addon::apis::core::Secret, addon::apis::core::SecretList, "", "v1", "Secret", "secrets", true);
ADDON_APIS_REGISTER_KIND(addon::apis::core::ServiceAccount, addon::apis::core::ServiceAccountList, "", "v1",
                         "ServiceAccount", "serviceaccounts", true);
// Namespaces are cluster-scoped, unlike the other kinds here, and the last argument differs
// accordingly.
ADDON_APIS_REGISTER_KIND(addon::apis::core::Namespace, addon::apis::core::NamespaceList, "", "v1", "Namespace",
                         "namespaces", false);
