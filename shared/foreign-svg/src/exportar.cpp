// The SVG writer: definitions (gradients, filters) and body are built side by side in one
// walk, numbered by one counter shared by the whole tree, and joined at the end.
#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <variant>
#include <vector>

#include "comun.hpp"
#include "exportar_interno.hpp"
#include "foreign_svg_filtros/emisor.hpp"
#include "platform/codecs.hpp"
#include "platform/numeric.hpp"
#include "platform/svg.hpp"

namespace foreign_svg {

namespace {

using morvex_core::ComandoPath;
using morvex_core::Gradiente;
using morvex_core::OpLocal;

// Two spaces per nesting level: level 3 gives six. The definitions are written with their own
// fixed indents, so this serves the body and whatever is emitted at level 3 inside patterns and
// masks.
std::string sangria(std::uint64_t nivel) { return std::string(std::size_t(nivel) * 2, ' '); }

// Only the first three channels are read; the alpha byte never shows up here, so each caller
// writes it as a separate opacity attribute when it is not 255. {255, 128, 0, 255} gives
// "#ff8000".
std::string hex(const morvex_core::Color& c) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s = "#";
  for (int i = 0; i < 3; ++i) {
    // High half of the byte first, then the low half: 0x80 gives "8" and then "0", so small values
    // keep their leading zero.
    s += kHex[c[i] >> 4];
    s += kHex[c[i] & 15];
  }
  return s;
}

// Four decimals, untrimmed: 128 → "0.5020".
std::string opacidad(float v) { return platform::numeric::fijo(v, 4); }
// Dividing by 255 maps the full byte range onto [0, 1] with both ends exact: 0 gives "0.0000" and
// 255 gives "1.0000".
std::string alfa(std::uint8_t a) { return opacidad(float(a) / 255.0f); }

// Each attribute brings its own leading space, so calls can follow an element name or one another
// directly. The value is written as it comes: free text has to pass through escapar first, as the
// group name does, while numbers and fixed words need nothing.
void attr(std::string& s, std::string_view nombre, std::string_view valor) {
  s.append(" ").append(nombre).append("=\"").append(valor).append("\"");
}

// A fill or stroke: the pattern or gradient `id` names when there is one, else the colour and,
// when it is not opaque, its opacity.
void pintura(std::string& s, const std::string& propiedad, const std::string& id,
             const std::optional<morvex_core::Color>& color) {
  // An id wins over the colour, and then the colour is not looked at, not even its alpha.
  if (!id.empty()) {
    attr(s, propiedad, "url(#" + id + ")");
  } else {
    // With an empty id the colour must hold a value, since it is dereferenced unchecked. camino
    // keeps this: it calls only when a pattern, gradient or colour exists, and passes an empty id
    // only when the first two are absent.
    attr(s, propiedad, hex(*color));
    // The property name is extended, so the same code writes fill-opacity and stroke-opacity.
    if ((*color)[3] != 255) attr(s, propiedad + "-opacity", alfa((*color)[3]));
  }
}

// Works character by character on the input, so the ampersands it inserts are never escaped again:
// a<b & c becomes a&lt;b &amp; c. The apostrophe can stay, because attr puts values between double
// quotes.
std::string escapar(std::string_view t) {
  std::string s;
  for (char c : t) {
    switch (c) {
      case '&': s += "&amp;"; break;
      case '<': s += "&lt;"; break;
      case '>': s += "&gt;"; break;
      case '"': s += "&quot;"; break;
      default: s += c;
    }
  }
  return s;
}

// Builds the d attribute: a letter per command followed by its coordinates, such as "M 0 0 L 10 0
// Z". All coordinates are absolute, hence the capital letters. An empty list gives an empty
// string.
std::string datos(const std::vector<ComandoPath>& comandos) {
  std::string d;
  // Writes a space before each number, so the letter and the pairs need no separators of their
  // own.
  auto par = [&](float x, float y) { d.append(" ").append(fmt_f(x)).append(" ").append(fmt_f(y)); };
  for (const auto& c : comandos) {
    // Separates a command from the one before it; the first gets no leading space.
    if (!d.empty()) d += ' ';
    std::visit(overloaded{
                   [&](const ComandoPath::MoverA& m) { d += "M", par(m.x, m.y); },
                   [&](const ComandoPath::LineaA& l) { d += "L", par(l.x, l.y); },
                   [&](const ComandoPath::CurvaA& k) { d += "C", par(k.x1, k.y1), par(k.x2, k.y2), par(k.x, k.y); },
                   [&](const ComandoPath::Cerrar&) { d += "Z"; },
               },
               c);
  }
  return d;
}

// The six values go out in the order SVG's matrix() takes them: the x axis, the y axis, then the
// translation. The identity reads "matrix(1 0 0 1 0 0)".
std::string matriz(const std::array<float, 6>& m) {
  std::string t = "matrix(";
  for (std::size_t i = 0; i < 6; ++i) t.append(i ? " " : "").append(fmt_f(m[i]));
  return t + ")";
}

// Builds one complete gradient element and returns it, leaving the caller to add it to the
// definitions. The element name is settled first, then the geometry of the variant held, and last
// the stops, which all variants have.
std::string degradado(const Gradiente& g, const std::string& id) {
  const auto* general = std::get_if<Gradiente::General>(&g);
  // General covers both shapes and its flag tells which, so it has to be tested before the name is
  // chosen; the other variants are decided by their type alone. The same name closes the element
  // at the end.
  const bool lineal = std::holds_alternative<Gradiente::Lineal>(g) || (general && !general->radial);
  const std::string_view elemento = lineal ? "linearGradient" : "radialGradient";
  std::string s = "    <" + std::string(elemento);
  attr(s, "id", id);
  // Coordinates are in the user space of the shape that uses the gradient. SVG's default would
  // read them as fractions of its bounding box.
  attr(s, "gradientUnits", "userSpaceOnUse");
  // Shared by the two plain radial variants, which differ only in the transform. Without fx and fy
  // SVG puts the focus at the centre.
  auto radial = [&](const auto& r) {
    attr(s, "cx", fmt_f(r.cx));
    attr(s, "cy", fmt_f(r.cy));
    attr(s, "r", fmt_f(r.radio));
  };
  std::visit(overloaded{
                 [&](const Gradiente::Lineal& l) {
                   attr(s, "x1", fmt_f(l.x0));
                   attr(s, "y1", fmt_f(l.y0));
                   attr(s, "x2", fmt_f(l.x1));
                   attr(s, "y2", fmt_f(l.y1));
                 },
                 [&](const Gradiente::Radial& r) { radial(r); },
                 [&](const Gradiente::RadialAfin& r) {
                   radial(r);
                   attr(s, "gradientTransform", matriz(r.matriz));
                 },
                 [&](const Gradiente::General& x) {
                   // In the radial form the second point and the radius are the outer circle, and
                   // the first point is the focus. In the linear form the same two points are the
                   // start and the end of the axis.
                   if (x.radial) {
                     attr(s, "cx", fmt_f(x.x1));
                     attr(s, "cy", fmt_f(x.y1));
                     attr(s, "r", fmt_f(x.radio));
                     attr(s, "fx", fmt_f(x.x0));
                     attr(s, "fy", fmt_f(x.y0));
                   } else {
                     attr(s, "x1", fmt_f(x.x0));
                     attr(s, "y1", fmt_f(x.y0));
                     attr(s, "x2", fmt_f(x.x1));
                     attr(s, "y2", fmt_f(x.y1));
                   }
                   // Written for General even when it is the identity; the plain linear and radial
                   // variants have no map to write.
                   attr(s, "gradientTransform", matriz(x.matriz));
                   using morvex_core::ExtensionGradiente;
                   // Any other extension writes nothing, which in SVG means pad: the end colours
                   // continue outwards.
                   if (x.extension == ExtensionGradiente::Reflejar) attr(s, "spreadMethod", "reflect");
                   if (x.extension == ExtensionGradiente::Repetir) attr(s, "spreadMethod", "repeat");
                 },
             },
             g);
  s += ">\n";
  std::visit([&](const auto& x) { s += stops_svg(x.paradas); }, g);
  return s.append("    </").append(elemento).append(">\n");
}

// Appends to the path element still open in `cuerpo`, so it has to run before camino closes the
// tag. Butt caps and miter joins match none of the tests and leave no attribute.
void estilo(const morvex_core::EstiloTrazo& e, std::string& cuerpo) {
  using morvex_core::CapTrazo;
  using morvex_core::JoinTrazo;
  if (e.cap == CapTrazo::Redondo) attr(cuerpo, "stroke-linecap", "round");
  if (e.cap == CapTrazo::Cuadrado) attr(cuerpo, "stroke-linecap", "square");
  if (e.join == JoinTrazo::Redondo) attr(cuerpo, "stroke-linejoin", "round");
  if (e.join == JoinTrazo::Bisel) attr(cuerpo, "stroke-linejoin", "bevel");
  // The offset sits inside this test because it only shifts a dash pattern and means nothing on a
  // solid line. Dashes {4, 2} with offset 1 give stroke-dasharray="4 2" and stroke-dashoffset="1".
  if (!e.guiones.empty()) {
    std::string g;
    for (std::size_t i = 0; i < e.guiones.size(); ++i) g.append(i ? " " : "").append(fmt_f(e.guiones[i]));
    attr(cuerpo, "stroke-dasharray", g);
    if (e.desfase != 0) attr(cuerpo, "stroke-dashoffset", fmt_f(e.desfase));
  }
}

// Declared ahead because the two functions call each other: a shape may be painted with a pattern,
// whose own shapes may have patterns in turn.
void camino(const morvex_core::ParamsVector& v, std::uint64_t nivel, std::string& defs, std::string& cuerpo,
            std::uint64_t& contador);

// A pattern element in the definitions, its shapes in the tile's own space.
std::string motivo(const morvex_core::Motivo& m, const std::string& id, std::string& defs, std::uint64_t& contador) {
  // The element is built in a local string and not in `defs`, because the shapes inside may append
  // gradients and patterns of their own to `defs` meanwhile. Those end up complete before this
  // pattern, which the caller appends afterwards.
  std::string s = "    <pattern";
  attr(s, "id", id);
  attr(s, "patternUnits", "userSpaceOnUse");
  attr(s, "width", fmt_f(m.ancho));
  attr(s, "height", fmt_f(m.alto));
  attr(s, "patternTransform", matriz(m.matriz));
  s += ">\n";
  std::string contenido;
  // Level 3 lines the shapes up inside the pattern element. They draw from the shared counter, so
  // their ids cannot clash with those of shapes outside.
  for (const auto& c : m.contenido) camino(c, 3, defs, contenido, contador);
  // The opacity goes on a group around all the shapes, so they are composited together first and
  // then faded. Putting it on each shape would let overlaps show through.
  if (m.opacidad < 1) {
    s += "      <g";
    attr(s, "opacity", opacidad(m.opacidad));
    s.append(">\n").append(contenido).append("      </g>\n");
  } else {
    s += contenido;
  }
  return s + "    </pattern>\n";
}

// Writes one shape: first the definitions it refers to, then its path element. The ids written to
// the definitions and the url references below are built from the same prefix and number, so a
// change to one must be made to the other.
void camino(const morvex_core::ParamsVector& v, std::uint64_t nivel, std::string& defs, std::string& cuerpo,
            std::uint64_t& contador) {
  // The number is taken before any pattern is descended into, so nested shapes get later ones: a
  // shape numbered 0 whose pattern holds two plain shapes leaves 1 and 2 to them, and its next
  // sibling gets 3. A number is used up even when the shape needs no definition.
  const std::uint64_t n = contador++;
  const std::string num = std::to_string(n);
  // Gradients are written before patterns, so a shape without patterns is written as before.
  if (v.gradiente && !v.motivo) defs += degradado(*v.gradiente, "g" + num);
  // Fill and stroke share the number and differ by prefix, g against gt and p against pt, so one
  // shape can have both. A gradient that a pattern overrides is not defined, since nothing would
  // refer to it.
  if (v.gradiente_trazo && !v.motivo_trazo) defs += degradado(*v.gradiente_trazo, "gt" + num);
  if (v.motivo) defs += motivo(*v.motivo, "p" + num, defs, contador);
  if (v.motivo_trazo) defs += motivo(*v.motivo_trazo, "pt" + num, defs, contador);
  cuerpo += sangria(nivel) + "<path";
  attr(cuerpo, "d", datos(v.comandos));
  // A pattern goes before a gradient and a gradient before the plain colour, the same precedence
  // the definitions above follow.
  if (v.motivo || v.gradiente || v.relleno) {
    pintura(cuerpo, "fill", v.motivo ? "p" + num : v.gradiente ? "g" + num : std::string(), v.relleno);
    if (v.regla == morvex_core::ReglaRelleno::ParImpar) attr(cuerpo, "fill-rule", "evenodd");
  } else {
    // SVG fills with black when the attribute is absent, so a shape without a fill has to say so.
    attr(cuerpo, "fill", "none");
  }
  // A stroke needs both a positive width and something to paint with. Stroke is off by default in
  // SVG, so nothing is written otherwise.
  if (v.ancho_trazo > 0 && (v.trazo || v.gradiente_trazo || v.motivo_trazo)) {
    pintura(cuerpo, "stroke", v.motivo_trazo ? "pt" + num : v.gradiente_trazo ? "gt" + num : std::string(), v.trazo);
    attr(cuerpo, "stroke-width", fmt_f(v.ancho_trazo));
    // Only what differs from SVG's own defaults (butt, miter, solid), so a plain stroke is
    // written exactly as before and a styled one is not exported solid and square.
    if (v.estilo) estilo(*v.estilo, cuerpo);
  }
  cuerpo += "/>\n";
}

// The blend modes SVG has (mix-blend-mode), by the editor's name; none for Normal and for the
// modes SVG has no form for, which are written as normal.
const char* mezcla_css(morvex_core::ModoFusion m) {
  using M = morvex_core::ModoFusion;
  switch (m) {
    case M::Multiplicar: return "multiply";
    case M::Pantalla: return "screen";
    case M::Superponer: return "overlay";
    case M::Oscurecer: return "darken";
    case M::Aclarar: return "lighten";
    case M::SobreExpAclarado: return "color-dodge";
    case M::SubExpQuemado: return "color-burn";
    case M::LuzFuerte: return "hard-light";
    case M::LuzSuave: return "soft-light";
    case M::Diferencia: return "difference";
    case M::Exclusion: return "exclusion";
    case M::HslTono: return "hue";
    case M::HslSaturacion: return "saturation";
    case M::HslColor: return "color";
    case M::HslLuminosidad: return "luminosity";
    // emitir takes null as no style to write, and mezcla_dentro as a group that does not blend.
    default: return nullptr;
  }
}

// The raw filter sources one after another: each from "<filter" through the next "</filter>".
std::vector<std::string_view> fuentes(std::string_view texto) {
  constexpr std::string_view kAbre = "<filter", kCierra = "</filter>";
  std::vector<std::string_view> out;
  std::size_t desde = 0;
  for (;;) {
    const std::size_t i = texto.find(kAbre, desde);
    if (i == std::string_view::npos) break;
    // The search for the closing tag starts behind the opening one, and an opening without a close
    // ends the scan: what was found before it is still returned.
    const std::size_t j = texto.find(kCierra, i + kAbre.size());
    if (j == std::string_view::npos) break;
    // The pieces are views into `texto`, not copies, so the text has to outlive the returned
    // vector.
    out.push_back(texto.substr(i, j + kCierra.size() - i));
    // Continuing behind the closing tag keeps the pieces from overlapping and moves the scan
    // forward on every turn.
    desde = j + kCierra.size();
  }
  return out;
}

// The source with its own identifier replaced by f{n}, double-quoted.
std::string renumerada(std::string_view fuente, std::uint64_t n) {
  // Works on a copy, which is returned unchanged when the source has no identifier.
  std::string s(fuente);
  const auto id = id_de_filtro(fuente);
  if (!id) return s;
  const std::string nuevo = "id=\"f" + std::to_string(n) + "\"";
  // The identifier may stand in either kind of quotes, so both are tried, and only the first match
  // is replaced: with n = 7, id='blur' becomes id="f7".
  for (char q : {'"', '\''}) {
    const std::string viejo = std::string("id=") + q + std::string(*id) + q;
    if (const std::size_t i = s.find(viejo); i != std::string::npos) return s.replace(i, viejo.size(), nuevo);
  }
  return s;
}

// Whether the filter text can go into the document: the emitter writes names unescaped and a
// raw source is cut from the file's plain text (comments included), so either may not be
// well-formed, and one such text would make the whole exported file unreadable.
bool legible(std::string_view filtro) {
  // The fragment is wrapped in a minimal document with a root and the SVG namespace, because a
  // filter element alone is not something the parser takes as a document. Only whether parsing
  // succeeds matters; the result is dropped.
  std::string doc = R"(<svg xmlns="http://www.w3.org/2000/svg" width="1" height="1"><defs>)";
  doc.append(filtro).append("</defs></svg>");
  return platform::svg::parse({reinterpret_cast<const std::uint8_t*>(doc.data()), doc.size()}).has_value();
}

// Writes a child under a stack of filters. It first defines the filters and collects their numbers
// in `ids`, then opens one group per number, writes the child innermost and closes the groups. The
// first id is the outermost group, so with ids 4 and 5 filter 5 is applied to the child first and
// 4 to its result. With no usable filter the child is written bare at `nivel`.
void efecto(const NodoSvg::Efecto& e, std::uint32_t nivel, std::uint32_t ancho, std::uint32_t alto, std::string& defs,
            std::string& cuerpo, std::uint64_t& contador) {
  std::vector<std::uint64_t> ids;
  for (const auto& op : e.efectos) {
    // Taken before it is known whether a filter results. A skipped one leaves a gap in the
    // numbering, which does no harm because references use the collected numbers, not positions.
    const std::uint64_t n = contador++;
    // An adjustment with no SVG form gets no wrapper: a reference to a missing filter would
    // hide the content.
    const std::string f = filtro_svg(op, n, ancho, alto);
    if (f.empty()) continue;
    defs += f;
    ids.push_back(n);
  }
  // A filter text that is not well-formed is left out with its wrapper, as above.
  auto definir = [&](std::uint64_t n, const std::string& texto) {
    // Returning before the push is what drops the wrapper too: groups are opened only for numbers
    // in `ids`.
    if (!legible(texto)) return;
    defs += "    " + texto + "\n";
    ids.push_back(n);
  };
  if (e.filtro) {
    const std::uint64_t n = contador++;
    // This filter is mapped by the transform before it is written, so its group needs no transform
    // of its own, unlike the source texts below.
    const auto mapeado = e.filtro->transformado(e.transform);
    definir(n, foreign_svg_filtros::emisor::emitir_filtro(mapeado, "f" + std::to_string(n)));
  }
  // Marks the border in `ids`: the entries before it work in canvas coordinates, those from here
  // on come from source texts.
  const std::size_t nativos = ids.size();
  if (e.fuentes_crudas) {
    for (std::string_view fuente : fuentes(*e.fuentes_crudas)) {
      const std::uint64_t n = contador++;
      definir(n, renumerada(fuente, n));
    }
  }
  // A source text is in the group's own user space, where the file applied it: under a map that
  // is not the identity, the source filters apply on a group carrying that map around the
  // content carried back to it (the content is written in canvas coordinates).
  constexpr std::array<float, 6> kIdentidad{1, 0, 0, 1, 0, 0};
  const auto& t = e.transform;
  // Computed in double, since the difference of two close products would lose too many digits in
  // float.
  const double det = double(t[0]) * t[3] - double(t[1]) * t[2];
  // A map with a zero or non-finite determinant has no inverse to carry the content back with, so
  // the source filters are then applied directly, without the map.
  const bool en_su_espacio = ids.size() > nativos && t != kIdentidad && std::isfinite(det) && det != 0;
  std::uint32_t n = nivel;
  for (std::size_t k = 0; k < ids.size(); ++k) {
    cuerpo += sangria(n++) + "<g";
    // Only the first source group carries the map; the other source groups are nested inside it
    // and inherit it. The native groups lie outside and stay in canvas coordinates.
    if (en_su_espacio && k == nativos) attr(cuerpo, "transform", matriz(t));
    attr(cuerpo, "filter", "url(#f" + std::to_string(ids[k]) + ")");
    cuerpo += ">\n";
  }
  if (en_su_espacio) {
    // The inverse of the map, so that both together leave the content where it was. For {2, 0, 0,
    // 2, 10, 20} the determinant is 4 and this gives {0.5, 0, 0, 0.5, -5, -10}: x = 7 goes to 2
    // and back to 2 · 2 + 10 - 7 + 7 - 7 = 7.
    const std::array<float, 6> inversa{float(t[3] / det), float(-t[1] / det), float(-t[2] / det), float(t[0] / det),
                                       float((double(t[2]) * t[5] - double(t[3]) * t[4]) / det),
                                       float((double(t[1]) * t[4] - double(t[0]) * t[5]) / det)};
    cuerpo += sangria(n++) + "<g";
    attr(cuerpo, "transform", matriz(inversa));
    cuerpo += ">\n";
  }
  // The child pointer must not be null, as it is dereferenced to make a span of one node. By now
  // `n` has grown by one for each group opened, the inverse one included, so counting it back down
  // to `nivel` closes exactly those groups.
  emitir(std::span(&*e.hijo, 1), n, ancho, alto, defs, cuerpo, contador);
  while (n-- > nivel) cuerpo += sangria(n) + "</g>\n";
}

// Looks only at direct children that are groups. A blend further down is found when emitir reaches
// the group that holds it directly.
bool mezcla_dentro(std::span<const NodoSvg> hijos) {
  return std::any_of(hijos.begin(), hijos.end(), [](const NodoSvg& n) {
    const auto* g = std::get_if<NodoSvg::Grupo>(&n);
    return g && mezcla_css(g->modo);
  });
}

std::string base64(std::span<const std::uint8_t> b) {
  static constexpr char kAlfabeto[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string s;
  // Every started block of three bytes becomes four characters: 4 bytes need 8.
  s.reserve((b.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < b.size(); i += 3) {
    // Packs up to three bytes into 24 bits, the first one highest. Missing bytes at the end count
    // as zero, so the reads stay inside the span.
    const std::uint32_t v = std::uint32_t(b[i]) << 16 | (i + 1 < b.size() ? std::uint32_t(b[i + 1]) << 8 : 0) |
                            (i + 2 < b.size() ? b[i + 2] : 0);
    s += kAlfabeto[v >> 18 & 63];
    s += kAlfabeto[v >> 12 & 63];
    // The last two characters become padding when their bytes do not exist. The single byte 0x4D
    // gives the indices 19 and 16 and then two signs: "TQ==".
    s += i + 1 < b.size() ? kAlfabeto[v >> 6 & 63] : '=';
    s += i + 2 < b.size() ? kAlfabeto[v & 63] : '=';
  }
  return s;
}

// An image's pixels as an embedded PNG, placed by its map; nothing when it cannot be encoded.
void imagen(const NodoSvg::Imagen& im, std::uint32_t nivel, std::string& cuerpo) {
  // The buffer must hold exactly four bytes per pixel: 2 × 2 needs 16. The product starts from a
  // size_t, so it is not computed in 32 bits, where large sides would wrap.
  if (!im.rgba || im.ancho == 0 || im.alto == 0 || im.rgba->size() != std::size_t{im.ancho} * im.alto * 4) return;
  const auto png = platform::codecs::encode_png(*im.rgba, im.ancho, im.alto);
  if (!png) return;
  cuerpo += sangria(nivel) + "<image";
  attr(cuerpo, "width", std::to_string(im.ancho));
  attr(cuerpo, "height", std::to_string(im.alto));
  const auto& m = im.transform;
  constexpr std::array<float, 6> kIdentidad{1, 0, 0, 1, 0, 0};
  // The size above is in pixels and this map takes it to the canvas, scaling included. The
  // identity is left out because it changes nothing.
  if (m != kIdentidad)
    attr(cuerpo, "transform", "matrix(" + fmt_f(m[0]) + " " + fmt_f(m[1]) + " " + fmt_f(m[2]) + " " + fmt_f(m[3]) +
                                  " " + fmt_f(m[4]) + " " + fmt_f(m[5]) + ")");
  // Has the pixels fill the given width and height exactly, with no fitting that keeps
  // proportions.
  attr(cuerpo, "preserveAspectRatio", "none");
  // The xlink prefix is declared on the root element by exportar_svg_arbol; without that
  // declaration the document would not be well-formed.
  attr(cuerpo, "xlink:href", "data:image/png;base64," + base64(*png));
  cuerpo += "/>\n";
}

// The masks of a group as mask elements over the canvas (their content in canvas coordinates,
// read as luminance or as alpha), numbered m{n}.
std::vector<std::uint64_t> mascaras(std::span<const MascaraSvg> ms, std::uint32_t ancho, std::uint32_t alto,
                                    std::string& defs, std::uint64_t& contador) {
  // The returned numbers keep the order of the masks; emitir opens one group for each.
  std::vector<std::uint64_t> ids;
  for (const auto& m : ms) {
    const std::uint64_t n = contador++;
    std::string contenido;
    // The content goes to a string of its own, because writing it may append gradients, filters or
    // further masks to `defs`. The mask element is opened there only afterwards, so those
    // definitions never land in the middle of it.
    emitir(m.contenido, 3, ancho, alto, defs, contenido, contador);
    defs += "    <mask id=\"m" + std::to_string(n) + "\" maskUnits=\"userSpaceOnUse\" x=\"0\" y=\"0\"";
    attr(defs, "width", std::to_string(ancho));
    attr(defs, "height", std::to_string(alto));
    // Luminance is SVG's default reading, so only alpha has to be named.
    if (m.lectura == MascaraSvg::Lectura::Alfa) attr(defs, "mask-type", "alpha");
    defs.append(">\n").append(contenido).append("    </mask>\n");
    ids.push_back(n);
  }
  return ids;
}

// One filter element over the whole canvas.
std::string elemento_filtro(std::uint64_t n, std::uint32_t ancho, std::uint32_t alto, std::string_view primitiva) {
  // The region is given as the whole canvas because SVG's default is the element's bounding box
  // plus a tenth on each side, which would cut off a wide blur.
  std::string s = "    <filter id=\"f" + std::to_string(n) + "\" filterUnits=\"userSpaceOnUse\" x=\"0\" y=\"0\"";
  attr(s, "width", std::to_string(ancho));
  attr(s, "height", std::to_string(alto));
  return s.append(">\n      ").append(primitiva).append("\n    </filter>\n");
}

// feComponentTransfer works on straight colour, as the adjustments do.
std::string transferencia(std::string_view funciones) {
  // The colour space has to be named, since SVG filters work in linear RGB by default.
  return std::string(R"(<feComponentTransfer color-interpolation-filters="sRGB">)")
      .append(funciones)
      .append("</feComponentTransfer>");
}
// One channel's function: output = slope × input + intercept, with `canal` completing the element
// name, as in feFuncR.
std::string lineal(std::string_view canal, float pendiente, float intercepto) {
  return "<feFunc" + std::string(canal) + R"( type="linear" slope=")" + fmt_f(pendiente) + R"(" intercept=")" +
         fmt_f(intercepto) + R"("/>)";
}
// Calls the given function once for each colour channel. Alpha gets no function, which SVG takes
// as the identity, so coverage is untouched.
std::string en_rgb(auto funcion) { return transferencia(funcion("R") + funcion("G") + funcion("B")); }

}  // namespace

