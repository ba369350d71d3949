#include "apis/core.h"

#include "apis/meta_fields.h"

namespace addon::apis::jsonform {

using namespace addon::apis::core;

template <>
struct RecordDesc<ConfigMap> {
  using T = ConfigMap;
  static constexpr std::string_view kGoName = "v1.ConfigMap";
  static constexpr auto kFields =
      std::make_tuple(Inline(&T::type_meta), F("metadata", &T::metadata), Omit("immutable", &T::immutable),
                      Omit("data", &T::data), Omit("binaryData", &T::binary_data));
};

template <>
struct RecordDesc<Secret> {
  using T = Secret;
  static constexpr std::string_view kGoName = "v1.Secret";
  static constexpr auto kFields =
      std::make_tuple(Inline(&T::type_meta), F("metadata", &T::metadata), Omit("immutable", &T::immutable),
                      Omit("data", &T::data), Omit("stringData", &T::string_data), Omit("type", &T::type));
};

template <>
struct RecordDesc<ObjectReference> {
  using T = ObjectReference;
  static constexpr std::string_view kGoName = "v1.ObjectReference";
  static constexpr auto kFields =
      std::make_tuple(Omit("kind", &T::kind), Omit("namespace", &T::namespace_), Omit("name", &T::name),
                      Omit("uid", &T::uid), Omit("apiVersion", &T::api_version),
                      Omit("resourceVersion", &T::resource_version), Omit("fieldPath", &T::field_path));
};

template <>
struct RecordDesc<LocalObjectReference> {
  using T = LocalObjectReference;
  static constexpr std::string_view kGoName = "v1.LocalObjectReference";
  static constexpr auto kFields = std::make_tuple(Omit("name", &T::name));
};

template <>
struct RecordDesc<ServiceAccount> {
  using T = ServiceAccount;
  static constexpr std::string_view kGoName = "v1.ServiceAccount";
  static constexpr auto kFields =
      std::make_tuple(Inline(&T::type_meta), F("metadata", &T::metadata), Omit("secrets", &T::secrets),
                      Omit("imagePullSecrets", &T::image_pull_secrets),
                      Omit("automountServiceAccountToken", &T::automount_service_account_token));
};

template <>
struct RecordDesc<NamespaceSpec> {
  using T = NamespaceSpec;
  static constexpr std::string_view kGoName = "v1.NamespaceSpec";
  static constexpr auto kFields = std::make_tuple(Omit("finalizers", &T::finalizers));
};

template <>
struct RecordDesc<NamespaceStatus> {
  using T = NamespaceStatus;
  static constexpr std::string_view kGoName = "v1.NamespaceStatus";
  static constexpr auto kFields = std::make_tuple(Omit("phase", &T::phase), Omit("conditions", &T::conditions));
};

template <>
struct RecordDesc<Namespace> {
  using T = Namespace;
  static constexpr std::string_view kGoName = "v1.Namespace";
  // Go writes a struct-valued spec and status even when empty.
  static constexpr auto kFields =
      std::make_tuple(Inline(&T::type_meta), F("metadata", &T::metadata), F("spec", &T::spec), F("status", &T::status));
};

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
