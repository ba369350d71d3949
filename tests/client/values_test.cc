/*
 * Checks how addon configuration values travel: a YAML file becomes JSON, a definition's schema
 * becomes commented-out default values, values are validated against that schema, and the values
 * of a stored AddonConfig are read back. The server-backed tests seed objects through the fixture
 * and call the functions with a connected client, while the file tests need only a path. Failures
 * come back as error values, so each test asserts the outcome before it reads a result or a
 * message. Where a test counts requests, it resets the server's statistics after connecting, so
 * that only the calls under test are counted.
 */
#include "client/values.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>

#include "base/error.h"
#include "client_fixture.h"

namespace addon::client {
namespace {

using clienttest::ClientSuite;
using clienttest::Json;
using ::testing::HasSubstr;
using ::testing::StartsWith;
namespace v1 = apis::v1alpha1;

using clienttest::kPublic;

class ValuesTest : public ClientSuite {};

TEST_F(ValuesTest, ValuesFileToJSON) {
  // Quoting decides the type: "1.0" and "yes" in quotes stay strings, while a bare yes becomes
  // true and a bare off becomes false.
  struct Case {
    std::string yaml;
    Json want;
  };
  const Case cases[] = {
      {"replicas: 2\nimage:\n  tag: \"1.0\"\n", Json{{"image", {{"tag", "1.0"}}}, {"replicas", 2}}},
      // YAML 1.1 booleans, as the platform's tools read values files.
      {"enabled: yes\ndebug: off\nname: \"yes\"\n", Json{{"debug", false}, {"enabled", true}, {"name", "yes"}}},
      {"list:\n- 1\n- two\n", Json{{"list", {1, "two"}}}},
  };
  for (const auto& c : cases) {
    // The cases share one file name, so a result remembered by path would carry over from the case
    // before and fail the comparison.
    std::string path = WriteFile("values.yaml", c.yaml);
    auto got = composeAddonConfigJSON(path);
    // Reading the value of a failed result is undefined behaviour, so this has to stop the test
    // before the comparison below.
    ASSERT_TRUE(got.has_value()) << c.yaml << ": " << got.error().Text();
    EXPECT_EQ(*got, c.want) << c.yaml;
  }
}

// Reading, parsing and the check for a mapping fail with different opening words, and each message
// names the file, so a user can tell which step refused it.
TEST_F(ValuesTest, ValuesFileFailures) {
  std::string dup = WriteFile("dup.yaml", "a: 1\nb:\n  c: 1\na: 2\n");
  auto duplicate = composeAddonConfigJSON(dup);
  ASSERT_FALSE(duplicate.has_value());
  EXPECT_EQ(duplicate.error().Text(), "could not convert to json from yaml from file " + dup +
                                          ": yaml: unmarshal errors:\n  line 4: key \"a\" already set in map");

  // A repeated key is refused below the top level too, and even when both entries hold the same
  // value.
  std::string nested_dup = WriteFile("nested-dup.yaml", "a:\n  b: 1\n  b: 1\n");
  auto nested = composeAddonConfigJSON(nested_dup);
  ASSERT_FALSE(nested.has_value());
  EXPECT_THAT(nested.error().Text(), StartsWith("could not convert to json from yaml from file " + nested_dup + ": "));

  // The list is never closed. Only the text up to "yaml: " is fixed here, which leaves the
  // parser's own wording free to change.
  std::string broken = WriteFile("broken.yaml", "a: [1, 2\n");
  auto syntax = composeAddonConfigJSON(broken);
  ASSERT_FALSE(syntax.has_value());
  EXPECT_THAT(syntax.error().Text(),
              StartsWith("could not convert to json from yaml from file " + broken + ": yaml: "));

  // A configuration is a mapping: an empty file or a list would install null or a list.
  for (const auto& [name, text, held] :
       {std::tuple{"empty.yaml", "", "no values"}, std::tuple{"comments.yaml", "# nothing\n", "no values"},
        std::tuple{"list.yaml", "- a\n- b\n", "an array"}}) {
    // A file of comments parses to nothing, just as an empty one does, so both report "no values";
    // the list parses well and is refused for its type.
    std::string path = WriteFile(name, text);
    auto got = composeAddonConfigJSON(path);
    ASSERT_FALSE(got.has_value()) << name;
    EXPECT_EQ(got.error().Text(), "could not convert to addon config from file " + path +
                                      ": the values must be a YAML mapping, the file holds " + held);
  }

  // Nothing is written at this path, so opening it fails. The path appears twice in the message,
  // once from the outer text and once from the failed open.
  std::string missing = server().Path("missing-values.yaml");
  auto unread = composeAddonConfigJSON(missing);
  ASSERT_FALSE(unread.has_value());
  EXPECT_EQ(unread.error().Text(),
            "could not read addon config from file " + missing + ": open " + missing + ": no such file or directory");
}

TEST_F(ValuesTest, DefaultValuesOfADefinition) {
  // Exactly one of the two expectations is filled in each case, and an empty want_error selects
  // the success branch in the loop.
  struct Case {
    std::string name;
    Json schema;
    std::string want_output;  // empty: want_error
    std::string want_error;
  };
  // In "example" the keys come out sorted, image before replicas. The required tag has no default
  // and is printed without a value, while extra, neither required nor defaulted, is dropped. A
  // required object is printed even when nothing inside it is (tls), a nullable one is left out
  // despite its default (proxy), and properties without any defaults give "{}" rather than an
  // error.
  const Case cases[] = {
      {"example", Json::parse(R"({"type":"object","properties":{
          "replicas":{"type":"integer","default":1},
          "image":{"type":"object","required":["tag"],"properties":{
            "repository":{"type":"string","default":"x"},"tag":{"type":"string"}}},
          "extra":{"type":"object"}}})"),
       "# image:\n#   repository: x\n#   tag:\n# replicas: 1\n", ""},
      {"no-defaults", Json::parse(R"({"type":"object","properties":{"a":{"type":"string"},"b":{"type":"integer"}}})"),
       "# {}\n", ""},
      {"required-empty-object", Json::parse(R"({"type":"object","required":["tls"],"properties":{
          "tls":{"type":"object","properties":{"cert":{"type":"string"}}}}})"),
       "# tls:\n", ""},
      {"nullable-object-left-out", Json::parse(R"({"type":"object","properties":{
          "proxy":{"type":"object","nullable":true,"default":{"host":"h"}},
          "port":{"type":"integer","default":80}}})"),
       "# port: 80\n", ""},
      {"no-properties", Json::parse(R"({"type":"object"})"), "", "no user configurable values"},
      {"no-schema", Json(), "", "AddonConfigDefinition " + kPublic + "/no-schema has no schema"},
  };
  // The case name is also the name of the seeded definition, so two cases must not share one.
  for (const auto& c : cases) SeedDefinition(c.name, c.schema);
  auto client = Connect();
  ASSERT_NE(client, nullptr);
  for (const auto& c : cases) {
    auto got = DescribeAddonConfigDefWithClient(*client, c.name, kPublic);
    if (c.want_error.empty()) {
      ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().Text();
      EXPECT_EQ(*got, c.want_output) << c.name;
    } else {
      ASSERT_FALSE(got.has_value()) << c.name;
      EXPECT_EQ(got.error().Text(), c.want_error) << c.name;
    }
  }
  auto missing = DescribeAddonConfigDefWithClient(*client, "nope", kPublic);
  ASSERT_FALSE(missing.has_value());
  EXPECT_THAT(missing.error().Text(), StartsWith("when getting AddonConfigDefinition with name nope: "));
  // The added context must not hide the kind of the error: callers still need to recognise a
  // missing object after the text is wrapped.
  EXPECT_TRUE(base::IsNotFound(missing.error()));
}

