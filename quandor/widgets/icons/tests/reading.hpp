#pragma once
// Reads a recorded scene back into its draws (path in local coordinates, transform, style,
// stroke prefix, brush), for the painter tests of the widget components.
#include <bit>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "platform/scene.hpp"

namespace lectura {

namespace sc = platform::scene;

struct Element {
  sc::PathTag tag;
  std::vector<float> xy;  // the element's points, x then y
};

struct Dibujo {
  std::vector<Element> path;
  sc::Transform transform;
  sc::Style style;
  bool stroke() const { return style.w[0] & 1u; }
  float width() const { return std::bit_cast<float>(style.w[1]); }
  unsigned join() const { return style.w[0] >> 2 & 3u; }
  unsigned start_cap() const { return style.w[0] >> 4 & 3u; }
  unsigned end_cap() const { return style.w[0] >> 6 & 3u; }
  bool even_odd() const { return style.w[0] & 2u; }
  float miter = 0, dash_offset = 0;
  std::uint32_t dashes = 0;
  sc::DrawTag brush = sc::DrawTag::Color;
  float color[4] = {};              // solid brushes
  float brush_xf[6] = {}, line[4] = {};  // linear gradients: brush transform, x0 y0 x1 y1
  std::vector<sc::ColorStop> stops;
  // Every point of the path (controls too), in scene coordinates; with `ends_only`, only the
  // element's end points.
  std::vector<sc::Point> puntos(bool ends_only = false) const {
    std::vector<sc::Point> out;
    const auto& m = transform.m;
    for (const auto& e : path)
      for (std::size_t i = ends_only && e.xy.size() > 2 ? e.xy.size() - 2 : 0; i + 1 < e.xy.size(); i += 2) {
        const double x = e.xy[i], y = e.xy[i + 1];
        out.push_back({m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]});
      }
    return out;
  }
};

inline std::vector<Dibujo> leer(const sc::Scene& scene) {
  const sc::Encoding& e = scene.encoding();
  std::vector<Dibujo> out;
  std::size_t pd = 0, xi = 0, si = 0, dt = 0, dd = 0, patch = 0;
  sc::Transform cur_t;
  sc::Style cur_s;
  Dibujo d;
  auto f = [&](std::size_t i) { return std::bit_cast<float>(e.draw_data.at(i)); };
  for (std::uint8_t raw : e.path_tags) {
    const auto tag = sc::PathTag(raw);
    int words = 0;
    switch (tag) {
      case sc::PathTag::MoveTo: case sc::PathTag::LineTo: words = 2; break;
      case sc::PathTag::QuadTo: words = 4; break;
      case sc::PathTag::CubicTo: words = 6; break;
      case sc::PathTag::Close: break;
      case sc::PathTag::Transform: cur_t = e.transforms.at(xi++); continue;
      case sc::PathTag::Style: cur_s = e.styles.at(si++); continue;
      case sc::PathTag::GlyphRun: throw std::runtime_error("glyph runs are not read back");
      case sc::PathTag::PathEnd: {
        d.transform = cur_t;
        d.style = cur_s;
        d.brush = sc::DrawTag(e.draw_tags.at(dt++));
        if (d.stroke()) {
          d.miter = f(dd++);
          d.dash_offset = f(dd++);
          d.dashes = e.draw_data.at(dd++);
          dd += d.dashes;
        }
        if (d.brush == sc::DrawTag::Color) {
          for (float& c : d.color) c = f(dd++);
        } else if (d.brush == sc::DrawTag::Linear) {
          for (float& v : d.brush_xf) v = f(dd++);
          for (float& v : d.line) v = f(dd++);
          ++dd;  // brush alpha
          const sc::Patch& p = e.resources.patches.at(patch++);
          d.stops.assign(e.resources.color_stops.begin() + p.begin, e.resources.color_stops.begin() + p.end);
        } else {
          throw std::runtime_error("only solid and linear brushes are read back");
        }
        out.push_back(std::move(d));
        d = Dibujo{};
        continue;
      }
    }
    Element el{tag, {}};
    for (int i = 0; i < words; ++i) el.xy.push_back(std::bit_cast<float>(e.path_data.at(pd++)));
    d.path.push_back(std::move(el));
  }
  return out;
}

}  // namespace lectura
