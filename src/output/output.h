// Rendering of command results on standard output. A row writer is given column keys and rows
// and draws them as a table, a key-value list, JSON or YAML; an object writer is given one
// whole value and writes it as JSON or YAML. Cells and objects are JSON values: records are
// converted to ordered JSON first, so their declared field order is the key order.
//
// Cells often hold what an API server sent. In a table and a key-value list, which a person
// reads on a terminal, their control characters and bidirectional overrides are shown as
// escapes (base/terminal_text.h; tabs stay, and a table cell's line feeds, which the table
// turns into blanks). JSON and YAML carry the text as their encoders escape it.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "codec/json.h"

namespace addon::output {

// The name of an output format. Only the exact, lower-case texts below are acted on; any other
// text, "table" and "" included, means a table.
using OutputType = std::string;
inline const OutputType kJSONOutputType = "json";
inline const OutputType kYAMLOutputType = "yaml";
inline const OutputType kListTableOutputType = "listtable";
inline const OutputType kTableOutputType = "table";

class OutputWriter {
 public:
  virtual ~OutputWriter() = default;
  // Appends a row; the cells are copied.
  virtual void AddRow(const std::vector<codec::Json>& cells) = 0;
  // Columns that a table leaves out when every row's cell in them is empty text.
  virtual void MarkDynamicKeys(const std::vector<std::string>& keys) = 0;
  // Writes everything to the destination. Never fails: an encoding error is written as text.
  virtual void Render() = 0;
  // Replaces the column keys.
  virtual void SetKeys(const std::vector<std::string>& keys) = 0;
};

// The row writer. Its state is visible so that callers and tests can see what rendering did
// to it (the JSON and YAML forms rewrite the keys, the table drops empty dynamic columns).
class RowWriter : public OutputWriter {
 public:
  RowWriter(std::ostream& out, OutputType format, std::vector<std::string> keys);

  void AddRow(const std::vector<codec::Json>& cells) override;
  void MarkDynamicKeys(const std::vector<std::string>& keys) override;
  void Render() override;
  void SetKeys(const std::vector<std::string>& keys) override;

  void SetAutoStringify(bool on) { auto_stringify_fields_ = on; }

  const std::vector<std::string>& keys() const { return keys_; }
  const std::vector<std::string>& dynamic_keys() const { return dynamic_keys_; }
  const std::vector<std::vector<codec::Json>>& values() const { return values_; }
  const OutputType& output_format() const { return output_format_; }
  bool auto_stringify_fields() const { return auto_stringify_fields_; }

 private:
  codec::Json DataRecords(bool yaml_key_order);
  void RenderListTable();
  void RenderTable();

  std::ostream& out_;
  std::vector<std::string> keys_;
  std::vector<std::string> dynamic_keys_;
  std::vector<std::vector<codec::Json>> values_;
  OutputType output_format_;
  bool auto_stringify_fields_ = false;
};

// An operation applied to a new row writer.
using OutputWriterOption = std::function<void(RowWriter&)>;

// Every cell is replaced by its default text form when it is added.
OutputWriterOption WithAutoStringify();

// A row writer with the given keys, the options applied in order.
std::unique_ptr<OutputWriter> NewOutputWriterWithOptions(std::ostream& out, const OutputType& format,
                                                         const std::vector<OutputWriterOption>& options,
                                                         const std::vector<std::string>& keys);

// An object writer for one value: Render writes it as JSON or YAML; the row operations only
// report the misuse on the destination.
std::unique_ptr<OutputWriter> NewObjectWriter(std::ostream& out, const OutputType& format, codec::Json data);

// JSON with two blanks of indentation, no trailing line break; YAML in block style with four
// blanks of indentation, ending with a line break. On failure the error text is written.
void WriteJSON(std::ostream& out, const codec::Json& value);
void WriteYAML(std::ostream& out, const codec::Json& value);

}  // namespace addon::output
