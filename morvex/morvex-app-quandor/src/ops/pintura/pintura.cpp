/*
 * Carries out brush, eraser, bucket and gradient operations on the active layer's pixels or on its
 * mask while that is being edited. Dabs and segments share one path, which mirrors them for the
 * symmetry mode and hands their boxes and a painter to pintar_destino. Fills hand an editing
 * callback to confirmar_editando. Colour, mask value and clip come from the model, and the result
 * tells whether a change was recorded, on which the caller closes the history step.
 */
#include "ops/pintura/pintura.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <variant>

#include "morvex_paint/mascara.hpp"
#include "morvex_paint/pintura.hpp"
#include "ops/pintura/incremental.hpp"
#include "vandu_localize/vandu_localize.hpp"

namespace morvex::ops::pintura {

namespace {

using morvex_paint::CajaPx;

// Stands in for the colour while the model holds none.
constexpr model::Color kGris{128, 128, 128, 255};
constexpr std::uint32_t kTolerancia = 32;

// Only a derived layer gets a message; with the other failures the status keeps its previous text.
void anunciar(model::Model& m, Fallo f) {
  if (f == Fallo::Derivada) m.estado = vandu_localize::t("morvex-layer-derived");
}

// The first channel goes in the lowest byte: {255, 128, 0, 255} becomes 0xFF0080FF.
std::uint32_t palabra(const model::Color& c) {
  return std::uint32_t{c[0]} | std::uint32_t{c[1]} << 8 | std::uint32_t{c[2]} << 16 | std::uint32_t{c[3]} << 24;
}

model::Color color_de(const model::Model& m) { return m.color.value_or(kGris); }

// No selection means no clip, which leaves the whole canvas open to painting.
std::optional<CajaPx> recorte(const model::Model& m) { return m.seleccion; }

// w − 1 − v in 64 bits, saturated: a point far off the canvas mirrors to a point far off it.
std::int32_t espejo(std::int32_t v, std::uint32_t lado) {
  // On a side of 100, 10 mirrors to 89 and 0 to 99; -5 mirrors to 104, so a dab centred just
  // outside one edge still reaches in from the other.
  const std::int64_t r = std::int64_t{lado} - 1 - v;
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(r, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// One dab or one segment per mirror entry, all into the one buffer, each within its own box.
bool pintar(model::Model& m, std::array<std::int32_t, 4> p, bool segmento, std::int32_t radio, bool borrar,
            float dureza, std::uint8_t simetria) {
  const auto d = elegir_destino(m);
  if (!d) {
    anunciar(m, d.error());
    return false;
  }
  const std::uint32_t w = m.lienzo.ancho, h = m.lienzo.alto;
  const auto clip = recorte(m);
  const std::uint32_t color = palabra(color_de(m));
  // Erasing on a mask means painting the value 0; on pixels this value goes unused and `borrar`
  // itself is passed on.
  const std::uint8_t valor = borrar ? 0 : m.valor_mascara;
  const bool mascara = d->mascara;
  std::vector<std::array<std::int32_t, 4>> copias;
  std::vector<CajaPx> cajas;
  // Each copy starts from the original points, not from the previous mirror. In mode 3 on a 100 ×
  // 80 canvas, (10, 20) yields (10, 20), (89, 20), (10, 59) and (89, 59).
  for (const auto& [mx, my] : ejes_simetria(simetria)) {
    auto q = p;
    if (mx) q[0] = espejo(q[0], w), q[2] = espejo(q[2], w);
    if (my) q[1] = espejo(q[1], h), q[3] = espejo(q[3], h);
    copias.push_back(q);
    // The box has to cover all that its copy can touch, because the fast path refreshes tiles and
    // composite only inside the boxes. Boxes that overlap near an axis are joined later by
    // pintar_destino.
    cajas.push_back(caja_de_segmento(q[0], q[1], q[2], q[3], radio, w, h));
  }
  return pintar_destino(m, *d, cajas, [&](std::span<std::uint8_t> bytes) {
    // The copies are laid down in order into the same bytes, so where they overlap a later one
    // paints over what the earlier ones left. One call for them all gives one recorded change.
    for (const auto& q : copias) {
      if (mascara) {
        if (segmento)
          morvex_paint::trazar_linea_mascara(bytes, w, h, q[0], q[1], q[2], q[3], radio, valor, dureza, clip);
        else
          morvex_paint::estampar_disco_mascara(bytes, w, h, q[0], q[1], radio, valor, dureza, clip);
      } else {
        if (segmento)
          morvex_paint::trazar_linea_pincel(bytes, w, h, q[0], q[1], q[2], q[3], radio, color, borrar, dureza, clip);
        else
          morvex_paint::estampar_disco(bytes, w, h, q[0], q[1], radio, color, borrar, dureza, clip);
      }
    }
  });
}

}  // namespace

// Pairs of (mirror x, mirror y). The unmirrored entry is in every mode, so the stroke itself is
// always painted; a mode outside 1 to 3 gives that entry alone.
std::vector<std::pair<bool, bool>> ejes_simetria(std::uint8_t modo) {
  switch (modo) {
    case 1: return {{false, false}, {true, false}};
    case 2: return {{false, false}, {false, true}};
    case 3: return {{false, false}, {true, false}, {false, true}, {true, true}};
    default: return {{false, false}};
  }
}

bool pincel_punto_en_capa(model::Model& m, std::int32_t x, std::int32_t y, std::int32_t radio, bool borrar,
                          float dureza, std::uint8_t simetria) {
  // A dab is a segment whose ends coincide, so mirroring and boxes need no case of their own: at
  // (10, 10) with radius 3 the box runs from 7 up to but not including 14, seven pixels a side.
  return pintar(m, {x, y, x, y}, false, radio, borrar, dureza, simetria);
}

bool pincel_segmento_en_capa(model::Model& m, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                             std::int32_t y1, std::int32_t radio, bool borrar, float dureza,
                             std::uint8_t simetria) {
  return pintar(m, {x0, y0, x1, y1}, true, radio, borrar, dureza, simetria);
}

// Fills from the seed pixel (x, y), which must lie on the canvas. Unlike the brush it sets a
// status text for most outcomes, so the causes are told apart before anything is edited.
bool rellenar_flood_en_capa(model::Model& m, std::uint32_t x, std::uint32_t y) {
  if (!m.capa_activa) {
    m.estado = vandu_localize::t("morvex-no-layer-selected");
    return false;
  }
  if (x >= m.lienzo.ancho || y >= m.lienzo.alto) {
    m.estado = vandu_localize::t("morvex-bucket-outside-canvas");
    return false;
  }
  const auto* capa = model::capa_activa(m);
  if (!capa) return false;
  // Worked out apart from the target because a failed elegir_destino carries no mask flag, yet the
  // message must still be the mask's.
  const bool en_mascara = m.editando_mascara && capa->mascara.has_value();
  const auto d = elegir_destino(m);
  const std::uint32_t w = m.lienzo.ancho, h = m.lienzo.alto;
  if (en_mascara) {
    const std::uint8_t valor = m.valor_mascara;
    // The test of `d` comes first, so a missing target never gets dereferenced and shares the
    // message of a fill that changed nothing.
    if (!d || !confirmar_editando(m, *d, true, [&](std::span<std::uint8_t> bytes) {
          return morvex_paint::flood_fill_mascara_en_sitio(bytes, w, h, x, y, valor, kTolerancia, recorte(m));
        })) {
      m.estado = vandu_localize::t("morvex-bucket-mask-nothing");
      return false;
    }
    m.estado = vandu_localize::t_args("morvex-mask-bucket", {{"x", std::to_string(x)},
                                                              {"y", std::to_string(y)},
                                                              {"valor", std::to_string(m.valor_mascara)}});
    return true;
  }
  if (!d) {
    anunciar(m, d.error());
    return false;
  }
  const auto color = color_de(m);
  // Here `delta` is false, unlike the mask fill: if the store cannot edit in place, the filled
  // copy is inserted without the old buffer as its base.
  if (!confirmar_editando(m, *d, false, [&](std::span<std::uint8_t> bytes) {
        return morvex_paint::flood_fill_en_sitio(bytes, w, h, x, y, palabra(color), kTolerancia, recorte(m));
      })) {
    m.estado = vandu_localize::t("morvex-bucket-nothing");
    return false;
  }
  m.estado = "balde @ (" + std::to_string(x) + ", " + std::to_string(y) + ") " + etiqueta_color_activo(color);
  return true;
}

bool rellenar_gradiente_en_capa(model::Model& m, float x0, float y0, float x1, float y1) {
  const auto d = elegir_destino(m);
  if (!d) {
    anunciar(m, d.error());
    return false;
  }
  const std::uint32_t w = m.lienzo.ancho, h = m.lienzo.alto;
  const auto clip = recorte(m);
  const bool mascara = d->mascara;
  const std::uint8_t valor = m.valor_mascara;
  const std::uint32_t color = palabra(color_de(m));
  // The box returned is the whole clip or canvas, wherever the two ends lie. Whether anything
  // changed is left to registrar, which refuses a hash equal to the old one.
  return confirmar_editando(m, *d, true, [&](std::span<std::uint8_t> bytes) -> std::optional<CajaPx> {
    if (mascara) morvex_paint::rellenar_gradiente_mascara_en_sitio(bytes, w, h, x0, y0, x1, y1, valor, clip);
    else morvex_paint::rellenar_gradiente_en_sitio(bytes, w, h, x0, y0, x1, y1, color, clip);
    // The gradient reaches the whole area.
    return clip.value_or(CajaPx{0, 0, w, h});
  });
}

std::string etiqueta_color_activo(const std::optional<model::Color>& color) {
  if (!color) return "gris";
  // Exactly filled by the hash sign, six digits and the terminator; alpha is left out, so {255,
  // 128, 0, 64} reads #FF8000.
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", (*color)[0], (*color)[1], (*color)[2]);
  return buf;
}

}  // namespace morvex::ops::pintura
