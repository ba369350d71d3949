// Internal to the apis module: the field tables and the generic encoder and decoder behind
// ToJSON and FromJSON. A record describes itself once with a RecordDesc specialisation (its Go
// type name for decode errors and its fields in declared order); Codec<T> does the rest.
// Only the module's .cc files include this header.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "apis/json_form.h"
#include "base/base64.h"
#include "base/error.h"
#include "codec/json.h"

namespace addon::apis::jsonform {

using codec::Json;

enum class Emit : uint8_t {
  kAlways,     // key always written
  kOmitEmpty,  // Go's omitempty (for a nested record: left out when all its fields are empty)
  kInline,     // an embedded record whose keys are written at this position
};

template <typename T, typename M>
struct Field {
  std::string_view key;
  M T::*member;
  Emit emit;
};

template <typename T, typename M>
constexpr Field<T, M> F(std::string_view key, M T::*member, Emit emit = Emit::kAlways) {
  return Field<T, M>{key, member, emit};
}
template <typename T, typename M>
constexpr Field<T, M> Omit(std::string_view key, M T::*member) {
  return Field<T, M>{key, member, Emit::kOmitEmpty};
}
template <typename T, typename M>
constexpr Field<T, M> Inline(M T::*member) {
  return Field<T, M>{"", member, Emit::kInline};
}

// Specialised per record: static constexpr std::string_view kGoName; static constexpr auto
// kFields = std::make_tuple(F(...), ...);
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

  static std::string Describe(const Json& j, bool integer_target) {
    if (j.is_number() && integer_target) return "number " + j.dump();
    return std::string(codec::GoKindName(j));
  }
  bool TypeError(const Json& j, const std::string& go_type, bool integer_target = false) {
    std::string text = "json: cannot unmarshal " + Describe(j, integer_target);
    if (path.empty()) {
      text += " into Go value of type " + go_type;
    } else {
      // Go names the innermost struct by its bare type name, then the whole key path.
      std::string_view bare = struct_name.substr(struct_name.rfind('.') + 1);
      text += " into Go struct field " + std::string(bare);
      for (std::string_view key : path) {
        text += ".";
        text += key;
      }
      text += " of type " + go_type;
    }
    err = base::Error(std::move(text));
    return false;
  }
  bool Fail(std::string text) {
    err = base::Error(std::move(text));
    return false;
  }
};

// Appends a member whose key the caller knows to be new (record fields, map keys), without the
// key search that operator[] does on an ordered object.
inline void AppendMember(Json& object, std::string key, Json value) {
  object.get_ref<Json::object_t&>().emplace_back(std::move(key), std::move(value));
}

template <typename T, typename Enable = void>
struct Codec;  // no JSON form for this type

template <>
struct Codec<std::string> {
  static std::string GoName() { return "string"; }
  static bool IsZero(const std::string& v) { return v.empty(); }
  static Json Encode(const std::string& v) { return Json(v); }
  static bool Decode(const Json& j, std::string& v, Ctx& ctx) {
    if (j.is_string()) {
      v = j.get_ref<const std::string&>();
      return true;
    }
    if (j.is_null()) return true;
    return ctx.TypeError(j, GoName());
  }
};

template <>
struct Codec<bool> {
  static std::string GoName() { return "bool"; }
  static bool IsZero(bool v) { return !v; }
  static Json Encode(bool v) { return Json(v); }
  static bool Decode(const Json& j, bool& v, Ctx& ctx) {
    if (j.is_boolean()) {
      v = j.get<bool>();
      return true;
    }
    if (j.is_null()) return true;
    return ctx.TypeError(j, GoName());
  }
};

template <typename I>
struct Codec<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>> {
  static std::string GoName() {
    return std::string(std::is_signed_v<I> ? "int" : "uint") + std::to_string(sizeof(I) * 8);
  }
  static bool IsZero(I v) { return v == 0; }
  static Json Encode(I v) { return Json(v); }
  static bool Decode(const Json& j, I& v, Ctx& ctx) {
    if (j.is_number_integer() && !j.is_number_unsigned()) {
      int64_t x = j.get<int64_t>();
      if (x >= static_cast<int64_t>(std::numeric_limits<I>::min()) &&
          (x < 0 || static_cast<uint64_t>(x) <= static_cast<uint64_t>(std::numeric_limits<I>::max()))) {
        v = static_cast<I>(x);
        return true;
      }
    } else if (j.is_number_unsigned()) {
      uint64_t x = j.get<uint64_t>();
      if (x <= static_cast<uint64_t>(std::numeric_limits<I>::max())) {
        v = static_cast<I>(x);
        return true;
      }
    } else if (j.is_number_float() && j.get<double>() == 0 && std::signbit(j.get<double>())) {
      // The text "-0" reads as the float -0 (as into a Go interface value), and Go's decoder
      // takes that text into an integer as 0. ("-0.0" is accepted too, where Go refuses it.)
      v = 0;
      return true;
    } else if (j.is_null()) {
      return true;
    }
    return ctx.TypeError(j, GoName(), true);
  }
};

