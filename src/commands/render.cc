/*
 * Turns client records, schema fields and JSON values into what the user sees or saves. Each list
 * function pairs column headings with a function that makes one row, and passes both to the
 * templates in render.h, which drop internal records where that applies and then print. With JSON
 * or YAML the row functions are not used at all and the records are printed whole, so a change to
 * columns affects only the row formats. The remaining functions print a schema or a resource and
 * write values files.
 */
#include "commands/render.h"

#include <algorithm>

#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"

namespace addon::commands {

bool IsInternal(const std::string& mark) { return mark == "true"; }

bool IsObjectFormat(const output::OutputType& format) {
  return format == output::kJSONOutputType || format == output::kYAMLOutputType;
}

// Only an empty PackageName blanks the cell; a name with an empty version still gives "name/".
std::string PackageCell(const client::AvailableAddonInfo& info) {
  if (info.PackageName.empty()) return "";
  return base::Sprintf("%s/%s", info.PackageName, info.PackageVersion);
}

// The cells of row and the entries of keys are matched by position, so a column must be added to
// both at the same place. The internal cell stays apart because renderAddons appends it only when
// internal add-ons are shown.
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
  // The init-capture copies the narrow row function before c.row is overwritten. Calling c.row
  // from inside the lambda by reference would make it call itself without end.
  c.row = [narrow = c.row](const InstalledAddonInfo& r) {
    std::vector<codec::Json> cells = narrow(r);
    // A table row is one line: a message that spans lines is shown on one.
    std::string message = r.Message;
    // Works on a copy, so JSON and YAML still show the message with its line breaks.
    std::replace(message.begin(), message.end(), '\n', ' ');
    cells.insert(cells.end(), {r.Reason, message});
    return cells;
  };
  // Same order as the two cells added above. INTERNAL still ends up last, since renderAddons adds
  // it afterwards.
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
  // The columns are a temporary, and renderAddons keeps a reference to them in its row function.
  // That holds because rendering finishes within this call; storing the row function for later
  // would leave it dangling.
  runListAddonsUnified(records, format, show_internal, wide ? renderInstallAddonsWide() : renderInstallAddons(), out);
}

void RenderAddonObjects(const std::vector<client::AddonObjectInfo>& records, const output::OutputType& format,
                        bool show_internal, std::ostream& out) {
  runListAddonsUnified(records, format, show_internal, renderAddonObjects(), out);
}

void RenderAvailableAddons(const std::vector<client::AvailableAddonInfo>& records, const output::OutputType& format,
                           std::ostream& out) {
  // The type is spelled out because renderRows deduces Record from this argument too, and a bare
  // lambda would make the deduction fail. The other row functions below do it for the same reason.
  std::function<std::vector<codec::Json>(const client::AvailableAddonInfo&)> row =
      [](const client::AvailableAddonInfo& r) {
        return std::vector<codec::Json>{r.Namespace, r.AddonName, r.Version, r.AddonReleaseName, PackageCell(r)};
      };
  renderRows(records, format, {"NAMESPACE", "ADDONNAME", "VERSION", "ADDON-RELEASE-NAME", "PACKAGE"}, row, out);
}

// Same record type as RenderAvailableAddons, but with the release name ahead of the add-on name.
// The headings and the cells are swapped together and have to stay in step.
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

