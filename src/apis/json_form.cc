// The record walker: encodes, decodes and tests for emptiness any member from its TypeOps, and
// the value types every record uses. Compiled once for all records; json_form_impl.h tells how
// the tables are built.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "apis/json_form_impl.h"
#include "base/base64.h"

namespace addon::apis::jsonform {

namespace {

// Encoding reads members of a const value through the same accessors that decoding writes
// through. An accessor only computes an address, and nothing on the encoding side writes
// through one.
void* Unconst(const void* value) { return const_cast<void*>(value); }

// The members of an object and the items of an array, walked as the containers they are
// (json's own iterators decide at every step what kind of value they walk). Callers check the
// kind first.
Json::object_t& Members(Json& object) { return *object.get_ptr<Json::object_t*>(); }
const Json::object_t& Members(const Json& object) { return *object.get_ptr<const Json::object_t*>(); }
const Json::array_t& Items(const Json& array) { return *array.get_ptr<const Json::array_t*>(); }

// Adds a member whose key the caller knows to be new (record fields, map keys).
void AppendMember(Json& object, std::string key, Json value) {
  Members(object).emplace(std::move(key), std::move(value));
}

std::string Describe(const Json& j, bool integer_target) {
  if (j.is_number() && integer_target) return "number " + j.dump();
  return std::string(codec::GoKindName(j));
}

void EncodeInto(const TypeOps& type, Json& out, const void* value) {
  const RecordTable& table = *type.record;
  void* record = Unconst(value);
  for (size_t i = 0; i < table.field_count; ++i) {
    const FieldDesc& f = table.fields[i];
    const void* member = f.at(record);
    if (f.emit == Emit::kInline) {
      EncodeInto(*f.type, out, member);
      continue;
    }
    if (f.emit == Emit::kOmitEmpty && f.type->is_zero(*f.type, member)) continue;
    AppendMember(out, std::string(f.key), f.type->encode(*f.type, member));
  }
  if (table.unknown_fields == nullptr) return;
  // Kept keys go after the known ones, and never over a key already written.
  const Json& unknown = *table.unknown_fields(record);
  if (!unknown.is_object()) return;
  for (const auto& [key, member] : Members(unknown)) Members(out).emplace(key, member);
}

// 1: the key is one of the record's own or of its inline records', and decoded; 0: the key is
// not known; -1: decoding failed. The search starts at field `from` and wraps around: keys
// mostly come in declared order, so the next key is usually the next field. Where it starts
// does not change the result, as no two fields of a record answer to the same key (checked
// where the table is built). `from` is left at the field to try first for the next key.
int TryField(const RecordTable& table, void* record, const std::string& key, const Json& value, Ctx& ctx,
             size_t& from) {
  size_t n = table.field_count;
  for (size_t k = 0; k < n; ++k) {
    size_t i = from + k < n ? from + k : from + k - n;
    const FieldDesc& f = table.fields[i];
    if (f.emit == Emit::kInline) {
      size_t inner = 0;
      int result = TryField(*f.type->record, f.at(record), key, value, ctx, inner);
      if (result == 0) continue;
      from = i;  // the next key may be the inline record's too
      return result;
    }
    if (key != f.key) continue;
    from = i + 1 < n ? i + 1 : 0;
    ctx.path.push_back(f.key);
    bool ok = f.type->decode(*f.type, value, f.at(record), ctx);
    ctx.path.pop_back();
    return ok ? 1 : -1;
  }
  return 0;
}

// The number of keys a record writes before its unknown ones, so that its object is sized
// once: growing an object copies every member already in it.
size_t CountKeys(const RecordTable& table, void* record) {
  size_t count = 0;
  for (size_t i = 0; i < table.field_count; ++i) {
    const FieldDesc& f = table.fields[i];
    if (f.emit == Emit::kInline) {
      count += CountKeys(*f.type->record, f.at(record));
    } else if (f.emit == Emit::kAlways || !f.type->is_zero(*f.type, f.at(record))) {
      ++count;
    }
  }
  if (table.unknown_fields != nullptr) {
    const Json& unknown = *table.unknown_fields(record);
    if (unknown.is_object()) count += unknown.size();
  }
  return count;
}

struct MapSink {
  const TypeOps* element;
  Json* out;
};

void AppendEntry(void* sink, const std::string& key, const void* value) {
  const MapSink& s = *static_cast<const MapSink*>(sink);
  AppendMember(*s.out, key, s.element->encode(*s.element, value));
}

// The value types.

bool StringIsZero(const TypeOps&, const void* value) { return static_cast<const std::string*>(value)->empty(); }
Json StringEncode(const TypeOps&, const void* value) { return Json(*static_cast<const std::string*>(value)); }
bool StringDecode(const TypeOps& type, const Json& j, void* value, Ctx& ctx) {
  if (j.is_string()) {
    *static_cast<std::string*>(value) = *j.get_ptr<const std::string*>();
    return true;
  }
  if (j.is_null()) return true;
  return ctx.TypeError(j, std::string(type.go_name));
}

bool BoolIsZero(const TypeOps&, const void* value) { return !*static_cast<const bool*>(value); }
Json BoolEncode(const TypeOps&, const void* value) { return Json(*static_cast<const bool*>(value)); }
bool BoolDecode(const TypeOps& type, const Json& j, void* value, Ctx& ctx) {
  if (j.is_boolean()) {
    *static_cast<bool*>(value) = *j.get_ptr<const bool*>();
    return true;
  }
  if (j.is_null()) return true;
  return ctx.TypeError(j, std::string(type.go_name));
}

template <typename I>
bool IntIsZero(const TypeOps&, const void* value) {
  return *static_cast<const I*>(value) == 0;
}
template <typename I>
Json IntEncode(const TypeOps&, const void* value) {
  return Json(*static_cast<const I*>(value));
}
template <typename I>
bool IntDecode(const TypeOps& type, const Json& j, void* value, Ctx& ctx) {
  I& v = *static_cast<I*>(value);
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
  return ctx.TypeError(j, std::string(type.go_name), true);
}

bool DoubleIsZero(const TypeOps&, const void* value) { return *static_cast<const double*>(value) == 0; }
Json DoubleEncode(const TypeOps&, const void* value) { return Json(*static_cast<const double*>(value)); }
bool DoubleDecode(const TypeOps& type, const Json& j, void* value, Ctx& ctx) {
  if (j.is_number()) {
    *static_cast<double*>(value) = j.get<double>();
    return true;
  }
  if (j.is_null()) return true;
  return ctx.TypeError(j, std::string(type.go_name));
}

bool JsonIsZero(const TypeOps&, const void* value) { return static_cast<const Json*>(value)->is_null(); }
Json JsonEncode(const TypeOps&, const void* value) { return *static_cast<const Json*>(value); }
bool JsonDecode(const TypeOps&, const Json& j, void* value, Ctx&) {
  *static_cast<Json*>(value) = j;
  return true;
}

bool BytesIsZero(const TypeOps&, const void* value) { return static_cast<const Bytes*>(value)->empty(); }
Json BytesEncode(const TypeOps&, const void* value) {
  const Bytes& v = *static_cast<const Bytes*>(value);
  return Json(base::Base64Encode(std::string_view(reinterpret_cast<const char*>(v.data()), v.size())));
}
bool BytesDecode(const TypeOps& type, const Json& j, void* value, Ctx& ctx) {
  Bytes& v = *static_cast<Bytes*>(value);
  if (j.is_null()) {
    v.clear();
    return true;
  }
  if (!j.is_string()) return ctx.TypeError(j, std::string(type.go_name));
  auto decoded = base::Base64Decode(*j.get_ptr<const std::string*>());
  if (!decoded) return ctx.Fail(decoded.error().Text());
  v.assign(decoded->begin(), decoded->end());
  return true;
}

}  // namespace

bool Ctx::TypeError(const Json& j, const std::string& go_type, bool integer_target) {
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

std::string GoNameOf(const TypeOps& type) {
  std::string name(type.go_name);
  if (type.element != nullptr) name += GoNameOf(*type.element);
  return name;
}

bool RecordIsZero(const TypeOps& type, const void* value) {
  const RecordTable& table = *type.record;
  void* record = Unconst(value);
  for (size_t i = 0; i < table.field_count; ++i) {
    const FieldDesc& f = table.fields[i];
    if (!f.type->is_zero(*f.type, f.at(record))) return false;
  }
  return table.unknown_fields == nullptr || table.unknown_fields(record)->empty();
}

Json RecordEncode(const TypeOps& type, const void* value) {
  Json out = Json::object();
  Members(out).reserve(CountKeys(*type.record, Unconst(value)));
  EncodeInto(type, out, value);
  return out;
}

bool RecordDecode(const TypeOps& type, const Json& json, void* value, Ctx& ctx) {
  if (json.is_null()) return true;
  if (!json.is_object()) return ctx.TypeError(json, std::string(type.go_name));
  const RecordTable& table = *type.record;
  std::string_view saved = ctx.struct_name;
  ctx.struct_name = type.go_name;
  size_t from = 0;
  for (const auto& [key, member] : Members(json)) {
    int result = TryField(table, value, key, member, ctx, from);
    if (result < 0) return false;
    if (result == 0 && table.unknown_fields != nullptr) {
      Json& unknown = *table.unknown_fields(value);
      if (!unknown.is_object()) unknown = Json::object();
      unknown[key] = member;
    }
  }
  ctx.struct_name = saved;
  return true;
}

bool ListIsZero(const TypeOps& type, const void* value) { return type.list->size(value) == 0; }

Json ListEncode(const TypeOps& type, const void* value) {
  const ListShape& list = *type.list;
  const TypeOps& element = *type.element;
  Json out = Json::array();
  size_t n = list.size(value);
  out.get_ptr<Json::array_t*>()->reserve(n);
  for (size_t i = 0; i < n; ++i) out.push_back(element.encode(element, list.at(Unconst(value), i)));
  return out;
}

bool ListDecode(const TypeOps& type, const Json& json, void* value, Ctx& ctx) {
  const ListShape& list = *type.list;
  if (json.is_null()) {
    list.assign(value, 0);
    return true;
  }
  if (!json.is_array()) return ctx.TypeError(json, GoNameOf(type));
  const TypeOps& element = *type.element;
  list.assign(value, json.size());
  size_t i = 0;
  for (const Json& item : Items(json)) {
    if (!element.decode(element, item, list.at(value, i++), ctx)) return false;
  }
  return true;
}

bool ReferenceIsZero(const TypeOps& type, const void* value) {
  const void* held = type.reference->get(Unconst(value));
  if (held == nullptr) return true;
  // A list held by a reference is a Go slice that tells nil from empty; omitempty leaves out both.
  return type.element->list != nullptr && type.element->list->size(held) == 0;
}

Json ReferenceEncode(const TypeOps& type, const void* value) {
  const void* held = type.reference->get(Unconst(value));
  if (held == nullptr) return Json(nullptr);
  return type.element->encode(*type.element, held);
}

bool ReferenceDecode(const TypeOps& type, const Json& json, void* value, Ctx& ctx) {
  if (json.is_null()) {
    type.reference->reset(value);
    return true;
  }
  return type.element->decode(*type.element, json, type.reference->emplace(value), ctx);
}

bool MapIsZero(const TypeOps& type, const void* value) { return type.map->size(value) == 0; }

Json MapEncode(const TypeOps& type, const void* value) {
  Json out = Json::object();
  MapSink sink{type.element, &out};
  type.map->each(value, &sink, &AppendEntry);
  return out;
}

bool MapDecode(const TypeOps& type, const Json& json, void* value, Ctx& ctx) {
  const MapShape& map = *type.map;
  if (json.is_null()) {
    map.clear(value);
    return true;
  }
  if (!json.is_object()) return ctx.TypeError(json, GoNameOf(type));
  const TypeOps& element = *type.element;
  for (const auto& [key, member] : Members(json)) {
    if (!element.decode(element, member, map.slot(value, key), ctx)) return false;
  }
  return true;
}

base::Error DecodeDocument(const TypeOps& type, const Json& json, void* value) {
  Ctx ctx;
  type.decode(type, json, value, ctx);
  return ctx.err;
}

const TypeOps kStringOps{
    .is_zero = &StringIsZero, .encode = &StringEncode, .decode = &StringDecode, .go_name = "string"};
const TypeOps kBoolOps{.is_zero = &BoolIsZero, .encode = &BoolEncode, .decode = &BoolDecode, .go_name = "bool"};
const TypeOps kInt32Ops{
    .is_zero = &IntIsZero<int32_t>, .encode = &IntEncode<int32_t>, .decode = &IntDecode<int32_t>, .go_name = "int32"};
const TypeOps kInt64Ops{
    .is_zero = &IntIsZero<int64_t>, .encode = &IntEncode<int64_t>, .decode = &IntDecode<int64_t>, .go_name = "int64"};
const TypeOps kDoubleOps{
    .is_zero = &DoubleIsZero, .encode = &DoubleEncode, .decode = &DoubleDecode, .go_name = "float64"};
const TypeOps kJsonOps{
    .is_zero = &JsonIsZero, .encode = &JsonEncode, .decode = &JsonDecode, .go_name = "json.RawMessage"};
const TypeOps kBytesOps{.is_zero = &BytesIsZero, .encode = &BytesEncode, .decode = &BytesDecode, .go_name = "[]uint8"};

}  // namespace addon::apis::jsonform
