// Decodes a scene's streams and draws them with cairo on its native ARGB32. Paths, strokes,
// linear and radial gradients and images are cairo's; sweep gradients, blurred rounded
// rectangles and luminance masks are computed in effects.cpp and painted as image sources.
// Layers are cairo groups; a plain clip (normal, source-over, opaque) needs none.
#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <tuple>
#include <unordered_map>

#include "bands.hpp"
#include "convert.hpp"
#include "drawing.hpp"
#include "effects.hpp"
#include "shadows.hpp"
#include "fonts.hpp"
#include "platform/geometry_clip.hpp"
#include "platform/numeric.hpp"
#include "prepared.hpp"
#include "pyramid.hpp"
#include "resample.hpp"
#include "platform/scene_raster.hpp"

namespace platform::scene {

std::string RenderError::mensaje() const {
  switch (kind) {
    case Kind::InvalidSize: return "tamaño de imagen no válido: " + detail;
    case Kind::ShortTarget: return "destino demasiado pequeño: " + detail;
    case Kind::Drawing: return "error al dibujar: " + detail;
  }
  return detail;
}

namespace {

using detail::Target;
using geometry::clip_segment;
using geometry::cut_rings;

constexpr double kReach = 1 << 21;  // well inside cairo's 24.8 fixed point around the frame
constexpr double kFlatTolerance = 0.05;
// What one stroke's dashes may cost cairo: beyond this many the stroke is not drawn.
constexpr double kMaxDashes = 100000;

float word_f(std::uint32_t w) { return std::bit_cast<float>(w); }

Affine affine_of(const Transform& t) { return {t.m[0], t.m[1], t.m[2], t.m[3], t.m[4], t.m[5]}; }

cairo_matrix_t cairo_of(const Affine& m) {
  cairo_matrix_t c;
  cairo_matrix_init(&c, m.a, m.b, m.c, m.d, m.e, m.f);
  return c;
}

// cairo refuses (and enters an error state on) matrices it cannot invert.
bool invertible(const Affine& m) {
  const double det = m.determinant();
  if (!std::isfinite(det) || std::fabs(det) < 1e-12) return false;
  const auto inv = m.inverse();
  return inv && inv->is_finite();
}

cairo_operator_t op_of(Mix mix, Compose compose) {
  switch (mix) {
    case Mix::Normal: break;
    case Mix::Multiply: return CAIRO_OPERATOR_MULTIPLY;
    case Mix::Screen: return CAIRO_OPERATOR_SCREEN;
    case Mix::Overlay: return CAIRO_OPERATOR_OVERLAY;
    case Mix::Darken: return CAIRO_OPERATOR_DARKEN;
    case Mix::Lighten: return CAIRO_OPERATOR_LIGHTEN;
    case Mix::ColorDodge: return CAIRO_OPERATOR_COLOR_DODGE;
    case Mix::ColorBurn: return CAIRO_OPERATOR_COLOR_BURN;
    case Mix::HardLight: return CAIRO_OPERATOR_HARD_LIGHT;
    case Mix::SoftLight: return CAIRO_OPERATOR_SOFT_LIGHT;
    case Mix::Difference: return CAIRO_OPERATOR_DIFFERENCE;
    case Mix::Exclusion: return CAIRO_OPERATOR_EXCLUSION;
    case Mix::Hue: return CAIRO_OPERATOR_HSL_HUE;
    case Mix::Saturation: return CAIRO_OPERATOR_HSL_SATURATION;
    case Mix::Color: return CAIRO_OPERATOR_HSL_COLOR;
    case Mix::Luminosity: return CAIRO_OPERATOR_HSL_LUMINOSITY;
  }
  switch (compose) {
    case Compose::Clear: return CAIRO_OPERATOR_CLEAR;
    case Compose::Copy: return CAIRO_OPERATOR_SOURCE;
    case Compose::Dest: return CAIRO_OPERATOR_DEST;
    case Compose::SrcOver: return CAIRO_OPERATOR_OVER;
    case Compose::DestOver: return CAIRO_OPERATOR_DEST_OVER;
    case Compose::SrcIn: return CAIRO_OPERATOR_IN;
    case Compose::DestIn: return CAIRO_OPERATOR_DEST_IN;
    case Compose::SrcOut: return CAIRO_OPERATOR_OUT;
    case Compose::DestOut: return CAIRO_OPERATOR_DEST_OUT;
    case Compose::SrcAtop: return CAIRO_OPERATOR_ATOP;
    case Compose::DestAtop: return CAIRO_OPERATOR_DEST_ATOP;
    case Compose::Xor: return CAIRO_OPERATOR_XOR;
    case Compose::Plus:
    case Compose::PlusLighter: return CAIRO_OPERATOR_ADD;  // 8-bit sums saturate either way
  }
  return CAIRO_OPERATOR_OVER;
}

cairo_extend_t extend_of(std::uint32_t e) {
  switch (Extend(e)) {
    case Extend::Pad: return CAIRO_EXTEND_PAD;
    case Extend::Repeat: return CAIRO_EXTEND_REPEAT;
    case Extend::Reflect: return CAIRO_EXTEND_REFLECT;
  }
  return CAIRO_EXTEND_PAD;
}

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
struct PatternDeleter {
  void operator()(cairo_pattern_t* p) const { cairo_pattern_destroy(p); }
};
using PatternPtr = std::unique_ptr<cairo_pattern_t, PatternDeleter>;

// ---- decoded paths, and cutting those that reach beyond cairo's fixed point ----

struct DecodedPath {
  std::vector<std::uint8_t> tags;  // MoveTo, LineTo, QuadTo, CubicTo, Close
  std::vector<double> pts;         // user space
  int glyph_run = -1;              // the path is this glyph run
  void clear() {
    tags.clear();
    pts.clear();
    glyph_run = -1;
  }
};

struct Poly {
  std::vector<Point> pts;
  bool closed = false;
};

BezPath to_bezpath(const DecodedPath& p, const Affine& m) {
  BezPath out;
  std::size_t k = 0;
  auto pt = [&] {
    const Point q = m * Point{p.pts[k], p.pts[k + 1]};
    k += 2;
    return q;
  };
  for (std::uint8_t t : p.tags) {
    switch (PathTag(t)) {
      case PathTag::MoveTo: out.move_to(pt()); break;
      case PathTag::LineTo: out.line_to(pt()); break;
      case PathTag::QuadTo: {
        const Point a = pt(), b = pt();
        out.quad_to(a, b);
        break;
      }
      case PathTag::CubicTo: {
        const Point a = pt(), b = pt(), c = pt();
        out.curve_to(a, b, c);
        break;
      }
      case PathTag::Close: out.close_path(); break;
      default: break;
    }
  }
  return out;
}

std::vector<Poly> polylines(const BezPath& flat) {
  std::vector<Poly> out;
  for (const auto& el : flat.elements()) {
    if (auto* m = std::get_if<geometry::MoveTo>(&el)) {
      out.push_back({{m->p}, false});
    } else if (auto* l = std::get_if<geometry::LineTo>(&el)) {
      if (out.empty()) out.push_back({{l->p}, false});
      out.back().pts.push_back(l->p);
    } else if (std::holds_alternative<geometry::ClosePath>(el) && !out.empty()) {
      out.back().closed = true;
    }
  }
  return out;
}

// The runs of each polyline inside r.
std::vector<Poly> cut_polylines(const std::vector<Poly>& polys, const Rect& r) {
  std::vector<Poly> out;
  for (Poly p : polys) {
    if (p.closed && !p.pts.empty()) p.pts.push_back(p.pts.front()), p.closed = false;
    Poly run;
    for (std::size_t i = 1; i < p.pts.size(); ++i) {
      const Point a = p.pts[i - 1], b = p.pts[i];
      const auto t = clip_segment(a, b, r);
      if (!t) continue;
      const Point s = a.lerp(b, t->first), e = a.lerp(b, t->second);
      if (run.pts.empty() || run.pts.back() != s) {
        if (run.pts.size() > 1) out.push_back(std::move(run));
        run = {{s}, false};
      }
      run.pts.push_back(e);
    }
    if (run.pts.size() > 1) out.push_back(std::move(run));
  }
  return out;
}

void add_polys(cairo_t* cr, const std::vector<Poly>& polys, const Affine* back) {
  for (const Poly& p : polys) {
    for (std::size_t i = 0; i < p.pts.size(); ++i) {
      const Point q = back ? *back * p.pts[i] : p.pts[i];
      if (i == 0) cairo_move_to(cr, q.x, q.y);
      else cairo_line_to(cr, q.x, q.y);
    }
    if (p.closed) cairo_close_path(cr);
  }
}

void add_path(cairo_t* cr, const DecodedPath& p) {
  std::size_t k = 0;
  double cx = 0, cy = 0;
  const double* v = p.pts.data();
  for (std::uint8_t t : p.tags) {
    switch (PathTag(t)) {
      case PathTag::MoveTo:
        cx = v[k], cy = v[k + 1];
        cairo_move_to(cr, cx, cy);
        k += 2;
        break;
      case PathTag::LineTo:
        cx = v[k], cy = v[k + 1];
        cairo_line_to(cr, cx, cy);
        k += 2;
        break;
      case PathTag::QuadTo: {
        const double qx = v[k], qy = v[k + 1], x = v[k + 2], y = v[k + 3];
        cairo_curve_to(cr, cx + (qx - cx) * 2 / 3, cy + (qy - cy) * 2 / 3, x + (qx - x) * 2 / 3, y + (qy - y) * 2 / 3,
                       x, y);
        cx = x, cy = y;
        k += 4;
        break;
      }
      case PathTag::CubicTo:
        cairo_curve_to(cr, v[k], v[k + 1], v[k + 2], v[k + 3], v[k + 4], v[k + 5]);
        cx = v[k + 4], cy = v[k + 5];
        k += 6;
        break;
      case PathTag::Close: cairo_close_path(cr); break;
      default: break;
    }
  }
}

struct StrokeInfo {
  double width = 0;
  Join join = Join::Round;
  Cap cap = Cap::Round;
  double miter = 4;
  double dash_offset = 0;
  std::vector<double> dashes;
};

void apply_stroke(cairo_t* cr, const StrokeInfo& s) {
  cairo_set_line_width(cr, s.width);
  cairo_set_line_join(cr, s.join == Join::Bevel   ? CAIRO_LINE_JOIN_BEVEL
                          : s.join == Join::Miter ? CAIRO_LINE_JOIN_MITER
                                                  : CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_cap(cr, s.cap == Cap::Butt ? CAIRO_LINE_CAP_BUTT
                         : s.cap == Cap::Square ? CAIRO_LINE_CAP_SQUARE
                                                : CAIRO_LINE_CAP_ROUND);
  cairo_set_miter_limit(cr, std::max(s.miter, 1.0));
  cairo_set_dash(cr, s.dashes.empty() ? nullptr : s.dashes.data(), int(s.dashes.size()), s.dash_offset);
}

struct Layer {
  bool group = false;
  bool luminance = false;
  cairo_operator_t op = CAIRO_OPERATOR_OVER;
  // A mix other than normal under a compose other than source-over: `op` composes the content
  // already mixed with the backdrop by this operator.
  std::optional<cairo_operator_t> mix;
  double alpha = 1;
};

// A level of a large image's halvings, made from the image a band at a time: drawn scaled down,
// a large image needs no whole conversion of its own size.
struct DirectLevel {
  int k = 0;
  detail::PyramidLevel level;
  SurfacePtr surface;
  std::uint64_t last_frame = 0;
};

struct CachedImage {
  std::unique_ptr<std::uint32_t[]> px;  // the surface's pixels
  // The whole image converted; null for a large image drawn only scaled down so far, which
  // keeps the levels it is drawn from (`direct`) and nothing of its own size.
  SurfacePtr surface;
  // Its halvings for sampling it scaled down, each made from the image as draws need it.
  std::vector<DirectLevel> direct;
  std::uint64_t last_frame = 0;
  std::uint64_t surface_frame = 0;  // the last frame that drew `surface`
  // The image, watched: while anyone but displays holds it, it may be drawn again (a composite
  // kept for toggling a layer back), so a new picture of its size does not take these buffers.
  std::weak_ptr<const ImageData> image;
  bool held() const { return surface || !direct.empty(); }
  int width() const { return surface ? cairo_image_surface_get_width(surface.get()) : direct_width; }
  int height() const { return surface ? cairo_image_surface_get_height(surface.get()) : direct_height; }
  int direct_width = 0, direct_height = 0;  // the image's sides, for an entry without `surface`
};

// The device rectangle [x0, x1) × [y0, y1) of whole pixels that the clip and the box share.
struct PixelBox {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
  friend bool operator==(PixelBox, PixelBox) = default;
};

// A large image drawn scaled or turned, sampled once into a frame-sized surface over `box`:
// the frame then copies the samples instead of filtering the whole image again, and a revision
// of the image is sampled again only where it changed.
struct Resampled {
  std::uint64_t image = 0;  // the revision the samples are of
  Affine ctm, brush;
  cairo_filter_t filter = CAIRO_FILTER_GOOD;
  cairo_extend_t extend = CAIRO_EXTEND_PAD;
  int width = 0, height = 0;
  PixelBox box;
  std::vector<std::uint32_t> px;
  SurfacePtr surface;
  std::uint64_t last_frame = 0;
  bool same_draw(const Affine& c, const Affine& b, cairo_filter_t f, cairo_extend_t e, int w, int h, PixelBox x) const {
    return ctm == c && brush == b && filter == f && extend == e && width == w && height == h && box == x;
  }
};

// Images smaller than this are filtered in the frame directly: sampling them costs little.
constexpr std::uint64_t kResampleMinPixels = 512 * 512;
constexpr std::size_t kResampledKept = 2;

}  // namespace

namespace {
// What every rasteriser of the process holds, summed from their last frames (wrapping adds of
// the differences).
std::atomic<std::uint64_t> memory_converted{0}, memory_levels{0}, memory_resampled{0};
}  // namespace

ImageMemory image_memory() {
  return {memory_converted.load(std::memory_order_relaxed), memory_levels.load(std::memory_order_relaxed),
          memory_resampled.load(std::memory_order_relaxed)};
}

struct Rasterizer::Impl {
  std::vector<std::uint32_t> frame;
  std::vector<std::uint32_t> scratch;
  std::unordered_map<std::uint64_t, CachedImage> images;
  std::vector<Resampled> resampled;
  bool resample = true;
  // The frame's pixels being drawn this time; none means all.
  std::span<const PixelRect> only;
  detail::FontCache fonts;
  detail::Ramp ramp;
  detail::BlurScratch blur;
  detail::ShadowCache shadows;
  bool keep_shadows = true;
  std::uint64_t frame_no = 0;

