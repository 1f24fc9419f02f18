#include <algorithm>

#include "quandor_icons/paint.hpp"
#include "quandor_widget_accordion/accordion.hpp"

namespace quandor_widget_accordion {
namespace {

namespace lay = platform::layout;
using quandor_icons::to_scene;

constexpr std::uint8_t kCursorPointer = 1;

View cabecera(Seccion& s, std::size_t i, bool open, const AccordionPalette& p, const AccordionSpec& spec) {
  const auto texto = to_scene(!s.habilitada ? p.title_disabled : open ? p.title_open : p.title_closed);
  std::vector<View> kids;
  kids.push_back(View::new_()
                     .width_px(18)
                     .align_items(lay::AlignItems::center)
                     .justify_content(lay::JustifyContent::center)
                     .flex_shrink(0)
                     .text(open ? "\u25BE" : "\u25B8", 11, texto));
  if (s.icono) {
    std::vector<View> one;
    one.push_back(std::move(*s.icono));
    View box = View::new_()
                    .width_px(18)
                    .height_px(18)
                    .align_items(lay::AlignItems::center)
                    .justify_content(lay::JustifyContent::center)
                    .flex_shrink(0)
                    .children(std::move(one));
    box.style.margin.right = lay::Dimension::px(6);
    kids.push_back(std::move(box));
  }
  kids.push_back(View::new_()
                     .text_aligned(s.titulo, 12.5f, texto, 0)
                     .ellipsis(1)
                     .flex_grow(1)
                     .flex_basis(lay::Dimension::px(0))
                     .min_width(lay::Dimension::px(0)));
  if (s.insignia) {
    View v = View::new_().text(*s.insignia, 10.5f, to_scene(p.secondary)).flex_shrink(0);
    v.style.padding.left = lay::Length::px(6);
    kids.push_back(std::move(v));
  }
  if (s.resumen && !open) {
    View v = View::new_().text_aligned(*s.resumen, 11, to_scene(p.secondary), 2).ellipsis(1).flex_shrink(0);
    v.style.padding.left = lay::Length::px(8);
    kids.push_back(std::move(v));
  }
  if (s.accesorio) kids.push_back(std::move(*s.accesorio));

  View h = View::new_()
               .width(lay::Dimension::percent(100))
               .height_px(34)
               .align_items(lay::AlignItems::center)
               .flex_shrink(0)
               .background(to_scene(open ? p.header_open : p.header_closed))
               .children(std::move(kids))
               .role(quandor_compositor::Role::Button)
               .aria_label(s.titulo)
               .aria_expanded(open);
  h.style.padding.left = lay::Length::px(8);
  h.style.padding.right = lay::Length::px(10);
  if (s.ayuda) h = std::move(h).tooltip(*s.ayuda);
  if (s.habilitada) {
    h = std::move(h).hover_background(to_scene(p.header_hover)).cursor(kCursorPointer);
    if (spec.on_toggle) h = std::move(h).on_click(spec.on_toggle(i));
  } else {
    h = std::move(h).aria_disabled(true);
  }
  if (s.al_soltar) {
    h.raro().on_drop = s.al_soltar;
    h = std::move(h).drop_hover_fill(to_scene(p.header_hover));
    if (s.al_sobrevolar) h = std::move(h).on_drop_hover(std::move(s.al_sobrevolar));
  }
  return h;
}

}  // namespace

Seccion Seccion::new_(std::string titulo, std::move_only_function<View()> contenido) {
  Seccion s;
  s.titulo = std::move(titulo);
  s.contenido = std::move(contenido);
  return s;
}

View accordion_view(AccordionSpec spec) {
  const AccordionPalette& p = spec.palette;
  std::vector<View> kids;
  for (std::size_t i = 0; i < spec.secciones.size(); ++i) {
    Seccion& s = spec.secciones[i];
    const bool open = std::find(spec.abiertas.begin(), spec.abiertas.end(), i) != spec.abiertas.end();
    kids.push_back(cabecera(s, i, open, p, spec));
    if (!open || !s.contenido) continue;
    std::vector<View> body;
    body.push_back(s.contenido());
    View b = View::new_()
                 .width(lay::Dimension::percent(100))
                 .background(to_scene(p.body))
                 .border(1, to_scene(p.border))
                 .children(std::move(body));
    b.style.padding = {lay::Length::px(10), lay::Length::px(10), lay::Length::px(8), lay::Length::px(10)};
    kids.push_back(std::move(b));
  }
  View col = View::new_()
                 .flex_direction(lay::FlexDirection::column)
                 .width(lay::Dimension::percent(100))
                 .children(std::move(kids));
  col.style.gap.height = lay::Length::px(2);
  return col;
}

}  // namespace quandor_widget_accordion
