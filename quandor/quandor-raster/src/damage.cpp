#include "damage.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>

#include "hasher.hpp"

namespace quandor_raster::damage {

namespace {

using namespace platform::scene;
using platform::geometry::Affine;
using platform::geometry::Point;
using platform::geometry::Rect;

using Hash = detalle::Hasher;

float f32(std::uint32_t w) { return std::bit_cast<float>(w); }
Affine affine_of(const Transform& t) { return {t.m[0], t.m[1], t.m[2], t.m[3], t.m[4], t.m[5]}; }

// How far a draw's pixels reach past the box of its control points: anti-aliasing.
constexpr double kEdge = 2;
// The glyph runs' box as the rasteriser passes over them: origins grown by two font sizes.
constexpr double kGlyphPad = 2;
// A blurred rectangle's tail, in standard deviations (a little more than the rasteriser's).
constexpr double kBlurTail = 3.5;

class Reader {
 public:
  explicit Reader(const Encoding& e) : e_(e) {}

  std::vector<Trace> all() {
    std::vector<Trace> out;
    out.reserve(e_.draw_tags.size());
    for (std::uint32_t raw : e_.draw_tags) {
      const auto tag = DrawTag(raw);
      Trace t;
      Hash h;
      h.word(raw);
      if (tag == DrawTag::EndClip) {
        t.capa = t.cierre = true;
        t.huella = h.finish();
        out.push_back(t);
        continue;
      }
      camino(h);
      const Style st = style_index_ < 0 || std::size_t(style_index_) >= e_.styles.size() ? Style{} : e_.styles[std::size_t(style_index_)];
      const Affine m = ti_ < 0 || std::size_t(ti_) >= e_.transforms.size() ? Affine::identity()
                                                                             : affine_of(e_.transforms[std::size_t(ti_)]);
      for (std::uint32_t w : st.w) h.word(w);
      for (double v : {m.a, m.b, m.c, m.d, m.e, m.f}) h.f32(float(v));
      Rect caja = bbox(m);
      if (tag == DrawTag::BeginClip) {
        t.capa = true;
        datos(h, 4);
      } else if (tag == DrawTag::BlurRect) {
        const std::size_t at = dd_;
        datos(h, 6);
        const double sigma = at + 5 < e_.draw_data.size() ? f32(e_.draw_data[at + 5]) : 0;
        const double r = kBlurTail * std::max(sigma, 0.0) * escala(m);
        caja = caja.inflate(r, r);
      } else {
        const bool path = st.w[0] & 1;
        const double ancho = f32(st.w[1]);
        double miter = 1;
        if (path) {
          if (dd_ < e_.draw_data.size()) miter = f32(e_.draw_data[dd_]);
          const std::uint32_t n = dd_ + 2 < e_.draw_data.size() ? e_.draw_data[dd_ + 2] : 0;
          datos(h, 3 + std::size_t(n));
        }
        const double grows = path ? ancho * std::max(miter, 1.0) * escala(m) + kEdge : 0;
        if (glyphs_ >= 0) {
          caja = glyph_box(h, path ? ancho * std::max(miter, 1.0) : 0);
        } else {
          caja = caja.inflate(grows, grows);
        }
        brush(h, tag, t, m, caja);
      }
      t.huella = h.finish();
      t.caja = caja.inflate(kEdge, kEdge);
      out.push_back(t);
    }
    return out;
  }

 private:
  static double escala(const Affine& m) { return std::max(std::sqrt(std::fabs(m.determinant())), 1e-9); }

