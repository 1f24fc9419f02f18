#pragma once
// The model of one editable text: buffer, cursors, undo, options, folds, wrap map, scroll,
// guard lines, diagnostics, queued syntax-tree edits and the highlight cache; the machinery
// that runs one editing operation or one move at every cursor.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quandor_widget_text_editor/geometria.hpp"
#include "quandor_widget_text_editor_core/buffer.hpp"
#include "quandor_widget_text_editor_core/cursor.hpp"
#include "quandor_widget_text_editor_core/find.hpp"
#include "quandor_widget_text_editor_core/highlight.hpp"
#include "quandor_widget_text_editor_core/ops.hpp"
#include "quandor_widget_text_editor_core/plegado.hpp"
#include "quandor_widget_text_editor_core/undo.hpp"

namespace quandor_widget_text_editor {

namespace core = quandor_widget_text_editor_core;
using core::Buffer;
using core::Cursor;
using core::EditDelta;
using core::InputEdit;
using core::Language;
using core::LineSpans;
using core::Plegable;
using core::Span;
using core::UndoStack;

struct EditorOptions {
  const char* comment_prefix = "//";
  std::size_t indent_width = 2;
  std::size_t page_lines = 12;
  bool use_spaces = true;
  bool single_line = false;
  bool auto_pairs = true;
};

struct Preedit {
  std::string text;
  std::optional<std::pair<std::size_t, std::size_t>> cursor;
};

struct HighlightCache {
  std::shared_ptr<const LineSpans> spans;  // one list per buffer line, shared by every hit
  std::size_t revision = 0;
  Language language = Language::Text;
};

struct Diagnostic {
  std::string message;
  std::optional<std::string> detail;
  std::size_t a = 0, b = 0, c = 0, d = 0;
  std::uint8_t kind = 0;
};

struct FitKey {
  std::size_t columnas = 0, revision = 0, lineas = 0, checksum = 0;
  friend bool operator==(const FitKey&, const FitKey&) = default;
};

struct Arrastre {
  float x = 0, y = 0, dx = 0, dy = 0;
};

enum class KeyOutcome : std::uint8_t { Changed = 0, Handled = 1, Ignored = 2 };

[[noreturn]] void cell_borrowed_twice();

// Single-threaded interior mutability: a second borrow while one is held stops the program.
template <typename T>
class Celda {
 public:
  Celda() = default;
  explicit Celda(T v) : value_(std::move(v)) {}
  Celda(const Celda& o) : value_(o.value_) {}
  Celda& operator=(const Celda& o) {
    value_ = o.value_;
    return *this;
  }
  class Borrow {
   public:
    explicit Borrow(const Celda& c) : c_(c) { c_.borrowed_ = true; }
    ~Borrow() { c_.borrowed_ = false; }
    Borrow(const Borrow&) = delete;
    Borrow& operator=(const Borrow&) = delete;
    T& operator*() const { return c_.value_; }
    T* operator->() const { return &c_.value_; }
   private:
    const Celda& c_;
  };
  Borrow borrow() const {
    if (borrowed_) already_borrowed();
    return Borrow(*this);
  }
 private:
  [[noreturn]] static void already_borrowed() { cell_borrowed_twice(); }
  mutable T value_{};
  mutable bool borrowed_ = false;
};

using Operacion = std::function<std::optional<EditDelta>(Buffer&, Cursor&)>;
using Motion = std::function<void(Cursor&, const Buffer&)>;

struct EditorState {
  Buffer buffer;
  Cursor cursor;
  std::vector<Cursor> extra_cursors;
  std::vector<Diagnostic> diagnostics;
  EditorOptions options;
  std::vector<std::size_t> guard_lines;
  UndoStack undo;
  std::optional<Preedit> preedit;
  std::vector<std::size_t> pliegues;
  std::size_t fila_superior = 0;
  std::vector<std::size_t> pisos;
  std::shared_ptr<const MapaAjuste> ajuste;
  std::optional<FitKey> clave_ajuste;
  std::size_t revision = 0;
  Celda<std::vector<InputEdit>> pending_edits;
  Celda<std::optional<HighlightCache>> highlight_cache;
  Celda<core::SyntaxTree> arbol;  // this editor's own syntax tree (never another editor's)
  std::optional<std::pair<std::uint64_t, core::Pos>> last_click;
  std::optional<Arrastre> drag;
  float desfase_y = 0.0f;
  float desfase_x = 0.0f;
  std::uint32_t click_count = 0;
  bool ajuste_activo = false;