template <>
struct Codec<double> {
  static std::string GoName() { return "float64"; }
  static bool IsZero(double v) { return v == 0; }
  static Json Encode(double v) { return Json(v); }
  static bool Decode(const Json& j, double& v, Ctx& ctx) {
    if (j.is_number()) {
      v = j.get<double>();
      return true;
    }
    if (j.is_null()) return true;
    return ctx.TypeError(j, GoName());
  }
};

// Any JSON value, kept as it came (raw-JSON holders, carried sub-objects). Null is its empty
// value.
template <>
struct Codec<Json> {
  static std::string GoName() { return "json.RawMessage"; }
  static bool IsZero(const Json& v) { return v.is_null(); }
  static Json Encode(const Json& v) { return v; }
  static bool Decode(const Json& j, Json& v, Ctx&) {
    v = j;
    return true;
  }
};

// []byte: standard padded base64.
template <>
struct Codec<Bytes> {
  static std::string GoName() { return "[]uint8"; }
  static bool IsZero(const Bytes& v) { return v.empty(); }
  static Json Encode(const Bytes& v) {
    return Json(base::Base64Encode(std::string_view(reinterpret_cast<const char*>(v.data()), v.size())));
  }
  static bool Decode(const Json& j, Bytes& v, Ctx& ctx) {
    if (j.is_null()) {
      v.clear();
      return true;
    }
    if (!j.is_string()) return ctx.TypeError(j, GoName());
    auto decoded = base::Base64Decode(j.get_ref<const std::string&>());
    if (!decoded) return ctx.Fail(decoded.error().Text());
    v.assign(decoded->begin(), decoded->end());
    return true;
  }
};

template <typename X>
struct Codec<std::vector<X>, std::enable_if_t<!std::is_same_v<X, uint8_t>>> {
  static std::string GoName() { return "[]" + Codec<X>::GoName(); }
  static bool IsZero(const std::vector<X>& v) { return v.empty(); }
  static Json Encode(const std::vector<X>& v) {
    Json out = Json::array();
    for (const auto& x : v) out.push_back(Codec<X>::Encode(x));
    return out;
  }
  static bool Decode(const Json& j, std::vector<X>& v, Ctx& ctx) {
    if (j.is_null()) {
      v.clear();
      return true;
    }
    if (!j.is_array()) return ctx.TypeError(j, GoName());
    v.clear();
    v.resize(j.size());
    size_t i = 0;
    for (const auto& item : j) {
      if (!Codec<X>::Decode(item, v[i++], ctx)) return false;
    }
    return true;
  }
};

// A reference (Go pointer): absent is nil, written as null, left out under omitempty.
template <typename X>
struct Codec<std::optional<X>> {
  static std::string GoName() { return Codec<X>::GoName(); }
  static bool IsZero(const std::optional<X>& v) { return !v.has_value(); }
  static Json Encode(const std::optional<X>& v) { return v ? Codec<X>::Encode(*v) : Json(nullptr); }
  static bool Decode(const Json& j, std::optional<X>& v, Ctx& ctx) {
    if (j.is_null()) {
      v.reset();
      return true;
    }
    if (!v) v.emplace();
    return Codec<X>::Decode(j, *v, ctx);
  }
};

template <typename X>
struct Codec<Box<X>> {
  static std::string GoName() { return Codec<X>::GoName(); }
  static bool IsZero(const Box<X>& v) { return !v.has_value(); }
  static Json Encode(const Box<X>& v) { return v ? Codec<X>::Encode(*v) : Json(nullptr); }
  static bool Decode(const Json& j, Box<X>& v, Ctx& ctx) {
    if (j.is_null()) {
      v.reset();
      return true;
    }
    if (!v) v.emplace();
    return Codec<X>::Decode(j, *v, ctx);
  }
};

// Go maps with text keys: written with keys in byte order, which is std::map's order.
template <typename X>
struct Codec<std::map<std::string, X>> {
  static std::string GoName() { return "map[string]" + Codec<X>::GoName(); }
  static bool IsZero(const std::map<std::string, X>& v) { return v.empty(); }
  static Json Encode(const std::map<std::string, X>& v) {
    Json out = Json::object();
    for (const auto& [k, x] : v) AppendMember(out, k, Codec<X>::Encode(x));
    return out;
  }
  static bool Decode(const Json& j, std::map<std::string, X>& v, Ctx& ctx) {
    if (j.is_null()) {
      v.clear();
      return true;
    }
    if (!j.is_object()) return ctx.TypeError(j, GoName());
    for (auto it = j.begin(); it != j.end(); ++it) {
      if (!Codec<X>::Decode(it.value(), v[it.key()], ctx)) return false;
    }
    return true;
  }
};

template <IsRecord T>
struct Codec<T> {
  static std::string GoName() { return std::string(RecordDesc<T>::kGoName); }

