// feImage contents drawn into pixels at import. The document's filters carry pictures only, so an
// element an feImage names (or an SVG document it embeds) is drawn here once, at the canvas's
// resolution, by a small painter of the parsed tree: shapes with their colours and gradients,
// groups with their opacity, blend mode, filters, clip paths and masks, images, text outlines.
#include "imagen_filtro.hpp"

#include "foreign_svg/importar.hpp"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <variant>

#include "foreign_svg_filtros/aplicar.hpp"
#include "foreign_svg_filtros/imagen.hpp"
#include "platform/codecs.hpp"
#include "platform/pixmap.hpp"

namespace foreign_svg {

namespace {

namespace svg = platform::svg;
namespace geo = platform::geometry;
namespace px = platform::pixmap;

// Turns the content of an feImage into a PNG. imagen_de_filtro cuts the primitive's region to the
// filter's, rounds it to whole pixels, checks the limits and charges the pixel budget, then has a
// Pintor paint the tree into a premultiplied canvas. Inside it, grupo passes children to nodo,
// which paints them or returns to grupo with the same base map, since nodes carry absolute
// transforms. A group with effects gets a layer of its own that is filtered, clipped, masked,
// faded and blended, in that order. Filters met on the way go through con_imagenes back to
// imagen_de_filtro, sharing the caller's budget and omissions by reference.
void nombrar(Omisiones& o, std::string nombre) {
  if (std::find(o.begin(), o.end(), nombre) == o.end()) o.push_back(std::move(nombre));
}

struct Pintor {
  std::uint32_t ancho, alto;
  // The caller's own counter, so what a nested feImage takes is no longer there for the ones drawn
  // after it.
  std::uint64_t& pixeles_libres;
  Omisiones& omisiones;
  // Nested grupo calls now open; each way out of grupo after the increment has to take it back.
  int profundidad = 0;

  void omitir(std::string nombre) { nombrar(omisiones, std::move(nombre)); }

  static px::Color color(svg::Color c, float opacidad) {
    return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, std::clamp(opacidad, 0.0f, 1.0f)};
  }
  static std::vector<px::GradientStop> paradas(const std::vector<svg::Stop>& stops, float opacidad) {
    std::vector<px::GradientStop> out;
    out.reserve(stops.size());
    // The two opacities multiply: a stop at 0.5 in a fill at 0.5 is painted at 0.25.
    for (const auto& s : stops) out.push_back({s.offset, color(s.color, s.opacity * opacidad)});
    return out;
  }
  static px::Spread extension(svg::SpreadMethod s) {
    return s == svg::SpreadMethod::Reflect ? px::Spread::Reflect
           : s == svg::SpreadMethod::Repeat ? px::Spread::Repeat
                                             : px::Spread::Pad;
  }

  // The paint in pixels under m (the painted shape's user space to the pixmap).
  std::optional<px::Shader> sombreado(const svg::Paint& p, float opacidad, const geo::Affine& m) {
    return std::visit(
        [&](const auto& x) -> std::optional<px::Shader> {
          using T = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<T, svg::Color>) {
            return color(x, opacidad);
          } else if constexpr (std::is_same_v<T, svg::LinearGradient>) {
            // The points stay in the gradient's own space; its transform applies first and the
            // shape's map after it.
            return px::LinearGradient{{x.x1, x.y1}, {x.x2, x.y2}, paradas(x.stops, opacidad), m * x.transform,
                                      extension(x.spread)};
          } else if constexpr (std::is_same_v<T, svg::RadialGradient>) {
            // The focal radius is only reported: the gradient is still painted, without it.
            if (x.fr > 0) omitir("fr");
            px::RadialGradient g{{x.cx, x.cy}, x.r, paradas(x.stops, opacidad), m * x.transform, extension(x.spread)};
            if (x.fx != x.cx || x.fy != x.cy) g.focus = geo::Point{x.fx, x.fy};
            return g;
          } else {
            // With no shader, forma skips just this fill or stroke and still paints the other one.
            omitir("feImage: patrón");
            return std::nullopt;
          }
        },
        p);
  }