TEST_F(ValuesTest, DefaultValuesOfARelease) {
  auto client = Connect();
  ASSERT_NE(client, nullptr);
  // The release exists only in memory. The function takes it as given and looks up just the
  // definition that it refers to.
  v1::AddonRelease release;
  release.metadata.name = "metrics.v1";
  auto no_ref = DescribeAddonConfigWithClient(*client, release);
  ASSERT_FALSE(no_ref.has_value());
  EXPECT_EQ(no_ref.error().Text(), "can not get default config values for the addon");

  // The message nests two layers: the outer one names the reference and its namespace, the inner
  // one is the prefix that the direct lookup of a definition gives.
  release.spec.addon_config_definition_ref = v1::AddonConfigDefinitionRef{"gone", kPublic, {}};
  auto gone = DescribeAddonConfigWithClient(*client, release);
  ASSERT_FALSE(gone.has_value());
  EXPECT_THAT(gone.error().Text(), StartsWith("when getting the AddonConfigDefinition gone under namespace " + kPublic +
                                              ": when getting AddonConfigDefinition with name gone: "));

  // Seeded after the client connected and after a failed lookup, so the call must find an object
  // that did not exist at either moment.
  SeedDefinition("present", Json::parse(R"({"type":"object","properties":{"count":{"type":"integer","default":3}}})"));
  release.spec.addon_config_definition_ref->name = "present";
  auto got = DescribeAddonConfigWithClient(*client, release);
  ASSERT_TRUE(got.has_value()) << got.error().Text();
  EXPECT_EQ(got->release.metadata.name, "metrics.v1");
  EXPECT_EQ(got->default_values, "# count: 3\n");
}

