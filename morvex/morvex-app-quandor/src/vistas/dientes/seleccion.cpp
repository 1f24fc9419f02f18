// The selection tooth: the selection tools and the wand's mode, the selection's own commands
// with the nudges, the clipboard, the selected pixels and the active layer's mask.
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "ops/pintura/pintura.hpp"
#include "platform/numeric.hpp"
#include "quandor_widget_slider/slider.hpp"
#include "vandu_localize/vandu_localize.hpp"
#include "vistas/editores.hpp"
#include "vistas/ops_panel.hpp"

namespace morvex::view::ops_panel {

namespace {

namespace msg = model::msg;
using model::Diente;
using model::Herramienta;
using vandu_localize::t;
using vandu_localize::t_args;

// The tools come first, then a second row that depends on the tool in hand: the wand's mode
// button, or an empty view.
View herramientas(const quandor_theme::Theme& tema, const model::Model& m) {
  std::vector<View> filas;
  filas.push_back(herramientas_de(tema, m, Diente::Seleccion));
  if (m.herramienta == Herramienta::Varita) {
    const bool contigua = m.varita_contigua;
    std::vector<View> b;
    // Icon and label name the mode in force now, not the one a press would switch to.
    b.push_back(boton(tema, contigua ? Icon::segment : Icon::grid,
                      t(contigua ? "morvex-wand-contiguous" : "morvex-wand-global"), true, true,
                      msg::AlternarVaritaContigua{}));
    filas.push_back(fila_botones(std::move(b)));
  } else {
    // Keeps the body at two children whichever tool is held.
    filas.push_back(View::new_());
  }
  return cuerpo_seccion(std::move(filas));
}

// Selecting all needs no selection to start from; clearing, resizing and nudging take hay as their
// flag.
View la_seleccion(const quandor_theme::Theme& tema, const model::Model& m) {
  const bool hay = m.seleccion.has_value();
  std::vector<View> todo;
  todo.push_back(boton(tema, Icon::select_all,
                       t_args("morvex-select-all",
                              {{"w", std::to_string(m.lienzo.ancho)}, {"h", std::to_string(m.lienzo.alto)}}),
                       true, msg::SeleccionarTodo{}));
  todo.push_back(boton(tema, Icon::x, t("morvex-clear-selection"), hay, msg::Deseleccionar{}));

  std::vector<std::pair<std::string, model::Msg>> pasos;
  // The sign gives the direction: negative shrinks the selection, positive grows it.
  pasos.emplace_back("−1", msg::ExpandirSeleccion{-1});
  pasos.emplace_back("+1", msg::ExpandirSeleccion{1});
  pasos.emplace_back("+10", msg::ExpandirSeleccion{10});

  // One nudge button. dx and dy go unchanged into MoverSeleccion, with y growing downward, so up
  // is (0, -1).
  struct Empujon {
    Icon icono;
    // A text key, not the text: it is translated when the button is built, so the table can be
    // constexpr and the label still follows the locale.
    const char* id;
    std::int32_t dx, dy;
  };
  static constexpr Empujon kEmpujones[] = {
      {Icon::chevron_left, "morvex-move-left", -1, 0},
      {Icon::chevron_up, "morvex-move-up", 0, -1},
      {Icon::chevron_down, "morvex-move-down", 0, 1},
      {Icon::chevron_right, "morvex-move-right", 1, 0},
  };
  std::vector<View> empujones;
  empujones.reserve(std::size(kEmpujones));
  for (const Empujon& e : kEmpujones)
    empujones.push_back(boton(tema, e.icono, t(e.id), hay, msg::MoverSeleccion{e.dx, e.dy}));

  std::vector<View> filas;
  filas.push_back(fila_botones(std::move(todo)));
  filas.push_back(fila_pasos(tema, Icon::expand, t("morvex-grow-shrink"), std::move(pasos), hay));
  filas.push_back(nota(tema, "mover su contenido · ←↑↓→ (Shift = 10 px)"));
  filas.push_back(fila_botones(std::move(empujones)));
  return cuerpo_seccion(std::move(filas));
}

// Copy, cut and duplicate depend on the selection, but paste depends only on the clipboard, so it
// can be offered with nothing selected.
View portapapeles(const quandor_theme::Theme& tema, const model::Model& m) {
  const bool hay = m.seleccion.has_value();
  const auto& p = m.portapapeles;
  std::vector<View> b;
  b.reserve(4);
  b.push_back(boton(tema, Icon::copy, t("morvex-copy"), hay, msg::Copiar{}));
  b.push_back(boton(tema, Icon::scissors, t("morvex-cut"), hay, msg::Cortar{}));
  // The size is read through p only on the branch where the clipboard holds something; the empty
  // one has a label of its own.
  b.push_back(boton(tema, Icon::paste,
                    p ? t_args("morvex-paste", {{"w", std::to_string(p->ancho)}, {"h", std::to_string(p->alto)}})
                      : t("morvex-paste-empty"),
                    p.has_value(), msg::Pegar{}));
  b.push_back(boton(tema, Icon::duplicate, t("morvex-dup-to-layer"), hay, msg::SeleccionACapa{}));
  std::vector<View> filas;
  filas.push_back(fila_botones(std::move(b)));
  return cuerpo_seccion(std::move(filas));
}

// The fill label names the active colour, so it is made anew from the model on each build.
View pixeles(const quandor_theme::Theme& tema, const model::Model& m) {
  const bool hay = m.seleccion.has_value();
  std::vector<View> b;
  b.push_back(boton(tema, Icon::trash, t("morvex-delete-pixels"), hay, msg::LimpiarSeleccion{}));
  b.push_back(boton(tema, Icon::bucket,
                    t_args("morvex-fill-sel", {{"color", ops::pintura::etiqueta_color_activo(m.color)}}), hay,
                    msg::RellenarSeleccion{}));
  std::vector<View> filas;
  filas.push_back(fila_botones(std::move(b)));
  return cuerpo_seccion(std::move(filas));
}

// What the mask-value slider keeps during one drag: the amount travelled since the press and
// the whole units already sent, so each step sends only the change of the rounded amount.
struct Recorrido {
  // Unrounded sum in value units, which keeps the fractions that have not yet amounted to a whole
  // unit.
  float acumulado = 0.0f;
  // The rounded sum at the last step. It is 64 bits wide so that subtracting it from the new one
  // cannot overflow.
  std::int64_t enviado = 0;
};

// Wraps a drag handler so that the end of the drag clears the shared Recorrido; the phase, the
// travel and the resulting message pass through unchanged. A missing inner handler yields an empty
// message, but the reset still happens.
quandor_compositor::DragHandler soltar_reinicia(quandor_compositor::DragHandler interno,
                                                std::shared_ptr<Recorrido> r) {
  using quandor_compositor::DragPhase;
  return quandor_compositor::share<quandor_compositor::Message(DragPhase, float, float)>(
      [interno = std::move(interno), r = std::move(r)](DragPhase fase, float dx, float dy) {
        // The inner handler runs before the reset. If it reports travel on the End phase, that
        // travel must be measured against this drag's totals; clearing first would count it from
        // zero and leave a remainder for the next drag.
        quandor_compositor::Message k = interno ? (*interno)(fase, dx, dy) : quandor_compositor::Message{};
        if (fase == DragPhase::End) *r = Recorrido{};
        return k;
      });
}

// Walks the whole view tree, because the draggable node may sit at some depth inside the slider.
// Nodes without a drag handler are left alone, and the wrapped ones share the same r.
void reemplazar_arrastre(View& v, const std::shared_ptr<Recorrido>& r) {
  if (v.rare && v.rare->draggable) v.rare->draggable = soltar_reinicia(std::move(v.rare->draggable), r);
  for (View& k : v.kids) reemplazar_arrastre(k, r);
}

// Turns the slider's fractional travel into whole ValorMascara changes. Three steps of 0.4 bring
// the sum to 0.4, 0.8 and 1.2, which round to 0, 1 and 1, so the messages carry 0, 1 and 0. The
// value callback and the drag wrappers share one Recorrido, which lives as long as they do.
View deslizador_valor(const quandor_theme::Theme& tema, const model::Model& m) {
  auto r = std::make_shared<Recorrido>();
  // The slider hands each step's travel in value units; the arm adds whole units, so the
  // fraction is carried here and a slow drag still moves.
  View s = quandor_widget_slider::slider_view(
      "pincel → " + std::to_string(m.valor_mascara), float(m.valor_mascara), 0.0f, 255.0f,
      capas::paleta_slider(tema, 80, 50, 140),
      [r](float cambio) {
        // A NaN or infinity would stay in the sum and spoil the later steps of the drag, so such a
        // step adds nothing.
        if (std::isfinite(cambio)) r->acumulado += cambio;
        const std::int64_t ahora = platform::numeric::sat_i32(platform::numeric::redondear(r->acumulado));
        // Both terms fit in 32 bits but their difference may not, for instance from the lowest
        // value to the highest; hence the 64-bit subtraction and the clamp below.
        const std::int64_t paso = ahora - r->enviado;
        r->enviado = ahora;
        return quandor_compositor::Message(model::Msg(msg::ValorMascara{static_cast<std::int32_t>(
            std::clamp<std::int64_t>(paso, std::numeric_limits<std::int32_t>::min(),
                                     std::numeric_limits<std::int32_t>::max()))}));
      });
  // Has to follow slider_view, which creates the handlers to wrap, and precede the move of s into
  // its row.
  reemplazar_arrastre(s, r);
  return envolver_fila(std::move(s));
}

// False both when no layer is active and when the active one has no mask.
bool tiene_mascara(const model::Model& m) {
  const morvex_core::Capa* c = model::capa_activa(m);
  return c && c->mascara.has_value();
}

}  // namespace

// Inverting, removing and applying require a mask on the active layer. The edit toggle and the
// value slider are there with or without one.
View mascara(const quandor_theme::Theme& tema, const model::Model& m) {
  const bool con = tiene_mascara(m);
  const bool editando = m.editando_mascara;
  std::vector<View> b;
  b.reserve(6);
  b.push_back(boton(tema, Icon::mask, t(editando ? "morvex-editing-mask" : "morvex-editing-content"), editando, true,
                    msg::AlternarEditarMascara{}));
  // Since con is also false when there is no layer, the layer has to be checked separately here.
  b.push_back(boton(tema, Icon::plus, t(con ? "morvex-mask-exists" : "morvex-add-white-mask"),
                    m.capa_activa.has_value() && !con, msg::AgregarMascara{}));
  b.push_back(boton(tema, Icon::marquee, t("morvex-mask-from-selection"), m.seleccion.has_value(),
                    msg::MascaraDeSeleccion{}));
  b.push_back(boton(tema, Icon::invert, t("morvex-invert-mask"), con, msg::InvertirMascara{}));
  b.push_back(boton(tema, Icon::x, t("morvex-remove-mask"), con, msg::QuitarMascara{}));
  b.push_back(boton(tema, Icon::check, t("morvex-apply-mask"), con, msg::AplicarMascara{}));
  std::vector<View> filas;
  filas.push_back(fila_botones(std::move(b)));
  filas.push_back(deslizador_valor(tema, m));
  return cuerpo_seccion(std::move(filas));
}

// The builders return finished bodies, so nothing is wrapped again here; an index past 4 gives an
// empty body.
View secciones_seleccion(const quandor_theme::Theme& tema, const model::Model& m, std::size_t seccion) {
  switch (seccion) {
    case 0: return herramientas(tema, m);
    case 1: return la_seleccion(tema, m);
    case 2: return portapapeles(tema, m);
    case 3: return pixeles(tema, m);
    case 4: return mascara(tema, m);
    default: return cuerpo_seccion({});
  }
}

}  // namespace morvex::view::ops_panel