  void forma(const svg::Path& p, const geo::Affine& base, px::Pixmap& destino) {
    // abs_transform already holds the transforms of the ancestors, so base must reach this point
    // without any group's transform multiplied in.
    const geo::Affine m = base * p.abs_transform;
    const auto datos = svg::transform_path(p.data, m);
    if (!datos) return;
    if (p.fill)
      if (auto s = sombreado(p.fill->paint, p.fill->opacity, m))
        destino.fill_path(*datos, *s,
                          p.fill->rule == svg::FillRule::EvenOdd ? px::FillRule::EvenOdd : px::FillRule::NonZero);
    if (p.stroke)
      if (auto s = sombreado(p.stroke->paint, p.stroke->opacity, m)) {
        // The pen follows the map's mean scale.
        const double escala = std::sqrt(std::fabs(m.a * m.d - m.b * m.c));
        px::Stroke t;
        // The outline is already in pixels, so the pen has to be scaled by hand. Under a map that
        // scales by 2 and 8 the determinant is 16 and the mean scale 4: a width of 3 becomes 12.
        t.width = p.stroke->width * escala;
        t.miter_limit = p.stroke->miter_limit;
        t.cap = p.stroke->cap == svg::LineCap::Round    ? px::LineCap::Round
                : p.stroke->cap == svg::LineCap::Square ? px::LineCap::Square
                                                        : px::LineCap::Butt;
        // Joins other than Round and Bevel, MiterClip among them, are drawn as Miter.
        t.join = p.stroke->join == svg::LineJoin::Round   ? px::LineJoin::Round
                 : p.stroke->join == svg::LineJoin::Bevel ? px::LineJoin::Bevel
                                                          : px::LineJoin::Miter;
        for (float d : p.stroke->dasharray) t.dash.push_back(d * escala);
        // Scaled as the dashes are, or the pattern would start at another point of the outline.
        t.dash_offset = p.stroke->dashoffset * escala;
        destino.stroke_path(*datos, *s, t);
      }
  }

