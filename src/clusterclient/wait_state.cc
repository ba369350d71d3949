/*
 * Turns an object's JSON, or the error of a failed read, into the short summary and longer detail
 * that wait progress shows. Types are checked before values are read, so malformed server data
 * gives a fallback text instead of an exception. Nothing is kept between calls; WaitProgress
 * compares successive states, so a changed text prints a new line while the wait goes on.
 */
#include "clusterclient/wait_state.h"

namespace addon::clusterclient {

namespace {

// The text under key, or "" when the key is missing or not a string (servers can send anything).
std::string TextAt(const codec::Json& object, const char* key) {
  if (!object.is_object()) return "";
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return "";
  return it->get<std::string>();
}

// The value may have any type, so callers check it before iterating. The pointer refers into
// object and must not outlive it.
const codec::Json* ObjectAt(const codec::Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end()) return nullptr;
  return &*it;
}

}  // namespace

std::string WaitSubject(std::string_view kind, const std::string& name, const std::string& namespace_) {
  std::string subject(kind);
  subject += " ";
  if (!namespace_.empty()) subject += namespace_ + "/";
  return subject + name;
}

WaitState ReadinessState(const codec::Json& object) {
  WaitState state;
  const codec::Json* status = ObjectAt(object, "status");
  const codec::Json* conditions = status != nullptr ? ObjectAt(*status, "conditions") : nullptr;
  if (conditions != nullptr && conditions->is_array()) {
    for (const codec::Json& c : *conditions) {
      const std::string type = TextAt(c, "type");
      if (type.empty()) continue;
      const std::string value = TextAt(c, "status");
      if (!state.summary.empty()) state.summary += ", ";
      state.summary += type + "=" + (value.empty() ? "Unknown" : value);
      if (value == "True") continue;
      const std::string reason = TextAt(c, "reason");
      if (!reason.empty()) state.summary += " " + reason;
      // A condition without a message leaves detail open for a later one that is not "True":
      // A=False without a message, then B=False with "m", gives detail "m".
      if (state.detail.empty()) state.detail = TextAt(c, "message");
    }
  }
  if (state.summary.empty()) state.summary = "no conditions reported yet";
  return state;
}

WaitState DeletionState(const codec::Json& object) {
  WaitState state;
  const codec::Json* metadata = ObjectAt(object, "metadata");
  // A timestamp that is empty or not a string counts as not marked.
  if (metadata == nullptr || TextAt(*metadata, "deletionTimestamp").empty()) {
    state.summary = "still present";
    return state;
  }
  state.summary = "being deleted";
  const codec::Json* finalizers = ObjectAt(*metadata, "finalizers");
  if (finalizers != nullptr && finalizers->is_array()) {
    for (const codec::Json& f : *finalizers) {
      if (!f.is_string()) continue;
      // Empty detail means first name: finalizers a and b give "held by finalizer a, b".
      state.detail += state.detail.empty() ? "held by finalizer " : ", ";
      state.detail += f.get<std::string>();
    }
  }
  return state;
}

WaitState ReadFailureState(const base::Error& err) {
  if (base::IsNotFound(err)) return {"not found", ""};
  return {"read failed", err.Text()};
}

}  // namespace addon::clusterclient
