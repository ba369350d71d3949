// Flag groups: flags that must be given together, of which at least one must be given, or of
// which at most one may be given. A group is stored as the annotation value "a b c" on each
// member, so that the check can rebuild it from any member.
#include <algorithm>
#include <map>

#include "base/format.h"
#include "base/strings.h"
#include "cli/command.h"
#include "cli/panic.h"

namespace addon::cli {
namespace {

constexpr char kRequiredTogetherAnnotation[] = "cobra_annotation_required_if_others_set";
constexpr char kOneRequiredAnnotation[] = "cobra_annotation_one_required";
constexpr char kMutuallyExclusiveAnnotation[] = "cobra_annotation_mutually_exclusive";

// group key -> (flag name -> given on the command line)
using GroupStatus = std::map<std::string, std::map<std::string, bool>>;

void MarkGroup(Command& cmd, const std::vector<std::string>& names, const char* annotation, const char* what) {
  cmd.MergePersistentFlags();
  std::string key = base::Join(names, " ");
  for (const std::string& name : names) {
    Flag* flag = cmd.Flags().Lookup(name);
    if (!flag) Panic(base::Sprintf("Failed to find flag %q and mark it as being %s", name, what));
    flag->Annotations[annotation].push_back(key);
  }
}

void Collect(const FlagSet& flags, const Flag& flag, const char* annotation, GroupStatus& status) {
  auto it = flag.Annotations.find(annotation);
  if (it == flag.Annotations.end()) return;
  for (const std::string& group : it->second) {
    if (!status.count(group)) {
      std::vector<std::string> names = base::Split(group, " ");
      // A group counts only when all of its flags exist on this command.
      if (!std::all_of(names.begin(), names.end(), [&](const std::string& n) { return flags.Lookup(n) != nullptr; }))
        continue;
      for (const std::string& n : names) status[group][n] = false;
    }
    status[group][flag.Name] = flag.Changed;
  }
}

std::vector<std::string> Names(const std::map<std::string, bool>& members, bool given) {
  std::vector<std::string> out;
  for (const auto& [name, changed] : members)
    if (changed == given) out.push_back(name);
  return out;  // std::map keeps them sorted by name
}

}  // namespace

void Command::MarkFlagsRequiredTogether(const std::vector<std::string>& names) {
  MarkGroup(*this, names, kRequiredTogetherAnnotation, "required in a flag group");
}

void Command::MarkFlagsOneRequired(const std::vector<std::string>& names) {
  MarkGroup(*this, names, kOneRequiredAnnotation, "in a one-required flag group");
}

void Command::MarkFlagsMutuallyExclusive(const std::vector<std::string>& names) {
  MarkGroup(*this, names, kMutuallyExclusiveAnnotation, "in a mutually exclusive flag group");
}

base::Error Command::ValidateFlagGroups() {
  if (DisableFlagParsing) return {};
  GroupStatus together, one_required, exclusive;
  flags_.VisitAll([&](Flag& flag) {
    Collect(flags_, flag, kRequiredTogetherAnnotation, together);
    Collect(flags_, flag, kOneRequiredAnnotation, one_required);
    Collect(flags_, flag, kMutuallyExclusiveAnnotation, exclusive);
  });
  for (const auto& [group, members] : together) {
    std::vector<std::string> unset = Names(members, false);
    if (unset.empty() || unset.size() == members.size()) continue;
    return base::Errorf("if any flags in the group [%v] are set they must all be set; missing %v", group, unset);
  }
  for (const auto& [group, members] : one_required) {
    if (!Names(members, true).empty()) continue;
    return base::Errorf("at least one of the flags in the group [%v] is required", group);
  }
  for (const auto& [group, members] : exclusive) {
    std::vector<std::string> set = Names(members, true);
    if (set.size() <= 1) continue;
    return base::Errorf("if any flags in the group [%v] are set none of the others can be; %v were all set", group,
                        set);
  }
  return {};
}

}  // namespace addon::cli