  void nodo(const svg::Node& n, const geo::Affine& base, px::Pixmap& destino) {
    std::visit(
        [&](const auto& x) {
          using T = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<T, svg::Path>) forma(x, base, destino);
          else if constexpr (std::is_same_v<T, svg::Group>) grupo(x, base, destino);
          else if constexpr (std::is_same_v<T, svg::Text>) grupo(x.flattened, base, destino);
          else if (!foreign_svg_filtros::dibujar_imagen(x, base * x.abs_transform, destino)) omitir("feImage: imagen ilegible");
        },
        n);
  }

  // Whether the group can be painted straight into its destination with the same result. A group
  // property that needs a layer must be tested here, or grupo would pass over it.
  static bool simple(const svg::Group& g) {
    return g.opacity == 1 && g.filters.empty() && !g.clip_path && !g.mask &&
           g.blend_mode == svg::filter::BlendMode::Normal;
  }

  // A coverage drawn from a clip path's or mask's content (alpha, or luminance times alpha),
  // multiplied into `p`.
  void multiplicar(px::Pixmap& p, const px::Pixmap& cobertura, bool luminancia) {
    auto d = p.data();
    const auto c = cobertura.data();
    // Only the size of `d` bounds the loop, so both pixmaps must have the same dimensions.
    for (std::size_t i = 0; i + 3 < d.size(); i += 4) {
      double k = c[i + 3] / 255.0;
      // The channels already carry alpha, so no further product is needed: white at alpha 128 is
      // stored as 128, 128, 128 and gives k = 128/255.
      if (luminancia) k = (0.2125 * c[i] + 0.7154 * c[i + 1] + 0.0721 * c[i + 2]) / 255.0;  // premultiplied
      // Alpha is scaled with the colours, which keeps the pixel premultiplied.
      for (int j = 0; j < 4; ++j) d[i + j] = std::uint8_t(std::lround(d[i + j] * k));
    }
  }

  void recorte(const svg::ClipPath& c, const geo::Affine& base, px::Pixmap& p) {
    auto cob = px::Pixmap::try_create(ancho, alto);
    if (!cob) return;
    // Clip content counts by its geometry: each shape opaque black.
    svg::Group negro = c.root;
    // Works on a copy, because the parsed tree is const here.
    pintar_negro(negro);
    grupo(negro, base, *cob);
    // The clip path's own clip cuts the coverage before it is used, so `p` keeps only what both
    // let through.
    if (c.clip_path) recorte(*c.clip_path, base, *cob);
    multiplicar(p, *cob, false);
  }
  // Strokes are dropped and a path without fill adds nothing. The colour has no effect on the
  // result, since recorte reads only the alpha of the coverage.
  static void pintar_negro(svg::Group& g) {
    for (auto& n : g.children) {
      if (auto* q = std::get_if<svg::Path>(&n)) {
        if (q->fill) q->fill->paint = svg::Color{}, q->fill->opacity = 1;
        q->stroke.reset();
      } else if (auto* h = std::get_if<svg::Group>(&n)) {
        pintar_negro(*h);
      }
    }
  }

  void mascara(const svg::Mask& k, const geo::Affine& base, px::Pixmap& p) {
    auto cob = px::Pixmap::try_create(ancho, alto);
    if (!cob) return;
    grupo(k.root, base, *cob);
    // Nothing of the content shows outside the mask's region.
    auto region = px::Pixmap::try_create(ancho, alto);
    if (!region) return;
    // The corners are mapped one by one, so a rotated or skewed region stays a quadrilateral
    // instead of growing to its bounding box.
    const geo::Affine m = base * k.transform;
    geo::BezPath r;
    r.move_to(m * geo::Point{k.rect.x0, k.rect.y0});
    r.line_to(m * geo::Point{k.rect.x1, k.rect.y0});
    r.line_to(m * geo::Point{k.rect.x1, k.rect.y1});
    r.line_to(m * geo::Point{k.rect.x0, k.rect.y1});
    r.close_path();
    region->fill_path(r, px::Color{0, 0, 0, 1}, px::FillRule::NonZero);
    // Scales colours as well as alpha, so outside the region a luminance mask reads 0 too.
    multiplicar(*cob, *region, false);
    if (k.mask) mascara(*k.mask, base, *cob);
    multiplicar(p, *cob, k.type == svg::MaskType::Luminance);
  }

  // The filter with the contents of its feImages drawn into pictures here (the engine draws
  // pictures only), each over its subregion's pixels under m.
  std::shared_ptr<const svg::filter::Filter> con_imagenes(const std::shared_ptr<const svg::filter::Filter>& f,
                                                         const geo::Affine& m) {
    // Stays null until a primitive has to change; a filter with nothing to draw is returned as it
    // came, and the shared original is never written to.
    std::shared_ptr<svg::filter::Filter> copia;
    for (std::size_t i = 0; i < f->primitives.size(); ++i) {
      const auto* im = std::get_if<svg::filter::Image>(&f->primitives[i].kind);
      if (!im || !im->content) continue;
      // Already a single picture, which the engine draws by itself.
      if (im->content->children.size() == 1 && std::holds_alternative<svg::Image>(im->content->children[0])) continue;
      if (!copia) copia = std::make_shared<svg::filter::Filter>(*f);
      svg::filter::Primitive& p = copia->primitives[i];
      // `im` points into the original filter, not the copy, so it stays valid when p.kind is
      // replaced below.
      auto hecha = imagen_de_filtro(*im, p.rect, f->rect, m, pixeles_libres, omisiones);
      if (!hecha) {
        // The primitive is emptied, not removed, which keeps the index `i` the same in both
        // filters and leaves its result name for later primitives.
        p.kind = svg::filter::Image{};
        continue;
      }
      svg::Image foto;
      foto.data = std::make_shared<const std::vector<std::uint8_t>>(std::move(hecha->png));
      // Sizes are in user units, not in the PNG's pixels.
      foto.width = hecha->subregion.width();
      foto.height = hecha->subregion.height();
      // No alignment, so each side stretches on its own: rounding to whole pixels can give the PNG
      // a ratio slightly different from the subregion's.
      foto.align_x = foto.align_y = svg::Image::Align::None;
      foto.abs_transform = geo::Affine::translate(hecha->subregion.left, hecha->subregion.top);
      auto contenido = std::make_shared<svg::Group>();
      contenido->children.push_back(std::move(foto));
      // The primitive takes the cut subregion, the same area the picture is placed over.
      p.rect = hecha->subregion;
      p.kind = svg::filter::Image{std::move(contenido)};
    }
    return copia ? copia : f;
  }

  // Relies on both enumerations listing the modes after Normal in the same order: value 1 gives
  // Multiply, value 2 the one after it. Reordering either breaks the mapping.
  static px::BlendMode modo(svg::filter::BlendMode m) {
    return m == svg::filter::BlendMode::Normal ? px::BlendMode::SourceOver
                                               : px::BlendMode(int(px::BlendMode::Multiply) + int(m) - 1);
  }

  // Paints a group's children, through a layer when it has effects. Calls at depths 0 to 64 are
  // painted; anything nested deeper is left out, which bounds the recursion.
  void grupo(const svg::Group& g, const geo::Affine& base, px::Pixmap& destino) {
    if (profundidad > 64) return;
    ++profundidad;
    if (simple(g)) {
      for (const auto& n : g.children) nodo(n, base, destino);
      --profundidad;
      return;
    }
    // As large as the whole canvas, so children, filters, clips and masks share pixel coordinates
    // and the layer goes back at 0, 0.
    auto capa = px::Pixmap::try_create(ancho, alto);
    if (!capa) {
      --profundidad;
      return;
    }
    for (const auto& n : g.children) nodo(n, base, *capa);
    const auto ts = foreign_svg_filtros::Transform::from_affine(base * g.abs_transform);
    for (const auto& original : g.filters) {
      // Each filter reads what the previous one left in the layer, so the order of the list
      // matters.
      const std::shared_ptr<const svg::filter::Filter> f = con_imagenes(original, base * g.abs_transform);
      // Each filter cut to its region's pixels.
      const auto reg = svg::transform_rect(geo::Rect{f->rect.left, f->rect.top, f->rect.right, f->rect.bottom},
                                           base * g.abs_transform);
      // A region that cannot be mapped leaves the group empty and ends the chain.
      if (!reg) {
        capa->clear();
        break;
      }
      const foreign_svg_filtros::Rectangulo recorte_px{float(reg->x0), float(reg->y0), float(reg->width()),
                                                      float(reg->height())};
      // A filter that fails empties the layer; the content is not shown unfiltered.
      if (!foreign_svg_filtros::en_capa(*f, recorte_px, ts, *capa)) capa->clear();
    }
    // Clip and mask come after the filters; applied earlier, a blur would spread past their edges.
    if (g.clip_path) recorte(*g.clip_path, base, *capa);
    if (g.mask) mascara(*g.mask, base, *capa);
    if (g.opacity != 1) {
      // The clamp keeps the products within a byte: 200 at opacity 0.5 becomes 100.
      const double k = std::clamp(double(g.opacity), 0.0, 1.0);
      for (auto& b : capa->data()) b = std::uint8_t(std::lround(b * k));
    }
    destino.draw_pixmap(0, 0, *capa, modo(g.blend_mode));
    --profundidad;
  }
};

}  // namespace