  // The next path: its segments into the hash and its points kept.
  void camino(Hash& h) {
    pts_.clear();
    glyphs_ = -1;
    auto puntos = [&](int n) {
      for (int i = 0; i < 2 * n && pd_ < e_.path_data.size(); ++i) {
        h.word(e_.path_data[pd_]);
        pts_.push_back(f32(e_.path_data[pd_++]));
      }
    };
    while (pt_ < e_.path_tags.size()) {
      const auto t = PathTag(e_.path_tags[pt_++]);
      if (t == PathTag::PathEnd) break;
      switch (t) {
        case PathTag::MoveTo:
        case PathTag::LineTo: h.word(std::uint32_t(t)), puntos(1); break;
        case PathTag::QuadTo: h.word(std::uint32_t(t)), puntos(2); break;
        case PathTag::CubicTo: h.word(std::uint32_t(t)), puntos(3); break;
        case PathTag::Close: h.word(std::uint32_t(t)); break;
        case PathTag::Transform: ++ti_; break;
        case PathTag::Style: ++style_index_; break;
        case PathTag::GlyphRun: glyphs_ = std::ptrdiff_t(run_++); break;
        default: break;
      }
    }
  }

  Rect bbox(const Affine& m) const {
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (std::size_t k = 0; k + 1 < pts_.size(); k += 2) {
      const Point p = m * Point{pts_[k], pts_[k + 1]};
      x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
    return {x0, y0, x1, y1};
  }

  void datos(Hash& h, std::size_t n) {
    for (std::size_t i = 0; i < n && dd_ < e_.draw_data.size(); ++i) h.word(e_.draw_data[dd_++]);
  }

  const Patch* patch() { return patch_ < e_.resources.patches.size() ? &e_.resources.patches[patch_++] : nullptr; }

  // The run's own patch and what it draws; its box as the rasteriser takes it.
  Rect glyph_box(Hash& h, double stroke) {
    patch();
    const auto& runs = e_.resources.glyph_runs;
    if (std::size_t(glyphs_) >= runs.size()) return Rect{-INFINITY, -INFINITY, INFINITY, INFINITY};
    const GlyphRunEntry& r = runs[std::size_t(glyphs_)];
    h.word(r.font_id), h.word(r.font_index), h.f32(r.font_size), h.word(r.hint), h.word(r.style.w[0]), h.word(r.style.w[1]);
    for (float v : r.transform.m) h.f32(v);
    h.word(r.glyph_transform.has_value());
    if (r.glyph_transform)
      for (float v : r.glyph_transform->m) h.f32(v);
    const auto& coords = e_.resources.normalized_coords;
    for (std::uint32_t i = r.coords_begin; i < r.coords_end && i < coords.size(); ++i) h.word(std::uint16_t(coords[i]));
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    const auto& gl = e_.resources.glyphs;
    for (std::uint32_t i = r.glyphs_begin; i < r.glyphs_end && i < gl.size(); ++i) {
      h.word(gl[i].id), h.f32(gl[i].x), h.f32(gl[i].y);
      x0 = std::min(x0, double(gl[i].x)), y0 = std::min(y0, double(gl[i].y));
      x1 = std::max(x1, double(gl[i].x)), y1 = std::max(y1, double(gl[i].y));
    }
    double pad = r.font_size * kGlyphPad;
    if (r.glyph_transform) {
      const Affine g = affine_of(*r.glyph_transform);
      pad *= std::max({1.0, std::hypot(g.a, g.b), std::hypot(g.c, g.d)}) + std::fabs(g.e) + std::fabs(g.f);
    }
    pad += stroke;
    return affine_of(r.transform).transform_rect_bbox({x0 - pad, y0 - pad, x1 + pad, y1 + pad});
  }

  void brush(Hash& h, DrawTag tag, Trace& t, const Affine& m, const Rect& caja) {
    switch (tag) {
      case DrawTag::Color: datos(h, 4); break;
      case DrawTag::Linear:
      case DrawTag::Radial:
      case DrawTag::Sweep: {
        if (const Patch* p = patch()) {
          h.word(p->id);
          const auto& stops = e_.resources.color_stops;
          for (std::uint32_t i = p->begin; i < p->end && i < stops.size(); ++i) {
            h.f32(stops[i].offset), h.f32(stops[i].color.r), h.f32(stops[i].color.g), h.f32(stops[i].color.b);
            h.f32(stops[i].color.a);
          }
        }
        datos(h, tag == DrawTag::Radial ? 13 : 11);
        break;
      }
      case DrawTag::Image: {
        patch();
        const std::size_t at = dd_;
        datos(h, 10);
        const auto& imgs = e_.resources.images;
        const ImageData* img = image_ < imgs.size() ? imgs[image_].get() : nullptr;
        ++image_;
        if (!img || at + 8 > e_.draw_data.size()) {
          t.imagen = ~std::uint64_t{0};
          break;
        }
        t.imagen = img->id();
        h.word(img->width()), h.word(img->height());
        const Affine bx{f32(e_.draw_data[at]),     f32(e_.draw_data[at + 1]), f32(e_.draw_data[at + 2]),
                        f32(e_.draw_data[at + 3]), f32(e_.draw_data[at + 4]), f32(e_.draw_data[at + 5])};
        t.to_device = m * bx;
        const Rect own = t.to_device.transform_rect_bbox({0, 0, double(img->width()), double(img->height())});
        // A shape larger than the image pads it with its edge pixels far away; repeats show a
        // pixel in many places.
        t.relleno = glyphs_ < 0 && Extend(e_.draw_data[at + 6]) == Extend::Pad &&
                    Extend(e_.draw_data[at + 7]) == Extend::Pad && caja.x0 >= own.x0 - 1 &&
                    caja.y0 >= own.y0 - 1 && caja.x1 <= own.x1 + 1 && caja.y1 <= own.y1 + 1;
        break;
      }
      default: break;
    }
  }

  const Encoding& e_;
  std::size_t pt_ = 0, pd_ = 0, dd_ = 0, patch_ = 0, image_ = 0, run_ = 0;
  std::ptrdiff_t ti_ = -1, style_index_ = -1, glyphs_ = -1;
  std::vector<double> pts_;
};

// The whole pixels of the frame a device box touches.
std::optional<PixelRect> pixeles(Rect r, std::uint32_t w, std::uint32_t h) {
  if (!(std::isfinite(r.x0) && std::isfinite(r.y0) && std::isfinite(r.x1) && std::isfinite(r.y1)))
    return r.x0 < r.x1 && r.y0 < r.y1 ? std::optional(PixelRect{0, 0, w, h}) : std::nullopt;
  const double x0 = std::max(std::floor(r.x0), 0.0), y0 = std::max(std::floor(r.y0), 0.0);
  const double x1 = std::min(std::ceil(r.x1), double(w)), y1 = std::min(std::ceil(r.y1), double(h));
  if (!(x0 < x1 && y0 < y1)) return std::nullopt;
  return PixelRect{std::uint32_t(x0), std::uint32_t(y0), std::uint32_t(x1), std::uint32_t(y1)};
}

// More rectangles than this become their bounding box.
constexpr std::size_t kMaxRects = 32;
// Past this many draws added or taken away (all levels together) the search stops.
constexpr std::ptrdiff_t kMaxEdits = 256;

// For a layer's start, the index of its end (the size when it is left open); for anything
// else, the next index. An end without a start is passed over by the rasteriser: a draw
// that draws nothing.
std::vector<std::size_t> following(const std::vector<Trace>& t) {
  std::vector<std::size_t> fin(t.size()), abiertas;
  for (std::size_t i = 0; i < t.size(); ++i) {
    fin[i] = i + 1;
    if (t[i].capa && !t[i].cierre) {
      fin[i] = t.size();
      abiertas.push_back(i);
    } else if (t[i].cierre && !abiertas.empty()) {
      fin[abiertas.back()] = i + 1;
      abiertas.pop_back();
    }
  }
  return fin;
}

bool inicio(const Trace& t) { return t.capa && !t.cierre; }

// The pairs of a shortest edit script between two sequences (Myers), in order; nullopt when
// it takes more than `tope` additions and removals.
template <class Equal>
std::optional<std::vector<std::pair<std::size_t, std::size_t>>> common(std::size_t n, std::size_t m, Equal equal,
                                                                       std::ptrdiff_t tope) {
  const auto N = std::ptrdiff_t(n), M = std::ptrdiff_t(m);
  const std::ptrdiff_t maximum = std::min(N + M, tope);
  const std::ptrdiff_t off = maximum + 1;
  std::vector<std::ptrdiff_t> v(std::size_t(2 * maximum + 3), 0);
  std::vector<std::vector<std::ptrdiff_t>> steps;
  std::ptrdiff_t D = -1;
  for (std::ptrdiff_t d = 0; d <= maximum && D < 0; ++d) {
    steps.push_back(v);
    for (std::ptrdiff_t k = -d; k <= d; k += 2) {
      std::ptrdiff_t x = k == -d || (k != d && v[std::size_t(off + k - 1)] < v[std::size_t(off + k + 1)])
                             ? v[std::size_t(off + k + 1)]
                             : v[std::size_t(off + k - 1)] + 1;
      std::ptrdiff_t y = x - k;
      while (x < N && y < M && equal(std::size_t(x), std::size_t(y))) ++x, ++y;
      v[std::size_t(off + k)] = x;
      if (x >= N && y >= M) {
        D = d;
        break;
      }
    }
  }
  if (D < 0) return std::nullopt;
  std::vector<std::pair<std::size_t, std::size_t>> out;
  std::ptrdiff_t x = N, y = M;
  for (std::ptrdiff_t d = D; d > 0; --d) {
    const auto& w = steps[std::size_t(d)];
    const std::ptrdiff_t k = x - y;
    const std::ptrdiff_t pk =
        k == -d || (k != d && w[std::size_t(off + k - 1)] < w[std::size_t(off + k + 1)]) ? k + 1 : k - 1;
    const std::ptrdiff_t px = w[std::size_t(off + pk)], py = px - pk;
    while (x > px && y > py) out.emplace_back(std::size_t(--x), std::size_t(--y));
    x = px, y = py;
  }
  while (x > 0 && y > 0) out.emplace_back(std::size_t(--x), std::size_t(--y));
  std::reverse(out.begin(), out.end());
  return out;
}

// A box cut to what a layer lets through (a clip box that is not a number lets all through).
Rect recortar(Rect r, Rect clip) {
  if (std::isnan(clip.x0) || std::isnan(clip.y0) || std::isnan(clip.x1) || std::isnan(clip.y1)) return r;
  return r.intersect(clip);
}

}  // namespace

std::vector<Trace> trazos(const Encoding& e) { return Reader(e).all(); }

namespace {

// The damage as it is named. A draw changed in place damages its box once, not as the old and
// as the new draw; nor is a box inside one already named named again (a card's parts inside
// the card's own box).
struct Damage {
  std::uint32_t w, h;
  std::vector<PixelRect> out;

