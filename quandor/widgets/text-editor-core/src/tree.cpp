// Rust and Python from incremental tree-sitter parses: the thread's parsers, the trees kept
// between parses (per editor, or per thread for callers without one) and the leaf walk.
#include <tree_sitter/api.h>

#include <platform/unicode.hpp>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>

#include "quandor_widget_text_editor_core/highlight.hpp"

extern "C" const TSLanguage* tree_sitter_rust(void);
extern "C" const TSLanguage* tree_sitter_python(void);

namespace quandor_widget_text_editor_core {

namespace {

using K = TokenKind;
using Field = std::optional<std::string_view>;

std::optional<std::size_t> indice(Language l) {
  if (l == Language::Rust) return 0;
  if (l == Language::Python) return 1;
  return std::nullopt;
}

struct ParserDeleter {
  void operator()(TSParser* p) const { ts_parser_delete(p); }
};

TSParser* make_ts_parser(Language l) {
  const TSLanguage* g = l == Language::Rust ? tree_sitter_rust() : l == Language::Python ? tree_sitter_python() : nullptr;
  if (!g) return nullptr;
  TSParser* p = ts_parser_new();
  if (!ts_parser_set_language(p, g)) {
    ts_parser_delete(p);
    return nullptr;
  }
  return p;
}

// PARSER_POOL: one parser per language and thread, created on first use; when the grammar is
// refused, a parser without a language stands in (its parses give no tree).
std::array<std::unique_ptr<TSParser, ParserDeleter>, 2>& pool() {
  thread_local std::array<std::unique_ptr<TSParser, ParserDeleter>, 2> p;
  return p;
}

TSParser* parser_for(Language l) {
  auto& slot = pool()[*indice(l)];
  if (!slot) {
    TSParser* p = make_ts_parser(l);
    slot.reset(p ? p : ts_parser_new());
  }
  return slot.get();
}

std::shared_ptr<void> wrap(TSTree* t) {
  return std::shared_ptr<void>(t, [](void* p) { ts_tree_delete(static_cast<TSTree*>(p)); });
}
std::shared_ptr<void> clone(const void* t) { return wrap(ts_tree_copy(static_cast<const TSTree*>(t))); }

// TREE_CACHE: the last tree per language on this thread. The text it was parsed from is kept
// so that a different text is never parsed against a tree that does not describe it (unless
// edits were applied, which is how the tree was brought in step).
struct Cached {
  std::shared_ptr<void> tree;
  std::string text;
  bool edited = false;
};
std::array<Cached, 2>& cache() {
  thread_local std::array<Cached, 2> c;
  return c;
}

TSInputEdit a_ts(const InputEdit& e) {
  auto u = [](std::size_t v) { return static_cast<uint32_t>(std::min<std::size_t>(v, UINT32_MAX)); };
  auto p = [&](const InputEdit::Point& q) { return TSPoint{u(q.row), u(q.column)}; };
  return TSInputEdit{u(e.start_byte), u(e.old_end_byte), u(e.new_end_byte),
                     p(e.start_point), p(e.old_end_point), p(e.new_end_point)};
}

// Byte columns of a row to char columns: ASCII rows directly, others by a prefix table built
// once per row on first need.
class Columns {
 public:
  explicit Columns(std::string_view text) : lines_(iterate_lines(text)) {
    ascii_.resize(lines_.size());
    chars_.resize(lines_.size());
    table_.resize(lines_.size());
    for (std::size_t r = 0; r < lines_.size(); ++r) {
      bool a = true;
      std::size_t n = 0;
      for (unsigned char b : lines_[r]) {
        a &= b < 0x80;
        n += (b & 0xC0) != 0x80;
      }
      ascii_[r] = a;
      chars_[r] = n;
    }
  }
  std::size_t rows() const { return lines_.size(); }
  std::size_t len(std::size_t r) const { return chars_[r]; }
  std::size_t col(std::size_t r, std::size_t byte_col) {
    const std::string_view l = lines_[r];
    byte_col = std::min(byte_col, l.size());
    if (ascii_[r]) return byte_col;
    auto& t = table_[r];
    if (t.empty()) {
      t.resize(l.size() + 1);
      std::uint32_t n = 0;
      for (std::size_t b = 0; b < l.size(); ++b) {
        t[b] = n;
        n += (static_cast<unsigned char>(l[b]) & 0xC0) != 0x80;
      }
      t[l.size()] = n;
    }
    return t[byte_col];
  }

