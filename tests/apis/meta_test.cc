/*
 * Pins how metadata, times and conditions, and the Secret and ConfigMap records around them, are
 * read from JSON and written back. Most fixtures pass through J and FromJSON into a record, and
 * ToJSON with Text gives the compact text that is compared whole, so key order and the choice of
 * which blank members appear are both under test. Decode failures are compared by their full
 * message, which makes the wording part of the contract.
 */
#include "apis/meta.h"

#include <gtest/gtest.h>

#include "apis/core.h"
#include "test_util.h"

namespace addon::apis {
namespace {

using testing::J;
using testing::Text;

// Offsets are folded into UTC and fractions cut, not rounded: 23:59:59.999 at +01:30 becomes
// 22:29:59Z, while 01:05:05 at -04:00 becomes 05:05:05Z. The failing inputs cover a leap day in a
// common year, a space for the T, a missing zone and trailing text.
TEST(TimeTest, ParseAndFormat) {
  struct Case {
    std::string in;
    std::string out;  // "" = parse error
  };
  const Case cases[] = {
      {"2026-05-01T10:00:00Z", "2026-05-01T10:00:00Z"},
      {"1998-05-05T01:05:05.000000050-04:00", "1998-05-05T05:05:05Z"},  // to UTC, fraction dropped
      {"2024-02-29T23:59:59.999+01:30", "2024-02-29T22:29:59Z"},
      {"1969-12-31T23:59:59Z", "1969-12-31T23:59:59Z"},
      {"2023-02-29T00:00:00Z", ""},
      {"2026-05-01 10:00:00Z", ""},
      {"2026-05-01T10:00:00", ""},
      {"2026-05-01T10:00:00Zjunk", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    auto t = meta::Time::Parse(c.in);
    if (c.out.empty()) {
      EXPECT_FALSE(t.has_value()) << c.in;
    } else {
      ASSERT_TRUE(t.has_value()) << c.in << ": " << t.error().Text();
      EXPECT_EQ(t->Format(), c.out) << c.in;
    }
  }
  // The zero time is the first instant of year 1, not the Unix epoch, so FromUnix(0) is an
  // ordinary time that formats as 1970.
  EXPECT_TRUE(meta::Time{}.IsZero());
  auto zero = meta::Time::Parse("0001-01-01T00:00:00Z");
  ASSERT_TRUE(zero.has_value());
  EXPECT_TRUE(zero->IsZero());
  EXPECT_EQ(meta::Time::FromUnix(0).Format(), "1970-01-01T00:00:00Z");
}

TEST(ObjectMetaTest, ZeroMetadataWritesNullCreationTimestampOnly) {
  EXPECT_EQ(Text(meta::ToJSON(meta::ObjectMeta{})), R"({"creationTimestamp":null})");
}

// Members are set in a different order from the expected text, so the record's own order must
// decide. Map keys sort by byte: "B" comes before "a", and "a" before the longer "a.b/c".
TEST(ObjectMetaTest, FieldOrderAndSortedMaps) {
  meta::ObjectMeta m;
  m.finalizers = {"f"};
  m.annotations = {{"b", "2"}, {"a", "1"}};
  m.labels = {{"a", "x"}, {"B", "y"}, {"a.b/c", "z"}};
  // The nullopt leaves no key behind, whereas the true after it is written as blockOwnerDeletion.
  m.owner_references.push_back({"cluster.x-k8s.io/v1beta2", "Cluster", "prod", "u-1", std::nullopt, true, {}});
  m.creation_timestamp = meta::Time::FromUnix(1777629600);
  m.deletion_grace_period_seconds = 0;  // set reference to zero is written
  m.generation = 2;
  m.uid = "u";
  m.namespace_ = "ns";
  m.name = "n";
  EXPECT_EQ(Text(meta::ToJSON(m)),
            R"({"name":"n","namespace":"ns","uid":"u","generation":2,"creationTimestamp":"2026-05-01T10:00:00Z",)"
            R"("deletionGracePeriodSeconds":0,"labels":{"B":"y","a":"x","a.b/c":"z"},"annotations":{"a":"1","b":"2"},)"
            R"("ownerReferences":[{"apiVersion":"cluster.x-k8s.io/v1beta2","kind":"Cluster","name":"prod","uid":"u-1",)"
            R"("blockOwnerDeletion":true}],"finalizers":["f"]})");
}

TEST(ConditionTest, AlwaysWrittenMembers) {
  meta::Condition c;
  c.type = "Ready";
  c.status = "True";
  EXPECT_EQ(Text(meta::ToJSON(c)),
            R"({"type":"Ready","status":"True","lastTransitionTime":null,"reason":"","message":""})");
  // With two Ready entries the first one wins, so the lookup returns m1; a type that is not in the
  // list gives a null pointer.
  std::vector<meta::Condition> list = {{"A", "False", 0, {}, "", "first", {}},
                                       {"Ready", "False", 0, {}, "", "m1", {}},
                                       {"Ready", "True", 0, {}, "", "m2", {}}};
  ASSERT_NE(meta::FindCondition(list, "Ready"), nullptr);
  EXPECT_EQ(meta::FindCondition(list, "Ready")->message, "m1");
  EXPECT_EQ(meta::FindCondition(list, "Reconciled"), nullptr);
}

// Field errors name the struct that holds the field and then the whole JSON path. Base64 and time
// errors carry no path; in "not base64!" the space at index 3 is the first bad byte.
TEST(DecodeTest, TypeMismatchesFailWithGoStyleText) {
  struct Case {
    std::string in;
    std::string err;
  };
  const Case cases[] = {
      {R"({"metadata":{"name":5}})",
       "json: cannot unmarshal number into Go struct field ObjectMeta.metadata.name of type string"},
      {R"({"metadata":{"generation":1.5}})",
       "json: cannot unmarshal number 1.5 into Go struct field ObjectMeta.metadata.generation of type int64"},
      {R"({"metadata":{"labels":["a"]}})",
       "json: cannot unmarshal array into Go struct field ObjectMeta.metadata.labels of type map[string]string"},
      {R"({"data":{"k":"not base64!"}})", "illegal base64 data at input byte 3"},
      {R"({"metadata":{"creationTimestamp":"yesterday"}})",
       R"(parsing time "yesterday" as "2006-01-02T15:04:05Z07:00": not an RFC 3339 time)"},
      {R"([1])", "json: cannot unmarshal array into Go value of type v1.Secret"},
  };
  for (const auto& c : cases) {
    core::Secret s;
    base::Error err = core::FromJSON(J(c.in), s);
    ASSERT_TRUE(err) << c.in;
    EXPECT_EQ(err.Text(), c.err);
  }
}

// The reader takes "-0" for the float -0, as Go does for an untyped value; an integer field
// takes the same text as 0.
TEST(DecodeTest, NegativeZeroFillsAnIntegerField) {
  auto json = codec::ParseJSON(R"({"metadata":{"generation":-0}})");
  ASSERT_TRUE(json.has_value());
  core::Secret s;
  // Starts from 7 so that the final 0 proves the decoder stored a value and did not skip the
  // field.
  s.metadata.generation = 7;
  EXPECT_FALSE(core::FromJSON(*json, s));
  EXPECT_EQ(s.metadata.generation, 0);
}

// Decoding replaces what the record held before: the stale entry must go even though the input
// gives null for data.
TEST(DecodeTest, NullLeavesZeroAndResetsOutput) {
  core::ConfigMap cm;
  cm.data = {{"stale", "x"}};
  ASSERT_FALSE(core::FromJSON(J(R"({"metadata":null,"data":null,"immutable":null})"), cm));
  EXPECT_TRUE(cm.data.empty());
  EXPECT_FALSE(cm.immutable.has_value());
  EXPECT_EQ(Text(core::ToJSON(cm)), R"({"metadata":{"creationTimestamp":null}})");
}

// The empty value "a" must survive as a key, and "AAEC/w==" covers a byte above 127 together with
// padding.
TEST(SecretTest, DataIsBase64AndRoundTrips) {
  const std::string text =
      R"({"apiVersion":"v1","kind":"Secret","metadata":{"name":"c-kubeconfig","namespace":"ns",)"
      R"("creationTimestamp":"2026-05-01T10:00:00Z"},"data":{"a":"","value":"aGVsbG8K","z":"AAEC/w=="},"type":"Opaque"})";
  core::Secret s;
  ASSERT_FALSE(core::FromJSON(J(text), s));
  EXPECT_EQ(std::string(s.data["value"].begin(), s.data["value"].end()), "hello\n");
  EXPECT_EQ(s.data["z"], (Bytes{0, 1, 2, 255}));
  EXPECT_EQ(Text(core::ToJSON(s)), Text(J(text)));
}

}  // namespace
}  // namespace addon::apis
