/*
 * Classifies an API server's reply as a success or as an error that callers can inspect.
 * ResponseError is the entry point: it tries to read the body as a Status document through
 * DecodeStatus, and when that settles nothing it goes by the HTTP code, with BodyText supplying
 * the server's words and GenericServerError choosing reason and text. Both routes attach an
 * ApiStatus to the base::Error, so callers can test code and reason instead of matching text. The
 * functions share no state.
 */
#include "kube/api_error.h"

#include "base/format.h"
#include "base/strings.h"
#include "kube/limits.h"

namespace addon::kube {

using base::ApiStatus;
using base::Error;
using codec::Json;

namespace {

// An absent key and a value of another type both read as empty text, so a malformed field does not
// make decoding fail.
std::string StringField(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return "";
  return it->get<std::string>();
}

// A message of the server as an error carries it: beyond kMaxStatusMessageBytes it is cut at
// the start of a character, with a note of its length, so that a server cannot flood the
// terminal (or the memory, with copies of it as the error is wrapped).
std::string BoundedMessage(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return "";
  const std::string& text = it->get_ref<const std::string&>();
  if (text.size() <= kMaxStatusMessageBytes) return text;
  // The text is longer than the limit here, so text[cut] exists. Bytes of the form 10xxxxxx
  // continue a UTF-8 character, and stepping back over them leaves out whole a character that
  // straddles the limit: if a three-byte one starts one byte before the limit, cut moves back by
  // one.
  size_t cut = kMaxStatusMessageBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return base::Sprintf("%s... [cut: the message has %d bytes]", text.substr(0, cut), text.size());
}

// Whether a body could be a Status document: its kind, "Status", is in the text as it stands, or
// with letters written as JSON escapes. A reply with neither (almost every list or object) is
// not parsed here only to be parsed again by the caller.
bool MayBeStatus(std::string_view body) {
  return body.find("Status") != std::string_view::npos || body.find("\\u") != std::string_view::npos;
}

// The body as text for a message: trimmed, only for text bodies, at most 2048 bytes.
std::string BodyText(std::string_view content_type, std::string_view body) {
  if (body.empty()) return "unknown";
  std::string ct = base::ToLower(content_type);
  // A missing content type counts as text. A JSON body that was not a Status ends here as
  // "unknown", the placeholder GenericServerError looks for under 406.
  if (!ct.empty() && !base::HasPrefix(ct, "text/")) return "unknown";
  std::string_view text = body.substr(0, 2048);
  return std::string(base::TrimSpace(text));
}

}  // namespace

std::string GroupResourceString(const std::string& group, const std::string& resource) {
  return group.empty() ? resource : resource + "." + group;
}

// Both out parameters may be null, and they are written only once the body has proved to be a
// Status; otherwise the caller's strings stay as they were. A missing apiVersion is accepted, one
// other than "v1" is not.
std::optional<ApiStatus> DecodeStatus(const Json& body, std::string* message, std::string* status) {
  if (!body.is_object() || StringField(body, "kind") != "Status") return std::nullopt;
  std::string api_version = StringField(body, "apiVersion");
  if (!api_version.empty() && api_version != "v1") return std::nullopt;
  ApiStatus st;
  if (auto it = body.find("code"); it != body.end() && it->is_number_integer()) st.code = it->get<int>();
  st.reason = StringField(body, "reason");
  if (auto d = body.find("details"); d != body.end() && d->is_object()) {
    st.name = StringField(*d, "name");
    st.group = StringField(*d, "group");
    st.kind = StringField(*d, "kind");
    if (auto c = d->find("causes"); c != d->end() && c->is_array()) {
      for (const Json& cause : *c) {
        if (!cause.is_object()) continue;
        st.causes.push_back(
            {StringField(cause, "reason"), BoundedMessage(cause, "message"), StringField(cause, "field")});
      }
    }
  }
  if (message != nullptr) *message = BoundedMessage(body, "message");
  if (status != nullptr) *status = StringField(body, "status");
  return st;
}

Error GenericServerError(long code, std::string_view method, const RequestTarget& target,
                         const std::string& server_message) {
  std::string reason;
  std::string message =
      base::Sprintf("the server responded with the status code %d but did not return more information", code);
  switch (code) {
    case 409:
      // A conflict on a create means the name is taken, on other methods that the change clashes
      // with the object's present state. The comparison expects the method in upper case.
      reason = method == "POST" ? "AlreadyExists" : "Conflict";
      message = "the server reported a conflict";
      break;
    case 404:
      reason = "NotFound";
      message = "the server could not find the requested resource";
      break;
    case 400:
      reason = "BadRequest";
      message = "the server rejected our request for an unknown reason";
      break;
    case 401:
      reason = "Unauthorized";
      message = "the server has asked for the client to provide credentials";
      break;
    case 403:
      reason = "Forbidden";
      message = server_message;
      break;
    case 405:
      reason = "MethodNotAllowed";
      message = "the server does not allow this method on the requested resource";
      break;
    case 406:
      reason = "NotAcceptable";
      message = server_message.empty() || server_message == "unknown"
                    ? "the server was unable to respond with a content type that the client supports"
                    : server_message;
      break;
    case 415:
      reason = "UnsupportedMediaType";
      message = server_message;
      break;
    case 422:
      reason = "Invalid";
      message = "the server rejected our request due to an error in our request";
      break;
    case 429:
      reason = "TooManyRequests";
      message = "the server has received too many requests and has asked us to try again later";
      break;
    case 503:
      reason = "ServiceUnavailable";
      message = "the server is currently unable to handle the request";
      break;
    case 504:
      reason = "Timeout";
      message =
          "the server was unable to return a response in the time allotted, but may still be "
          "processing the request";
      break;
    default:
      // Codes from 500 up without a case of their own, such as 500 or 502, become InternalError.
      // Others, such as 418, keep the initial message and an empty reason.
      if (code >= 500) {
        reason = "InternalError";
        message =
            base::Sprintf("an error on the server (%q) has prevented the request from succeeding", server_message);
      }
  }
  // With method GET, resource "addons", group "example.com" and name "x" this appends " (get
  // addons.example.com x)"; without a name the last part is dropped.
  if (!target.empty()) {
    std::string gr = GroupResourceString(target.group, target.resource);
    std::string verb = base::ToLower(method);
    message +=
        target.name.empty() ? base::Sprintf(" (%s %s)", verb, gr) : base::Sprintf(" (%s %s %s)", verb, gr, target.name);
  }
  ApiStatus st;
  st.code = static_cast<int>(code);
  st.reason = reason;
  st.name = target.name;
  st.group = target.group;
  // The kind field carries the plural resource here, since the target holds no kind.
  st.kind = target.resource;
  // Keeps the server's words within reach even where the message is a fixed text, as for 404.
  st.causes.push_back({"UnexpectedServerResponse", server_message, ""});
  Error err(message);
  err.SetStatus(std::move(st));
  return err;
}

Error ResponseError(std::string_view method, const RequestTarget& target, long code, std::string_view content_type,
                    std::string_view body) {
  bool ok = code >= 200 && code < 300;
  // The shortcut is for successes alone; a failure goes on to parsing, because its body may
  // explain it.
  if (ok && !MayBeStatus(body)) return base::Ok();
  std::string ct = base::ToLower(content_type);
  if (base::Contains(ct, "json") || ct.empty()) {
    auto json = codec::ParseJSON(body, kMaxResponseBodyBytes);
    if (json) {
      std::string message, status;
      if (auto st = DecodeStatus(*json, &message, &status)) {
        // A "Success" Status under a failing HTTP code is not believed: it falls through to the
        // generic error. A Status with an empty status field counts as a failure, even under 200.
        if (status == "Success") {
          if (ok) return base::Ok();
        } else {
          // A Status without a code takes the HTTP one, so that a bare NotFound sent with 404
          // still carries 404.
          if (st->code == 0) st->code = static_cast<int>(code);
          Error err(message);
          err.SetStatus(std::move(*st));
          return err;
        }
      }
    }
  }
  if (ok) return base::Ok();
  return GenericServerError(code, method, target, BodyText(content_type, body));
}

}  // namespace addon::kube
