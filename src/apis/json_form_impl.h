// Internal to the apis module: the field tables and the encoder and decoder behind ToJSON and
// FromJSON. Only the module's .cc files include this header.
//
// A record describes itself once with a RecordDesc specialisation (its Go type name for decode
// errors and its fields in declared order). From that a table is built at compile time, and one
// walker compiled once (json_form.cc) encodes, decodes and tests emptiness from the tables.
// Every member type has a TypeOps: the walker's functions for what the type is (record, list,
// reference, map) with the few functions only the type itself can give (an element's address,
// making an element), or, for a value type, its own functions, compiled once in a .cc file. So
// the code generated per record stays a handful of address computations, however many fields
// and records there are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "apis/json_form.h"
#include "base/error.h"
#include "codec/json.h"

namespace addon::apis::jsonform {

using codec::Json;

enum class Emit : uint8_t {
  kAlways,     // key always written
  kOmitEmpty,  // Go's omitempty (for a nested record: left out when all its fields are empty)
  kInline,     // an embedded record whose keys are written at this position
};

// Specialised per record by ADDON_APIS_RECORD_DESC: kGoName, kFields (its fields in declared
// order) and kTable (the walker's view of them).
template <typename T>
struct RecordDesc;

template <typename T>
concept IsRecord = requires { RecordDesc<T>::kFields; };

template <typename T>
concept HasUnknownFields = requires(T& t) { t.unknown_fields; };

// Decoding state: where we are, for Go-style error texts, and the first error.
struct Ctx {
  std::string_view struct_name;
  std::vector<std::string_view> path;
  base::Error err;

