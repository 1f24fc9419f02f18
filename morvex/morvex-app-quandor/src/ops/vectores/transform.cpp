#include "ops/vectores/transform.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>
#include <variant>

#include "compose.hpp"
#include "historial.hpp"
#include "morvex_core/formas.hpp"
#include "morvex_paint/bandas.hpp"
#include "morvex_paint/geometria.hpp"
#include "msg.hpp"
#include "ops/vectores/puntos_transform.hpp"
#include "ops/vectores/vectores.hpp"
#include "vandu_localize/vandu_localize.hpp"

namespace morvex::ops::vectores {

using morvex_core::Capa;
using morvex_core::Carga;
using morvex_core::ClaseCapa;
using morvex_core::ComandoPath;
using morvex_core::ParamsVector;
using model::FaseTransform;
using vandu_localize::t;

namespace {

constexpr double kCasiCero = 0.000001;

std::size_t largo_esperado(const model::Model& m) {
  return std::size_t(std::uint64_t(m.lienzo.ancho) * m.lienzo.alto * 4);
}

// The buffer under `hash` when it holds the whole canvas; a shorter or longer one counts as
// missing, so no row is read past its end. A layer kept only as tiles (any but the one active
// at the last composition) is made whole again.
std::optional<std::span<const std::uint8_t>> buffer_entero(model::Model& m, const model::Digest& hash) {
  auto px = m.almacen.traer(hash);
  if (!px || px->size() != largo_esperado(m) || px->empty()) return std::nullopt;
  return px;
}

// The active layer when it exists and has pixels of its own; otherwise the reason in `estado`.
const Capa* capa_propia_activa(model::Model& m) {
  if (!m.capa_activa) {
    m.estado = t("morvex-no-layer-selected");
    return nullptr;
  }
  const Capa* c = model::capa_activa(m);
  if (!c) return nullptr;
  if (!std::holds_alternative<morvex_core::OrigenCapa::Propia>(c->origen)) {
    m.estado = t("morvex-derived-use-raster-mother");
    return nullptr;
  }
  return c;
}

std::array<double, 4> caja_opaca(std::span<const std::uint8_t> px, std::uint32_t W, std::uint32_t H) {
  std::uint32_t x0 = W, y0 = H, x1 = 0, y1 = 0;
  for (std::uint32_t y = 0; y < H; ++y) {
    const std::uint8_t* fila = px.data() + std::size_t(y) * W * 4;
    for (std::uint32_t x = 0; x < W; ++x) {
      if (fila[std::size_t(x) * 4 + 3] == 0) continue;
      x0 = std::min(x0, x);
      x1 = std::max(x1, x + 1);
      y0 = std::min(y0, y);
      y1 = y + 1;
    }
  }
  if (x1 == 0) return {0, 0, double(W), double(H)};
  return {double(x0), double(y0), double(x1), double(y1)};
}

// The new pixels of `capa` recorded, the layers computed from it marked stale, recomposed.
void registrar_pixeles(model::Model& m, const model::Id& capa, const model::Digest& hash) {
  if (historial::mandar(m, Carga::ReemplazarContenido{capa, hash})) historial::propagar_stale(m, capa);
  // The store tells where the layer's tiles changed.
  compose::actualizar(m, compose::cambio::Contenidos{});
}

bool es_identidad(const model::EstadoTransform& e) {
  return e.traslacion[0] == 0.0 && e.traslacion[1] == 0.0 && std::abs(e.escala[0] - 1.0) <= kCasiCero &&
         std::abs(e.escala[1] - 1.0) <= kCasiCero && std::abs(e.angulo) <= kCasiCero;
}

// The mapping of the untransformed layer, in 32-bit floats as the path keeps them.
void transformar_path(ParamsVector& p, const model::EstadoTransform& e) {
  const float cx = float(e.centro[0]), cy = float(e.centro[1]);
  const float tx = float(e.traslacion[0]), ty = float(e.traslacion[1]);
  const float sx = float(e.escala[0]), sy = float(e.escala[1]);
  const float c = std::cos(float(e.angulo)), s = std::sin(float(e.angulo));
  auto mapear = [&](float& x, float& y) {
    const float u = sx * (x - cx), v = sy * (y - cy);
    x = cx + tx + (u * c - v * s);
    y = cy + ty + (u * s + v * c);
  };
  for (ComandoPath& cmd : p.comandos) {
    if (auto* a = std::get_if<ComandoPath::MoverA>(&cmd)) mapear(a->x, a->y);
    else if (auto* l = std::get_if<ComandoPath::LineaA>(&cmd)) mapear(l->x, l->y);
    else if (auto* k = std::get_if<ComandoPath::CurvaA>(&cmd)) {
      mapear(k->x1, k->y1);
      mapear(k->x2, k->y2);
      mapear(k->x, k->y);
    }
  }
}

}  // namespace

bool iniciar_transform(model::Model& m) {
  if (m.transformacion.abierta()) return false;
  const Capa* c = capa_propia_activa(m);
  if (!c) return false;
  const auto bruto = m.almacen.traer(c->hash);
  if (!bruto) return false;
  const std::uint32_t W = m.lienzo.ancho, H = m.lienzo.alto;
  const auto px = buffer_entero(m, c->hash);
  const std::array<double, 4> caja = px ? caja_opaca(*px, W, H) : std::array<double, 4>{0, 0, double(W), double(H)};
  model::EstadoTransform e;
  e.fase = FaseTransform::Abierta;
  e.capa = c->id;
  e.hash_inicial = c->hash;
  e.caja = caja;
  e.centro = {(caja[0] + caja[2]) / 2.0, (caja[1] + caja[3]) / 2.0};
  m.transformacion = e;
  m.estado = t("morvex-transform-help");
  return true;
}

void transform_press(model::Model& m, float x, float y, float w, float h) {
  auto& e = m.transformacion;
  const std::uint32_t W = m.lienzo.ancho, H = m.lienzo.alto;
  if (!e.abierta() || W == 0 || H == 0 || !(w > 0) || !(h > 0)) return;
  const double s = escala_vista(m, w, h);
  if (!(s > 0)) return;
  const double ox = (double(x) - (double(m.pan.first) + (double(w) - W * s) / 2)) / s;
  const double oy = (double(y) - (double(m.pan.second) + (double(h) - H * s) / 2)) / s;
  const double radio2 = (12.0 / s) * (12.0 / s);
  auto d2 = [&](const Punto2& p) { return (p[0] - ox) * (p[0] - ox) + (p[1] - oy) * (p[1] - oy); };

  const GeometriaTransform g = puntos_transform(e, 1.0 / s);
  bool arrastre = false;
  if (d2(g.rotacion) <= radio2) {
    e.fase = FaseTransform::Rotar;
    e.inicio = {e.angulo, 0.0};
    e.punto = g.rotacion;
    arrastre = true;
  } else {
    std::optional<std::size_t> mejor;
    double mejor_d = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < g.asas.size(); ++i) {
      const double d = d2(g.asas[i].posicion);
      // Strictly nearer only: on a tie the handle earlier in order keeps it.
      if (d <= radio2 && d < mejor_d) {
        mejor = i;
        mejor_d = d;
      }
    }
    if (mejor) {
      e.fase = FaseTransform::Escalar;
      e.inicio = g.asas[*mejor].local;
      e.punto = g.asas[*mejor].posicion;
      arrastre = true;
    } else {
      const double hx = (e.caja[2] - e.caja[0]) / 2.0, hy = (e.caja[3] - e.caja[1]) / 2.0;
      const double qx = ox - e.centro[0] - e.traslacion[0], qy = oy - e.centro[1] - e.traslacion[1];
      const double c = std::cos(-e.angulo), sn = std::sin(-e.angulo);
      const double u = qx * c - qy * sn, v = qx * sn + qy * c;
      if (std::abs(u / e.escala[0]) <= hx && std::abs(v / e.escala[1]) <= hy) {
        e.fase = FaseTransform::Mover;
        e.inicio = e.traslacion;
        e.punto = {ox, oy};
        arrastre = true;
      }
    }
  }
  if (arrastre) {
    e.unidad = 1.0 / s;
    e.acumulado = {0.0, 0.0};
  }
}

