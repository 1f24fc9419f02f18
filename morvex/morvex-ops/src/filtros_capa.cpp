// Document filters on layer buffers: the straight-alpha buffers go to the filter subsystem as
// premultiplied pixmaps, whole or one grown tile at a time.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>

#include "foreign_svg_filtros/aplicar.hpp"
#include "foreign_svg_filtros/filtro.hpp"
#include "morvex_ops/ajustes.hpp"
#include "morvex_ops/pixeles.hpp"
#include "morvex_ops/regeneracion.hpp"
#include "parcial.hpp"
#include "morvex_render/componer.hpp"
#include "platform/numeric.hpp"

namespace morvex_ops {

namespace {

using u8 = std::uint8_t;
namespace px = platform::pixmap;
namespace fsf = foreign_svg_filtros;

constexpr std::int64_t kLadoBaldosa = 256;

// Pixels beyond a tile that can still reach it: the margin rounded up, plus one.
std::int64_t margen_pixeles(float m) { return std::int64_t{platform::numeric::sat_i32(std::ceil(m))} + 1; }

// The side of the tiles walked: the store's 256, or a multiple of it at least four times the
// margin. Tiles do not change the pixels (the margin makes them seamless), but windows grown
// by a wide margin around 256-pixel tiles would filter the canvas many times over: a blur of
// σ 500 on 4000 × 3000 took minutes. Four margins keep each window within 1.5 tiles a side.
std::int64_t lado_baldosa(std::int64_t margen) {
  const std::int64_t minimo = std::min<std::int64_t>(margen, std::int64_t{1} << 32) * 4;
  return std::max<std::int64_t>(1, (minimo + kLadoBaldosa - 1) / kLadoBaldosa) * kLadoBaldosa;
}

}  // namespace

// Rounded out with a pixel to spare each side (the engine rounds the region to whole pixels);
// the whole canvas when the region is not finite.
morvex_tiles::Ventana parcial::region_en_lienzo(const morvex_core::filtro::Filtro& filtro, std::uint32_t ancho,
                                                std::uint32_t alto) {
  const auto& r = filtro.region;
  const morvex_tiles::Ventana todo{0, 0, ancho, alto, ancho, alto};
  if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.ancho) || !std::isfinite(r.alto)) return todo;
  const auto cortar = [](double v, std::uint32_t max) {
    return std::uint32_t(std::clamp(v, 0.0, double(max)));
  };
  const std::uint32_t x0 = cortar(std::floor(double(r.x)) - 1, ancho), y0 = cortar(std::floor(double(r.y)) - 1, alto);
  const std::uint32_t x1 = std::max(x0, cortar(std::ceil(double(r.x) + double(r.ancho)) + 1, ancho));
  const std::uint32_t y1 = std::max(y0, cortar(std::ceil(double(r.y) + double(r.alto)) + 1, alto));
  return {x0, y0, x1, y1, ancho, alto};
}

namespace {

using parcial::region_en_lienzo;

bool sin_alfa(std::span<const u8> rgba) {
  for (std::size_t i = 3; i < rgba.size(); i += 4)
    if (rgba[i] != 0) return false;
  return true;
}

}  // namespace

std::expected<std::vector<u8>, Error> aplicar_filtro(const morvex_core::filtro::Filtro& filtro,
                                                     std::span<const u8> rgba, std::uint32_t ancho,
                                                     std::uint32_t alto) {
  const std::uint64_t esperado = std::uint64_t{ancho} * alto * 4;
  if (rgba.size() != esperado) return std::unexpected(Error::TamanioRgba{esperado, rgba.size()});
  auto pixmap = px::Pixmap::try_create(ancho, alto);
  if (!pixmap) return std::unexpected(Error::TamanioRgba{rgba.size(), 0});
  premultiplicar(rgba, pixmap->data());
  if (!fsf::aplicar_filtro(filtro, filtro.region, filtro.region, {}, *pixmap))
    return std::unexpected(Error::FiltroSinGeometria{filtro.etiqueta()});
  std::vector<u8> out(rgba.size());
  despremultiplicar(pixmap->data(), out);
  return out;
}

std::expected<std::vector<u8>, Error> filtrar_madre(const morvex_core::filtro::Filtro& filtro,
                                                    morvex_tiles::AlmacenEnMemoria& almacen,
                                                    const morvex_core::Digest& madre, std::uint32_t ancho,
                                                    std::uint32_t alto) {
  if (!filtro.margen()) (void)almacen.traer(madre);  // read whole: materialised first
  return filtrar_madre(filtro, std::as_const(almacen), madre, ancho, alto);
}