  void blur_fill(const detail::Target& t, const Affine& ctm, const Rect& rect, double radius, double sigma, Color c) {
    if (keep_shadows)
      shadows.fill(t, ctm, rect, radius, sigma, c, blur);
    else
      detail::blur_fill(t, ctm, rect, radius, sigma, c, blur);
  }

  // An ARGB32 surface over the scratch buffer (its old contents left as they are): for
  // sources that are written whole and drawn at once.
  SurfacePtr scratch_surface(int w, int h) {
    const std::size_t n = std::size_t(w) * h;
    if (scratch.size() < n) scratch.resize(n);
    return SurfacePtr(cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(scratch.data()),
                                                          CAIRO_FORMAT_ARGB32, w, h, w * 4));
  }

  cairo_surface_t* image_surface(const std::shared_ptr<const ImageData>& img);
  // What the cache holds for `img`, kept as if drawn this frame.
  void touch(const ImageData& img) {
    const auto it = images.find(img.id());
    if (it == images.end()) return;
    it->second.last_frame = frame_no;
    if (it->second.surface) it->second.surface_frame = frame_no;
    for (DirectLevel& d : it->second.direct) d.last_frame = frame_no;
  }
  // The entry of `img`: its own, or an ancestor's or a stale one of its size brought up to date
  // for it (its levels included), or a new empty one.
  CachedImage& entry(const std::shared_ptr<const ImageData>& image);
  // What the entries hold, as published to image_memory().
  ImageMemory held{};
  void publish();
  ~Impl();
  // Level k ≥ 1 of the halvings of an image, made from it without a whole conversion; null
  // without memory.
  cairo_surface_t* level_surface(const std::shared_ptr<const ImageData>& image, int k);
  // `source` is the image or its pyramid level `level` (then `brush` places that level).
  cairo_surface_t* resampled_surface(const ImageData& img, cairo_surface_t* source, int level, const Affine& ctm,
                                     const Affine& brush, cairo_filter_t filter, cairo_extend_t extend, int w, int h,
                                     PixelBox box);
  Resampled* new_resampled(const Affine& ctm, const Affine& brush, cairo_filter_t filter, cairo_extend_t extend, int w,
                           int h, PixelBox box);
  std::expected<void, RenderError> draw(const Scene& scene, int w, int h);
};

namespace {

using detail::convert_into;

// The image's pixels inside `r` into the surface, premultiplied, in cairo's byte order.
void convert(const ImageData& img, cairo_surface_t* s, PixelRect r) {
  auto* dst = cairo_image_surface_get_data(s);
  const std::size_t stride = std::size_t(cairo_image_surface_get_stride(s)) / 4;
  convert_into(img, r, reinterpret_cast<std::uint32_t*>(dst) + std::size_t(r.y0) * stride + r.x0, stride);
}

}  // namespace

namespace {

// The conversion's loops, compiled twice: for the baseline and for AVX2, whose 32-bit lane
// multiplies let the compiler turn them into vector code. The arithmetic is integer only, so
// both give the same bytes.
[[gnu::always_inline]] inline void convert_rows(const ImageData& img, PixelRect r, std::uint32_t* to,
                                                std::size_t to_stride) {
  const auto src = img.pixels();
  const bool straight = img.alpha_type() == AlphaType::Straight;
  // One 32-bit word a pixel (R, G, B, A from the low byte up), so the loops vectorise;
  // (v + 1 + (v >> 8)) >> 8 is v / 255 for every v a product of two bytes plus 127 can reach.
  auto div255 = [](std::uint32_t v) { return (v + 1 + (v >> 8)) >> 8; };
  for (std::uint32_t y = r.y0; y < r.y1; ++y) {
    const std::uint8_t* in = src.data() + (std::size_t(y) * img.width() + r.x0) * 4;
    const std::uint32_t n = r.x1 - r.x0;
    std::uint32_t* out = to + std::size_t(y - r.y0) * to_stride;
    if (straight) {
      for (std::uint32_t i = 0; i < n; ++i) {
        std::uint32_t p;
        std::memcpy(&p, in + std::size_t(i) * 4, 4);
        const std::uint32_t a = p >> 24;
        const std::uint32_t cr = div255((p & 0xFF) * a + 127), cg = div255((p >> 8 & 0xFF) * a + 127),
                            cb = div255((p >> 16 & 0xFF) * a + 127);
        out[i] = a << 24 | cr << 16 | cg << 8 | cb;
      }
    } else {
      for (std::uint32_t i = 0; i < n; ++i) {
        std::uint32_t p;
        std::memcpy(&p, in + std::size_t(i) * 4, 4);
        const std::uint32_t a = p >> 24;
        const std::uint32_t cr = std::min(p & 0xFF, a), cg = std::min(p >> 8 & 0xFF, a), cb = std::min(p >> 16 & 0xFF, a);
        out[i] = a << 24 | cr << 16 | cg << 8 | cb;
      }
    }
  }
}

[[gnu::target("avx2")]] void convert_rows_avx2(const ImageData& img, PixelRect r, std::uint32_t* to,
                                               std::size_t to_stride) {
  convert_rows(img, r, to, to_stride);
}

void convert_rows_base(const ImageData& img, PixelRect r, std::uint32_t* to, std::size_t to_stride) {
  convert_rows(img, r, to, to_stride);
}

}  // namespace

std::atomic<bool> detail::convert_baseline_only{false};
std::atomic<bool> detail::resample_in_one_pass{false};

void detail::convert_into(const ImageData& img, PixelRect r, std::uint32_t* to, std::size_t to_stride) {
  if (platform::numeric::cpu_avx2() && !convert_baseline_only.load(std::memory_order_relaxed))
    convert_rows_avx2(img, r, to, to_stride);
  else
    convert_rows_base(img, r, to, to_stride);
}

namespace {

// The nearest ancestor of `img` that `has` holds, with what changed since.
template <class Has>
const Ancestor* kept_ancestor(const ImageData& img, Has has) {
  for (const Ancestor& a : img.ancestors())
    if (has(a.id)) return &a;
  return nullptr;
}

}  // namespace

namespace {

// Level d.k of `img` over `r` (level pixels) into d's storage.
void fill_direct(const ImageData& img, DirectLevel& d, const PixelRect& r) { detail::make_level(img, d.k, d.level, r); }

// What the entry holds brought up to date with `img` inside `changed` (image pixels).
void refresh(CachedImage& c, const ImageData& img, std::span<const PixelRect> changed) {
  if (c.surface) {
    cairo_surface_flush(c.surface.get());
    cairo_surface_t* surface = c.surface.get();
    for (const PixelRect& r : changed)
      detail::in_bands(int(r.y0), int(r.y1), std::size_t(r.x1 - r.x0), [&](int y0, int y1) {
        convert(img, surface, {r.x0, std::uint32_t(y0), r.x1, std::uint32_t(y1)});
      });
    cairo_surface_mark_dirty(c.surface.get());
  }
  const bool todo = std::any_of(changed.begin(), changed.end(), [&](const PixelRect& r) {
    return r.x0 == 0 && r.y0 == 0 && r.x1 >= img.width() && r.y1 >= img.height();
  });
  for (DirectLevel& d : c.direct) {
    cairo_surface_flush(d.surface.get());
    // A level made ahead of a picture rewritten whole: its pixels, the ones made here.
    detail::PyramidLevel hecho;
    if (todo && detail::take_prepared_level(img, d.k, hecho) && hecho.width == d.level.width &&
        hecho.height == d.level.height)
      std::memcpy(d.level.px.get(), hecho.px.get(), std::size_t(hecho.width) * std::size_t(hecho.height) * 4);
    else
      for (const PixelRect& r : changed)
        fill_direct(img, d, detail::level_reach(int(img.width()), int(img.height()), d.k, r));
    cairo_surface_mark_dirty(d.surface.get());
  }
}

}  // namespace

// From this size a new image may take over a stale one's buffers.
constexpr std::size_t kLargeImagePixels = std::size_t(1) << 18;

CachedImage& Rasterizer::Impl::entry(const std::shared_ptr<const ImageData>& image) {
  const ImageData& img = *image;
  if (auto it = images.find(img.id()); it != images.end()) return it->second;
  const int w = int(img.width()), h = int(img.height());
  // A revision of an image held before: what that one held, made again where it changed.
  const Ancestor* a = kept_ancestor(img, [&](std::uint64_t id) {
    const auto it = images.find(id);
    return it != images.end() && it->second.held() && it->second.width() == w && it->second.height() == h;
  });
  // A picture rewritten whole beside one its owner still holds (a composite kept for toggling a
  // layer back) converts all of itself either way: the kept one keeps its buffers for its return.
  if (a && std::size_t(w) * std::size_t(h) >= kLargeImagePixels &&
      std::any_of(a->changed.begin(), a->changed.end(),
                  [&](const PixelRect& r) { return r.x0 == 0 && r.y0 == 0 && r.x1 >= img.width() && r.y1 >= img.height(); }) &&
      ImageData::held_apart_from_displays(images.find(a->id)->second.image))
    a = nullptr;
  CachedImage c;
  if (a) {
    auto node = images.extract(a->id);
    c = std::move(node.mapped());
    refresh(c, img, a->changed);
  } else if (auto stale = std::find_if(images.begin(), images.end(),
                                       [&](const auto& e) {
                                         const CachedImage& k = e.second;
                                         return k.held() && k.last_frame != frame_no &&
                                                !ImageData::held_apart_from_displays(k.image) &&
                                                std::size_t(w) * std::size_t(h) >= kLargeImagePixels &&
                                                k.width() == w && k.height() == h;
                                       });
             stale != images.end()) {
    // A new large picture of the size of one this frame has not drawn (a canvas recomposed as
    // a new image): that one's buffers, whose pages are touched already, take it whole.
    auto node = images.extract(stale);
    c = std::move(node.mapped());
    const PixelRect all{0, 0, img.width(), img.height()};
    refresh(c, img, std::span(&all, 1));
  }
  c.direct_width = w, c.direct_height = h;
  c.last_frame = frame_no;
  c.image = ImageData::watch(image);
  auto& slot = images[img.id()];
  slot = std::move(c);
  return slot;
}

cairo_surface_t* Rasterizer::Impl::image_surface(const std::shared_ptr<const ImageData>& image) {
  const ImageData& img = *image;
  CachedImage& c = entry(image);
  c.last_frame = frame_no;
  c.surface_frame = frame_no;
  if (c.surface) return c.surface.get();
  const int w = int(img.width()), h = int(img.height());
  // Converted whole next, so not zeroed first; a large buffer comes back from the pool of
  // large blocks when an earlier image of that size has gone.
  try {
    c.px = std::make_unique_for_overwrite<std::uint32_t[]>(std::size_t(w) * std::size_t(h));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  c.surface.reset(cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(c.px.get()),
                                                      CAIRO_FORMAT_ARGB32, w, h, w * 4));
  if (cairo_surface_status(c.surface.get()) != CAIRO_STATUS_SUCCESS) {
    c.surface.reset();
    c.px.reset();
    return nullptr;
  }
  cairo_surface_flush(c.surface.get());
  cairo_surface_t* surface = c.surface.get();
  detail::in_bands(0, h, std::size_t(w), [&](int y0, int y1) {
    convert(img, surface, {0, std::uint32_t(y0), img.width(), std::uint32_t(y1)});
  });
  cairo_surface_mark_dirty(c.surface.get());
  return c.surface.get();
}

cairo_surface_t* Rasterizer::Impl::level_surface(const std::shared_ptr<const ImageData>& image, int k) {
  const ImageData& img = *image;
  CachedImage& c = entry(image);
  c.last_frame = frame_no;
  detail::note_level_drawn(img, k);
  for (DirectLevel& d : c.direct)
    if (d.k == k) {
      d.last_frame = frame_no;
      return d.surface.get();
    }
  DirectLevel d;
  d.k = k;
  std::tie(d.level.width, d.level.height) = detail::level_size(int(img.width()), int(img.height()), k);
  // Made ahead on the thread that made the image: its pixels are the ones made here.
  const bool hecho = detail::take_prepared_level(img, k, d.level);
  try {
    // Written whole next: no zeros first.
    if (!hecho)
      d.level.px = std::make_unique_for_overwrite<std::uint32_t[]>(std::size_t(d.level.width) * std::size_t(d.level.height));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  d.surface.reset(cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(d.level.px.get()),
                                                      CAIRO_FORMAT_ARGB32, d.level.width, d.level.height,
                                                      d.level.width * 4));
  if (cairo_surface_status(d.surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  cairo_surface_flush(d.surface.get());
  if (!hecho) fill_direct(img, d, {0, 0, std::uint32_t(d.level.width), std::uint32_t(d.level.height)});
  cairo_surface_mark_dirty(d.surface.get());
  d.last_frame = frame_no;
  c.direct.push_back(std::move(d));
  return c.direct.back().surface.get();
}

void Rasterizer::Impl::publish() {
  ImageMemory now;
  for (const auto& [id, c] : images) {
    if (c.surface) now.converted += std::uint64_t(c.width()) * std::uint64_t(c.height()) * 4;
    for (const DirectLevel& d : c.direct) now.levels += std::uint64_t(d.level.width) * std::uint64_t(d.level.height) * 4;
  }
  for (const Resampled& r : resampled) now.resampled += std::uint64_t(r.px.size()) * 4;
  memory_converted.fetch_add(now.converted - held.converted, std::memory_order_relaxed);
  memory_levels.fetch_add(now.levels - held.levels, std::memory_order_relaxed);
  memory_resampled.fetch_add(now.resampled - held.resampled, std::memory_order_relaxed);
  held = now;
}

Rasterizer::Impl::~Impl() {
  images.clear();
  resampled.clear();
  publish();
}

namespace {

// Where the changes since a kept ancestor can reach, within `box`: each changed rectangle of
// the source, on the level's pixels, placed on the device and grown by the filter's reach.
std::vector<PixelBox> changed_boxes(const Ancestor& a, const Affine& ctm, const Affine& brush, int level,
                                    PixelBox box) {
  std::vector<PixelBox> boxes;
  const Affine to_device = ctm * brush;
  const double scale = std::max({std::hypot(to_device.a, to_device.b), std::hypot(to_device.c, to_device.d), 1.0});
  const double grow = 4 + 3 * scale;
  const std::uint32_t round_up = (1u << level) - 1;
  for (const PixelRect& r : a.changed) {
    const Rect lr{double(r.x0 >> level), double(r.y0 >> level), double((std::uint64_t{r.x1} + round_up) >> level),
                  double((std::uint64_t{r.y1} + round_up) >> level)};
    const Rect d = to_device.transform_rect_bbox(lr).inflate(grow, grow);
    PixelBox b{std::max(box.x0, numeric::saturar<int>(std::floor(d.x0))),
               std::max(box.y0, numeric::saturar<int>(std::floor(d.y0))),
               std::min(box.x1, numeric::saturar<int>(std::ceil(d.x1))),
               std::min(box.y1, numeric::saturar<int>(std::ceil(d.y1)))};
    if (!b.empty()) boxes.push_back(b);
  }
  return boxes;
}

// How a source is sampled onto the device.
struct Sampling {
  cairo_extend_t extend;
  cairo_filter_t filter;
  cairo_matrix_t pattern;  // the brush's inverse
  cairo_matrix_t ctm;
};

// Samples `src` into `dst` through each list of device rectangles, one operation a list.
bool sample_lists(cairo_surface_t* dst, cairo_surface_t* src, const Sampling& s,
                  std::span<const std::vector<PixelBox>> lists) {
  cairo_t* cr = cairo_create(dst);
  PatternPtr pat(cairo_pattern_create_for_surface(src));
  cairo_pattern_set_extend(pat.get(), s.extend);
  cairo_pattern_set_filter(pat.get(), s.filter);
  cairo_pattern_set_matrix(pat.get(), &s.pattern);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  for (const auto& rects : lists) {
    cairo_save(cr);
    for (const PixelBox& r : rects) cairo_rectangle(cr, r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
    cairo_clip(cr);
    cairo_set_matrix(cr, &s.ctm);
    cairo_set_source(cr, pat.get());
    cairo_paint(cr);
    cairo_restore(cr);
  }
  const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  return ok;
}

// The whole box on several threads, each over rows symmetric about its centre, through
// surfaces of its own over the same pixels (cairo objects are not to be shared by threads).
bool sample_in_bands(Resampled& e, cairo_surface_t* source, const Sampling& s, PixelBox box, std::size_t parts) {
  const auto bands = detail::mirrored_bands(box.y0, box.y1, parts);
  const auto* src_px = cairo_image_surface_get_data(source);
  const int src_w = cairo_image_surface_get_width(source), src_h = cairo_image_surface_get_height(source);
  const int src_stride = cairo_image_surface_get_stride(source);
  const cairo_format_t src_format = cairo_image_surface_get_format(source);
  const int w = e.width, h = e.height;
  std::atomic<bool> ok{true};
  cairo_surface_flush(e.surface.get());
  detail::for_each_band(bands.size(), [&](std::size_t i) {
    SurfacePtr src(cairo_image_surface_create_for_data(const_cast<unsigned char*>(src_px), src_format, src_w, src_h,
                                                       src_stride));
    SurfacePtr dst(cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(e.px.data()),
                                                       CAIRO_FORMAT_ARGB32, w, h, w * 4));
    std::vector<PixelBox> rects;
    for (const auto& [a, b] : bands[i]) rects.push_back({box.x0, a, box.x1, b});
    if (cairo_surface_status(src.get()) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_status(dst.get()) != CAIRO_STATUS_SUCCESS || !sample_lists(dst.get(), src.get(), s, std::span(&rects, 1)))
      ok = false;
    cairo_surface_flush(dst.get());
  });
  cairo_surface_mark_dirty(e.surface.get());
  return ok.load();
}

// cairo fits the filter's fixed-point matrix at the centre of what an operation covers: each
// box goes with its mirror image about the whole box's centre, which keeps that centre where
// sampling the whole box had it, so the samples come out the same.
bool sample_mirrored(Resampled& e, cairo_surface_t* source, const Sampling& s, PixelBox box,
                     std::span<const PixelBox> boxes) {
  std::vector<std::vector<PixelBox>> lists;
  for (const PixelBox& b : boxes) {
    const int mx0 = box.x0 + box.x1 - b.x1, my0 = box.y0 + box.y1 - b.y1;
    lists.push_back(std::vector<PixelBox>{b, {mx0, my0, mx0 + b.x1 - b.x0, my0 + b.y1 - b.y0}});
  }
  const bool fine = sample_lists(e.surface.get(), source, s, lists);
  cairo_surface_flush(e.surface.get());
  return fine;
}

}  // namespace

// A new entry for a draw, the one drawn longest ago making room; null without memory.
Resampled* Rasterizer::Impl::new_resampled(const Affine& ctm, const Affine& brush, cairo_filter_t filter,
                                           cairo_extend_t extend, int w, int h, PixelBox box) {
  if (resampled.size() == kResampledKept)
    resampled.erase(std::min_element(resampled.begin(), resampled.end(),
                                     [](const Resampled& x, const Resampled& y) { return x.last_frame < y.last_frame; }));
  Resampled r;
  r.ctm = ctm, r.brush = brush, r.filter = filter, r.extend = extend, r.width = w, r.height = h, r.box = box;
  try {
    r.px.resize(std::size_t(w) * h);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  r.surface.reset(cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(r.px.data()),
                                                      CAIRO_FORMAT_ARGB32, w, h, w * 4));
  if (cairo_surface_status(r.surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  resampled.push_back(std::move(r));
  return &resampled.back();
}

cairo_surface_t* Rasterizer::Impl::resampled_surface(const ImageData& img, cairo_surface_t* source, int level,
                                                     const Affine& ctm, const Affine& brush, cairo_filter_t filter,
                                                     cairo_extend_t extend, int w, int h, PixelBox box) {
  Resampled* e = nullptr;
  for (auto& r : resampled)
    if (r.same_draw(ctm, brush, filter, extend, w, h, box)) e = &r;
  std::vector<PixelBox> boxes;
  if (e && e->image == img.id()) {
    e->last_frame = frame_no;
    return e->surface.get();
  }
  // A repeated image's edges are sampled with the opposite edge: its revisions are sampled whole.
  const Ancestor* a = e && extend != CAIRO_EXTEND_REPEAT
                          ? kept_ancestor(img, [&](std::uint64_t id) { return id == e->image; })
                          : nullptr;
  if (a) {
    boxes = changed_boxes(*a, ctm, brush, level, box);
  } else {
    if (!e) e = new_resampled(ctm, brush, filter, extend, w, h, box);
    if (!e) return nullptr;
    boxes.push_back(box);
  }
  const Sampling s{extend, filter, cairo_of(*brush.inverse()), cairo_of(ctm)};
  const std::size_t box_w = std::size_t(box.x1 - box.x0);
  const std::size_t parts = std::min(detail::band_threads(), std::size_t(box.y1 - box.y0) * box_w /
                                                                 detail::kResampleBandPixels);
  cairo_surface_flush(source);
  const bool fine = boxes.size() == 1 && boxes[0] == box && parts > 1 &&
                            !detail::resample_in_one_pass.load(std::memory_order_relaxed)
                        ? sample_in_bands(*e, source, s, box, parts)
                        : sample_mirrored(*e, source, s, box, boxes);
  if (!fine) {
    std::erase_if(resampled, [&](const Resampled& r) { return &r == e; });
    return nullptr;
  }
  e->image = img.id();
  e->last_frame = frame_no;
  return e->surface.get();
}

namespace {

PixelBox pixel_box(cairo_t* cr, Rect device_box) {
  cairo_matrix_t saved;
  cairo_get_matrix(cr, &saved);
  cairo_identity_matrix(cr);
  double cx0, cy0, cx1, cy1;
  cairo_clip_extents(cr, &cx0, &cy0, &cx1, &cy1);
  cairo_set_matrix(cr, &saved);
  const Rect r = device_box.intersect({cx0, cy0, cx1, cy1});
  if (r.is_empty() || !r.is_finite()) return {};
  return {numeric::saturar<int>(std::floor(r.x0)), numeric::saturar<int>(std::floor(r.y0)),
          numeric::saturar<int>(std::ceil(r.x1)), numeric::saturar<int>(std::ceil(r.y1))};
}

// The pyramid level a large image is sampled from at medium quality: the coarsest that still
// has a pixel or more per device pixel along both of the image's axes, so the filter only ever
// shrinks it by less than half. A repeated or reflected image goes down only while the halvings
// are exact, so that a level repeats with the image's own period.
int pyramid_level(const Affine& to_device, std::uint32_t w, std::uint32_t h, cairo_extend_t extend) {
  const double scale = std::max(std::hypot(to_device.a, to_device.b), std::hypot(to_device.c, to_device.d));
  int deepest = detail::Pyramid::depth(int(w), int(h));
  if (extend != CAIRO_EXTEND_PAD) deepest = std::min(deepest, std::countr_zero(w | h));
  int k = 0;
  while (k < deepest && scale * double(std::uint64_t{2} << k) <= 1) ++k;
  return k;
}

// The largest part of an image written out for an image brush whose axes extend differently.
constexpr double kMixedExtendMaxPixels = 1 << 23;

std::int64_t extended_index(std::int64_t i, std::int64_t n, cairo_extend_t e) {
  switch (e) {
    case CAIRO_EXTEND_REPEAT: return (i % n + n) % n;
    case CAIRO_EXTEND_REFLECT: {
      const std::int64_t m = (i % (2 * n) + 2 * n) % (2 * n);
      return m < n ? m : 2 * n - 1 - m;
    }
    default: return std::clamp<std::int64_t>(i, 0, n - 1);
  }
}

// cairo has one extend for both axes. An image brush whose axes differ is drawn from the part of
// the extended image that `device` can sample (mapped back and grown by the filter's reach),
// written out with each axis's own extend; padding it then changes nothing the draw reaches (a
// padded axis is cut to the image, whose own edges pad it). `origin` gets the part's place in
// the image; null when the part would be too large.
SurfacePtr extended_part(cairo_surface_t* image, const Affine& to_device, PixelBox device, cairo_extend_t ex,
                         cairo_extend_t ey, std::int64_t origin[2]) {
  const auto back = to_device.inverse();
  if (!back || device.empty()) return nullptr;
  const Rect need = back->transform_rect_bbox({double(device.x0), double(device.y0), double(device.x1), double(device.y1)});
  const double least = std::min(std::hypot(to_device.a, to_device.b), std::hypot(to_device.c, to_device.d));
  const double reach = 4 + 3 * std::ceil(std::min(16.0, 1 / least));  // cairo's kernels stop at 16 pixels a side
  const std::int64_t n[2] = {cairo_image_surface_get_width(image), cairo_image_surface_get_height(image)};
  const cairo_extend_t e[2] = {ex, ey};
  const double lo[2] = {need.x0, need.y0}, hi[2] = {need.x1, need.y1};
  std::int64_t from[2], to[2];
  double size = 1;
  for (int k = 0; k < 2; ++k) {
    const double a = std::floor(lo[k]) - reach, b = std::ceil(hi[k]) + reach;
    if (!(b - a <= kMixedExtendMaxPixels)) return nullptr;
    from[k] = std::int64_t(a), to[k] = std::int64_t(b);
    if (e[k] == CAIRO_EXTEND_PAD) {
      from[k] = std::clamp<std::int64_t>(from[k], 0, n[k] - 1);
      to[k] = std::clamp<std::int64_t>(to[k], from[k] + 1, n[k]);
    }
    size *= double(to[k] - from[k]);
  }
  if (size > kMixedExtendMaxPixels) return nullptr;
  const int w = int(to[0] - from[0]), h = int(to[1] - from[1]);
  SurfacePtr out(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
  if (cairo_surface_status(out.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  cairo_surface_flush(image);
  cairo_surface_flush(out.get());
  std::vector<std::int64_t> column(static_cast<std::size_t>(w), 0);
  for (int x = 0; x < w; ++x) column[std::size_t(x)] = extended_index(from[0] + x, n[0], ex);
  const auto* src = cairo_image_surface_get_data(image);
  auto* dst = cairo_image_surface_get_data(out.get());
  const int src_stride = cairo_image_surface_get_stride(image), dst_stride = cairo_image_surface_get_stride(out.get());
  for (int y = 0; y < h; ++y) {
    const auto* in = reinterpret_cast<const std::uint32_t*>(src + extended_index(from[1] + y, n[1], ey) * src_stride);
    auto* row = reinterpret_cast<std::uint32_t*>(dst + std::size_t(y) * dst_stride);
    for (int x = 0; x < w; ++x) row[x] = in[column[std::size_t(x)]];
  }
  cairo_surface_mark_dirty(out.get());
  origin[0] = from[0], origin[1] = from[1];
  return out;
}

// Whether a transform only moves by whole pixels.
bool moved_whole(const Affine& m) {
  return m.a == 1 && m.b == 0 && m.c == 0 && m.d == 1 && m.e == std::floor(m.e) && m.f == std::floor(m.f);
}

class Decoder {
 public:
  Decoder(Rasterizer::Impl& impl, const Encoding& e, cairo_t* cr, int w, int h)
      : impl_(impl), e_(e), cr_(cr), w_(w), h_(h) {}

  void run();

 private:
  void read_path();
  StrokeInfo read_stroke_prefix(const Style& st);
  const Style& style() const { static const Style kFill{}; return si_ < 0 ? kFill : e_.styles[std::size_t(si_)]; }
  Affine transform() const { return ti_ < 0 ? Affine::identity() : affine_of(e_.transforms[std::size_t(ti_)]); }
  Rect device_bbox(const Affine& m) const;
  // Whether a draw within the device box can reach a pixel being drawn: a draw that cannot is
  // skipped, which leaves those pixels as the whole frame has them (no draw spreads further).
  bool touches(Rect device_box) const;

  // Sets the source for the brush at the reader; false when it draws nothing. `alpha` gets
  // the brush alpha cairo cannot fold into the source (images). With `read_only` the brush is
  // only read past: nothing is made for it (no image converted).
  bool set_brush(DrawTag tag, const Affine& ctm, Rect device_box, double& alpha, SurfacePtr& keep,
                 bool read_only = false);
  // The ramp of the next gradient patch; empty when the patch is missing or its range wrong.
  std::span<const ColorStop> ramp_stops();
  bool set_gradient_brush(DrawTag tag);
  bool set_sweep_brush(const Affine& ctm, Rect device_box, SurfacePtr& keep);
  bool set_image_brush(const Affine& ctm, Rect device_box, double& alpha, bool read_only);
  cairo_surface_t* image_source(const std::shared_ptr<const ImageData>& img, const Affine& to_device, bool by_level,
                                cairo_extend_t ex, Affine& brush, int& level);
  bool set_extended_image(cairo_surface_t* s, const Affine& to_device, Rect device_box, cairo_extend_t ex,
                          cairo_extend_t ey, cairo_filter_t filter, const Affine& bx);
  void draw_shape(DrawTag tag);
  void clip_to_only(Rect box);
  void draw_blur();
  void draw_glyphs(const GlyphRunEntry& run, DrawTag tag, bool stroke, const StrokeInfo& si);
  void begin_clip();
  void end_clip();
  bool mix_into_group(cairo_pattern_t* group, const Layer& l);
  void paint_group(cairo_pattern_t* group, cairo_operator_t op, double alpha);
  void paint_path(bool stroke, const StrokeInfo& si, Fill rule, const Affine& ctm, double alpha);

  Rasterizer::Impl& impl_;
  const Encoding& e_;
  cairo_t* cr_;
  int w_, h_;
  std::size_t pt_ = 0, pd_ = 0, dd_ = 0, patch_ = 0, image_ = 0, run_ = 0;
  std::ptrdiff_t ti_ = -1, si_ = -1;
  DecodedPath path_;
  std::vector<Layer> layers_;

  std::uint32_t word() { return dd_ < e_.draw_data.size() ? e_.draw_data[dd_++] : 0; }
  float fword() { return word_f(word()); }
  Affine read_affine() {
    Affine m;
    m.a = fword(), m.b = fword(), m.c = fword(), m.d = fword(), m.e = fword(), m.f = fword();
    return m;
  }
};

void Decoder::read_path() {
  path_.clear();
  const auto& tags = e_.path_tags;
  auto pt = [&](int n) {
    for (int i = 0; i < n && pd_ < e_.path_data.size(); ++i) path_.pts.push_back(word_f(e_.path_data[pd_++]));
  };
  while (pt_ < tags.size()) {
    const auto t = PathTag(tags[pt_++]);
    switch (t) {
      case PathTag::MoveTo:
      case PathTag::LineTo: path_.tags.push_back(std::uint8_t(t)), pt(2); break;
      case PathTag::QuadTo: path_.tags.push_back(std::uint8_t(t)), pt(4); break;
      case PathTag::CubicTo: path_.tags.push_back(std::uint8_t(t)), pt(6); break;
      case PathTag::Close: path_.tags.push_back(std::uint8_t(t)); break;
      case PathTag::Transform: ++ti_; break;
      case PathTag::Style: ++si_; break;
      case PathTag::GlyphRun: path_.glyph_run = int(run_++); break;
      case PathTag::PathEnd: return;
    }
  }
}

Rect Decoder::device_bbox(const Affine& m) const {
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (std::size_t k = 0; k + 1 < path_.pts.size(); k += 2) {
    const Point p = m * Point{path_.pts[k], path_.pts[k + 1]};
    x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
  }
  return {x0, y0, x1, y1};
}

bool Decoder::touches(Rect b) const {
  if (impl_.only.empty() || !b.is_finite()) return true;
  // Anti-aliasing and rounding to whole pixels reach a pixel beyond the box.
  b = b.inflate(2, 2);
  return std::any_of(impl_.only.begin(), impl_.only.end(), [&](const PixelRect& r) {
    return b.x0 < double(r.x1) && b.x1 > double(r.x0) && b.y0 < double(r.y1) && b.y1 > double(r.y0);
  });
}

StrokeInfo Decoder::read_stroke_prefix(const Style& st) {
  StrokeInfo s;
  s.width = word_f(st.w[1]);
  s.join = Join((st.w[0] >> 2) & 3);
  s.cap = Cap((st.w[0] >> 4) & 3);
  s.miter = fword();
  s.dash_offset = fword();
  const std::uint32_t n = word();
  for (std::uint32_t i = 0; i < n && dd_ < e_.draw_data.size(); ++i) s.dashes.push_back(fword());
  return s;
}

void Decoder::run() {
  for (std::uint32_t raw : e_.draw_tags) {
    const auto tag = DrawTag(raw);
    if (tag == DrawTag::EndClip) {
      end_clip();
      continue;
    }
    read_path();
    switch (tag) {
      case DrawTag::BlurRect: draw_blur(); break;
      case DrawTag::BeginClip: begin_clip(); break;
      default: draw_shape(tag); break;
    }
  }
  while (!layers_.empty()) end_clip();
}

bool Decoder::set_brush(DrawTag tag, const Affine& ctm, Rect device_box, double& alpha, SurfacePtr& keep,
                        bool read_only) {
  alpha = 1;
  switch (tag) {
    case DrawTag::Color: {
      const float r = fword(), g = fword(), b = fword(), a = fword();
      cairo_set_source_rgba(cr_, r, g, b, a);
      return a > 0;
    }
    case DrawTag::Linear:
    case DrawTag::Radial: return set_gradient_brush(tag);
    case DrawTag::Sweep: return set_sweep_brush(ctm, device_box, keep);
    case DrawTag::Image: return set_image_brush(ctm, device_box, alpha, read_only);
    default: return false;
  }
}

std::span<const ColorStop> Decoder::ramp_stops() {
  if (patch_ >= e_.resources.patches.size()) return {};
  const Patch& p = e_.resources.patches[patch_++];
  if (p.end > e_.resources.color_stops.size() || p.begin > p.end) return {};
  return std::span(e_.resources.color_stops).subspan(p.begin, p.end - p.begin);
}

bool Decoder::set_gradient_brush(DrawTag tag) {
  const auto stops = ramp_stops();
  const Affine bx = read_affine();
  PatternPtr pat;
  if (tag == DrawTag::Linear) {
    const double x0 = fword(), y0 = fword(), x1 = fword(), y1 = fword();
    pat.reset(cairo_pattern_create_linear(x0, y0, x1, y1));
  } else {
    const double x0 = fword(), y0 = fword(), r0 = fword(), x1 = fword(), y1 = fword(), r1 = fword();
    pat.reset(cairo_pattern_create_radial(x0, y0, r0, x1, y1, r1));
  }
  const double a = fword();
  const Patch& p = e_.resources.patches[patch_ - 1];
  if (stops.empty() || !invertible(bx)) return false;
  for (const ColorStop& s : stops)
    cairo_pattern_add_color_stop_rgba(pat.get(), s.offset, s.color.r, s.color.g, s.color.b, s.color.a * a);
  cairo_pattern_set_extend(pat.get(), extend_of(std::uint32_t(p.id)));
  const cairo_matrix_t m = cairo_of(*bx.inverse());
  cairo_pattern_set_matrix(pat.get(), &m);
  cairo_set_source(cr_, pat.get());
  return cairo_pattern_status(pat.get()) == CAIRO_STATUS_SUCCESS;
}

// cairo has no sweep gradient: it is worked out over the device box into a surface of its own.
bool Decoder::set_sweep_brush(const Affine& ctm, Rect device_box, SurfacePtr& keep) {
  const auto stops = ramp_stops();
  const Patch& p = e_.resources.patches[patch_ - 1];
  const Affine bx = read_affine();
  Sweep g;
  g.center.x = fword(), g.center.y = fword(), g.start_angle = fword(), g.end_angle = fword();
  const double a = fword();
  const auto to_gradient = (ctm * bx).inverse();
  if (stops.empty() || !to_gradient) return false;
  const PixelBox pb = pixel_box(cr_, device_box);
  if (pb.empty()) return false;
  SurfacePtr s = impl_.scratch_surface(pb.x1 - pb.x0, pb.y1 - pb.y0);
  if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) return false;
  detail::make_ramp(stops, float(a), impl_.ramp);
  cairo_surface_flush(s.get());
  const Target t{reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s.get())),
                 cairo_image_surface_get_stride(s.get()) / 4, pb.x1 - pb.x0, pb.y1 - pb.y0, pb.x0, pb.y0};
  detail::sweep_fill(t, *to_gradient, g, Extend(p.id), impl_.ramp);
  cairo_surface_mark_dirty(s.get());
  // Only the parts worked out above are put down.
  clip_to_only(Rect{double(pb.x0), double(pb.y0), double(pb.x1), double(pb.y1)});
  cairo_identity_matrix(cr_);
  cairo_set_source_surface(cr_, s.get(), pb.x0, pb.y0);
  keep = std::move(s);
  return true;
}

bool Decoder::set_image_brush(const Affine& ctm, Rect device_box, double& alpha, bool read_only) {
  ++patch_;
  const Affine bx = read_affine();
  const cairo_extend_t ex = extend_of(word()), ey = extend_of(word());
  const std::uint32_t quality = word();
  alpha = fword();
  if (image_ >= e_.resources.images.size()) return false;
  const auto& img = e_.resources.images[image_++];
  // Read past, the image keeps what it holds as if drawn (a frame drawing only elsewhere
  // does not make the next full one convert it again).
  if (read_only && img) impl_.touch(*img);
  if (read_only || !img || !invertible(bx) || !(alpha > 0)) return false;
  const cairo_filter_t filter = quality == 0   ? CAIRO_FILTER_NEAREST
                                : quality == 1 ? CAIRO_FILTER_GOOD
                                               : CAIRO_FILTER_BEST;
  const Affine to_device = ctm * bx;
  const bool large = std::uint64_t{img->width()} * img->height() >= kResampleMinPixels;
  Affine brush = bx;
  int level = 0;
  cairo_surface_t* s = image_source(img, to_device, quality == 1 && ex == ey && large, ex, brush, level);
  if (!s) return false;
  if (ex != ey) {
    if (set_extended_image(s, to_device, device_box, ex, ey, filter, bx)) return true;
    // Too large a part (an image repeated many times far down in scale): the horizontal
    // extend serves both axes.
  }
  // Outside groups the frame is the device, so the samples taken apart are the frame's own.
  const bool in_group = std::any_of(layers_.begin(), layers_.end(), [](const Layer& l) { return l.group; });
  if (impl_.resample && alpha == 1 && !in_group && !moved_whole(to_device) && large && ex == ey) {
    const PixelBox pb = pixel_box(cr_, device_box);
    if (pb.empty()) return false;
    if (cairo_surface_t* r = impl_.resampled_surface(*img, s, level, ctm, brush, filter, ex, w_, h_, pb)) {
      const cairo_matrix_t m = cairo_of(ctm);
      cairo_identity_matrix(cr_);
      cairo_set_source_surface(cr_, r, 0, 0);
      cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_NEAREST);
      cairo_set_matrix(cr_, &m);
      return true;
    }
  }
  PatternPtr pat(cairo_pattern_create_for_surface(s));
  cairo_pattern_set_extend(pat.get(), ex);
  cairo_pattern_set_filter(pat.get(), filter);
  const cairo_matrix_t m = cairo_of(*brush.inverse());
  cairo_pattern_set_matrix(pat.get(), &m);
  cairo_set_source(cr_, pat.get());
  return true;
}

// Scaled down far enough, a large image is sampled from a level of its halvings, made without
// converting the image whole; `brush` and `level` then say which. Else the image itself.
cairo_surface_t* Decoder::image_source(const std::shared_ptr<const ImageData>& img, const Affine& to_device,
                                       bool by_level, cairo_extend_t ex, Affine& brush, int& level) {
  if (by_level) level = pyramid_level(to_device, img->width(), img->height(), ex);
  if (level > 0) {
    if (cairo_surface_t* l = impl_.level_surface(img, level)) {
      brush = brush * Affine::scale(double(std::uint64_t{1} << level));
      return l;
    }
    level = 0;
  }
  return impl_.image_surface(img);
}

// Unequal extends across and down: the part of the image the device box meets, made once with
// both, padded. False when that part would be too large.
bool Decoder::set_extended_image(cairo_surface_t* s, const Affine& to_device, Rect device_box, cairo_extend_t ex,
                                 cairo_extend_t ey, cairo_filter_t filter, const Affine& bx) {
  std::int64_t origin[2];
  SurfacePtr part = extended_part(s, to_device, pixel_box(cr_, device_box), ex, ey, origin);
  if (!part) return false;
  PatternPtr pat(cairo_pattern_create_for_surface(part.get()));
  cairo_pattern_set_extend(pat.get(), CAIRO_EXTEND_PAD);
  cairo_pattern_set_filter(pat.get(), filter);
  const cairo_matrix_t m = cairo_of(Affine::translate(-double(origin[0]), -double(origin[1])) * *bx.inverse());
  cairo_pattern_set_matrix(pat.get(), &m);
  cairo_set_source(cr_, pat.get());
  return true;
}

void Decoder::paint_path(bool stroke, const StrokeInfo& si, Fill rule, const Affine& ctm, double alpha) {
  const bool grouped = alpha < 1;
  if (grouped) cairo_push_group(cr_);
  cairo_new_path(cr_);
  const Rect box = device_bbox(ctm);
  const Rect frame{0, 0, double(w_), double(h_)};
  const bool far = !(box.x0 >= -kReach && box.y0 >= -kReach && box.x1 <= w_ + kReach && box.y1 <= h_ + kReach);
  const cairo_matrix_t m = cairo_of(ctm);
  if (!far) {
    cairo_set_matrix(cr_, &m);
    add_path(cr_, path_);
  } else {
    // Cut in the device, where cairo's fixed point lives; strokes go back to user space so
    // the pen keeps its shape.
    const auto polys = polylines(to_bezpath(path_, ctm).flatten(kFlatTolerance));
    if (stroke) {
      const double scale = std::sqrt(std::fabs(ctm.determinant()));
      const double margin = si.width * std::max(si.miter, 1.0) * std::max(scale, 1.0) + 2;
      const Affine back = *ctm.inverse();
      cairo_set_matrix(cr_, &m);
      add_polys(cr_, cut_polylines(polys, frame.inflate(margin, margin)), &back);
    } else {
      cairo_identity_matrix(cr_);
      add_polys(cr_, cut_rings(polys, frame.inflate(2, 2)), nullptr);
    }
  }
  if (stroke) {
    apply_stroke(cr_, si);
    cairo_stroke(cr_);
  } else {
    cairo_set_fill_rule(cr_, rule == Fill::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr_);
  }
  if (grouped) {
    cairo_pop_group_to_source(cr_);
    cairo_identity_matrix(cr_);
    cairo_paint_with_alpha(cr_, alpha);
  }
}

// Whether the path is made of horizontal and vertical lines alone, on whole device pixels: cairo
// fills it as whole-pixel boxes, which a clip of whole pixels leaves as they are (a box's
// partly covered pixels, and the edges of other shapes, come out a level off here and there
// where a clip cuts them).
bool pixel_boxes(const DecodedPath& p, const Affine& ctm) {
  if (ctm.b != 0 || ctm.c != 0) return false;
  std::size_t k = 0;
  double sx = 0, sy = 0, cx = 0, cy = 0;
  const auto entero = [](double v) { return std::isfinite(v) && v == std::round(v); };
  for (std::uint8_t t : p.tags) {
    if (PathTag(t) == PathTag::MoveTo || PathTag(t) == PathTag::LineTo) {
      if (k + 1 >= p.pts.size()) return false;
      if (!entero(ctm.a * p.pts[k] + ctm.e) || !entero(ctm.d * p.pts[k + 1] + ctm.f)) return false;
    }
    switch (PathTag(t)) {
      case PathTag::MoveTo:
        sx = cx = p.pts[k], sy = cy = p.pts[k + 1];
        k += 2;
        break;
      case PathTag::LineTo: {
        const double x = p.pts[k], y = p.pts[k + 1];
        if (x != cx && y != cy) return false;
        cx = x, cy = y;
        k += 2;
        break;
      }
      case PathTag::Close:
        if (cx != sx && cy != sy) return false;
        cx = sx, cy = sy;
        break;
      default: return false;
    }
  }
  return true;
}

// A partial frame keeps its damaged pixels alone: a fill of whole-pixel boxes that reaches one
// of them (a panel's background spans the window, a frame's changes a few rows) is put down
// only over the damaged rectangles it meets.
void Decoder::clip_to_only(Rect box) {
  if (impl_.only.empty() || !box.is_finite()) return;
  box = box.inflate(2, 2);
  cairo_identity_matrix(cr_);
  cairo_new_path(cr_);
  for (const PixelRect& r : impl_.only)
    if (box.x0 < double(r.x1) && box.x1 > double(r.x0) && box.y0 < double(r.y1) && box.y1 > double(r.y0))
      cairo_rectangle(cr_, r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
  // Overlapping rectangles join whatever rule the enclosing layer's clip left set.
  cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
  cairo_clip(cr_);
}

void Decoder::draw_shape(DrawTag tag) {
  const Style st = style();
  const bool stroke = st.w[0] & 1;
  StrokeInfo si;
  if (stroke) si = read_stroke_prefix(st);
  const Fill rule = (st.w[0] & 2) ? Fill::EvenOdd : Fill::NonZero;

  if (path_.glyph_run >= 0) {
    if (std::size_t(path_.glyph_run) < e_.resources.glyph_runs.size()) {
      ++patch_;  // the run's own patch
      draw_glyphs(e_.resources.glyph_runs[std::size_t(path_.glyph_run)], tag, stroke, si);
    }
    return;
  }
  const Affine ctm = transform();
  double alpha = 1;
  SurfacePtr keep;
  bool visible = invertible(ctm);
  if (visible && stroke && !si.dashes.empty()) {
    // The control polygon is at least as long as the outline.
    double period = 0, len = 0;
    for (double d : si.dashes) period += d;
    for (std::size_t k = 2; k + 1 < path_.pts.size(); k += 2)
      len += std::hypot(path_.pts[k] - path_.pts[k - 2], path_.pts[k + 1] - path_.pts[k - 1]);
    visible = len / period <= kMaxDashes;
  }
  if (!visible) {
    set_brush(tag, Affine::identity(), {}, alpha, keep, true);  // read past it
    return;
  }
  Rect box = device_bbox(ctm);
  if (stroke) {
    const double grow = si.width * std::max(si.miter, 1.0) * std::sqrt(std::fabs(ctm.determinant())) + 2;
    box = box.inflate(grow, grow);
  }
  if (!touches(box)) {
    set_brush(tag, Affine::identity(), {}, alpha, keep, true);  // read past it
    return;
  }
  cairo_save(cr_);
  if (tag == DrawTag::Color && !stroke && pixel_boxes(path_, ctm)) clip_to_only(box);
  const cairo_matrix_t m = cairo_of(ctm);
  cairo_set_matrix(cr_, &m);
  if (set_brush(tag, ctm, box, alpha, keep)) paint_path(stroke, si, rule, ctm, alpha);
  cairo_restore(cr_);
}

void Decoder::draw_glyphs(const GlyphRunEntry& run, DrawTag tag, bool stroke, const StrokeInfo& si) {
  const Affine ctm = affine_of(run.transform);
  const std::size_t font_slot = std::size_t(path_.glyph_run);
  if (!invertible(ctm) || font_slot >= e_.resources.fonts.size()) {
    SurfacePtr keep;
    double a;
    set_brush(tag, Affine::identity(), {}, a, keep, true);
    return;
  }
  const auto coords = std::span(e_.resources.normalized_coords).subspan(run.coords_begin, run.coords_end - run.coords_begin);
  const auto& face = impl_.fonts.get(e_.resources.fonts[font_slot], coords, run.hint);
  cairo_save(cr_);
  const cairo_matrix_t m = cairo_of(ctm);
  cairo_set_matrix(cr_, &m);
  double alpha = 1;
  SurfacePtr keep;
  // The brush's box: the run's glyph origins grown by the font size.
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (std::uint32_t i = run.glyphs_begin; i < run.glyphs_end; ++i) {
    const Glyph& g = e_.resources.glyphs[i];
    x0 = std::min(x0, double(g.x)), y0 = std::min(y0, double(g.y));
    x1 = std::max(x1, double(g.x)), y1 = std::max(y1, double(g.y));
  }
  double pad = run.font_size * 2;
  if (run.glyph_transform) {
    const Affine g = affine_of(*run.glyph_transform);
    pad *= std::max({1.0, std::hypot(g.a, g.b), std::hypot(g.c, g.d)}) + std::fabs(g.e) + std::fabs(g.f);
  }
  if (stroke) pad += si.width * std::max(si.miter, 1.0);
  const Rect box = ctm.transform_rect_bbox({x0 - pad, y0 - pad, x1 + pad, y1 + pad});
  const bool drawable = touches(box) ? set_brush(tag, ctm, box, alpha, keep) : (set_brush(tag, Affine::identity(), {}, alpha, keep, true), false);
  if (drawable && face.face) {
    cairo_set_matrix(cr_, &m);
    cairo_set_font_face(cr_, face.face);
    Affine fm = Affine::scale(run.font_size);
    if (run.glyph_transform) fm = affine_of(*run.glyph_transform) * fm;
    if (invertible(fm)) {
      const cairo_matrix_t fmc = cairo_of(fm);
      cairo_set_font_matrix(cr_, &fmc);
      cairo_font_options_t* opt = cairo_font_options_create();
      cairo_font_options_set_hint_style(opt, run.hint ? CAIRO_HINT_STYLE_SLIGHT : CAIRO_HINT_STYLE_NONE);
      cairo_font_options_set_hint_metrics(opt, CAIRO_HINT_METRICS_OFF);
      cairo_font_options_set_antialias(opt, CAIRO_ANTIALIAS_GRAY);
      if (!face.variations.empty()) cairo_font_options_set_variations(opt, face.variations.c_str());
      cairo_set_font_options(cr_, opt);
      cairo_font_options_destroy(opt);
      std::vector<cairo_glyph_t> gl;
      gl.reserve(run.glyphs_end - run.glyphs_begin);
      for (std::uint32_t i = run.glyphs_begin; i < run.glyphs_end; ++i) {
        const Glyph& g = e_.resources.glyphs[i];
        gl.push_back({g.id, g.x, g.y});
      }
      const bool grouped = alpha < 1;
      if (grouped) cairo_push_group(cr_);
      if (stroke) {
        cairo_new_path(cr_);
        cairo_glyph_path(cr_, gl.data(), int(gl.size()));
        apply_stroke(cr_, si);
        cairo_stroke(cr_);
      } else {
        cairo_show_glyphs(cr_, gl.data(), int(gl.size()));
      }
      if (grouped) {
        cairo_pop_group_to_source(cr_);
        cairo_identity_matrix(cr_);
        cairo_paint_with_alpha(cr_, alpha);
      }
    }
  }
  cairo_restore(cr_);
}

void Decoder::draw_blur() {
  const float r = fword(), g = fword(), b = fword(), a = fword();
  const double radius = fword(), sigma = fword();
  const Affine ctm = transform();
  if (path_.pts.size() < 6 || !(a > 0) || !invertible(ctm)) return;
  const Rect rect = Rect::from_points({path_.pts[0], path_.pts[1]}, {path_.pts[4], path_.pts[5]});
  if (rect.is_empty()) return;
  cairo_save(cr_);
  if (sigma < 1e-3 && !touches(ctm.transform_rect_bbox(rect))) {
    cairo_restore(cr_);
    return;
  }
  if (sigma < 1e-3) {
    // Sharp: the rounded rectangle itself.
    const cairo_matrix_t m = cairo_of(ctm);
    cairo_set_matrix(cr_, &m);
    path_.clear();
    const BezPath p = RoundedRect::from_rect(rect, radius).to_path();
    cairo_new_path(cr_);
    for (const auto& el : p.elements()) {
      if (auto* mv = std::get_if<geometry::MoveTo>(&el)) cairo_move_to(cr_, mv->p.x, mv->p.y);
      else if (auto* l = std::get_if<geometry::LineTo>(&el)) cairo_line_to(cr_, l->p.x, l->p.y);
      else if (auto* c = std::get_if<geometry::CurveTo>(&el))
        cairo_curve_to(cr_, c->p1.x, c->p1.y, c->p2.x, c->p2.y, c->p3.x, c->p3.y);
      else if (std::holds_alternative<geometry::ClosePath>(el)) cairo_close_path(cr_);
    }
    cairo_set_source_rgba(cr_, r, g, b, a);
    cairo_fill(cr_);
    cairo_restore(cr_);
    return;
  }
  const double reach = detail::kBlurTail * sigma;
  const Rect reached = ctm.transform_rect_bbox(rect.inflate(reach, reach));
  const PixelBox pb = touches(reached) ? pixel_box(cr_, reached) : PixelBox{};
  if (!pb.empty()) {
    const int bw = pb.x1 - pb.x0, bh = pb.y1 - pb.y0;
    SurfacePtr s = impl_.scratch_surface(bw, bh);
    if (cairo_surface_status(s.get()) == CAIRO_STATUS_SUCCESS) {
      cairo_surface_flush(s.get());
      const Target t{reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s.get())),
                     cairo_image_surface_get_stride(s.get()) / 4, bw, bh, pb.x0, pb.y0};
      if (impl_.only.empty()) {
        impl_.blur_fill(t, ctm, rect, radius, sigma, {r, g, b, a});
      } else {
        // A partial frame reads back only the pixels it redraws: each of them depends on its
        // place alone, so the shadow is worked out over those (a panel's shadow spans the window,
        // a frame's changes a few rows). What the rest of the box holds is never read.
        for (const PixelRect& o : impl_.only) {
          const int x0 = std::max(pb.x0, int(o.x0)), y0 = std::max(pb.y0, int(o.y0));
          const int x1 = std::min(pb.x1, int(o.x1)), y1 = std::min(pb.y1, int(o.y1));
          if (x0 >= x1 || y0 >= y1) continue;
          const Target parte{t.px + std::size_t(y0 - pb.y0) * std::size_t(t.stride) + std::size_t(x0 - pb.x0), t.stride,
                             x1 - x0, y1 - y0, x0, y0};
          impl_.blur_fill(parte, ctm, rect, radius, sigma, {r, g, b, a});
        }
      }
      cairo_surface_mark_dirty(s.get());
      cairo_identity_matrix(cr_);
      cairo_set_source_surface(cr_, s.get(), pb.x0, pb.y0);
      cairo_rectangle(cr_, pb.x0, pb.y0, bw, bh);
      cairo_fill(cr_);
    }
  }
  cairo_restore(cr_);
}

void Decoder::begin_clip() {
  Layer l;
  const Mix mix = Mix(word());
  const Compose compose = Compose(word());
  l.alpha = fword();
  const std::uint32_t flags = word();
  l.luminance = flags & kClipLuminance;
  l.op = op_of(mix, compose);
  if (mix != Mix::Normal && compose != Compose::SrcOver) {
    l.mix = l.op;
    l.op = op_of(Mix::Normal, compose);
  }
  const Fill rule = (style().w[0] & 2) ? Fill::EvenOdd : Fill::NonZero;
  const Affine ctm = transform();
  cairo_save(cr_);
  cairo_new_path(cr_);
  if (invertible(ctm)) {
    const Rect box = device_bbox(ctm);
    const bool far = !(box.x0 >= -kReach && box.y0 >= -kReach && box.x1 <= w_ + kReach && box.y1 <= h_ + kReach);
    if (far) {
      cairo_identity_matrix(cr_);
      add_polys(cr_, cut_rings(polylines(to_bezpath(path_, ctm).flatten(kFlatTolerance)),
                               Rect{0, 0, double(w_), double(h_)}.inflate(2, 2)),
                nullptr);
    } else {
      const cairo_matrix_t m = cairo_of(ctm);
      cairo_set_matrix(cr_, &m);
      add_path(cr_, path_);
    }
  }
  // A degenerate transform leaves the clip path empty: the layer shows nothing.
  cairo_set_fill_rule(cr_, rule == Fill::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  cairo_clip(cr_);
  cairo_identity_matrix(cr_);
  l.group = l.luminance || l.mix || l.op != CAIRO_OPERATOR_OVER || l.alpha < 1 || (flags & kClipIsolated);
  if (l.group) cairo_push_group(cr_);
  layers_.push_back(l);
}

void Decoder::end_clip() {
  if (layers_.empty()) return;
  const Layer l = layers_.back();
  layers_.pop_back();
  if (l.group) {
    PatternPtr pat(cairo_pop_group(cr_));
    cairo_identity_matrix(cr_);
    if (l.luminance) {
      cairo_surface_t* s = nullptr;
      if (cairo_pattern_get_surface(pat.get(), &s) == CAIRO_STATUS_SUCCESS &&
          cairo_surface_get_type(s) == CAIRO_SURFACE_TYPE_IMAGE) {
        cairo_surface_flush(s);
        const Target t{reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s)),
                       cairo_image_surface_get_stride(s) / 4, cairo_image_surface_get_width(s),
                       cairo_image_surface_get_height(s), 0, 0};
        if (t.px) detail::luminance_to_alpha(t);
        cairo_surface_mark_dirty(s);
      }
      paint_group(pat.get(), CAIRO_OPERATOR_DEST_IN, l.alpha);
    } else if (l.mix) {
      // Mixed at the layer's alpha already; the mix operator alone if that failed.
      if (mix_into_group(pat.get(), l)) paint_group(pat.get(), l.op, 1);
      else paint_group(pat.get(), *l.mix, l.alpha);
    } else {
      paint_group(pat.get(), l.op, l.alpha);
    }
  }
  cairo_restore(cr_);
}

// cairo 1.16 clears what the clip keeps when it composes with an operator that clears the
// destination outside the source (in, out, dest-in, dest-atop) under a clip that is not made of
// rectangles, away from the frame's origin. Such a paint is composed apart, over a copy of the
// backdrop without a clip, and then put in place through the clip's coverage with two operators
// that leave the destination alone outside the source: D·(1 − c), then + T·c.
void Decoder::paint_group(cairo_pattern_t* group, cairo_operator_t op, double alpha) {
  const bool clears_outside = op == CAIRO_OPERATOR_IN || op == CAIRO_OPERATOR_OUT || op == CAIRO_OPERATOR_DEST_IN ||
                              op == CAIRO_OPERATOR_DEST_ATOP;
  bool rectangles = true;
  if (clears_outside) {
    cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr_);
    rectangles = list->status == CAIRO_STATUS_SUCCESS;
    cairo_rectangle_list_destroy(list);
  }
  cairo_surface_t* dst = cairo_get_group_target(cr_);
  const PixelBox b = pixel_box(cr_, Rect{-kReach, -kReach, kReach, kReach});
  if (!rectangles && !b.empty() && cairo_surface_get_type(dst) == CAIRO_SURFACE_TYPE_IMAGE &&
      cairo_image_surface_get_format(dst) == CAIRO_FORMAT_ARGB32) {
    SurfacePtr t(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, b.x1 - b.x0, b.y1 - b.y0));
    if (cairo_surface_status(t.get()) == CAIRO_STATUS_SUCCESS) {
      double dx, dy;
      cairo_surface_get_device_offset(dst, &dx, &dy);
      cairo_surface_flush(dst);
      cairo_surface_flush(t.get());
      const int dw = cairo_image_surface_get_width(dst), dh = cairo_image_surface_get_height(dst);
      const int dstride = cairo_image_surface_get_stride(dst), tstride = cairo_image_surface_get_stride(t.get());
      for (int y = b.y0; y < b.y1; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(t.get()) + std::size_t(y - b.y0) * tstride);
        const int sy = y + int(dy);
        for (int x = b.x0; x < b.x1; ++x) {
          const int sx = x + int(dx);
          row[x - b.x0] = sx >= 0 && sy >= 0 && sx < dw && sy < dh
                              ? reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(dst) +
                                                                       std::size_t(sy) * dstride)[sx]
                              : 0;
        }
      }
      cairo_surface_mark_dirty(t.get());
      cairo_t* tc = cairo_create(t.get());
      cairo_translate(tc, -b.x0, -b.y0);  // user space: the frame's, as in cr_
      cairo_set_operator(tc, op);
      cairo_set_source(tc, group);
      cairo_paint_with_alpha(tc, alpha);
      const bool fine = cairo_status(tc) == CAIRO_STATUS_SUCCESS;
      cairo_destroy(tc);
      if (fine) {
        cairo_set_operator(cr_, CAIRO_OPERATOR_DEST_OUT);
        cairo_set_source_rgba(cr_, 0, 0, 0, 1);
        cairo_paint(cr_);
        cairo_set_operator(cr_, CAIRO_OPERATOR_ADD);
        cairo_set_source_surface(cr_, t.get(), b.x0, b.y0);
        cairo_paint(cr_);
        return;
      }
    }
  }
  cairo_set_operator(cr_, op);
  cairo_set_source(cr_, group);
  cairo_paint_with_alpha(cr_, alpha);
}

