/*
 * Makes and reshapes the selection as a mask of one byte per canvas pixel. The lasso and the wand
 * each build a new mask and hand it to `fijar_con_modo`, which combines it with the current
 * coverage; inverting, feathering and growing start from the existing selection instead. Results
 * are measured before they are set, and a non-empty one goes through `poner_mascara`, which keeps
 * mask, box and overlay in step. What an empty result does, clear the selection or leave it,
 * depends on the operation.
 */
#include "ops/seleccion/seleccion.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "morvex_paint/mascara.hpp"
#include "morvex_render/componer.hpp"
#include "ops/vectores/bbox_mascara.hpp"
#include "vandu_localize/vandu_localize.hpp"

namespace morvex::ops::seleccion {

namespace {

using Bytes = std::vector<std::uint8_t>;
using morvex_paint::ModoSeleccion;

constexpr std::uint32_t kToleranciaVarita = 32;

// The product is taken in 64 bits, since 65536 × 65536 would wrap to 0 in 32 and let a wrong
// length pass the size checks.
std::uint64_t pixeles(const model::Model& m) { return std::uint64_t{m.lienzo.ancho} * m.lienzo.alto; }

// The stored mask's bytes when they are exactly one per canvas pixel.
std::optional<std::span<const std::uint8_t>> mascara_guardada(model::Model& m) {
  if (!m.mascara_seleccion) return std::nullopt;
  auto b = m.almacen.traer(*m.mascara_seleccion);
  if (!b || b->size() != pixeles(m)) return std::nullopt;
  return b;
}

// Stores the mask as the selection with its box and rebuilds the overlay.
void poner_mascara(model::Model& m, Bytes mascara, const model::CajaPx& caja) {
  // The mask must be set before the overlay is rebuilt, because the rebuild reads it back from the
  // model and the store.
  m.mascara_seleccion = m.almacen.insertar(std::move(mascara));
  m.seleccion = caja;
  sincronizar_overlay_seleccion(m);
}

const char* sufijo(std::uint8_t modo) {
  switch (modo) {
    case 1: return " (+)";
    case 2: return " (−)";
    case 3: return " (∩)";
    default: return "";
  }
}

}  // namespace

// No key gives 0 (replace), Shift 1 (add), Alt 2 (subtract) and both 3 (intersect). The number is
// cast straight to `ModoSeleccion` and also picks the suffix of the status text, so the three must
// keep the same numbering.
std::uint8_t modo_de_teclas(const model::Model& m) {
  return static_cast<std::uint8_t>(2 * (m.alt_pulsado ? 1 : 0) + (m.mayus_pulsada ? 1 : 0));
}

std::optional<Bytes> cobertura_seleccion(model::Model& m) {
  if (m.mascara_seleccion) {
    auto b = mascara_guardada(m);
    if (!b) return std::nullopt;
    // Callers get their own copy, so they can change it in place without touching the stored mask.
    return Bytes(b->begin(), b->end());
  }
  if (!m.seleccion) return std::nullopt;
  const std::uint32_t w = m.lienzo.ancho, h = m.lienzo.alto;
  Bytes c(pixeles(m));
  const auto& r = *m.seleccion;
  const std::uint32_t x1 = std::min(w, r.x1), y1 = std::min(h, r.y1);
  // Without this test a rectangle starting at or beyond the right edge would make `x1 - r.x0`
  // wrap: with x0 = 120 on a width of 100, x1 is at most 100. Rows need no such test, as the loop
  // simply does not run.
  if (r.x0 < x1)
    for (std::uint64_t y = r.y0; y < y1; ++y) std::memset(c.data() + y * w + r.x0, 255, x1 - r.x0);
  return c;
}

void sincronizar_overlay_seleccion(model::Model& m) {
  // Dropped first, so that a missing or unusable mask leaves no old tint on screen.
  m.overlay_seleccion.reset();
  const auto b = mascara_guardada(m);
  if (!b) return;
  // One word per pixel: (40, 180, 255, 90) in byte order on a little-endian word.
  constexpr std::uint32_t kTinte = 40u | 180u << 8 | 255u << 16 | 90u << 24;
  Bytes rgba(b->size() * 4);
  const std::uint8_t* s = b->data();
  std::uint8_t* d = rgba.data();
  for (std::size_t i = 0, n = b->size(); i < n; ++i) {
    const std::uint32_t v = s[i] >= 128 ? kTinte : 0u;
    std::memcpy(d + i * 4, &v, 4);
  }
  m.overlay_seleccion = model::imagen_de(m.lienzo.ancho, m.lienzo.alto, std::move(rgba));
}

void quitar_seleccion(model::Model& m) {
  m.seleccion.reset();
  m.mascara_seleccion.reset();
  m.overlay_seleccion.reset();
}

bool fijar_con_modo(model::Model& m, Bytes nueva, std::uint8_t modo, std::string_view verbo) {
  const std::uint32_t w = m.lienzo.ancho, h = m.lienzo.alto;
  // Refused without a status text; the combining and measuring below rely on one byte per canvas
  // pixel.
  if (nueva.size() != pixeles(m)) return false;
  Bytes combinada;
  if (modo == 0) {
    combinada = std::move(nueva);
  } else {
    auto actual = cobertura_seleccion(m);
    // No usable selection counts as an all-zero mask, so the combination has two operands of the
    // same length.
    if (!actual) actual = Bytes(pixeles(m));
    combinada = morvex_paint::combinar_mascaras(*actual, nueva, static_cast<ModoSeleccion>(modo));
  }
  const auto medida = vectores::medir_mascara(combinada, w, h);
  std::string texto(verbo);
  if (!medida.caja) {
    // Subtracting or intersecting down to nothing clears the selection yet still returns false, so
    // a caller must not read false as "nothing changed".
    if (modo == 2) {
      texto += " · restó toda la selección";
      quitar_seleccion(m);
    } else if (modo == 3) {
      texto += " · sin intersección";
      quitar_seleccion(m);
    } else {
      texto += " · región vacía";
    }
    m.estado = std::move(texto);
    return false;
  }
  poner_mascara(m, std::move(combinada), *medida.caja);
  // Reached only when a new mask was set; the empty results above return with both of these fields
  // as they were.
  m.arrastre_marco.reset();
  m.mover_seleccion.reset();
  texto += sufijo(modo);
  texto += " · " + std::to_string(medida.n) + " px seleccionados";
  m.estado = std::move(texto);
  return true;
}

bool seleccionar_lazo(model::Model& m, std::span<const model::PuntoPx> vertices) {
  if (vertices.size() < 3) {
    m.estado = vandu_localize::t("morvex-lasso-short");
    return false;
  }
  std::vector<std::pair<std::int32_t, std::int32_t>> poligono;
  poligono.reserve(vertices.size());
  for (const auto& v : vertices) poligono.emplace_back(v[0], v[1]);
  auto mascara = morvex_paint::poligono_a_mascara(poligono, m.lienzo.ancho, m.lienzo.alto);
  return fijar_con_modo(m, std::move(mascara), modo_de_teclas(m), "lazo");
}

bool seleccionar_por_color(model::Model& m, std::uint32_t x, std::uint32_t y) {
  // Tested before composing, so a click outside the canvas costs no composite.
  if (x >= m.lienzo.ancho || y >= m.lienzo.alto) {
    m.estado = vandu_localize::t("morvex-wand-outside");
    return false;
  }
  const auto img = morvex_render::componer(m.lienzo, m.almacen);
  // The mask is made at the composite's size, so that size has to hold as many pixels as the
  // canvas for the mask to be accepted later.
  if (!img || std::uint64_t{img->width} * img->height != pixeles(m)) {
    m.estado = vandu_localize::t("morvex-wand-no-composite");
    return false;
  }
  const std::uint32_t w = img->width, h = img->height;
  auto mascara = m.varita_contigua
                     ? morvex_paint::flood_mascara(img->pixels, w, h, x, y, kToleranciaVarita)
                     : morvex_paint::mascara_por_color_global(img->pixels, w, h, x, y, kToleranciaVarita);
  if (!mascara) {
    m.estado = vandu_localize::t("morvex-wand-bad-seed");
    return false;
  }
  return fijar_con_modo(m, std::move(*mascara), modo_de_teclas(m), m.varita_contigua ? "varita" : "varita global");
}

bool invertir_seleccion(model::Model& m) {
  auto c = cobertura_seleccion(m);
  if (!c) {
    m.estado = vandu_localize::t("morvex-no-sel-invert");
    return false;
  }
  // Partial coverage stays partial: 255 becomes 0 and 100 becomes 155. A plain rectangle arrives
  // here as coverage too, so its inverse is stored as a mask.
  for (auto& b : *c) b = static_cast<std::uint8_t>(255 - b);
  const auto medida = vectores::medir_mascara(*c, m.lienzo.ancho, m.lienzo.alto);
  // Inverting a fully covered canvas leaves nothing, which counts as a change: the selection is
  // cleared and the answer is true.
  if (!medida.caja) {
    quitar_seleccion(m);
    m.estado = vandu_localize::t("morvex-sel-inverted-empty");
    return true;
  }
  poner_mascara(m, std::move(*c), *medida.caja);
  m.estado = vandu_localize::t_args("morvex-sel-inverted", {{"n", std::to_string(medida.n)}});
  return true;
}

bool desvanecer_seleccion(model::Model& m, std::uint32_t radio) {
  auto c = cobertura_seleccion(m);
  if (!c) {
    m.estado = vandu_localize::t("morvex-no-sel-feather");
    return false;
  }
  if (radio == 0) {
    m.estado = vandu_localize::t("morvex-feather-zero");
    return false;
  }
  // A window wider than any canvas side already averages whole rows and columns with their
  // replicated edges; the primitive takes a signed radius.
  const auto r = static_cast<std::int32_t>(std::min<std::uint32_t>(radio, std::numeric_limits<std::int32_t>::max()));
  auto suave = morvex_paint::desenfocar_mascara(*c, m.lienzo.ancho, m.lienzo.alto, r);
  const auto medida = vectores::medir_mascara(suave, m.lienzo.ancho, m.lienzo.alto);
  // Only a copy was blurred, so when no byte is left above zero the old selection stays as it was.
  if (!medida.caja) {
    m.estado = vandu_localize::t("morvex-feather-empty");
    return false;
  }
  poner_mascara(m, std::move(suave), *medida.caja);
  m.estado = vandu_localize::t_args("morvex-sel-feather",
                                    {{"radio", std::to_string(radio)}, {"n", std::to_string(medida.n)}});
  return true;
}

bool expandir_seleccion_mascara(model::Model& m, std::int32_t cantidad) {
  const auto b = mascara_guardada(m);
  if (!b) return false;
  auto nueva = morvex_paint::morfologia_mascara(*b, m.lienzo.ancho, m.lienzo.alto, cantidad);
  const auto medida = vectores::medir_mascara(nueva, m.lienzo.ancho, m.lienzo.alto);
  // Shrinking to nothing clears the selection and still answers true, because false is kept for a
  // selection that has no usable mask.
  if (!medida.caja) {
    quitar_seleccion(m);
    m.estado = vandu_localize::t("morvex-sel-shrunk-empty");
    return true;
  }
  poner_mascara(m, std::move(nueva), *medida.caja);
  // "expandida" is the program's own word in every locale; the shrink word is translated.
  const std::string verbo = cantidad >= 0 ? std::string("expandida") : vandu_localize::t("morvex-shrunk");
  // An amount of 0 is worded as an expansion.
  m.estado = vandu_localize::t_args("morvex-sel-verb", {{"verbo", verbo}, {"n", std::to_string(medida.n)}});
  return true;
}

}  // namespace morvex::ops::seleccion