namespace {

// The walk's grid: the tiles' side and count, and the margin each tile's window grows by.
struct Rejilla {
  std::int64_t mh, mv;  // the margin in pixels, across and down
  std::int64_t W, H;
  std::int64_t lado, columnas;
  std::size_t baldosas;
};

// A tile's own pixels, cut to the canvas.
struct Baldosa {
  std::int64_t tx0, ty0, tx1, ty1;
};

Rejilla rejilla_de(const morvex_core::filtro::Filtro& filtro, std::uint32_t ancho, std::uint32_t alto) {
  const auto margen = filtro.margen();
  Rejilla r;
  r.mh = margen_pixeles(margen->first), r.mv = margen_pixeles(margen->second);
  r.W = ancho, r.H = alto;
  r.lado = lado_baldosa(std::max(r.mh, r.mv));
  r.columnas = (r.W + r.lado - 1) / r.lado;
  const std::int64_t filas = (r.H + r.lado - 1) / r.lado;
  r.baldosas = std::size_t(r.columnas) * std::size_t(filas);
  return r;
}

Baldosa baldosa_de(const Rejilla& r, std::size_t k) {
  const std::int64_t ty0 = std::int64_t(k / std::size_t(r.columnas)) * r.lado;
  const std::int64_t tx0 = std::int64_t(k % std::size_t(r.columnas)) * r.lado;
  return {tx0, ty0, std::min(r.W, tx0 + r.lado), std::min(r.H, ty0 + r.lado)};
}

// Whether the tile's window, grown by the margin and not cut to the canvas, meets one of `cajas`.
bool crecida_toca(const Rejilla& r, const Baldosa& b, std::span<const morvex_tiles::Ventana> cajas) {
  const std::int64_t y0 = b.ty0 - r.mv, y1 = b.ty1 + r.mv;
  const std::int64_t x0 = b.tx0 - r.mh, x1 = b.tx1 + r.mh;
  for (const auto& c : cajas)
    if (x0 < std::int64_t{c.x1} && std::int64_t{c.x0} < x1 && y0 < std::int64_t{c.y1} && std::int64_t{c.y0} < y1)
      return true;
  return false;
}

// Over a clear canvas: only the tiles inside the filter's region (outside it the result is
// clear) whose grown windows meet the mother's content, or all of those for a filter that makes
// something from nothing; and the first, which is always filtered (a filter the engine refuses
// fails as on a whole walk).
std::vector<std::size_t> baldosas_en_region(const Rejilla& r, const morvex_tiles::Ventana& reg,
                                            std::span<const morvex_tiles::Ventana> contenido, bool por_contenido) {
  std::vector<std::size_t> lista;
  for (std::size_t k = 0; k < r.baldosas; ++k) {
    const Baldosa b = baldosa_de(r, k);
    const bool en_region = b.tx0 < std::int64_t{reg.x1} && std::int64_t{reg.x0} < b.tx1 &&
                           b.ty0 < std::int64_t{reg.y1} && std::int64_t{reg.y0} < b.ty1;
    if ((en_region && (!por_contenido || crecida_toca(r, b, contenido))) || k == 0) lista.push_back(k);
  }
  return lista;
}

// Over the previous result: the tiles whose grown windows meet a change.
std::vector<std::size_t> baldosas_con_cambios(const Rejilla& r, std::span<const morvex_tiles::Ventana> cambios) {
  std::vector<std::size_t> lista;
  for (std::size_t k = 0; k < r.baldosas; ++k)
    if (crecida_toca(r, baldosa_de(r, k), cambios)) lista.push_back(k);
  return lista;
}

// What every tile reads, and where its pixels go: the canvas, or with `piezas` a piece each.
struct Trabajo {
  const morvex_core::filtro::Filtro& filtro;
  const morvex_tiles::AlmacenEnMemoria& almacen;
  const morvex_core::Digest& madre;
  std::uint32_t ancho, alto;
  const Rejilla& rejilla;
  // A window with nothing visible gives a clear tile for such filters; the first tile is always
  // filtered, so a filter the engine refuses still fails as on a walk that filters every tile.
  bool saltar_claras;
  std::vector<u8>& salida;
  std::vector<parcial::Trozo>* piezas;
};

// A tile left clear: nothing written into a piece, its rows cleared on the canvas.
void dejar_clara(const Trabajo& t, const Baldosa& b) {
  if (t.piezas) return;
  const std::size_t fila = std::size_t(b.tx1 - b.tx0) * 4;
  for (std::int64_t y = b.ty0; y < b.ty1; ++y)
    std::fill_n(t.salida.data() + (std::size_t(y) * std::size_t(t.rejilla.W) + std::size_t(b.tx0)) * 4, fila, u8{0});
}

// The tile's own rows of its filtered window (whose corner is x0, y0), made straight again.
void escribir_baldosa(const Trabajo& t, std::size_t k, const Baldosa& b, const px::Pixmap& pixmap, std::int64_t x0,
                      std::int64_t y0) {
  const std::size_t fila = std::size_t(b.tx1 - b.tx0) * 4;
  const std::uint32_t w = pixmap.width();
  u8* destino = t.salida.data() + (std::size_t(b.ty0) * std::size_t(t.rejilla.W) + std::size_t(b.tx0)) * 4;
  std::size_t paso = std::size_t(t.rejilla.W) * 4;
  if (t.piezas) {
    parcial::Trozo& trozo = (*t.piezas)[k];
    trozo.donde = {std::uint32_t(b.tx0), std::uint32_t(b.ty0), std::uint32_t(b.tx1), std::uint32_t(b.ty1),
                   t.ancho,              t.alto};
    trozo.bytes.resize(fila * std::size_t(b.ty1 - b.ty0));
    destino = trozo.bytes.data(), paso = fila;
  }
  for (std::int64_t y = b.ty0; y < b.ty1; ++y) {
    const u8* s = pixmap.data().data() + (std::size_t(y - y0) * w + std::size_t(b.tx0 - x0)) * 4;
    despremultiplicar({s, fila}, {destino + std::size_t(y - b.ty0) * paso, fila});
  }
}

// One tile: its grown window filtered, its own pixels written. Tiles write disjoint parts of
// the output, so they run on several threads; each is filtered on its worker's thread alone.
std::optional<Error> filtrar_baldosa(const Trabajo& t, std::size_t k, bool primera) {
  const Rejilla& r = t.rejilla;
  const Baldosa b = baldosa_de(r, k);
  const std::int64_t y0 = std::max<std::int64_t>(b.ty0 - r.mv, 0), y1 = std::min(b.ty1 + r.mv, r.H);
  const std::int64_t x0 = std::max<std::int64_t>(b.tx0 - r.mh, 0), x1 = std::min(b.tx1 + r.mh, r.W);
  const morvex_tiles::Ventana ventana{std::uint32_t(x0), std::uint32_t(y0), std::uint32_t(x1),
                                      std::uint32_t(y1), t.ancho,           t.alto};
  // Where the store can tell a window is clear, it is not read at all.
  if (t.saltar_claras && !primera)
    if (const auto caja = t.almacen.caja_en(t.madre, ventana, 4); caja && caja->x0 == caja->x1) {
      dejar_clara(t, b);
      return std::nullopt;
    }
  const auto region = morvex_render::region_de(t.almacen, t.madre, ventana, 4);
  if (!region) return Error::BufferFaltante{t.madre};
  const std::uint32_t w = std::uint32_t(x1 - x0), h = std::uint32_t(y1 - y0);
  if (t.saltar_claras && !primera && sin_alfa(*region)) {
    dejar_clara(t, b);
    return std::nullopt;
  }
  auto pixmap = px::Pixmap::try_create(w, h);
  if (!pixmap) return Error::TamanioRgba{std::uint64_t{w} * h * 4, 0};
  premultiplicar(*region, pixmap->data());
  if (!fsf::aplicar_filtro_en_recorte(t.filtro, t.filtro.region, t.filtro.region, {}, std::int32_t(x0),
                                      std::int32_t(y0), *pixmap))
    return Error::FiltroSinGeometria{t.filtro.etiqueta()};
  escribir_baldosa(t, k, b, *pixmap, x0, y0);
  return std::nullopt;
}

// Each worker holds its grown window once per primitive's result at most: as many workers as
// fit in half the regeneration's budget (the tiles' bytes do not depend on how many run).
unsigned hilos_para(const morvex_core::filtro::Filtro& filtro, const Rejilla& r, std::size_t n) {
  const std::uint64_t ventana = std::uint64_t(std::min(r.W, r.lado + 2 * r.mh)) *
                                std::uint64_t(std::min(r.H, r.lado + 2 * r.mv)) * 4 * (filtro.primitivas.size() + 2);
  const std::uint64_t caben = std::max<std::uint64_t>(1, (kPresupuestoRegeneracion / 2) / std::max<std::uint64_t>(ventana, 1));
  return static_cast<unsigned>(std::min<std::uint64_t>(std::min<std::size_t>(fsf::filtro::hilos(), n), caben));
}

// `correr(k, primera)` for each of `lista` on `hilos` threads, the first in the list marked.
// Tiles after the first that failed are not started; those before it still run, so the error
// answered is the one a walk on one thread meets first. An exception ends the run and is thrown
// again here.
template <class Correr>
std::optional<Error> correr_baldosas(std::span<const std::size_t> lista, unsigned hilos, const Correr& correr) {
  const std::size_t n = lista.size();
  std::vector<std::optional<Error>> errores(n);
  std::atomic<std::size_t> siguiente{0};
  std::atomic<std::size_t> primer_fallo{n};
  std::atomic<bool> abortar{false};
  std::exception_ptr excepcion;
  std::mutex mutex;
  auto trabajar = [&] {
    const fsf::filtro::HilosEnEsteHilo uno(1);
    try {
      for (;;) {
        const std::size_t k = siguiente.fetch_add(1);
        if (k >= n || k > primer_fallo.load() || abortar.load()) return;
        if ((errores[k] = correr(lista[k], k == 0))) {
          std::size_t prev = primer_fallo.load();
          while (k < prev && !primer_fallo.compare_exchange_weak(prev, k)) {
          }
        }
      }
    } catch (...) {
      const std::lock_guard lock(mutex);
      if (!excepcion) excepcion = std::current_exception();
      abortar = true;
    }
  };
  {
    std::vector<std::jthread> ayudantes;
    try {
      for (unsigned i = 1; i < hilos; ++i) ayudantes.emplace_back(trabajar);
    } catch (const std::system_error&) {
      // Fewer workers: the ones running take every tile.
    }
    trabajar();
  }
  if (excepcion) std::rethrow_exception(excepcion);
  if (const std::size_t k = primer_fallo.load(); k < n) return std::move(*errores[k]);
  return std::nullopt;
}

// The tiles of a filter of bounded reach, each from its grown window of the mother: every tile
// into a clear canvas, or, over a copy of `base`, only the tiles whose windows meet `cambios`;
// with `piezas`, the tiles of the region that meet `cambios` (the mother's content), a piece each.
std::expected<std::vector<u8>, Error> filtrar_baldosas(const morvex_core::filtro::Filtro& filtro,
                                                       const morvex_tiles::AlmacenEnMemoria& almacen,
                                                       const morvex_core::Digest& madre, std::uint32_t ancho,
                                                       std::uint32_t alto, const morvex_core::Digest* base,
                                                       std::span<const morvex_tiles::Ventana> cambios,
                                                       std::vector<parcial::Trozo>* piezas = nullptr,
                                                       bool por_contenido = true) {
  const Rejilla rejilla = rejilla_de(filtro, ancho, alto);
  // Made once the mother is known to be there: a mother that is not there costs no canvas.
  std::vector<u8> salida;
  if (rejilla.baldosas == 0) return salida;  // no pixels: nothing to read
  if (!almacen.mosaico(madre) && !almacen.obtener(madre)) return std::unexpected(Error::BufferFaltante{madre});
  std::vector<std::size_t> lista;
  if (piezas) {
    lista = baldosas_en_region(rejilla, region_en_lienzo(filtro, ancho, alto), cambios, por_contenido);
  } else if (base) {
    auto previo = morvex_render::region_de(almacen, *base, {0, 0, ancho, alto, ancho, alto}, 4);
    if (!previo) return std::unexpected(Error::BufferFaltante{*base});
    salida = std::move(*previo);
    lista = baldosas_con_cambios(rejilla, cambios);
  } else {
    salida.assign(std::size_t(rejilla.W) * std::size_t(rejilla.H) * 4, 0);
    lista.resize(rejilla.baldosas);
    for (std::size_t k = 0; k < rejilla.baldosas; ++k) lista[k] = k;
  }
  if (piezas) piezas->assign(rejilla.baldosas, {});
  const Trabajo trabajo{filtro, almacen, madre, ancho, alto, rejilla, fsf::claro_da_claro(filtro), salida, piezas};
  const auto correr = [&](std::size_t k, bool primera) { return filtrar_baldosa(trabajo, k, primera); };
  if (auto e = correr_baldosas(lista, hilos_para(filtro, rejilla, lista.size()), correr))
    return std::unexpected(std::move(*e));
  if (piezas) std::erase_if(*piezas, [](const parcial::Trozo& t) { return t.bytes.empty(); });
  return salida;
}

// A filter of unbounded reach over a clear canvas: everything it reads and writes lies in its
// region, so the mother is read over the region alone and the result is that one piece.
std::optional<std::expected<std::vector<parcial::Trozo>, Error>> unico_trozo(
    const morvex_core::filtro::Filtro& filtro, const morvex_tiles::AlmacenEnMemoria& almacen,
    const morvex_core::Digest& madre, std::uint32_t ancho, std::uint32_t alto) {
  using Salida = std::expected<std::vector<parcial::Trozo>, Error>;
  if (!almacen.mosaico(madre) && !almacen.obtener(madre)) return Salida(std::unexpected(Error::BufferFaltante{madre}));
  morvex_tiles::Ventana reg = region_en_lienzo(filtro, ancho, alto);
  // A region off the canvas still runs the engine once, on one pixel, so that a filter it
  // refuses fails as it does on the whole canvas.
  const bool vacia = reg.x0 >= reg.x1 || reg.y0 >= reg.y1;
  if (vacia) {
    if (ancho == 0 || alto == 0) return Salida(std::vector<parcial::Trozo>{});
    reg = {0, 0, 1, 1, ancho, alto};
  }
  const auto region = morvex_render::region_de(almacen, madre, reg, 4);
  if (!region) return Salida(std::unexpected(Error::BufferFaltante{madre}));
  const std::uint32_t w = reg.x1 - reg.x0, h = reg.y1 - reg.y0;
  auto pixmap = px::Pixmap::try_create(w, h);
  if (!pixmap) return Salida(std::unexpected(Error::TamanioRgba{std::uint64_t{w} * h * 4, 0}));
  premultiplicar(*region, pixmap->data());
  if (!fsf::aplicar_filtro_en_recorte(filtro, filtro.region, filtro.region, {}, std::int32_t(reg.x0),
                                      std::int32_t(reg.y0), *pixmap))
    return Salida(std::unexpected(Error::FiltroSinGeometria{filtro.etiqueta()}));
  if (vacia) return Salida(std::vector<parcial::Trozo>{});
  std::vector<parcial::Trozo> piezas(1);
  piezas[0].donde = reg;
  piezas[0].bytes.resize(std::size_t{w} * h * 4);
  despremultiplicar(pixmap->data(), piezas[0].bytes);
  return Salida(std::move(piezas));
}

}  // namespace

