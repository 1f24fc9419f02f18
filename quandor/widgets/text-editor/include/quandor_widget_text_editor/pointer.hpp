#pragma once
// Pointer presses (with click counting), drags and input-method compositions on an editor
// state. Instants are monotonic nanoseconds (platform::sys::monotonic_ns).
#include <cstddef>
#include <cstdint>

#include "quandor_entrada/entrada.hpp"
#include "quandor_widget_text_editor/state.hpp"

namespace quandor_widget_text_editor {

inline constexpr std::uint64_t kClickWindowNs = 450'000'000;

void register_click_at(EditorState& s, std::size_t line, std::size_t col, std::uint64_t now_ns);
void register_click(EditorState& s, std::size_t line, std::size_t col);
void click_en_at(EditorState& s, const Viewport& v, float x, float y, std::uint64_t now_ns);
void click_en(EditorState& s, const Viewport& v, float x, float y);
void arrastrar_a(EditorState& s, const Viewport& v, float x, float y);
// (x, y) is the drag's press point in view pixels; (dx, dy) adds to the movement so far.
void pointer_drag(EditorState& s, const EditorMetrics& m, float x, float y, float dx, float dy);
void select_word_at(EditorState& s, std::size_t line, std::size_t col);
void select_paragraph_at(EditorState& s, std::size_t line, std::size_t col);
KeyOutcome apply_ime_event(EditorState& s, const quandor_entrada::ImeEvent& ev);

}  // namespace quandor_widget_text_editor