namespace {

// The drag's geometry: the pointer's move (view pixels) turned into the translation, the scale
// or the angle of the phase in progress.
void seguir_puntero(model::EstadoTransform& e, float dx, float dy) {
  e.acumulado[0] += e.unidad * double(dx);
  e.acumulado[1] += e.unidad * double(dy);
  if (e.fase == FaseTransform::Mover) {
    e.traslacion = {e.inicio[0] + e.acumulado[0], e.inicio[1] + e.acumulado[1]};
  } else if (e.fase == FaseTransform::Escalar) {
    const double qx = e.punto[0] + e.acumulado[0] - e.centro[0] - e.traslacion[0];
    const double qy = e.punto[1] + e.acumulado[1] - e.centro[1] - e.traslacion[1];
    const double c = std::cos(-e.angulo), s = std::sin(-e.angulo);
    const double u = qx * c - qy * s, v = qx * s + qy * c;
    if (std::abs(e.inicio[0]) > kCasiCero) e.escala[0] = u / e.inicio[0];
    if (std::abs(e.inicio[1]) > kCasiCero) e.escala[1] = v / e.inicio[1];
  } else {
    const double px = e.centro[0] + e.traslacion[0], py = e.centro[1] + e.traslacion[1];
    e.angulo = e.inicio[0] + (std::atan2(e.punto[1] + e.acumulado[1] - py, e.punto[0] + e.acumulado[0] - px) -
                              std::atan2(e.punto[1] - py, e.punto[0] - px));
  }
}

// The layer redone in place over the last step's box and the new one's (`alcance`): the last
// step's pixels are zero outside its box and the new ones outside theirs, so both boxes redone
// give the whole pass's bytes without making the layer again. Not over the untransformed
// buffer, which is the source being read. None when the layer is not the last step's buffer or
// the store does not keep it for an edit in place.
std::optional<model::Digest> rehacer_en_sitio(model::Model& m, const Capa& c, std::span<const std::uint8_t> fuente,
                                              const morvex_paint::CajaPx& alcance, const morvex_paint::Afin& afin) {
  const auto& e = m.transformacion;
  const std::uint32_t W = m.lienzo.ancho, H = m.lienzo.alto;
  const morvex_core::CajaPx& cp = e.caja_paso;
  if (!m.caminos_rapidos || c.hash != e.hash_paso || c.hash == e.hash_inicial || cp.x1 > W || cp.y1 > H)
    return std::nullopt;
  const morvex_tiles::Ventana cajas[] = {{cp, W, H}, {alcance, W, H}};
  return m.almacen.editar_en_sitio(c.hash, cajas, [&](std::span<std::uint8_t> px) {
    for (std::uint32_t y = cp.y0; y < cp.y1; ++y)
      std::memset(px.data() + (std::size_t(y) * W + cp.x0) * 4, 0, std::size_t(cp.x1 - cp.x0) * 4);
    morvex_paint::transformar_afin_en(fuente, px, W, H, alcance, afin);
  });
}

// The layer made again whole from the untransformed buffer, stored against the previous step's
// pixels (`c`) so that tiles the step leaves alone are not hashed again.
model::Digest rehacer_entera(model::Model& m, const Capa* c, std::span<const std::uint8_t> fuente,
                             const morvex_paint::Afin& afin) {
  auto px = morvex_paint::transformar_afin(fuente, m.lienzo.ancho, m.lienzo.alto, afin);
  return c ? m.almacen.insertar(std::move(px), c->hash) : m.almacen.insertar(std::move(px));
}

}  // namespace

