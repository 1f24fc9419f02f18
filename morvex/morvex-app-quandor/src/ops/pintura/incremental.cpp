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
using morvex_render::Rectangulo;

bool hay_stale(const morvex_core::Lienzo& l) {
  return std::any_of(l.capas.begin(), l.capas.end(), [](const morvex_core::Capa& c) {
    const auto* f = model::frescura_de(c.origen);
    return f && *f == morvex_core::Frescura::Stale;
  });
}

bool se_tocan(const Caja& a, const Caja& b) {
  return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

// The boxes cut to the canvas, those that overlap joined, so that no pixel is counted twice.
std::vector<Rectangulo> areas_disjuntas(std::span<const Caja> cajas, std::uint32_t w, std::uint32_t h) {
  std::vector<Caja> r;
  for (const Caja& c : cajas) {
    const Caja cortada{std::max<std::int64_t>(c.x0, 0), std::max<std::int64_t>(c.y0, 0),
                       std::min<std::int64_t>(c.x1, w), std::min<std::int64_t>(c.y1, h)};
    if (!cortada.vacia()) r.push_back(cortada);
  }
  for (bool unidas = true; unidas;) {
    unidas = false;
    for (std::size_t i = 0; i < r.size() && !unidas; ++i)
      for (std::size_t j = i + 1; j < r.size() && !unidas; ++j)
        if (se_tocan(r[i], r[j])) {
          r[i] = r[i].unida(r[j]);
          r.erase(r.begin() + static_cast<std::ptrdiff_t>(j));
          unidas = true;
        }
  }
  std::vector<Rectangulo> out;
  for (const Caja& c : r)
    out.push_back({static_cast<std::uint32_t>(c.x0), static_cast<std::uint32_t>(c.y0), static_cast<std::uint32_t>(c.x1),
                   static_cast<std::uint32_t>(c.y1)});
  return out;
}

// Where the derived and compound layers changed between the two canvases (by their tiles),
// the other layers left out; none when that cannot be told (a layer added or gone, a setting
// changed), which the caller takes as the whole canvas.
std::optional<std::vector<Rectangulo>> areas_de_derivadas(const morvex_core::Lienzo& antes,
                                                         const morvex_core::Lienzo& despues,
                                                         const morvex_tiles::AlmacenEnMemoria& almacen) {
  if (antes.capas.size() != despues.capas.size()) return std::nullopt;
  morvex_core::Lienzo a, d;
  a.ancho = antes.ancho, a.alto = antes.alto, d.ancho = despues.ancho, d.alto = despues.alto;
  for (std::size_t i = 0; i < despues.capas.size(); ++i) {
    if (antes.capas[i].id != despues.capas[i].id) return std::nullopt;
    if (std::holds_alternative<morvex_core::OrigenCapa::Propia>(despues.capas[i].origen)) continue;
    a.capas.push_back(antes.capas[i]);
    d.capas.push_back(despues.capas[i]);
  }
  auto r = morvex_render::areas_cambiadas(a, d, almacen);
  if (r.size() == 1 && r[0] == Rectangulo{0, 0, despues.ancho, despues.alto}) return std::nullopt;
  return r;
}

// Whether the composite the model holds is the CPU's, of the canvas as it is now.
bool parchable(const model::Model& m) {
  return compose::compuesto_de_cpu_vigente(m) && m.compuesto_cpu->lienzo == m.lienzo;
}

}  // namespace

Caja Caja::unida(const Caja& o) const noexcept {
  if (o.vacia()) return *this;
  if (vacia()) return o;
  return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
}

Caja caja_de_segmento(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::int32_t radio) {
  const std::int64_t r = std::max(radio, 0);
  return {std::int64_t{std::min(x0, x1)} - r, std::int64_t{std::min(y0, y1)} - r, std::int64_t{std::max(x0, x1)} + r + 1,
          std::int64_t{std::max(y0, y1)} + r + 1};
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
  const auto bytes = m.almacen.traer(d.hash);
  if (!bytes || bytes->size() != esperado) return std::unexpected(Fallo::SinBuffer);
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
  const model::Digest h = delta ? m.almacen.insertar_desde(d.hash, std::move(nuevo)) : m.almacen.insertar(std::move(nuevo));
  if (!registrar(m, d, h)) return false;
  // A fill or a gradient: composed again where the tiles changed.
  compose::aplicar_y_recomponer_cambios(m);
  return true;
}

