// JSON values -> block YAML, in the layout of the Go YAML writers.
//
// Default options give yaml.v3's output (indent 4, collections under a key at the next
// multiple of the indent, items of a sequence at "- " + 2); KubeStyle() gives yaml.v2's as
// sigs.k8s.io/yaml writes it (indent 2, indentless sequences, sorted keys, 80-column folding).
// Every string is written in a style that reads back as the same string: plain when it would
// not resolve to anything else, then single-quoted, double-quoted with escapes, or a literal
// block for multi-line text.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/base64.h"
#include "base/format.h"
#include "codec/yaml.h"

namespace addon::codec::yaml {
namespace {

using base::Error;
using base::Fail;

bool IsASCIIDigit(uint32_t r) { return r >= '0' && r <= '9'; }

// An approximation of unicode.IsLetter that is exact for ASCII and Latin-1 and treats the
// big punctuation and symbol blocks as non-letters.
bool IsLetter(uint32_t r) {
  if (r < 0x80) return (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z');
  if (r < 0xC0) return r == 0xAA || r == 0xB5 || r == 0xBA;
  if (r == 0xD7 || r == 0xF7) return false;
  if (r < 0x2000) return true;
  if (r < 0x2C00) return false;
  if (r < 0x2E00) return true;
  if (r < 0x3040) return false;
  if (r < 0xD800) return true;
  if (r >= 0xF900 && r < 0xFE00) return true;
  if (r >= 0xFF21 && r <= 0xFF3A) return true;
  if (r >= 0xFF41 && r <= 0xFF5A) return true;
  if (r >= 0xFF66 && r < 0xFFF0) return true;
  return r >= 0x10000;
}

std::vector<uint32_t> Runes(std::string_view s) {
  std::vector<uint32_t> out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t width = 1;
    out.push_back(base::DecodeUTF8(s, i, width));
    i += width;
  }
  return out;
}

// The natural key order of the Go YAML writers.
bool NaturalLess(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, bool v2) {
  bool digits = false;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] == b[i]) {
      digits = IsASCIIDigit(a[i]);
      continue;
    }
    bool al = IsLetter(a[i]);
    bool bl = IsLetter(b[i]);
    if (al && bl) return a[i] < b[i];
    if (al || bl) {
      if (digits && !v2) return al;
      return bl;
    }
    uint64_t an = 0, bn = 0;
    if (a[i] == '0' || b[i] == '0') {
      for (size_t j = i; j-- > 0 && IsASCIIDigit(a[j]);) {
        if (a[j] != '0') {
          an = 1;
          bn = 1;
          break;
        }
      }
    }
    size_t ai = i, bi = i;
    for (; ai < a.size() && IsASCIIDigit(a[ai]); ++ai) an = an * 10 + (a[ai] - '0');
    for (; bi < b.size() && IsASCIIDigit(b[bi]); ++bi) bn = bn * 10 + (b[bi] - '0');
    if (an != bn) return an < bn;
    if (ai != bi) return ai < bi;
    return a[i] < b[i];
  }
  return a.size() < b.size();
}

bool IsPrintable(uint32_t r) {
  return r == 0x0A || (r >= 0x20 && r <= 0x7E) || (r >= 0xA0 && r <= 0xD7FF) ||
         (r >= 0xE000 && r <= 0xFFFD && r != 0xFEFF);
}

bool IsBreak(uint32_t r) { return r == '\n' || r == '\r' || r == 0x85 || r == 0x2028 || r == 0x2029; }

bool IsBlankOrEnd(const std::vector<uint32_t>& r, size_t i) {
  return i >= r.size() || r[i] == ' ' || r[i] == '\t' || IsBreak(r[i]);
}

// What the emitter may do with a string (libyaml's scalar analysis).
struct Analysis {
  bool multiline = false;
  bool plain_allowed = true;
  bool single_allowed = true;
  bool block_allowed = true;
  // Line breaks other than "\n" do not survive quoted or block styles (readers turn "\r"
  // into "\n" and fold LS/PS), so such text is always escaped.
  bool needs_escapes = false;
};