void transform_arrastrar(model::Model& m, float dx, float dy) {
  auto& e = m.transformacion;
  if (e.fase != FaseTransform::Mover && e.fase != FaseTransform::Escalar && e.fase != FaseTransform::Rotar) return;
  seguir_puntero(e, dx, dy);

  const auto fuente = buffer_entero(m, e.hash_inicial);
  if (!fuente) return;  // the parameters still follow the pointer
  const std::uint32_t W = m.lienzo.ancho, H = m.lienzo.alto;
  if (!e.caja_fuente) e.caja_fuente = morvex_paint::caja_no_nula(*fuente, W, H);
  const morvex_paint::Afin afin{e.centro[0], e.centro[1], e.escala[0], e.escala[1], e.angulo, e.traslacion[0],
                                e.traslacion[1]};
  const morvex_paint::CajaPx alcance = morvex_paint::alcance_afin(*e.caja_fuente, W, H, afin);
  const Capa* c = model::capa_por_id(m, e.capa);
  std::optional<model::Digest> hash;
  if (c) hash = rehacer_en_sitio(m, *c, *fuente, alcance, afin);
  if (!hash) hash = rehacer_entera(m, c, *fuente, afin);
  e.hash_paso = *hash;
  e.caja_paso = alcance;
  registrar_pixeles(m, e.capa, *hash);
}

void soltar_transform(model::Model& m) {
  auto& f = m.transformacion.fase;
  if (f == FaseTransform::Mover || f == FaseTransform::Escalar || f == FaseTransform::Rotar) f = FaseTransform::Abierta;
}