namespace {

bool argb_image(cairo_surface_t* s) {
  return s && cairo_surface_get_type(s) == CAIRO_SURFACE_TYPE_IMAGE && cairo_image_surface_get_format(s) == CAIRO_FORMAT_ARGB32;
}

// a·b/255 rounded, as pixman multiplies bytes.
std::uint32_t mul_byte(std::uint32_t a, std::uint32_t c) {
  const std::uint32_t t = a * c + 0x80;
  return (t + (t >> 8)) >> 8;
}

// The word at a surface's pixel (x, y); clear outside it.
std::uint32_t word_at(cairo_surface_t* s, int x, int y) {
  if (x < 0 || y < 0 || x >= cairo_image_surface_get_width(s) || y >= cairo_image_surface_get_height(s)) return 0;
  const auto* row = cairo_image_surface_get_data(s) + std::size_t(y) * cairo_image_surface_get_stride(s);
  return reinterpret_cast<const std::uint32_t*>(row)[x];
}

std::uint32_t* row_of(cairo_surface_t* s, int y) {
  return reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s) + std::size_t(y) * cairo_image_surface_get_stride(s));
}

// What a mix works over: the box in user space, the group's and the backdrop's surfaces, and
// their device offsets (surface pixels sit at user coordinates plus their offset).
struct MixArea {
  cairo_surface_t* src;
  cairo_surface_t* dst;
  PixelBox b;
  int isx, isy, idx, idy;
  int width() const { return b.x1 - b.x0; }
  int height() const { return b.y1 - b.y0; }
};

