/*
 * Converts a parsed SVG filter into the editor model's filter, and joins two converted filters
 * into one. filtro_nativo walks the primitives in order and hands each to clase, which picks the
 * model's counterpart and uses the small converters for modes, matrices, lights and inputs; images
 * are settled in filtro_nativo itself, with the help of a painter from the caller. One primitive
 * without a counterpart makes the whole conversion return nothing. encadenar works on the
 * converted form: it renames the second filter's results and redirects its source inputs to the
 * last primitive of the first, so the order of the primitives must be kept throughout.
 */
#include "foreign_svg/filtro_nativo.hpp"

#include <variant>

#include "comun.hpp"

namespace foreign_svg {

namespace {

namespace sv = platform::svg::filter;
namespace mf = morvex_core::filtro;
using mf::Clase;

// The separate opacity becomes the alpha byte: 0.5 gives 127.5, rounded to 128.
morvex_core::Color con_opacidad(platform::svg::Color c, float opacidad) { return {c.r, c.g, c.b, alfa_de(opacidad)}; }
// For the lighting colours, whose primitives carry no opacity.
morvex_core::Color opaco(platform::svg::Color c) { return {c.r, c.g, c.b, 255}; }

mf::Mezcla mezcla(sv::BlendMode m) {
  // There is no default case, so a compiler that warns about unhandled enumerators can point out a
  // newly added mode.
  switch (m) {
    case sv::BlendMode::Normal: return mf::Mezcla::Normal;
    case sv::BlendMode::Multiply: return mf::Mezcla::Multiplicar;
    case sv::BlendMode::Screen: return mf::Mezcla::Pantalla;
    case sv::BlendMode::Overlay: return mf::Mezcla::Superponer;
    case sv::BlendMode::Darken: return mf::Mezcla::Oscurecer;
    case sv::BlendMode::Lighten: return mf::Mezcla::Aclarar;
    case sv::BlendMode::ColorDodge: return mf::Mezcla::SobreExposicion;
    case sv::BlendMode::ColorBurn: return mf::Mezcla::SubExposicion;
    case sv::BlendMode::HardLight: return mf::Mezcla::LuzFuerte;
    case sv::BlendMode::SoftLight: return mf::Mezcla::LuzSuave;
    case sv::BlendMode::Difference: return mf::Mezcla::Diferencia;
    case sv::BlendMode::Exclusion: return mf::Mezcla::Exclusion;
    case sv::BlendMode::Hue: return mf::Mezcla::Tono;
    case sv::BlendMode::Saturation: return mf::Mezcla::Saturacion;
    case sv::BlendMode::Color: return mf::Mezcla::Color;
    case sv::BlendMode::Luminosity: return mf::Mezcla::Luminosidad;
  }
  // Reached only by a value that is none of the enumerators; it then blends normally.
  return mf::Mezcla::Normal;
}

mf::Canal canal(sv::ColorChannel c) {
  switch (c) {
    case sv::ColorChannel::R: return mf::Canal::R;
    case sv::ColorChannel::G: return mf::Canal::G;
    case sv::ColorChannel::B: return mf::Canal::B;
    case sv::ColorChannel::A: return mf::Canal::A;
  }
  // Alpha is the fallback for a value outside the enumerators, and also SVG's default channel
  // selector.
  return mf::Canal::A;
}

mf::Borde borde(sv::EdgeMode e) {
  // Duplicate repeats the edge pixels outwards, Wrap takes them from the opposite side, and None
  // reads transparent black.
  switch (e) {
    case sv::EdgeMode::None: return mf::Borde::Ninguno;
    case sv::EdgeMode::Duplicate: return mf::Borde::Extender;
    case sv::EdgeMode::Wrap: return mf::Borde::Envolver;
  }
  return mf::Borde::Ninguno;
}

mf::MatrizColor matriz(const sv::ColorMatrixKind& k) {
  // Each lambda names its return type, because std::visit needs the same type from all of them and
  // the alternatives are different types. The converters below do likewise.
  return std::visit(overloaded{[](const sv::MatrixValues& m) -> mf::MatrizColor {
                                 // The values are copied as they are, in row order, into a
                                 // sequence the result owns.
                                 return mf::MatrizColor::Valores{{m.values.begin(), m.values.end()}};
                               },
                               [](sv::Saturate s) -> mf::MatrizColor { return mf::MatrizColor::Saturar{s.value}; },
                               [](sv::HueRotate h) -> mf::MatrizColor { return mf::MatrizColor::RotarTono{h.degrees}; },
                               [](sv::LuminanceToAlpha) -> mf::MatrizColor { return mf::MatrizColor::LuminanciaAAlfa{}; }},
                    k);
}

// Tables are copied with their values and the parametric functions keep their numbers, so nothing
// is sampled or rounded here.
mf::Transferencia transferencia(const sv::TransferFunction& f) {
  return std::visit(
      overloaded{[](sv::Identity) -> mf::Transferencia { return mf::Transferencia::Identidad{}; },
                 [](const sv::Table& t) -> mf::Transferencia { return mf::Transferencia::Tabla{t.values}; },
                 [](const sv::Discrete& d) -> mf::Transferencia { return mf::Transferencia::Discreta{d.values}; },
                 [](sv::Linear l) -> mf::Transferencia { return mf::Transferencia::Lineal{l.slope, l.intercept}; },
                 [](sv::Gamma g) -> mf::Transferencia {
                   // SVG's gamma form is amplitude × c^exponent + offset, and the arguments go in
                   // that order.
                   return mf::Transferencia::Gamma{g.amplitude, g.exponent, g.offset};
                 }},
      f);
}

mf::Composicion composicion(const sv::CompositeOperator& o) {
  return std::visit(overloaded{[](sv::Over) -> mf::Composicion { return mf::Composicion::Sobre{}; },
                               [](sv::In) -> mf::Composicion { return mf::Composicion::Dentro{}; },
                               [](sv::Out) -> mf::Composicion { return mf::Composicion::Fuera{}; },
                               [](sv::Atop) -> mf::Composicion { return mf::Composicion::Encima{}; },
                               [](sv::Xor) -> mf::Composicion { return mf::Composicion::Xor{}; },
                               [](sv::Arithmetic a) -> mf::Composicion {
                                 // The four factors of k1·a·b + k2·a + k3·b + k4, where a and b
                                 // are the two inputs in the order clase passes them.
                                 return mf::Composicion::Aritmetica{a.k1, a.k2, a.k3, a.k4};
                               }},
                    o);
}

mf::Luz luz(const sv::LightSource& l) {
  return std::visit(overloaded{[](sv::DistantLight d) -> mf::Luz { return mf::Luz::Lejana{d.azimuth, d.elevation}; },
                               [](sv::PointLight p) -> mf::Luz { return mf::Luz::Punto{p.x, p.y, p.z}; },
                               [](const sv::SpotLight& s) -> mf::Luz {
                                 // Eight numbers by position: where the light stands, the point it
                                 // aims at, the focus exponent and the cone angle. They are all
                                 // plain numbers, so a swapped pair would still compile.
                                 return mf::Luz::Foco{s.x,           s.y,           s.z,
                                                      s.points_at_x, s.points_at_y, s.points_at_z,
                                                      s.specular_exponent, s.limiting_cone_angle};
                               }},
                    l);
}

// None for the one kind the model lacks.
std::optional<Clase> clase(const sv::Kind& k) {
  // Each case converts its inputs through entrada and keeps their order. A kind added to the
  // parser's variant fails to compile until it has a case here, as there is no catch-all.
  return std::visit(
      overloaded{
          [](const sv::Blend& b) -> std::optional<Clase> {
            // The two inputs must not be swapped: the second is the backdrop, and modes such as
            // overlay give another result the other way round.
            return Clase::Mezclar{entrada(b.input), entrada(b.input2), mezcla(b.mode)};
          },
          [](const sv::ColorMatrix& m) -> std::optional<Clase> {
            return Clase::Matriz{entrada(m.input), matriz(m.kind)};
          },
          [](const sv::ComponentTransfer& t) -> std::optional<Clase> {
            // One function per channel, in the order red, green, blue, alpha.
            return Clase::Transferir{entrada(t.input), transferencia(t.func_r), transferencia(t.func_g),
                                     transferencia(t.func_b), transferencia(t.func_a)};
          },
          [](const sv::Composite& c) -> std::optional<Clase> {
            return Clase::Componer{entrada(c.input), entrada(c.input2), composicion(c.op)};
          },
          [](const sv::ConvolveMatrix& c) -> std::optional<Clase> {
            // Filled in by field name, because so many neighbouring numbers would be easy to mix
            // up by position. Columns are the x order and rows the y order.
            Clase::Convolucion o;
            o.entrada = entrada(c.input);
            o.orden_x = c.columns;
            o.orden_y = c.rows;
            o.nucleo = c.kernel;
            o.divisor = c.divisor;
            o.sesgo = c.bias;
            o.objetivo_x = c.target_x;
            o.objetivo_y = c.target_y;
            o.borde = borde(c.edge_mode);
            o.preservar_alfa = c.preserve_alpha;
            return o;
          },
          [](const sv::DiffuseLighting& d) -> std::optional<Clase> {
            return Clase::LuzDifusa{entrada(d.input), d.surface_scale, d.diffuse_constant, opaco(d.lighting_color),
                                    luz(d.light)};
          },
          [](const sv::DisplacementMap& d) -> std::optional<Clase> {
            // The first input is the picture that gets moved; the second supplies the
            // displacement, read from the two chosen channels.
            return Clase::Desplazar{entrada(d.input), entrada(d.input2), d.scale, canal(d.x_channel),
                                    canal(d.y_channel)};
          },
          [](const sv::DropShadow& s) -> std::optional<Clase> {
            return Clase::Sombra{entrada(s.input), s.dx, s.dy, s.std_dev_x, s.std_dev_y,
                                 con_opacidad(s.color, s.opacity)};
          },
          [](const sv::Flood& f) -> std::optional<Clase> { return Clase::Inundar{con_opacidad(f.color, f.opacity)}; },
          [](const sv::GaussianBlur& g) -> std::optional<Clase> {
            return Clase::Desenfoque{entrada(g.input), g.std_dev_x, g.std_dev_y};
          },
          // Drawn by the caller (see filtro_nativo).
          [](const sv::Image&) -> std::optional<Clase> { return std::nullopt; },
          [](const sv::Merge& m) -> std::optional<Clase> {
            Clase::Apilar a;
            a.entradas.reserve(m.inputs.size());
            // The order of the inputs is the stacking order, the first at the bottom.
            for (const auto& in : m.inputs) a.entradas.push_back(entrada(in));
            return a;
          },
          [](const sv::Morphology& m) -> std::optional<Clase> {
            // The model has a flag where SVG has an operator: true dilates, false erodes.
            return Clase::Morfologia{entrada(m.input), m.op == sv::MorphologyOperator::Dilate, m.radius_x,
                                     m.radius_y};
          },
          [](const sv::Offset& o) -> std::optional<Clase> { return Clase::Correr{entrada(o.input), o.dx, o.dy}; },
          [](const sv::SpecularLighting& s) -> std::optional<Clase> {
            return Clase::LuzEspecular{entrada(s.input),      s.surface_scale,
                                       s.specular_constant,   s.specular_exponent,
                                       opaco(s.lighting_color), luz(s.light)};
          },
          [](const sv::Tile& t) -> std::optional<Clase> { return Clase::Embaldosar{entrada(t.input)}; },
          [](const sv::Turbulence& t) -> std::optional<Clase> {
            // Noise takes no input. The last flag is true for fractal noise and false for
            // turbulence.
            return Clase::Ruido{t.base_frequency_x, t.base_frequency_y, t.num_octaves, t.seed, t.stitch_tiles,
                                t.kind == sv::TurbulenceKind::FractalNoise};
          }},
      k);
}

// From edges to origin and size: left 10, top 20, right 110, bottom 70 becomes {10, 20, 100, 50}.
mf::Rectangulo rectangulo(const sv::Region& r) { return {r.left, r.top, r.right - r.left, r.bottom - r.top}; }

}  // namespace

// A named result keeps its name here, so it still matches the `resultado` that filtro_nativo
// copies. Prefixes are added later, and only by encadenar.
mf::Entrada entrada(const sv::Input& in) {
  return std::visit(overloaded{[](sv::SourceGraphic) -> mf::Entrada { return mf::Entrada::FuenteGrafica{}; },
                               [](sv::SourceAlpha) -> mf::Entrada { return mf::Entrada::FuenteAlfa{}; },
                               [](const sv::Reference& r) -> mf::Entrada { return mf::Entrada::Resultado{r.name}; }},
                    in);
}

// Returns a filter with one primitive for each primitive of the source, in the same order, or
// nothing at all. A partial filter is never returned, since later primitives may refer to the one
// that is missing.
std::optional<mf::Filtro> filtro_nativo(const sv::Filter& filtro, const PintarImagen* pintar) {
  mf::Filtro out;
  out.region = rectangulo(filtro.rect);
  out.primitivas.reserve(filtro.primitives.size());
  for (const auto& p : filtro.primitives) {
    // The subregion starts as the primitive's own rectangle; only a painted image may replace it.
    mf::Rectangulo sub = rectangulo(p.rect);
    std::optional<Clase> c;
    if (const auto* im = std::get_if<sv::Image>(&p.kind)) {
      // An image without content becomes a transparent flood. The primitive stays in place, so
      // others can still refer to its result, and no painter is needed.
      if (!im->content) {
        c = Clase::Inundar{morvex_core::Color{0, 0, 0, 0}};
      } else if (pintar && *pintar) {
        // The painter returns the picture together with the subregion it belongs in. If it returns
        // nothing, or if there is no painter, `c` stays empty and the conversion ends below.
        if (auto hecha = (*pintar)(*im, p.rect, filtro.rect)) {
          c = Clase::Imagen{std::move(hecha->first)};
          sub = hecha->second;
        }
      }
    } else {
      c = clase(p.kind);
    }
    if (!c) return std::nullopt;
    // The flag is true when the primitive computes in linear RGB and false for sRGB.
    out.primitivas.push_back(mf::Primitiva{sub, p.result, p.color_space == sv::ColorSpace::LinearRGB, std::move(*c)});
  }
  return out;
}

// Appends `siguiente` to `cadena` so that it works on the result of `cadena` as if that were its
// source graphic. Names, inputs, region and subregions are adjusted before the primitives are
// moved over. Use a different `indice` for each call on the same chain, as it keeps the names
// apart.
void encadenar(mf::Filtro& cadena, mf::Filtro siguiente, std::size_t indice) {
  // Once the list has been emptied it stays empty, because every later call ends here as well.
  if (cadena.primitivas.empty() || siguiente.primitivas.empty()) {
    // A filter without primitives draws nothing: so does the list.
    cadena.primitivas.clear();
    return;
  }
  // Two filters may both have a result called "blur"; with index 1 the second becomes
  // "cadena1_blur" and no longer hides the first.
  const std::string prefijo = "cadena" + std::to_string(indice) + "_";
  // The last primitive is the filter's output. If it has no name it is given one,
  // "cadena1_entrada" for index 1, so that it can be referred to. `previo` is a copy, so it stays
  // valid when the vector grows below.
  const std::string previo = cadena.primitivas.back().resultado.empty()
                                 ? (cadena.primitivas.back().resultado = prefijo + "entrada")
                                 : cadena.primitivas.back().resultado;
  const std::string alfa = prefijo + "alfa";
  bool con_alfa = false;
  // Redirects one input: the source graphic becomes the previous result, the source alpha becomes
  // the helper primitive added below, and a named result gets the prefix. `con_alfa` records
  // whether the helper is needed at all.
  auto mapear = [&](mf::Entrada& e) {
    if (std::holds_alternative<mf::Entrada::FuenteGrafica>(e)) e = mf::Entrada::Resultado{previo};
    else if (std::holds_alternative<mf::Entrada::FuenteAlfa>(e)) e = mf::Entrada::Resultado{alfa}, con_alfa = true;
    else std::get<mf::Entrada::Resultado>(e).nombre = prefijo + std::get<mf::Entrada::Resultado>(e).nombre;
  };
  for (auto& p : siguiente.primitivas) {
    std::visit(
        [&](auto& c) {
          // The kinds have different input fields, so each one is tested for at compile time. A
          // kind whose inputs had other names would be passed over here without an error and keep
          // its old references.
          if constexpr (requires { c.entrada; }) mapear(c.entrada);
          if constexpr (requires { c.entrada2; }) mapear(c.entrada2);
          if constexpr (requires { c.entradas; })
            for (auto& e : c.entradas) mapear(e);
        },
        p.clase);
    // Takes the same prefix as the references in mapear, so the two still match. An empty name
    // stays empty.
    if (!p.resultado.empty()) p.resultado = prefijo + p.resultado;
  }
  if (con_alfa) {
    // Alpha alone: black with the previous result's coverage.
    std::vector<float> v(20, 0.0f);
    // The matrix has four rows of five, one row per output channel. Index 18 is row 3, column 3,
    // so alpha is copied from alpha, and the zeros make red, green and blue black.
    v[18] = 1;
    // Added after the mapping, which tells whether it is needed, and before the primitives that
    // refer to it. It covers the same subregion as the result it reads.
    cadena.primitivas.push_back(mf::Primitiva{cadena.primitivas.back().subregion, alfa, false,
                                              mf::Clase::Matriz{mf::Entrada::Resultado{previo},
                                                                mf::MatrizColor::Valores{std::move(v)}}});
  }
  // The joined region is the smallest rectangle around both. {0, 0, 100, 50} and {-10, 10, 50,
  // 100} give x from -10 to 100 and y from 0 to 110, hence {-10, 0, 110, 110}.
  auto& r = cadena.region;
  const auto& o = siguiente.region;
  const float x0 = std::min(r.x, o.x), y0 = std::min(r.y, o.y);
  const float x1 = std::max(r.x + r.ancho, o.x + o.ancho), y1 = std::max(r.y + r.alto, o.y + o.alto);
  r = {x0, y0, x1 - x0, y1 - y0};
  for (auto& p : siguiente.primitivas) {
    // A primitive without a subregion kept its own filter's region.
    if (!p.subregion) p.subregion = o;
    // Moved in order, so the last primitive of `siguiente` becomes the output of the chain and the
    // one the next call links to.
    cadena.primitivas.push_back(std::move(p));
  }
}

}  // namespace foreign_svg