bool confirmar_transform(model::Model& m) {
  if (!m.transformacion.abierta()) return false;
  const model::EstadoTransform e = m.transformacion;
  m.transformacion.fase = FaseTransform::Ninguna;
  if (es_identidad(e)) {
    // Drags that came back to where they started are still in the open step: close it, so
    // they do not merge into the next action's undo. Without drags there is nothing to close.
    if (m.pasos.abierto) historial::pushear_snapshot(m, std::nullopt);
    m.estado = t("morvex-transform-no-changes");
    return true;
  }
  if (const Capa* c = model::capa_por_id(m, e.capa)) {
    if (const auto* v = std::get_if<ClaseCapa::Vector>(&c->clase)) {
      m.capa_activa = e.capa;
      ParamsVector p = v->params;
      transformar_path(p, e);
      if (historial::mandar(m, Carga::CambiarClase{e.capa, ClaseCapa{ClaseCapa::Vector{std::move(p)}}}))
        rerasterizar_vector(m, e.capa);
    }
  }
  historial::pushear_snapshot(m, std::nullopt);
  m.estado = t("morvex-transform-applied");
  return true;
}

bool cancelar_transform(model::Model& m) {
  if (!m.transformacion.abierta()) return false;
  m.transformacion.fase = FaseTransform::Ninguna;
  const model::EstadoTransform& e = m.transformacion;
  // Nothing to restore when no drag ever changed the layer.
  const Capa* c = model::capa_por_id(m, e.capa);
  if (!c || c->hash != e.hash_inicial) registrar_pixeles(m, e.capa, e.hash_inicial);
  // The drags and the restore close together, so the next action's undo never replays them.
  if (m.pasos.abierto) historial::pushear_snapshot(m, std::nullopt);
  m.estado = t("morvex-transform-cancelled");
  return true;
}

void terminar_transform_antes_de(model::Model& m, std::size_t caso) {
  if (m.transformacion.abierta() && !model::convive_con_transform_caso(caso)) cancelar_transform(m);
}

std::vector<std::uint8_t> voltear_buffer(std::span<const std::uint8_t> px, std::uint32_t ancho, std::uint32_t alto,
                                         bool horizontal) {
  const std::size_t W = ancho, H = alto;
  if (W == 0 || H == 0 || std::uint64_t(px.size()) != std::uint64_t(W) * H * 4) return {};
  std::vector<std::uint8_t> out(px.size());
  // Every output row comes from one input row alone, so the bands split nothing.
  morvex_paint::en_bandas(H, W * H, [&](std::uint64_t desde, std::uint64_t hasta) {
    for (std::size_t y = desde; y < hasta; ++y) {
      if (horizontal) {
        const std::uint8_t* de = px.data() + y * W * 4;
        std::uint8_t* a = out.data() + y * W * 4;
        for (std::size_t x = 0; x < W; ++x) std::memcpy(a + x * 4, de + (W - 1 - x) * 4, 4);
      } else {
        std::memcpy(out.data() + y * W * 4, px.data() + (H - 1 - y) * W * 4, W * 4);
      }
    }
  });
  return out;
}

bool voltear_capa_activa(model::Model& m, bool horizontal) {
  const Capa* c = capa_propia_activa(m);
  if (!c) return false;
  const model::Id id = c->id;
  const model::Digest antes = c->hash;
  // A buffer of another length cannot be read row by row: it counts as missing.
  const auto px = buffer_entero(m, antes);
  if (!px) return false;
  const model::Digest hash = m.almacen.insertar(voltear_buffer(*px, m.lienzo.ancho, m.lienzo.alto, horizontal));
  if (hash == antes) {
    m.estado = t("morvex-symmetric-no-change");
    return false;
  }
  registrar_pixeles(m, id, hash);
  m.estado = horizontal ? "capa volteada ↔" : "capa volteada ↕";
  return true;
}

void alinear_vector_centro(model::Model& m, bool horizontal, bool vertical) {
  if (!m.capa_activa) return;
  const Capa* c = model::capa_activa(m);
  const auto* v = c ? std::get_if<ClaseCapa::Vector>(&c->clase) : nullptr;
  if (!v) return;
  const auto caja = bbox_path(v->params);
  const float W = float(m.lienzo.ancho), H = float(m.lienzo.alto);
  const float dx = horizontal ? W / 2 - (caja[0] + caja[2]) / 2 : 0.0f;
  const float dy = vertical ? H / 2 - (caja[1] + caja[3]) / 2 : 0.0f;
  const model::Id id = c->id;
  editar_params_vector(m, id, [&](ParamsVector& p) { morvex_core::trasladar(p, dx, dy); });
}

}  // namespace morvex::ops::vectores
