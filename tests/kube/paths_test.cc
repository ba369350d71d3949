/*
 * Compares request paths, query strings and Go-style durations with the exact text expected for
 * them. Path building escapes what it is given, while separate checks refuse names and namespaces
 * that cannot stand as one path segment.
 */
#include "kube/paths.h"

#include <gtest/gtest.h>

#include "base/format.h"
#include "kube/transport.h"

// Cases are written with designated initializers that name only the fields they set.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace addon::kube {
namespace {

// An empty group selects /api, any other /apis/ and the group. Without a namespace that part is
// left out, and without a name the path is that of the collection. In the last case the slash
// becomes %2F, so the name stays one segment.
TEST(Paths, BuildPath) {
  struct Case {
    ResourcePath p;
    const char* path;
  } cases[] = {
      {{"", "v1", "secrets", "ns", "x", ""}, "/api/v1/namespaces/ns/secrets/x"},
      {{"", "v1", "namespaces", "", "ns", ""}, "/api/v1/namespaces/ns"},
      {{"", "v1", "secrets", "", "", ""}, "/api/v1/secrets"},
      {{"example.com", "v1", "addons", "ns", "", ""}, "/apis/example.com/v1/namespaces/ns/addons"},
      {{"rbac.authorization.k8s.io", "v1", "clusterroles", "", "r", ""},
       "/apis/rbac.authorization.k8s.io/v1/clusterroles/r"},
      {{"example.com", "v1", "addons", "ns", "x", "status"}, "/apis/example.com/v1/namespaces/ns/addons/x/status"},
      {{"", "v1", "configmaps", "ns", "a b/c", ""}, "/api/v1/namespaces/ns/configmaps/a%20b%2Fc"},
  };
  for (const Case& c : cases) EXPECT_EQ(BuildPath(c.p), c.path);
}

// Dots are refused only when they are the whole value: "." and ".." fail, "..." and "a.b..c" pass.
// A value that breaks two rules gets both reasons in one message. An empty namespace passes, an
// empty name does not.
TEST(Paths, NamesThatCannotBePathSegmentsAreRefused) {
  struct Case {
    const char* value;
    const char* name_error;       // "" when the name passes
    const char* namespace_error;  // "" when the namespace passes
  } cases[] = {
      {"metrics", "", ""},
      {"a.b..c", "", ""},
      {"...", "", ""},
      {"", "resource name may not be empty", ""},
      {".", "invalid resource name \".\": [may not be '.']", "invalid namespace \".\": [may not be '.']"},
      {"..", "invalid resource name \"..\": [may not be '..']", "invalid namespace \"..\": [may not be '..']"},
      {"a/b", "invalid resource name \"a/b\": [may not contain '/']",
       "invalid namespace \"a/b\": [may not contain '/']"},
      {"../x%2F", "invalid resource name \"../x%2F\": [may not contain '/' may not contain '%']",
       "invalid namespace \"../x%2F\": [may not contain '/' may not contain '%']"},
  };
  for (const Case& c : cases) {
    // A passing check gives an error value with empty text, so one comparison serves both
    // outcomes.
    EXPECT_EQ(CheckResourceName(c.value).Text(), c.name_error) << c.value;
    EXPECT_EQ(CheckNamespace(c.value).Text(), c.namespace_error) << c.value;
  }
  // A collection needs no name; its namespace is still checked.
  EXPECT_FALSE(CheckTarget("", "ns", false));
  EXPECT_EQ(CheckTarget("", "..", false).Text(), "invalid namespace \"..\": [may not be '..']");
  // The last argument says that a name is required, so the name is checked as well.
  EXPECT_EQ(CheckTarget(".", "ns", true).Text(), "invalid resource name \".\": [may not be '.']");
}

// Keys are sorted whatever order they were given in, and a space becomes "+", unlike the %20 used
// in paths.
TEST(Paths, QueryEncodingLikeGo) {
  EXPECT_EQ(EncodeQuery({{"labelSelector", "cluster.x-k8s.io/cluster-name=prod"}}),
            "labelSelector=cluster.x-k8s.io%2Fcluster-name%3Dprod");
  EXPECT_EQ(EncodeQuery({{"watch", "1"}, {"labelSelector", "a in (x, y),!b"}, {"limit", "5"}}),
            "labelSelector=a+in+%28x%2C+y%29%2C%21b&limit=5&watch=1");
  EXPECT_EQ(SelectorFromSet({{"b", "2"}, {"a", "1"}}), "a=1,b=2");
  // Options that are not set do not appear in the query.
  EXPECT_EQ(EncodeQuery(ToQuery({.label_selector = "k=", .limit = 10, .continue_token = "t"})),
            "continue=t&labelSelector=k%3D&limit=10");
}

// Zero units below the largest one are still printed, so an hour is 1h0m0s. Under a second the
// unit changes: 250ms, not 0.25s.
TEST(Paths, GoDurations) {
  using namespace std::chrono_literals;
  EXPECT_EQ(base::GoDuration(32s), "32s");
  EXPECT_EQ(base::GoDuration(90s), "1m30s");
  EXPECT_EQ(base::GoDuration(1500ms), "1.5s");
  EXPECT_EQ(base::GoDuration(250ms), "250ms");
  EXPECT_EQ(base::GoDuration(3600s), "1h0m0s");
}

}  // namespace
}  // namespace addon::kube
