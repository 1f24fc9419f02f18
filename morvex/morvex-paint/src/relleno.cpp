// Fills and selections by colour: the bucket fill on buffers and masks, the magic wand and
// select by colour.
#include "comun.hpp"
#include "morvex_paint/mascara.hpp"
#include "morvex_paint/pintura.hpp"

namespace morvex_paint {

using namespace detalle;

std::optional<std::vector<uint8_t>> flood_fill(std::span<const uint8_t> buf, uint32_t ancho, uint32_t alto,
                                               uint32_t x, uint32_t y, uint32_t color, uint32_t tolerancia,
                                               std::optional<RectRecorte> recorte) {
  if (!longitud_ok(buf.size(), ancho, alto, 4)) return std::nullopt;
  const Area a = area_de(ancho, alto, recorte);
  if (!a.contiene(x, y)) return std::nullopt;
  const uint8_t* fuente = buf.data();
  uint8_t ref[4];
  std::memcpy(ref, fuente + (std::size_t{y} * ancho + x) * 4, 4);
  std::vector<uint8_t> out(buf.begin(), buf.end());
  std::vector<uint8_t> marca(static_cast<std::size_t>(a.ancho()) * static_cast<std::size_t>(a.y1 - a.y0));
  bool cambio = false;
  // Matching reads the source: every pixel is judged by its colour before the fill.
  region_conexa(
      a, x, y, marca.data(),
      [&](int64_t px, int64_t py) {
        return distancia_color(fuente + (static_cast<std::size_t>(py) * ancho + px) * 4, ref) <= tolerancia;
      },
      [&](int64_t py, int64_t xa, int64_t xb) {
        uint8_t* fila = out.data() + static_cast<std::size_t>(py) * ancho * 4;
        for (int64_t px = xa; px < xb; ++px) {
          if (leer_color(fila + px * 4) != color) {
            escribir_color(fila + px * 4, color);
            cambio = true;
          }
        }
      });
  if (!cambio) return std::nullopt;
  return out;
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
        return distancia_color(fuente + (static_cast<std::size_t>(py) * ancho + px) * 4, ref) <= tolerancia;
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
    out[i] = distancia_color(buf.data() + i * 4, ref) <= tolerancia ? 255 : 0;
  return out;
}

std::optional<std::vector<uint8_t>> flood_fill_mascara(std::span<const uint8_t> mascara, uint32_t ancho,
                                                       uint32_t alto, uint32_t x, uint32_t y, uint8_t valor,
                                                       uint32_t tolerancia, std::optional<RectRecorte> recorte) {
  if (!longitud_ok(mascara.size(), ancho, alto, 1)) return std::nullopt;
  const Area a = area_de(ancho, alto, recorte);
  if (!a.contiene(x, y)) return std::nullopt;
  const uint8_t* fuente = mascara.data();
  const int ref = fuente[std::size_t{y} * ancho + x];
  std::vector<uint8_t> out(mascara.begin(), mascara.end());
  std::vector<uint8_t> marca(static_cast<std::size_t>(a.ancho()) * static_cast<std::size_t>(a.y1 - a.y0));
  bool cambio = false;
  region_conexa(
      a, x, y, marca.data(),
      [&](int64_t px, int64_t py) {
        const int v = fuente[static_cast<std::size_t>(py) * ancho + px];
        return static_cast<uint32_t>(std::abs(v - ref)) <= tolerancia;
      },
      [&](int64_t py, int64_t xa, int64_t xb) {
        uint8_t* fila = out.data() + static_cast<std::size_t>(py) * ancho;
        for (int64_t px = xa; px < xb; ++px) {
          cambio |= fila[px] != valor;
          fila[px] = valor;
        }
      });
  if (!cambio) return std::nullopt;
  return out;
}

}  // namespace morvex_paint
