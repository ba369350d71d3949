/*
 * Keeps the table of rendering functions and routes a root command's usage text through its
 * printHelp entry.
 */
#include "plugin/template_funcs.h"

#include "output/color.h"
#include "output/text.h"
#include "plugin/help.h"

namespace addon::plugin {

const TemplateFuncs& TemplateFunctions() {
  // The entries are positional and must follow the member order of TemplateFuncs.
  static const TemplateFuncs table{
      &printHelp, &output::Rpad, &output::Bold, &output::Underline, &output::TrimRightSpace, &output::BeginsWith,
  };
  return table;
}

void RegisterTemplateFuncs(cli::Command& root) {
  root.SetUsageFunc([](cli::Command& cmd) { return TemplateFunctions().printHelp(cmd); });
}

}  // namespace addon::plugin
