/*
 * Decides whether output is styled and puts bold or underline sequences around text when it is.
 * The free functions share one colouriser that fixes this decision on first use, so later changes
 * to the environment don't affect them.
 */
#include "output/color.h"

#include <unistd.h>

#include "base/env.h"
#include "base/strings.h"

namespace addon::output {

bool StdoutIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

bool IsTTYEnabled(bool (*stdout_is_terminal)()) {
  if (!base::Getenv("PLENX_CLI_NO_COLOR").empty()) return false;
  if (!base::Getenv("NO_COLOR").empty()) return false;
  if (base::ToLower(base::Getenv("TERM")) == "dumb") return false;
  return stdout_is_terminal();
}

// Code "1" around "hi" gives ESC[1mhi ESC[0m without the blank. The closing 0 resets all styling,
// so text after a nested piece loses the outer style too.
std::string Colorizer::Wrap(std::string_view code, std::string_view text) const {
  if (!enabled_) return std::string(text);
  std::string out = "\x1b[";
  out += code;
  out += 'm';
  out += text;
  out += "\x1b[0m";
  return out;
}

std::string Colorizer::Bold(std::string_view text) const { return Wrap("1", text); }
std::string Colorizer::Underline(std::string_view text) const { return Wrap("4", text); }

const Colorizer& ProcessColorizer() {
  static const Colorizer colorizer(IsTTYEnabled());
  return colorizer;
}

std::string Bold(std::string_view text) { return ProcessColorizer().Bold(text); }
std::string Underline(std::string_view text) { return ProcessColorizer().Underline(text); }

}  // namespace addon::output
