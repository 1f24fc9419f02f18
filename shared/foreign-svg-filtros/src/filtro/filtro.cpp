// The frame of the filter engine: the filter region and subregions in pixels, named results,
// input resolution, clipping to subregions, the write-back, and the evaluation of each
// primitive kind around the pixel kernels.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string_view>
#include <unordered_map>

#include <fmt/format.h>

#include "foreign_svg_filtros/imagen.hpp"
#include "foreign_svg_filtros/registro.hpp"
#include "marco.hpp"
#include "platform/numeric.hpp"

namespace foreign_svg_filtros::filtro {

namespace {

using u8 = std::uint8_t;
namespace px = platform::pixmap;
using platform::numeric::saturar;

template <class... F>
struct Visitante : F... {
  using F::operator()...;
};

// Device pixels beyond which a morphology radius makes the primitive invalid (transparent
// black): windows that wide are never wanted, and 2⌈r⌉ stays far from overflow.
constexpr float kMaxRadioMorfologia = 100000.0f;
// Kernel cells beyond which a convolution is invalid (transparent black): the cost is the
// pixels times the cells, on the UI thread.
constexpr std::uint64_t kMaxCeldasConvolucion = 256;

struct Contexto {
  const Transform& ts;
  float sx, sy;
  IntRect region;
  const Pixmap& source;
  const std::vector<FilterResult>& results;
};

Resultado<Image> fetch(const fl::Input& in, const Contexto& c) {
  return get_input(in, c.region, c.source, c.results);
}

Resultado<Image> fetch_cs(const fl::Input& in, ColorSpace cs, const Contexto& c) {
  MVX_TRY(Image i, fetch(in, c));
  return into_color_space(std::move(i), cs);
}

Resultado<Pixmap> region_pixmap(const Contexto& c) { return try_create(c.region.width, c.region.height); }

// p at its own place on a transparent pixmap of w × h (cut or padded): the kernels that pair
// images pixel by pixel get images of one size and the shared pixel frame.
Resultado<Pixmap> al_tamano(const Pixmap& p, std::uint32_t w, std::uint32_t h) {
  if (p.width() == w && p.height() == h) return copy_pixmap(p);
  MVX_TRY(Pixmap out, try_create(w, h));
  const std::size_t cw = std::min(p.width(), w), ch = std::min(p.height(), h);
  for (std::size_t y = 0; y < ch; ++y) {
    const u8* s = p.data().data() + y * p.width() * 4;
    std::copy(s, s + cw * 4, out.data().data() + y * w * 4);
  }
  return out;
}

// A read-only view of the image's pixels at w × h; `hueco` keeps a resized copy alive.
Resultado<RgbaView> vista_de(const Image& img, std::uint32_t w, std::uint32_t h, std::optional<Pixmap>& hueco) {
  if (img.pix().width() == w && img.pix().height() == h) return RgbaView::of(img.pix());
  MVX_TRY(Pixmap p, al_tamano(img.pix(), w, h));
  hueco = std::move(p);
  return RgbaView::of(*hueco);
}

px::BlendMode modo_de(fl::BlendMode m) {
  switch (m) {
    case fl::BlendMode::Normal: return px::BlendMode::SourceOver;
    case fl::BlendMode::Multiply: return px::BlendMode::Multiply;
    case fl::BlendMode::Screen: return px::BlendMode::Screen;
    case fl::BlendMode::Overlay: return px::BlendMode::Overlay;
    case fl::BlendMode::Darken: return px::BlendMode::Darken;
    case fl::BlendMode::Lighten: return px::BlendMode::Lighten;
    case fl::BlendMode::ColorDodge: return px::BlendMode::ColorDodge;
    case fl::BlendMode::ColorBurn: return px::BlendMode::ColorBurn;
    case fl::BlendMode::HardLight: return px::BlendMode::HardLight;
    case fl::BlendMode::SoftLight: return px::BlendMode::SoftLight;
    case fl::BlendMode::Difference: return px::BlendMode::Difference;
    case fl::BlendMode::Exclusion: return px::BlendMode::Exclusion;
    case fl::BlendMode::Hue: return px::BlendMode::Hue;
    case fl::BlendMode::Saturation: return px::BlendMode::Saturation;
    case fl::BlendMode::Color: return px::BlendMode::Color;
    case fl::BlendMode::Luminosity: return px::BlendMode::Luminosity;
  }
  return px::BlendMode::SourceOver;
}

// ---- Blur selection, shared by feGaussianBlur and feDropShadow ----

struct Desenfoque {
  float sx, sy;
};

std::optional<Desenfoque> seleccion(float std_x, float std_y, const Contexto& c) {
  float sx = std_x * c.sx, sy = std_y * c.sy;
  if (casi_cero(sx) && casi_cero(sy)) return std::nullopt;
  if (sx < 0.05f) sx = 0;
  if (sy < 0.05f) sy = 0;
  return Desenfoque{sx, sy};
}

void desenfocar(const Desenfoque& d, Pixmap& p) {
  if (d.sx >= 2.0f || d.sy >= 2.0f) box_blur::apply(d.sx, d.sy, RgbaViewMut::of(p));
  else iir_blur::apply(d.sx, d.sy, RgbaViewMut::of(p));
}

// ---- One evaluation per kind ----

Resultado<Image> evaluar(const fl::Blend& fe, ColorSpace cs, const Contexto& c) {
  MVX_TRY(Image in1, fetch_cs(fe.input, cs, c));
  MVX_TRY(Image in2, fetch_cs(fe.input2, cs, c));
  MVX_TRY(Pixmap out, region_pixmap(c));
  out.draw_pixmap(0, 0, in2.pix(), px::BlendMode::SourceOver);
  out.draw_pixmap(0, 0, in1.pix(), modo_de(fe.mode));
  return Image::from_image(std::move(out), cs);
}

template <typename Nucleo>
Resultado<Image> en_recta(const fl::Input& input, ColorSpace cs, const Contexto& c, Nucleo&& nucleo) {
  MVX_TRY(Image in, fetch_cs(input, cs, c));
  MVX_TRY(Pixmap p, take(std::move(in)));
  demultiply_pixels(p.data());
  nucleo(RgbaViewMut::of(p));
  premultiply_pixels(p.data());
  return Image::from_image(std::move(p), cs);
}

Resultado<Image> evaluar(const fl::ColorMatrix& fe, ColorSpace cs, const Contexto& c) {
  return en_recta(fe.input, cs, c, [&](RgbaViewMut v) { color_matrix::apply(fe.kind, v); });
}

Resultado<Image> evaluar(const fl::ComponentTransfer& fe, ColorSpace cs, const Contexto& c) {
  return en_recta(fe.input, cs, c, [&](RgbaViewMut v) { component_transfer::apply(fe, v); });
}

Resultado<Image> evaluar(const fl::Composite& fe, ColorSpace cs, const Contexto& c) {
  MVX_TRY(Image in1, fetch_cs(fe.input, cs, c));
  MVX_TRY(Image in2, fetch_cs(fe.input2, cs, c));
  MVX_TRY(Pixmap out, region_pixmap(c));
  if (const auto* k = std::get_if<fl::Arithmetic>(&fe.op)) {
    std::optional<Pixmap> h1, h2;
    MVX_TRY(RgbaView v1, vista_de(in1, out.width(), out.height(), h1));
    MVX_TRY(RgbaView v2, vista_de(in2, out.width(), out.height(), h2));
    composite::arithmetic(k->k1, k->k2, k->k3, k->k4, v1, v2, RgbaViewMut::of(out));
    return Image::from_image(std::move(out), cs);
  }
  const px::BlendMode m = std::visit(Visitante{
                                         [](fl::Over) { return px::BlendMode::SourceOver; },
                                         [](fl::In) { return px::BlendMode::SourceIn; },
                                         [](fl::Out) { return px::BlendMode::SourceOut; },
                                         [](fl::Atop) { return px::BlendMode::SourceAtop; },
                                         [](fl::Xor) { return px::BlendMode::Xor; },
                                         [](fl::Arithmetic) { return px::BlendMode::SourceOver; },
                                     },
                                     fe.op);
  out.draw_pixmap(0, 0, in2.pix(), px::BlendMode::SourceOver);
  out.draw_pixmap(0, 0, in1.pix(), m);
  return Image::from_image(std::move(out), cs);
}

Resultado<Image> evaluar(const fl::ConvolveMatrix& fe, ColorSpace cs, const Contexto& c) {
  if (std::uint64_t{fe.columns} * fe.rows > kMaxCeldasConvolucion) {
    // Like any other unusable matrix: a transparent black flood.
    MVX_TRY(Pixmap out, region_pixmap(c));
    return Image::from_image(std::move(out), ColorSpace::SRGB);
  }
  MVX_TRY(Image in, fetch_cs(fe.input, cs, c));
  MVX_TRY(Pixmap p, take(std::move(in)));
  if (fe.preserve_alpha) demultiply_pixels(p.data());
  convolve_matrix::apply(fe, RgbaViewMut::of(p));
  return Image::from_image(std::move(p), cs);
}

template <typename Fe, typename Nucleo>
Resultado<Image> iluminar(const Fe& fe, ColorSpace cs, const Contexto& c, Nucleo&& nucleo) {
  MVX_TRY(Image in, fetch(fe.input, c));
  MVX_TRY(Pixmap out, region_pixmap(c));
  const fl::LightSource luz = transform_light_source(fe.light, c.region.x, c.region.y, c.ts);
  std::optional<Pixmap> hueco;
  MVX_TRY(RgbaView v, vista_de(in, out.width(), out.height(), hueco));
  nucleo(fe, luz, v, RgbaViewMut::of(out));
  return Image::from_image(std::move(out), cs);
}

Resultado<Image> evaluar(const fl::DiffuseLighting& fe, ColorSpace cs, const Contexto& c) {
  return iluminar(fe, cs, c, lighting::diffuse_lighting);
}

Resultado<Image> evaluar(const fl::SpecularLighting& fe, ColorSpace cs, const Contexto& c) {
  return iluminar(fe, cs, c, lighting::specular_lighting);
}

Resultado<Image> evaluar(const fl::DisplacementMap& fe, ColorSpace cs, const Contexto& c) {
  MVX_TRY(Image in1, fetch_cs(fe.input, cs, c));
  MVX_TRY(Image in2, fetch_cs(fe.input2, cs, c));
  MVX_TRY(Pixmap out, region_pixmap(c));
  std::optional<Pixmap> h1, h2;
  MVX_TRY(RgbaView fuente, vista_de(in1, out.width(), out.height(), h1));
  MVX_TRY(RgbaView mapa, vista_de(in2, out.width(), out.height(), h2));
  displacement_map::apply(fe, c.sx, c.sy, fuente, mapa, RgbaViewMut::of(out));
  return Image::from_image(std::move(out), cs);
}

Resultado<Image> evaluar(const fl::DropShadow& fe, ColorSpace cs, const Contexto& c) {
  MVX_TRY(Image in, fetch(fe.input, c));
  const float dx = fe.dx * c.sx, dy = fe.dy * c.sy;
  MVX_TRY(Pixmap out, try_create(in.pix().width(), in.pix().height()));
  MVX_TRY(Image conv, into_color_space(std::move(in), cs));
  MVX_TRY(Pixmap p, take(std::move(conv)));
  MVX_TRY(Pixmap sombra, copy_pixmap(p));
  if (auto d = seleccion(fe.std_dev_x, fe.std_dev_y, c)) desenfocar(*d, sombra);

  // The flood colour with each pixel's alpha, premultiplied: one result per alpha byte.
  const float alfa0 = static_cast<float>(byte_redondeado(fe.opacity * 255.0f)) / 255.0f;
  const float cr = static_cast<float>(fe.color.r) / 255.0f, cg = static_cast<float>(fe.color.g) / 255.0f,
              cb = static_cast<float>(fe.color.b) / 255.0f;
  std::array<std::array<u8, 4>, 256> tinte{};
  for (int a = 0; a < 256; ++a) {
    const float alfa = std::clamp(std::clamp(static_cast<float>(a) / 255.0f, 0.0f, 1.0f) * alfa0, 0.0f, 1.0f);
    auto canal = [&](float v) {
      const float pm = alfa == 1.0f ? v : v * alfa;
      return saturar<u8>(std::clamp(pm * 255.0f + 0.5f, 0.0f, 255.0f));
    };
    tinte[a] = {canal(cr), canal(cg), canal(cb), saturar<u8>(std::clamp(alfa * 255.0f + 0.5f, 0.0f, 255.0f))};
  }
  auto datos = sombra.data();
  for (std::size_t i = 0; i + 3 < datos.size(); i += 4) {
    const auto& t = tinte[datos[i + 3]];
    std::copy(t.begin(), t.end(), datos.begin() + static_cast<std::ptrdiff_t>(i));
  }
  if (cs == ColorSpace::LinearRGB) into_linear_rgb(sombra);

  out.draw_pixmap(saturar<std::int32_t>(dx), saturar<std::int32_t>(dy), sombra, px::BlendMode::SourceOver);
  out.draw_pixmap(0, 0, p, px::BlendMode::SourceOver);
  return Image::from_image(std::move(out), cs);
}

Resultado<Image> evaluar(const fl::Flood& fe, ColorSpace, const Contexto& c) {
  MVX_TRY(Pixmap out, region_pixmap(c));
  const u8 alfa = byte_redondeado(fe.opacity * 255.0f);
  out.fill(px::Color::from_rgba8(fe.color.r, fe.color.g, fe.color.b, alfa));
  return Image::from_image(std::move(out), ColorSpace::SRGB);
}

Resultado<Image> evaluar(const fl::GaussianBlur& fe, ColorSpace cs, const Contexto& c) {
  MVX_TRY(Image in, fetch(fe.input, c));
  const auto d = seleccion(fe.std_dev_x, fe.std_dev_y, c);
  if (!d) return in;
  MVX_TRY(Image conv, into_color_space(std::move(in), cs));
  MVX_TRY(Pixmap p, take(std::move(conv)));
  desenfocar(*d, p);
  return Image::from_image(std::move(p), cs);
}

// The picture drawn in the filter's pixels; a subtree (an element, an SVG document) is drawn
// by whoever made the filter, which hands it over as a picture.
Resultado<Image> evaluar(const fl::Image& fe, ColorSpace, const Contexto& c) {
  MVX_TRY(Pixmap out, region_pixmap(c));
  const platform::svg::Image* imagen = nullptr;
  if (fe.content && fe.content->children.size() == 1)
    imagen = std::get_if<platform::svg::Image>(&fe.content->children.front());
  if (imagen) {
    // Pixel (0, 0) of the output is pixel (0, 0) of the pixmap the transform maps into.
    const platform::geometry::Affine ts{c.ts.a, c.ts.b, c.ts.c, c.ts.d, c.ts.e, c.ts.f};
    if (!dibujar_imagen(*imagen, ts * imagen->abs_transform, out)) avisar("foreign-svg-filtros: feImage con una imagen ilegible");
  } else if (fe.content) {
    avisar("foreign-svg-filtros: feImage con subárbol no se dibuja (ver LEEME.md)");
  }
  return Image::from_image(std::move(out), ColorSpace::SRGB);
}

Resultado<Image> evaluar(const fl::Merge& fe, ColorSpace cs, const Contexto& c) {
  MVX_TRY(Pixmap out, region_pixmap(c));
  for (const fl::Input& input : fe.inputs) {
    MVX_TRY(Image in, fetch_cs(input, cs, c));
    out.draw_pixmap(0, 0, in.pix(), px::BlendMode::SourceOver);
  }
  return Image::from_image(std::move(out), cs);
}

Resultado<Image> evaluar(const fl::Morphology& fe, ColorSpace cs, const Contexto& c) {
  MVX_TRY(Image in, fetch_cs(fe.input, cs, c));
  MVX_TRY(Pixmap p, take(std::move(in)));
  const float rx = fe.radius_x * c.sx, ry = fe.radius_y * c.sy;
  if (rx > 0.0f && ry > 0.0f && rx <= kMaxRadioMorfologia && ry <= kMaxRadioMorfologia)
    morphology::apply(fe.op, rx, ry, RgbaViewMut::of(p));
  else
    p.clear();
  return Image::from_image(std::move(p), cs);
}

Resultado<Image> evaluar(const fl::Offset& fe, ColorSpace, const Contexto& c) {
  MVX_TRY(Image in, fetch(fe.input, c));
  const float dx = fe.dx * c.sx, dy = fe.dy * c.sy;
  if (casi_cero(dx) && casi_cero(dy)) return in;
  MVX_TRY(Pixmap out, try_create(in.pix().width(), in.pix().height()));
  out.draw_pixmap(saturar<std::int32_t>(dx), saturar<std::int32_t>(dy), in.pix(), px::BlendMode::SourceOver);
  return Image::from_image(std::move(out), in.color_space);
}

// r moved by (dx, dy), or none when the moved rectangle is not usable.
std::optional<IntRect> movido(IntRect r, std::int64_t dx, std::int64_t dy) {
  const std::int64_t x = std::int64_t{r.x} + dx, y = std::int64_t{r.y} + dy;
  constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min(), hi = std::numeric_limits<std::int32_t>::max();
  if (x < lo || x > hi || y < lo || y > hi) return std::nullopt;
  const IntRect m{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), r.width, r.height};
  if (!m.usable()) return std::nullopt;
  return m;
}

Resultado<Image> evaluar(const fl::Tile& fe, ColorSpace, const Contexto& c) {
  MVX_TRY(Image in, fetch(fe.input, c));
  const auto tile = movido(in.region, -std::int64_t{c.region.x}, -std::int64_t{c.region.y});
  if (!tile) return std::unexpected(FilterFailure::BadRegion);
  MVX_TRY(Pixmap copia, copy_region(in.pix(), *tile));
  MVX_TRY(Pixmap out, region_pixmap(c));
  out.fill_rect_pattern(platform::geometry::Rect::from_xywh(0, 0, c.region.width, c.region.height), copia, tile->x,
                        tile->y, px::BlendMode::SourceOver);
  return Image::from_image(std::move(out), in.color_space);
}

Resultado<Image> evaluar(const fl::Turbulence& fe, ColorSpace cs, const Contexto& c) {
  MVX_TRY(Pixmap out, region_pixmap(c));
  if (casi_cero(c.sx) || casi_cero(c.sy)) return Image::from_image(std::move(out), cs);
  turbulence::apply(static_cast<double>(c.region.x) - static_cast<double>(c.ts.e),
                    static_cast<double>(c.region.y) - static_cast<double>(c.ts.f), c.sx, c.sy, fe.base_frequency_x,
                    fe.base_frequency_y, fe.num_octaves, fe.seed, fe.stitch_tiles,
                    fe.kind == fl::TurbulenceKind::FractalNoise, RgbaViewMut::of(out));
  premultiply_pixels(out.data());
  return Image::from_image(std::move(out), cs);
}

Resultado<Image> evaluar_primitiva(const fl::Primitive& p, const Contexto& c) {
  return std::visit([&](const auto& fe) { return evaluar(fe, p.color_space, c); }, p.kind);
}

// The inputs a primitive names.
template <typename F>
void por_entrada(const fl::Kind& kind, F&& f) {
  std::visit(Visitante{
                 [&](const fl::Blend& k) { f(k.input), f(k.input2); },
                 [&](const fl::Composite& k) { f(k.input), f(k.input2); },
                 [&](const fl::DisplacementMap& k) { f(k.input), f(k.input2); },
                 [&](const fl::Merge& k) {
                   for (const auto& i : k.inputs) f(i);
                 },
                 [](const fl::Flood&) {},
                 [](const fl::Image&) {},
                 [](const fl::Turbulence&) {},
                 [&](const auto& k) { f(k.input); },
             },
             kind);
}

constexpr std::size_t kSinUso = std::numeric_limits<std::size_t>::max();

// For each primitive, the last later primitive whose input resolves to its result. Results
// are let go after that, which changes no byte and keeps only the images still wanted alive.
std::vector<std::size_t> ultimos_usos(const fl::Filter& filter) {
  std::vector<std::size_t> uso(filter.primitives.size(), kSinUso);
  std::unordered_map<std::string_view, std::size_t> ultimo;
  for (std::size_t j = 0; j < filter.primitives.size(); ++j) {
    por_entrada(filter.primitives[j].kind, [&](const fl::Input& in) {
      if (const auto* r = std::get_if<fl::Reference>(&in)) {
        const auto it = ultimo.find(r->name);
        if (it != ultimo.end()) uso[it->second] = j;
      }
    });
    ultimo[filter.primitives[j].result] = j;
  }
  return uso;
}

const FilterResult* buscar(const std::vector<FilterResult>& results, std::string_view name) {
  for (auto it = results.rbegin(); it != results.rend(); ++it)
    if (it->name == name) return &*it;
  return nullptr;
}

// Every pixel outside clip becomes transparent, by four cleared bands.
void recortar(Pixmap& p, IntRect clip) {
  const double w = p.width(), h = p.height();
  const double bandas[4][4] = {
      {0, 0, w, static_cast<double>(clip.y)},
      {0, 0, static_cast<double>(clip.x), h},
      {static_cast<double>(clip.right()), 0, w, h},
      {0, static_cast<double>(clip.bottom()), w, h},
  };
  for (const auto& b : bandas) {
    if (!(b[2] > 0) || !(b[3] > 0)) continue;
    p.fill_rect(platform::geometry::Rect::from_xywh(b[0], b[1], b[2], b[3]), px::Color{}, px::BlendMode::Clear);
  }
}

}  // namespace