Analysis Analyze(const std::vector<uint32_t>& r, bool v2) {
  Analysis a;
  if (r.empty()) {
    a.block_allowed = false;
    return a;
  }
  bool flow_ind = false, block_ind = false, line_breaks = false, special = false, tab = false;
  bool leading_space = false, leading_break = false, trailing_space = false, trailing_break = false,
       break_space = false, space_break = false;
  bool prev_space = false, prev_break = false;
  if (r.size() >= 3 && ((r[0] == '-' && r[1] == '-' && r[2] == '-') || (r[0] == '.' && r[1] == '.' && r[2] == '.'))) {
    block_ind = flow_ind = true;
  }
  bool preceded_by_ws = true;
  for (size_t i = 0; i < r.size(); ++i) {
    uint32_t c = r[i];
    bool followed_by_ws = IsBlankOrEnd(r, i + 1);
    if (i == 0) {
      if (std::u32string_view(U"#,[]{}&*!|>'\"%@`").find(static_cast<char32_t>(c)) != std::u32string_view::npos) {
        flow_ind = block_ind = true;
      }
      if (c == '?' || c == ':') {
        flow_ind = true;
        if (followed_by_ws) block_ind = true;
      }
      if (c == '-' && followed_by_ws) flow_ind = block_ind = true;
    } else {
      if (c == ',' || c == '?' || c == '[' || c == ']' || c == '{' || c == '}') flow_ind = true;
      if (c == ':') {
        flow_ind = true;
        if (followed_by_ws) block_ind = true;
      }
      if (c == '#' && preceded_by_ws) flow_ind = block_ind = true;
    }
    if (c == '\t') {
      if (v2) special = true;
      tab = true;
    } else if (!IsPrintable(c)) {
      special = true;
    }
    if (c == '\r' || c == 0x85 || c == 0x2028 || c == 0x2029) a.needs_escapes = true;
    if (IsBreak(c)) line_breaks = true;
    if (c == ' ') {
      if (i == 0) leading_space = true;
      if (i + 1 == r.size()) trailing_space = true;
      if (prev_break) break_space = true;
      prev_space = true;
      prev_break = false;
    } else if (IsBreak(c)) {
      if (i == 0) leading_break = true;
      if (i + 1 == r.size()) trailing_break = true;
      if (prev_space) space_break = true;
      prev_break = true;
      prev_space = false;
    } else {
      prev_space = prev_break = false;
    }
    preceded_by_ws = c == ' ' || c == '\t' || IsBreak(c);
  }
  a.multiline = line_breaks;
  if (leading_space || leading_break || trailing_space || trailing_break) a.plain_allowed = false;
  if (trailing_space) a.block_allowed = false;
  // A block without an indentation indicator (its text starts with neither a space nor a line
  // break) takes its indentation from its first line, and a reader refuses a tab there ("found a
  // tab character where an indentation space is expected").
  if (r[0] == '\t') a.block_allowed = false;
  if (break_space) a.plain_allowed = a.single_allowed = false;
  if (space_break || special) a.plain_allowed = a.single_allowed = a.block_allowed = false;
  if (tab) a.plain_allowed = a.single_allowed = false;
  if (line_breaks) a.plain_allowed = false;
  if (block_ind) a.plain_allowed = false;
  if (a.needs_escapes) a.plain_allowed = a.single_allowed = a.block_allowed = false;
  return a;
}

bool IsValidUTF8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t width = 1;
    uint32_t r = base::DecodeUTF8(s, i, width);
    if (r == 0xFFFD && width == 1) return false;
    i += width;
  }
  return true;
}

enum class Style { kPlain, kSingle, kDouble, kLiteral };

// Where a scalar is written.
struct Place {
  bool key = false;
  int fold_indent = 0;     // indentation of folded continuation lines
  int block_indent = 0;    // indentation of literal block content
  int parent_indent = -1;  // indentation the block's indentation indicator is relative to
};

class Emitter {
 public:
  explicit Emitter(const EmitOptions& options) : opt_(options) {
    best_ = options.indent == 0 ? 4 : options.indent;
    if (best_ < 2 || best_ > 9) best_ = 2;
  }

  base::Result<std::string> Document(const Json& value) {
    if (Error err = Root(value)) return Fail(err);
    out_ += '\n';
    return std::move(out_);
  }

  // A later document of a stream: yaml.v2 keeps a scalar or flow collection on the marker line.
  base::Result<std::string> LaterDocument(const Json& value) {
    bool inline_root = opt_.v2_rules && !IsBlockCollection(value);
    out_ += inline_root ? "--- " : "---\n";
    return Document(value);
  }

 private:
  static bool IsBlockCollection(const Json& v) { return (v.is_object() || v.is_array()) && !v.empty(); }

