#include "ops/seleccion/objetivo.hpp"

#include <algorithm>
#include <atomic>
#include <thread>
#include <utility>
#include <variant>

#include "compose.hpp"
#include "historial.hpp"
#include "morvex_paint/bandas.hpp"
#include "morvex_paint/geometria.hpp"
#include "platform/sys.hpp"
#include "vandu_localize/vandu_localize.hpp"

namespace morvex::ops::seleccion {

std::optional<model::CajaPx> rect_en_lienzo(model::Model& m) {
  if (!m.seleccion) {
    m.estado = vandu_localize::t("morvex-no-sel-drag");
    return std::nullopt;
  }
  if (!m.capa_activa) {
    m.estado = vandu_localize::t("morvex-no-layer-selected");
    return std::nullopt;
  }
  const auto& r = *m.seleccion;
  const model::CajaPx c{r.x0, r.y0, std::min(m.lienzo.ancho, r.x1), std::min(m.lienzo.alto, r.y1)};
  if (c.x0 >= c.x1 || c.y0 >= c.y1) {
    m.estado = vandu_localize::t("morvex-sel-outside-canvas");
    return std::nullopt;
  }
  return c;
}

std::optional<PixelesCapa> pixeles_de_la_activa(model::Model& m, bool copiar) {
  if (!m.capa_activa) {
    m.estado = vandu_localize::t("morvex-no-layer-selected");
    return std::nullopt;
  }
  const auto* capa = model::capa_activa(m);
  if (!capa) return std::nullopt;
  if (!std::holds_alternative<morvex_core::OrigenCapa::Propia>(capa->origen)) {
    m.estado = vandu_localize::t("morvex-layer-derived");
    return std::nullopt;
  }
  PixelesCapa p{capa->id, capa->hash, {}};
  const auto b = m.almacen.traer(p.hash);
  if (!b || b->size() != std::uint64_t{m.lienzo.ancho} * m.lienzo.alto * 4) return std::nullopt;
  if (copiar) p.bytes.assign(b->begin(), b->end());
  return p;
}

Registro registrar_pixeles(model::Model& m, const PixelesCapa& antes, std::vector<std::uint8_t> nuevos) {
  const model::Digest h = m.almacen.insertar(std::move(nuevos), antes.hash);
  if (h == antes.hash) return Registro::SinCambio;
  if (!historial::mandar(m, morvex_core::Carga::ReemplazarContenido{antes.capa, h})) return Registro::Rechazado;
  historial::propagar_stale(m, antes.capa);
  compose::actualizar(m, compose::cambio::Todo{});
  return Registro::Hecho;
}

std::optional<std::span<const std::uint8_t>> traer_de(model::Model& m, const model::Digest& hash, std::uint32_t bpp) {
  auto b = m.almacen.traer(hash);
  if (!b || std::uint64_t{b->size()} != std::uint64_t{m.lienzo.ancho} * m.lienzo.alto * bpp) return std::nullopt;
  return b;
}

namespace {

// A canvas-sized buffer as pieces read in place: the store's whole copy when it holds one, else
// its tiles; none when it has neither of the canvas's size or a tile is missing.
std::optional<std::vector<morvex_paint::Pieza>> piezas_de(const morvex_tiles::AlmacenEnMemoria& almacen,
                                                          const model::Digest& hash, std::uint32_t W,
                                                          std::uint32_t H, std::uint32_t bpp) {
  using morvex_paint::Pieza;
  if (const auto b = almacen.obtener(hash)) {
    if (std::uint64_t{b->size()} != std::uint64_t{W} * H * bpp) return std::nullopt;
    return std::vector<Pieza>{Pieza{0, 0, W, H, b->data(), std::size_t{W} * bpp}};
  }
  const morvex_tiles::Mosaico* mo = almacen.mosaico(hash);
  if (!mo || mo->ancho != W || mo->alto != H || mo->bpp != bpp) return std::nullopt;
  // Only the tiles of the mosaic's box: the clear ones outside it are what no piece covers.
  std::vector<Pieza> piezas;
  const std::uint32_t columnas = mo->columnas();
  bool leidas = true;
  mo->en_caja([&](std::size_t k, const morvex_core::Digest& h) {
    const auto tx = static_cast<std::uint32_t>(k % columnas), ty = static_cast<std::uint32_t>(k / columnas);
    const auto [x0, y0, x1, y1] = mo->rect(tx, ty);
    const std::size_t fila = std::size_t{x1 - x0} * bpp;
    const auto baldosa = leidas ? almacen.baldosas().baldosa(h) : std::nullopt;
    if (!baldosa || baldosa->size() != fila * (y1 - y0)) {
      leidas = false;
      return;
    }
    piezas.push_back(Pieza{x0, y0, x1, y1, baldosa->data(), fila});
  });
  if (!leidas) return std::nullopt;
  return piezas;
}

}  // namespace

std::vector<BufferRehecho> preparar_capas(const morvex_core::Lienzo& lienzo,
                                          const morvex_tiles::AlmacenEnMemoria& almacen, std::uint32_t ancho,
                                          std::uint32_t alto, bool en_baldosas, const Rehacer& rehacer) {
  const std::uint32_t W = lienzo.ancho, H = lienzo.alto;
  struct Trabajo {
    model::Id id;
    std::uint32_t bpp;
    std::vector<morvex_paint::Pieza> piezas;
    morvex_tiles::AlmacenEnMemoria::Preparado nuevo;
  };
  // Everything is made before anything is written, so every layer reads the old canvas; the
  // buffers are read where they are, with no whole copy made of a tiled one.
  std::vector<Trabajo> trabajos;
  for (const morvex_core::Capa& c : lienzo.capas) {
    auto px = piezas_de(almacen, c.hash, W, H, 4);
    if (!px) continue;
    trabajos.push_back(Trabajo{c.id, 4, std::move(*px), {}});
    if (c.mascara)
      if (auto mk = piezas_de(almacen, *c.mascara, W, H, 1)) trabajos.push_back(Trabajo{c.id, 1, std::move(*mk), {}});
  }
  // The buffers are remade side by side, one worker each at a time, the threads left over shared
  // out for their bands: each new buffer's memory is first touched on its own thread, which
  // also hashes it and cuts its tiles in the new geometry. Nothing changes the store meanwhile.
  const unsigned hilos = std::clamp(platform::sys::usable_cores(), 1u, morvex_paint::kMaxHilosBandas);
  // Each worker holds one new buffer whole until its tiles are cut, then lets it go (the store
  // tiles): as many workers as such buffers fit in kEnteros, the threads shared among them, so a
  // large canvas turns a layer at a time and the peak is one whole buffer over the new tiles.
  // Past 8 MP one worker takes every thread: the bands of one buffer run as fast as several
  // buffers side by side, the turn and the crop alike.
  constexpr std::uint64_t kEnteros = std::uint64_t{64} << 20;
  const std::uint64_t por_buffer = std::max<std::uint64_t>(1, std::uint64_t{W} * H * 4);
  const auto caben = static_cast<unsigned>(std::clamp<std::uint64_t>(kEnteros / por_buffer, 1, hilos));
  const auto trabajadores = static_cast<unsigned>(std::min<std::size_t>(std::min(hilos, caben), trabajos.size()));
  const unsigned por_trabajo = std::max(1u, hilos / std::max(1u, trabajadores));
  std::atomic<std::size_t> siguiente{0};
  const std::uint64_t pixeles = std::uint64_t{W} * H * trabajos.size();
  morvex_paint::en_bandas(trabajadores, pixeles, [&](std::uint64_t, std::uint64_t) {
    const morvex_paint::HilosEnBandas parte(por_trabajo);
    for (std::size_t k; (k = siguiente.fetch_add(1)) < trabajos.size();) {
      trabajos[k].nuevo = morvex_tiles::AlmacenEnMemoria::preparar_insercion(
          rehacer(trabajos[k].piezas, trabajos[k].bpp), ancho, alto, static_cast<std::uint8_t>(trabajos[k].bpp),
          por_trabajo);
      trabajos[k].nuevo.soltar_entero(en_baldosas);
    }
  }, trabajadores);
  std::vector<BufferRehecho> hechos;
  hechos.reserve(trabajos.size());
  for (Trabajo& t : trabajos) hechos.push_back(BufferRehecho{t.id, t.bpp, std::move(t.nuevo)});
  return hechos;
}

std::optional<morvex_tiles::AlmacenEnMemoria::Preparado> preparar_buffer(
    const morvex_tiles::AlmacenEnMemoria& almacen, const model::Digest& hash, std::uint32_t W, std::uint32_t H,
    std::uint32_t bpp, std::uint32_t ancho, std::uint32_t alto, const Rehacer& rehacer) {
  const auto piezas = piezas_de(almacen, hash, W, H, bpp);
  if (!piezas) return std::nullopt;
  const unsigned hilos = std::clamp(platform::sys::usable_cores(), 1u, morvex_paint::kMaxHilosBandas);
  const morvex_paint::HilosEnBandas parte(hilos);
  return morvex_tiles::AlmacenEnMemoria::preparar_insercion(rehacer(*piezas, bpp), ancho, alto,
                                                           static_cast<std::uint8_t>(bpp), hilos);
}

void escribir_capas(model::Model& m, std::vector<BufferRehecho>&& hechos) {
  struct Nueva {
    model::Id id;
    model::Digest pixeles;
    std::optional<model::Digest> mascara;
  };
  std::vector<Nueva> nuevas;
  for (BufferRehecho& t : hechos) {
    if (t.bpp == 4)
      nuevas.push_back(Nueva{t.id, m.almacen.insertar(std::move(t.nuevo)), std::nullopt});
    else if (!nuevas.empty())
      nuevas.back().mascara = m.almacen.insertar(std::move(t.nuevo));
  }
  for (const Nueva& n : nuevas) {
    historial::escribir_contenido(m, n.id, n.pixeles);
    if (n.mascara) historial::poner_mascara(m, n.id, n.mascara);
  }
}

void rehacer_capas(model::Model& m, std::uint32_t ancho, std::uint32_t alto, const Rehacer& rehacer) {
  escribir_capas(m, preparar_capas(m.lienzo, m.almacen, ancho, alto, m.almacen.tamano_lienzo().has_value(), rehacer));
}

void girar_capas(model::Model& m, bool horario) {
  const std::uint32_t W = m.lienzo.ancho, H = m.lienzo.alto;
  const Rehacer entero = [&](std::span<const morvex_paint::Pieza> piezas, std::uint32_t bpp) {
    return morvex_paint::rotar_piezas_90(piezas, W, H, bpp, horario);
  };
  rehacer_capas(m, H, W, entero);
}

bool compuesto_rehacible(const model::Model& m) {
  if (!compose::compuesto_de_cpu_del_lienzo(m)) return false;
  if (std::ranges::any_of(m.lienzo.capas,
                          [](const morvex_core::Capa& c) { return c.modo == morvex_core::ModoFusion::Disolver; }))
    return false;
  return true;
}

model::Imagen compuesto_rehecho_de(const model::Imagen& compuesto, std::uint32_t W, std::uint32_t H,
                                   std::uint32_t ancho, std::uint32_t alto, const Rehacer& rehacer) {
  if (!compuesto) return nullptr;
  const auto px = compuesto->pixels();
  if (std::uint64_t{px.size()} != std::uint64_t{W} * H * 4) return nullptr;
  const morvex_paint::Pieza todo{0, 0, W, H, px.data(), std::size_t{W} * 4};
  auto nuevo = rehacer({&todo, 1}, 4);
  if (std::uint64_t{nuevo.size()} != std::uint64_t{ancho} * alto * 4) return nullptr;
  return model::imagen_de(ancho, alto, std::move(nuevo));
}

model::Imagen compuesto_rehecho(const model::Model& m, std::uint32_t ancho, std::uint32_t alto,
                                const Rehacer& rehacer) {
  if (!compuesto_rehacible(m)) return nullptr;
  return compuesto_rehecho_de(m.compuesto, m.lienzo.ancho, m.lienzo.alto, ancho, alto, rehacer);
}

}  // namespace morvex::ops::seleccion
