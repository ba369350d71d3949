/*
 * Collects rows or takes one finished value, and prints it in the chosen output format. A
 * RowWriter stores its keys and cells until Render, which either turns them into one record per
 * row for JSON and YAML or lays them out as text. An ObjectWriter holds a complete value and can
 * print it only as JSON or YAML. Text layouts pass their cells through ValueText and terminal
 * escaping, while the data formats encode the stored values. Both writers keep a reference to the
 * stream, so the stream must outlive them.
 */
#include <algorithm>
#include <map>
#include <utility>

#include "base/format.h"
#include "base/strings.h"
#include "base/terminal_text.h"
#include "codec/yaml.h"
#include "output/output.h"
#include "output/table.h"
#include "output/text.h"

namespace addon::output {
namespace {

using codec::Json;

// A cell of a table as the terminal is to show it. Trimmed first, as the table trims, so that
// white space around a cell is dropped rather than shown as escapes; the line feeds left are
// the cell's lines, which the table folds into one paragraph, and tabs only move the cursor on.
std::string TableCellText(const Json& cell) {
  // The string made by ValueText lives until the end of this full expression, which keeps the
  // trimmed view valid while it is being escaped. Holding that view in a variable of its own would
  // leave it dangling.
  return base::EscapeTerminalText(TrimUnicodeSpace(ValueText(cell)), {.keep_tab = true, .keep_newline = true});
}

// A value of the key-value list, whose lines are one per key: a line feed would start a line
// that reads as another key.
std::string ListValueText(const Json& cell) { return base::EscapeTerminalText(ValueText(cell), {.keep_tab = true}); }

// Writes one ready-made value. The row and key calls of the shared interface have no meaning here,
// so they print a message to the output and leave the value untouched.
class ObjectWriter : public OutputWriter {
 public:
  ObjectWriter(std::ostream& out, OutputType format, Json data)
      : out_(out), data_(std::move(data)), output_format_(std::move(format)) {}

  void AddRow(const std::vector<Json>&) override {
    out_ << "Programming error, attempt to add rows to object output\n";
  }
  void MarkDynamicKeys(const std::vector<std::string>&) override {
    out_ << "Programming error, attempt to mark dynamic headers to object output\n";
  }
  void SetKeys(const std::vector<std::string>&) override {
    out_ << "Programming error, attempt to add headers to object output\n";
  }
  void Render() override {
    if (output_format_ == kJSONOutputType) {
      WriteJSON(out_, data_);
    } else if (output_format_ == kYAMLOutputType) {
      WriteYAML(out_, data_);
    } else {
      // There is no table form for a free-standing value, so other formats get this message,
      // whereas RowWriter falls back to a table.
      out_ << base::Sprintf("Invalid output format: %v", output_format_) << '\n';
    }
  }