// The group's content at the layer's alpha into `content`, the backdrop into `mixed`.
void copy_in(const MixArea& a, cairo_surface_t* content, cairo_surface_t* mixed, std::uint32_t alpha) {
  for (int y = 0; y < a.height(); ++y) {
    std::uint32_t* c = row_of(content, y);
    std::uint32_t* m = row_of(mixed, y);
    for (int x = 0; x < a.width(); ++x) {
      const std::uint32_t s = word_at(a.src, a.b.x0 + x + a.isx, a.b.y0 + y + a.isy);
      std::uint32_t v = 0;
      for (int k = 0; k < 32; k += 8) v |= mul_byte(s >> k & 0xFF, alpha) << k;
      c[x] = v;
      m[x] = word_at(a.dst, a.b.x0 + x + a.idx, a.b.y0 + y + a.idy);
    }
  }
}

bool paint_with(cairo_surface_t* target, cairo_surface_t* source, cairo_operator_t op) {
  cairo_t* mc = cairo_create(target);
  cairo_set_operator(mc, op);
  cairo_set_source_surface(mc, source, 0, 0);
  cairo_paint(mc);
  const bool fine = cairo_status(mc) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(mc);
  return fine;
}

// The backdrop's D·(1 − αs) taken back out of the mixed colour, which then has the content's alpha.
void take_backdrop_out(const MixArea& a, cairo_surface_t* content, cairo_surface_t* mixed) {
  for (int y = 0; y < a.height(); ++y) {
    const std::uint32_t* c = row_of(content, y);
    std::uint32_t* m = row_of(mixed, y);
    for (int x = 0; x < a.width(); ++x) {
      const std::uint32_t as = c[x] >> 24;
      const std::uint32_t d = word_at(a.dst, a.b.x0 + x + a.idx, a.b.y0 + y + a.idy);
      std::uint32_t v = as << 24;
      for (int k = 0; k < 24; k += 8) {
        const int left = int(m[x] >> k & 0xFF) - int(mul_byte(d >> k & 0xFF, 255 - as));
        v |= std::uint32_t(std::clamp(left, 0, int(as))) << k;
      }
      m[x] = v;
    }
  }
}

