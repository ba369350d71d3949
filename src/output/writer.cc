#include "output/output.h"

#include <algorithm>
#include <map>
#include <utility>

#include "base/format.h"
#include "base/strings.h"
#include "codec/yaml.h"
#include "output/table.h"
#include "output/text.h"

namespace addon::output {
namespace {

using codec::Json;

bool IsLetter(uint32_t r) {
  if (r < 0x80) return (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z');
  // Outside ASCII nearly every character that can appear in a key is a letter; leave out the
  // punctuation, space and symbol blocks.
  if (r >= 0x80 && r <= 0xBF) return r == 0xAA || r == 0xB5 || r == 0xBA;
  if (r == 0xD7 || r == 0xF7) return false;
  if (r >= 0x2000 && r <= 0x2BFF) return false;
  if (r >= 0x3000 && r <= 0x303F) return false;
  return true;
}

bool IsDigitRune(uint32_t r) { return r >= '0' && r <= '9'; }

std::vector<uint32_t> Runes(std::string_view s) {
  std::vector<uint32_t> out;
  size_t i = 0;
  while (i < s.size()) {
    size_t width = 1;
    out.push_back(base::DecodeUTF8(s, i, width));
    i += width;
  }
  return out;
}

// The order in which the YAML writer lists the keys of a map: letters by code point, numbers
// inside keys by value ("item9" before "item10").
bool YAMLKeyLess(std::string_view a_text, std::string_view b_text) {
  std::vector<uint32_t> a = Runes(a_text), b = Runes(b_text);
  bool digits = false;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] == b[i]) {
      digits = IsDigitRune(a[i]);
      continue;
    }
    bool al = IsLetter(a[i]), bl = IsLetter(b[i]);
    if (al && bl) return a[i] < b[i];
    if (al || bl) return digits ? al : bl;
    uint64_t an = 0, bn = 0;
    if (a[i] == '0' || b[i] == '0') {
      for (size_t j = i; j-- > 0 && IsDigitRune(a[j]);) {
        if (a[j] != '0') {
          an = 1;
          bn = 1;
          break;
        }
      }
    }
    size_t ai = i, bi = i;
    for (; ai < a.size() && IsDigitRune(a[ai]); ++ai) an = an * 10 + (a[ai] - '0');
    for (; bi < b.size() && IsDigitRune(b[bi]); ++bi) bn = bn * 10 + (b[bi] - '0');
    if (an != bn) return an < bn;
    if (ai != bi) return ai < bi;
    return a[i] < b[i];
  }
  return a.size() < b.size();
}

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
  for (const Json& cell : cells) row.push_back(auto_stringify_fields_ ? Json(ValueText(cell)) : cell);
  values_.push_back(std::move(row));
}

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
    RenderTable();
  }
}

Json RowWriter::DataRecords(bool yaml_key_order) {
  for (std::string& key : keys_) key = base::ToLower(base::ReplaceAll(key, " ", "_"));
  Json records = Json::array();
  for (const auto& row : values_) {
    // Two keys may read the same after the rewrite; as in a map, the later cell wins.
    std::map<std::string, const Json*> cells;
    for (size_t i = 0; i < row.size() && i < keys_.size(); ++i) cells[keys_[i]] = &row[i];
    std::vector<std::pair<std::string, const Json*>> sorted(cells.begin(), cells.end());
    if (yaml_key_order) {
      std::stable_sort(sorted.begin(), sorted.end(),
                       [](const auto& a, const auto& b) { return YAMLKeyLess(a.first, b.first); });
    }
    Json record = Json::object();
    for (const auto& [key, cell] : sorted) record[key] = *cell;
    records.push_back(std::move(record));
  }
  return records;
}

void RowWriter::RenderListTable() {
  size_t width = 10;
  for (const auto& key : keys_) width = std::max(width, key.size() + 2);
  for (size_t i = 0; i < keys_.size(); ++i) {
    std::vector<std::string> texts;
    for (const auto& row : values_) {
      if (i < row.size()) texts.push_back(ValueText(row[i]));
    }
    out_ << "  " << Rpad(keys_[i] + ":", static_cast<int>(width)) << "   "
         << base::Join(texts, ", ") << '\n';
  }
}

void RowWriter::RenderTable() {
  std::vector<std::string> kept_keys;
  std::vector<size_t> kept;
  for (size_t c = 0; c < keys_.size(); ++c) {
    bool dynamic = std::find(dynamic_keys_.begin(), dynamic_keys_.end(), keys_[c]) !=
                   dynamic_keys_.end();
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
      if (c < row.size()) cells.push_back(row[c]);
    }
    kept_values.push_back(std::move(cells));
  }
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
    for (const Json& cell : row) texts.push_back(ValueText(cell));
    rows.push_back(std::move(texts));
  }
  DrawTable(out_, header, rows);
}

OutputWriterOption WithAutoStringify() {
  return [](RowWriter& writer) { writer.SetAutoStringify(true); };
}

std::unique_ptr<OutputWriter> NewOutputWriterWithOptions(
    std::ostream& out, const OutputType& format, const std::vector<OutputWriterOption>& options,
    const std::vector<std::string>& keys) {
  auto writer = std::make_unique<RowWriter>(out, format, keys);
  for (const auto& option : options) {
    if (option) option(*writer);
  }
  return writer;
}

std::unique_ptr<OutputWriter> NewObjectWriter(std::ostream& out, const OutputType& format,
                                              Json data) {
  return std::make_unique<ObjectWriter>(out, format, std::move(data));
}

}  // namespace addon::output