bool confirmar_editando(model::Model& m, const Destino& d, bool delta, const Edicion& editar) {
  const std::uint32_t w = m.lienzo.ancho, h = m.lienzo.alto;
  const auto nuevo = m.almacen.editar_en_sitio_medido(d.hash, [&](std::span<std::uint8_t> bytes) {
    std::vector<morvex_tiles::Ventana> ventanas;
    if (const auto c = editar(bytes); c && !c->vacia()) {
      auto corte = [](std::int64_t v, std::uint32_t lado) {
        return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, lado));
      };
      ventanas.push_back({corte(c->x0, w), corte(c->y0, h), corte(c->x1, w), corte(c->y1, h), w, h});
    }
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
  compose::aplicar_y_recomponer_cambios(m);
  return true;
}

bool pintar_destino(model::Model& m, const Destino& d, std::span<const Caja> cajas, const Pintor& pintar) {
  auto copia = [&]() -> std::optional<std::vector<std::uint8_t>> {
    const auto b = m.almacen.traer(d.hash);
    if (!b) return std::nullopt;
    std::vector<std::uint8_t> bytes(b->begin(), b->end());
    pintar(bytes);
    return bytes;
  };
  if (!m.pintura_incremental) {
    auto bytes = copia();
    return bytes && confirmar(m, d, std::move(*bytes), true);
  }

  const std::uint32_t w = m.lienzo.ancho, h = m.lienzo.alto;
  const auto areas = areas_disjuntas(cajas, w, h);
  if (areas.empty()) return false;
  const bool kept = parchable(m);
  std::vector<morvex_tiles::Ventana> ventanas;
  for (const auto& a : areas) ventanas.push_back({a.x0, a.y0, a.x1, a.y1, w, h});
  auto nuevo = m.almacen.editar_en_sitio(d.hash, ventanas, pintar);
  if (!nuevo) {
    // Not kept whole with its tree (the first edit after a load): copied once, and kept so after.
    auto bytes = copia();
    if (!bytes) return false;
    nuevo = m.almacen.insertar_desde(d.hash, std::move(*bytes));
  }
  if (!registrar(m, d, *nuevo)) return false;

  if (!kept) {
    compose::aplicar_y_recomponer_en_cpu(m, m.hilos_pintura);
    return true;
  }
  // Layers computed from this one are made again over the reach of the boxes (the whole of
  // those whose reach is unbounded); the composite is then patched over the boxes and the
  // tiles where those layers changed.
  const bool derivadas = hay_stale(m.lienzo);
  std::optional<morvex_core::Lienzo> antes;
  if (derivadas) antes = m.compuesto_cpu->lienzo;
  // The full pass's bookkeeping, then the patch.
  m.almacen.preparar(m.lienzo, model::hashes_protegidos(m));
  m.almacen.recolectar(model::hashes_alcanzables(m));
  compose::regenerar_y_registrar(m);
  std::vector<Rectangulo> zona = areas;
  if (derivadas) {
    const auto cambiadas = areas_de_derivadas(*antes, m.lienzo, m.almacen);
    if (!cambiadas) {
      compose::aplicar_y_recomponer_en_cpu(m, m.hilos_pintura);
      return true;
    }
    std::vector<Caja> todas(cajas.begin(), cajas.end());
    for (const auto& r : *cambiadas) todas.push_back({r.x0, r.y0, r.x1, r.y1});
    zona = areas_disjuntas(todas, w, h);
  }
  if (!compose::parchear(m, zona)) compose::aplicar_y_recomponer_en_cpu(m, m.hilos_pintura);
  return true;
}

void terminar_trazo(model::Model& m) { compose::sincronizar_thumbs(m); }

}  // namespace morvex::ops::pintura