 private:
  std::vector<std::string_view> lines_;
  std::vector<bool> ascii_;
  std::vector<std::size_t> chars_;
  std::vector<std::vector<std::uint32_t>> table_;
};

// A span of the walk, tagged by its row.
struct Emitted {
  std::size_t row;
  Span span;
};

bool is_boundary(std::string_view text, std::size_t b) {
  return b >= text.size() || (static_cast<unsigned char>(text[b]) & 0xC0) != 0x80;
}

// A node's kind over a range, one span per row it covers, in the rows' character columns.
struct SpanSink {
  Columns& cols;
  std::vector<Emitted>& emitted;
  void emit(TSPoint s, TSPoint e, K kind) {
    if (s.row >= cols.rows()) return;
    const std::size_t last = std::min<std::size_t>(e.row, cols.rows() - 1);
    for (std::size_t r = s.row; r <= last; ++r) {
      const std::size_t a = r == s.row ? cols.col(r, s.column) : 0;
      const std::size_t b = r == e.row ? cols.col(r, e.column) : cols.len(r);
      emitted.push_back({r, {a, std::max(a, b), kind}});
    }
  }
};

// A node's text, empty when its bounds are not on character boundaries.
std::string_view node_text(std::string_view text, TSNode n) {
  const std::size_t a = std::min<std::size_t>(ts_node_start_byte(n), text.size());
  const std::size_t b = std::min<std::size_t>(std::max(ts_node_end_byte(n), ts_node_start_byte(n)), text.size());
  if (!is_boundary(text, a) || !is_boundary(text, b)) return {};
  return text.substr(a, b - a);
}

// The tree walked in preorder with one cursor: leaves are classified by their kind, parent and
// field; a comment or string is emitted whole.
void walk_tree(const TSTree* tree, std::string_view text, NodeClassifier& classify, SpanSink& sink) {
  // One frame per ancestor of the cursor's node. A comment or string is coloured whole: its
  // frame carries its kind and where the part not yet covered begins, and only interpolations
  // inside it are walked.
  struct Frame {
    const char* kind;
    std::optional<K> integer;
    TSPoint from, end;
  };
  std::vector<Frame> frames;
  TSTreeCursor c = ts_tree_cursor_new(ts_tree_root_node(tree));
  auto visit = [&](TSNode n) -> bool {
    const char* kind = ts_node_type(n);
    const std::string_view parent = frames.empty() ? std::string_view{} : std::string_view(frames.back().kind);
    const char* f = ts_tree_cursor_current_field_name(&c);
    const Field field = f ? Field(f) : std::nullopt;
    if (ts_node_child_count(n) == 0) {
      if (auto k = classify(kind, parent, field, node_text(text, n)))
        sink.emit(ts_node_start_point(n), ts_node_end_point(n), *k);
      return false;
    }
    std::optional<K> integer = classify(kind, {}, field, {});
    if (integer != K::Comment && integer != K::String) integer.reset();
    frames.push_back({kind, integer, ts_node_start_point(n), ts_node_end_point(n)});
    return true;
  };
  for (;;) {
    const TSNode n = ts_tree_cursor_current_node(&c);
    bool lower;
    if (!frames.empty() && frames.back().integer) {
      lower = false;
      if (std::strcmp(ts_node_type(n), "interpolation") == 0) {
        Frame& m = frames.back();
        sink.emit(m.from, ts_node_start_point(n), *m.integer);
        m.from = ts_node_end_point(n);
        lower = visit(n);
      }
    } else {
      lower = visit(n);
    }
    if (lower && ts_tree_cursor_goto_first_child(&c)) continue;
    if (lower) frames.pop_back();
    bool done = false;
    while (!ts_tree_cursor_goto_next_sibling(&c)) {
      if (!ts_tree_cursor_goto_parent(&c)) {
        done = true;
        break;
      }
      const Frame m = frames.back();
      frames.pop_back();
      if (m.integer) sink.emit(m.from, m.end, *m.integer);
    }
    if (done) break;
  }
  ts_tree_cursor_delete(&c);
}

// The emitted spans gathered by row, in order, and each row's gaps filled.
LineSpans spans_by_row(std::vector<Emitted>& emitted, Columns& cols) {
  std::stable_sort(emitted.begin(), emitted.end(), [](const Emitted& a, const Emitted& b) {
    return a.row != b.row ? a.row < b.row : a.span.start < b.span.start;
  });
  LineSpans out(cols.rows());
  std::vector<Span> row;
  std::size_t k = 0;
  for (std::size_t r = 0; r < out.size(); ++r) {
    row.clear();
    for (; k < emitted.size() && emitted[k].row == r; ++k) row.push_back(emitted[k].span);
    out[r] = fill_gaps(row, cols.len(r));
  }
  return out;
}

LineSpans walk_line_spans(const TSTree* tree, std::string_view text, NodeClassifier classify) {
  Columns cols(text);
  // Kept per thread between walks (warm memory); a huge text's list is not kept.
  thread_local std::vector<Emitted> emitted;
  emitted.clear();
  struct Release {
    ~Release() {
      if (emitted.capacity() > (std::size_t{1} << 20)) std::vector<Emitted>().swap(emitted);
    }
  } release;
  SpanSink sink{cols, emitted};
  walk_tree(tree, text, classify, sink);
  return spans_by_row(emitted, cols);
}

// The old tree is offered to the parser only when it ends where the text does; anything else
// means edits were missed, and reusing it would colour the text by a stale tree.
const TSTree* if_matches(const std::shared_ptr<void>& t, std::string_view text) {
  if (!t) return nullptr;
  const auto* tree = static_cast<const TSTree*>(t.get());
  return ts_node_end_byte(ts_tree_root_node(tree)) == text.size() ? tree : nullptr;
}

NodeClassifier classifier(Language l) { return l == Language::Rust ? rust_kind : python_kind; }

bool en(std::string_view w, std::initializer_list<std::string_view> set) {
  return std::find(set.begin(), set.end(), w) != set.end();
}

// Node kind to token kind; the kinds of one grammar's lists never overlap.
std::unordered_map<std::string_view, TokenKind> node_table(
    std::initializer_list<std::pair<TokenKind, std::initializer_list<std::string_view>>> lists) {
  std::unordered_map<std::string_view, TokenKind> m;
  for (const auto& [k, nombres] : lists)
    for (std::string_view n : nombres) m.emplace(n, k);
  return m;
}

bool comment_parent(std::string_view p) { return p.size() >= 7 && p.ends_with("comment"); }

}  // namespace

bool empieza_en_mayuscula(std::string_view text) {
  if (text.empty()) return false;
  const auto c = static_cast<unsigned char>(text[0]);
  if (c < 0x80) return c >= 'A' && c <= 'Z';
  const std::u32string first = platform::unicode::decode(text.substr(0, std::min<std::size_t>(4, text.size())));
  return !first.empty() && platform::unicode::is_uppercase(first[0]);
}

std::optional<TokenKind> simbolo(std::string_view kind) {
  if (kind.empty()) return std::nullopt;
  for (unsigned char c : kind)
    if (!((c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126)))
      return std::nullopt;
  if (kind.size() == 1 && std::string_view("#(),.:;[]{}").find(kind[0]) != std::string_view::npos)
    return K::Punctuation;
  if (kind == "::" || kind == "->" || kind == "=>") return K::Punctuation;
  return K::Operator;
}

std::optional<TokenKind> rust_kind(std::string_view kind, std::string_view parent, Field field,
                                   std::string_view text) {
  if (en(parent, {"char_literal", "string_literal", "raw_string_literal", "byte_string_literal"})) return K::String;
  if (comment_parent(parent)) return K::Comment;
  static const auto kByType = node_table({
      {K::Keyword, {"as", "async", "await", "box", "break", "const", "continue", "crate", "default", "dyn",
                    "else", "enum", "extern", "fn", "for", "gen", "if", "impl", "in", "let", "loop",
                    "macro_rules!", "match", "mod", "move", "mut", "pub", "ref", "return", "self", "Self",
                    "static", "struct", "super", "trait", "try", "type", "union", "unsafe", "use", "where",
                    "while"}},
      {K::Number, {"true", "false", "integer_literal", "float_literal", "boolean_literal"}},
      {K::Comment, {"line_comment", "block_comment", "doc_comment"}},
      {K::String, {"char_literal", "string_literal", "raw_string_literal", "byte_string_literal",
                   "string_content", "escape_sequence"}},
      {K::Type, {"primitive_type", "type_identifier"}},
      {K::Identifier, {"field_identifier", "shorthand_field_identifier"}},
  });
  if (const auto it = kByType.find(kind); it != kByType.end()) return it->second;
  if (kind == "identifier") {
    if (parent == "lifetime") return K::Type;
    if (en(parent, {"attribute", "macro_invocation", "macro_definition"})) return K::Function;
    if (field == "name" && en(parent, {"function_item", "function_signature_item"})) return K::Function;
    if (field == "function" && en(parent, {"call_expression", "generic_function"})) return K::Function;
    return empieza_en_mayuscula(text) ? K::Type : K::Identifier;
  }
  return simbolo(kind);
}

std::optional<TokenKind> python_kind(std::string_view kind, std::string_view parent, Field field,
                                     std::string_view text) {
  if (parent == "string" || parent == "concatenated_string") return K::String;
  if (comment_parent(parent)) return K::Comment;
  static const auto kByType = node_table({
      {K::Keyword, {"and", "as", "assert", "async", "await", "break", "case", "class", "continue", "def",
                    "del", "elif", "else", "except", "finally", "for", "from", "global", "if", "import",
                    "in", "is", "lambda", "match", "nonlocal", "not", "or", "pass", "raise", "return",
                    "try", "while", "with", "yield", "True", "False", "None"}},
      {K::Number, {"true", "false", "none", "integer", "float"}},
      {K::Comment, {"comment"}},
      {K::String, {"string", "string_start", "string_content", "string_end", "escape_sequence"}},
      {K::Type, {"type_conversion"}},
  });
  if (const auto it = kByType.find(kind); it != kByType.end()) return it->second;
  if (kind == "identifier") {
    if (parent == "call" && field == "function") return K::Function;
    if (parent == "type") return K::Type;
    if (parent == "decorator") return K::Function;
    if (parent == "attribute" && field == "attribute") return K::Identifier;
    if (parent == "class_definition" && field == "name") return K::Type;
    if (parent == "keyword_argument" && field == "name") return K::Identifier;
    if (parent == "function_definition" && field == "name") return K::Function;
    return empieza_en_mayuscula(text) ? K::Type : K::Identifier;
  }
  return simbolo(kind);
}

LineSpans Highlighter::highlight_treesitter(Language l, std::string_view text, NodeClassifier classify) {
  const auto i = indice(l);
  if (!i || text.size() > std::numeric_limits<uint32_t>::max()) return plain_lines(text);
  TSParser* p = parser_for(l);
  Cached& c = cache()[*i];
  const TSTree* old = (c.edited || c.text == text) ? if_matches(c.tree, text) : nullptr;
  TSTree* fresh = ts_parser_parse_string(p, old, text.data(), static_cast<uint32_t>(text.size()));
  if (!fresh) return plain_lines(text);
  c.tree = wrap(fresh);
  c.text.assign(text);
  c.edited = false;
  return walk_line_spans(fresh, text, classify);
}

LineSpans Highlighter::highlight_editor(Language l, std::string_view text, SyntaxTree& tree,
                                        std::span<const InputEdit> edits) {
  if (!indice(l) || text.size() > std::numeric_limits<uint32_t>::max()) {
    tree.reset();
    return highlight(l, text);
  }
  // The editor's own tree: no other editor's edits or texts ever reach it.
  if (tree.language != l) tree.reset();
  if (!tree.empty() && !edits.empty()) {
    auto& t = tree.for_edit();
    for (const InputEdit& e : edits) {
      const TSInputEdit te = a_ts(e);
      ts_tree_edit(static_cast<TSTree*>(t.get()), &te);
    }
  }
  const TSTree* old = if_matches(tree.shared(), text);
  TSTree* fresh = ts_parser_parse_string(parser_for(l), old, text.data(), static_cast<uint32_t>(text.size()));
  if (!fresh) {
    tree.reset();
    return plain_lines(text);
  }
  tree.set(wrap(fresh), clone);
  tree.language = l;
  return walk_line_spans(fresh, text, classifier(l));
}

void apply_pending_edits(Language l, std::span<const InputEdit> edits) {
  const auto i = indice(l);
  if (!i || edits.empty()) return;
  Cached& c = cache()[*i];
  if (!c.tree) return;
  if (c.tree.use_count() > 1) c.tree = clone(c.tree.get());
  for (const InputEdit& e : edits) {
    const TSInputEdit te = a_ts(e);
    ts_tree_edit(static_cast<TSTree*>(c.tree.get()), &te);
  }
  c.edited = true;
}

void invalidate_tree_cache(Language l) {
  if (const auto i = indice(l)) cache()[*i] = Cached{};
}

void invalidate_tree_cache() {
  invalidate_tree_cache(Language::Rust);
  invalidate_tree_cache(Language::Python);
}

bool parser_in_pool(Language l) {
  const auto i = indice(l);
  return i && pool()[*i] != nullptr;
}

bool tree_in_cache(Language l) {
  const auto i = indice(l);
  return i && cache()[*i].tree != nullptr;
}

}  // namespace quandor_widget_text_editor_core
