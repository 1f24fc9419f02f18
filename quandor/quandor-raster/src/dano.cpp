#include "dano.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "platform/numeric.hpp"

namespace quandor_raster::dano {

namespace {

using namespace platform::scene;
using platform::geometry::Affine;

bool same_patch(const Patch& a, const Patch& b) {
  return a.kind == b.kind && a.draw_data_offset == b.draw_data_offset && a.begin == b.begin && a.end == b.end &&
         (a.kind == PatchKind::Image || a.id == b.id);
}

bool same_run(const GlyphRunEntry& a, const GlyphRunEntry& b) {
  return a.font_id == b.font_id && a.font_index == b.font_index && a.transform == b.transform &&
         a.glyph_transform == b.glyph_transform && a.font_size == b.font_size && a.hint == b.hint &&
         a.style == b.style && a.coords_begin == b.coords_begin && a.coords_end == b.coords_end &&
         a.glyphs_begin == b.glyphs_begin && a.glyphs_end == b.glyphs_end;
}

bool same_glyphs(const std::vector<Glyph>& a, const std::vector<Glyph>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const Glyph& x, const Glyph& y) { return x.id == y.id && x.x == y.x && x.y == y.y; });
}

// Everything but the image ids is the same.
bool same_but_images(const Encoding& a, const Encoding& b) {
  const Resources &ra = a.resources, &rb = b.resources;
  return a.counters == b.counters && a.path_tags == b.path_tags && a.path_data == b.path_data &&
         a.draw_tags == b.draw_tags && a.draw_data == b.draw_data && a.transforms == b.transforms &&
         a.styles == b.styles && ra.color_stops == rb.color_stops && ra.normalized_coords == rb.normalized_coords &&
         same_glyphs(ra.glyphs, rb.glyphs) &&
         std::equal(ra.patches.begin(), ra.patches.end(), rb.patches.begin(), rb.patches.end(), same_patch) &&
         std::equal(ra.glyph_runs.begin(), ra.glyph_runs.end(), rb.glyph_runs.begin(), rb.glyph_runs.end(), same_run);
}

float f32(std::uint32_t w) { return std::bit_cast<float>(w); }

Affine affine(const std::uint32_t* w) { return {f32(w[0]), f32(w[1]), f32(w[2]), f32(w[3]), f32(w[4]), f32(w[5])}; }

// One path of the streams: the transform it is drawn with, its device box and whether it is a
// glyph run.
struct Camino {
  Affine transform;
  platform::geometry::Rect caja;
  bool glifos = false;
};

class Lector {
 public:
  explicit Lector(const Encoding& e) : e_(e) {}
  Camino siguiente() {
    Camino c;
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    std::vector<double> pts;
    auto puntos = [&](int n) {
      for (int i = 0; i < n && pd_ + 1 < e_.path_data.size(); ++i, pd_ += 2)
        pts.insert(pts.end(), {f32(e_.path_data[pd_]), f32(e_.path_data[pd_ + 1])});
    };
    while (pt_ < e_.path_tags.size()) {
      const auto t = PathTag(e_.path_tags[pt_++]);
      if (t == PathTag::PathEnd) break;
      switch (t) {
        case PathTag::MoveTo:
        case PathTag::LineTo: puntos(1); break;
        case PathTag::QuadTo: puntos(2); break;
        case PathTag::CubicTo: puntos(3); break;
        case PathTag::Transform: ++ti_; break;
        case PathTag::GlyphRun: c.glifos = true; break;
        default: break;
      }
    }
    c.transform = ti_ < 0 || std::size_t(ti_) >= e_.transforms.size()
                      ? Affine::identity()
                      : Affine{e_.transforms[std::size_t(ti_)].m[0], e_.transforms[std::size_t(ti_)].m[1],
                               e_.transforms[std::size_t(ti_)].m[2], e_.transforms[std::size_t(ti_)].m[3],
                               e_.transforms[std::size_t(ti_)].m[4], e_.transforms[std::size_t(ti_)].m[5]};
    for (std::size_t k = 0; k + 1 < pts.size(); k += 2) {
      const auto p = c.transform * platform::geometry::Point{pts[k], pts[k + 1]};
      x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
    c.caja = {x0, y0, x1, y1};
    return c;
  }

 private:
  const Encoding& e_;
  std::size_t pt_ = 0, pd_ = 0;
  std::ptrdiff_t ti_ = -1;
};

// The whole pixels of the frame a device box touches.
std::optional<PixelRect> pixeles(platform::geometry::Rect r, std::uint32_t w, std::uint32_t h) {
  if (!r.is_finite()) return PixelRect{0, 0, w, h};
  const double x0 = std::max(std::floor(r.x0), 0.0), y0 = std::max(std::floor(r.y0), 0.0);
  const double x1 = std::min(std::ceil(r.x1), double(w)), y1 = std::min(std::ceil(r.y1), double(h));
  if (!(x0 < x1 && y0 < y1)) return std::nullopt;
  return PixelRect{std::uint32_t(x0), std::uint32_t(y0), std::uint32_t(x1), std::uint32_t(y1)};
}

}  // namespace