namespace {

// Covers tab to carriage return (0x09 to 0x0D), next line and the Unicode line and paragraph
// separators. A no-break space (0xA0) is not included and is kept as text.
bool IsBlank(uint32_t r) { return r == ' ' || (r >= '\t' && r <= '\r') || r == 0x85 || r == 0x2028 || r == 0x2029; }

// Text from the cluster as one table line: runs of blanks and line breaks become one blank (the
// table shows other control characters as escapes). At most max_runes characters (0: no limit);
// a longer text is cut and ends in "...".
std::string OneLine(std::string_view text, size_t max_runes = 0) {
  std::string line;
  // rune_ends[k] is the length of line in bytes after k + 1 characters, which lets the cut below
  // fall between characters and never inside a multi-byte one.
  std::vector<size_t> rune_ends;
  bool pending_blank = false;
  for (size_t i = 0; i < text.size();) {
    size_t width = 1;
    uint32_t r = base::DecodeUTF8(text, i, width);
    if (IsBlank(r)) {
      // A blank is only remembered here and written when more text follows, so leading and
      // trailing blanks vanish: "  a \n b " becomes "a b".
      pending_blank = !line.empty();
    } else {
      if (pending_blank) {
        line += ' ';
        rune_ends.push_back(line.size());
        pending_blank = false;
      }
      line += text.substr(i, width);
      rune_ends.push_back(line.size());
    }
    i += width;
  }
  constexpr std::string_view kEllipsis = "...";
  // With a limit of 60, a text of 61 characters is cut at rune_ends[56], which keeps 57 characters
  // and leaves room for the three dots. If the kept part ends in a blank, the trim makes the
  // result shorter than 60. Limits of 1 to 3 cut nothing; the first condition also keeps the index
  // from going below zero.
  if (max_runes > kEllipsis.size() && rune_ends.size() > max_runes) {
    line.resize(rune_ends[max_runes - kEllipsis.size() - 1]);
    line = std::string(base::TrimRightSpace(line)) + std::string(kEllipsis);
  }
  return line;
}

// Compact JSON as the program writes it, but with "<", ">" and "&" as themselves: the cell is
// read by people, not by a browser.
std::string DefaultCell(const std::optional<codec::Json>& value) {
  // No default gives an empty cell, while a default that is JSON null gives "null".
  if (!value) return "";
  base::Result<std::string> text = codec::EncodeJSON(*value);
  // The error text becomes the cell, so one bad default does not stop the table.
  if (!text) return text.error().Text();
  std::string cell;
  for (size_t i = 0; i < text->size(); ++i) {
    if ((*text)[i] != '\\' || i + 1 == text->size()) {
      cell += (*text)[i];
      continue;
    }
    std::string_view escape = std::string_view(*text).substr(i, 6);
    if (escape == "\\u003c" || escape == "\\u003e" || escape == "\\u0026") {
      cell += escape == "\\u003c" ? '<' : escape == "\\u003e" ? '>' : '&';
      i += 5;
    } else {
      // Taking both characters matters for an escaped backslash followed by u003c: were only the
      // first backslash consumed, the second would start a false match and the text would turn
      // into "<".
      cell += (*text).substr(i, 2);  // the escape's two first characters, so "\\" stays whole
      ++i;
    }
  }
  // Blanks inside string values are folded as well, so a default of "a  b" appears with a single
  // blank in the table.
  return OneLine(cell);
}

}  // namespace

void RenderValuesSchema(const std::vector<schema::Field>& fields, const output::OutputType& format, std::ostream& out) {
  if (IsObjectFormat(format)) {
    codec::Json list = codec::Json::array();
    for (const schema::Field& f : fields) {
      codec::Json row = codec::Json::object();
      row["key"] = f.key;
      row["type"] = f.type;
      // A missing default and a default of null both come out as null here; only the table tells
      // them apart.
      row["default"] = f.default_value.value_or(codec::Json());
      row["required"] = f.required;
      row["description"] = f.description;
      list.push_back(std::move(row));
    }
    output::NewObjectWriter(out, format, std::move(list))->Render();
    return;
  }
  // Any format other than JSON and YAML gets the plain table, "listtable" included, because format
  // is not passed on.
  auto writer = output::NewOutputWriterWithOptions(out, output::kTableOutputType, {output::WithAutoStringify()},
                                                   {"KEY", "TYPE", "DEFAULT", "REQUIRED", "DESCRIPTION"});
  for (const schema::Field& f : fields) {
    // Only the description is cut to a width; keys, types and defaults appear at full length.
    writer->AddRow({OneLine(f.key), OneLine(f.type), DefaultCell(f.default_value), f.required ? "true" : "false",
                    OneLine(f.description, kSchemaDescriptionWidth)});
  }
  writer->Render();
}

base::Error PrintResource(const codec::Json& resource, std::ostream& out) {
  // Encoded completely before anything is written, so a failure leaves out untouched.
  base::Result<std::string> text = codec::EncodeJSONIndent(resource, "", "    ");
  if (!text) return text.error();
  out << *text << "\n";
  out.flush();
  return base::Ok();
}

base::Error WriteValuesJSON(const std::optional<codec::Json>& values, const std::string& path) {
  // Unlike PrintResource, this adds no line break after the JSON.
  base::Result<std::string> text = codec::EncodeJSONIndent(values.value_or(codec::Json()), "", "    ");
  if (!text) return text.error();
  return base::WritePrivateFile(path, *text);
}

// Exported values may hold configuration secrets: the file is the owner's only, also when it
// existed before, and is replaced whole; a device, FIFO or /dev/stdout is written into as it is
// (see WritePrivateFile).
base::Error WriteExport(const std::string& data, const std::string& path) { return base::WritePrivateFile(path, data); }

}  // namespace addon::commands
