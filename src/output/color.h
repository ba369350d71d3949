// Terminal detection and the process-wide colouriser.
#pragma once

#include <string>
#include <string_view>

namespace addon::output {

// Whether standard output is a terminal.
bool StdoutIsTerminal();

// False when PLENX_CLI_NO_COLOR or NO_COLOR is set to a non-empty value or TERM is "dumb" in
// any letter case; otherwise whether standard output is a terminal, as stdout_is_terminal
// tells (tests stand in for the terminal there).
bool IsTTYEnabled(bool (*stdout_is_terminal)() = StdoutIsTerminal);

// Wraps text in ECMA-48 graphic rendition sequences when enabled.
class Colorizer {
 public:
  explicit Colorizer(bool enabled) : enabled_(enabled) {}
  bool enabled() const { return enabled_; }
  std::string Bold(std::string_view text) const;
  std::string Underline(std::string_view text) const;

 private:
  std::string Wrap(std::string_view code, std::string_view text) const;
  bool enabled_;
};

// The colouriser of this process, made once, on first use, from IsTTYEnabled().
const Colorizer& ProcessColorizer();

// Template functions over the process colouriser.
std::string Bold(std::string_view text);
std::string Underline(std::string_view text);

}  // namespace addon::output