std::string fmt_f(float v) {
  // An infinity minus itself is NaN, so infinities and NaN fail this test and go on to the decimal
  // form. Negative zero passes and comes out as "0".
  if (v - std::trunc(v) == 0) return std::to_string(platform::numeric::sat_i64(v));
  std::string s = platform::numeric::fijo(v, 4);
  if (s.find('.') == std::string::npos) return s;  // "inf", "-inf", "NaN"
  while (s.back() == '0') s.pop_back();
  // The point stops the zero trimming above, so zeros of the whole part survive: "100.0000"
  // becomes "100." and then "100", not "1".
  if (s.back() == '.') s.pop_back();
  return s;
}

// Keeps the order of the stops, which matters in SVG. Opacity is a separate attribute because the
// colour is written without its alpha.
std::string stops_svg(std::span<const morvex_core::Parada> paradas) {
  std::string s;
  for (const auto& p : paradas) {
    s += "      <stop";
    attr(s, "offset", fmt_f(p.offset));
    attr(s, "stop-color", hex(p.color));
    if (p.color[3] != 255) attr(s, "stop-opacity", alfa(p.color[3]));
    s += "/>\n";
  }
  return s;
}

// Turns one adjustment into a complete filter element named f{n}, or into an empty string when SVG
// has no form for it; efecto tests for that before adding a wrapper.
std::string filtro_svg(const OpLocal& op, std::uint64_t n, std::uint32_t ancho, std::uint32_t alto) {
  const std::string primitiva = std::visit(
      overloaded{
          // The blur adjustment works on sRGB values, as a peer then does.
          [](const OpLocal::Blur& b) {
            // The standard deviation is half the adjustment's value: 10 gives stdDeviation="5".
            return R"(<feGaussianBlur stdDeviation=")" + fmt_f(b.valor * 0.5f) + R"(" color-interpolation-filters="sRGB"/>)";
          },
          [](const OpLocal::Saturacion& s) {
            return R"(<feColorMatrix type="saturate" values=")" + fmt_f(s.valor) +
                   R"(" color-interpolation-filters="sRGB"/>)";
          },
          [](const OpLocal::Tonalidad& t) {
            return R"(<feColorMatrix type="hueRotate" values=")" + fmt_f(t.valor) +
                   R"(" color-interpolation-filters="sRGB"/>)";
          },
          [](const OpLocal::Invertir&) {
            // Slope -1 and intercept 1 give 1 - c: 0.2 becomes 0.8.
            return en_rgb([](std::string_view c) { return lineal(c, -1, 1); });
          },
          [](const OpLocal::Brillo& b) {
            // Brightness is added to each channel and does not scale it: 0.1 moves 0.5 to 0.6.
            return en_rgb([&](std::string_view c) { return lineal(c, 1, b.valor); });
          },
          [](const OpLocal::Contraste& k) {
            // The intercept keeps mid grey fixed: with a value of 2 it is -0.5, so 0.5 stays 0.5
            // while 0.75 goes to 1 and 0.25 to 0.
            return en_rgb([&](std::string_view c) { return lineal(c, k.valor, 0.5f - 0.5f * k.valor); });
          },
          [](const OpLocal::Opacidad& o) { return transferencia(lineal("A", o.valor, 0)); },
          [](const auto&) { return std::string(); },
      },
      op);
  // The catch-all case above returns an empty string, and it must not be wrapped: a filter element
  // without a primitive would make the content vanish.
  if (primitiva.empty()) return {};
  return elemento_filtro(n, ancho, alto, primitiva);
}

