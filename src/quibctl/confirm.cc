#include "quibctl/confirm.h"

#include <string>

#include "base/strings.h"

namespace addon::quibctl {

namespace {

constexpr char kAborted[] = "aborted";

}  // namespace

base::Error askForConfirmation(std::string_view message, std::istream& in, std::ostream& err) {
  err << message << " [y/N]: ";
  err.flush();

  std::string line;
  // A line cut short by the end of input still counts as the answer; no characters at all is
  // the end of input and refuses.
  if (!std::getline(in, line)) return base::Error(kAborted);
  std::string_view word = base::TrimSpace(line);
  if (word == "y" || word == "Y") return base::Ok();
  return base::Error(kAborted);
}

bool IsRefusal(const base::Error& err) { return err && err.cause() == nullptr && err.message() == kAborted; }

}  // namespace addon::quibctl