// Back into the group's own surface, clear outside the box, to be composed as any group is.
void write_back(const MixArea& a, cairo_surface_t* mixed) {
  const int sw = cairo_image_surface_get_width(a.src), sh = cairo_image_surface_get_height(a.src);
  for (int y = 0; y < sh; ++y) {
    std::uint32_t* row = row_of(a.src, y);
    const int my = y - a.isy - a.b.y0;
    for (int x = 0; x < sw; ++x) {
      const int mx = x - a.isx - a.b.x0;
      row[x] = mx >= 0 && my >= 0 && mx < a.width() && my < a.height() ? row_of(mixed, my)[mx] : 0;
    }
  }
  cairo_surface_mark_dirty(a.src);
}

}  // namespace

// A layer whose mix is not normal under a compose other than source-over: the content, at the
// layer's alpha, is first mixed with the backdrop (the colour where both are, the content's own
// where the backdrop is empty), then composed with the compose operator. cairo's blend
// operators give the mixed colour composed source-over, S·(1 − αb) + D·(1 − αs) + mix; taking
// D·(1 − αs) back out leaves the mixed source with the content's alpha, written back into the
// group. False when the group or the backdrop is not in memory.
bool Decoder::mix_into_group(cairo_pattern_t* group, const Layer& l) {
  cairo_surface_t* src = nullptr;
  cairo_surface_t* dst = cairo_get_group_target(cr_);
  if (cairo_pattern_get_surface(group, &src) != CAIRO_STATUS_SUCCESS || !argb_image(src) || !argb_image(dst))
    return false;
  double sx, sy, dx, dy;
  cairo_surface_get_device_offset(src, &sx, &sy);
  cairo_surface_get_device_offset(dst, &dx, &dy);
  const PixelBox clip = pixel_box(cr_, Rect{-kReach, -kReach, kReach, kReach});
  const int sw = cairo_image_surface_get_width(src), sh = cairo_image_surface_get_height(src);
  const MixArea a{src,
                  dst,
                  {std::max(clip.x0, int(-sx)), std::max(clip.y0, int(-sy)), std::min(clip.x1, int(-sx) + sw),
                   std::min(clip.y1, int(-sy) + sh)},
                  int(sx),
                  int(sy),
                  int(dx),
                  int(dy)};
  if (a.b.empty()) return true;  // nothing of the group is kept
  SurfacePtr content(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, a.width(), a.height()));
  SurfacePtr mixed(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, a.width(), a.height()));
  if (cairo_surface_status(content.get()) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_status(mixed.get()) != CAIRO_STATUS_SUCCESS)
    return false;
  cairo_surface_flush(src);
  cairo_surface_flush(dst);
  cairo_surface_flush(content.get());
  cairo_surface_flush(mixed.get());
  copy_in(a, content.get(), mixed.get(), std::uint32_t(std::lround(std::clamp(l.alpha, 0.0, 1.0) * 255)));
  cairo_surface_mark_dirty(content.get());
  cairo_surface_mark_dirty(mixed.get());
  if (!paint_with(mixed.get(), content.get(), *l.mix)) return false;
  cairo_surface_flush(mixed.get());
  take_backdrop_out(a, content.get(), mixed.get());
  write_back(a, mixed.get());
  return true;
}

