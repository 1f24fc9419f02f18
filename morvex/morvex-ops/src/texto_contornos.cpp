/*
 * Turns a string into vector path commands, laid out either on a straight line or along a given
 * path. Both public functions hand componer a rule that builds, for each pen position, the
 * function placing that glyph's points, plus a test for when to stop. componer parses the font,
 * walks the characters and lets each outline pass through a GlifoBuilder into one shared command
 * list. The pen moves in output units, while glyph points arrive in font units and are scaled
 * inside the placing function.
 */
#include "morvex_ops/texto_contornos.hpp"

#include <cmath>
#include <functional>
#include <optional>

#include "platform/font.hpp"
#include "platform/unicode.hpp"

namespace morvex_ops {

using morvex_core::ComandoPath;
using morvex_core::ParamsVector;

namespace {

struct Punto {
  float x, y;
};

// Maps a glyph point in font units to the shape's coordinates.
using Colocar = std::function<Punto(float x, float y)>;

// Receives one glyph's outline; quadratics are raised to cubics in font units before placing.
class GlifoBuilder final : public platform::font::OutlineSink {
 public:
  // The builder keeps only references, so the command list and the placing function must both
  // outlive it; componer holds them in locals.
  GlifoBuilder(std::vector<ComandoPath>& out, const Colocar& m) : out_(out), m_(m) {}

  void move_to(float x, float y) override {
    auto p = m_(x, y);
    out_.push_back(ComandoPath::MoverA{p.x, p.y});
    ultimo_ = {x, y};
  }
  void line_to(float x, float y) override {
    auto p = m_(x, y);
    out_.push_back(ComandoPath::LineaA{p.x, p.y});
    ultimo_ = {x, y};
  }
  void quad_to(float qx, float qy, float x, float y) override {
    const float k = 2.0f / 3.0f;
    // From (0, 0) with control (30, 60) to (60, 0), the cubic controls are (20, 40) and (40, 40).
    // ultimo_ stays in font units because a placed point could not be mixed into this sum.
    auto c1 = m_(ultimo_.x + (qx - ultimo_.x) * k, ultimo_.y + (qy - ultimo_.y) * k);
    auto c2 = m_(x + (qx - x) * k, y + (qy - y) * k);
    auto p = m_(x, y);
    out_.push_back(ComandoPath::CurvaA{c1.x, c1.y, c2.x, c2.y, p.x, p.y});
    ultimo_ = {x, y};
  }
  void cubic_to(float c1x, float c1y, float c2x, float c2y, float x, float y) override {
    auto c1 = m_(c1x, c1y);
    auto c2 = m_(c2x, c2y);
    auto p = m_(x, y);
    out_.push_back(ComandoPath::CurvaA{c1.x, c1.y, c2.x, c2.y, p.x, p.y});
    ultimo_ = {x, y};
  }
  void close() override { out_.push_back(ComandoPath::Cerrar{}); }

