// Errors as values. An Error is either empty (success) or holds a message, an optional cause
// and, for Kubernetes API failures, the server's status. The text of a wrapped error is
// "message: cause text", so the outermost text reads as a sentence from the top layer down.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace addon::base {

// One entry of the causes list a Kubernetes Status body may carry.
struct StatusCause {
  std::string type;
  std::string message;
  std::string field;
};

// The part of a Kubernetes API Status body that callers test and print.
struct ApiStatus {
  int code = 0;        // HTTP status code
  std::string reason;  // "NotFound", "AlreadyExists", "Conflict", ...
  std::string name;    // details.name
  std::string group;   // details.group
  std::string kind;    // details.kind
  std::vector<StatusCause> causes;
};

// [[nodiscard]]: an error that is dropped on the floor is a fault that goes unreported; a
// caller that means to drop one says so with (void) and a comment.
class [[nodiscard]] Error {
 public:
  // An empty error: success. Ok() says the same where it is returned.
  Error() = default;
  explicit Error(std::string message);
  Error(std::string message, Error cause);

  bool ok() const { return !is_error_; }
  explicit operator bool() const { return is_error_; }

  // This error's own message, without the cause.
  const std::string& message() const { return message_; }
  // The whole text: own message, then ": " and the cause's text, down the chain.
  std::string Text() const;

  // The wrapped error, or nullptr.
  const Error* cause() const { return cause_.get(); }

  // API status carried by this error itself, and the first one found down the chain.
  const std::optional<ApiStatus>& status() const { return status_; }
  const ApiStatus* FindStatus() const;
  Error& SetStatus(ApiStatus status);

  // errno of a failed system call, 0 when none; FindErrno looks down the chain.
  int sys_errno() const { return errno_; }
  int FindErrno() const;
  Error& SetErrno(int e);

 private:
  bool is_error_ = false;
  std::string message_;
  std::shared_ptr<const Error> cause_;
  std::optional<ApiStatus> status_;
  int errno_ = 0;
};

// Success, for functions that return an Error.
inline Error Ok() { return Error(); }

template <typename T>
using Result = std::expected<T, Error>;

// Shorthand for returning a failure from a function that returns Result<T>.
inline std::unexpected<Error> Fail(Error err) { return std::unexpected<Error>(std::move(err)); }

// Wrap returns an empty error when cause is empty, like errors.Wrap of nil.
Error Wrap(Error cause, std::string message);

// The error's text, "; " and the note, as one error that keeps the API status found down the
// chain, so that "already exists" and the like can still be told apart. An empty error stays
// empty.
Error WithNote(const Error& err, const std::string& note);

// Joins several errors into one whose text is their texts separated by sep. Empty errors are
// skipped; no error at all gives an empty error.
Error Join(const std::vector<Error>& errors, const std::string& sep = "; ");

// The text Go's syscall.Errno prints for an errno value: the C library's description with a
// lower-case first letter ("no such file or directory", "connection refused"), independent of
// the locale.
std::string ErrnoText(int err);

bool IsNotFound(const Error& err);
bool IsAlreadyExists(const Error& err);
bool IsConflict(const Error& err);
// True when a failed system call down the chain reported that the file does not exist.
bool IsNotExist(const Error& err);

}  // namespace addon::base