void emitir(std::span<const NodoSvg> nodos, std::uint32_t nivel, std::uint32_t ancho, std::uint32_t alto,
            std::string& defs, std::string& cuerpo, std::uint64_t& contador) {
  // Nodes are written in list order, which is also SVG's painting order: later ones lie on top.
  for (const auto& nodo : nodos) {
    std::visit(overloaded{
                   [&](const NodoSvg::Path& p) { camino(p.params, nivel, defs, cuerpo, contador); },
                   [&](const NodoSvg::Grupo& g) {
                     cuerpo += sangria(nivel) + "<g";
                     if (g.nombre) attr(cuerpo, "id", escapar(*g.nombre));
                     // An opacity within 0.0001 of 1 counts as opaque and is left out.
                     if (std::fabs(g.opacidad - 1.0f) > 0.0001f) attr(cuerpo, "opacity", opacidad(g.opacidad));
                     std::string estilo;
                     if (const char* m = mezcla_css(g.modo)) estilo = std::string("mix-blend-mode:") + m;
                     // The editor's groups are isolated: children that blend meet the group's
                     // own backdrop, never what lies under it.
                     if (mezcla_dentro(g.hijos)) estilo += estilo.empty() ? "isolation:isolate" : ";isolation:isolate";
                     // Blend and isolation share one style attribute, since XML does not allow an
                     // attribute twice: "mix-blend-mode:multiply;isolation:isolate".
                     if (!estilo.empty()) attr(cuerpo, "style", estilo);
                     cuerpo += ">\n";
                     // Writes to `defs` only, so it can run while this group is already open in
                     // the body.
                     const std::vector<std::uint64_t> ids = mascaras(g.mascaras, ancho, alto, defs, contador);
                     for (std::size_t k = 0; k < ids.size(); ++k)
                       cuerpo += sangria(nivel + 1 + k) + "<g mask=\"url(#m" + std::to_string(ids[k]) + ")\">\n";
                     // Each mask has a group of its own, nested so that they all act on the
                     // children. At level 1 with two masks the mask groups stand at 2 and 3 and
                     // the children at 4; the loop below closes them from the inside out.
                     emitir(g.hijos, nivel + 1 + std::uint32_t(ids.size()), ancho, alto, defs, cuerpo, contador);
                     for (std::size_t k = ids.size(); k-- > 0;) cuerpo += sangria(nivel + 1 + k) + "</g>\n";
                     cuerpo += sangria(nivel) + "</g>\n";
                   },
                   [&](const NodoSvg::Efecto& e) { efecto(e, nivel, ancho, alto, defs, cuerpo, contador); },
                   [&](const NodoSvg::Imagen& im) { imagen(im, nivel, cuerpo); },
               },
               nodo);
  }
}

