/*
 * Checks the life of a plugin descriptor: validation, the defaults applied to it, the name it is
 * invoked by, and its JSON and YAML forms. Validation collects its messages into one text, which
 * NewPlugin passes on behind a prefix. The encoding tests compare exact strings, so both the order
 * of keys and the choice of which empty fields are written count as part of the format.
 */
#include "plugin/descriptor.h"

#include <gtest/gtest.h>

#include "build_info.h"
#include "codec/json.h"
#include "plugin/plugin.h"

namespace addon::plugin {
namespace {

// Fills the four fields that validation asks for and leaves the rest at their defaults, so a test
// sets only what it is about. ReleaseType stays blank until ApplyDefaultConfig runs.
PluginDescriptor Valid() {
  PluginDescriptor d;
  d.Name = "p";
  d.Version = "v1.2.3";
  d.Description = "a plugin";
  d.Group = "Run";
  return d;
}

TEST(ValidatePluginTest, Table) {
  struct Case {
    // `want` is the whole error text, with messages joined by "; ". An empty `want` means the
    // descriptor is accepted.
    std::string name, version, description, group, want;
  };
  // A version needs its leading "v" and no leading zeros. Minor and patch may be left out ("v1",
  // "v1.2"), but not when a pre-release follows ("v1.2-rc"). The word "dev" passes in lower case
  // only. The name "builder" is accepted with everything else blank. An empty version yields two
  // messages, because the emptiness check does not stop the format check, and a quote in the name
  // is escaped in the message.
  std::vector<Case> cases = {
      {"p", "v1.2.3", "d", "Run", ""},
      {"p", "dev", "d", "Run", ""},
      {"p", "v1", "d", "Run", ""},
      {"p", "v1.2", "d", "Run", ""},
      {"p", "v1.2.3-rc.1+build.5", "d", "Run", ""},
      {"p", "1.2.3", "d", "Run", "plugin \"p\": version \"1.2.3\" is not a valid semantic version"},
      {"p", "v01.2.3", "d", "Run", "plugin \"p\": version \"v01.2.3\" is not a valid semantic version"},
      {"p", "v1.2-rc", "d", "Run", "plugin \"p\": version \"v1.2-rc\" is not a valid semantic version"},
      {"p", "Dev", "d", "Run", "plugin \"p\": version \"Dev\" is not a valid semantic version"},
      {"", "v1.0.0", "d", "Run", "plugin name cannot be empty"},
      {"builder", "", "", "", ""},
      {"p\"q", "x", "d", "Run", "plugin \"p\\\"q\": version \"x\" is not a valid semantic version"},
      {"p", "", "", "",
       "plugin \"p\": version cannot be empty; plugin \"p\": version \"\" is not a valid semantic version; "
       "plugin \"p\": description cannot be empty; plugin \"p\": group cannot be empty"},
  };
  for (const Case& c : cases) {
    PluginDescriptor d;
    d.Name = c.name;
    d.Version = c.version;
    d.Description = c.description;
    d.Group = c.group;
    base::Error err = ValidatePlugin(d);
    EXPECT_EQ(err.Text(), c.want) << c.name << " " << c.version;
    // Checks the error's truth value as well as its text, so an error with an empty message would
    // not pass as success.
    EXPECT_EQ(static_cast<bool>(err), !c.want.empty());
  }
}

TEST(NewPluginTest, InvalidDescriptorIsWrapped) {
  auto d = std::make_shared<PluginDescriptor>();
  // With only the name set, the version, description and group checks fail together, which shows
  // that NewPlugin reports them all at once.
  d->Name = "p";
  auto plugin = NewPlugin(d);
  ASSERT_FALSE(plugin);
  EXPECT_EQ(plugin.error().Text(),
            "invalid PluginDescriptor specified: plugin \"p\": version cannot be empty; plugin \"p\": version \"\" "
            "is not a valid semantic version; plugin \"p\": description cannot be empty; plugin \"p\": group "
            "cannot be empty");
}

TEST(ApplyDefaultConfigTest, ReleaseTypeAndHook) {
  // White space alone counts as blank, so each of these becomes "ga".
  for (const char* blank : {"", "   ", " \t\n"}) {
    PluginDescriptor d = Valid();
    d.ReleaseType = blank;
    ApplyDefaultConfig(d);
    EXPECT_EQ(d.ReleaseType, "ga");
    ASSERT_TRUE(d.PostInstallHook);
    // The default hook can be called without a null check and reports no error.
    EXPECT_FALSE(d.PostInstallHook());
  }
  PluginDescriptor d = Valid();
  d.ReleaseType = "beta";
  bool ran = false;
  // The flag and the error text together prove that the descriptor's own hook is kept and its
  // result passed through.
  d.PostInstallHook = [&ran] {
    ran = true;
    return base::Error("hook failed");
  };
  ApplyDefaultConfig(d);
  EXPECT_EQ(d.ReleaseType, "beta");
  EXPECT_EQ(d.PostInstallHook().Text(), "hook failed");
  EXPECT_TRUE(ran);
}

TEST(GetPluginInvokedAsTest, LastRootMappingWins) {
  PluginDescriptor d = Valid();
  EXPECT_EQ(getPluginInvokedAs(d), "p");
  // The "sub" entry does not count, as its source is not the root. Of the two entries with an
  // empty source, "a b" and "c", the later one gives the name.
  d.CommandMap = {{"", "a b", "", "", {}}, {"sub", "x", "", "", {}}, {"", "c", "", "", {}}};
  EXPECT_EQ(getPluginInvokedAs(d), "c");
}

TEST(DescriptorJSONTest, EmptyFieldsAreLeftOut) {
  PluginDescriptor d = Valid();
  ApplyDefaultConfig(d);
  // Empty buildSHA, digest and docURL are still written, as is completionType 0, while hidden,
  // completionArgs, completionCmd, aliases, defaultFeatureFlags and commandMap vanish when unset.
  EXPECT_EQ(codec::EncodeJSON(ToJSON(d)).value(),
            R"({"name":"p","description":"a plugin","version":"v1.2.3","buildSHA":"","releaseType":"ga",)"
            R"("digest":"","group":"Run","docURL":"","completionType":0})");
}

TEST(DescriptorJSONTest, FullDescriptorKeepsFieldOrder) {
  PluginDescriptor d = Valid();
  d.Hidden = true;
  d.CompletionType = DynamicPluginCompletion;
  d.CompletionArgs = {"a"};
  d.CompletionCommand = "comp";
  d.Aliases = {"x"};
  // Given with "z.flag" first, yet encoded with "a.flag" first: the flags come out sorted by key,
  // unlike the descriptor's fields, which keep a fixed order.
  d.DefaultFeatureFlags = {{"z.flag", true}, {"a.flag", false}};
  // Within an entry only empty aliases are dropped; an empty overrides or description is still
  // written.
  d.CommandMap = {{"src", "dst", "o", "desc", {}}, {"s2", "d2", "", "", {"al"}}};
  EXPECT_EQ(codec::EncodeJSON(ToJSON(d)).value(),
            R"({"name":"p","description":"a plugin","version":"v1.2.3","buildSHA":"","releaseType":"",)"
            R"("digest":"","group":"Run","docURL":"","hidden":true,"completionType":2,"completionArgs":["a"],)"
            R"("completionCmd":"comp","aliases":["x"],"defaultFeatureFlags":{"a.flag":false,"z.flag":true},)"
            R"("commandMap":[{"srcPath":"src","dstPath":"dst","overrides":"o","description":"desc"},)"
            R"({"srcPath":"s2","dstPath":"d2","overrides":"","description":"","aliases":["al"]}]})");

  auto yaml = DescriptorToYAML(d);
  ASSERT_TRUE(yaml) << yaml.error().Text();
  auto back = DescriptorFromYAML(*yaml);
  ASSERT_TRUE(back) << back.error().Text();
  // The round trip is compared through JSON, so it covers the encoded fields; PostInstallHook is a
  // function and has no encoded form.
  EXPECT_EQ(ToJSON(*back), ToJSON(d));
}

TEST(DescriptorJSONTest, WrongTypeIsAnError) {
  // A string where a list belongs is refused, not turned into a list of one, and the message names
  // the key.
  auto d = DescriptorFromJSON(codec::Json::parse(R"({"name":"p","aliases":"notalist"})"));
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().Text(), "invalid plugin descriptor: key \"aliases\" has the wrong type");
}

TEST(PluginInfoTest, RuntimeVersionAndArchComeLast) {
  pluginInfo info{Valid(), getPluginRuntimeVersion(), BinaryArch()};
  codec::Json j = ToJSON(info);
  std::vector<std::string> keys;
  // Collects keys in iteration order, which here is the order of insertion, so the last two can be
  // checked by position.
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  ASSERT_GE(keys.size(), 2u);
  EXPECT_EQ(keys[keys.size() - 2], "pluginRuntimeVersion");
  EXPECT_EQ(keys.back(), "binaryArch");
  EXPECT_EQ(j["pluginRuntimeVersion"], build::kRuntimeVersion);
#if defined(__x86_64__)
  // The architecture is reported as "amd64", not under the compiler's x86_64 name.
  EXPECT_EQ(j["binaryArch"], "amd64");
#endif
}

}  // namespace
}  // namespace addon::plugin