Transform Transform::from_affine(platform::geometry::Affine m) {
  return {static_cast<float>(m.a), static_cast<float>(m.b), static_cast<float>(m.c),
          static_cast<float>(m.d), static_cast<float>(m.e), static_cast<float>(m.f)};
}

float Transform::sx() const { return std::sqrt(a * a + b * b); }
float Transform::sy() const { return std::sqrt(c * c + d * d); }

void avisar(std::string_view texto) {
  if (registro::acepta(registro::Nivel::Aviso)) registro::escribir(registro::Nivel::Aviso, kFuente, texto);
}

Resultado<IntRect> int_rect(const fl::Region& r, const Transform& ts) {
  float l = r.left, t = r.top, rr = r.right, b = r.bottom;
  if (!ts.is_identity()) {
    const float xs[4] = {r.left, r.right, r.right, r.left}, ys[4] = {r.top, r.top, r.bottom, r.bottom};
    for (int i = 0; i < 4; ++i) {
      const float x = ts.a * xs[i] + ts.c * ys[i] + ts.e, y = ts.b * xs[i] + ts.d * ys[i] + ts.f;
      if (i == 0) {
        l = rr = x;
        t = b = y;
      } else {
        l = std::min(l, x);
        rr = std::max(rr, x);
        t = std::min(t, y);
        b = std::max(b, y);
      }
    }
  }
  const float w = rr - l, h = b - t;
  if (!std::isfinite(l) || !std::isfinite(t) || !std::isfinite(w) || !std::isfinite(h) || !(w > 0) || !(h > 0))
    return std::unexpected(FilterFailure::BadRegion);
  const IntRect ir{saturar<std::int32_t>(std::floor(l)), saturar<std::int32_t>(std::floor(t)),
                   std::max<std::uint32_t>(saturar<std::uint32_t>(std::ceil(w)), 1),
                   std::max<std::uint32_t>(saturar<std::uint32_t>(std::ceil(h)), 1)};
  if (!ir.usable()) return std::unexpected(FilterFailure::BadRegion);
  return ir;
}

