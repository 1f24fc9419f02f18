#include "vistas/docs.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "huella_palabras.hpp"
#include "mensaje.hpp"
#include "msg.hpp"
#include "platform/fnv.hpp"
#include "quandor_compositor/render/medicion.hpp"
#include "quandor_icons/view.hpp"
#include "quandor_widget_rag_sidebar/palette.hpp"
#include "quandor_widget_rag_sidebar/unified.hpp"
#include "quandor_widget_scroll/scroll.hpp"
#include "vandu_localize/vandu_localize.hpp"
#include "vistas/capas.hpp"
#include "vistas/medidas.hpp"
#include "vistas/ops_panel.hpp"

namespace morvex::view::docs {

namespace {

namespace lay = platform::layout;
namespace rag = quandor_widget_rag_sidebar;
namespace uni = quandor_widget_rag_sidebar::unified;
namespace msg = model::msg;
using quandor_compositor::Message;
using quandor_compositor::View;

constexpr std::size_t kSecciones = 2;  // 0 layers, 1 history
constexpr float kPadCajon = 4.0f;
constexpr float kAltoFila = 26.0f, kAltoBotonFila = 24.0f;

Message caja(model::Msg m) { return mensaje::a_mensaje(std::move(m)); }

platform::scene::Color escena(quandor_theme::Color c) { return {c.r, c.g, c.b, c.a}; }

std::vector<std::size_t> abiertas(std::uint16_t mascara) {
  std::vector<std::size_t> a;
  for (std::size_t i = 0; i < kSecciones; ++i)
    if ((mascara >> (i % 16)) & 1u) a.push_back(i);
  return a;
}

// The drawer's width less the wrapper's padding on both sides; a width that is not a number
// measures at the minimum too.
float ancho_de_medida(const model::Model& m) {
  const float w = m.sidebar_izquierdo.width - 2 * kPadCajon;
  return w >= 80.0f ? w : 80.0f;
}

using Huella = platform::hash::Fnv1a;

// The stack's shape (ids, parents, classes) in 64-bit words: it is digested every frame and at
// every wheel step, and byte by byte it cost as much as the rest of the panel's view.
std::uint64_t digest_pila(const std::vector<morvex_core::Capa>& capas) {
  huella_palabras::Huella h(0x243F6A8885A308D3ull);
  for (const morvex_core::Capa& c : capas) {
    h.id(c.id);
    if (c.padre) h.id(*c.padre);
    h.palabra((std::uint64_t(c.padre.has_value()) << 32) | c.clase.index());
  }
  return h.valor() ^ (h.valor() >> 32);
}

// A digest of what the accordion's height depends on: the width, the open sections, the rows
// the layers panel shows (the active layer's bar, the stack's shape, the folded groups) and the
// history's tree. Texts do not enter: every row has a fixed height.
std::uint64_t clave_alto(const model::Model& m) {
  Huella h;
  h.value(std::bit_cast<std::uint32_t>(ancho_de_medida(m)));
  h.value(m.secciones_doc & 3u);
  if (m.secciones_doc & 1u) {
    h.value(model::capa_activa(m) != nullptr);
    h.value(m.lienzo.capas.size());
    h.value(digest_pila(m.lienzo.capas));
    h.value(m.grupos_plegados.size());
    for (const morvex_core::Id& g : m.grupos_plegados) h.bytes(g.data(), g.size());
  }
  if (m.secciones_doc & 2u) {
    h.value(m.pasos.pasos.size());
    for (const morvex_core::Paso& p : m.pasos.pasos) {
      h.value(p.hijos.size());
      for (std::size_t k : p.hijos) h.value(k);
    }
  }
  return h.digest();
}

// The accordion with the layers panel as a scroll area showing `franja` of it draws it (every
// row built without one).
// `para_medir`: the layers panel as a measure of the height lays it out, no row in view.
View acordeon(const quandor_theme::Theme& tema, const model::Model& m, std::optional<capas::Franja> franja,
              bool para_medir = false) {
  const std::vector<std::string> titulos = {vandu_localize::t("morvex-layers"), vandu_localize::t("morvex-history")};
  return ops_panel::acordeon(
      tema, titulos, abiertas(m.secciones_doc),
      [&](std::size_t i) {
        if (i != 0) return panel_historial(tema, m);
        if (para_medir) return capas::panel_capas_para_medir(tema, m);
        return franja ? capas::panel_capas(tema, m, *franja) : capas::panel_capas(tema, m);
      },
      [](std::size_t i) { return caja(msg::SeccionDoc{std::uint8_t(i)}); });
}

float medir_y_recordar(const model::Model& m, std::uint64_t clave) {
  // Measured in the tree kept from the last measure: a fold lays out again only what changed.
  // Out of view the layer rows are their boxes alone, as tall as built ones: the height is the
  // whole accordion's without a row's content made.
  medidas::AltoMedido& recordado = medidas::docs();
  auto& medidor = recordado.medidor;
  if (!medidor) medidor = std::make_shared<quandor_compositor::medicion::MedidorRetenido>();
  const float h = medidor->alto(acordeon(ops_panel::tema_oscuro(), m, std::nullopt, true), ancho_de_medida(m));
  recordado.clave = clave;
  recordado.alto = h;
  recordado.valido = true;
  return h;
}

// The height last measured while its inputs are the same, else measured now.
float alto_vigente(const model::Model& m) {
  const std::uint64_t clave = clave_alto(m);
  const medidas::AltoMedido& recordado = medidas::docs();
  return recordado.valido && recordado.clave == clave ? recordado.alto : medir_y_recordar(m, clave);
}

std::string texto_fila(const morvex_core::NodoPaso& n) {
  std::string s;
  if (n.indice == 0) {
    s = vandu_localize::t("morvex-history-base");
  } else {
    s = std::to_string(n.indice);
    if (n.clave) s += "  \xc2\xb7  " + *n.clave;
  }
  if (n.hijos.size() > 1) s += "  \xe2\x91\x82" + std::to_string(n.hijos.size());
  s += "   ";
  if (n.comandos > 0) {
    const std::string k = std::to_string(n.comandos);
    s += vandu_localize::t_args("morvex-history-commands", {{"n", k}});
  }
  return s;
}

View fila_paso(const quandor_theme::Theme& tema, const morvex_core::NodoPaso& n, std::size_t nivel, bool actual) {
  lay::Style s;
  s.size = {lay::Dimension::percent(100), lay::Dimension::px(kAltoBotonFila)};
  s.flex_grow = 1;
  s.padding = {lay::Length::px(8), lay::Length::px(8), lay::Length::px(0), lay::Length::px(0)};
  s.align_items = lay::AlignItems::center;
  const quandor_widget_button::ButtonStyle estilo{tema.slot(actual ? 7 : 1), tema.slot(6),
                                                  tema.slot(actual ? 9 : 10), 4};
  std::vector<View> k;
  k.reserve(2);
  if (nivel > 0)
    k.push_back(View::new_().width_px(kSangriaRama * float(nivel)).height_px(kAltoFila).flex_shrink(0));
  k.push_back(capas::boton_texto_inicio(texto_fila(n), std::move(s), estilo, caja(msg::IrAPaso{n.indice})));
  return View::new_()
      .width(lay::Dimension::percent(100))
      .height_px(kAltoFila)
      .flex_direction(lay::FlexDirection::row)
      .align_items(lay::AlignItems::center)
      .children(std::move(k));
}

}  // namespace

View panel_historial(const quandor_theme::Theme& tema, const model::Model& m) {
  const std::vector<morvex_core::NodoPaso> nodos = m.pasos.nodos();
  const std::size_t actual = m.pasos.cursor;
  std::vector<View> filas;
  filas.reserve(nodos.size());
  // Each node once: a damaged tree whose children point back up cannot loop or grow the stack
  // without end.
  std::vector<bool> visto(nodos.size(), false);
  std::vector<std::pair<std::size_t, std::size_t>> pila{{0, 0}};
  while (!pila.empty()) {
    const auto [i, nivel] = pila.back();
    pila.pop_back();
    if (i >= nodos.size() || visto[i]) continue;
    visto[i] = true;
    const morvex_core::NodoPaso& n = nodos[i];
    filas.push_back(fila_paso(tema, n, nivel, i == actual));
    const std::size_t siguiente = n.hijos.size() >= 2 ? nivel + 1 : nivel;
    for (auto it = n.hijos.rbegin(); it != n.hijos.rend(); ++it) pila.emplace_back(*it, siguiente);
  }
  return View::new_()
      .width(lay::Dimension::percent(100))
      .flex_direction(lay::FlexDirection::column)
      .children(std::move(filas));
}

View acordeon_documento(const quandor_theme::Theme& tema, const model::Model& m) {
  return acordeon(tema, m, std::nullopt);
}

float alto_del_panel_documento(const model::Model& m) {
  return quandor_compositor::medicion::measured_height(acordeon_documento(ops_panel::tema_oscuro(), m),
                                                       ancho_de_medida(m));
}

namespace {

View riel_izquierdo(const quandor_theme::Theme& tema, const model::Model& m, bool todas_las_filas) {
  // The model says which document is open and highlighted, whatever the rail last recorded.
  rag::RagSidebarState estado = m.sidebar_izquierdo;
  estado.selected = m.cajon_docs_abierto ? std::optional<std::uint64_t>(m.doc_activo) : std::nullopt;
  estado.last = m.doc_activo;

  uni::RagSidebarSpec spec;
  spec.teeth.reserve(m.docs.size());
  for (std::size_t i = 0; i < m.docs.size(); ++i)
    spec.teeth.push_back(uni::RagTooth::new_(
        i, m.docs[i].titulo,
        quandor_compositor::share<View(float, quandor_compositor::Color)>([](float, quandor_compositor::Color c) {
          return quandor_icons::icon_view(quandor_icons::Icon::image, quandor_theme::Color{c.r, c.g, c.b, c.a}, 1.6f);
        })));

  // A closed drawer shows no content: neither panel is built or measured for it.
  if (estado.selected) {
    const float h = alto_vigente(m);
    // The offset the scroll area shows (desplazable clamps it the same way): only the layer rows
    // it can show are built.
    const float desde = quandor_widget_scroll::clamp_offset(m.scroll_docs, h, ops_panel::alto_visible());
    std::optional<capas::Franja> franja;
    if (!todas_las_filas) franja = capas::Franja{desde, desde + ops_panel::alto_visible()};
    View s = ops_panel::desplazable(m.scroll_docs, h, acordeon(tema, m, franja),
                                    [](float d) { return caja(msg::PanelIzqScroll{d}); });
    std::vector<View> k;
    k.push_back(std::move(s));
    spec.content = View::new_()
                       .width(lay::Dimension::percent(100))
                       .height(lay::Dimension::percent(100))
                       .padding_px(kPadCajon)
                       .background(escena(tema.slot(1)))
                       .children(std::move(k));
  }
  if (m.docs.size() > 1)
    spec.extra = capas::boton_glifo(tema, "\xe2\x9c\x95", vandu_localize::t("morvex-close-doc"), false,
                                    caja(msg::CerrarDocumento{m.doc_activo}));
  spec.action = uni::Pill{"+", vandu_localize::t("morvex-open-doc"), caja(msg::AbrirPicker{})};
  spec.wrap = quandor_compositor::share<Message(rag::RagSidebarMsg)>([](rag::RagSidebarMsg s) {
    if (const auto* t = std::get_if<rag::RagSidebarMsg::ToothClicked>(&s.v))
      return caja(msg::CambiarDocumento{std::size_t(t->tooth)});
    return caja(msg::SidebarIzq{std::move(s)});
  });
  spec.rail_width = kAnchoRiel;
  return uni::rag_sidebar_view(estado, std::move(spec), uni::kLeft, rag::RagSidebarPalette::from_theme(tema));
}

}  // namespace

View sidebar_izquierdo(const quandor_theme::Theme& tema, const model::Model& m) {
  return riel_izquierdo(tema, m, false);
}

View sidebar_izquierdo_pleno(const quandor_theme::Theme& tema, const model::Model& m) {
  return riel_izquierdo(tema, m, true);
}

model::Model panel_izq_scroll(model::Model&& m, float delta) {
  const float h = alto_vigente(m);
  m.scroll_docs = quandor_widget_scroll::clamp_offset(m.scroll_docs + delta, h, ops_panel::alto_visible());
  return std::move(m);
}

model::Model sidebar_izq(model::Model&& m, quandor_widget_rag_sidebar::RagSidebarMsg msg) {
  m.sidebar_izquierdo.update(std::move(msg));
  return std::move(m);
}

model::Model seccion_doc(model::Model&& m, std::uint8_t seccion) {
  m.secciones_doc ^= std::uint16_t(1u << (seccion & 15u));
  return std::move(m);
}

}  // namespace morvex::view::docs
