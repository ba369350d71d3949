#include "commands/render.h"

#include <algorithm>

#include "base/files.h"
#include "base/format.h"

namespace addon::commands {

bool IsInternal(const std::string& mark) { return mark == "true"; }

bool IsObjectFormat(const output::OutputType& format) {
  return format == output::kJSONOutputType || format == output::kYAMLOutputType;
}

std::string PackageCell(const client::AvailableAddonInfo& info) {
  if (info.PackageName.empty()) return "";
  return base::Sprintf("%s/%s", info.PackageName, info.PackageVersion);
}

AddonListColumns<client::InstalledAddonInfo> renderInstallAddons() {
  using client::InstalledAddonInfo;
  AddonListColumns<InstalledAddonInfo> c;
  c.internal_mark = [](const InstalledAddonInfo& r) { return r.Internal; };
  c.row = [](const InstalledAddonInfo& r) {
    return std::vector<codec::Json>{r.AddonName, r.Namespace, r.AddonReleaseName, r.Paused, r.Ready, r.DeleteOrUpgrade};
  };
  c.keys = {"ADDONNAME", "NAMESPACE", "ADDONRELEASENAME", "PAUSED", "READY", "DELETE/UPGRADE"};
  c.internal_cell = [](const InstalledAddonInfo& r) { return codec::Json(r.Internal); };
  return c;
}

AddonListColumns<client::InstalledAddonInfo> renderInstallAddonsWide() {
  using client::InstalledAddonInfo;
  AddonListColumns<InstalledAddonInfo> c = renderInstallAddons();
  c.row = [narrow = c.row](const InstalledAddonInfo& r) {
    std::vector<codec::Json> cells = narrow(r);
    // A table row is one line: a message that spans lines is shown on one.
    std::string message = r.Message;
    std::replace(message.begin(), message.end(), '\n', ' ');
    cells.insert(cells.end(), {r.Reason, message});
    return cells;
  };
  c.keys.insert(c.keys.end(), {"REASON", "MESSAGE"});
  return c;
}

AddonListColumns<client::AddonObjectInfo> renderAddonObjects() {
  using client::AddonObjectInfo;
  AddonListColumns<AddonObjectInfo> c;
  c.internal_mark = [](const AddonObjectInfo& r) { return r.Internal; };
  c.row = [](const AddonObjectInfo& r) { return std::vector<codec::Json>{r.Namespace, r.AddonName, r.Description}; };
  c.keys = {"NAMESPACE", "ADDONNAME", "DESCRIPTION"};
  c.internal_cell = [](const AddonObjectInfo& r) { return codec::Json(r.Internal); };
  return c;
}

void RenderInstalledAddons(const std::vector<client::InstalledAddonInfo>& records, const output::OutputType& format,
                           bool show_internal, std::ostream& out, bool wide) {
  runListAddonsUnified(records, format, show_internal, wide ? renderInstallAddonsWide() : renderInstallAddons(), out);
}

void RenderAddonObjects(const std::vector<client::AddonObjectInfo>& records, const output::OutputType& format,
                        bool show_internal, std::ostream& out) {
  runListAddonsUnified(records, format, show_internal, renderAddonObjects(), out);
}

void RenderAvailableAddons(const std::vector<client::AvailableAddonInfo>& records, const output::OutputType& format,
                           std::ostream& out) {
  std::function<std::vector<codec::Json>(const client::AvailableAddonInfo&)> row =
      [](const client::AvailableAddonInfo& r) {
        return std::vector<codec::Json>{r.Namespace, r.AddonName, r.Version, r.AddonReleaseName, PackageCell(r)};
      };
  renderRows(records, format, {"NAMESPACE", "ADDONNAME", "VERSION", "ADDON-RELEASE-NAME", "PACKAGE"}, row, out);
}

void RenderAvailableReleases(const std::vector<client::AvailableAddonInfo>& records, const output::OutputType& format,
                             std::ostream& out) {
  std::function<std::vector<codec::Json>(const client::AvailableAddonInfo&)> row =
      [](const client::AvailableAddonInfo& r) {
        return std::vector<codec::Json>{r.Namespace, r.AddonReleaseName, r.AddonName, r.Version, PackageCell(r)};
      };
  renderRows(records, format, {"NAMESPACE", "ADDON-RELEASE-NAME", "ADDONNAME", "VERSION", "PACKAGE"}, row, out);
}

void RenderAddonRepositories(const std::vector<client::AddonRepositoryInfo>& records, const output::OutputType& format,
                             std::ostream& out) {
  std::function<std::vector<codec::Json>(const client::AddonRepositoryInfo&)> row =
      [](const client::AddonRepositoryInfo& r) {
        return std::vector<codec::Json>{r.Name, r.Namespace, r.URL};
      };
  renderRows(records, format, {"NAME", "NAMESPACE", "SOURCE"}, row, out);
}

void RenderInstalledAddonRepos(const std::vector<client::InstalledAddonRepoInfo>& records,
                               const output::OutputType& format, std::ostream& out) {
  std::function<std::vector<codec::Json>(const client::InstalledAddonRepoInfo&)> row =
      [](const client::InstalledAddonRepoInfo& r) {
        return std::vector<codec::Json>{r.Name, r.Namespace, r.AddonRepoName, r.Ready};
      };
  renderRows(records, format, {"NAME", "NAMESPACE", "ADDONREPOSITORY", "READY"}, row, out);
}

base::Error PrintResource(const codec::Json& resource, std::ostream& out) {
  base::Result<std::string> text = codec::EncodeJSONIndent(resource, "", "    ");
  if (!text) return text.error();
  out << *text << "\n";
  out.flush();
  return base::Ok();
}

base::Error WriteValuesJSON(const std::optional<codec::Json>& values, const std::string& path) {
  base::Result<std::string> text = codec::EncodeJSONIndent(values.value_or(codec::Json()), "", "    ");
  if (!text) return text.error();
  return base::WritePrivateFile(path, *text);
}

// Exported values may hold configuration secrets: the file is the owner's only, also when it
// existed before, and is replaced whole (see WritePrivateFile).
base::Error WriteExport(const std::string& data, const std::string& path) { return base::WritePrivateFile(path, data); }

}  // namespace addon::commands