 private:
  std::vector<ComandoPath>& out_;
  const Colocar& m_;
  Punto ultimo_{0, 0};
};

ParamsVector estilo_texto() {
  ParamsVector v;
  v.relleno = morvex_core::Color{20, 20, 20, 255};
  v.regla = morvex_core::ReglaRelleno::NoCero;
  return v;
}

// The common frame: one glyph after another along the pen; `seguir(pen)` says whether a
// character starting at pen still fits.
ParamsVector componer(std::string_view texto, float tamano, std::span<const std::uint8_t> fuente,
                      const std::function<Colocar(float pen, float escala)>& regla,
                      const std::function<bool(float pen)>& seguir) {
  ParamsVector v = estilo_texto();
  auto face = platform::font::Face::parse(fuente);
  if (!face) return v;
  const std::uint32_t upem = face->units_per_em();
  const float escala = tamano / static_cast<float>(upem == 0 ? 1 : upem);
  float pen = 0.0f;
  for (char32_t c : platform::unicode::decode(texto)) {
    if (!seguir(pen)) break;
    auto g = face->glyph(c);
    if (!g) {
      // A character without a glyph leaves a gap of 0.3 of the size, e.g. 6 at size 20.
      pen += tamano * 0.3f;
      continue;
    }
    Colocar m = regla(pen, escala);
    GlifoBuilder b(v.comandos, m);
    face->outline(*g, b);
    pen += face->advance(*g) * escala;
  }
  return v;
}

}  // namespace

ParamsVector texto_a_vector(std::string_view texto, float tamano, std::span<const std::uint8_t> fuente) {
  return componer(
      texto, tamano, fuente,
      [tamano](float pen, float escala) -> Colocar {
        // Font y grows upwards and the output's downwards, so the baseline lies at y = tamano. At
        // size 20 with 1000 units per em, point (500, 700) at pen 10 lands on (20, 6).
        return [=](float x, float y) { return Punto{pen + x * escala, tamano - y * escala}; };
      },
      [](float) { return true; });
}

ParamsVector texto_sobre_path(std::string_view texto, float tamano, std::span<const std::uint8_t> fuente,
                              const std::vector<ComandoPath>& path) {
  // The path as one polyline; subpaths are not separated.
  std::vector<Punto> linea;
  Punto actual{0, 0}, inicio{0, 0};
  for (const auto& c : path) {
    if (auto* m = std::get_if<ComandoPath::MoverA>(&c)) {
      actual = inicio = {m->x, m->y};
      linea.push_back(actual);
    } else if (auto* l = std::get_if<ComandoPath::LineaA>(&c)) {
      actual = {l->x, l->y};
      linea.push_back(actual);
    } else if (auto* k = std::get_if<ComandoPath::CurvaA>(&c)) {
      const Punto p0 = actual;
      for (int i = 1; i <= 16; ++i) {
        const float t = static_cast<float>(i) / 16.0f, u = 1.0f - t;
        const float a = u * u * u, b = 3.0f * u * u * t, cc = 3.0f * u * t * t, d = t * t * t;
        linea.push_back({a * p0.x + b * k->x1 + cc * k->x2 + d * k->x, a * p0.y + b * k->y1 + cc * k->y2 + d * k->y});
      }
      actual = {k->x, k->y};
    } else {
      // Closing adds an edge back to the subpath's start, and that edge counts towards the length
      // the text can run along.
      linea.push_back(inicio);
      actual = inicio;
    }
  }
  std::vector<float> largo(linea.size(), 0.0f);
  for (std::size_t i = 1; i < linea.size(); ++i)
    largo[i] = largo[i - 1] + std::hypot(linea[i].x - linea[i - 1].x, linea[i].y - linea[i - 1].y);
  const float total = largo.empty() ? 0.0f : largo.back();

  return componer(
      texto, tamano, fuente,
      [&](float pen, float escala) -> Colocar {
        return [&linea, &largo, total, pen, escala](float x, float y) -> Punto {
          if (linea.size() < 2) return {0.0f, -y * escala};
          float s = pen + x * escala;
          // Points before the start or past the end are held at the path's ends, so a glyph that
          // overhangs is squeezed there.
          s = s < 0.0f ? 0.0f : (s > total ? total : s);
          std::size_t i = 0;
          while (i + 2 < linea.size() && largo[i + 1] < s) ++i;
          const float dx = linea[i + 1].x - linea[i].x, dy = linea[i + 1].y - linea[i].y;
          // The floor on the segment length avoids a division by zero when two neighbouring points
          // coincide.
          float u = (s - largo[i]) / std::fmax(largo[i + 1] - largo[i], 0.000001f);
          u = u < 0.0f ? 0.0f : (u > 1.0f ? 1.0f : u);
          const float bx = linea[i].x + u * dx, by = linea[i].y + u * dy;
          const float len = std::fmax(std::hypot(dx, dy), 0.000001f);
          const float tx = dx / len, ty = dy / len;
          const float n = y * escala;
          // (ty, -tx) is the segment's normal: on a path running right it is (0, -1), so a
          // positive font y rises above the line.
          return {bx + ty * n, by - tx * n};
        };
      },
      [total](float pen) { return !(total < pen); });
}

}  // namespace morvex_ops
