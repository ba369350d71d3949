// The options records of the commands that take no more than a name, --yes or --output: the
// list, get, delete and reset commands of the repository groups, and the commands that change a
// repository install's source. Each command names its record for itself (RepositoryGetOptions,
// ...), so that dispatch reads as the command tree does.
#pragma once

#include <string>

namespace addon::commands {

// A list whose only flag is --output.
struct OutputListOptions {
  std::string output;  // --output
};

// A command on one named object, without flags.
struct NamedOptions {
  std::string name;  // the object's name
};

// A change to one named object whose only flag is --yes.
struct NamedChangeOptions {
  std::string name;  // the object's name
  bool yes = false;  // --yes
};

// A change to a repository install that names the repository it takes its add-ons from.
struct RepositoryInstallSourceOptions {
  std::string name;                   // the repository install's name
  std::string addon_repository_name;  // --addon-repository-name
  bool yes = false;                   // --yes
};

}  // namespace addon::commands
