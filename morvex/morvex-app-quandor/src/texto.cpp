/*
 * Draws a text layer's string into a fresh pixel buffer: the text is decoded to code points, cut
 * at line feeds, and each glyph's coverage bitmap is blended in at the pen's position. The face,
 * its metrics and the rendered glyphs live in one static shared between calls, so a call that
 * draws holds its lock from the first look at them until its pixels are done.
 */
#include "texto.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <optional>

#include "morvex_ops/raster_vectorial.hpp"
#include "platform/font.hpp"
#include "platform/unicode.hpp"

namespace morvex::texto {

namespace {

using platform::font::GlyphBitmap;

// The face and its rendered glyphs are kept between calls (parsing and rendering give the same
// pixels every time); one lock, since a face renders on one thread at a time.
struct Fuente {
  std::mutex mutex;
  std::optional<platform::font::Face> face;
  platform::font::VerticalMetrics metricas;
  std::map<std::pair<std::uint32_t, std::uint32_t>, GlyphBitmap> glifos;  // (glyph, px bits)
  // Set before the parse, so a face that failed to parse is not tried again and later calls give
  // blank pixels.
  bool cargada = false;
};

Fuente& fuente() {
  static Fuente f;
  return f;
}

constexpr std::size_t kGlifosMaximos = 4096;

// Needs the lock held and the face loaded. The key takes the size's exact bit pattern, so 16 and
// 16.5 are cached apart. The pointer leads into the map, which a later call may clear, so use it
// before asking for another glyph. Null when rendering fails.
const GlyphBitmap* glifo(Fuente& f, std::uint32_t g, float px) {
  std::uint32_t bits;
  std::memcpy(&bits, &px, sizeof bits);
  auto key = std::make_pair(g, bits);
  if (auto it = f.glifos.find(key); it != f.glifos.end()) return &it->second;
  auto bm = f.face->render(g, px);
  if (!bm) return nullptr;
  if (f.glifos.size() >= kGlifosMaximos) f.glifos.clear();
  return &f.glifos.emplace(key, std::move(*bm)).first->second;
}

std::uint8_t canal(float v) {
  if (!(v > 0.0f)) return 0;  // negative or NaN
  return static_cast<std::uint8_t>(std::min(255.0f, std::round(v)));
}

// Source-over in straight alpha, f32, one coverage value in the text colour.
void mezclar(std::uint8_t* px, const morvex_core::Color& c, std::uint8_t cobertura) {
  const float s = (float(c[3]) / 255.0f) * (float(cobertura) / 255.0f);
  if (s <= 0.0f) return;
  const float d = float(px[3]) / 255.0f;
  const float t = s + d * (1.0f - s);
  if (t <= 0.0f) return;
    // Colours are weighted by alpha and divided by the resulting alpha. Black at coverage 128 over
    // opaque white has s = 0.502 and t = 1, so 255 becomes 127; over a clear pixel d is 0 and the
    // text colour comes out whole.
    for (int i = 0; i < 3; ++i) px[i] = canal((s * float(c[std::size_t(i)]) + (1.0f - s) * float(px[i]) * d) / t);
  px[3] = canal(255.0f * t);
}

// The clamp keeps the cast defined for infinite or huge values and leaves room for the 64-bit
// offsets added to the row.
std::int64_t fila_de(float baseline) {
  if (std::isnan(baseline)) return 0;
  const double r = std::round(double(baseline));
  return static_cast<std::int64_t>(std::clamp(r, double(std::numeric_limits<std::int32_t>::min()),
                                              double(std::numeric_limits<std::int32_t>::max())));
}

}  // namespace

std::vector<std::uint8_t> rasterizar_texto(const morvex_core::ParamsTexto& params, std::uint32_t ancho,
                                           std::uint32_t alto) {
  if (ancho > morvex_ops::kLadoMaximo || alto > morvex_ops::kLadoMaximo ||
      std::uint64_t(ancho) * alto > morvex_ops::kPixelesMaximos)
    return {};
  std::vector<std::uint8_t> out(std::size_t(ancho) * alto * 4, 0);
  if (params.texto.empty() || ancho == 0 || alto == 0) return out;

  Fuente& f = fuente();
  std::lock_guard lock(f.mutex);
  if (!f.cargada) {
    f.cargada = true;
    f.face = platform::font::Face::parse(platform::font::inter_regular());
    if (f.face) f.metricas = f.face->vertical_metrics();
  }
  if (!f.face || f.metricas.units_per_em == 0) return out;

  const float px = params.tamano >= 4.0f ? std::min(params.tamano, 512.0f) : 4.0f;
  const float escala = px / float(f.metricas.units_per_em);
  const float avance_linea =
      float(f.metricas.ascender - f.metricas.descender + f.metricas.line_gap) * escala;
  float baseline = float(params.y) + float(f.metricas.ascender) * escala;

  const std::u32string texto = platform::unicode::decode(params.texto);
  std::size_t inicio = 0;
  while (inicio <= texto.size()) {
    std::size_t fin = texto.find(U'\n', inicio);
    if (fin == std::u32string::npos) fin = texto.size();
    if (fin > inicio) {
      const std::int64_t fila_base = fila_de(baseline);
      float pluma = float(params.x);
      for (std::size_t i = inicio; i < fin; ++i) {
        const std::uint32_t g = f.face->glyph(texto[i]).value_or(0);
        const GlyphBitmap* bm = glifo(f, g, px);
        if (!bm) continue;
        if (bm->width >= 1 && bm->height >= 1) {
          // The pen keeps its fraction and only the drawn position is rounded, so advances of 7.4
          // land at 7, 15 and 22 without drifting.
          const std::int64_t x0 = std::int64_t(std::round(double(pluma))) + bm->xmin;
          // Rows grow downwards while ymin is measured up from the baseline: base row 20, ymin -3
          // and height 10 put the top at row 13.
          const std::int64_t y0 = fila_base - bm->ymin - std::int64_t(bm->height);
          // The glyph's box cut to the canvas: x0 = -3 skips three columns, and a glyph wholly
          // outside leaves an empty range.
          const std::int64_t cx0 = std::max<std::int64_t>(0, -x0);
          const std::int64_t cx1 = std::min<std::int64_t>(bm->width, std::int64_t(ancho) - x0);
          const std::int64_t cy0 = std::max<std::int64_t>(0, -y0);
          const std::int64_t cy1 = std::min<std::int64_t>(bm->height, std::int64_t(alto) - y0);
          for (std::int64_t gy = cy0; gy < cy1; ++gy) {
            const std::uint8_t* fila_glifo = bm->coverage.data() + gy * bm->width;
            const std::int64_t fila = (y0 + gy) * std::int64_t(ancho) + x0;
            for (std::int64_t gx = cx0; gx < cx1; ++gx)
              mezclar(out.data() + (fila + gx) * 4, params.color, fila_glifo[gx]);
          }
        }
        // Outside the size test, so a glyph without pixels, such as a space, still moves the pen.
        pluma += bm->advance;
      }
    }
    baseline += avance_linea;
    inicio = fin + 1;
  }
  return out;
}

}  // namespace morvex::texto
