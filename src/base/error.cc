/*
 * Builds chains of errors and searches them. Each link holds its cause through a shared pointer to
 * const, so copies of an error share the links below it. The Find methods walk from the outermost
 * error inwards and stop at the first hit, and the Is tests rest on them.
 */
#include "base/error.h"

#include <cctype>
#include <cerrno>
#include <cstring>

namespace addon::base {

Error::Error(std::string message) : is_error_(true), message_(std::move(message)) {}

Error::Error(std::string message, Error cause) : is_error_(true), message_(std::move(message)) {
  // An empty cause is not stored, so the chain walks never meet a link that means success.
  if (cause) cause_ = std::make_shared<const Error>(std::move(cause));
}

std::string Error::Text() const {
  std::string text = message_;
  for (const Error* c = cause(); c != nullptr; c = c->cause()) {
    if (!text.empty() && !c->message_.empty()) text += ": ";
    text += c->message_;
  }
  return text;
}

const ApiStatus* Error::FindStatus() const {
  for (const Error* e = this; e != nullptr; e = e->cause()) {
    if (e->status_) return &*e->status_;
  }
  return nullptr;
}

Error& Error::SetStatus(ApiStatus status) {
  status_ = std::move(status);
  return *this;
}

int Error::FindErrno() const {
  for (const Error* e = this; e != nullptr; e = e->cause()) {
    if (e->errno_ != 0) return e->errno_;
  }
  return 0;
}

Error& Error::SetErrno(int e) {
  errno_ = e;
  return *this;
}

std::string ErrnoText(int err) {
  // Go's table was made from an older C library; it differs from today's in this one text.
  if (err == ESTALE) return "stale NFS file handle";
  const char* desc = strerrordesc_np(err);
  if (desc == nullptr) return "errno " + std::to_string(err);
  std::string text(desc);
  // tolower is undefined for a negative char, hence the cast to unsigned char first.
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

Error Wrap(Error cause, std::string message) {
  if (!cause) return Error();
  return Error(std::move(message), std::move(cause));
}

Error WithNote(const Error& err, const std::string& note) {
  if (!err) return Error();
  Error noted(err.Text() + "; " + note);
  // The noted error has no cause to search, so status and errno are copied onto it; otherwise
  // IsNotFound and IsNotExist would stop matching.
  if (const ApiStatus* status = err.FindStatus()) noted.SetStatus(*status);
  if (int e = err.FindErrno()) noted.SetErrno(e);
  return noted;
}

Error Join(const std::vector<Error>& errors, const std::string& sep) {
  std::string text;
  // Kept apart from text, because an error with an empty message still counts as a failure and
  // still earns a separator.
  bool any = false;
  for (const Error& e : errors) {
    if (!e) continue;
    if (any) text += sep;
    text += e.Text();
    any = true;
  }
  return any ? Error(std::move(text)) : Error();
}

namespace {
// Mirrors the API machinery's reason test: the reason decides; a status without a reason
// falls back to its code.
bool HasReason(const Error& err, const char* reason, int code) {
  const ApiStatus* status = err.FindStatus();
  if (status == nullptr) return false;
  if (!status->reason.empty()) return status->reason == reason;
  return status->code == code;
}
}  // namespace

bool IsNotFound(const Error& err) { return HasReason(err, "NotFound", 404); }
// A status with code 409 and no reason counts as a conflict, so 0 is passed here to keep it from
// matching both tests.
bool IsAlreadyExists(const Error& err) { return HasReason(err, "AlreadyExists", 0); }
bool IsConflict(const Error& err) { return HasReason(err, "Conflict", 409); }
bool IsNotExist(const Error& err) { return err.FindErrno() == ENOENT; }

}  // namespace addon::base
