// The plugin descriptor: what a plugin tells the host tool about itself (name, version, group,
// completion, command map), its defaults and validation, and the record the hidden `info`
// command prints. The JSON and YAML forms share their keys.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "codec/json.h"

namespace addon::plugin {

// The command group under which the host tool lists a plugin ("Run", "Build", ...).
using CmdGroup = std::string;

// The kind of shell completion a plugin offers.
enum PluginCompletionType : int32_t {
  NativePluginCompletion = 0,
  StaticPluginCompletion = 1,
  DynamicPluginCompletion = 2,
};

// An operation without arguments that reports success or an error.
using Hook = std::function<base::Error()>;

// Places a plugin command (or the plugin itself) somewhere else in the host tool's tree.
struct CommandMapEntry {
  std::string SourceCommandPath;       // "srcPath": names below the plugin root; empty = the root
  std::string DestinationCommandPath;  // "dstPath": names below the host's top command
  std::string Overrides;               // "overrides"
  std::string Description;             // "description": empty = the source's short help
  std::vector<std::string> Aliases;    // "aliases", left out when empty
};

struct PluginDescriptor {
  std::string Name;                                              // "name"
  std::string Description;                                       // "description"
  std::string Version;                                           // "version"
  std::string BuildSHA;                                          // "buildSHA"
  std::string ReleaseType;                                       // "releaseType"
  std::string Digest;                                            // "digest"
  CmdGroup Group;                                                // "group"
  std::string DocURL;                                            // "docURL"
  bool Hidden = false;                                           // "hidden", left out when false
  PluginCompletionType CompletionType = NativePluginCompletion;  // "completionType"
  std::vector<std::string> CompletionArgs;                       // "completionArgs", left out when empty
  std::string CompletionCommand;                                 // "completionCmd", left out when empty
  std::vector<std::string> Aliases;                              // "aliases", left out when empty
  Hook PostInstallHook;                                          // never serialised
  std::map<std::string, bool> DefaultFeatureFlags;               // "defaultFeatureFlags", left out when empty
  std::vector<CommandMapEntry> CommandMap;                       // "commandMap", left out when empty
};

// What `info` prints: the descriptor inline, then the runtime version and the architecture.
struct pluginInfo {
  PluginDescriptor Descriptor;
  std::string PluginRuntimeVersion;  // "pluginRuntimeVersion"
  std::string BinaryArch;            // "binaryArch"
};

codec::Json ToJSON(const CommandMapEntry& entry);
codec::Json ToJSON(const PluginDescriptor& descriptor);
codec::Json ToJSON(const pluginInfo& info);

// Reads the JSON form (or YAML decoded to JSON). Unknown keys are ignored; a key of the wrong
// type fails with "invalid plugin descriptor: ...".
base::Result<PluginDescriptor> DescriptorFromJSON(const codec::Json& value);
base::Result<std::string> DescriptorToYAML(const PluginDescriptor& descriptor);
base::Result<PluginDescriptor> DescriptorFromYAML(std::string_view text);

// ReleaseType "ga" when blank; a post-install hook that does nothing when absent.
void ApplyDefaultConfig(PluginDescriptor& descriptor);
// Every broken rule, joined with "; ", or an empty error.
base::Error ValidatePlugin(const PluginDescriptor& descriptor);

// The name under which the host tool shows the plugin: the destination of the last map entry
// that maps the plugin root itself, else the plugin's name.
std::string getPluginInvokedAs(const PluginDescriptor& descriptor);
// The version of this plugin runtime, empty when none was recorded at build time.
std::string getPluginRuntimeVersion();
// The processor architecture of this executable in the host tool's words ("amd64", "arm64").
std::string BinaryArch();

}  // namespace addon::plugin
