// The compile-time type registry: every typed record that the cluster client may be handed has
// a TypeInfo specialisation naming its group, version, kind, plural and scope, so request paths
// and list decoding need no discovery. TypeInfo has no general definition: using a record that
// is not registered does not compile.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace addon::apis {

// Specialised per registered record (see ADDON_APIS_REGISTER_KIND), with:
//   static constexpr std::string_view kGroup, kVersion, kKind, kPlural;
//   static constexpr bool kNamespaced, kIsList;
//   using Item = <object record>;  using List = <list record>;
template <typename T>
struct TypeInfo;

template <typename T>
concept Registered = requires {
  TypeInfo<T>::kKind;
  TypeInfo<T>::kPlural;
};

template <typename T>
concept RegisteredObject = Registered<T> && !TypeInfo<T>::kIsList;

template <typename T>
concept RegisteredList = Registered<T> && TypeInfo<T>::kIsList;

// One registry entry as a value, for tables and messages.
struct TypeEntry {
  std::string_view group;  // empty for the core group
  std::string_view version;
  std::string_view kind;    // "AddonInstall", "AddonInstallList"
  std::string_view plural;  // URL resource name; the item's plural for a list
  bool namespaced = false;
  bool is_list = false;

  // "group/version", or "version" for the core group.
  std::string APIVersion() const {
    return group.empty() ? std::string(version) : std::string(group) + "/" + std::string(version);
  }
  // The record type as messages print it: "*v1alpha1.AddonInstall", "*v1.Secret".
  std::string PrintedTypeName() const { return "*" + std::string(version) + "." + std::string(kind); }
  // "plural.group" ("addoninstalls.addons.example.com"), or the plural alone in the core group;
  // the resource name that API errors print.
  std::string GroupResource() const {
    return group.empty() ? std::string(plural) : std::string(plural) + "." + std::string(group);
  }

  friend bool operator==(const TypeEntry&, const TypeEntry&) = default;
};

template <Registered T>
constexpr TypeEntry EntryOf() {
  using I = TypeInfo<T>;
  return TypeEntry{I::kGroup, I::kVersion, I::kKind, I::kPlural, I::kNamespaced, I::kIsList};
}

template <Registered T>
std::string APIVersionOf() {
  return EntryOf<T>().APIVersion();
}

template <Registered T>
std::string PrintedTypeName() {
  return EntryOf<T>().PrintedTypeName();
}

// Sets kind and apiVersion of a record from its registry entry (records fresh from a typed
// client often carry neither).
template <RegisteredObject T>
void SetTypeMeta(T& obj) {
  obj.type_meta.api_version = APIVersionOf<T>();
  obj.type_meta.kind = std::string(TypeInfo<T>::kKind);
}

}  // namespace addon::apis

// Registers an object record and its list record. Use at namespace scope outside any namespace.
#define ADDON_APIS_REGISTER_KIND(Type, ListType, Group, Version, Kind, Plural, Namespaced) \
  template <>                                                                              \
  struct addon::apis::TypeInfo<Type> {                                                     \
    static constexpr std::string_view kGroup = Group;                                      \
    static constexpr std::string_view kVersion = Version;                                  \
    static constexpr std::string_view kKind = Kind;                                        \
    static constexpr std::string_view kPlural = Plural;                                    \
    static constexpr bool kNamespaced = Namespaced;                                        \
    static constexpr bool kIsList = false;                                                 \
    using Item = Type;                                                                     \
    using List = ListType;                                                                 \
  };                                                                                       \
  template <>                                                                              \
  struct addon::apis::TypeInfo<ListType> {                                                 \
    static constexpr std::string_view kGroup = Group;                                      \
    static constexpr std::string_view kVersion = Version;                                  \
    static constexpr std::string_view kKind = Kind "List";                                 \
    static constexpr std::string_view kPlural = Plural;                                    \
    static constexpr bool kNamespaced = Namespaced;                                        \
    static constexpr bool kIsList = true;                                                  \
    using Item = Type;                                                                     \
    using List = ListType;                                                                 \
  }