  void add(Rect r) {
    const auto p = pixeles(r, w, h);
    if (!p) return;
    const auto dentro = [](const PixelRect& a, const PixelRect& b) {
      return b.x0 <= a.x0 && b.y0 <= a.y0 && a.x1 <= b.x1 && a.y1 <= b.y1;
    };
    for (const PixelRect& o : out)
      if (dentro(*p, o)) return;
    std::erase_if(out, [&](const PixelRect& o) { return dentro(o, *p); });
    out.push_back(*p);
  }
};

// The image resource of each image draw of `next`.
std::vector<const ImageData*> images_of(const std::vector<Trace>& next, const Encoding& next_enc) {
  std::vector<const ImageData*> image_of(next.size(), nullptr);
  const auto& images = next_enc.resources.images;
  std::size_t k = 0;
  for (std::size_t i = 0; i < next.size() && i < next_enc.draw_tags.size(); ++i)
    if (DrawTag(next_enc.draw_tags[i]) == DrawTag::Image) image_of[i] = k < images.size() ? images[k++].get() : nullptr;
  return image_of;
}

// An image draw whose image descends from the old draw's damages only where its source
// changed, grown by how far a changed source pixel spreads (the filter's reach in device
// pixels); false when the new image is not such a revision.
bool revision(const Trace& a, const Trace& b, const ImageData* img, Rect clip, Damage& d) {
  if (!img || !b.relleno) return false;
  const auto& anc = img->ancestors();
  const auto it = std::find_if(anc.begin(), anc.end(), [&](const Ancestor& x) { return x.id == a.imagen; });
  if (it == anc.end()) return false;
  const Affine& m = b.to_device;
  const double scale = std::max({std::hypot(m.a, m.b), std::hypot(m.c, m.d), 1.0});
  const double grow = 4 + 3 * scale;
  for (const PixelRect& r : it->changed)
    d.add(recortar(m.transform_rect_bbox({double(r.x0), double(r.y0), double(r.x1), double(r.y1)})
                       .inflate(grow, grow)
                       .intersect(b.caja),
                   clip));
  return true;
}

// The two scenes with, for each draw, the index after it (after a layer's end for a start)
// and the image each draw of the new one shows.
struct Scenes {
  const std::vector<Trace>& prev;
  const std::vector<Trace>& next;
  std::vector<std::size_t> sig1, sig2;
  std::vector<const ImageData*> image_of;
};

// One level of the tree of layers: a layer's children on each side and the layer's clip.
struct Level {
  std::size_t b1, e1, b2, e2;
  Rect clip;
};

using Pairs = std::vector<std::pair<std::size_t, std::size_t>>;

// A level's children matched, in order: what the two share at the start and at the end needs
// no search; the rest is a shortest edit within the budget, and past it (a chart's bars) those
// alike at the same places match.
Pairs match_children(const std::vector<std::size_t>& h1, const std::vector<std::size_t>& h2, const Scenes& sc,
                     std::ptrdiff_t& budget) {
  auto equal = [&](std::size_t x, std::size_t y) {
    const Trace &a = sc.prev[h1[x]], &b = sc.next[h2[y]];
    return a.huella == b.huella && a.capa == b.capa && a.cierre == b.cierre;
  };
  std::size_t p = 0, s = 0;
  while (p < h1.size() && p < h2.size() && equal(p, p)) ++p;
  while (s < h1.size() - p && s < h2.size() - p && equal(h1.size() - 1 - s, h2.size() - 1 - s)) ++s;
  const std::size_t n1 = h1.size() - p - s, n2 = h2.size() - p - s;
  auto pairs = common(n1, n2, [&](std::size_t x, std::size_t y) { return equal(p + x, p + y); }, budget);
  if (pairs) {
    budget -= std::ptrdiff_t(n1 + n2 - 2 * pairs->size());
  } else {
    budget = 0;
    pairs.emplace();
    for (std::size_t x = 0; x < std::min(n1, n2); ++x)
      if (equal(p + x, p + x)) pairs->emplace_back(x, x);
  }
  Pairs all;
  all.reserve(p + s + pairs->size());
  for (std::size_t k = 0; k < p; ++k) all.emplace_back(k, k);
  for (const auto& [x, y] : *pairs) all.emplace_back(p + x, p + y);
  for (std::size_t k = 0; k < s; ++k) all.emplace_back(h1.size() - s + k, h2.size() - s + k);
  return all;
}

// What is only in one of them damages its box (a layer its clip); a matched layer's content is
// a level of its own, cut to its clip; a matched draw that shows another image damages where
// the image changed, or both boxes.
void damage_level(const Level& nv, const std::vector<std::size_t>& h1, const std::vector<std::size_t>& h2,
                  const Pairs& all, const Scenes& sc, std::vector<Level>& pending, Damage& d) {
  std::vector<bool> seen1(h1.size()), seen2(h2.size());
  for (const auto& [x, y] : all) seen1[x] = seen2[y] = true;
  for (std::size_t x = 0; x < h1.size(); ++x)
    if (!seen1[x] && !sc.prev[h1[x]].cierre) d.add(recortar(sc.prev[h1[x]].caja, nv.clip));
  for (std::size_t y = 0; y < h2.size(); ++y)
    if (!seen2[y] && !sc.next[h2[y]].cierre) d.add(recortar(sc.next[h2[y]].caja, nv.clip));
  for (const auto& [x, y] : all) {
    const std::size_t i = h1[x], j = h2[y];
    const Trace &a = sc.prev[i], &b = sc.next[j];
    if (inicio(a)) {
      pending.push_back({i + 1, sc.sig1[i], j + 1, sc.sig2[j], recortar(a.caja, nv.clip)});
      continue;
    }
    if (a.capa || a.imagen == b.imagen) continue;
    if (revision(a, b, sc.image_of[j], nv.clip, d)) continue;
    d.add(recortar(a.caja, nv.clip));
    d.add(recortar(b.caja, nv.clip));
  }
}

// The tree of layers, level by level: each level's children (draws and whole layers) are
// matched between the two scenes; a pixel outside every box below then sees the same draws
// in the same layers. A draw reaches only its box, a layer only its clip, whatever it
// blends or composes with, since each pixel's result reads only that pixel.
void walk_levels(const Scenes& sc, Damage& d) {
  std::vector<Level> pending{{0, sc.prev.size(), 0, sc.next.size(), Rect{-INFINITY, -INFINITY, INFINITY, INFINITY}}};
  std::vector<std::size_t> h1, h2;
  std::ptrdiff_t budget = kMaxEdits;
  while (!pending.empty()) {
    const Level nv = pending.back();
    pending.pop_back();
    h1.clear(), h2.clear();
    for (std::size_t i = nv.b1; i < nv.e1; i = std::min(sc.sig1[i], nv.e1)) h1.push_back(i);
    for (std::size_t j = nv.b2; j < nv.e2; j = std::min(sc.sig2[j], nv.e2)) h2.push_back(j);
    const Pairs all = match_children(h1, h2, sc, budget);
    damage_level(nv, h1, h2, all, sc, pending, d);
  }
}

std::uint64_t area(const PixelRect& r) { return std::uint64_t(r.x1 - r.x0) * (r.y1 - r.y0); }
PixelRect unir(const PixelRect& a, const PixelRect& b) {
  return PixelRect{std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// Neighbouring draws changed together (a chart's bars) join as they come, while joining them
// adds little; then, down to a few rectangles, the closest two (the least area added by
// joining them) become one.
std::vector<PixelRect> joined(const std::vector<PixelRect>& named) {
  std::vector<PixelRect> out;
  for (const PixelRect& r : named) {
    if (!out.empty()) {
      PixelRect& u = out.back();
      const PixelRect j = unir(u, r);
      if (area(j) <= area(u) + area(r) + 1024) {
        u = j;
        continue;
      }
    }
    out.push_back(r);
  }
  if (out.size() > kMaxRects * 8) out.assign(1, std::accumulate(out.begin(), out.end(), out.front(), unir));
  while (out.size() > kMaxRects) {
    std::size_t bi = 0, bj = 1;
    std::uint64_t best = UINT64_MAX;
    for (std::size_t i = 0; i < out.size(); ++i)
      for (std::size_t j = i + 1; j < out.size(); ++j) {
        const std::uint64_t u = area(unir(out[i], out[j]));
        const std::uint64_t extra = u > area(out[i]) + area(out[j]) ? u - area(out[i]) - area(out[j]) : 0;
        if (extra < best) best = extra, bi = i, bj = j;
      }
    out[bi] = unir(out[bi], out[bj]);
    out.erase(out.begin() + std::ptrdiff_t(bj));
  }
  return out;
}

}  // namespace

std::optional<std::vector<PixelRect>> entre(const std::vector<Trace>& prev, const std::vector<Trace>& next,
                                            const Encoding& next_enc, std::uint32_t w, std::uint32_t h) {
  Damage d{w, h, {}};
  const Scenes sc{prev, next, following(prev), following(next), images_of(next, next_enc)};
  walk_levels(sc, d);
  std::vector<PixelRect> out = joined(d.out);
  // Drawing all of it over one rectangle costs what a whole frame does.
  for (const PixelRect& r : out)
    if (r.x0 == 0 && r.y0 == 0 && r.x1 == w && r.y1 == h) return std::nullopt;
  return out;
}

}  // namespace quandor_raster::damage
