#pragma once
// The quick-open panel drawn from the picker's state on every frame: a header with the
// position or the no-match count, the focused query field and at most nine rows around the
// selection. Its cost depends on the nine rows, never on the number of entries.
#include <filesystem>
#include <span>
#include <utility>

#include "quandor_compositor/view.hpp"
#include "quandor_module_file_picker/file_picker.hpp"
#include "quandor_theme/theme.hpp"
#include "quandor_widget_text_input/view.hpp"

namespace quandor_module_file_picker {

using quandor_compositor::Message;
using quandor_compositor::View;

struct PickerStyle {
  quandor_theme::Theme theme;
  quandor_theme::Color surface, header, selected, selected_text, text;

  // Colours 1, 2, 7, 9 and 10 of the theme, as the editor fills them.
  static PickerStyle from_theme(const quandor_theme::Theme& t);
};

// The header's text for the state (also what the panel shows).
std::string header_text(const PickerState& state, std::size_t entry_count);
// A row's label: the file name ("?" when absent or not UTF-8), and after four spaces the
// directory part of the path relative to the root when there is one.
std::string row_label(const std::filesystem::path& root, const std::filesystem::path& path);
// The query field's palette from the style's theme.
quandor_widget_text_input::TextInputPalette query_palette(const quandor_theme::Theme& t);

using PickerWrap = quandor_compositor::Shared<Message(PickerMsg)>;
View view_core(const PickerState& state, std::span<const std::filesystem::path> entries,
               const std::filesystem::path& root, const PickerStyle& style, PickerWrap wrap);

// `wrap` turns a picker message into the application's (the editor's `Msg::Picker`).
template <class F>
View view(const PickerState& state, std::span<const std::filesystem::path> entries,
          const std::filesystem::path& root, const PickerStyle& style, F wrap) {
  return view_core(state, entries, root, style, quandor_compositor::share<Message(PickerMsg)>(std::move(wrap)));
}

}  // namespace quandor_module_file_picker
