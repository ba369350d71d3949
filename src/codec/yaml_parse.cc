// YAML text -> node trees, from libyaml's event stream.
//
// The tree is built directly on a stack of open collections. An anchor remembers where its
// node sits (the index path from the document root), its expanded size and its height; an
// alias copies the node from there. The copies are paid for from a budget proportional to the
// text actually written, checked before copying, so alias bombs are refused before they cost
// memory. Nesting, expanded aliases included, is bounded by kMaxDepth, which keeps the
// recursive walks over trees far from the stack limit.
#include <yaml.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

#include "base/format.h"
#include "codec/ordered_map.h"
#include "codec/yaml.h"

namespace addon::codec::yaml {
namespace {

using base::Error;
using base::Fail;
using base::Sprintf;

// A quarter of the 64-bit range: the sum of two counts already capped here is at most half of it,
// so SatAdd can add first and clamp afterwards without wrapping round.
constexpr uint64_t kSaturated = std::numeric_limits<uint64_t>::max() / 4;

// Shortens the core-schema prefix, so "tag:yaml.org,2002:str" and "!!str" both end up as "!!str".
// Tags outside that prefix keep their text, and a null tag gives "".
std::string ShortTag(const yaml_char_t* tag) {
  if (tag == nullptr) return "";
  std::string t(reinterpret_cast<const char*>(tag));
  constexpr std::string_view kPrefix = "tag:yaml.org,2002:";
  if (t.starts_with(kPrefix)) return "!!" + t.substr(kPrefix.size());
  return t;
}

uint64_t SatAdd(uint64_t a, uint64_t b) { return std::min(kSaturated, a + b); }

ScalarStyle StyleOf(yaml_scalar_style_t style) {
  switch (style) {
    case YAML_SINGLE_QUOTED_SCALAR_STYLE: return ScalarStyle::kSingleQuoted;
    case YAML_DOUBLE_QUOTED_SCALAR_STYLE: return ScalarStyle::kDoubleQuoted;
    case YAML_LITERAL_SCALAR_STYLE: return ScalarStyle::kLiteral;
    case YAML_FOLDED_SCALAR_STYLE: return ScalarStyle::kFolded;
    default: return ScalarStyle::kPlain;
  }
}

// Line and column (1-based) of a byte offset.
ErrorPosition PositionOfOffset(std::string_view text, size_t offset) {
  ErrorPosition pos{1, 1};
  offset = std::min(offset, text.size());
  for (size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++pos.line;
      pos.column = 1;
    } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      ++pos.column;
    }
  }
  return pos;
}

// Builds one tree per document from events. A collection stays on open_ until its end event and is
// then moved into its parent's items. One instance serves one Run, since the libyaml parser state
// is used up by it.
class Parser {
 public:
  Parser(std::string_view text, ErrorPosition* where) : text_(text), where_(where) {
    yaml_parser_initialize(&parser_);
    // libyaml asserts on a null input pointer, which an empty string_view may carry.
    static const unsigned char kNoInput[1] = {0};
    // libyaml keeps this pointer and reads from it during Run, so the caller's text must outlive
    // the parser, and the substitute buffer has to be static.
    const unsigned char* input =
        text.data() != nullptr ? reinterpret_cast<const unsigned char*>(text.data()) : kNoInput;
    yaml_parser_set_input_string(&parser_, input, text.size());
  }
  ~Parser() { yaml_parser_delete(&parser_); }
  // parser_ owns buffers that the destructor frees, so a copy would free them twice.
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // Parses up to max_docs documents (0 = all).
  base::Result<std::vector<Node>> Run(size_t max_docs) {
    std::vector<Node> docs;
    // Checked before any event is read; the error position is left untouched here.
    if (text_.size() > kMaxInputBytes) {
      return Fail(Errorf("yaml: input of %d bytes is larger than the limit of %d bytes", text_.size(), kMaxInputBytes));
    }
    bool done = false;
    while (!done) {
      yaml_event_t event;
      if (!yaml_parser_parse(&parser_, &event)) return Fail(SyntaxError());
      Error err = Handle(event, docs, max_docs, done);
      // Handle copies whatever it keeps out of the event, so the event can be released before the
      // error is looked at. That way the failure path frees it too.
      yaml_event_delete(&event);
      if (err) return Fail(err);
    }
    return docs;
  }

