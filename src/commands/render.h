// How the addon commands show their results: the list commands as a table, a key-value list,
// JSON or YAML (hiding internal add-ons unless asked), the get commands as one resource in
// JSON indented by four blanks, and the values files the get commands export.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/error.h"
#include "client/records.h"
#include "codec/json.h"
#include "output/output.h"
#include "schema/fields.h"

namespace addon::commands {

// The column of the internal mark, added last when internal add-ons are shown.
inline constexpr char kInternalColumn[] = "INTERNAL";

// A record is internal when its mark is exactly "true".
bool IsInternal(const std::string& mark);

// What the shared list routine needs to know about one record type.
template <typename Record>
struct AddonListColumns {
  std::function<std::string(const Record&)> internal_mark;
  std::function<std::vector<codec::Json>(const Record&)> row;
  std::vector<std::string> keys;
  std::function<codec::Json(const Record&)> internal_cell;
};

// The records that are not internal, in order; every record when show_internal is set.
template <typename Record>
std::vector<Record> filterAddons(const std::vector<Record>& records, bool show_internal,
                                 const std::function<std::string(const Record&)>& internal_mark) {
  if (show_internal) return records;
  std::vector<Record> kept;
  for (const Record& r : records) {
    if (!IsInternal(internal_mark(r))) kept.push_back(r);
  }
  return kept;
}

// A whole list as JSON or YAML (every field of every record under its key).
template <typename Record>
codec::Json ListToJSON(const std::vector<Record>& records) {
  codec::Json list = codec::Json::array();
  for (const Record& r : records) list.push_back(client::ToJSON(r));
  return list;
}

// True for the two formats that print the whole result rather than rows.
bool IsObjectFormat(const output::OutputType& format);

// JSON and YAML print the records whole; any other format is a row writer (table or
// "listtable") with the given keys, one row per record.
template <typename Record>
void renderRows(const std::vector<Record>& records, const output::OutputType& format,
                const std::vector<std::string>& keys, const std::function<std::vector<codec::Json>(const Record&)>& row,
                std::ostream& out) {
  if (IsObjectFormat(format)) {
    output::NewObjectWriter(out, format, ListToJSON(records))->Render();
    return;
  }
  auto writer = output::NewOutputWriterWithOptions(out, format, {output::WithAutoStringify()}, keys);
  for (const Record& r : records) writer->AddRow(row(r));
  writer->Render();
}

// Renders records of a list that can hide internal add-ons; with show_internal the rows
// carry the INTERNAL column last.
template <typename Record>
void renderAddons(const std::vector<Record>& records, const output::OutputType& format, bool show_internal,
                  const AddonListColumns<Record>& columns, std::ostream& out) {
  std::vector<std::string> keys = columns.keys;
  std::function<std::vector<codec::Json>(const Record&)> row = columns.row;
  if (show_internal) {
    keys.push_back(kInternalColumn);
    row = [&columns](const Record& r) {
      std::vector<codec::Json> cells = columns.row(r);
      cells.push_back(columns.internal_cell(r));
      return cells;
    };
  }
  renderRows(records, format, keys, row, out);
}

// The list routine of the commands that filter internal add-ons.
template <typename Record>
void runListAddonsUnified(const std::vector<Record>& records, const output::OutputType& format, bool show_internal,
                          const AddonListColumns<Record>& columns, std::ostream& out) {
  renderAddons(filterAddons(records, show_internal, columns.internal_mark), format, show_internal, columns, out);
}

// Columns of `install list` and of `available list` without a name.
AddonListColumns<client::InstalledAddonInfo> renderInstallAddons();
AddonListColumns<client::InstalledAddonInfo> renderInstallAddonsWide();
AddonListColumns<client::AddonObjectInfo> renderAddonObjects();

// `install list`; `available list` without and with a name; `available-releases list`;
// `repository list`; `repository-install list`.
// The output format of install list that asks for the wide table.
inline constexpr char kWideOutput[] = "wide";

// wide adds the REASON and MESSAGE columns (before INTERNAL) to a table.
void RenderInstalledAddons(const std::vector<client::InstalledAddonInfo>& records, const output::OutputType& format,
                           bool show_internal, std::ostream& out, bool wide = false);
void RenderAddonObjects(const std::vector<client::AddonObjectInfo>& records, const output::OutputType& format,
                        bool show_internal, std::ostream& out);
void RenderAvailableAddons(const std::vector<client::AvailableAddonInfo>& records, const output::OutputType& format,
                           std::ostream& out);
void RenderAvailableReleases(const std::vector<client::AvailableAddonInfo>& records, const output::OutputType& format,
                             std::ostream& out);
void RenderAddonRepositories(const std::vector<client::AddonRepositoryInfo>& records, const output::OutputType& format,
                             std::ostream& out);
void RenderInstalledAddonRepos(const std::vector<client::InstalledAddonRepoInfo>& records,
                               const output::OutputType& format, std::ostream& out);

// The fields of a configuration schema (--values-schema). A table has the columns KEY, TYPE,
// DEFAULT (compact JSON), REQUIRED and DESCRIPTION (on one line, cut to kSchemaDescriptionWidth
// characters with "..."); JSON and YAML give a list of objects with the keys key, type,
// default (the value itself, null when none), required (a boolean) and description (whole).
void RenderValuesSchema(const std::vector<schema::Field>& fields, const output::OutputType& format, std::ostream& out);
inline constexpr size_t kSchemaDescriptionWidth = 60;

// The PACKAGE cell: "name/version", or empty when the release names no package.
std::string PackageCell(const client::AvailableAddonInfo& info);

// A resource as the get commands print it: JSON indented by four blanks, then a line break.
// Fails only when the value cannot be encoded.
base::Error PrintResource(const codec::Json& resource, std::ostream& out);

// The values in use, as JSON indented by four blanks ("null" when there are none), written
// to path with mode 0600. Nothing is written when the values cannot be encoded.
base::Error WriteValuesJSON(const std::optional<codec::Json>& values, const std::string& path);

// Exported bytes written to path unchanged, with mode 0600.
base::Error WriteExport(const std::string& data, const std::string& path);

}  // namespace addon::commands