  int ChildIndent(int col) const { return best_ * ((col + best_) / best_); }

  void Spaces(int n) { out_.append(static_cast<size_t>(std::max(n, 0)), ' '); }
  void NewLine(int indent) {
    out_ += '\n';
    Spaces(indent);
  }

  Error Root(const Json& v) {
    if (IsBlockCollection(v)) return v.is_object() ? Mapping(v, 0, 1) : Sequence(v, 0, 1);
    Scalar(v, Place{false, best_, best_, -1});
    return base::Ok();
  }

  Error DepthError() const { return Error(base::Sprintf("yaml: exceeded max depth of %d", kMaxDepth)); }

  // The members of an object in output order.
  using Member = std::pair<const std::string*, const Json*>;
  std::vector<Member> Members(const Json& obj) const {
    std::vector<Member> members;
    members.reserve(obj.size());
    for (const auto& [k, v] : obj.get_ref<const Json::object_t&>()) members.emplace_back(&k, &v);
    if (opt_.sort_keys) {
      std::vector<std::pair<std::vector<uint32_t>, Member>> keyed;
      keyed.reserve(members.size());
      for (const Member& m : members) keyed.emplace_back(Runes(*m.first), m);
      bool v2 = opt_.v2_rules;
      // stable_sort stays within bounds even for the odd pairs the Go order does not rank
      // consistently.
      std::stable_sort(keyed.begin(), keyed.end(),
                       [v2](const auto& a, const auto& b) { return NaturalLess(a.first, b.first, v2); });
      for (size_t i = 0; i < keyed.size(); ++i) members[i] = keyed[i].second;
    }
    return members;
  }

  // A non-empty mapping whose first key goes at the cursor, which is at column col.
  Error Mapping(const Json& obj, int col, int depth) {
    if (depth > kMaxDepth) return DepthError();
    bool first = true;
    for (const auto& [key_ptr, value_ptr] : Members(obj)) {
      if (!first) NewLine(col);
      first = false;
      const std::string& key = *key_ptr;
      const Json& value = *value_ptr;
      bool complex = Key(key);
      if (complex) {
        NewLine(col);
        out_ += ':';
      } else {
        out_ += ':';
      }
      if (IsBlockCollection(value)) {
        if (value.is_object()) {
          int child = ChildIndent(col);
          NewLine(child);
          if (Error err = Mapping(value, child, depth + 1)) return err;
        } else {
          int child = opt_.indentless_sequences ? col : ChildIndent(col);
          NewLine(child);
          if (Error err = Sequence(value, child, depth + 1)) return err;
        }
      } else {
        out_ += ' ';
        Scalar(value, Place{false, ChildIndent(col), ChildIndent(col), col});
      }
    }
    return base::Ok();
  }

  // A non-empty sequence whose first "-" goes at the cursor, which is at column col.
  Error Sequence(const Json& arr, int col, int depth) {
    if (depth > kMaxDepth) return DepthError();
    bool first = true;
    for (const Json& item : arr) {
      if (!first) NewLine(col);
      first = false;
      out_ += "- ";
      if (IsBlockCollection(item)) {
        Error err = item.is_object() ? Mapping(item, col + 2, depth + 1) : Sequence(item, col + 2, depth + 1);
        if (err) return err;
      } else {
        Scalar(item, Place{false, col + 2, col + 2, col});
      }
    }
    return base::Ok();
  }

  // Writes a key; true when it had to use the "? " form (long or multi-line keys).
  bool Key(const std::string& key) {
    std::vector<uint32_t> r = Runes(key);
    Analysis a = Analyze(r, opt_.v2_rules);
    bool complex = key.size() > 128 || a.multiline;
    if (complex) out_ += "? ";
    if (!IsValidUTF8(key)) {
      out_ += "!!binary " + base::Base64Encode(key);
      return complex;
    }
    Style style = Style::kPlain;
    if (r.empty() || PlainIsNonString(key)) style = Style::kDouble;
    if (style == Style::kPlain && !a.plain_allowed) style = Style::kSingle;
    // A line break inside single quotes would be folded away on reading.
    if (style == Style::kSingle && (!a.single_allowed || a.multiline)) style = Style::kDouble;
    WriteString(r, style, Place{true, 0, 0, 0}, a);
    return complex;
  }

