#include "ops/pintura/incremental.hpp"

#include <algorithm>
#include <variant>

#include "compose.hpp"
#include "historial.hpp"
#include "morvex_render/componer.hpp"
#include "morvex_render/recomponer.hpp"

namespace morvex::ops::pintura {

namespace {

using morvex_core::Carga;

// The boxes cut to the canvas, those that overlap joined, so that no pixel is counted twice.
std::vector<CajaPx> areas_disjuntas(std::span<const CajaPx> cajas, std::uint32_t w, std::uint32_t h) {
  std::vector<CajaPx> r;
  for (const CajaPx& c : cajas)
    if (const CajaPx cortada = c.recortada(w, h); !cortada.vacia()) r.push_back(cortada);
  return morvex_render::unir_solapadas(std::move(r));
}

}  // namespace

CajaPx caja_de_segmento(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::int32_t radio,
                        std::uint32_t w, std::uint32_t h) {
  const std::int64_t r = std::max(radio, 0);
  return CajaPx::cortar(std::int64_t{std::min(x0, x1)} - r, std::int64_t{std::min(y0, y1)} - r,
                        std::int64_t{std::max(x0, x1)} + r + 1, std::int64_t{std::max(y0, y1)} + r + 1, w, h);
}

std::expected<Destino, Fallo> elegir_destino(model::Model& m) {
  if (!m.capa_activa) return std::unexpected(Fallo::SinCapa);
  const auto* capa = model::capa_activa(m);
  if (!capa) return std::unexpected(Fallo::SinBuffer);
  const bool mascara = m.editando_mascara && capa->mascara.has_value();
  if (!mascara && !std::holds_alternative<morvex_core::OrigenCapa::Propia>(capa->origen))
    return std::unexpected(Fallo::Derivada);
  const Destino d{capa->id, mascara ? *capa->mascara : capa->hash, mascara};
  // A buffer whose length is not the canvas's (one byte a pixel for a mask, four for pixels)
  // counts as missing, so a damaged store never gets painted past its end.
  const std::uint64_t esperado = std::uint64_t{m.lienzo.ancho} * m.lienzo.alto * (mascara ? 1 : 4);
  // Read from its tiles' geometry when it is not held whole: choosing it lays nothing out.
  const auto largo = m.almacen.largo(d.hash);
  if (!largo || *largo != esperado) return std::unexpected(Fallo::SinBuffer);
  return d;
}

bool registrar(model::Model& m, const Destino& d, const model::Digest& nuevo) {
  if (nuevo == d.hash) return false;
  if (d.mascara) return historial::poner_mascara(m, d.capa, nuevo);
  if (!historial::mandar(m, Carga::ReemplazarContenido{d.capa, nuevo})) return false;
  historial::propagar_stale(m, d.capa);
  return true;
}

bool confirmar(model::Model& m, const Destino& d, std::vector<std::uint8_t> nuevo, bool delta) {
  const model::Digest h = delta ? m.almacen.insertar(std::move(nuevo), d.hash) : m.almacen.insertar(std::move(nuevo));
  if (!registrar(m, d, h)) return false;
  // A fill or a gradient: the store tells where the tiles changed.
  compose::actualizar(m, compose::cambio::Contenidos{});
  return true;
}

bool confirmar_editando(model::Model& m, const Destino& d, bool delta, const Edicion& editar) {
  const std::uint32_t w = m.lienzo.ancho, h = m.lienzo.alto;
  // The layer is kept whole only while it is edited: its whole copy is made again here.
  m.almacen.preparar_edicion(d.hash, m.lienzo.ancho, m.lienzo.alto);
  const auto nuevo = m.almacen.editar_en_sitio(d.hash, std::nullopt, [&](std::span<std::uint8_t> bytes) {
    std::vector<morvex_tiles::Ventana> ventanas;
    if (const auto c = editar(bytes); c && !c->vacia())
      ventanas.push_back({{std::min(c->x0, w), std::min(c->y0, h), std::min(c->x1, w), std::min(c->y1, h)}, w, h});
    return ventanas;
  });
  if (!nuevo) {
    const auto b = m.almacen.traer(d.hash);
    if (!b) return false;
    std::vector<std::uint8_t> bytes(b->begin(), b->end());
    if (!editar(bytes)) return false;
    return confirmar(m, d, std::move(bytes), delta);
  }
  if (!registrar(m, d, *nuevo)) return false;
  compose::actualizar(m, compose::cambio::Contenidos{});
  return true;
}

bool pintar_destino(model::Model& m, const Destino& d, std::span<const CajaPx> cajas, const Pintor& pintar) {
  auto copia = [&]() -> std::optional<std::vector<std::uint8_t>> {
    const auto b = m.almacen.traer(d.hash);
    if (!b) return std::nullopt;
    std::vector<std::uint8_t> bytes(b->begin(), b->end());
    pintar(bytes);
    return bytes;
  };
  if (!m.caminos_rapidos) {
    auto bytes = copia();
    return bytes && confirmar(m, d, std::move(*bytes), true);
  }

  const std::uint32_t w = m.lienzo.ancho, h = m.lienzo.alto;
  auto areas = areas_disjuntas(cajas, w, h);
  if (areas.empty()) return false;
  const compose::Partida partida = compose::partida(m);
  std::vector<morvex_tiles::Ventana> ventanas;
  for (const auto& a : areas) ventanas.push_back({a, w, h});
  // Edited where it is held whole, else in the bands of tile rows the areas meet: between two
  // strokes the layer is kept as its tiles and its tree only.
  auto nuevo = m.almacen.editar_por_bandas(d.hash, ventanas, pintar);
  if (!nuevo) {
    // Not kept whole with its tree: copied once, and kept so after.
    auto bytes = copia();
    if (!bytes) return false;
    nuevo = m.almacen.insertar(std::move(*bytes), d.hash);
  }
  if (!registrar(m, d, *nuevo)) return false;
  compose::actualizar(m, compose::cambio::Pintura{partida, std::move(areas)});
  return true;
}

void terminar_trazo(model::Model& m) { compose::sincronizar_thumbs(m); }

void soltar_enteras(model::Model& m) {
  m.almacen.soltar_bandas();
  // The layer's own buffers keep their trees but not their whole copies.
  const auto arboles = model::hashes_con_arbol(m);
  auto enteros = model::hashes_protegidos(m);
  std::erase_if(enteros, [&](const model::Digest& h) { return std::ranges::find(arboles, h) != arboles.end(); });
  m.almacen.preparar(m.lienzo, enteros, arboles);
  // The stroke's samples but its last are reached by no step: their tiles go now, not when the
  // store has grown enough for a collection.
  compose::recolectar(m);
}

}  // namespace morvex::ops::pintura
