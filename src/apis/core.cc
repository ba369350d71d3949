/*
 * Field tables for the core kinds, followed by the ToJSON and FromJSON functions that run the
 * shared walker over them. The tables specialise a jsonform template and so sit in that namespace,
 * while the functions sit beside the records, where argument-dependent lookup finds them. A nested
 * record must be described before the record that holds it, as ObjectReference is before
 * ServiceAccount, because the outer table needs its TypeOps.
 */
#include "apis/core.h"

#include "apis/meta_fields.h"

namespace addon::apis::jsonform {

using namespace addon::apis::core;

// Metadata is written even when empty. An immutable that was read as false is written as false,
// since omission tests whether the optional holds a value; an empty data map is left out.
ADDON_APIS_RECORD_DESC(ConfigMap, "v1.ConfigMap", Inline<&T::type_meta>(), F<&T::metadata>("metadata"),
                       Omit<&T::immutable>("immutable"), Omit<&T::data>("data"), Omit<&T::binary_data>("binaryData"))

ADDON_APIS_RECORD_DESC(Secret, "v1.Secret", Inline<&T::type_meta>(), F<&T::metadata>("metadata"),
                       Omit<&T::immutable>("immutable"), Omit<&T::data>("data"), Omit<&T::string_data>("stringData"),
                       Omit<&T::type>("type"))

ADDON_APIS_RECORD_DESC(ObjectReference, "v1.ObjectReference", Omit<&T::kind>("kind"), Omit<&T::namespace_>("namespace"),
                       Omit<&T::name>("name"), Omit<&T::uid>("uid"), Omit<&T::api_version>("apiVersion"),
                       Omit<&T::resource_version>("resourceVersion"), Omit<&T::field_path>("fieldPath"))

ADDON_APIS_RECORD_DESC(LocalObjectReference, "v1.LocalObjectReference", Omit<&T::name>("name"))

ADDON_APIS_RECORD_DESC(ServiceAccount, "v1.ServiceAccount", Inline<&T::type_meta>(), F<&T::metadata>("metadata"),
                       Omit<&T::secrets>("secrets"), Omit<&T::image_pull_secrets>("imagePullSecrets"),
                       Omit<&T::automount_service_account_token>("automountServiceAccountToken"))

ADDON_APIS_RECORD_DESC(NamespaceSpec, "v1.NamespaceSpec", Omit<&T::finalizers>("finalizers"))

ADDON_APIS_RECORD_DESC(NamespaceStatus, "v1.NamespaceStatus", Omit<&T::phase>("phase"),
                       Omit<&T::conditions>("conditions"))

// Go writes a struct-valued spec and status even when empty.
ADDON_APIS_RECORD_DESC(Namespace, "v1.Namespace", Inline<&T::type_meta>(), F<&T::metadata>("metadata"),
                       F<&T::spec>("spec"), F<&T::status>("status"))

ADDON_APIS_LIST_DESC(ConfigMapList, "v1.ConfigMapList")
ADDON_APIS_LIST_DESC(SecretList, "v1.SecretList")
ADDON_APIS_LIST_DESC(ServiceAccountList, "v1.ServiceAccountList")
ADDON_APIS_LIST_DESC(NamespaceList, "v1.NamespaceList")

}  // namespace addon::apis::jsonform

namespace addon::apis::core {

// NamespaceSpec and NamespaceStatus get no functions of their own, as the walker reaches them
// through Namespace's table.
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
