// The yes/no question every changing operation asks before it touches a cluster.
#pragma once

#include <istream>
#include <ostream>
#include <string_view>

#include "base/error.h"

namespace addon::quibctl {

// Writes message and " [y/N]: " to err (no line end) and reads one line from in. Only a line
// holding the single word "y" or "Y" (blanks around it allowed) confirms; any other answer, an
// empty line, several words, the end of input or a read failure gives the error "aborted".
base::Error askForConfirmation(std::string_view message, std::istream& in, std::ostream& err);

// True for the error of a question the user did not confirm.
bool IsRefusal(const base::Error& err);

}  // namespace addon::quibctl
