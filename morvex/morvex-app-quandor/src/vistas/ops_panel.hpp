#pragma once
// The operations panel shown in the tool rail's drawer: the open tooth's sections in an
// accordion inside a scroll area as high as the window leaves it, and the row builders every
// section uses.
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model.hpp"
#include "msg.hpp"
#include "quandor_compositor/view.hpp"
#include "quandor_icons/icons.hpp"
#include "quandor_theme/theme.hpp"

namespace morvex::view::ops_panel {

using quandor_compositor::View;
using quandor_icons::Icon;

// Visible height of both drawers' scroll areas, also the viewport of their offset clamps: the
// window's height (as the menus and toasts take it) less what stands above and around the area,
// the menu titles (30), the header line (28), the drawer's title strip (40) and the drawer
// frame's padding (4 + 4). 614 in the 1180 × 720 window a window opens at; never negative.
inline constexpr float kSobreElDesplazable = 30.0f + 28.0f + 40.0f + 4.0f + 4.0f;
float alto_visible();

View panel_diente(const quandor_theme::Theme& tema, const model::Model& m, model::Diente d);
// The body of one section; an index past the tooth's sections gives an empty body.
View seccion_view(const quandor_theme::Theme& tema, const model::Model& m, model::Diente d, std::size_t seccion);
// The height of the tooth's accordion at the drawer's width less its padding (at least 1 px).
float alto_del_panel(const model::Model& m, model::Diente d);
// The height the scroll clamp uses: the one the last frame's panel measured while that frame
// showed the same tooth with the same open sections at the same width, else measured now.
// Until the next frame only the content's own changes (a tool switch that adds a row, a new
// histogram) can differ, and the panel clamps the offset again when it shows it.
float alto_para_desplazar(const model::Model& m, model::Diente d);

// 30 × 30 icon button; the label is its tooltip. A disabled button drops its message.
View boton(const quandor_theme::Theme& tema, Icon icono, std::string etiqueta, bool activo, bool habilitado,
           model::Msg mensaje);
View boton(const quandor_theme::Theme& tema, Icon icono, std::string_view etiqueta, bool habilitado,
           model::Msg mensaje);
// An icon tile and one mini button per step; the steps stay clickable when not enabled.
View fila_pasos(const quandor_theme::Theme& tema, Icon icono, std::string_view etiqueta,
                std::vector<std::pair<std::string, model::Msg>> pasos, bool habilitado);
View envolver_fila(View v);
View nota(const quandor_theme::Theme& tema, std::string_view texto);
// A full-width text button in the panel's palette.
View boton_texto(const quandor_theme::Theme& tema, std::string etiqueta, model::Msg mensaje);
// One button per tool of the tooth, in the rail's tool order, tooltips "label · key".
View herramientas_de(const quandor_theme::Theme& tema, const model::Model& m, model::Diente d);

// The building blocks the sections share.
View fila_botones(std::vector<View> botones);
View cuerpo_seccion(std::vector<View> filas);

// What the two drawers' frames share (this panel and the document rail's accordion).
// The built-in "Dark" theme the height measurements build with: colours do not change a height.
const quandor_theme::Theme& tema_oscuro();
// An accordion of the titled sections, several open at once; the body of an open section is
// `cuerpo(i)`, a closed one holds an empty view (its controls are never built).
View acordeon(const quandor_theme::Theme& tema, const std::vector<std::string>& titulos,
              const std::vector<std::size_t>& abiertas, const std::function<View(std::size_t)>& cuerpo,
              std::function<quandor_compositor::Message(std::size_t)> al_alternar);
// `contenido`, `alto` high, in the drawer's scroll area of `alto_visible()` at the stored
// offset clamped to the content.
View desplazable(float desplazamiento, float alto, View contenido,
                 std::function<quandor_compositor::Message(float)> al_desplazar);

// The sections of each tooth (one file per tooth); an unknown index gives an empty body.
View secciones_lienzo(const quandor_theme::Theme& tema, const model::Model& m, std::size_t seccion);
View secciones_ajustes(const quandor_theme::Theme& tema, const model::Model& m, std::size_t seccion);
View secciones_seleccion(const quandor_theme::Theme& tema, const model::Model& m, std::size_t seccion);
View secciones_pintura(const quandor_theme::Theme& tema, const model::Model& m, std::size_t seccion);
// The selection tooth's mask section: the six mask buttons and the mask-value slider.
View mascara(const quandor_theme::Theme& tema, const model::Model& m);
View secciones_formas(const quandor_theme::Theme& tema, const model::Model& m, std::size_t seccion);
View secciones_locales(const quandor_theme::Theme& tema, const model::Model& m, std::size_t seccion);
View secciones_ia(const quandor_theme::Theme& tema, const model::Model& m, std::size_t seccion);
View secciones_salida(const quandor_theme::Theme& tema, const model::Model& m, std::size_t seccion);

}  // namespace morvex::view::ops_panel
