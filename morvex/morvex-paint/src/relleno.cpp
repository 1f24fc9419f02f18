// Fills and selections by colour: the bucket fill on buffers and masks, the magic wand and
// select by colour.
#include "comun.hpp"
#include "morvex_paint/mascara.hpp"
#include "morvex_paint/pintura.hpp"

namespace morvex_paint {

using namespace detalle;

namespace {

// The bucket fill over N bytes a pixel: the connected pixels within the tolerance of the seed's
// bytes (summed absolute differences) take the fill bytes. Matching reads the source, so every
// pixel is judged by its value before the fill.
template <std::size_t N>
std::optional<std::vector<uint8_t>> balde(std::span<const uint8_t> buf, uint32_t ancho, uint32_t alto, uint32_t x,
                                          uint32_t y, const uint8_t* relleno, uint32_t tolerancia,
                                          const std::optional<RectRecorte>& recorte) {
  if (!longitud_ok(buf.size(), ancho, alto, N)) return std::nullopt;
  const Area a = area_de(ancho, alto, recorte);
  if (!a.contiene(x, y)) return std::nullopt;
  const uint8_t* fuente = buf.data();
  const uint8_t* ref = fuente + (std::size_t{y} * ancho + x) * N;
  std::vector<uint8_t> out = copia(buf);
  std::vector<uint8_t> marca(static_cast<std::size_t>(a.ancho()) * static_cast<std::size_t>(a.y1 - a.y0));
  bool cambio = false;
  region_conexa(
      a, x, y, marca.data(),
      [&](int64_t px, int64_t py) {
        return distancia<N>(fuente + (static_cast<std::size_t>(py) * ancho + px) * N, ref) <= tolerancia;
      },
      [&](int64_t py, int64_t xa, int64_t xb) {
        uint8_t* fila = out.data() + static_cast<std::size_t>(py) * ancho * N;
        for (int64_t px = xa; px < xb; ++px) {
          uint8_t* p = fila + px * N;
          if (std::memcmp(p, relleno, N) != 0) {
            std::memcpy(p, relleno, N);
            cambio = true;
          }
        }
      });
  if (!cambio) return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::vector<uint8_t>> flood_fill(std::span<const uint8_t> buf, uint32_t ancho, uint32_t alto,
                                               uint32_t x, uint32_t y, uint32_t color, uint32_t tolerancia,
                                               std::optional<RectRecorte> recorte) {
  uint8_t relleno[4];
  escribir_color(relleno, color);
  return balde<4>(buf, ancho, alto, x, y, relleno, tolerancia, recorte);
}

std::optional<std::vector<uint8_t>> flood_mascara(std::span<const uint8_t> buf, uint32_t ancho, uint32_t alto,
                                                  uint32_t x, uint32_t y, uint32_t tolerancia) {
  if (!longitud_ok(buf.size(), ancho, alto, 4)) return std::nullopt;
  const Area a = area_de(ancho, alto, std::nullopt);
  if (!a.contiene(x, y)) return std::nullopt;
  const uint8_t* fuente = buf.data();
  const uint8_t* ref = fuente + (std::size_t{y} * ancho + x) * 4;
  // Over the whole buffer the walk's marks are the mask itself.
  std::vector<uint8_t> out(std::size_t{ancho} * alto);
  region_conexa(
      a, x, y, out.data(),
      [&](int64_t px, int64_t py) {
        return distancia<4>(fuente + (static_cast<std::size_t>(py) * ancho + px) * 4, ref) <= tolerancia;
      },
      [](int64_t, int64_t, int64_t) {});
  return out;
}

std::optional<std::vector<uint8_t>> mascara_por_color_global(std::span<const uint8_t> buf, uint32_t ancho,
                                                             uint32_t alto, uint32_t x, uint32_t y,
                                                             uint32_t tolerancia) {
  if (!longitud_ok(buf.size(), ancho, alto, 4) || x >= ancho || y >= alto) return std::nullopt;
  const uint8_t* ref = buf.data() + (std::size_t{y} * ancho + x) * 4;
  std::vector<uint8_t> out(std::size_t{ancho} * alto);
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = distancia<4>(buf.data() + i * 4, ref) <= tolerancia ? 255 : 0;
  return out;
}

std::optional<std::vector<uint8_t>> flood_fill_mascara(std::span<const uint8_t> mascara, uint32_t ancho,
                                                       uint32_t alto, uint32_t x, uint32_t y, uint8_t valor,
                                                       uint32_t tolerancia, std::optional<RectRecorte> recorte) {
  return balde<1>(mascara, ancho, alto, x, y, &valor, tolerancia, recorte);
}

}  // namespace morvex_paint
