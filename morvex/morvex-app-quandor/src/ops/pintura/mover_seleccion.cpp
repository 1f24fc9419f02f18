#include "ops/pintura/mover_seleccion.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "morvex_paint/mascara.hpp"
#include "morvex_paint/pintura.hpp"
#include "ops/seleccion/objetivo.hpp"
#include "ops/seleccion/seleccion.hpp"
#include "ops/vectores/bbox_mascara.hpp"
#include "vandu_localize/vandu_localize.hpp"

namespace morvex::ops::pintura {

namespace {
namespace sel = ops::seleccion;
using Bytes = std::vector<std::uint8_t>;
}  // namespace

bool mover_pixeles_seleccion(model::Model& m, std::int32_t dx, std::int32_t dy) {
  if (!m.seleccion) {
    m.estado = vandu_localize::t("morvex-no-sel-drag");
    return false;
  }
  if (!m.capa_activa) {
    m.estado = vandu_localize::t("morvex-no-layer-selected");
    return false;
  }
  const std::uint32_t w = m.lienzo.ancho, h = m.lienzo.alto;
  const auto r = *m.seleccion;
  if (r.x0 >= std::min(w, r.x1) || r.y0 >= std::min(h, r.y1)) {
    m.estado = vandu_localize::t("morvex-sel-outside-canvas");
    return false;
  }
  auto p = sel::pixeles_de_la_activa(m);
  if (!p) return false;
  const bool con_mascara = m.mascara_seleccion.has_value();
  const auto cobertura = sel::cobertura_seleccion(m);
  if (!cobertura) return false;

  // Lift: a hard cut at half coverage, so a feathered edge stays behind.
  const std::size_t n = cobertura->size();
  Bytes levantado(n * 4);
  Bytes resto = p->bytes;
  for (std::size_t i = 0; i < n; ++i) {
    if ((*cobertura)[i] < 128) continue;
    std::memcpy(levantado.data() + i * 4, resto.data() + i * 4, 4);
    std::memset(resto.data() + i * 4, 0, 4);
  }
  const auto wi = static_cast<std::int32_t>(std::min<std::uint32_t>(w, INT32_MAX));
  const auto hi = static_cast<std::int32_t>(std::min<std::uint32_t>(h, INT32_MAX));
  auto movido = morvex_paint::blit_alpha_sobre(resto, w, h, levantado, wi, hi, dx, dy);
  switch (sel::registrar_pixeles(m, *p, std::move(movido))) {
    case sel::Registro::SinCambio: m.estado = vandu_localize::t("morvex-move-no-effect"); return false;
    case sel::Registro::Rechazado: return false;
    case sel::Registro::Hecho: break;
  }

  auto desplazada = morvex_paint::trasladar_mascara(*cobertura, wi, hi, dx, dy);
  const auto caja = vectores::bbox_de_mascara(desplazada, w, h);
  if (!caja) {
    sel::quitar_seleccion(m);
  } else if (con_mascara) {
    m.seleccion = *caja;
    m.mascara_seleccion = m.almacen.insertar(std::move(desplazada));
    sel::sincronizar_overlay_seleccion(m);
  } else {
    m.seleccion = *caja;
    m.mascara_seleccion.reset();
    m.overlay_seleccion.reset();
  }
  m.estado = vandu_localize::t_args("morvex-moved-sel", {{"dx", std::to_string(dx)}, {"dy", std::to_string(dy)}});
  return true;
}

std::optional<model::RectSeleccion> expandir_rect(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                                                  std::int32_t cantidad, std::int32_t ancho, std::int32_t alto) {
  const std::int64_t a = cantidad, wmax = std::max<std::int64_t>(0, ancho), hmax = std::max<std::int64_t>(0, alto);
  const std::int64_t nx0 = std::clamp<std::int64_t>(x0 - a, 0, wmax), ny0 = std::clamp<std::int64_t>(y0 - a, 0, hmax);
  const std::int64_t nx1 = std::clamp<std::int64_t>(x1 + a, 0, wmax), ny1 = std::clamp<std::int64_t>(y1 + a, 0, hmax);
  if (nx1 <= nx0 || ny1 <= ny0) return std::nullopt;
  return model::RectSeleccion{static_cast<std::uint32_t>(nx0), static_cast<std::uint32_t>(ny0),
                              static_cast<std::uint32_t>(nx1), static_cast<std::uint32_t>(ny1)};
}

}  // namespace morvex::ops::pintura
