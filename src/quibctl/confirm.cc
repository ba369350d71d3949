#include "quibctl/confirm.h"

#include <string>

#include "base/strings.h"

namespace addon::quibctl {

base::Error askForConfirmation(std::string_view message, std::istream& in, std::ostream& err) {
  err << message << " [y/N]: ";
  err.flush();

  std::string line;
  // A line cut short by the end of input still counts as the answer; no characters at all is
  // the end of input and refuses.
  if (!std::getline(in, line)) return base::Error("aborted");
  std::string_view word = base::TrimSpace(line);
  if (word == "y" || word == "Y") return base::Ok();
  return base::Error("aborted");
}

}  // namespace addon::quibctl
