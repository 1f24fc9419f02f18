#include "quandor_text/draw.hpp"

#include <algorithm>
#include <cmath>

namespace quandor_text {

namespace ps = platform::scene;
namespace pt = platform::text;
using platform::geometry::Affine;

namespace {

ps::Color solid(const RunBrush& c) { return {c.r, c.g, c.b, c.a}; }

void decoration(ps::Scene& scene, const pt::GlyphRun& run, const pt::Decoration& d, float font_offset, float font_size,
                const ps::Brush& brush, const Affine& xf) {
  if (!d.enabled) return;
  double offset = d.offset ? *d.offset : font_offset;
  double size = d.size ? *d.size : font_size;
  double y0 = run.baseline - offset;
  scene.fill(ps::Fill::NonZero, xf, brush, std::nullopt,
             ps::Rect{run.offset, y0, static_cast<double>(run.offset) + run.advance, y0 + size});
}

// The outline stroke that fakes a missing bold: as wide as FreeType's own emboldening grows a
// glyph (size / 24), half of it on each side of the outline.
double embolden_stroke(float font_size) { return double(font_size) / 24.0; }

// A face without a bold: the run is filled, then its outlines stroked with the brush. A
// translucent colour is drawn opaque inside a layer of its alpha, so that the band where the
// stroke covers the fill is not blended twice.
void embolden(ps::Scene& scene, ps::GlyphRun g) {
  ps::GlyphRun trazo = g;
  ps::Stroke s;
  s.width = embolden_stroke(g.font_size);
  s.join = ps::Join::Round;
  trazo.style = s;
  const auto* c = std::get_if<ps::Color>(&g.brush);
  const bool capa = c && c->a < 1.0f;
  if (capa) {
    // The layer's clip: the glyph origins grown by twice the size, as the renderer's own box.
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const auto& gl : g.glyphs) {
      x0 = std::min(x0, double(gl.x)), y0 = std::min(y0, double(gl.y));
      x1 = std::max(x1, double(gl.x)), y1 = std::max(y1, double(gl.y));
    }
    const double pad = double(g.font_size) * 2;
    scene.push_layer(ps::BlendMode{}, c->a, g.transform, ps::Rect{x0 - pad, y0 - pad, x1 + pad, y1 + pad});
    ps::Color opaque = *c;
    opaque.a = 1.0f;
    g.brush = opaque;
    trazo.brush = opaque;
  }
  scene.draw_glyphs(g);
  scene.draw_glyphs(trazo);
  if (capa) scene.pop_layer();
}

void draw_run(ps::Scene& scene, const PlainLayout& layout, const pt::GlyphRun& run, const ps::Brush& brush,
              const Affine& xf) {
  if (!run.glyphs.empty() && !run.font.empty()) {
    ps::GlyphRun g;
    g.font = run.font;
    g.font_size = run.font_size;
    g.transform = xf;
    // A face without an italic leans by the synthetic skew (the top of each glyph to the right).
    if (run.synthesis.skew != 0) g.glyph_transform = Affine{1, 0, -std::tan(run.synthesis.skew * M_PI / 180.0), 1, 0, 0};
    g.normalized_coords = run.coords;
    g.style = ps::Fill::NonZero;
    g.brush = brush;
    g.glyphs.reserve(run.glyphs.size());
    for (const auto& gl : run.glyphs) g.glyphs.push_back({gl.id, gl.x, gl.y});
    if (!run.synthesis.embolden) {
      scene.draw_glyphs(g);
    } else {
      embolden(scene, std::move(g));
    }
  }
  const pt::TextStyle& st = layout.styles()[run.style];
  decoration(scene, run, st.underline, run.underline_offset, run.underline_size, brush, xf);
  decoration(scene, run, st.strikethrough, run.strikeout_offset, run.strikeout_size, brush, xf);
}

}  // namespace

void draw_layout_brush_xf(ps::Scene& scene, const PlainLayout& layout, const ps::Brush& brush, const Affine& xf) {
  for (const auto& line : layout.lines())
    for (const auto& run : line.runs) draw_run(scene, layout, run, brush, xf);
}

void draw_layout_xf(ps::Scene& scene, const PlainLayout& layout, Color color, const Affine& xf) {
  draw_layout_brush_xf(scene, layout, solid(color), xf);
}

void draw_layout(ps::Scene& scene, const PlainLayout& layout, Color color, double x, double y) {
  draw_layout_xf(scene, layout, color, Affine::translate(x, y));
}

void draw_layout_runs_xf(ps::Scene& scene, const BrushedLayout& layout, const Affine& xf) {
  for (const auto& line : layout.layout.lines())
    for (const auto& run : line.runs) draw_run(scene, layout.layout, run, solid(layout.brush_of(run)), xf);
}

void draw_layout_runs(ps::Scene& scene, const BrushedLayout& layout, double x, double y) {
  draw_layout_runs_xf(scene, layout, Affine::translate(x, y));
}

void draw_block(ps::Scene& scene, Typesetter& ts, const TextBlock& block) {
  draw_layout_brush_xf(scene, layout_block(ts, block), solid(block.color),
                       Affine::translate(block.origin_x, block.origin_y));
}

}  // namespace quandor_text