  EditorState() = default;
  static EditorState with_options(EditorOptions o);

  // ---- accessors and plain commands -------------------------------------------------
  std::string text() const { return buffer.text(); }
  void set_text(std::string_view text);
  bool is_empty() const { return buffer.is_empty(); }
  std::size_t line_count() const { return buffer.len_lines(); }
  std::optional<std::string> selected_text() const;
  bool has_selection() const { return cursor.has_selection(); }
  void select_all();
  std::vector<const Cursor*> all_cursors() const;
  void set_caret_at(std::size_t line, std::size_t col);
  void extend_selection_to(std::size_t line, std::size_t col);
  void add_cursor_at(std::size_t line, std::size_t col);
  void dedupe_cursors();
  void registrar_edicion(const EditDelta& d);
  bool apply_edit_all(const Operacion& op);
  void apply_move_all(const Motion& mv);
  void apply_edit_all_co(std::string_view text, bool coalesce);
  void insert_pair(char32_t open, char32_t close);
  // Queues the syntax-tree edit of a delta already applied to the buffer.
  void enqueue_edit(const EditDelta& d);
  // Undo and redo on the primary cursor, queuing the edits they make; false when empty.
  bool deshacer();
  bool rehacer();

  // ---- geometry -------------------------------------------------------------------
  Disposicion disposicion(const EditorMetrics& m) const;
  void preparar_ajuste(float width, const EditorMetrics& m);
  void set_ajuste(bool on);
  bool alternar_ajuste();

  // ---- viewport -------------------------------------------------------------------
  core::Pos pos_en(const Viewport& v, float x, float y) const;
  void desplazar_px(const Viewport& v, float dy);
  void asegurar_caret_visible(const Viewport& v);
  void scroll_by(std::int32_t n);
  void ensure_caret_visible(std::size_t n);
  void revelar(std::size_t line);
  void revelar_caret();
  void rescatar_caret();
  bool mover_renglones(std::int64_t n, bool select);
  bool borde_de_renglon(bool start, bool select);

  // ---- folding, guards, diagnostics, highlighting, replace ----------------------------
  std::vector<Plegable> plegables() const;
  std::optional<Plegable> plegable_en_linea(std::size_t line) const;
  bool hay_plegable_en(std::size_t line) const;
  bool esta_plegado(std::size_t line) const;
  bool alternar_pliegue(std::size_t line);
  void plegar_todo();
  std::vector<TramoPlegado> tramos_plegados() const;
  std::vector<std::size_t> lineas_pegajosas(std::size_t line, std::size_t n) const;
  std::optional<std::string> linea_o_nada(std::size_t line) const;
  void set_guard_lines(std::vector<std::size_t> lines);
  bool is_guard_line(std::size_t line) const;
  void snap_off_guards(std::int32_t direction);
  void set_diagnostics(std::vector<Diagnostic> d) { diagnostics = std::move(d); }
  std::shared_ptr<const LineSpans> highlighted_spans(Language l) const;
  bool reemplazar_siguiente(const core::SearchQuery& q, std::string_view replacement);
  std::size_t reemplazar_todo(const core::SearchQuery& q, std::string_view replacement);

 private:
  bool run_all(const Operacion& op, bool coalesce);
  core::Lines lineas() const;
};

void snap_cursor_off_guard(Cursor& c, const Buffer& b, const std::vector<std::size_t>& guards,
                           std::int32_t direction);
// The syntax-tree edit of a delta applied at char offset `at`, computed on the text after it.
InputEdit compute_input_edit(const Buffer& after, std::size_t at, std::string_view removed,
                             std::string_view inserted);
// Highlighter lines (split at LF) re-split at the buffer's other breaks, columns rebased.
LineSpans por_lineas_del_buffer(const LineSpans& lf_lines, const Buffer& b);

}  // namespace quandor_widget_text_editor
