// Small command trees and a runner that captures the output streams.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "cli/args.h"
#include "cli/command.h"

namespace addon::cli::testing {

struct RunResult {
  std::string out;
  std::string err;
  base::Error error;
  Command* command = nullptr;
};

inline RunResult Exec(Command& root, std::vector<std::string> args) {
  std::ostringstream out, err;
  root.SetOut(&out);
  root.SetErr(&err);
  root.SetArgs(std::move(args));
  auto [cmd, error] = root.ExecuteC();
  return {out.str(), err.str(), error, cmd};
}

inline RunFunc Ok() {
  return [](Command&, const std::vector<std::string>&) { return base::Error(); };
}

// The widget tree: root "prog" (not runnable) with a persistent --verbose, "get NAME" (alias g,
// -o/--output default "table") and "list".
struct WidgetTree {
  CommandPtr root = std::make_shared<Command>();
  CommandPtr get = std::make_shared<Command>();
  CommandPtr list = std::make_shared<Command>();
  std::string output;
  bool verbose = false;
  std::vector<std::string> ran_with;

  WidgetTree() {
    root->Use = "prog";
    root->Short = "Prog manages widgets";
    root->Long = "Prog manages widgets.\n\nIt talks to the widget service.";
    root->PersistentFlags().BoolVarP(&verbose, "verbose", "", false, "Enable verbose output");
    get->Use = "get NAME";
    get->Short = "Get a widget";
    get->Aliases = {"g"};
    get->Args = ExactArgs(1);
    get->Flags().StringVarP(&output, "output", "o", "table", "Output format");
    get->RunE = [this](Command&, const std::vector<std::string>& args) {
      ran_with = args;
      return base::Error();
    };
    list->Use = "list";
    list->Short = "List widgets";
    list->RunE = Ok();
    root->AddCommand(get);
    root->AddCommand(list);
  }
};

}  // namespace addon::cli::testing
