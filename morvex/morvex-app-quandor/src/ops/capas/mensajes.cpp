#include "ops/capas/mensajes.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <unordered_set>
#include <string>
#include <utility>

#include "compose.hpp"
#include "historial.hpp"
#include "brazos.hpp"
#include "morvex_ops/ia.hpp"
#include "ops/capas/etiqueta.hpp"
#include "platform/sys.hpp"
#include "platform/unicode.hpp"
#include "quandor_widget_text_editor_core/clipboard.hpp"
#include "vandu_localize/vandu_localize.hpp"

namespace morvex::ops::capas::mensajes {

namespace {

using morvex_core::Capa;
using morvex_core::Carga;
using morvex_core::ModoFusion;

const Capa* capa(const model::Model& m, const model::Id& id) { return m.lienzo.capa(id); }

// Whether every pixel of the canvas-sized buffer `hash` is opaque, read where the store keeps
// it (its whole copy, else its tiles); false when it holds neither of the canvas's size.
bool opaca(const morvex_tiles::AlmacenEnMemoria& almacen, const model::Digest& hash, std::uint32_t W,
           std::uint32_t H) {
  // Two pixels a word: both alpha bytes set.
  const auto todas_opacas = [](std::span<const std::uint8_t> b) {
    constexpr std::uint64_t kAlfas = 0xFF000000FF000000ull;
    std::size_t i = 0;
    for (; i + 8 <= b.size(); i += 8) {
      std::uint64_t w;
      std::memcpy(&w, b.data() + i, 8);
      if ((w & kAlfas) != kAlfas) return false;
    }
    for (i += 3; i < b.size(); i += 4)
      if (b[i] != 255) return false;
    return true;
  };
  const std::uint64_t largo = std::uint64_t{W} * H * 4;
  if (const auto b = almacen.obtener(hash)) return b->size() == largo && todas_opacas(*b);
  const morvex_tiles::Mosaico* mo = almacen.mosaico(hash);
  if (!mo || mo->ancho != W || mo->alto != H || mo->bpp != 4) return false;
  // A tile met again (a uniform area) was read already.
  std::unordered_set<model::Digest, morvex_tiles::HashDigest> vistas;
  for (std::size_t k = 0; k < mo->cuantas(); ++k) {
    if (mo->fuera(k)) return false;  // a clear tile
    const auto [x0, y0, x1, y1] = mo->rect(static_cast<std::uint32_t>(k % mo->columnas()),
                                           static_cast<std::uint32_t>(k / mo->columnas()));
    const auto baldosa = almacen.baldosas().baldosa(mo->hash(k));
    if (!baldosa || baldosa->size() != std::uint64_t{x1 - x0} * (y1 - y0) * 4) return false;
    if (vistas.insert(mo->hash(k)).second && !todas_opacas(*baldosa)) return false;
  }
  return true;
}

// Whether nothing on the canvas depends on the order of the stack beyond the blending itself:
// no clipping, no dissolve, no layer computed from others.
bool sin_orden(const morvex_core::Lienzo& l) {
  return std::none_of(l.capas.begin(), l.capas.end(), [](const Capa& k) {
    return k.clipping || k.modo == ModoFusion::Disolver ||
           !std::holds_alternative<morvex_core::OrigenCapa::Propia>(k.origen);
  });
}

// A plain opaque raster layer: blended over anything, it gives its own pixels.
bool cubre(const model::Model& m, const Capa& c) {
  return std::holds_alternative<morvex_core::ClaseCapa::Raster>(c.clase) && c.modo == ModoFusion::Normal &&
         c.opacidad == 1.0f && !c.mascara && opaca(m.almacen, c.hash, m.lienzo.ancho, m.lienzo.alto);
}

// Whether a copy of layer `c` just above it leaves the kept composite as it is, so that the
// composite need not be made again: the composite is the CPU's image of this canvas, nothing on
// the canvas depends on the order of the stack, and the layer sits at the top level and either is
// hidden (so is its copy) or covers what lies below it whole (the same pixels blended again give
// the same pixels).
bool copia_sin_efecto(const model::Model& m, const Capa& c) {
  if (!compose::compuesto_de_cpu_del_lienzo(m) || c.padre || !sin_orden(m.lienzo)) return false;
  return !c.visible || cubre(m, c);
}

// Whether the kept composite is blind to the settings of layer `id`: a shown layer at the top level
// above it covers it whole, and nothing on the canvas depends on the order of the stack, so
// whatever lies below the cover shows nowhere.
bool tapada(const model::Model& m, const model::Id& id) {
  const auto& capas = m.lienzo.capas;
  const auto it = std::find_if(capas.begin(), capas.end(), [&](const Capa& k) { return k.id == id; });
  if (it == capas.end() || !compose::compuesto_de_cpu_del_lienzo(m) || !sin_orden(m.lienzo)) return false;
  return std::any_of(std::next(it), capas.end(), [&](const Capa& k) { return !k.padre && k.visible && cubre(m, k); });
}

// Sends the command on one layer's settings (when there is one), recomposes and closes: the
// arms that close whatever happened. Without a command no step was opened, so closing adds none.
void mandar_y_cerrar(model::Model& m, const model::Id& id, std::optional<Carga> carga,
                     std::optional<brazos::ClaveFusion> clave = {}) {
  const bool sin_efecto = carga && tapada(m, id);
  if (carga) historial::mandar(m, std::move(*carga));
  if (sin_efecto)
    compose::actualizar(m, compose::cambio::Conocido{m.compuesto, m.histograma});
  else
    compose::actualizar(m, compose::cambio::Ajustes{id});
  brazos::cerrar(m, std::move(clave));
}

ModoFusion modo_desplazado(ModoFusion modo, int paso) {
  const int n = int(morvex_core::kModosFusion);
  return ModoFusion(std::uint8_t(((int(modo) + paso) % n + n) % n));
}

model::Model mezcla(model::Model&& m, const model::Id& id, int paso) {
  std::optional<Carga> c;
  if (const Capa* l = capa(m, id)) c = Carga::Mezcla{id, modo_desplazado(l->modo, paso)};
  mandar_y_cerrar(m, id, std::move(c));
  return std::move(m);
}

model::Model mover(model::Model&& m, const model::Id& id, bool arriba) {
  if (historial::mandar(m, Carga::MoverCapa{id, arriba})) {
    compose::actualizar(m, compose::cambio::Todo{});
    brazos::cerrar(m);
  }
  return std::move(m);
}

// The top layer gets the key events: the system clipboard, or a private one when there is
// none (a model built without it), so a paste never reaches a null pointer.
bool al_campo(model::Model& m, quandor_widget_text_input::TextInputEvent ev) {
  auto& campo = m.renombrar->second;
  if (m.portapapeles_sistema) return campo.handle(std::move(ev), *m.portapapeles_sistema);
  quandor_widget_text_editor_core::MemClipboard propio;
  return campo.handle(std::move(ev), propio);
}

// A new layer on top, active, recomposed, in its own step.
// An adjustment layer holds no pixels of its own (its hash names no buffer): a derived layer
// over it could never be regenerated and would break every composition and export.
bool madre_sin_pixeles(model::Model& m, const Capa& madre) {
  if (!std::holds_alternative<morvex_core::ClaseCapa::Ajuste>(madre.clase)) return false;
  brazos::decir(m, vandu_localize::t("morvex-derived-adjustment-mother"));
  return true;
}

void insertar_encima(model::Model& m, Capa c) {
  const model::Id id = c.id;
  if (historial::insertar_capa(m, std::move(c), m.lienzo.capas.size())) m.capa_activa = id;
  compose::actualizar(m, compose::cambio::Todo{});
  brazos::cerrar(m);
}

}  // namespace

model::Model seleccionar(model::Model&& m, const model::msg::SeleccionarCapa& e) {
  m.capa_activa = e.capa;
  return std::move(m);
}

model::Model alternar_visible(model::Model&& m, const model::msg::AlternarVisible& e) {
  std::optional<Carga> c;
  if (const Capa* l = capa(m, e.capa)) c = Carga::Visibilidad{e.capa, !l->visible};
  mandar_y_cerrar(m, e.capa, std::move(c));
  return std::move(m);
}

model::Model cambiar_opacidad(model::Model&& m, const model::msg::CambiarOpacidad& e) {
  std::optional<Carga> c;
  if (const Capa* l = capa(m, e.capa)) {
    const float suma = l->opacidad + e.delta;
    // A non-finite amount, or one that the clamp leaves where it was, records nothing.
    if (std::isfinite(suma)) {
      const float nueva = std::clamp(suma, 0.0f, 1.0f);
      if (nueva != l->opacidad) c = Carga::Opacidad{e.capa, nueva};
    }
  }
  mandar_y_cerrar(m, e.capa, std::move(c), brazos::claves::opacidad(e.capa));
  return std::move(m);
}

model::Model mezcla_siguiente(model::Model&& m, const model::msg::MezclaSiguiente& e) {
  return mezcla(std::move(m), e.capa, +1);
}

model::Model mezcla_anterior(model::Model&& m, const model::msg::MezclaAnterior& e) {
  return mezcla(std::move(m), e.capa, -1);
}

model::Model subir(model::Model&& m, const model::msg::SubirCapa& e) { return mover(std::move(m), e.capa, true); }

model::Model bajar(model::Model&& m, const model::msg::BajarCapa& e) { return mover(std::move(m), e.capa, false); }

model::Model duplicar(model::Model&& m, const model::msg::DuplicarCapa& e) {
  const model::Id nuevo = platform::sys::uuid_v4();
  const Capa* original = capa(m, e.capa);
  const bool igual = original && copia_sin_efecto(m, *original);
  if (historial::mandar(m, Carga::Duplicar{e.capa, nuevo})) {
    m.capa_activa = nuevo;
    if (igual)
      compose::actualizar(m, compose::cambio::Conocido{m.compuesto, m.histograma});
    else
      compose::actualizar(m, compose::cambio::Todo{});
    brazos::cerrar(m);
  }
  return std::move(m);
}

model::Model borrar(model::Model&& m, const model::msg::BorrarCapa& e) {
  historial::mandar(m, Carga::EliminarCapa{e.capa});
  if (m.capa_activa == e.capa) {
    m.capa_activa.reset();
    if (!m.lienzo.capas.empty()) m.capa_activa = m.lienzo.capas.back().id;
  }
  compose::actualizar(m, compose::cambio::Todo{});
  brazos::cerrar(m);
  return std::move(m);
}

model::Model agrupar(model::Model&& m, const model::msg::AgruparCapa& e) {
  const model::Id grupo = platform::sys::uuid_v4();
  if (historial::mandar(m, Carga::Agrupar{{e.capa}, "grupo", grupo})) {
    m.capa_activa = grupo;
    compose::actualizar(m, compose::cambio::Todo{});
    brazos::cerrar(m);
    brazos::informar(m, "capa agrupada");
  }
  return std::move(m);
}

model::Model alternar_clipping(model::Model&& m, const model::msg::AlternarClipping& e) {
  const Capa* l = capa(m, e.capa);
  if (!l) return std::move(m);
  const bool estaba = l->clipping;
  if (historial::mandar(m, Carga::Clipping{e.capa, !estaba})) {
    compose::actualizar(m, compose::cambio::Ajustes{e.capa});
    brazos::cerrar(m);
    brazos::informar(m, vandu_localize::t(estaba ? "morvex-clip-off" : "morvex-clip-on"));
  }
  return std::move(m);
}

model::Model plegar(model::Model&& m, const model::msg::PlegarGrupo& e) {
  if (!m.grupos_plegados.erase(e.capa)) m.grupos_plegados.insert(e.capa);
  return std::move(m);
}

model::Model empezar_renombrar(model::Model&& m, const model::msg::EmpezarRenombrar& e) {
  const Capa* l = capa(m, e.capa);
  if (!l) return std::move(m);
  quandor_widget_text_input::TextInputState campo;
  campo.set_text(l->nombre);
  m.renombrar = model::CampoCapa{e.capa, std::move(campo)};
  m.capa_activa = e.capa;
  brazos::decir(m, "renombrando · Enter confirma · Esc cancela");
  return std::move(m);
}

model::Model renombrar_tecla(model::Model&& m, const model::msg::RenombrarTecla& e) {
  if (m.renombrar) al_campo(m, quandor_widget_text_input::evento::KeyInput{e.tecla});
  return std::move(m);
}

model::Model renombrar_entrada(model::Model&& m, const model::msg::RenombrarEntrada& e) {
  if (m.renombrar && m.renombrar->first == e.capa) al_campo(m, e.evento);
  return std::move(m);
}

model::Model confirmar_renombrar(model::Model&& m) {
  if (!m.renombrar) return std::move(m);
  const model::CampoCapa r = std::move(*m.renombrar);
  m.renombrar.reset();
  const std::string texto = r.second.text();
  const Capa* l = capa(m, r.first);
  if (!platform::unicode::trim(texto).empty() && l && l->nombre != texto) {
    if (historial::mandar(m, Carga::Renombrar{r.first, texto})) brazos::cerrar(m);
  }
  brazos::informar(m, "listo");
  return std::move(m);
}

model::Model cancelar_renombrar(model::Model&& m) {
  m.renombrar.reset();
  brazos::decir(m, "listo");
  return std::move(m);
}

model::Model agregar_derivada(model::Model&& m, const model::msg::AgregarDerivada& e) {
  const Capa* madre = model::capa_activa(m);
  if (!madre || madre_sin_pixeles(m, *madre)) return std::move(m);
  Capa c = Capa::derivada(op_etiqueta(e.op), madre->id, morvex_core::TransformacionPixel::Local{e.op}, madre->hash);
  insertar_encima(m, std::move(c));
  return std::move(m);
}

model::Model agregar_ajuste(model::Model&& m, const model::msg::AgregarAjuste& e) {
  Capa c = Capa::ajuste("ajuste · " + op_etiqueta(e.op), e.op);
  if (const Capa* activa = model::capa_activa(m)) c.padre = activa->padre;
  insertar_encima(m, std::move(c));
  return std::move(m);
}

model::Model agregar_derivada_ia(model::Model&& m, const model::msg::AgregarDerivadaIa& e) {
  const Capa* madre = model::capa_activa(m);
  if (!madre || !m.proveedor || madre_sin_pixeles(m, *madre)) return std::move(m);
  const auto& modelo = m.proveedor->model_id();
  auto t = modelo.digest ? morvex_ops::transformacion_ia_atestada(modelo.id, e.op, *modelo.digest)
                         : morvex_ops::transformacion_ia(modelo.id, e.op);
  Capa c = Capa::derivada("ia:" + std::string(e.op.nombre()), madre->id, std::move(t), madre->hash);
  insertar_encima(m, std::move(c));
  return std::move(m);
}

}  // namespace morvex::ops::capas::mensajes
