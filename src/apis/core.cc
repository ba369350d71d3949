#include "apis/core.h"

#include "apis/meta_fields.h"

namespace addon::apis::jsonform {

using namespace addon::apis::core;

ADDON_APIS_RECORD_DESC(ConfigMap, "v1.ConfigMap", Inline(&T::type_meta), F("metadata", &T::metadata),
                       Omit("immutable", &T::immutable), Omit("data", &T::data), Omit("binaryData", &T::binary_data))

ADDON_APIS_RECORD_DESC(Secret, "v1.Secret", Inline(&T::type_meta), F("metadata", &T::metadata),
                       Omit("immutable", &T::immutable), Omit("data", &T::data), Omit("stringData", &T::string_data),
                       Omit("type", &T::type))

ADDON_APIS_RECORD_DESC(ObjectReference, "v1.ObjectReference", Omit("kind", &T::kind), Omit("namespace", &T::namespace_),
                       Omit("name", &T::name), Omit("uid", &T::uid), Omit("apiVersion", &T::api_version),
                       Omit("resourceVersion", &T::resource_version), Omit("fieldPath", &T::field_path))

ADDON_APIS_RECORD_DESC(LocalObjectReference, "v1.LocalObjectReference", Omit("name", &T::name))

ADDON_APIS_RECORD_DESC(ServiceAccount, "v1.ServiceAccount", Inline(&T::type_meta), F("metadata", &T::metadata),
                       Omit("secrets", &T::secrets), Omit("imagePullSecrets", &T::image_pull_secrets),
                       Omit("automountServiceAccountToken", &T::automount_service_account_token))

ADDON_APIS_RECORD_DESC(NamespaceSpec, "v1.NamespaceSpec", Omit("finalizers", &T::finalizers))

ADDON_APIS_RECORD_DESC(NamespaceStatus, "v1.NamespaceStatus", Omit("phase", &T::phase),
                       Omit("conditions", &T::conditions))

// Go writes a struct-valued spec and status even when empty.
ADDON_APIS_RECORD_DESC(Namespace, "v1.Namespace", Inline(&T::type_meta), F("metadata", &T::metadata),
                       F("spec", &T::spec), F("status", &T::status))

ADDON_APIS_LIST_DESC(ConfigMapList, "v1.ConfigMapList")
ADDON_APIS_LIST_DESC(SecretList, "v1.SecretList")
ADDON_APIS_LIST_DESC(ServiceAccountList, "v1.ServiceAccountList")
ADDON_APIS_LIST_DESC(NamespaceList, "v1.NamespaceList")

}  // namespace addon::apis::jsonform

namespace addon::apis::core {

ADDON_APIS_DEFINE_JSON_FORM(ConfigMap)
ADDON_APIS_DEFINE_JSON_FORM(ConfigMapList)
ADDON_APIS_DEFINE_JSON_FORM(Secret)
ADDON_APIS_DEFINE_JSON_FORM(SecretList)
ADDON_APIS_DEFINE_JSON_FORM(ObjectReference)
ADDON_APIS_DEFINE_JSON_FORM(LocalObjectReference)
ADDON_APIS_DEFINE_JSON_FORM(ServiceAccount)
ADDON_APIS_DEFINE_JSON_FORM(ServiceAccountList)
ADDON_APIS_DEFINE_JSON_FORM(Namespace)
ADDON_APIS_DEFINE_JSON_FORM(NamespaceList)

}  // namespace addon::apis::core
