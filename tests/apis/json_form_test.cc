// The record codec on shapes no API record has yet: an inline record inside an inline record,
// and an inline record that keeps unknown keys of its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "apis/json_form_impl.h"
#include "common/error_matchers.h"
#include "test_util.h"

namespace addon::apis {
namespace {

struct Inner {
  std::string a;
  int64_t n = 0;
  codec::Json unknown_fields;
};

struct Middle {
  Inner inner;
  std::string b;
};

struct Outer {
  Middle middle;
  std::string c;
  codec::Json unknown_fields;
};

struct Holder {
  Outer outer;
};

}  // namespace

namespace jsonform {
ADDON_APIS_RECORD_DESC(Inner, "test.Inner", Omit<&T::a>("a"), Omit<&T::n>("n"))
ADDON_APIS_RECORD_DESC(Middle, "test.Middle", Inline<&T::inner>(), Omit<&T::b>("b"))
ADDON_APIS_RECORD_DESC(Outer, "test.Outer", Inline<&T::middle>(), F<&T::c>("c"))
ADDON_APIS_RECORD_DESC(Holder, "test.Holder", Omit<&T::outer>("outer"))
}  // namespace jsonform

namespace {

using addon::testenv::ErrorIs;
using testing::J;
using testing::Text;

TEST(NestedInlineTest, EncodeWritesEachLevelInPlace) {
  Outer o;
  o.middle.inner.a = "x";
  o.middle.inner.unknown_fields = J(R"({"z":1})");
  o.middle.b = "y";
  o.c = "w";
  o.unknown_fields = J(R"({"q":true})");
  // The inner record's own unknown keys follow its known ones, before the next level's keys.
  EXPECT_EQ(Text(jsonform::EncodeRecord(o)), R"({"a":"x","z":1,"b":"y","c":"w","q":true})");

  // Unknown keys alone make an inline record non-empty for the omitempty of a holder.
  Holder h;
  EXPECT_EQ(Text(jsonform::EncodeRecord(h)), "{}");
  h.outer.middle.inner.unknown_fields = J(R"({"z":1})");
  EXPECT_EQ(Text(jsonform::EncodeRecord(h)), R"({"outer":{"z":1,"c":""}})");
}

TEST(NestedInlineTest, DecodeReachesEachLevel) {
  Outer o;
  ASSERT_FALSE(jsonform::DecodeRecord(J(R"({"q":true,"c":"w","n":7,"b":"y","a":"x"})"), o));
  EXPECT_EQ(o.middle.inner.a, "x");
  EXPECT_EQ(o.middle.inner.n, 7);
  EXPECT_EQ(o.middle.b, "y");
  EXPECT_EQ(o.c, "w");
  // Keys nobody knows belong to the record being decoded, not to its inline records.
  EXPECT_EQ(Text(o.unknown_fields), R"({"q":true})");
  EXPECT_TRUE(o.middle.inner.unknown_fields.is_null());

  // An error deep inside names the outer record and the bare key, as Go's embedded fields do.
  EXPECT_THAT(jsonform::DecodeRecord(J(R"({"a":"x","n":"7"})"), o),
              ErrorIs("json: cannot unmarshal string into Go struct field Outer.n of type int64"));
  Holder h;
  EXPECT_THAT(jsonform::DecodeRecord(J(R"({"outer":{"b":1}})"), h),
              ErrorIs("json: cannot unmarshal number into Go struct field Outer.outer.b of type string"));
}

}  // namespace
}  // namespace addon::apis