std::uint32_t pack_base(Color c) {
  auto q = [](float v) { return std::uint32_t(std::clamp(std::isfinite(v) ? v : 0.0f, 0.0f, 1.0f) * 255.0f + 0.5f); };
  const float a = std::clamp(std::isfinite(c.a) ? c.a : 0.0f, 0.0f, 1.0f);
  return q(a) << 24 | q(c.r * a) << 16 | q(c.g * a) << 8 | q(c.b * a);
}

}  // namespace

std::expected<void, RenderError> Rasterizer::Impl::draw(const Scene& scene, int w, int h) {
  SurfacePtr surf(cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(frame.data()),
                                                      CAIRO_FORMAT_ARGB32, w, h, w * 4));
  if (cairo_surface_status(surf.get()) != CAIRO_STATUS_SUCCESS)
    return std::unexpected(RenderError{RenderError::Kind::Drawing, cairo_status_to_string(cairo_surface_status(surf.get()))});
  cairo_t* cr = cairo_create(surf.get());
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
  Decoder(*this, scene.encoding(), cr, w, h).run();
  const cairo_status_t st = cairo_status(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surf.get());
  if (st != CAIRO_STATUS_SUCCESS) return std::unexpected(RenderError{RenderError::Kind::Drawing, cairo_status_to_string(st)});
  return {};
}

