/*
 * Converts plugin descriptors to and from JSON and YAML, fills in defaults and checks the required
 * fields. YAML always goes through the JSON form: writing emits the result of ToJSON, and reading
 * converts the first document and passes it to DescriptorFromJSON. A new serialised field
 * therefore needs a line in ToJSON and one in DescriptorFromJSON, and both YAML functions follow.
 * Reading neither applies defaults nor validates; those are separate calls.
 */
#include "plugin/descriptor.h"

#include "base/format.h"
#include "base/semver.h"
#include "base/strings.h"
#include "build_info.h"
#include "codec/yaml.h"

namespace addon::plugin {
namespace {

codec::Json StringList(const std::vector<std::string>& list) {
  codec::Json out = codec::Json::array();
  for (const std::string& s : list) out.push_back(s);
  return out;
}

// Reads key into *out when present; a value of another type is an error.
template <typename T>
base::Error Read(const codec::Json& obj, const char* key, T* out) {
  // An absent or null key leaves the target untouched, so the default set in the struct stands:
  // without "hidden" the field remains false.
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return {};
  // The JSON library reports a type mismatch by throwing; it is turned into an error value here so
  // that no exception leaves the reader.
  try {
    *out = it->template get<T>();
  } catch (const std::exception&) {
    return base::Errorf("invalid plugin descriptor: key %q has the wrong type", key);
  }
  return {};
}

}  // namespace

codec::Json ToJSON(const CommandMapEntry& entry) {
  codec::Json out = codec::Json::object();
  out["srcPath"] = entry.SourceCommandPath;
  out["dstPath"] = entry.DestinationCommandPath;
  out["overrides"] = entry.Overrides;
  out["description"] = entry.Description;
  // Left out when empty, while the fields above are written even when they are empty strings.
  if (!entry.Aliases.empty()) out["aliases"] = StringList(entry.Aliases);
  return out;
}

codec::Json ToJSON(const PluginDescriptor& d) {
  codec::Json out = codec::Json::object();
  out["name"] = d.Name;
  out["description"] = d.Description;
  out["version"] = d.Version;
  out["buildSHA"] = d.BuildSHA;
  out["releaseType"] = d.ReleaseType;
  out["digest"] = d.Digest;
  out["group"] = d.Group;
  out["docURL"] = d.DocURL;
  if (d.Hidden) out["hidden"] = true;
  // Written as its number, the form in which DescriptorFromJSON reads it back.
  out["completionType"] = static_cast<int32_t>(d.CompletionType);
  if (!d.CompletionArgs.empty()) out["completionArgs"] = StringList(d.CompletionArgs);
  if (!d.CompletionCommand.empty()) out["completionCmd"] = d.CompletionCommand;
  if (!d.Aliases.empty()) out["aliases"] = StringList(d.Aliases);
  if (!d.DefaultFeatureFlags.empty()) {
    codec::Json flags = codec::Json::object();
    for (const auto& [name, on] : d.DefaultFeatureFlags) flags[name] = on;  // std::map: sorted
    out["defaultFeatureFlags"] = flags;
  }
  if (!d.CommandMap.empty()) {
    codec::Json map = codec::Json::array();
    for (const CommandMapEntry& e : d.CommandMap) map.push_back(ToJSON(e));
    out["commandMap"] = map;
  }
  return out;
}

codec::Json ToJSON(const pluginInfo& info) {
  // Starting from the descriptor's own object puts the two extra keys beside its keys, not in a
  // nested object.
  codec::Json out = ToJSON(info.Descriptor);
  out["pluginRuntimeVersion"] = info.PluginRuntimeVersion;
  out["binaryArch"] = info.BinaryArch;
  return out;
}

base::Result<PluginDescriptor> DescriptorFromJSON(const codec::Json& v) {
  if (!v.is_object()) return base::Fail(base::Error("invalid plugin descriptor: not an object"));
  PluginDescriptor d;
  int32_t completion = 0;
  // The braces run the reads from left to right and all of them finish before the check below.
  // With several bad keys, the first in this order is the one reported.
  std::vector<base::Error> errs = {
      Read(v, "name", &d.Name),
      Read(v, "description", &d.Description),
      Read(v, "version", &d.Version),
      Read(v, "buildSHA", &d.BuildSHA),
      Read(v, "releaseType", &d.ReleaseType),
      Read(v, "digest", &d.Digest),
      Read(v, "group", &d.Group),
      Read(v, "docURL", &d.DocURL),
      Read(v, "hidden", &d.Hidden),
      Read(v, "completionType", &completion),
      Read(v, "completionArgs", &d.CompletionArgs),
      Read(v, "completionCmd", &d.CompletionCommand),
      Read(v, "aliases", &d.Aliases),
      Read(v, "defaultFeatureFlags", &d.DefaultFeatureFlags),
  };
  for (const base::Error& e : errs)
    if (e) return base::Fail(e);
  // Converted only after the reads have succeeded. A number without a named constant is carried
  // over unchanged.
  d.CompletionType = static_cast<PluginCompletionType>(completion);
  auto map = v.find("commandMap");
  // An absent or null map is the same as an empty one; one bad entry fails the whole descriptor.
  if (map != v.end() && !map->is_null()) {
    if (!map->is_array())
      return base::Fail(base::Error("invalid plugin descriptor: key \"commandMap\" has the wrong type"));
    for (const codec::Json& item : *map) {
      if (!item.is_object())
        return base::Fail(base::Error("invalid plugin descriptor: command map entry is not an object"));
      CommandMapEntry e;
      // All five fields are read before the loop looks at the first error, and the entry joins the
      // map only if none of them failed.
      for (const base::Error& err :
           {Read(item, "srcPath", &e.SourceCommandPath), Read(item, "dstPath", &e.DestinationCommandPath),
            Read(item, "overrides", &e.Overrides), Read(item, "description", &e.Description),
            Read(item, "aliases", &e.Aliases)})
        if (err) return base::Fail(err);
      d.CommandMap.push_back(std::move(e));
    }
  }
  return d;
}

base::Result<std::string> DescriptorToYAML(const PluginDescriptor& descriptor) {
  codec::yaml::EmitOptions options;
  options.indent = 2;
  // The post-install hook has no JSON form, so a descriptor read back from this text comes without
  // one.
  return codec::yaml::Emit(ToJSON(descriptor), options);
}

base::Result<PluginDescriptor> DescriptorFromYAML(std::string_view text) {
  auto docs = codec::yaml::ParseFirstDocument(text);
  if (!docs) return base::Fail(docs.error());
  if (!docs->has_value()) return base::Fail(base::Error("invalid plugin descriptor: empty document"));
  // The two stars go through the result and then the optional document, which is why both checks
  // must come first.
  auto json = codec::yaml::NodeToJSON(**docs, codec::yaml::Mode::kConfig, true);
  if (!json) return base::Fail(json.error());
  return DescriptorFromJSON(*json);
}

void ApplyDefaultConfig(PluginDescriptor& descriptor) {
  // A release type of blanks alone counts as missing and becomes "ga"; other text is kept as
  // given, including blanks around it.
  if (base::TrimSpace(descriptor.ReleaseType).empty()) descriptor.ReleaseType = "ga";
  if (!descriptor.PostInstallHook) descriptor.PostInstallHook = [] { return base::Ok(); };
}

base::Error ValidatePlugin(const PluginDescriptor& d) {
  // The builder plugin is the tool that makes plugins; it carries no metadata of its own.
  if (d.Name == "builder") return {};
  // Failures are collected instead of returned at once, so that one run names them all.
  std::vector<base::Error> errs;
  if (d.Name.empty()) errs.push_back(base::Error("plugin name cannot be empty"));
  if (d.Version.empty()) errs.push_back(base::Errorf("plugin %q: version cannot be empty", d.Name));
  // "dev" is not a semantic version and needs its own exception.
  if (!base::IsValidSemver(d.Version) && d.Version != "dev")
    errs.push_back(base::Errorf("plugin %q: version %q is not a valid semantic version", d.Name, d.Version));
  if (d.Description.empty()) errs.push_back(base::Errorf("plugin %q: description cannot be empty", d.Name));
  if (d.Group.empty()) errs.push_back(base::Errorf("plugin %q: group cannot be empty", d.Name));
  return base::Join(errs, "; ");
}

std::string getPluginInvokedAs(const PluginDescriptor& descriptor) {
  std::string name = descriptor.Name;
  for (const CommandMapEntry& e : descriptor.CommandMap)
    if (e.SourceCommandPath.empty()) name = e.DestinationCommandPath;
  return name;
}

std::string getPluginRuntimeVersion() { return build::kRuntimeVersion; }

// The choice is made when the program is compiled, so it names the architecture it was built for:
// an amd64 build running under emulation on an arm64 machine still says "amd64".
std::string BinaryArch() {
#if defined(__x86_64__) || defined(_M_X64)
  return "amd64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return "arm64";
#elif defined(__i386__) || defined(_M_IX86)
  return "386";
#elif defined(__arm__)
  return "arm";
#elif defined(__powerpc64__) && defined(__LITTLE_ENDIAN__)
  // Only the little-endian form is matched; a big-endian build for this processor falls through to
  // "unknown".
  return "ppc64le";
#elif defined(__s390x__)
  return "s390x";
#elif defined(__riscv) && __riscv_xlen == 64
  // The register width is checked as well, so a 32-bit RISC-V build reports "unknown".
  return "riscv64";
#else
  return "unknown";
#endif
}

}  // namespace addon::plugin