 private:
  template <typename... Args>
  static Error Errorf(std::string_view format, const Args&... args) {
    return base::Errorf(format, args...);
  }

  Error SyntaxError() {
    // The Go decoders print the problem mark's 0-based line, plus one for scanner errors;
    // a problem on the first line therefore carries no line at all.
    int line = 0;
    if (parser_.problem_mark.line != 0) {
      line = static_cast<int>(parser_.problem_mark.line);
      if (parser_.error == YAML_SCANNER_ERROR) ++line;
    } else if (parser_.context_mark.line != 0) {
      line = static_cast<int>(parser_.context_mark.line);
    }
    if (where_ != nullptr) {
      // Reader errors, such as invalid encoding, come with a byte offset instead of a mark, so the
      // position is counted from the text.
      if (parser_.error == YAML_READER_ERROR) {
        *where_ = PositionOfOffset(text_, parser_.problem_offset);
      } else {
        where_->line = static_cast<int>(parser_.problem_mark.line) + 1;
        where_->column = static_cast<int>(parser_.problem_mark.column) + 1;
      }
    }
    std::string problem = parser_.problem != nullptr ? parser_.problem : "unknown problem parsing YAML content";
    if (line != 0) return Error(Sprintf("yaml: line %d: %s", line, problem));
    return Error("yaml: " + problem);
  }

  void SetWhere(const yaml_mark_t& mark) {
    if (where_ != nullptr) {
      where_->line = static_cast<int>(mark.line) + 1;
      where_->column = static_cast<int>(mark.column) + 1;
    }
  }

  // Unlike SyntaxError, this prints the true 1-based line, even for the first line.
  Error ErrorAt(const yaml_mark_t& mark, std::string_view problem) {
    SetWhere(mark);
    return Error(Sprintf("yaml: line %d: %s", static_cast<int>(mark.line) + 1, problem));
  }

  Error DepthError(const yaml_mark_t& mark) { return ErrorAt(mark, Sprintf("exceeded max depth of %d", kMaxDepth)); }

  // Anchors and the alias budget are scoped to one document. Stored paths are relative to the
  // current root, so keeping them across documents would make aliases resolve into the wrong tree.
  void ResetDocument() {
    open_.clear();
    frames_.clear();
    anchors_.clear();
    root_.reset();
    written_ = 0;
    expanded_ = 0;
  }

  // Each node costs at least 1, so empty nodes count as well, plus 1 for every full 32 bytes of
  // value and tag together. An untagged 64-byte scalar costs 3.
  static uint64_t OwnCost(const Node& node) { return 1 + (node.value.size() + node.tag.size()) / 32; }

  // Index path of the next child of the innermost open collection.
  std::vector<uint32_t> NextPath() const {
    // An open child is not yet in its parent's items, so the parent's current size is the index
    // that child will get. With three items in the root and two in the sequence open below it, the
    // path is {3, 2}. With nothing open the path is empty, meaning the root. Must be called before
    // the node is attached or pushed.
    std::vector<uint32_t> path;
    path.reserve(open_.size());
    for (const Node& n : open_) path.push_back(static_cast<uint32_t>(n.items.size()));
    return path;
  }

  // Resolves a path while the tree is still being built. Paths are stored rather than pointers
  // because nodes move when vectors grow and when collections close. The result is likewise valid
  // only until the tree changes next.
  const Node* Find(const std::vector<uint32_t>& path) const {
    if (open_.empty()) return nullptr;
    const Node* cur = &open_[0];
    bool on_spine = true;
    for (size_t d = 0; d < path.size(); ++d) {
      // An index equal to the parent's size names the child that is still open, which lives in the
      // next slot of open_ and not in items. Once the path leaves this chain of open collections,
      // the remaining steps go through finished items only.
      if (on_spine && d + 1 < open_.size() && path[d] == open_[d].items.size()) {
        cur = &open_[d + 1];
        continue;
      }
      on_spine = false;
      if (path[d] >= cur->items.size()) return nullptr;
      cur = &cur->items[path[d]];
    }
    return cur;
  }

