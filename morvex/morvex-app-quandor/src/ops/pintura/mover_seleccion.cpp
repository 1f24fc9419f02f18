#include "ops/pintura/mover_seleccion.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "morvex_paint/mascara.hpp"
#include "morvex_paint/pintura.hpp"
#include "ops/pintura/incremental.hpp"
#include "ops/seleccion/objetivo.hpp"
#include "ops/seleccion/seleccion.hpp"
#include "ops/vectores/bbox_mascara.hpp"
#include "vandu_localize/vandu_localize.hpp"

namespace morvex::ops::pintura {

namespace {
namespace sel = ops::seleccion;
using Bytes = std::vector<std::uint8_t>;

// The box of the pixels a move lifts: coverage 128 or more.
std::optional<model::CajaPx> caja_levantada(std::span<const std::uint8_t> cobertura, std::uint32_t w,
                                                   std::uint32_t h) {
  if (cobertura.size() != std::uint64_t{w} * h) return std::nullopt;
  std::uint32_t x0 = w, y0 = h, x1 = 0, y1 = 0;
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint8_t* f = cobertura.data() + std::size_t{y} * w;
    std::uint32_t a = 0;
    while (a < w && f[a] < 128) ++a;
    if (a == w) continue;
    std::uint32_t b = w;
    while (f[b - 1] < 128) --b;
    x0 = std::min(x0, a), x1 = std::max(x1, b);
    if (y0 == h) y0 = y;
    y1 = y + 1;
  }
  if (y0 == h) return std::nullopt;
  return model::CajaPx{x0, y0, x1, y1};
}

// An offset within the area, or one far enough to land wholly off it.
std::int32_t desplazamiento(std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, -(1 << 30), 1 << 30)); }

// Within `area` of the layer (W wide), which holds the lifted box `l` and where it lands: the
// pixels of coverage 128 or more are lifted out of `l`, leaving transparent pixels, and laid
// over what remains at (dx, dy) with straight source-over; what lands off the area (off the
// canvas) is dropped.
void mover_en_area(std::span<std::uint8_t> px, std::uint32_t w, std::span<const std::uint8_t> cobertura,
                   const CajaPx& l, const CajaPx& area, std::int32_t dx, std::int32_t dy) {
  const std::size_t aw = area.ancho(), ah = area.alto();
  const std::size_t lw = l.ancho(), lh = l.alto();
  Bytes resto(aw * ah * 4);
  for (std::size_t y = 0; y < ah; ++y)
    std::memcpy(resto.data() + y * aw * 4, px.data() + ((area.y0 + y) * w + area.x0) * 4, aw * 4);
  Bytes levantado(lw * lh * 4);
  for (std::size_t y = 0; y < lh; ++y)
    for (std::size_t x = 0; x < lw; ++x) {
      const std::size_t cx = l.x0 + x, cy = l.y0 + y;
      if (cobertura[cy * w + cx] < 128) continue;
      std::uint8_t* r = resto.data() + ((cy - area.y0) * aw + (cx - area.x0)) * 4;
      std::memcpy(levantado.data() + (y * lw + x) * 4, r, 4);
      std::memset(r, 0, 4);
    }
  const auto movido = morvex_paint::blit_alpha_sobre(
      resto, static_cast<std::uint32_t>(aw), static_cast<std::uint32_t>(ah), levantado, static_cast<std::int32_t>(lw),
      static_cast<std::int32_t>(lh), desplazamiento(std::int64_t{l.x0} + dx - area.x0),
      desplazamiento(std::int64_t{l.y0} + dy - area.y0));
  for (std::size_t y = 0; y < ah; ++y)
    std::memcpy(px.data() + ((area.y0 + y) * w + area.x0) * 4, movido.data() + y * aw * 4, aw * 4);
}

}  // namespace

bool mover_pixeles_seleccion(model::Model& m, std::int32_t dx, std::int32_t dy) {
  if (!sel::rect_en_lienzo(m)) return false;
  const std::uint32_t w = m.lienzo.ancho, h = m.lienzo.alto;
  auto p = sel::pixeles_de_la_activa(m, false);
  if (!p) return false;
  const bool con_mascara = m.mascara_seleccion.has_value();
  const auto cobertura = sel::cobertura_seleccion(m);
  if (!cobertura) return false;

  const auto wi = static_cast<std::int32_t>(std::min<std::uint32_t>(w, INT32_MAX));
  const auto hi = static_cast<std::int32_t>(std::min<std::uint32_t>(h, INT32_MAX));
  const auto levantar = caja_levantada(*cobertura, w, h);
  bool sin_efecto = !levantar;
  if (levantar) {
    // Only the lifted box and where it lands change: the layer is edited there in place and
    // the composite patched there.
    const CajaPx l = *levantar;
    // The lifted box joined with where it lands, which may lie off the canvas.
    const CajaPx area = CajaPx::cortar(std::min<std::int64_t>(l.x0, std::int64_t{l.x0} + dx),
                                       std::min<std::int64_t>(l.y0, std::int64_t{l.y0} + dy),
                                       std::max<std::int64_t>(l.x1, std::int64_t{l.x1} + dx),
                                       std::max<std::int64_t>(l.y1, std::int64_t{l.y1} + dy), w, h);
    const Destino d{p->capa, p->hash, false};
    const bool rechazo_previo = m.rechazo_en_update;
    m.rechazo_en_update = false;
    const bool hecho = pintar_destino(m, d, std::span<const CajaPx>(&area, 1), [&](std::span<std::uint8_t> px) {
      mover_en_area(px, w, *cobertura, l, area, dx, dy);
    });
    const bool rechazado = m.rechazo_en_update;
    m.rechazo_en_update = rechazo_previo || rechazado;
    if (rechazado) return false;
    sin_efecto = !hecho;
    // A nudge is a whole stroke: the layer's thumbnail follows it.
    if (hecho) terminar_trazo(m);
  }
  if (sin_efecto) {
    m.estado = vandu_localize::t("morvex-move-no-effect");
    return false;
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

std::optional<model::CajaPx> expandir_rect(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                                                  std::int32_t cantidad, std::int32_t ancho, std::int32_t alto) {
  const std::int64_t a = cantidad, wmax = std::max<std::int64_t>(0, ancho), hmax = std::max<std::int64_t>(0, alto);
  const std::int64_t nx0 = std::clamp<std::int64_t>(x0 - a, 0, wmax), ny0 = std::clamp<std::int64_t>(y0 - a, 0, hmax);
  const std::int64_t nx1 = std::clamp<std::int64_t>(x1 + a, 0, wmax), ny1 = std::clamp<std::int64_t>(y1 + a, 0, hmax);
  if (nx1 <= nx0 || ny1 <= ny0) return std::nullopt;
  return model::CajaPx{static_cast<std::uint32_t>(nx0), static_cast<std::uint32_t>(ny0),
                              static_cast<std::uint32_t>(nx1), static_cast<std::uint32_t>(ny1)};
}

}  // namespace morvex::ops::pintura