Resultado<Image> get_input(const fl::Input& input, IntRect region, const Pixmap& source,
                           const std::vector<FilterResult>& results) {
  const auto* ref = std::get_if<fl::Reference>(&input);
  if (ref) {
    if (const FilterResult* r = buscar(results, ref->name)) {
      assert(r->image.pixmap && "a result is let go only after its last use");
      return r->image;
    }
    if (registro::acepta(registro::Nivel::Aviso))
      avisar(fmt::format("Unknown filter primitive reference '{}'.", ref->name));
  }
  MVX_TRY(Pixmap copia, copy_pixmap(source));
  if (std::holds_alternative<fl::SourceAlpha>(input)) {
    auto d = copia.data();
    for (std::size_t i = 0; i + 3 < d.size(); i += 4) d[i] = d[i + 1] = d[i + 2] = 0;
  }
  return Image::with_region(std::move(copia), region, ColorSpace::SRGB);
}

fl::LightSource transform_light_source(fl::LightSource light, std::int32_t region_x, std::int32_t region_y,
                                       const Transform& ts) {
  const float rx = static_cast<float>(region_x), ry = static_cast<float>(region_y);
  // Depth follows the mean of the diagonal scales (z × √(a² + d²) / √2, in that order).
  auto escalar_z = [&](float z) { return z * std::sqrt(ts.a * ts.a + ts.d * ts.d) / 1.4142135f; };
  auto mover = [&](float& x, float& y) {
    const float nx = ts.a * x + ts.c * y + ts.e, ny = ts.b * x + ts.d * y + ts.f;
    x = nx - rx;
    y = ny - ry;
  };
  std::visit(Visitante{
                 [](fl::DistantLight&) {},
                 [&](fl::PointLight& p) {
                   mover(p.x, p.y);
                   p.z = escalar_z(p.z);
                 },
                 [&](fl::SpotLight& s) {
                   mover(s.x, s.y);
                   mover(s.points_at_x, s.points_at_y);
                   s.z = escalar_z(s.z);
                   s.points_at_z = escalar_z(s.points_at_z);
                 },
             },
             light);
  return light;
}

