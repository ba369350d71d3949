// Our schema validator against the real server's own: every case of validation_cases.json is a
// property of one CRD's spec, an object with the case's value is sent (dry run) to the server,
// and the server's field errors must read exactly as our validator's findings for the same
// schema and value. Where they differ for a reason we accept, kDifferences says why (and the
// test insists that they still differ, so that the list stays true).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <thread>

#include "cluster/cluster.h"
#include "schema/validate.h"

namespace addon::cluster {
namespace {

using e2e::ParseOrNull;

constexpr char kGroup[] = "validation.addon.test";
constexpr char kCRD[] = "validationcases.validation.addon.test";

// Cases where the server and our validator disagree on purpose, with the reason.
const std::map<std::string, std::string> kDifferences = {
    {"uniqueItems", "refused in CRD schemas; definitions may use it, and the validator checks it"},
    {"additionalPropertiesFalse", "refused in CRD schemas next to properties; the validator checks it"},
    {"notNullableNull", "the server drops nulls of non-nullable fields before it validates; the validator sees them"},
    {"nullObject", "the server drops nulls of non-nullable fields before it validates; the validator sees them"},
    // A pattern outside the server's dialect never reaches a value there: the CRD is refused.
    // The validator meets it in a definition's schema and reports it with the value.
    {"patternUnicodeEscape", "refused in CRD schemas; the validator reports the pattern as invalid"},
    {"patternBackreference", "refused in CRD schemas; the validator reports the pattern as invalid"},
    {"patternLookahead", "refused in CRD schemas; the validator reports the pattern as invalid"},
    {"patternRepeatTooLarge", "refused in CRD schemas; the validator reports the pattern as invalid"},
    {"patternProperties", "refused in CRD schemas; definitions may use it, and the validator checks it"},
    {"formatURI", "the server parses URIs as Go's net/url does; the validator leaves \"uri\" unchecked"},
};

struct Reply {
  int code = 0;
  codec::Json body;
};

// One request to the API server with curl (not with the program's own transport, so that the
// server's answer is seen as it is).
Reply Call(const Cluster& cluster, const std::string& method, const std::string& path, const codec::Json& body,
           const std::string& scratch) {
  const std::string header = scratch + "/auth-header", data = scratch + "/body.json";
  e2e::WriteText(header, "Authorization: Bearer " + cluster.token + "\n");
  e2e::WriteText(data, body.dump());
  Outcome r =
      e2e::RunProgram("/usr/bin/curl",
                      {"-sS", "--cacert", cluster.ca_file, "-H", "@" + header, "-H", "Content-Type: application/json",
                       "-X", method, "--data-binary", "@" + data, "-w", "\n%{http_code}", cluster.url + path},
                      e2e::EnvironmentWithout({}), nullptr, "", scratch, 60);
  Reply reply;
  const size_t nl = r.out.rfind('\n');
  if (r.code != 0 || nl == std::string::npos) return reply;
  reply.code = std::atoi(r.out.c_str() + nl + 1);
  reply.body = ParseOrNull(r.out.substr(0, nl));
  return reply;
}

codec::Json CaseCRD(const codec::Json& properties) {
  return {
      {"apiVersion", "apiextensions.k8s.io/v1"},
      {"kind", "CustomResourceDefinition"},
      {"metadata", {{"name", kCRD}}},
      {"spec",
       {{"group", kGroup},
        {"scope", "Namespaced"},
        {"names",
         {{"kind", "ValidationCase"},
          {"listKind", "ValidationCaseList"},
          {"plural", "validationcases"},
          {"singular", "validationcase"}}},
        {"versions", codec::Json::array(
                         {{{"name", "v1"},
                           {"served", true},
                           {"storage", true},
                           {"schema",
                            {{"openAPIV3Schema",
                              {{"type", "object"},
                               {"properties", {{"spec", {{"type", "object"}, {"properties", properties}}}}}}}}}}})}}}};
}

// The findings of a 422 reply, one "field: message" text per cause, sorted.
std::vector<std::string> ServerCauses(const Reply& reply) {
  std::vector<std::string> out;
  if (reply.code != 422) return out;
  for (const codec::Json& cause : reply.body["details"].value("causes", codec::Json::array())) {
    const std::string field = cause.value("field", "");
    out.push_back((field.empty() ? "<nil>" : field) + ": " + cause.value("message", ""));
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// The findings text of a 422 reply: what follows "is invalid: " in its message.
std::string ServerFindings(const Reply& reply) {
  if (reply.code == 201 || reply.code == 200) return "";
  const std::string message = reply.body.is_object() ? reply.body.value("message", "") : "";
  const size_t at = message.find("is invalid: ");
  if (reply.code != 422 || at == std::string::npos) return "HTTP " + std::to_string(reply.code) + ": " + message;
  return message.substr(at + 12);
}

TEST(ValidationTest, OurValidatorReadsAsTheServer) {
  base::Result<Cluster> loaded = LoadCluster();
  ASSERT_TRUE(loaded) << loaded.error().Text();
  const Cluster& cluster = *loaded;
  testenv::TempDir scratch;
  codec::Json cases = ParseOrNull(e2e::ReadFileOr(ADDON_SOURCE_DIR "/tests/cluster/validation_cases.json"));
  ASSERT_TRUE(cases.is_array());
  ASSERT_GE(cases.size(), 30u);

  // Schemas the server refuses in a CRD are found with dry runs of a CRD with all of them, again
  // without those refused, until it is accepted: the server checks in stages (a schema that is
  // not structural hides, for example, invalid patterns elsewhere).
  codec::Json properties = codec::Json::object();
  for (const codec::Json& c : cases) properties[c["name"].get<std::string>()] = c["schema"];
  std::map<std::string, std::string> refused;
  for (int round = 0;; ++round) {
    ASSERT_LT(round, 5) << "the case CRD is still refused";
    Reply dry = Call(cluster, "POST", "/apis/apiextensions.k8s.io/v1/customresourcedefinitions?dryRun=All",
                     CaseCRD(properties), scratch.path());
    if (dry.code != 422) {
      ASSERT_EQ(dry.code, 201) << dry.body.dump();
      break;
    }
    size_t before = refused.size();
    for (const codec::Json& cause : dry.body["details"].value("causes", codec::Json::array())) {
      const std::string field = cause.value("field", "");
      const std::string marker = "properties[spec].properties[";
      const size_t at = field.find(marker);
      if (at == std::string::npos) continue;
      const size_t start = at + marker.size();
      const std::string name = field.substr(start, field.find(']', start) - start);
      refused[name] += (refused[name].empty() ? "" : "; ") + field.substr(field.find(']', start) + 1) + ": " +
                       cause.value("message", "");
    }
    ASSERT_GT(refused.size(), before) << dry.body.dump();
    for (const auto& [name, why] : refused) properties.erase(name);
  }

  // The CRD with the accepted schemas, replaced if an earlier run left one.
  Kubectl(cluster, {"delete", "crd", kCRD, "--ignore-not-found", "--wait=true"});
  Reply made = Call(cluster, "POST", "/apis/apiextensions.k8s.io/v1/customresourcedefinitions", CaseCRD(properties),
                    scratch.path());
  ASSERT_EQ(made.code, 201) << made.body.dump();
  Outcome established = Kubectl(cluster, {"wait", "--for", "condition=Established", "--timeout", "60s", "crd", kCRD});
  ASSERT_EQ(established.code, 0) << established.err;

  std::string report, unexpected;
  int index = 0;
  for (const codec::Json& c : cases) {
    const std::string name = c["name"].get<std::string>();
    const codec::Json value = {{"spec", {{name, c["value"]}}}};
    const codec::Json root_schema = {
        {"type", "object"}, {"properties", {{"spec", {{"type", "object"}, {"properties", {{name, c["schema"]}}}}}}}};
    const std::vector<schema::FieldError> findings = schema::ValidateValue(root_schema, value);
    const std::string ours = schema::AggregateText(findings);
    std::vector<std::string> our_texts;
    for (const schema::FieldError& f : findings) our_texts.push_back(f.text);
    std::sort(our_texts.begin(), our_texts.end());
    our_texts.erase(std::unique(our_texts.begin(), our_texts.end()), our_texts.end());
    std::string server;
    std::vector<std::string> server_texts;
    if (refused.contains(name)) {
      server = "schema refused in a CRD:" + refused[name];
    } else {
      codec::Json object = {{"apiVersion", std::string(kGroup) + "/v1"},
                            {"kind", "ValidationCase"},
                            {"metadata", {{"name", "case-" + std::to_string(index)}, {"namespace", "default"}}}};
      object.update(value);
      Reply reply;
      // The resource is served moments after the CRD is Established.
      for (int attempt = 0; attempt < 50; ++attempt) {
        reply =
            Call(cluster, "POST", std::string("/apis/") + kGroup + "/v1/namespaces/default/validationcases?dryRun=All",
                 object, scratch.path());
        if (reply.code != 404) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
      server = ServerFindings(reply);
      server_texts = ServerCauses(reply);
    }
    ++index;
    // The server walks an object's properties in Go map order, which changes from request to
    // request: several findings agree when they are the same in any order.
    const bool same = server == ours || (!server_texts.empty() && server_texts == our_texts);
    const bool known = kDifferences.contains(name);
    report += (same    ? "same  "
               : known ? "known "
                       : "DIFF  ") +
              name + "\n  value:  " + c["value"].dump() + "\n  server: " + server + "\n  ours:   " + ours + "\n";
    if (!same && !known) unexpected += "\n" + name + "\n  server: " + server + "\n  ours:   " + ours;
    if (same && known) unexpected += "\n" + name + " now agrees: drop it from kDifferences";
  }
  std::ofstream(cluster.dir + "/validation-report.txt") << report;
  EXPECT_EQ(unexpected, "") << "full report in " << cluster.dir << "/validation-report.txt";
  Kubectl(cluster, {"delete", "crd", kCRD, "--ignore-not-found", "--wait=false"});
}

}  // namespace
}  // namespace addon::cluster
