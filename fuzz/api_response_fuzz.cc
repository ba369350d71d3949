// Answers of an API server: the error of a response (a Status body, or the generic error of the
// HTTP code), and list bodies decoded into the typed list records. A record decoded from a
// server's answer loses nothing when written again: writing, reading and writing once more
// gives the same JSON.
//
// Input: one byte choosing the HTTP code, one the content type and method, then the body.
#include <cstdint>

#include "apis/capi.h"
#include "apis/core.h"
#include "apis/kapp.h"
#include "apis/v1alpha1.h"
#include "base/error.h"
#include "codec/json.h"
#include "fuzz_util.h"
#include "kube/api_error.h"

namespace apis = addon::apis;
using addon::codec::Json;

namespace {

constexpr long kCodes[] = {200, 201, 204, 301, 400, 401, 403, 404, 405, 406, 409, 410, 415, 422, 429, 500, 503, 504};
constexpr const char* kContentTypes[] = {"application/json", "text/plain; charset=utf-8", "", "TEXT/HTML",
                                         "application/vnd.kubernetes.protobuf"};
constexpr const char* kMethods[] = {"GET", "POST", "PUT", "PATCH", "DELETE"};

// Decodes json as a Record; what decodes must write, read and write again to the same JSON.
template <typename Record>
void CheckRecord(const Json& json) {
  Record first;
  if (FromJSON(json, first)) return;
  Json written = ToJSON(first);
  Record second;
  if (addon::base::Error err = FromJSON(written, second)) {
    addon::fuzz::Violated("a record's own JSON does not decode", err.Text() + "\n" + addon::fuzz::Show(written));
  }
  Json rewritten = ToJSON(second);
  if (written != rewritten) {
    addon::fuzz::Violated("a record changes when written and read again",
                          addon::fuzz::Show(written) + "\n--- then:\n" + addon::fuzz::Show(rewritten));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body = addon::fuzz::AsText(data, size);
  uint8_t code_byte = addon::fuzz::TakeByte(body);
  uint8_t type_byte = addon::fuzz::TakeByte(body);
  long code = code_byte < std::size(kCodes) ? kCodes[code_byte] : 100 + code_byte * 3;
  const char* content_type = kContentTypes[type_byte % std::size(kContentTypes)];
  const char* method = kMethods[(type_byte / std::size(kContentTypes)) % std::size(kMethods)];

  addon::kube::RequestTarget target{"addons.quib.dev", "addoninstalls", "fuzz"};
  addon::base::Error err = addon::kube::ResponseError(method, target, code, content_type, body);
  if (err) {
    (void)err.Text();
    (void)addon::base::IsNotFound(err);
    (void)addon::base::IsAlreadyExists(err);
    (void)addon::base::IsConflict(err);
  }

  auto json = addon::codec::ParseJSON(body);
  if (!json) return 0;
  std::string message, status;
  (void)addon::kube::DecodeStatus(*json, &message, &status);
  switch (code_byte % 12) {
    case 0: CheckRecord<apis::v1alpha1::AddonList>(*json); break;
    case 1: CheckRecord<apis::v1alpha1::AddonReleaseList>(*json); break;
    case 2: CheckRecord<apis::v1alpha1::AddonInstallList>(*json); break;
    case 3: CheckRecord<apis::v1alpha1::AddonConfigDefinitionList>(*json); break;
    case 4: CheckRecord<apis::v1alpha1::AddonConfigList>(*json); break;
    case 5: CheckRecord<apis::v1alpha1::ClusterAddonList>(*json); break;
    case 6: CheckRecord<apis::v1alpha1::AddonRepositoryList>(*json); break;
    case 7: CheckRecord<apis::v1alpha1::AddonRepositoryInstallList>(*json); break;
    case 8: CheckRecord<apis::capi::ClusterList>(*json); break;
    case 9: CheckRecord<apis::kapp::PackageInstallList>(*json); break;
    case 10: CheckRecord<apis::kapp::PackageList>(*json); break;
    case 11: CheckRecord<apis::core::SecretList>(*json); break;
  }
  return 0;
}
