/*
 * Holds what a text input keeps between events and frames. Input arrives as a TextInputEvent,
 * through handle_at for a field or handle_area_at for a wrapped area, and changes the editor, the
 * drag fields and the target x, which belong to each copy. Box width, vertical scroll, metrics,
 * activity time and caret animation sit behind shared pointers, so a copied state still writes to
 * the same cells as its source. The width cell starts at 0, which means no wrapping, so a width
 * has to be stored before the row operations see wrapped rows.
 */
#pragma once
// The state of one text field: a single-line editor state, the cells its view shares with
// every copy of the state, and the mapping from pointer x to text column.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "quandor_entrada/entrada.hpp"
#include "quandor_widget_text_editor/keymap.hpp"
#include "quandor_widget_text_editor/pointer.hpp"
#include "quandor_widget_text_editor/state.hpp"

namespace quandor_text {
class Typesetter;
}

namespace quandor_widget_text_input {

using quandor_entrada::ImeEvent;
using quandor_entrada::KeyEvent;
using quandor_widget_text_editor::EditorState;
using quandor_widget_text_editor::core::Clipboard;

struct Metricas {
  std::optional<std::string> familia;
  float tamano = 13, alto_linea = 19, relleno_izq = 8, relleno_der = 6, relleno_sup = 5;

  static Metricas mono(float size);
  static Metricas con_zoom(Metricas m, float zoom);
  friend bool operator==(const Metricas&, const Metricas&) = default;
};

struct CaretAnim {
  float fase = 0, opacidad = 0;
  std::uint64_t from_ms = 0;
};

// A 32-bit float shared between copies, stored as its bits.
class CellF32 {
 public:
  float get() const;
  void set(float v);
 private:
  // Zero bits read as 0.0f, so a cell that was not set yet gives a width or scroll of 0.
  std::atomic<std::uint32_t> bits_{0};
};

// Metricas owns a string and cannot sit in a std::atomic, hence the flag beside it. Reading gives
// a copy, so a computation keeps the same metrics from start to end even if another holder of the
// cell stores new ones.
class CellMetrics {
 public:
  Metricas get() const;
  // False when `m` equals the stored metrics field by field (then nothing is written).
  bool set(const Metricas& m);
 private:
  // Mutable so that the const get can take it too.
  mutable std::atomic_flag lock_ = ATOMIC_FLAG_INIT;
  Metricas m_;
};

namespace evento {
struct KeyInput { KeyEvent key; };
struct Ime { ImeEvent ime; };
struct PointerDown { float x = 0, y = 0; };
// The area handler reads x and y only on the first Drag of a gesture, as its start, and adds dx
// and dy on each one: a start of (10, 5) with dx 3 and then dx 4 ends at (17, 5).
struct Drag { float x = 0, y = 0, dx = 0, dy = 0; };
struct DragEnd {};
struct RightClick { float x = 0, y = 0; };
}  // namespace evento
using TextInputEvent = std::variant<evento::KeyInput, evento::Ime, evento::PointerDown,
                                    evento::Drag, evento::DragEnd, evento::RightClick>;

struct TextInputState {
  EditorState editor;
  // Width of the whole box with its paddings; area code takes them off through available_width.
  std::shared_ptr<CellF32> ancho_caja = std::make_shared<CellF32>();
  std::shared_ptr<CellF32> scroll_vertical = std::make_shared<CellF32>();
  std::shared_ptr<CellMetrics> metrics_ = std::make_shared<CellMetrics>();
  std::shared_ptr<std::atomic<std::uint64_t>> actividad = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::shared_ptr<CaretAnim> anim_caret = std::make_shared<CaretAnim>();
  // Distance from a row's left text edge that a run of Up and Down moves aims at. Empty means the
  // next such move measures it from the caret; other keys, IME input and caret placement in an
  // area clear it.
  std::optional<float> x_objetivo;
  std::pair<float, float> punto_arrastre{0.0f, 0.0f};
  bool enmascarado = false;
  // False until the first Drag of a gesture has set its start point; a press or a DragEnd in the
  // area clears it.
  bool arrastrando = false;

  TextInputState();
  static TextInputState multiline();
  static TextInputState masked();

  std::string text() const { return editor.text(); }
  void set_text(std::string_view t) { editor.set_text(t); }
  void clear() { set_text(""); }
  bool is_empty() const { return editor.is_empty(); }
  void push_str(std::string_view t);
  std::optional<char32_t> pop();
  void insertar(std::string_view t);
  bool borrar_seleccion();
  void select_all() { editor.select_all(); }
  std::string display_text() const;

  bool apply_key(const KeyEvent& k);
  bool apply_key_with_clipboard(const KeyEvent& k, Clipboard& cb);
  bool apply_ime(const ImeEvent& e);
  bool handle(TextInputEvent ev, Clipboard& cb);
  bool handle_at(TextInputEvent ev, Clipboard& cb, std::uint64_t now_ns);
  std::size_t col_at_x(float x) const;
  float scroll_x(std::string_view displayed) const;
  void pointer_click(float x);
  void pointer_click_at(float x, std::uint64_t now_ns);
  void pointer_drag(float x);

  // ---- multi-line area (area.hpp): rows of the buffer's lines wrapped to the content box ----
  void fijar_ancho_caja(float w);
  float ancho_caracter() const;
  quandor_widget_text_editor::core::Pos line_col_at(float x, float y) const;
  void set_caret_2d(float x, float y);
  void extend_sel_2d(float x, float y);
  void place_caret_2d(float x, float y);
  void place_caret_2d_at(float x, float y, std::uint64_t now_ns);
  bool handle_area(TextInputEvent ev, Clipboard& cb);
  // Of all the events, only PointerDown uses now_ns, to register the click; passing it in lets a
  // caller fix the time between clicks.
  bool handle_area_at(TextInputEvent ev, Clipboard& cb, std::uint64_t now_ns);
  std::size_t vrow_del_caret() const;
  bool en_primer_renglon_visual() const;
  bool en_ultimo_renglon_visual() const;
  std::size_t renglones_visuales() const;
  // Counts the rows another text would take at this state's width and metrics, leaving the editor
  // untouched.
  std::size_t renglones_visuales_de(std::string_view t) const;
  // (chars of the row, columns that fit).
  std::pair<std::size_t, std::size_t> avance_en_renglon() const;
  bool move_vertical_visual(int direction, bool select);
  bool move_horizontal_visual(bool to_end, bool select);

  Metricas metricas() const { return metrics_->get(); }
  // The result that tells whether anything changed is dropped, and the new metrics reach all
  // copies that share the cell.
  void set_metricas(const Metricas& m) { metrics_->set(m); }
  void aplicar_metricas(const Metricas& m) { metrics_->set(m); }
  void marcar_actividad(std::uint64_t ms) { actividad->store(ms, std::memory_order_relaxed); }
  std::uint64_t actividad_ms() const { return actividad->load(std::memory_order_relaxed); }
};

float medir_crudo(std::string_view text, const Metricas& m);
float ancho_con_ts(quandor_text::Typesetter& ts, std::string_view text);
float prefix_width_m(std::string_view text, std::size_t k, const Metricas& m);
float prefix_width(std::string_view text, std::size_t k);
std::size_t col_from_x_pad_m(std::string_view text, float x, float padding, const Metricas& m);
float float_target(bool focused, const TextInputState& s);

}  // namespace quandor_widget_text_input