TEST_F(ValuesTest, ValidationAgainstTheDefinition) {
  SeedDefinition("strict", Json::parse(R"({"type":"object","required":["replicas"],"properties":{
      "replicas":{"type":"integer","maximum":10}}})"));
  SeedDefinition("schemaless", Json());
  auto client = Connect();
  ASSERT_NE(client, nullptr);

  // The function returns an error object that converts to true on failure, so false means that the
  // values are valid.
  EXPECT_FALSE(ValidateCustomAddonConfigWithClient(*client, Json{{"replicas", 3}}, "strict", kPublic));

  // Absent values are checked as an empty object, which lacks the required key.
  base::Error absent = ValidateCustomAddonConfigWithClient(*client, std::nullopt, "strict", kPublic);
  ASSERT_TRUE(absent);
  EXPECT_THAT(absent.Text(), StartsWith("validation failed: "));
  EXPECT_THAT(absent.Text(), HasSubstr("replicas"));
  EXPECT_THAT(absent.Text(), HasSubstr("Required value"));

  // The maximum is inclusive, so 11 is the smallest integer that breaks the limit of 10.
  base::Error too_many = ValidateCustomAddonConfigWithClient(*client, Json{{"replicas", 11}}, "strict", kPublic);
  ASSERT_TRUE(too_many);
  EXPECT_EQ(too_many.Text(),
            "validation failed: replicas: Invalid value: 11: replicas in body should be less than or equal to 10");

  // Here a missing schema is an error, because validation was asked for explicitly; the check
  // against a release treats the same definition as nothing to check.
  base::Error no_schema = ValidateCustomAddonConfigWithClient(*client, Json::object(), "schemaless", kPublic);
  EXPECT_EQ(no_schema.Text(), "AddonConfigDefinition " + kPublic + "/schemaless has no schema");

  base::Error missing = ValidateCustomAddonConfigWithClient(*client, Json::object(), "nope", kPublic);
  ASSERT_TRUE(missing);
  EXPECT_THAT(missing.Text(),
              StartsWith("failed to get AddonConfigDefinition \"nope\" in namespace \"" + kPublic + "\": "));
  EXPECT_TRUE(base::IsNotFound(missing));
}