Resultado<Image> apply_inner(const fl::Filter& filter, const Transform& ts, const Pixmap& source) {
  PresupuestoActivo presupuesto(limite_de_memoria(source.data().size()));
  MVX_TRY(IntRect region, int_rect(filter.rect, ts));
  if (filter.primitives.empty()) return std::unexpected(FilterFailure::NoPrimitives);

  const std::size_t n = filter.primitives.size();
  const std::vector<std::size_t> uso = ultimos_usos(filter);
  std::vector<std::vector<std::size_t>> soltar(n);
  for (std::size_t i = 0; i + 1 < n; ++i) soltar[uso[i] == kSinUso ? i : uso[i]].push_back(i);

  std::vector<FilterResult> results;
  results.reserve(n);
  const Contexto c{ts, ts.sx(), ts.sy(), region, source, results};
  for (std::size_t i = 0; i < n; ++i) {
    const fl::Primitive& p = filter.primitives[i];
    MVX_TRY(IntRect sub, int_rect(p.rect, ts));
    const auto* offset = std::get_if<fl::Offset>(&p.kind);
    if (offset) {
      if (const auto* ref = std::get_if<fl::Reference>(&offset->input))
        if (const FilterResult* r = buscar(results, ref->name)) sub = r->image.region;
    }
    MVX_TRY(Image img, evaluar_primitiva(p, c));
    if (sub != region) {
      std::optional<IntRect> clip = IntRect{0, 0, region.width, region.height};
      if (!offset) clip = movido(sub, -std::int64_t{region.x}, -std::int64_t{region.y});
      if (!clip) return std::unexpected(FilterFailure::BadRegion);
      const ColorSpace cs = img.color_space;
      MVX_TRY(Pixmap pm, take(std::move(img)));
      recortar(pm, *clip);
      img = Image::with_region(std::move(pm), sub, cs);
    }
    results.push_back({p.result, std::move(img)});
    for (std::size_t j : soltar[i]) results[j].image.pixmap.reset();
  }
  return std::move(results.back().image);
}

void apply(const fl::Filter& filter, Transform ts, Pixmap& pixmap) {
  Resultado<Image> r = std::unexpected(FilterFailure::BadRegion);
  try {
    r = apply_inner(filter, ts, pixmap);
    if (r) r = into_color_space(std::move(*r), ColorSpace::SRGB);
  } catch (const std::bad_alloc&) {
    // A pixmap or a kernel's buffer the memory could not hold: the size was unusable.
    r = std::unexpected(FilterFailure::BadRegion);
  }
  if (r) {
    // Source-over onto clear pixels is the source itself: a result of the pixmap's size is
    // copied as it is.
    const Pixmap& res = r->pix();
    if (res.width() == pixmap.width() && res.height() == pixmap.height()) {
      std::memcpy(pixmap.data().data(), res.data().data(), pixmap.data().size());
      return;
    }
    pixmap.clear();
    pixmap.draw_pixmap(0, 0, res, px::BlendMode::SourceOver);
    return;
  }
  pixmap.clear();
  if (r.error() == FilterFailure::BadRegion) avisar("Filter has an invalid region.");
}

}  // namespace foreign_svg_filtros::filtro
