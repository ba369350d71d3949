/*
 * Builds the hidden commands that report on a plugin, run its post-install hook and generate its
 * documentation. Each factory returns a command whose handler captures what it needs, either a
 * copied string or a shared descriptor. The info and generate-docs handlers also depend on where
 * the command hangs, because they look at its parent when run. Documentation is generated from a
 * temporary tree that borrows the plugin root and gives it back afterwards.
 */
#include "plugin/builtin.h"

#include <sys/stat.h>

#include <cerrno>

#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"
#include "cli/markdown.h"
#include "codec/json.h"
#include "plugin/command_map.h"

namespace addon::plugin {
namespace {

cli::CommandPtr Hidden(const std::string& use, const std::string& short_help) {
  auto cmd = std::make_shared<cli::Command>();
  cmd->Use = use;
  cmd->Short = short_help;
  cmd->Hidden = true;
  return cmd;
}

base::Error CheckDocsDir(const std::string& dir) {
  // The message is built before the stat call, so that its formatting cannot disturb errno before
  // the error is made.
  const std::string msg = base::Sprintf(
      "error reading docs output directory '%v', make sure directory exists or provide docs output "
      "directory as input value to '--docs-dir' flag",
      dir);
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return base::Wrap(base::PathError("stat", dir, errno), msg);
  // The path exists but is no directory, so there is no system error to wrap. Since stat follows
  // symbolic links, a link to a directory is accepted.
  if (!S_ISDIR(st.st_mode)) return base::Error(msg);
  return {};
}

}  // namespace

cli::CommandPtr newVersionCmd(const std::string& version) {
  auto cmd = Hidden("version", "Version the plugin");
  cmd->RunE = [version](cli::Command& c, const std::vector<std::string>&) {
    c.OutOrStdout() << version << "\n";
    return base::Ok();
  };
  return cmd;
}

cli::CommandPtr newDescribeCmd(const std::string& description) {
  auto cmd = Hidden("describe", "Describes the plugin");
  cmd->RunE = [description](cli::Command& c, const std::vector<std::string>&) {
    c.OutOrStdout() << description << "\n";
    return base::Ok();
  };
  return cmd;
}

cli::CommandPtr newInfoCmd(std::shared_ptr<PluginDescriptor> descriptor) {
  auto cmd = Hidden("info", "Plugin info");
  cmd->RunE = [descriptor](cli::Command& c, const std::vector<std::string>&) -> base::Error {
    // The map entries must be completed before the next line copies the descriptor, or the printed
    // record would lack the filled-in aliases and descriptions. The shared descriptor itself is
    // changed.
    updateCommandLevelMapEntries(c, descriptor.get());
    pluginInfo info{*descriptor, getPluginRuntimeVersion(), BinaryArch()};
    auto text = codec::EncodeJSON(ToJSON(info));
    if (!text) return text.error();
    c.OutOrStdout() << *text << "\n";
    return {};
  };
  return cmd;
}

cli::CommandPtr newPostInstallCmd(std::shared_ptr<PluginDescriptor> descriptor) {
  auto cmd = Hidden("post-install", "Run post install configuration for a plugin");
  cmd->Long = cmd->Short;
  cmd->SilenceUsage = true;
  cmd->RunE = [descriptor](cli::Command&, const std::vector<std::string>&) -> base::Error {
    // Calling an empty function object would throw, so a descriptor without a hook counts as
    // success.
    if (!descriptor->PostInstallHook) return {};
    return descriptor->PostInstallHook();
  };
  return cmd;
}

base::Error getGenDocFn(const cli::CommandPtr& plugin_root, PluginDescriptor* descriptor, const std::string& docs_dir) {
  std::string dir = docs_dir.empty() ? kDefaultDocsDir : docs_dir;
  if (base::Error err = CheckDocsDir(dir)) return err;

  auto top = std::make_shared<cli::Command>();
  top->Use = "plenx";
  top->Short = "The main PLENX CLI";
  top->DisableAutoGenTag = true;
  // From here until RemoveCommand the plugin root is a child of the temporary top command, so a
  // return in between would skip the detaching.
  rebuildPlenxCommandTree(*top, plugin_root, descriptor);

  // Link targets get the prefix of the top command: "addon_install.md" becomes
  // "plenx_addon_install.md", and a name that already starts with "plenx" stays as it is.
  auto link = [](const std::string& name) { return base::HasPrefix(name, "plenx") ? name : "plenx_" + name; };
  base::Error err = cli::GenMarkdownTreeCustom(
      *top, dir, [](const std::string&) { return std::string(); }, link);
  // The plugin root goes back to being a root: the rest of this run still walks up from it.
  top->RemoveCommand(plugin_root.get());
  // The generation error is looked at only now, so that the root is detached on failure as well.
  if (err) return base::Errorf("error generating docs %q", err.Text());
  return {};
}

cli::CommandPtr newGenDocsCmd(std::shared_ptr<PluginDescriptor> descriptor) {
  auto cmd = Hidden("generate-docs", "Generate the command-line documentation for all subcommands");
  // The flag writes through a raw pointer into this string. The handler's shared copy keeps the
  // string alive after this function returns.
  auto docs_dir = std::make_shared<std::string>();
  cmd->Flags().StringVarP(docs_dir.get(), "docs-dir", "d", kDefaultDocsDir, "destination for docs output");
  cmd->RunE = [descriptor, docs_dir](cli::Command& c, const std::vector<std::string>&) -> base::Error {
    // The parent is looked up at run time because the command is not yet attached when it is
    // built.
    cli::Command* root = c.Parent();
    if (!root) return base::Error("generate-docs must be attached to a plugin root command");
    // A non-owning handle: the plugin owns its root for the whole process.
    cli::CommandPtr root_handle(cli::CommandPtr(), root);
    return getGenDocFn(root_handle, descriptor.get(), *docs_dir);
  };
  return cmd;
}

}  // namespace addon::plugin
