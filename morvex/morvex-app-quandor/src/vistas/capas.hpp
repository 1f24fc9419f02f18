#pragma once
// The header line across the top of the window and the layers panel of the document rail, with
// the two small button builders the rails and panels reuse.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "model.hpp"
#include "quandor_compositor/view.hpp"
#include "quandor_theme/theme.hpp"
#include "quandor_widget_button/button.hpp"

namespace morvex::view::capas {

using quandor_compositor::Message;
using quandor_compositor::View;

// The status line: canvas size, layer count, provider, zoom, tool, colour and `estado`.
View header(const quandor_theme::Theme& tema, const morvex_core::Lienzo& lienzo, const std::string& estado,
            const std::string& etiqueta_proveedor, float zoom, model::Herramienta herramienta,
            const std::optional<morvex_core::Color>& color);
// The header's text in the current locale.
std::string texto_header(const morvex_core::Lienzo& lienzo, const std::string& estado,
                         const std::string& etiqueta_proveedor, float zoom, model::Herramienta herramienta,
                         const std::optional<morvex_core::Color>& color);

// A 28 × 28 button showing a glyph; the active flag fills it with the selection colour.
View boton_glifo(const quandor_theme::Theme& tema, std::string_view glifo, std::string tooltip, bool activo,
                 Message mensaje);
// A button in `layout` whose one-line label starts at its left padding, centred vertically
// when the layout centres its items.
View boton_texto_inicio(const std::string& texto, platform::layout::Style layout,
                        const quandor_widget_button::ButtonStyle& estilo, Message mensaje);
// A 34 × 24 text button in the caller's colours.
View mini_btn(std::string_view etiqueta, Message mensaje, const quandor_widget_button::ButtonStyle& paleta);

// The body of the rail's "layers" section: the active layer's bar and one row per layer.
View panel_capas(const quandor_theme::Theme& tema, const model::Model& m);
// The part of a scroll area's content in view, in its content's y, from `desde` to `hasta`.
struct Franja {
  float desde = 0, hasta = 0;
};
// The panel as a scroll area showing `franja` of it draws it: the rows that may be in view (with
// a margin) are built; every other row keeps its place, its box and its entrance's key, with no
// content, so the panel's height, the rows shown and their animations are the whole panel's.
View panel_capas(const quandor_theme::Theme& tema, const model::Model& m, Franja franja);
// The panel as `panel_capas` with no row in view lays it out, for a measure of its height: the
// runs of rows out of view are their boxes alone, whose memos carry neither rows nor a digest
// of them (a measure lays out no memo's content).
View panel_capas_para_medir(const quandor_theme::Theme& tema, const model::Model& m);
// The same panel with every row built in place, its parts as its children and no memo: the
// full path that the memo rows are compared with.
View panel_capas_sin_memos(const quandor_theme::Theme& tema, const model::Model& m);
// The opacity slider and the eleven buttons that act on the active layer.
View barra_capa_activa(const quandor_theme::Theme& tema, const morvex_core::Capa& activa);

// The composite's RGB histogram: 100 % wide, 72 high, bars over the theme's colour 3.
View vista_histograma(const quandor_theme::Theme& tema, const model::Model& m);
// The bars the histogram's painter fills for the box (x, y, w, h), red first, then green,
// then blue; none for an empty histogram or a box without area.
struct BarraHistograma {
  float x0, y0, x1, y1;
  std::uint8_t canal;
};
std::vector<BarraHistograma> barras_histograma(const model::Histograma& h, float x, float y, float w, float alto);

// "normal", "multiplicar", …, "disolver".
std::string_view etiqueta_modo(morvex_core::ModoFusion modo) noexcept;

// What a layer's row says: the name with its marks, and the details shown as its tooltip.
struct TextosFila {
  std::string nombre;
  std::string detalles;
};
TextosFila fila_capa(const morvex_core::Capa& capa);

// A row the panel lists: the layer's index in the stack and its group depth.
struct FilaMostrada {
  std::size_t indice = 0;
  int profundidad = 0;
  bool operator==(const FilaMostrada&) const = default;
};
// The layers the panel lists, top first: every layer but those with a folded group among their
// first 64 ancestors, each with the number of those ancestors that exist. Each layer's depth
// comes from its parent's, so the whole stack costs one pass.
std::vector<FilaMostrada> filas_mostradas(const morvex_core::Lienzo& lienzo,
                                          const std::set<morvex_core::Id>& plegados);
// The same, each layer's parents walked one by one: the full path the pass is compared with.
std::vector<FilaMostrada> filas_mostradas_paso_a_paso(const morvex_core::Lienzo& lienzo,
                                                      const std::set<morvex_core::Id>& plegados);

// What a layer's row shows, apart from the rename field: its content is rebuilt from this alone.
struct DatosFila {
  morvex_core::Id id;
  TextosFila textos;
  bool visible = true, activa = false, con_hijos = false, plegado = false;
  int profundidad = 0;
  model::Imagen miniatura, mascara;
};
// The memo hash of a row's content: every field of `d` over `comunes`, the digest of what all
// rows of one build share (their tooltips and the theme's colours).
std::uint64_t huella_fila(std::uint64_t comunes, const DatosFila& d);

// The key of a row's enter animation: the id's last eight bytes, big-endian.
std::uint64_t clave_fila(const morvex_core::Id& id) noexcept;

}  // namespace morvex::view::capas
