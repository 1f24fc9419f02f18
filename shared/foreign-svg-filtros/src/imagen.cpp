/*
 * Decodes the bytes of an SVG image element into a premultiplied pixmap and paints that pixmap
 * into a destination under a transform. The decoder fills a sink that allocates the pixmap only
 * after checking the size; the colours are then multiplied by alpha in place. Drawing works out
 * the viewport and scale, then either copies the pixels unscaled or fills the picture's rectangle
 * with them as a pattern.
 */
#include "foreign_svg_filtros/imagen.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/codecs.hpp"

namespace foreign_svg_filtros {

namespace {

namespace px = platform::pixmap;
namespace geo = platform::geometry;

// Rows straight into the pixmap, once its size is known to be within the bound.
class AlPixmap final : public platform::codecs::RowSink {
 public:
  std::optional<px::Pixmap> pixmap;
  bool start(std::uint32_t w, std::uint32_t h) override {
    // Widening to 64 bits before multiplying keeps two large sides from wrapping round to a small
    // product that would pass the bound.
    if (w == 0 || h == 0 || std::uint64_t{w} * h > kMaxPixelesImagen) return false;
    auto p = px::Pixmap::try_create(w, h);
    if (!p) return false;
    pixmap = std::move(*p);
    return true;
  }
  std::span<std::uint8_t> band(std::uint32_t y) override {
    if (!pixmap || y >= pixmap->height()) return {};
    return pixmap->data().subspan(std::size_t(y) * pixmap->stride());
  }
  bool commit(std::uint32_t, std::uint32_t) override { return true; }
};

double alinear(platform::svg::Image::Align a, double libre) {
  switch (a) {
    case platform::svg::Image::Align::None:
    case platform::svg::Image::Align::Min: return 0;
    case platform::svg::Image::Align::Mid: return libre / 2;
    case platform::svg::Image::Align::Max: return libre;
  }
  return 0;
}

}  // namespace

std::optional<px::Pixmap> decodificar_imagen(std::span<const std::uint8_t> bytes) {
  AlPixmap sink;
  // A decoder that reports success without having called start leaves no pixmap, so both are
  // checked.
  if (!platform::codecs::decode_into(bytes, sink) || !sink.pixmap) return std::nullopt;
  auto d = sink.pixmap->data();
  for (std::size_t i = 0; i + 3 < d.size(); i += 4) {
    const unsigned a = d[i + 3];
    if (a == 255) continue;
    // Adding 127 rounds the division to nearest: 200 at alpha 128 gives 25727 / 255 = 100.
    for (int k = 0; k < 3; ++k) d[i + k] = std::uint8_t((d[i + k] * a + 127) / 255);
  }
  return std::move(sink.pixmap);
}

bool dibujar_imagen(const platform::svg::Image& imagen, const geo::Affine& a_pixeles, px::Pixmap& destino) {
  if (!imagen.data) return false;
  auto pixeles = decodificar_imagen(*imagen.data);
  if (!pixeles) return false;
  dibujar_imagen(imagen, *pixeles, a_pixeles, destino);
  return true;
}

void dibujar_imagen(const platform::svg::Image& imagen, const px::Pixmap& pixeles, const geo::Affine& a_pixeles,
                    px::Pixmap& destino) {
  const double iw = pixeles.width(), ih = pixeles.height();
  // A side not given is the picture's own, or follows its ratio from the other side.
  double w = imagen.width.value_or(0), h = imagen.height.value_or(0);
  if (imagen.width && !imagen.height) h = w * ih / iw;
  if (imagen.height && !imagen.width) w = h * iw / ih;
  if (!imagen.width && !imagen.height) w = iw, h = ih;
  if (!(w > 0) || !(h > 0)) return;
  double sx = w / iw, sy = h / ih;
  // One scale for both axes keeps the ratio. A 100 × 50 picture in a 40 × 40 viewport has scales
  // 0.4 and 0.8: fitting takes 0.4 and leaves 20 free below, slicing takes 0.8 and overflows the
  // width by 40, so Mid shifts it by −20.
  if (imagen.align_x != platform::svg::Image::Align::None) sx = sy = imagen.slice ? std::max(sx, sy) : std::min(sx, sy);
  const double ox = imagen.x + alinear(imagen.align_x, w - sx * iw), oy = imagen.y + alinear(imagen.align_y, h - sy * ih);
  const geo::Affine m = a_pixeles * geo::Affine{sx, 0, 0, sy, ox, oy};
  if (!m.is_finite()) return;
  // The 1e9 limits keep the casts to int32 below in range.
  if (m.b == 0 && m.c == 0 && std::fabs(m.a * iw - iw) <= 1 && std::fabs(m.d * ih - ih) <= 1 &&
      std::fabs(m.e) < 1e9 && std::fabs(m.f) < 1e9) {
    // Made for these pixels: the rounding of its rectangle's text is not a scale.
    destino.draw_pixmap(std::int32_t(std::floor(m.e + 1e-3)), std::int32_t(std::floor(m.f + 1e-3)), pixeles);
    return;
  }
  // The picture's rectangle, cut to the viewport where it overflows it (slice).
  double x0 = ox, y0 = oy, x1 = ox + sx * iw, y1 = oy + sy * ih;
  x0 = std::max(x0, imagen.x), y0 = std::max(y0, imagen.y);
  x1 = std::min(x1, imagen.x + w), y1 = std::min(y1, imagen.y + h);
  if (!(x1 > x0) || !(y1 > y0)) return;
  geo::BezPath r;
  r.move_to(a_pixeles * geo::Point{x0, y0});
  r.line_to(a_pixeles * geo::Point{x1, y0});
  r.line_to(a_pixeles * geo::Point{x1, y1});
  r.line_to(a_pixeles * geo::Point{x0, y1});
  r.close_path();
  // The pattern holds its pixels through a shared pointer, while pixeles is only borrowed here, so
  // it gets its own copy.
  auto copia = px::Pixmap::try_create(pixeles.width(), pixeles.height());
  if (!copia) return;
  std::copy(pixeles.data().begin(), pixeles.data().end(), copia->data().begin());
  destino.fill_path(r, px::TilePattern{std::make_shared<const px::Pixmap>(std::move(*copia)), m},
                    px::FillRule::NonZero);
}

}  // namespace foreign_svg_filtros