  // Sets err to Go's text for a value of the wrong kind and returns false.
  bool TypeError(const Json& j, const std::string& go_type, bool integer_target = false);
  bool Fail(std::string text) {
    err = base::Error(std::move(text));
    return false;
  }
};

struct TypeOps;

// The functions only a container type itself can give, over type-erased addresses.
struct ListShape {  // std::vector<X>
  size_t (*size)(const void* list);
  void* (*at)(void* list, size_t i);
  void (*assign)(void* list, size_t n);  // replaces the contents with n fresh elements
};
struct ReferenceShape {         // std::optional<X>, Box<X>
  void* (*get)(void* ref);      // the held value, or nullptr
  void* (*emplace)(void* ref);  // the held value, made when there is none
  void (*reset)(void* ref);
};
struct MapShape {  // std::map<std::string, X>
  using Visit = void (*)(void* sink, const std::string& key, const void* value);
  size_t (*size)(const void* map);
  void* (*slot)(void* map, const std::string& key);  // the value under key, made when absent
  void (*clear)(void* map);
  void (*each)(const void* map, void* sink, Visit visit);  // in key order
};

struct FieldDesc {
  std::string_view key;  // empty for an inline member
  Emit emit;
  void* (*at)(void* record);  // the member's address in a record (computes it, reads nothing)
  const TypeOps* type;
};

struct RecordTable {
  const FieldDesc* fields;
  size_t field_count;
  Json* (*unknown_fields)(void* record);  // nullptr when the record keeps no unknown keys
};

// How the walker treats one member type. Records, lists, references and maps use the walker's
// functions below with their table or shape; value types use their own.
struct TypeOps {
  bool (*is_zero)(const TypeOps& type, const void* value);
  Json (*encode)(const TypeOps& type, const void* value);
  bool (*decode)(const TypeOps& type, const Json& json, void* value, Ctx& ctx);
  // Go's name of the type for decode errors; for a container, what goes before its element's.
  std::string_view go_name;
  const TypeOps* element = nullptr;  // containers
  const RecordTable* record = nullptr;
  const ListShape* list = nullptr;
  const ReferenceShape* reference = nullptr;
  const MapShape* map = nullptr;
};

// The walker (json_form.cc).
bool RecordIsZero(const TypeOps& type, const void* value);
Json RecordEncode(const TypeOps& type, const void* value);
bool RecordDecode(const TypeOps& type, const Json& json, void* value, Ctx& ctx);
bool ListIsZero(const TypeOps& type, const void* value);
Json ListEncode(const TypeOps& type, const void* value);
bool ListDecode(const TypeOps& type, const Json& json, void* value, Ctx& ctx);
bool ReferenceIsZero(const TypeOps& type, const void* value);
Json ReferenceEncode(const TypeOps& type, const void* value);
bool ReferenceDecode(const TypeOps& type, const Json& json, void* value, Ctx& ctx);
bool MapIsZero(const TypeOps& type, const void* value);
Json MapEncode(const TypeOps& type, const void* value);
bool MapDecode(const TypeOps& type, const Json& json, void* value, Ctx& ctx);
std::string GoNameOf(const TypeOps& type);
// Decodes a whole document: the first error, or none.
base::Error DecodeDocument(const TypeOps& type, const Json& json, void* value);

// The value types every record uses (json_form.cc).
extern const TypeOps kStringOps;  // string
extern const TypeOps kBoolOps;    // bool
extern const TypeOps kInt32Ops;   // int32
extern const TypeOps kInt64Ops;   // int64
extern const TypeOps kDoubleOps;  // float64
extern const TypeOps kJsonOps;    // any JSON value, kept as it came; null is its empty value
extern const TypeOps kBytesOps;   // []byte as standard padded base64

// Specialised per member type. A value type of its own (a timestamp, a union-typed member)
// defines its TypeOps in a .cc file and names it here, as the types below do.
template <typename M>
struct TypeOpsOf;  // no JSON form for this type

template <>
struct TypeOpsOf<std::string> {
  static constexpr const TypeOps& kOps = kStringOps;
};
template <>
struct TypeOpsOf<bool> {
  static constexpr const TypeOps& kOps = kBoolOps;
};
template <>
struct TypeOpsOf<int32_t> {
  static constexpr const TypeOps& kOps = kInt32Ops;
};
template <>
struct TypeOpsOf<int64_t> {
  static constexpr const TypeOps& kOps = kInt64Ops;
};
template <>
struct TypeOpsOf<double> {
  static constexpr const TypeOps& kOps = kDoubleOps;
};
template <>
struct TypeOpsOf<Json> {
  static constexpr const TypeOps& kOps = kJsonOps;
};
template <>
struct TypeOpsOf<Bytes> {
  static constexpr const TypeOps& kOps = kBytesOps;
};

template <typename X>
struct ListShapeOf {
  using L = std::vector<X>;
  static size_t Size(const void* list) { return static_cast<const L*>(list)->size(); }
  static void* At(void* list, size_t i) { return &(*static_cast<L*>(list))[i]; }
  // A fresh vector of the final size: growing one would expand into moves of every element.
  static void Assign(void* list, size_t n) { *static_cast<L*>(list) = L(n); }
  static constexpr ListShape kShape{&Size, &At, &Assign};
};

template <typename X>
struct TypeOpsOf<std::vector<X>> {
  static constexpr TypeOps kOps{
      .is_zero = &ListIsZero,
      .encode = &ListEncode,
      .decode = &ListDecode,
      .go_name = "[]",
      .element = &TypeOpsOf<X>::kOps,
      .list = &ListShapeOf<X>::kShape,
  };
};

// A reference (Go pointer): absent is nil, written as null, left out under omitempty.
template <typename R>
struct ReferenceShapeOf {
  static void* Get(void* ref) {
    R& r = *static_cast<R*>(ref);
    return r ? &*r : nullptr;
  }
  static void* Emplace(void* ref) {
    R& r = *static_cast<R*>(ref);
    if (!r) r.emplace();
    return &*r;
  }
  static void Reset(void* ref) { static_cast<R*>(ref)->reset(); }
  static constexpr ReferenceShape kShape{&Get, &Emplace, &Reset};
};

template <typename R, typename X>
struct ReferenceOps {
  static constexpr TypeOps kOps{
      .is_zero = &ReferenceIsZero,
      .encode = &ReferenceEncode,
      .decode = &ReferenceDecode,
      .go_name = "",
      .element = &TypeOpsOf<X>::kOps,
      .reference = &ReferenceShapeOf<R>::kShape,
  };
};

template <typename X>
struct TypeOpsOf<std::optional<X>> : ReferenceOps<std::optional<X>, X> {};
template <typename X>
struct TypeOpsOf<Box<X>> : ReferenceOps<Box<X>, X> {};

// Go maps with text keys: written with keys in byte order, which is std::map's order.
template <typename X>
struct MapShapeOf {
  using M = std::map<std::string, X>;
  static size_t Size(const void* map) { return static_cast<const M*>(map)->size(); }
  static void* Slot(void* map, const std::string& key) { return &(*static_cast<M*>(map))[key]; }
  static void Clear(void* map) { static_cast<M*>(map)->clear(); }
  static void Each(const void* map, void* sink, MapShape::Visit visit) {
    for (const auto& [key, value] : *static_cast<const M*>(map)) visit(sink, key, &value);
  }
  static constexpr MapShape kShape{&Size, &Slot, &Clear, &Each};
};

template <typename X>
struct TypeOpsOf<std::map<std::string, X>> {
  static constexpr TypeOps kOps{
      .is_zero = &MapIsZero,
      .encode = &MapEncode,
      .decode = &MapDecode,
      .go_name = "map[string]",
      .element = &TypeOpsOf<X>::kOps,
      .map = &MapShapeOf<X>::kShape,
  };
};

// The words of a record's field list: each names a member by its pointer, which becomes a
// template argument, so that finding the member in a record is one address computation.
template <typename T>
struct FieldsOf {
  template <auto Member>
  static constexpr FieldDesc F(std::string_view key) {
    return Describe<Member>(key, Emit::kAlways);
  }
  template <auto Member>
  static constexpr FieldDesc Omit(std::string_view key) {
    return Describe<Member>(key, Emit::kOmitEmpty);
  }
  template <auto Member>
  static constexpr FieldDesc Inline() {
    static_assert(IsRecord<MemberType<Member>>, "only a record can be inline");
    return Describe<Member>("", Emit::kInline);
  }

