// Decoding large lists: a management cluster's catalogue can hold thousands of releases, and
// every catalogue command decodes the whole list.
#include <gtest/gtest.h>

#include <chrono>
#include <iterator>
#include <string>

#include "apis/v1alpha1.h"
#include "common/cpu_clock.h"
#include "test_util.h"

namespace addon::apis::v1alpha1 {
namespace {

// An AddonReleaseList answer with n items shaped as the server sends them.
std::string GenerateReleaseList(int n) {
  std::string out = R"({"apiVersion":"addons.example/v1alpha1","kind":"AddonReleaseList",)"
                    R"("metadata":{"resourceVersion":"100200"},"items":[)";
  for (int i = 0; i < n; ++i) {
    std::string addon = "addon-" + std::to_string(i % 250);
    std::string version = "1." + std::to_string(i / 250) + "." + std::to_string(i % 7);
    std::string name = addon + ".v" + version;
    if (i > 0) out += ',';
    out +=
        R"({"apiVersion":"addons.example/v1alpha1","kind":"AddonRelease","metadata":{"name":")" + name +
        R"(","namespace":"halvex-system-ruvo-public","uid":"0f6b2c1e-7a4d-4c55-9d1e-)" + std::to_string(100000 + i) +
        R"(","resourceVersion":")" + std::to_string(5000 + i) +
        R"(","generation":1,"creationTimestamp":"2026-05-01T10:00:00Z","labels":{"addon.quib.dev/addon-release-version":")" +
        version + R"(","addons.example/addon":")" + addon +
        R"("},"managedFields":[{"manager":"repo-controller","operation":"Update","apiVersion":"addons.example/v1alpha1",)"
        R"("time":"2026-05-01T10:00:00Z","fieldsType":"FieldsV1","fieldsV1":{"f:spec":{".":{},"f:addonRef":{},"f:version":{}}}}]},)"
        R"("spec":{"addonRef":{"name":")" +
        addon + R"("},"version":")" + version + R"(","package":{"refName":")" + addon + R"(.example.com","version":")" +
        version + R"("},"addonConfigDefinitionRef":{"name":")" + name +
        R"(-def","namespace":"halvex-system-ruvo-public"},)"
        R"("kubernetesVersionConstraints":">=1.29.0","dependsOn":[{"addonRef":{"name":"cert-manager"}}],)"
        R"("upgradeStrategy":{"stage":"PostControlPlane"}}})";
  }
  out += "]}";
  return out;
}

TEST(ListDecodeTest, FiveThousandReleasesDecodeQuickly) {
  const std::string text = GenerateReleaseList(5000);
  auto start = testenv::ThreadCPUClock::now();
  codec::Json j = codec::Json::parse(text);
  AddonReleaseList list;
  base::Error err = FromJSON(j, list);
  auto elapsed = testenv::ThreadCPUClock::now() - start;
  ASSERT_FALSE(err) << err.Text();
  ASSERT_EQ(list.items.size(), 5000u);
  EXPECT_EQ(list.items[4999].spec.addon_ref.name, "addon-249");
  EXPECT_EQ(list.items[4999].spec.version, "1.19.1");
  EXPECT_EQ(list.items[17].metadata.creation_timestamp.Format(), "2026-05-01T10:00:00Z");
  if (!testenv::kUnderSanitizer) {
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(), 500)
        << "parsing and decoding 5000 releases took too long";
  }
  // And nothing was lost on the way.
  EXPECT_EQ(ToJSON(list), j);
}

// Keys a record does not know are kept in its unknown_fields and written back after its own:
// 200,000 of them in one object decode and encode in a fraction of a second. A search of the
// kept keys per key would take tens of seconds.
TEST(ListDecodeTest, TwoHundredThousandUnknownKeysDecodeAndEncodeQuickly) {
  constexpr int kKeys = 200'000;
  std::string text = R"({"apiVersion":"addons.example/v1alpha1","kind":"Addon","metadata":{"name":"wide"},"spec":{)";
  for (int i = 0; i < kKeys; ++i) text += "\"extra-" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  text += R"("description":"known","extra-7":"again"}})";
  codec::Json json = codec::Json::parse(text);
  auto start = testenv::ThreadCPUClock::now();
  Addon addon;
  base::Error err = FromJSON(json, addon);
  codec::Json back = ToJSON(addon);
  auto elapsed = testenv::ThreadCPUClock::now() - start;
  ASSERT_FALSE(err) << err.Text();
  EXPECT_EQ(addon.spec.description, "known");
  ASSERT_EQ(addon.spec.unknown_fields.size(), static_cast<size_t>(kKeys));
  EXPECT_EQ(addon.spec.unknown_fields["extra-7"], "again");
  // Known keys first, then the kept ones in the order they came.
  const codec::Json& spec = back["spec"];
  EXPECT_EQ(spec.begin().key(), "description");
  EXPECT_EQ(std::next(spec.begin()).key(), "extra-0");
  EXPECT_EQ(spec.size(), static_cast<size_t>(kKeys + 1));
  if (!testenv::kUnderSanitizer) {
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(), 3000);
  }
}

}  // namespace
}  // namespace addon::apis::v1alpha1
