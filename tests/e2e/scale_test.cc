// The cost of listing the add-ons of a cluster with many of them: one list of ClusterAddons,
// then one read of the active AddonInstall and one of the Addon per ClusterAddon, all over one
// connection.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e/harness.h"

namespace addon::e2e {
namespace {

TEST(ScaleTest, InstallListMakesOneListAndTwoReadsPerAddonOverOneConnection) {
  constexpr int kAddons = 120;
  auto server = StartServer({});
  ASSERT_NE(server, nullptr);
  // The objects are seeded as the platform leaves them; nothing may change them meanwhile.
  ASSERT_FALSE(server->SetSimulation(false));
  ASSERT_FALSE(server->Seed(Render(InstalledAddonsSeed("fleet", "big", kAddons))));
  Home home(*server, "fleet");
  ASSERT_FALSE(server->ResetStats());

  Outcome r = home.Exec({"install", "list", "--cluster-name", "big", "-o", "json"});
  ASSERT_EQ(r.code, 0) << r.err;
  codec::Json rows = ParseOrNull(r.out);
  ASSERT_TRUE(rows.is_array()) << r.out;
  ASSERT_EQ(rows.size(), static_cast<size_t>(kAddons));
  EXPECT_EQ(rows[0]["addonName"], "addon-0000");
  EXPECT_EQ(rows[0]["deleteOrUpgrade"], "Allowed");
  EXPECT_EQ(rows[0]["internal"], "false");

  EXPECT_EQ(server->RequestCount("GET", "/apis/*/clusteraddons").value(), 1);
  EXPECT_EQ(server->RequestCount("GET", "/apis/*/addoninstalls/*").value(), kAddons);
  EXPECT_EQ(server->RequestCount("GET", "/apis/*/addons/*").value(), kAddons);
  // Besides those, only the version request that proves the server answers.
  EXPECT_EQ(server->RequestCount("GET", "/version").value(), 1);
  EXPECT_EQ(server->RequestCount("", "*").value(), 1 + 1 + 2 * kAddons) << server->Requests().value();
  EXPECT_EQ(server->TlsConnections().value(), 1);
}

}  // namespace
}  // namespace addon::e2e