 private:
  template <auto Member>
  using MemberType = std::remove_cvref_t<decltype(std::declval<T&>().*Member)>;

  template <auto Member>
  static void* At(void* record) {
    return &(static_cast<T*>(record)->*Member);
  }
  template <auto Member>
  static constexpr FieldDesc Describe(std::string_view key, Emit emit) {
    return FieldDesc{key, emit, &At<Member>, &TypeOpsOf<MemberType<Member>>::kOps};
  }
};

template <typename T>
Json* UnknownFieldsAt(void* record) {
  return &static_cast<T*>(record)->unknown_fields;
}

// Collects the keys a record answers to, its inline records' included.
consteval void CollectKeys(const RecordTable& table, std::string_view* keys, size_t& count, size_t capacity) {
  for (size_t i = 0; i < table.field_count; ++i) {
    const FieldDesc& f = table.fields[i];
    if (f.emit == Emit::kInline) {
      CollectKeys(*f.type->record, keys, count, capacity);
    } else if (count < capacity) {
      keys[count++] = f.key;
    } else {
      throw "too many keys";  // not a constant expression: the check below fails to compile
    }
  }
}

// No two fields of a record answer to the same key, so the decoder may try them in any order.
consteval bool KeysAreUnique(const RecordTable& table) {
  std::string_view keys[128] = {};
  size_t count = 0;
  CollectKeys(table, keys, count, 128);
  for (size_t i = 0; i < count; ++i) {
    for (size_t j = i + 1; j < count; ++j) {
      if (keys[i] == keys[j]) return false;
    }
  }
  return true;
}

template <typename T, size_t N>
constexpr RecordTable TableFor(const FieldDesc (&fields)[N]) {
  if constexpr (HasUnknownFields<T>) {
    return RecordTable{fields, N, &UnknownFieldsAt<T>};
  } else {
    return RecordTable{fields, N, nullptr};
  }
}

template <IsRecord T>
struct TypeOpsOf<T> {
  static constexpr TypeOps kOps{
      .is_zero = &RecordIsZero,
      .encode = &RecordEncode,
      .decode = &RecordDecode,
      .go_name = RecordDesc<T>::kGoName,
      .record = &RecordDesc<T>::kTable,
  };
};

// Typed entry points, for value codecs made of other types and for ToJSON and FromJSON.
template <typename T>
bool IsZeroValue(const T& v) {
  const TypeOps& type = TypeOpsOf<T>::kOps;
  return type.is_zero(type, &v);
}
template <typename T>
Json EncodeValue(const T& v) {
  const TypeOps& type = TypeOpsOf<T>::kOps;
  return type.encode(type, &v);
}
template <typename T>
bool DecodeValue(const Json& j, T& v, Ctx& ctx) {
  const TypeOps& type = TypeOpsOf<T>::kOps;
  return type.decode(type, j, &v, ctx);
}

template <typename T>
Json EncodeRecord(const T& v) {
  return RecordEncode(TypeOpsOf<T>::kOps, &v);
}

// out is replaced by a fresh record before decoding. Ending the old record and starting a new
// one in its place costs one destructor call, where assigning a fresh record would expand into
// a move of every member.
template <typename T>
base::Error DecodeRecord(const Json& j, T& out) {
  static_assert(std::is_nothrow_default_constructible_v<T>);
  std::destroy_at(&out);
  std::construct_at(&out);
  return DecodeDocument(TypeOpsOf<T>::kOps, j, &out);
}

}  // namespace addon::apis::jsonform