// The check behind the values warnings: validator findings, then undeclared keys; a release
// without a definition or a definition without a schema checks nothing and reads nothing more.
TEST_F(ValuesTest, CheckAgainstTheReleaseSchema) {
  // The free object accepts unknown keys, so free.any in the values below must not be reported,
  // whereas the top level declares only replicas and free.
  SeedDefinition("typed", Json::parse(R"({"type":"object","properties":{
      "replicas":{"type":"integer","maximum":10},"free":{"type":"object","x-kubernetes-preserve-unknown-fields":true}}})"));
  SeedDefinition("schemaless", Json());
  auto client = Connect();
  ASSERT_NE(client, nullptr);
  v1::AddonRelease release;
  release.metadata.name = "metrics.v1";
  const Json values = {{"replicas", 11}, {"free", {{"any", 1}}}, {"extra", {{"x", 1}}}};

  // Connecting may send requests of its own; clearing the counters here makes the zero below speak
  // for the check alone.
  ASSERT_FALSE(server().ResetStats());
  ValuesCheck none = CheckValuesAgainstReleaseWithClient(*client, release, values);
  // An empty schema text says that no check took place, which a caller could not tell from an
  // empty list of violations.
  EXPECT_EQ(none.schema, "");
  EXPECT_TRUE(none.violations.empty());
  EXPECT_FALSE(none.error);
  EXPECT_EQ(Requests("/apis/*"), 0);

  release.spec.addon_config_definition_ref = v1::AddonConfigDefinitionRef{"schemaless", kPublic, {}};
  ValuesCheck schemaless = CheckValuesAgainstReleaseWithClient(*client, release, values);
  EXPECT_EQ(schemaless.schema, "");
  EXPECT_TRUE(schemaless.violations.empty());
  EXPECT_FALSE(schemaless.error);

  release.spec.addon_config_definition_ref->name = "typed";
  ValuesCheck typed = CheckValuesAgainstReleaseWithClient(*client, release, values);
  EXPECT_FALSE(typed.error) << typed.error.Text();
  EXPECT_EQ(typed.schema, "the configuration schema of AddonRelease metrics.v1");
  // The order is part of the contract. The undeclared extra is reported once, by its own name,
  // without a second finding for the x inside it.
  EXPECT_THAT(typed.violations,
              ::testing::ElementsAre("replicas: Invalid value: 11: replicas in body should be less than or equal to 10",
                                     "unknown field \"extra\""));

  release.spec.addon_config_definition_ref->name = "gone";
  ValuesCheck gone = CheckValuesAgainstReleaseWithClient(*client, release, values);
  // A failed lookup is reported through error, separately from the violations, so it cannot be
  // mistaken for a fault in the values.
  ASSERT_TRUE(gone.error);
  EXPECT_TRUE(base::IsNotFound(gone.error));
  EXPECT_THAT(gone.error.Text(), StartsWith("failed to get AddonConfigDefinition \"gone\" in namespace"));
}

TEST_F(ValuesTest, ValuesInUseByAnAddonConfig) {
  SeedAddonConfig("wc1-metrics", "ns1", Json{{"replicas", 2}, {"image", {{"tag", "1.0"}}}});
  SeedAddonConfig("wc1-empty", "ns1", std::nullopt);
  auto client = Connect();
  ASSERT_NE(client, nullptr);
  ASSERT_FALSE(server().ResetStats());

  // The result has two layers: the outer one tells failure from success, the inner one tells
  // whether there are values. An empty name succeeds without values and without a request.
  auto none = GetAddonConfig(*client, "", "ns1");
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
  EXPECT_EQ(Requests("/apis/*"), 0);

  auto values = GetAddonConfig(*client, "wc1-metrics", "ns1");
  ASSERT_TRUE(values.has_value()) << values.error().Text();
  ASSERT_TRUE(values->has_value());
  EXPECT_EQ(**values, (Json{{"image", {{"tag", "1.0"}}}, {"replicas", 2}}));

  // This config exists but was seeded without values, which is a success with an empty inner
  // layer. Finding it also shows that an empty namespace resolved to ns1.
  auto empty = GetAddonConfig(*client, "wc1-empty", "");  // the context's namespace
  ASSERT_TRUE(empty.has_value()) << empty.error().Text();
  EXPECT_FALSE(empty->has_value());

  // A named config that does not exist is an error, unlike an empty name or a config without
  // values.
  auto missing = GetAddonConfig(*client, "nope", "ns1");
  ASSERT_FALSE(missing.has_value());
  EXPECT_THAT(missing.error().Text(), StartsWith("when getting AddonConfig with name nope: "));
  EXPECT_TRUE(base::IsNotFound(missing.error()));
}

}  // namespace
}  // namespace addon::client