  void Scalar(const Json& v, const Place& place) {
    switch (v.type()) {
      case Json::value_t::null: out_ += "null"; return;
      case Json::value_t::boolean: out_ += v.get<bool>() ? "true" : "false"; return;
      case Json::value_t::number_integer: out_ += std::to_string(v.get<int64_t>()); return;
      case Json::value_t::number_unsigned: out_ += std::to_string(v.get<uint64_t>()); return;
      case Json::value_t::number_float: {
        double f = v.get<double>();
        if (std::isnan(f)) {
          out_ += ".nan";
        } else if (std::isinf(f)) {
          out_ += f > 0 ? ".inf" : "-.inf";
        } else {
          out_ += base::FormatFloatG(f);
        }
        return;
      }
      case Json::value_t::object: out_ += "{}"; return;
      case Json::value_t::array: out_ += "[]"; return;
      case Json::value_t::binary: {
        const auto& bin = v.get_binary();
        Binary(std::string(bin.begin(), bin.end()), place);
        return;
      }
      case Json::value_t::string: String(v.get_ref<const std::string&>(), place); return;
      default: out_ += "null"; return;
    }
  }

  // Bytes that are not text: base64 under the !!binary tag, in lines of 70 when long.
  void Binary(const std::string& bytes, const Place& place) {
    std::string b64 = base::Base64Encode(bytes);
    out_ += "!!binary ";
    if (b64.size() < 70) {
      out_ += b64;
      return;
    }
    std::string text;
    for (size_t i = 0; i < b64.size(); i += 70) text += b64.substr(i, 70) + "\n";
    std::vector<uint32_t> r = Runes(text);
    WriteLiteral(r, place);
  }

  void String(const std::string& s, const Place& place) {
    if (!IsValidUTF8(s)) {
      Binary(s, place);
      return;
    }
    std::vector<uint32_t> r = Runes(s);
    Analysis a = Analyze(r, opt_.v2_rules);
    Style style = Style::kPlain;
    if (s.find('\n') != std::string::npos) {
      style = Style::kLiteral;
    } else if (PlainIsNonString(s)) {
      style = Style::kDouble;
    }
    if (style == Style::kLiteral && !a.block_allowed) style = Style::kDouble;
    if (style == Style::kPlain && !a.plain_allowed) style = Style::kSingle;
    if (style == Style::kSingle && !a.single_allowed) style = Style::kDouble;
    WriteString(r, style, place, a);
  }

  void WriteString(const std::vector<uint32_t>& r, Style style, const Place& place, const Analysis&) {
    switch (style) {
      case Style::kPlain: WritePlain(r, place); return;
      case Style::kSingle: WriteSingle(r, place); return;
      case Style::kDouble: WriteDouble(r, place); return;
      case Style::kLiteral: WriteLiteral(r, place); return;
    }
  }

  // Characters since the last line break.
  int Column() const {
    size_t start = out_.rfind('\n');
    start = start == std::string::npos ? 0 : start + 1;
    int col = 0;
    for (size_t i = start; i < out_.size(); ++i) {
      if ((static_cast<unsigned char>(out_[i]) & 0xC0) != 0x80) ++col;
    }
    return col;
  }

  bool Folds(const Place& place) const { return opt_.line_width > 0 && !place.key; }

  void Put(uint32_t r, int& column) {
    base::AppendUTF8(out_, r);
    ++column;
  }

  void FoldLine(const Place& place, int& column) {
    NewLine(place.fold_indent);
    column = place.fold_indent;
  }

  void WritePlain(const std::vector<uint32_t>& r, const Place& place) {
    bool fold = Folds(place);
    int column = fold ? Column() : 0;
    bool spaces = false;
    for (size_t i = 0; i < r.size(); ++i) {
      if (r[i] == ' ') {
        if (fold && !spaces && column > opt_.line_width && i + 1 < r.size() && r[i + 1] != ' ') {
          FoldLine(place, column);
        } else {
          Put(' ', column);
        }
        spaces = true;
      } else {
        Put(r[i], column);
        spaces = false;
      }
    }
  }

  void WriteSingle(const std::vector<uint32_t>& r, const Place& place) {
    bool fold = Folds(place);
    int column = fold ? Column() : 0;
    Put('\'', column);
    bool spaces = false;
    for (size_t i = 0; i < r.size(); ++i) {
      if (r[i] == ' ') {
        if (fold && !spaces && column > opt_.line_width && i != 0 && i + 1 < r.size() && r[i + 1] != ' ') {
          FoldLine(place, column);
        } else {
          Put(' ', column);
        }
        spaces = true;
      } else {
        if (r[i] == '\'') Put('\'', column);
        Put(r[i], column);
        spaces = false;
      }
    }
    Put('\'', column);
  }