Rasterizer::Rasterizer() : impl_(std::make_unique<Impl>()) {}
Rasterizer::~Rasterizer() = default;
Rasterizer::Rasterizer(Rasterizer&&) noexcept = default;
Rasterizer& Rasterizer::operator=(Rasterizer&&) noexcept = default;

std::size_t Rasterizer::cached_images() const { return impl_->images.size(); }
std::size_t Rasterizer::resampled_images() const { return impl_->resampled.size(); }
std::size_t Rasterizer::kept_shadows() const { return impl_->shadows.size(); }
void Rasterizer::keep_shadows(bool on) {
  impl_->keep_shadows = on;
  if (!on) impl_->shadows.clear();
}
void Rasterizer::keep_resampled_images(bool on) {
  impl_->resample = on;
  if (!on) impl_->resampled.clear();
}

std::expected<void, RenderError> Rasterizer::render(const Scene& scene, std::uint32_t width, std::uint32_t height,
                                                    Color base, std::span<std::uint8_t> out, std::size_t stride) {
  return render(scene, width, height, base, out, stride, {});
}

std::expected<void, RenderError> Rasterizer::render(const Scene& scene, std::uint32_t width, std::uint32_t height,
                                                    Color base, std::span<std::uint8_t> out, std::size_t stride,
                                                    std::span<const PixelRect> only) {
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide)
    return std::unexpected(RenderError{RenderError::Kind::InvalidSize, std::to_string(width) + "x" + std::to_string(height)});
  if (stride < std::size_t{width} * 4 || out.size() < stride * (height - 1) + std::size_t{width} * 4)
    return std::unexpected(RenderError{RenderError::Kind::ShortTarget, std::to_string(out.size()) + " bytes"});
  // Images this frame reads keep their bytes until it ends.
  const detail::DrawingFrame drawing;
  auto& im = *impl_;
  ++im.frame_no;
  const std::size_t n = std::size_t{width} * height;
  try {
    if (im.frame.size() < n) im.frame.resize(n);
  } catch (const std::bad_alloc&) {
    return std::unexpected(RenderError{RenderError::Kind::Drawing, "sin memoria"});
  }
  // The pixels to draw, cut to the frame.
  std::vector<PixelRect> cut;
  for (const PixelRect& r : only) {
    const PixelRect c{r.x0, r.y0, std::min(r.x1, width), std::min(r.y1, height)};
    if (c.x0 < c.x1 && c.y0 < c.y1) cut.push_back(c);
  }
  if (only.empty()) cut.push_back({0, 0, width, height});
  else if (cut.empty()) return {};
  const std::uint32_t fondo = pack_base(base);
  for (const PixelRect& r : cut)
    for (std::uint32_t y = r.y0; y < r.y1; ++y)
      std::fill(im.frame.begin() + std::ptrdiff_t(std::size_t{y} * width + r.x0),
                im.frame.begin() + std::ptrdiff_t(std::size_t{y} * width + r.x1), fondo);
  im.only = only.empty() ? std::span<const PixelRect>{} : std::span<const PixelRect>(cut);
  auto r = im.draw(scene, int(width), int(height));
  im.only = {};
  if (!r) return r;
  // cairo's native ARGB32 is B, G, R, A in memory here: swapping the outer two bytes of
  // each word gives R, G, B, A.
  static_assert(std::endian::native == std::endian::little);
  for (const PixelRect& c : cut)
    for (std::uint32_t y = c.y0; y < c.y1; ++y) {
      const std::uint32_t* in = im.frame.data() + std::size_t{y} * width;
      std::uint8_t* o = out.data() + y * stride;
      for (std::uint32_t x = c.x0; x < c.x1; ++x) {
        const std::uint32_t p = in[x];
        const std::uint32_t q = (p & 0xFF00FF00u) | (p >> 16 & 0xFFu) | (p & 0xFFu) << 16;
        std::memcpy(o + std::size_t{x} * 4, &q, 4);
      }
    }
  // Images not drawn for a while leave the cache; their ids never come back. So do a whole
  // conversion and levels not drawn for a while (an image zoomed out of, or into).
  std::erase_if(im.images, [&](const auto& kv) { return im.frame_no - kv.second.last_frame >= kImageCacheFrames; });
  for (auto& [id, c] : im.images) {
    if (c.surface && im.frame_no - c.surface_frame >= kImageCacheFrames) c.surface.reset(), c.px.reset();
    std::erase_if(c.direct, [&](const DirectLevel& d) { return im.frame_no - d.last_frame >= kImageCacheFrames; });
  }
  std::erase_if(im.resampled, [&](const Resampled& r) { return im.frame_no - r.last_frame >= kImageCacheFrames; });
  im.publish();
  return {};
}

std::expected<std::vector<std::uint8_t>, RenderError> Rasterizer::render(const Scene& scene, std::uint32_t width,
                                                                         std::uint32_t height, Color base) {
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide)
    return std::unexpected(RenderError{RenderError::Kind::InvalidSize, std::to_string(width) + "x" + std::to_string(height)});
  std::vector<std::uint8_t> out;
  try {
    out.resize(std::size_t{width} * height * 4);
  } catch (const std::bad_alloc&) {
    return std::unexpected(RenderError{RenderError::Kind::Drawing, "sin memoria"});
  }
  auto r = render(scene, width, height, base, out, std::size_t{width} * 4);
  if (!r) return std::unexpected(r.error());
  return out;
}

}  // namespace platform::scene