// The field table of a record: the Go name its decoding errors use, then its fields in the
// order Go declares them, as F<&T::member>("key"), Omit<&T::member>("key") (omitempty) or
// Inline<&T::member>() (T names the record inside the field list). The fields are defined after
// the description so that a record can hold lists of itself (a schema's allOf).
#define ADDON_APIS_RECORD_DESC(Type, GoNameText, ...)                                                \
  template <>                                                                                        \
  struct RecordDesc<Type> : FieldsOf<Type> {                                                         \
    using T = Type;                                                                                  \
    static constexpr std::string_view kGoName = GoNameText;                                          \
    static const FieldDesc kFields[];                                                                \
    static const RecordTable kTable;                                                                 \
  };                                                                                                 \
  inline constexpr FieldDesc RecordDesc<Type>::kFields[] = {__VA_ARGS__};                            \
  inline constexpr RecordTable RecordDesc<Type>::kTable = TableFor<Type>(RecordDesc<Type>::kFields); \
  static_assert(KeysAreUnique(RecordDesc<Type>::kTable), "two fields of " GoNameText " have the same key");

// The field table of a list kind: type metadata, list metadata, items (always written).
#define ADDON_APIS_LIST_DESC(L, GoNameText) \
  ADDON_APIS_RECORD_DESC(L, GoNameText, Inline<&T::type_meta>(), F<&T::metadata>("metadata"), F<&T::items>("items"))

// Defines ToJSON and FromJSON of a record declared with ADDON_APIS_JSON_FORM (used inside the
// record's namespace, after its RecordDesc).
#define ADDON_APIS_DEFINE_JSON_FORM(Type)                                                                 \
  ::addon::codec::Json ToJSON(const Type& value) { return ::addon::apis::jsonform::EncodeRecord(value); } \
  ::addon::base::Error FromJSON(const ::addon::codec::Json& json, Type& out) {                            \
    return ::addon::apis::jsonform::DecodeRecord(json, out);                                              \
  }
