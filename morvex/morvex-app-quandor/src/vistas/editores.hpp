#pragma once
// The editors of adjustment data shown in the operations panel: the curves editor of the
// active curves layer and the parameter sliders of the active adjustment, derived or filter
// layer. Both answer none when the active layer has nothing of theirs, so the section that
// hosts them shows its own note.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "model.hpp"
#include "platform/geometry.hpp"
#include "platform/scene.hpp"
#include "quandor_compositor/view.hpp"
#include "quandor_theme/theme.hpp"
#include "quandor_widget_slider/slider.hpp"

namespace morvex::view::capas {

using quandor_compositor::View;

// The palette of the panels' sliders: track, fill, hover, label and value in the theme's
// colours 5, 15, 6, 10 and 9, rows 28 high with a 24-px track, radius 5; the label, value and
// track boxes as wide as given.
quandor_widget_slider::SliderPalette paleta_slider(const quandor_theme::Theme& tema, float ancho_etiqueta,
                                                   float ancho_valor, float ancho_pista);

// The editor's height.
inline constexpr float kAltoEditorCurva = 170.0f;

// What the curves editor paints into the box (x, y, w, h), in painting order: the bars of the
// summed histogram, the grid, the diagonal, the outline, the curve's 256 points and one
// square per control point. Nothing at all when w or h is not above 1.
struct Segmento {
  platform::geometry::Point a, b;
};
struct CuadroPunto {
  platform::geometry::Rect caja;
  platform::scene::Color relleno;
};
struct DibujoCurva {
  std::vector<platform::geometry::Rect> barras;
  std::vector<Segmento> rejilla;
  std::optional<Segmento> diagonal;
  std::optional<platform::geometry::Rect> borde;
  std::vector<platform::geometry::Point> curva;
  std::vector<CuadroPunto> puntos;
};
// `sumas` holds each bin's red + green + blue count (none without a histogram); `agarrado` the
// index of the control point being dragged.
DibujoCurva dibujo_curva(const std::optional<std::array<std::uint64_t, 256>>& sumas,
                         const std::array<std::uint8_t, 256>& lut, std::span<const morvex_core::PuntoCurva> puntos,
                         std::optional<std::size_t> agarrado, float x, float y, float w, float h);

// None unless the active layer is a curves layer; else the editor (170 high, pressed and
// dragged) and a row holding the "↺ reset curva" button.
std::optional<std::vector<View>> vista_editor_curva(const quandor_theme::Theme& tema, const model::Model& m);

// One slider per numeric parameter of the active layer, in display order; none when the
// active layer has none (or no layer is active). Each slider reports the travel of each drag
// step, which the parameter's message adds to the value.
std::optional<std::vector<View>> sliders_parametros_capa(const quandor_theme::Theme& tema, const model::Model& m);
// The sliders of a filter's fields, primitive by primitive; labelled "n · field" when the filter
// has more than one primitive. None when no primitive has an editable field.
std::optional<std::vector<View>> sliders_de_filtro(const quandor_theme::Theme& tema, const model::Id& capa,
                                                   const morvex_core::filtro::Filtro& filtro);

}  // namespace morvex::view::capas