void guardar(Encoding& k, const Encoding& e) {
  Encoding* p = &k;
  p->path_tags = e.path_tags;
  p->path_data = e.path_data;
  p->draw_tags = e.draw_tags;
  p->draw_data = e.draw_data;
  p->transforms = e.transforms;
  p->styles = e.styles;
  p->counters = e.counters;
  Resources& r = p->resources;
  r.patches = e.resources.patches;
  r.color_stops = e.resources.color_stops;
  r.glyphs = e.resources.glyphs;
  r.glyph_runs = e.resources.glyph_runs;
  r.normalized_coords = e.resources.normalized_coords;
}

std::optional<std::vector<PixelRect>> entre(const Encoding& prev, const Encoding& next, std::uint32_t w,
                                            std::uint32_t h) {
  if (!same_but_images(prev, next)) return std::nullopt;
  std::vector<PixelRect> out;
  const auto& patches = next.resources.patches;
  const auto& images = next.resources.images;
  // The k-th image draw is the k-th image patch (a glyph run's image brush included).
  std::size_t patch = 0, image = 0;
  auto siguiente_imagen = [&]() -> std::size_t {
    while (patch < patches.size() && patches[patch].kind != PatchKind::Image) ++patch;
    return patch < patches.size() ? patch++ : patches.size();
  };
  Lector lector(next);
  for (std::uint32_t raw : next.draw_tags) {
    const auto tag = DrawTag(raw);
    if (tag == DrawTag::EndClip) continue;
    const Camino c = lector.siguiente();
    if (tag != DrawTag::Image) continue;
    const std::size_t k = siguiente_imagen();
    const std::size_t i = image++;
    if (k >= patches.size() || i >= images.size() || !images[i]) return std::nullopt;
    const std::uint64_t antes = prev.resources.patches[k].id;
    if (patches[k].id == antes) continue;
    const ImageData& img = *images[i];
    const auto a = std::find_if(img.ancestors().begin(), img.ancestors().end(),
                                [&](const Ancestor& x) { return x.id == antes; });
    const std::size_t at = patches[k].draw_data_offset;
    if (a == img.ancestors().end() || c.glifos || at + 8 > next.draw_data.size()) return std::nullopt;
    // A repeated or mirrored image shows a changed pixel in more than one place.
    if (Extend(next.draw_data[at + 6]) != Extend::Pad || Extend(next.draw_data[at + 7]) != Extend::Pad)
      return std::nullopt;
    const Affine to_device = c.transform * affine(next.draw_data.data() + at);
    // How far a changed source pixel spreads: the filter's reach in device pixels.
    const double scale = std::max({std::hypot(to_device.a, to_device.b), std::hypot(to_device.c, to_device.d), 1.0});
    const double grow = 4 + 3 * scale;
    const platform::geometry::Rect imagen =
        to_device.transform_rect_bbox({0, 0, double(img.width()), double(img.height())});
    // A shape larger than the image pads it with its edge pixels: a change at an edge reaches
    // the whole shape.
    const bool mas_grande = c.caja.x0 < imagen.x0 - 1 || c.caja.y0 < imagen.y0 - 1 || c.caja.x1 > imagen.x1 + 1 ||
                            c.caja.y1 > imagen.y1 + 1;
    for (const PixelRect& r : a->changed) {
      const bool borde = r.x0 == 0 || r.y0 == 0 || r.x1 >= img.width() || r.y1 >= img.height();
      const auto d = mas_grande && borde
                         ? c.caja.inflate(grow, grow)
                         : to_device.transform_rect_bbox({double(r.x0), double(r.y0), double(r.x1), double(r.y1)})
                               .inflate(grow, grow)
                               .intersect(c.caja.inflate(grow, grow));
      if (const auto p = pixeles(d, w, h)) out.push_back(*p);
    }
  }
  return out;
}

}  // namespace quandor_raster::dano