std::optional<ImagenDeFiltro> imagen_de_filtro(const svg::filter::Image& imagen, const svg::filter::Region& subregion,
                                               const svg::filter::Region& region, const geo::Affine& t,
                                               std::uint64_t& pixeles_libres, Omisiones& omisiones) {
  if (!imagen.content) return std::nullopt;
  const svg::filter::Region sub{std::max(subregion.left, region.left), std::max(subregion.top, region.top),
                                std::min(subregion.right, region.right), std::min(subregion.bottom, region.bottom)};
  // Written as negated comparisons so that NaN is rejected along with empty regions.
  if (!(sub.right > sub.left) || !(sub.bottom > sub.top)) return std::nullopt;
  const auto caja = svg::transform_rect(geo::Rect{sub.left, sub.top, sub.right, sub.bottom}, t);
  if (!caja) return std::nullopt;
  // The pixels the engine rounds the subregion out to, less the noise of its text.
  const double x0 = std::floor(caja->x0 + 1e-3), y0 = std::floor(caja->y0 + 1e-3);
  // An edge at 20.0004 ends at pixel 20, not 21, and one that starts at 9.9995 begins at 10, not
  // 9. A box thinner than the tolerance still gets one pixel.
  const double x1 = std::max(x0 + 1, std::ceil(caja->x1 - 1e-3)), y1 = std::max(y0 + 1, std::ceil(caja->y1 - 1e-3));
  const double pixeles = (x1 - x0) * (y1 - y0);
  // The negated test also refuses a NaN area. It runs before the conversions to integers and the
  // allocation below.
  if (!(pixeles <= double(foreign_svg_filtros::kMaxPixelesImagen)) || std::fabs(x0) > 1e9 || std::fabs(y0) > 1e9) {
    nombrar(omisiones, "feImage (más de " + std::to_string(foreign_svg_filtros::kMaxPixelesImagen) + " píxeles)");
    return std::nullopt;
  }
  if (pixeles > double(pixeles_libres)) {
    nombrar(omisiones, "feImage (más de " + std::to_string(kMaxPixelesImagenesFiltro) + " píxeles en el archivo)");
    return std::nullopt;
  }
  const auto w = std::uint32_t(x1 - x0), h = std::uint32_t(y1 - y0);
  auto lienzo = px::Pixmap::try_create(w, h);
  if (!lienzo) return std::nullopt;
  // Charged before painting, so nested feImages see only what is left; it is not given back if the
  // encoding fails.
  pixeles_libres -= std::uint64_t(pixeles);
  Pintor pintor{w, h, pixeles_libres, omisiones};
  // Moves the box's corner to the canvas origin: with x0 = 100, what falls at 110 under `t` is
  // painted at pixel 10.
  pintor.grupo(*imagen.content, geo::Affine::translate(-x0, -y0) * t, *lienzo);
  // Straight alpha for the file.
  auto d = lienzo->data();
  for (std::size_t i = 0; i + 3 < d.size(); i += 4) {
    const unsigned a = d[i + 3];
    // Alpha 0 would divide by zero, and at 255 both forms are equal.
    if (a == 0 || a == 255) continue;
    // Adding a / 2 rounds to nearest: a channel of 64 at alpha 128 gives (16320 + 64) / 128 = 128.
    // The minimum stops a channel larger than its alpha from wrapping round the byte.
    for (int k = 0; k < 3; ++k) d[i + k] = std::uint8_t(std::min(255u, (d[i + k] * 255u + a / 2) / a));
  }
  auto png = platform::codecs::encode_png(lienzo->data(), w, h);
  if (!png) return std::nullopt;
  return ImagenDeFiltro{std::move(*png), sub};
}

}  // namespace foreign_svg
