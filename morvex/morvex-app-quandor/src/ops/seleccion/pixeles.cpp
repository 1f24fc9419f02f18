// Clearing and filling the selected pixels of the active layer. With a selection mask the
// coverage weighs every pixel (a clear only lowers alpha, keeping the colour); with a
// rectangle alone the clipped rectangle is overwritten, all four channels.
#include <algorithm>
#include <string>
#include <utility>

#include "morvex_paint/pintura.hpp"
#include "ops/seleccion/objetivo.hpp"
#include "ops/seleccion/seleccion.hpp"
#include "vandu_localize/vandu_localize.hpp"

namespace morvex::ops::seleccion {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Stands in for the model's colour when none is set, so a fill still has something opaque to
// write.
constexpr model::Color kGris{128, 128, 128, 255};

// Message keys for the two outcomes worded here; a rejected change has none because the history's
// own text stays.
struct Textos {
  const char* hecho;
  const char* sin_cambio;
};
constexpr Textos kLimpiar{"morvex-sel-cleaned", "morvex-sel-already-transparent"};
constexpr Textos kRellenar{"morvex-sel-filled", "morvex-sel-same-color"};

// Changes pixel i for coverage c (not 0); answers whether a byte changed.
using Cambio = bool (*)(std::uint8_t* px, std::uint8_t c, const model::Color& color);

// Alpha drops by the covered share, rounded down: alpha 200 at coverage 128 gives 200 × 127 / 255
// = 99. Even coverage 1 takes at least one step from a non-zero alpha, so only a pixel that is
// already fully transparent reports no change.
bool limpiar_px(std::uint8_t* px, std::uint8_t c, const model::Color&) {
  const auto a = static_cast<std::uint8_t>(std::uint32_t{px[3]} * (255u - c) / 255u);
  const bool cambia = a != px[3];
  px[3] = a;
  return cambia;
}

bool rellenar_px(std::uint8_t* px, std::uint8_t c, const model::Color& color) {
  bool cambia = false;
  for (int k = 0; k < 4; ++k) {
    // Full coverage copies the colour exactly. Partial coverage mixes old and new, rounded down:
    // 100 towards 200 at coverage 128 gives (100 × 127 + 200 × 128) / 255 = 150. Alpha is mixed in
    // the same way as the colour channels.
    const auto v = c == 255 ? color[k]
                            : static_cast<std::uint8_t>((std::uint32_t{px[k]} * (255u - c) + std::uint32_t{color[k]} * c) / 255u);
    cambia |= v != px[k];
    px[k] = v;
  }
  return cambia;
}

bool terminar(model::Model& m, const PixelesCapa& p, Bytes nuevos, const Textos& t, const std::string& cuenta) {
  switch (registrar_pixeles(m, p, std::move(nuevos))) {
    case Registro::SinCambio: m.estado = vandu_localize::t(t.sin_cambio); return false;
    case Registro::Rechazado: return false;
    case Registro::Hecho: break;
  }
  m.estado = vandu_localize::t(t.hecho) + cuenta;
  return true;
}

bool por_mascara(model::Model& m, const Textos& t, Cambio cambio) {
  const auto cobertura = cobertura_seleccion(m);
  if (!cobertura) {
    m.estado = vandu_localize::t("morvex-no-sel-drag");
    return false;
  }
  auto p = pixeles_de_la_activa(m);
  if (!p) return false;
  const model::Color color = m.color.value_or(kGris);
  // The edit goes into a second buffer because `terminar` needs the old pixels to tell whether
  // anything differs.
  Bytes nuevos = p->bytes;
  const std::size_t n = std::min(nuevos.size() / 4, cobertura->size());
  std::uint64_t cambiados = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t c = (*cobertura)[i];
    // Coverage 0 is skipped before the call, and the count takes in the pixels whose bytes
    // changed, which can be fewer than the pixels selected.
    if (c != 0 && cambio(nuevos.data() + i * 4, c, color)) ++cambiados;
  }
  return terminar(m, *p, std::move(nuevos), t, " (" + std::to_string(cambiados) + " px)");
}

bool por_rectangulo(model::Model& m, const Textos& t, bool rellenar) {
  const auto r = rect_en_lienzo(m);
  if (!r) return false;
  const std::uint32_t x1 = r->x1, y1 = r->y1;
  auto p = pixeles_de_la_activa(m);
  if (!p) return false;
  const std::uint32_t w = m.lienzo.ancho;
  Bytes nuevos;
  if (rellenar) {
    const model::Color c = m.color.value_or(kGris);
    // Packs the colour with its first channel in the low byte, so a little-endian word lies in
    // memory in channel order; the default grey becomes 0xFF808080.
    const std::uint32_t palabra =
        std::uint32_t{c[0]} | std::uint32_t{c[1]} << 8 | std::uint32_t{c[2]} << 16 | std::uint32_t{c[3]} << 24;
    nuevos = morvex_paint::rellenar_rect_en_buffer(p->bytes, w, r->x0, r->y0, x1, y1, palabra);
  } else {
    nuevos = morvex_paint::limpiar_rect_en_buffer(p->bytes, w, r->x0, r->y0, x1, y1);
  }
  return terminar(m, *p, std::move(nuevos), t,
                  " " + std::to_string(x1 - r->x0) + "×" + std::to_string(y1 - r->y0) + " (capa raster)");
}

}  // namespace

// The mask decides the path by being set, not by being usable: one whose bytes are missing ends in
// the no-selection message and does not fall back to its box.
bool limpiar_seleccion_en_capa(model::Model& m) {
  return m.mascara_seleccion ? por_mascara(m, kLimpiar, limpiar_px) : por_rectangulo(m, kLimpiar, false);
}

bool rellenar_seleccion_en_capa(model::Model& m) {
  return m.mascara_seleccion ? por_mascara(m, kRellenar, rellenar_px) : por_rectangulo(m, kRellenar, true);
}

}  // namespace morvex::ops::seleccion