  // Adds a finished node (with its expanded cost and height) to the innermost collection.
  void Attach(Node node, uint64_t cost, int height) {
    // With nothing open, the finished node is the document's root, and there is no frame to
    // charge.
    if (open_.empty()) {
      root_ = std::move(node);
      return;
    }
    Frame& frame = frames_.back();
    // The cost of an alias copy is added here as well, so a collection's cost reflects its fully
    // expanded size.
    frame.cost = SatAdd(frame.cost, cost);
    frame.height = std::max(frame.height, height);
    open_.back().items.push_back(std::move(node));
  }

  // A later anchor of the same name replaces the earlier entry, so aliases after it copy the newer
  // node.
  void SetAnchor(const yaml_char_t* anchor, std::vector<uint32_t> path, bool closed, uint64_t cost, int height) {
    if (anchor == nullptr) return;
    anchors_[reinterpret_cast<const char*>(anchor)] = AnchorInfo{std::move(path), closed, cost, height};
  }

  static Node NewNode(NodeKind kind, const yaml_event_t& event) {
    Node node;
    node.kind = kind;
    node.line = static_cast<int>(event.start_mark.line) + 1;
    node.column = static_cast<int>(event.start_mark.column) + 1;
    return node;
  }

  // Applies one event to the state. Setting done ends the loop in Run, either at the end of the
  // stream or once max_docs documents are complete.
  Error Handle(const yaml_event_t& event, std::vector<Node>& docs, size_t max_docs, bool& done) {
    switch (event.type) {
      case YAML_STREAM_END_EVENT: done = true; return base::Ok();
      case YAML_DOCUMENT_START_EVENT: ResetDocument(); return base::Ok();
      case YAML_DOCUMENT_END_EVENT: {
        if (!root_) return base::Ok();
        docs.push_back(std::move(*root_));
        ResetDocument();
        if (max_docs != 0 && docs.size() >= max_docs) done = true;
        return base::Ok();
      }
      case YAML_SCALAR_EVENT: {
        Node node = NewNode(NodeKind::kScalar, event);
        // The explicit length keeps any NUL bytes inside the scalar.
        node.value.assign(reinterpret_cast<const char*>(event.data.scalar.value), event.data.scalar.length);
        node.tag = ShortTag(event.data.scalar.tag);
        node.style = StyleOf(event.data.scalar.style);
        uint64_t cost = OwnCost(node);
        written_ = SatAdd(written_, cost);
        // The path has to be taken before Attach, which increases the parent's item count. A
        // scalar is complete at once, so its anchor is closed from the start, with height 1.
        if (event.data.scalar.anchor != nullptr) SetAnchor(event.data.scalar.anchor, NextPath(), true, cost, 1);
        Attach(std::move(node), cost, 1);
        return base::Ok();
      }
      case YAML_SEQUENCE_START_EVENT:
      case YAML_MAPPING_START_EVENT: {
        if (open_.size() + 1 > static_cast<size_t>(kMaxDepth)) {
          return DepthError(event.start_mark);
        }
        bool seq = event.type == YAML_SEQUENCE_START_EVENT;
        Node node = NewNode(seq ? NodeKind::kSequence : NodeKind::kMapping, event);
        node.tag = ShortTag(seq ? event.data.sequence_start.tag : event.data.mapping_start.tag);
        const yaml_char_t* anchor = seq ? event.data.sequence_start.anchor : event.data.mapping_start.anchor;
        uint64_t cost = OwnCost(node);
        written_ = SatAdd(written_, cost);
        std::string name;
        if (anchor != nullptr) {
          name = reinterpret_cast<const char*>(anchor);
          // Registered while still open, so that an alias inside the collection is reported as
          // containing itself instead of as an unknown anchor. The end event fills in the real
          // cost and height.
          SetAnchor(anchor, NextPath(), false, 0, 0);
        }
        open_.push_back(std::move(node));
        frames_.push_back(Frame{cost, 0, std::move(name)});
        return base::Ok();
      }
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT: {
        Node node = std::move(open_.back());
        open_.pop_back();
        Frame frame = std::move(frames_.back());
        frames_.pop_back();
        // A scalar and an empty collection both have height 1; [x] has 2 and [[x]] has 3.
        int height = frame.height + 1;
        if (!frame.anchor.empty()) {
          AnchorInfo& info = anchors_[frame.anchor];
          info.closed = true;
          info.cost = frame.cost;
          info.height = height;
        }
        // The collection's own frame is already popped, so this charges its total to the parent.
        Attach(std::move(node), frame.cost, height);
        return base::Ok();
      }
      case YAML_ALIAS_EVENT: {
        std::string name(reinterpret_cast<const char*>(event.data.alias.anchor));
        auto it = anchors_.find(name);
        if (it == anchors_.end()) {
          SetWhere(event.start_mark);
          return Error(Sprintf("yaml: unknown anchor '%s' referenced", name));
        }
        const AnchorInfo& info = it->second;
        if (!info.closed) {
          SetWhere(event.start_mark);
          return Error(Sprintf("yaml: anchor '%s' value contains itself", name));
        }
        // The copy brings its whole height below the collections open here: with 3 open and a
        // target of height 2, the deepest level is 5.
        if (open_.size() + static_cast<size_t>(info.height) > static_cast<size_t>(kMaxDepth)) {
          return DepthError(event.start_mark);
        }
        // Charged before copying. Take &a [x, x], which costs 3, and then &b [*a, *a]: b costs 1 +
        // 3 + 3 = 7 but adds only 1 to written_. Nested aliases thus use up the budget far faster
        // than they raise it. The allowance depends on what was written up to this point, not on
        // the whole document.
        expanded_ = SatAdd(expanded_, info.cost);
        if (expanded_ > SatAdd(kAliasAllowance, written_ * kAliasFactor)) {
          SetWhere(event.start_mark);
          return Error("yaml: document contains excessive aliasing");
        }
        const Node* target = Find(info.path);
        if (target == nullptr) {
          if (!root_) return Error("yaml: internal error: anchor '" + name + "' not found");
          target = &*root_;
        }
        // The copy is made before Attach touches the tree that target points into. It keeps the
        // line, column, tag and style of the anchored node, not the position of the alias.
        Attach(Node(*target), info.cost, info.height);
        return base::Ok();
      }
      default: return base::Ok();
    }
  }

