#include "quandor_module_file_picker/view.hpp"

#include <algorithm>
#include <string>

#include "platform/unicode.hpp"
#include "quandor_icons/paint.hpp"

namespace quandor_module_file_picker {

namespace {

namespace fs = std::filesystem;
namespace ly = platform::layout;
using quandor_icons::to_scene;

ly::Sides<ly::Length> pad(float l, float r, float t, float b) {
  return {ly::Length::px(l), ly::Length::px(r), ly::Length::px(t), ly::Length::px(b)};
}

constexpr std::size_t kRows = 9;

}  // namespace

PickerMsg PickerMsg::clone() const {
  if (v.valueless_by_exception()) return {};
  return PickerMsg{v};  // every case holds values only: a copy is deep
}

std::uint8_t PickerMsg::tag() const {
  return v.valueless_by_exception() ? 255 : static_cast<std::uint8_t>(v.index());
}

PickerStyle PickerStyle::from_theme(const quandor_theme::Theme& t) {
  return {t, t.slot(1), t.slot(2), t.slot(7), t.slot(9), t.slot(10)};
}

quandor_widget_text_input::TextInputPalette query_palette(const quandor_theme::Theme& t) {
  quandor_widget_text_input::TextInputPalette p;
  p.fondo = to_scene(t.slot(3));
  p.fondo_foco = to_scene(t.slot(4));
  p.borde = to_scene(t.slot(13));
  p.borde_foco = to_scene(t.slot(14));
  p.texto = to_scene(t.slot(9));
  p.placeholder = to_scene(t.slot(11));
  p.color_caret = to_scene(t.slot(9));
  p.seleccion = to_scene(t.slot(7));
  p.sombra_desenfoque = 4.0;
  p.sombra_alfa = 44;
  p.sombra_dy = 1.5;
  p.radio = 8.0f;
  p.alto_campo = 34.0f;
  p.mostrar_caret = true;
  p.relieve = true;
  return p;
}

std::string header_text(const PickerState& state, std::size_t entry_count) {
  if (state.filtered.empty())
    return "file picker \xc2\xb7 sin matches \xc2\xb7 " + std::to_string(entry_count) +
           " archivos \xc2\xb7 Esc cierra";
  return "file picker \xc2\xb7 " + std::to_string(std::uint64_t(state.selected) + 1) + " / " +
         std::to_string(state.filtered.size()) +
         " \xc2\xb7 \xe2\x86\x93\xe2\x86\x91 navega \xc2\xb7 Enter abre \xc2\xb7 Esc cierra";
}

std::string row_label(const fs::path& root, const fs::path& path) {
  const std::string raw = path.filename().native();
  const std::string name = raw.empty() || !platform::unicode::valid_utf8(raw) ? "?" : raw;
  const std::string rel = relative_to(root, path);
  if (rel.size() <= name.size() || !rel.ends_with(name)) return name;
  std::string dir = rel.substr(0, rel.size() - name.size());
  while (!dir.empty() && dir.back() == '/') dir.pop_back();
  return name + "    " + dir;
}

View view_core(const PickerState& state, std::span<const fs::path> entries, const fs::path& root,
               const PickerStyle& style, PickerWrap wrap) {
  const auto text = to_scene(style.text), surface = to_scene(style.surface);
  std::vector<View> kids;
  kids.reserve(2 + kRows);

  std::vector<View> h;
  h.push_back(View::new_().text_aligned(header_text(state, entries.size()), 10, text, 0));
  kids.push_back(View::new_()
                     .width(ly::Dimension::percent(100))
                     .height_px(18)
                     .padding(pad(8, 8, 0, 0))
                     .align_items(ly::AlignItems::center)
                     .flex_shrink(0)
                     .background(to_scene(style.header))
                     .children(std::move(h)));

  auto on_event = [wrap](quandor_widget_text_input::TextInputEvent e) {
    return (*wrap)(PickerMsg{PickerMsg::Input{std::move(e)}});
  };
  std::vector<View> q;
  q.push_back(quandor_widget_text_input::build_input(
      state.query, "filtro: nombre o ruta\xe2\x80\xa6", true, query_palette(style.theme),
      quandor_widget_text_input::sink::Events{
          quandor_compositor::share<Message(quandor_widget_text_input::TextInputEvent)>(std::move(on_event))},
      true));
  kids.push_back(View::new_()
                     .width(ly::Dimension::percent(100))
                     .height_px(26)
                     .padding(pad(6, 6, 2, 2))
                     .flex_shrink(0)
                     .background(surface)
                     .children(std::move(q)));

  const std::size_t n = state.filtered.size();
  const std::size_t first = state.selected >= kRows - 1 ? state.selected - (kRows - 1) : 0;
  const std::size_t last = first < n ? std::min(first + kRows, n) : first;
  for (std::size_t p = first; p < last; ++p) {
    const std::size_t i = state.filtered[p];
    if (i >= entries.size()) continue;
    const bool sel = p == state.selected;
    std::vector<View> t;
    t.push_back(View::new_().text_aligned(row_label(root, entries[i]), 11,
                                          sel ? to_scene(style.selected_text) : text, 0));
    kids.push_back(View::new_()
                       .width(ly::Dimension::percent(100))
                       .height_px(20)
                       .flex_shrink(0)
                       .padding(pad(10, 8, 0, 0))
                       .align_items(ly::AlignItems::center)
                       .background(sel ? to_scene(style.selected) : surface)
                       .children(std::move(t)));
  }

  return View::new_()
      .flex_direction(ly::FlexDirection::column)
      .width(ly::Dimension::percent(100))
      .height_px(220)
      .background(surface)
      .flex_shrink(0)
      .children(std::move(kids));
}

}  // namespace quandor_module_file_picker