std::expected<std::vector<u8>, Error> filtrar_madre(const morvex_core::filtro::Filtro& filtro,
                                                    const morvex_tiles::AlmacenEnMemoria& almacen,
                                                    const morvex_core::Digest& madre, std::uint32_t ancho,
                                                    std::uint32_t alto) {
  if (!filtro.margen()) {
    const auto bytes = almacen.obtener(madre);
    if (!bytes) return std::unexpected(Error::BufferFaltante{madre});
    const std::vector<u8> copia(bytes->begin(), bytes->end());
    return aplicar_filtro(filtro, copia, ancho, alto);
  }
  return filtrar_baldosas(filtro, almacen, madre, ancho, alto, nullptr, {});
}

std::optional<std::expected<std::vector<parcial::Trozo>, Error>> parcial::trozos_filtro(
    const morvex_core::filtro::Filtro& filtro, const morvex_tiles::AlmacenEnMemoria& almacen,
    const morvex_core::Digest& madre, std::span<const morvex_tiles::Ventana> contenido, std::uint32_t ancho,
    std::uint32_t alto) {
  using Salida = std::expected<std::vector<Trozo>, Error>;
  if (!filtro.margen()) return unico_trozo(filtro, almacen, madre, ancho, alto);
  std::vector<Trozo> piezas;
  if (auto r = filtrar_baldosas(filtro, almacen, madre, ancho, alto, nullptr, contenido, &piezas, fsf::claro_da_claro(filtro));
      !r)
    return Salida(std::unexpected(std::move(r.error())));
  return Salida(std::move(piezas));
}

std::expected<std::vector<u8>, Error> parcial::filtrar_cambios(const morvex_core::filtro::Filtro& filtro,
                                                               const morvex_tiles::AlmacenEnMemoria& almacen,
                                                               const morvex_core::Digest& madre,
                                                               const morvex_core::Digest& base,
                                                               std::span<const morvex_tiles::Ventana> cambios,
                                                               std::uint32_t ancho, std::uint32_t alto) {
  return filtrar_baldosas(filtro, almacen, madre, ancho, alto, &base, cambios);
}

}  // namespace morvex_ops