  static bool IsZero(const T& v) {
    bool zero = true;
    std::apply([&](const auto&... f) { ((zero = zero && Codec<MemberType<decltype(f)>>::IsZero(v.*f.member)), ...); },
               RecordDesc<T>::kFields);
    if constexpr (HasUnknownFields<T>) zero = zero && v.unknown_fields.empty();
    return zero;
  }

  static Json Encode(const T& v) {
    Json out = Json::object();
    EncodeInto(out, v);
    return out;
  }

  static void EncodeInto(Json& out, const T& v) {
    std::apply([&](const auto&... f) { (EncodeField(out, v, f), ...); }, RecordDesc<T>::kFields);
    if constexpr (HasUnknownFields<T>) {
      if (v.unknown_fields.is_object()) {
        for (auto it = v.unknown_fields.begin(); it != v.unknown_fields.end(); ++it) {
          if (!out.contains(it.key())) out[it.key()] = it.value();
        }
      }
    }
  }

  static bool Decode(const Json& j, T& v, Ctx& ctx) {
    if (j.is_null()) return true;
    if (!j.is_object()) return ctx.TypeError(j, GoName());
    std::string_view saved = ctx.struct_name;
    ctx.struct_name = RecordDesc<T>::kGoName;
    for (auto it = j.begin(); it != j.end(); ++it) {
      int r = TryField(v, it.key(), it.value(), ctx);
      if (r < 0) return false;
      if (r == 0) {
        if constexpr (HasUnknownFields<T>) {
          if (!v.unknown_fields.is_object()) v.unknown_fields = Json::object();
          v.unknown_fields[it.key()] = it.value();
        }
      }
    }
    ctx.struct_name = saved;
    return true;
  }

  // 1: the key is one of ours and decoded; 0: not ours; -1: decoding failed.
  static int TryField(T& v, const std::string& key, const Json& value, Ctx& ctx) {
    int result = 0;
    std::apply([&](const auto&... f) { ((result = result != 0 ? result : MatchField(v, f, key, value, ctx)), ...); },
               RecordDesc<T>::kFields);
    return result;
  }

 private:
  template <typename FieldT>
  using MemberType = std::remove_cvref_t<decltype(std::declval<T&>().*(std::declval<FieldT>().member))>;

  template <typename FieldT>
  static void EncodeField(Json& out, const T& v, const FieldT& f) {
    using M = MemberType<FieldT>;
    const M& m = v.*f.member;
    if constexpr (IsRecord<M>) {
      if (f.emit == Emit::kInline) {
        Codec<M>::EncodeInto(out, m);
        return;
      }
    }
    if (f.emit == Emit::kOmitEmpty && Codec<M>::IsZero(m)) return;
    AppendMember(out, std::string(f.key), Codec<M>::Encode(m));
  }

  template <typename FieldT>
  static int MatchField(T& v, const FieldT& f, const std::string& key, const Json& value, Ctx& ctx) {
    using M = MemberType<FieldT>;
    M& m = v.*f.member;
    if constexpr (IsRecord<M>) {
      if (f.emit == Emit::kInline) return Codec<M>::TryField(m, key, value, ctx);
    }
    if (key != f.key) return 0;
    ctx.path.push_back(f.key);
    bool ok = Codec<M>::Decode(value, m, ctx);
    ctx.path.pop_back();
    return ok ? 1 : -1;
  }
};

template <typename T>
Json EncodeRecord(const T& v) {
  return Codec<T>::Encode(v);
}

template <typename T>
base::Error DecodeRecord(const Json& j, T& out) {
  out = T{};
  Ctx ctx;
  Codec<T>::Decode(j, out, ctx);
  return ctx.err;
}

}  // namespace addon::apis::jsonform

// The field table of a record: the Go name its decoding errors use, then its fields in the
// order Go declares them (T names the record inside the field list).
#define ADDON_APIS_RECORD_DESC(Type, GoNameText, ...)             \
  template <>                                                     \
  struct RecordDesc<Type> {                                       \
    using T = Type;                                               \
    static constexpr std::string_view kGoName = GoNameText;       \
    static constexpr auto kFields = std::make_tuple(__VA_ARGS__); \
  };

// The field table of a list kind: type metadata, list metadata, items (always written).
#define ADDON_APIS_LIST_DESC(L, GoNameText) \
  ADDON_APIS_RECORD_DESC(L, GoNameText, Inline(&T::type_meta), F("metadata", &T::metadata), F("items", &T::items))

// Defines ToJSON and FromJSON of a record declared with ADDON_APIS_JSON_FORM (used inside the
// record's namespace, after its RecordDesc).
#define ADDON_APIS_DEFINE_JSON_FORM(Type)                                                                 \
  ::addon::codec::Json ToJSON(const Type& value) { return ::addon::apis::jsonform::EncodeRecord(value); } \
  ::addon::base::Error FromJSON(const ::addon::codec::Json& json, Type& out) {                            \
    return ::addon::apis::jsonform::DecodeRecord(json, out);                                              \
  }