// The single counter starts here and is passed by reference through the whole walk, which makes
// ids unique within one document and equal for equal input.
std::string exportar_svg_arbol(std::span<const NodoSvg> nodos, std::uint32_t ancho, std::uint32_t alto) {
  std::string defs, cuerpo;
  std::uint64_t contador = 0;
  emitir(nodos, 1, ancho, alto, defs, cuerpo, contador);
  const std::string w = std::to_string(ancho), h = std::to_string(alto);
  std::string s = R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width=")" + w +
                  R"(" height=")" + h + R"(" viewBox="0 0 )" + w + " " + h + "\">\n";
  // The definitions can be placed first only because the walk has already finished. The element is
  // left out when nothing needed one.
  if (!defs.empty()) s.append("  <defs>\n").append(defs).append("  </defs>\n");
  return s.append(cuerpo).append("</svg>\n");
}

// Wraps a copy of each shape in a path node and uses the tree writer, so flat and nested documents
// share one path. Without patterns, shape i gets number i.
std::string exportar_svg(std::span<const morvex_core::ParamsVector> formas, std::uint32_t ancho, std::uint32_t alto) {
  std::vector<NodoSvg> nodos;
  nodos.reserve(formas.size());
  for (const auto& f : formas) nodos.emplace_back(NodoSvg::Path{f});
  return exportar_svg_arbol(nodos, ancho, alto);
}

}  // namespace foreign_svg
