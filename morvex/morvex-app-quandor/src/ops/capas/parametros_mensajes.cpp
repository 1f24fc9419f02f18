#include "ops/capas/parametros_mensajes.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "compose.hpp"
#include "brazos.hpp"
#include "mensaje.hpp"
#include "ops/capas/parametros.hpp"

namespace morvex::ops::capas::mensajes_parametros {

namespace {

// Whether the kept composite, whichever compositor made it, is the picture of the canvas as it
// is now.
bool compuesto_al_dia(const model::Model& m) {
  return m.compuesto && m.cache.compuesto_cpu && m.cache.compuesto_cpu->imagen == m.compuesto->id() &&
         m.cache.compuesto_cpu->lienzo == m.lienzo;
}

// A step of the parameter; it continues a drag when the last closed step was one of the same.
void recomponer_paso(model::Model& m, const model::Id& capa, model::ParametroSlider p) {
  const bool sigue = m.pasos.ultima_clave == brazos::claves::parametro(capa, p);
  compose::actualizar(m, compose::cambio::Parametro{capa, sigue});
}

}  // namespace

// The slider reports the change since its previous report, so each message's amount is added
// once to the value the layer holds now.
model::Model parametro_derivada(model::Model&& m, const model::msg::ParametroDerivada& p) {
  if (ajustar_parametro_derivada(m, p.capa, p.parametro, p.cantidad)) {
    recomponer_paso(m, p.capa, p.parametro);
    brazos::cerrar(m, brazos::claves::parametro(p.capa, p.parametro));
  }
  return std::move(m);
}

bool aplicar_paso_parametro(model::Model& m, const model::msg::ParametroDerivada& p) {
  if (!ajustar_parametro_derivada(m, p.capa, p.parametro, p.cantidad)) return false;
  ++m.regeneraciones_en_cola;
  brazos::cerrar(m, brazos::claves::parametro(p.capa, p.parametro));
  return true;
}

model::Model parametro_derivada(model::Model&& m, const model::msg::ParametroDerivada& p, const quandor_ui::Handle& h) {
  // A step's queued regeneration; a stray one with nothing queued finds nothing stale.
  if (std::isnan(p.cantidad)) return regenerar_parametro(std::move(m), p);
  if (h.kind() != quandor_ui::Handle::Kind::Proxy) return parametro_derivada(std::move(m), p);
  if (aplicar_paso_parametro(m, p)) {
    const float regenerar = std::numeric_limits<float>::quiet_NaN();
    h.despachar(mensaje::a_mensaje(model::msg::ParametroDerivada{p.parametro, p.capa, regenerar}));
  }
  return std::move(m);
}

model::Model regenerar_parametro(model::Model&& m, const model::msg::ParametroDerivada& r) {
  if (m.regeneraciones_en_cola > 1) {
    --m.regeneraciones_en_cola;  // a later step's regeneration is queued behind this one
    return std::move(m);
  }
  m.regeneraciones_en_cola = 0;
  // Anything else that recomposed in between already brought the layers and the composite up
  // to date. A derived layer's step leaves it stale; an adjustment layer's leaves every layer
  // fresh and only the composite behind the canvas.
  const bool pendiente =
      !compuesto_al_dia(m) || std::any_of(m.lienzo.capas.begin(), m.lienzo.capas.end(), [](const morvex_core::Capa& c) {
        const auto* f = model::frescura_de(c.origen);
        return f && *f == morvex_core::Frescura::Stale;
      });
  if (!pendiente) return std::move(m);
  recomponer_paso(m, r.capa, r.parametro);
  brazos::cerrar(m, brazos::claves::parametro(r.capa, r.parametro));
  return std::move(m);
}

// Press and drag leave the step open; the release closes it.
model::Model curva_presionar(model::Model&& m, const model::msg::CurvaPresionar& p) {
  capas::curva_press(m, p.capa, p.x, p.y, p.w, p.h);
  return std::move(m);
}

model::Model curva_arrastrar(model::Model&& m, const model::msg::CurvaArrastrar& d) {
  capas::curva_arrastrar(m, d.capa, d.dx, d.dy);
  return std::move(m);
}

model::Model curva_soltar(model::Model&& m, const model::msg::CurvaSoltar& s) {
  m.curva_punto.reset();
  brazos::cerrar(m, brazos::claves::curva(s.capa));
  return std::move(m);
}

model::Model curva_reset(model::Model&& m, const model::msg::CurvaReset& r) {
  if (capas::curva_reset(m, r.capa)) brazos::cerrar(m, brazos::claves::curva_reset(r.capa));
  return std::move(m);
}

}  // namespace morvex::ops::capas::mensajes_parametros