  // Running totals for the open collection at the same index in open_; the two stacks must be
  // pushed and popped together.
  struct Frame {
    uint64_t cost = 0;  // expanded size of the collection so far
    int height = 0;     // height of its tallest child
    // Empty when the collection has no anchor.
    std::string anchor;
  };
  // For a collection, cost and height are meaningful only once closed is true.
  struct AnchorInfo {
    std::vector<uint32_t> path;
    bool closed = false;
    uint64_t cost = 0;
    int height = 0;
  };

  std::string_view text_;
  ErrorPosition* where_;
  yaml_parser_t parser_;
  // Outermost collection first; the last one receives the next node.
  std::vector<Node> open_;
  std::vector<Frame> frames_;
  OrderedMap<std::string, AnchorInfo> anchors_;
  std::optional<Node> root_;
  uint64_t written_ = 0;   // cost of the nodes written in the text
  uint64_t expanded_ = 0;  // cost of the copies made for aliases
};

}  // namespace

base::Result<std::vector<Node>> ParseDocuments(std::string_view text, ErrorPosition* where) {
  // An error in a later document fails the whole call, and the documents already parsed are
  // dropped.
  Parser parser(text, where);
  return parser.Run(0);
}

base::Result<std::vector<Node>> ParseDocuments(std::string_view text) { return ParseDocuments(text, nullptr); }

base::Result<std::optional<Node>> ParseFirstDocument(std::string_view text, ErrorPosition* where) {
  Parser parser(text, where);
  // Parsing stops at the end of the first document, yet the input size limit still applies to the
  // whole text.
  auto docs = parser.Run(1);
  if (!docs) return Fail(docs.error());
  if (docs->empty()) return std::optional<Node>();
  return std::optional<Node>(std::move(docs->front()));
}

}  // namespace addon::codec::yaml
