// Derived buffers made again over the reach of their mother's change: a colour adjustment at
// the changed pixels, a mirror at their mirror image, a blur over the change grown by its
// kernel, a filter of bounded reach at the tiles whose grown windows meet it. Everything
// else keeps the previous buffer's bytes, which are those the whole run would make there.
#include "parcial.hpp"

#include <algorithm>
#include <cstring>
#include <variant>

#include "morvex_ops/ajustes.hpp"
#include "morvex_ops/pixeles.hpp"
#include "morvex_render/componer.hpp"

namespace morvex_ops::parcial {

namespace {

using u8 = std::uint8_t;
using morvex_core::OpLocal;
using morvex_tiles::Ventana;
using Resultado = std::expected<std::vector<u8>, Error>;

// Pixels of the mother's window a band of a local operation reads at most (but for the rows
// its reach needs): 8 MiB of RGBA, and 16 MiB of a blur's working rows.
constexpr std::uint64_t kPixelesBandaLocal = std::uint64_t{1} << 21;

Ventana crecida(const Ventana& v, std::uint32_t r) {
  const auto menos = [&](std::uint32_t a) { return a > r ? a - r : 0u; };
  return {menos(v.x0),
          menos(v.y0),
          std::uint32_t(std::min<std::uint64_t>(std::uint64_t{v.x1} + r, v.ancho)),
          std::uint32_t(std::min<std::uint64_t>(std::uint64_t{v.y1} + r, v.alto)),
          v.ancho,
          v.alto};
}

// Rows [y0, y1) × columns [x0, x1) of a w-wide window at (ox, oy), as a piece of its own.
Trozo recorte(const std::vector<u8>& ventana, std::uint32_t w, std::uint32_t ox, std::uint32_t oy, std::uint32_t x0,
              std::uint32_t y0, std::uint32_t x1, std::uint32_t y1, std::uint32_t ancho, std::uint32_t alto) {
  Trozo t{{x0, y0, x1, y1, ancho, alto}, std::vector<u8>(std::size_t{x1 - x0} * (y1 - y0) * 4)};
  const std::size_t fila = std::size_t{x1 - x0} * 4;
  for (std::uint32_t y = y0; y < y1; ++y)
    std::memcpy(t.bytes.data() + std::size_t{y - y0} * fila, ventana.data() + (std::size_t{y - oy} * w + (x0 - ox)) * 4,
                fila);
  return t;
}

}  // namespace

std::optional<Resultado> regenerar(const morvex_core::TransformacionPixel& t,
                                   const morvex_tiles::AlmacenEnMemoria& almacen, const morvex_core::Digest& madre,
                                   const morvex_core::Digest& base, std::span<const Ventana> cambios,
                                   std::uint32_t ancho, std::uint32_t alto) {
  if (const auto* f = std::get_if<morvex_core::TransformacionPixel::Filtro>(&t)) {
    if (!f->filtro.margen()) return std::nullopt;
    return filtrar_cambios(f->filtro, almacen, madre, base, cambios, ancho, alto);
  }
  return std::nullopt;
}

std::optional<std::expected<std::vector<Trozo>, Error>> trozos_locales(const morvex_core::TransformacionPixel& t,
                                                                       const morvex_tiles::AlmacenEnMemoria& almacen,
                                                                       const morvex_core::Digest& madre,
                                                                       std::span<const Ventana> cambios,
                                                                       std::uint32_t ancho, std::uint32_t alto) {
  const auto* l = std::get_if<morvex_core::TransformacionPixel::Local>(&t);
  if (!l) return std::nullopt;
  const OpLocal& op = l->op;
  using Salida = std::expected<std::vector<Trozo>, Error>;
  const Alcance a = alcance_local(op);
  const std::optional<std::uint32_t> alcance = a.radio;
  if (!alcance) return std::nullopt;
  const bool espejo_h = a.espejo_h, espejo_v = a.espejo_v;
  std::vector<Trozo> out;
  for (const Ventana& c : cambios) {
    // The pixels the change reaches.
    const Ventana fuera = crecida(c, *alcance);
    if (espejo_h || espejo_v) {
      // The window mirrored in itself is the canvas's mirror image of it, at the mirrored place
      // (a mirror reaches no neighbour: the window is the change).
      const auto trozo = morvex_render::region_de(almacen, madre, fuera, 4);
      if (!trozo) return Salida(std::unexpected(Error::BufferFaltante{madre}));
      const std::uint32_t w = fuera.x1 - fuera.x0, h = fuera.y1 - fuera.y0;
      auto hecho = aplicar_op_local(op, *trozo, w, h);
      if (!hecho) return Salida(std::unexpected(std::move(hecho).error()));
      const std::uint32_t ox = espejo_h ? ancho - fuera.x1 : fuera.x0;
      const std::uint32_t oy = espejo_v ? alto - fuera.y1 : fuera.y0;
      out.push_back(Trozo{{ox, oy, ox + w, oy + h, ancho, alto}, std::move(*hecho)});
      continue;
    }
    // In bands of rows, each from the window of the mother its kernel reads (the band grown by
    // the reach, cut at the canvas as the whole window is): each pixel sees the same neighbours,
    // so the bands are the whole window's bytes, and the mother's window, the result and the
    // blur's working rows are held a band at a time, not over the whole change.
    const std::uint32_t ancho_ventana = crecida(fuera, *alcance).x1 - crecida(fuera, *alcance).x0;
    const std::uint32_t filas = static_cast<std::uint32_t>(std::max<std::uint64_t>(
        {kPixelesBandaLocal / std::max<std::uint32_t>(ancho_ventana, 1), std::uint64_t{4} * *alcance, 1}));
    for (std::uint32_t y = fuera.y0; y < fuera.y1;) {
      const std::uint32_t y1 = static_cast<std::uint32_t>(std::min<std::uint64_t>(fuera.y1, std::uint64_t{y} + filas));
      const Ventana banda{fuera.x0, y, fuera.x1, y1, ancho, alto};
      const Ventana dentro = crecida(banda, *alcance);
      const std::uint32_t w = dentro.x1 - dentro.x0, h = dentro.y1 - dentro.y0;
      std::expected<std::vector<u8>, Error> hecho = [&]() -> std::expected<std::vector<u8>, Error> {
        const auto trozo = morvex_render::region_de(almacen, madre, dentro, 4);
        if (!trozo) return std::unexpected(Error::BufferFaltante{madre});
        return aplicar_op_local(op, *trozo, w, h);
      }();
      if (!hecho) return Salida(std::unexpected(std::move(hecho).error()));
      out.push_back(recorte(*hecho, w, dentro.x0, dentro.y0, banda.x0, banda.y0, banda.x1, banda.y1, ancho, alto));
      y = y1;
    }
  }
  return Salida(std::move(out));
}

void pegar_trozos(std::span<u8> salida, std::uint32_t ancho, std::span<const Trozo> trozos) {
  for (const Trozo& t : trozos) {
    const std::size_t fila = std::size_t{t.donde.x1 - t.donde.x0} * 4;
    for (std::uint32_t y = t.donde.y0; y < t.donde.y1; ++y)
      std::memcpy(salida.data() + (std::size_t{y} * ancho + t.donde.x0) * 4,
                  t.bytes.data() + std::size_t{y - t.donde.y0} * fila, fila);
  }
}

}  // namespace morvex_ops::parcial