 private:
  std::ostream& out_;
  Json data_;
  OutputType output_format_;
};

}  // namespace

void WriteJSON(std::ostream& out, const Json& value) {
  auto text = codec::EncodeJSONIndent(value, "", "  ");
  // If encoding fails, the error text takes the place of the document in the same stream; the
  // caller gets no other signal.
  out << (text ? *text : text.error().Text());
}

void WriteYAML(std::ostream& out, const Json& value) {
  codec::yaml::EmitOptions options;
  options.indent = 4;
  auto text = codec::yaml::Emit(value, options);
  out << (text ? *text : text.error().Text());
}

RowWriter::RowWriter(std::ostream& out, OutputType format, std::vector<std::string> keys)
    : out_(out), keys_(std::move(keys)), output_format_(std::move(format)) {}

void RowWriter::AddRow(const std::vector<Json>& cells) {
  std::vector<Json> row;
  row.reserve(cells.size());
  // Stringifying matters to the JSON and YAML forms, where the number 5 becomes the string "5".
  // The text layouts show the same characters either way. The setting is read as each row arrives,
  // so it does not reach back to rows already stored.
  for (const Json& cell : cells) row.push_back(auto_stringify_fields_ ? Json(ValueText(cell)) : cell);
  values_.push_back(std::move(row));
}

// Replaces the earlier list instead of adding to it. RenderTable compares these names with the
// keys exactly, including case.
void RowWriter::MarkDynamicKeys(const std::vector<std::string>& keys) { dynamic_keys_ = keys; }

void RowWriter::SetKeys(const std::vector<std::string>& keys) { keys_ = keys; }

void RowWriter::Render() {
  if (output_format_ == kJSONOutputType) {
    WriteJSON(out_, DataRecords(false));
  } else if (output_format_ == kYAMLOutputType) {
    WriteYAML(out_, DataRecords(true));
  } else if (output_format_ == kListTableOutputType) {
    RenderListTable();
  } else {
    // A format that matches none of the names above is drawn as a table, not refused.
    RenderTable();
  }
}

Json RowWriter::DataRecords(bool yaml_key_order) {
  // The stored keys themselves are rewritten, "Plugin Name" to "plugin_name"; doing it a second
  // time changes nothing.
  for (std::string& key : keys_) key = base::ToLower(base::ReplaceAll(key, " ", "_"));
  Json records = Json::array();
  for (const auto& row : values_) {
    // Two keys may read the same after the rewrite; as in a map, the later cell wins.
    std::map<std::string, const Json*> cells;
    // Cells beyond the last key are dropped, and a short row gives a record without the keys it
    // does not reach.
    for (size_t i = 0; i < row.size() && i < keys_.size(); ++i) cells[keys_[i]] = &row[i];
    std::vector<std::pair<std::string, const Json*>> sorted(cells.begin(), cells.end());
    // The map has already put the keys in byte order, which JSON keeps; YAML output asks for the
    // natural order instead.
    if (yaml_key_order) {
      std::stable_sort(sorted.begin(), sorted.end(),
                       [](const auto& a, const auto& b) { return codec::yaml::NaturalKeyLess(a.first, b.first); });
    }
    Json record = Json::object();
    for (const auto& [key, cell] : sorted) record[key] = *cell;
    records.push_back(std::move(record));
  }
  return records;
}

void RowWriter::RenderListTable() {
  size_t width = 10;
  // The two extra places hold the colon and at least one blank: an 11-letter key gives width 13,
  // while "name" stays at the minimum of 10.
  for (const auto& key : keys_) width = std::max(width, key.size() + 2);
  for (size_t i = 0; i < keys_.size(); ++i) {
    std::vector<std::string> texts;
    for (const auto& row : values_) {
      // A row too short for this key adds nothing, not even an empty entry between the commas.
      if (i < row.size()) texts.push_back(ListValueText(row[i]));
    }
    out_ << "  " << Rpad(keys_[i] + ":", static_cast<int>(width)) << "   " << base::Join(texts, ", ") << '\n';
  }
}

void RowWriter::RenderTable() {
  std::vector<std::string> kept_keys;
  std::vector<size_t> kept;
  for (size_t c = 0; c < keys_.size(); ++c) {
    bool dynamic = std::find(dynamic_keys_.begin(), dynamic_keys_.end(), keys_[c]) != dynamic_keys_.end();
    // A row too short to reach a dynamic column counts as empty there.
    bool all_empty = std::all_of(values_.begin(), values_.end(), [&](const auto& row) {
      return c >= row.size() || (row[c].is_string() && row[c].template get_ref<const std::string&>().empty());
    });
    if (dynamic && all_empty) continue;
    kept.push_back(c);
    kept_keys.push_back(keys_[c]);
  }
  std::vector<std::vector<Json>> kept_values;
  kept_values.reserve(values_.size());
  for (const auto& row : values_) {
    std::vector<Json> cells;
    for (size_t c : kept) {
      // The kept columns are in ascending order, so a short row can lack cells only at its end and
      // the others stay under their own keys.
      if (c < row.size()) cells.push_back(row[c]);
    }
    kept_values.push_back(std::move(cells));
  }
  // The reduced columns replace the stored ones, so keys and cells must be swapped together to
  // keep their positions matching.
  keys_ = std::move(kept_keys);
  values_ = std::move(kept_values);

  std::vector<std::string> header;
  header.reserve(keys_.size());
  for (const auto& key : keys_) header.push_back(base::ToUpper(key));
  std::vector<std::vector<std::string>> rows;
  rows.reserve(values_.size());
  for (const auto& row : values_) {
    std::vector<std::string> texts;
    texts.reserve(row.size());
    for (const Json& cell : row) texts.push_back(TableCellText(cell));
    rows.push_back(std::move(texts));
  }
  DrawTable(out_, header, rows);
}

OutputWriterOption WithAutoStringify() {
  return [](RowWriter& writer) { writer.SetAutoStringify(true); };
}

std::unique_ptr<OutputWriter> NewOutputWriterWithOptions(std::ostream& out, const OutputType& format,
                                                         const std::vector<OutputWriterOption>& options,
                                                         const std::vector<std::string>& keys) {
  auto writer = std::make_unique<RowWriter>(out, format, keys);
  // Options run before the caller receives the writer, so automatic stringifying is already in
  // force for the first row. Empty options are skipped.
  for (const auto& option : options) {
    if (option) option(*writer);
  }
  return writer;
}

std::unique_ptr<OutputWriter> NewObjectWriter(std::ostream& out, const OutputType& format, Json data) {
  return std::make_unique<ObjectWriter>(out, format, std::move(data));
}

}  // namespace addon::output