  void WriteDouble(const std::vector<uint32_t>& r, const Place& place) {
    bool fold = Folds(place);
    int column = fold ? Column() : 0;
    Put('"', column);
    bool spaces = false;
    for (size_t i = 0; i < r.size(); ++i) {
      uint32_t c = r[i];
      bool escape = !IsPrintable(c) || c == 0xFEFF || IsBreak(c) || c == '"' || c == '\\';
      if (escape) {
        out_ += '\\';
        ++column;
        const char* simple = nullptr;
        switch (c) {
          case 0x00: simple = "0"; break;
          case 0x07: simple = "a"; break;
          case 0x08: simple = "b"; break;
          case 0x09: simple = "t"; break;
          case 0x0A: simple = "n"; break;
          case 0x0B: simple = "v"; break;
          case 0x0C: simple = "f"; break;
          case 0x0D: simple = "r"; break;
          case 0x1B: simple = "e"; break;
          case '"': simple = "\""; break;
          case '\\': simple = "\\"; break;
          case 0x85: simple = "N"; break;
          case 0x2028: simple = "L"; break;
          case 0x2029: simple = "P"; break;
          default: break;
        }
        std::string text;
        if (simple != nullptr) {
          text = simple;
        } else if (c <= 0xFF) {
          text = base::Sprintf("x%02X", c);
        } else if (c <= 0xFFFF) {
          text = base::Sprintf("u%04X", c);
        } else {
          text = base::Sprintf("U%08X", c);
        }
        out_ += text;
        column += static_cast<int>(text.size());
        spaces = false;
      } else if (c == ' ') {
        if (fold && !spaces && column > opt_.line_width && i != 0 && i + 1 < r.size()) {
          FoldLine(place, column);
          if (r[i + 1] == ' ') Put('\\', column);
        } else {
          Put(' ', column);
        }
        spaces = true;
      } else {
        Put(c, column);
        spaces = false;
      }
    }
    Put('"', column);
  }

  void WriteLiteral(const std::vector<uint32_t>& r, const Place& place) {
    out_ += '|';
    if (!r.empty() && (r[0] == ' ' || r[0] == '\n')) {
      out_ += std::to_string(place.block_indent - (place.parent_indent < 0 ? 0 : place.parent_indent));
    }
    size_t trailing = 0;
    for (size_t i = r.size(); i-- > 0 && r[i] == '\n';) ++trailing;
    if (trailing == 0) {
      out_ += '-';
    } else if (trailing >= 2 || r.size() == 1) {
      out_ += '+';
    }
    // Every line is introduced by a line break; the value's last break is the one that ends
    // the block (written by whatever comes next, or the end of the document).
    size_t end = trailing > 0 ? r.size() - 1 : r.size();
    bool line_start = true;
    out_ += '\n';
    for (size_t i = 0; i < end; ++i) {
      if (r[i] == '\n') {
        out_ += '\n';
        line_start = true;
        continue;
      }
      if (line_start) Spaces(place.block_indent);
      line_start = false;
      base::AppendUTF8(out_, r[i]);
    }
    // A block whose last line is empty would otherwise end with a blank.
  }

  const EmitOptions& opt_;
  int best_ = 4;
  std::string out_;
};

}  // namespace

bool NaturalKeyLess(std::string_view a, std::string_view b) { return NaturalLess(Runes(a), Runes(b), false); }

base::Result<std::string> Emit(const Json& value, const EmitOptions& options) {
  return Emitter(options).Document(value);
}

base::Result<std::string> EmitDocuments(const std::vector<Json>& values, const EmitOptions& options) {
  std::string out;
  for (size_t i = 0; i < values.size(); ++i) {
    Emitter emitter(options);
    auto doc = i == 0 ? emitter.Document(values[i]) : emitter.LaterDocument(values[i]);
    if (!doc) return doc;
    out += *doc;
  }
  return out;
}

EmitOptions KubeStyle() {
  EmitOptions options;
  options.indent = 2;
  options.sort_keys = true;
  options.indentless_sequences = true;
  options.line_width = 80;
  options.v2_rules = true;
  return options;
}

}  // namespace addon::codec::yaml
