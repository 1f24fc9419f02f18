// links: morvex_paint
// Calls one pixel routine with sizes, coordinates and slices taken from the input: lengths that
// disagree with the sizes, rectangles off the buffer and coordinates at the ends of i32 must never
// read or write out of bounds. The span disc is also checked against the per-pixel one.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "morvex_paint/geometria.hpp"
#include "morvex_paint/mascara.hpp"
#include "morvex_paint/pintura.hpp"

namespace {

struct Lector {
  const std::uint8_t* p;
  std::size_t n;
  template <class T>
  T leer() {
    T v{};
    const std::size_t k = n < sizeof(T) ? n : sizeof(T);
    std::memcpy(&v, p, k);
    p += k;
    n -= k;
    return v;
  }
  std::vector<std::uint8_t> resto() { return {p, p + n}; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace morvex_paint;
  Lector in{data, size};
  const std::uint8_t op = in.leer<std::uint8_t>();
  // Small sizes keep the routines fast; the top bit lets a size be huge so that the length checks
  // meet products that do not fit.
  auto dim = [&] {
    const std::uint16_t v = in.leer<std::uint16_t>();
    return v & 0x8000 ? 0xFFFF0000u | v : std::uint32_t{v % 48u};
  };
  const std::uint32_t w = dim(), h = dim();
  const std::int32_t a = in.leer<std::int32_t>(), b = in.leer<std::int32_t>();
  const std::int32_t c = in.leer<std::int32_t>(), d = in.leer<std::int32_t>();
  const std::int32_t r = in.leer<std::int32_t>();
  const std::uint32_t color = in.leer<std::uint32_t>();
  const float f = in.leer<float>();
  const std::uint8_t banderas = in.leer<std::uint8_t>();
  std::optional<CajaPx> rec;
  if (banderas & 1) rec = CajaPx{in.leer<std::uint32_t>() % 64, in.leer<std::uint32_t>() % 64,
                                 in.leer<std::uint32_t>() % 64, in.leer<std::uint32_t>() % 64};
  std::vector<std::uint8_t> buf = in.resto();
  const bool borrar = banderas & 2;
  // A stroke's cost grows with its length times the discs that reach the buffer.
  const std::int32_t r_trazo = r % 64;

  switch (op % 24) {
    case 0: {
      std::vector<std::uint8_t> ref = buf;
      estampar_disco(buf, w, h, a, b, r, color, borrar, f, rec);
      estampar_disco_referencia(ref, w, h, a, b, r, color, borrar, f, rec);
      if (buf != ref) __builtin_trap();
      break;
    }
    case 1: trazar_linea_pincel(buf, w, h, a, b, c, d, r_trazo, color, borrar, f, rec); break;
    case 2: (void)flood_fill(buf, w, h, static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b), color, color >> 20, rec); break;
    case 3: (void)buffer_relleno(w % 512, h % 512, color); break;
    case 4: (void)rellenar_gradiente(buf, w, h, f, static_cast<float>(a), static_cast<float>(b), f * 3, color, rec); break;
    case 5: (void)rellenar_rect_en_buffer(buf, w, a, b, c, d, color); break;
    case 6: (void)limpiar_rect_en_buffer(buf, w, a, b, c, d); break;
    case 7: {
      const std::size_t mitad = buf.size() / 2;
      (void)blit_alpha_sobre(std::span(buf).first(mitad), w, h, std::span(buf).subspan(mitad), c % 64, d % 64, a, b);
      break;
    }
    case 8: mezclar_src_over_referencia(buf, color); break;
    case 9: (void)flood_mascara(buf, w, h, static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b), color); break;
    case 10: (void)mascara_por_color_global(buf, w, h, static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b), color); break;
    case 11: (void)flood_fill_mascara(buf, w, h, static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b), static_cast<std::uint8_t>(color), color >> 24, rec); break;
    case 12: estampar_disco_mascara(buf, w, h, a, b, r, static_cast<std::uint8_t>(color), f, rec); break;
    case 13: trazar_linea_mascara(buf, w, h, a, b, c, d, r_trazo, static_cast<std::uint8_t>(color), f, rec); break;
    case 14: {
      const std::size_t mitad = buf.size() / 2;
      (void)combinar_mascaras(std::span(buf).first(mitad), std::span(buf).subspan(mitad), static_cast<ModoSeleccion>(color % 6));
      break;
    }
    case 15: (void)trasladar_mascara(buf, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h), a, b); break;
    case 16: (void)desenfocar_mascara(buf, w, h, r); break;
    case 17: (void)morfologia_mascara(buf, w, h, r); break;
    case 18: {
      std::vector<std::pair<std::int32_t, std::int32_t>> v;
      for (std::size_t i = 0; i + 8 <= buf.size() && v.size() < 64; i += 8) {
        std::int32_t x, y;
        std::memcpy(&x, buf.data() + i, 4);
        std::memcpy(&y, buf.data() + i + 4, 4);
        v.emplace_back(x, y);
      }
      (void)poligono_a_mascara(v, w % 512, h % 512);
      break;
    }
    case 19: (void)rellenar_gradiente_mascara(buf, w, h, f, static_cast<float>(a), static_cast<float>(b), f * 3, static_cast<std::uint8_t>(color), rec); break;
    case 20: (void)recortar_subbuffer(buf, w, a, b, c, d); (void)recortar_buffer_bpp(buf, w, a, b, c, d, color % 9); break;
    case 21: (void)extraer_rect_a_buffer(buf, w, h, a, b, c, d); break;
    case 22: (void)componer_clip_en_canvas(buf, w, h, static_cast<std::uint32_t>(c) % 512, static_cast<std::uint32_t>(d) % 512, a, b); break;
    case 23: {
      (void)rotar_buffer_90_cw_bpp(buf, w, h, color % 9);
      (void)rotar_buffer_90_ccw_bpp(buf, w, h, color % 9);
      (void)transformar_afin(buf, w, h, f, a / 7.0, c / 1e3, d / 1e3, f * 0.1, b / 3.0, r / 5.0);
      break;
    }
  }
  return 0;
}
