#include "foreign_svg_filtros/emisor.hpp"

#include <array>
#include <cmath>
#include <span>
#include <variant>

#include "emisor_interno.hpp"

#include "platform/numeric.hpp"

namespace foreign_svg_filtros::emisor {

namespace {

namespace fm = morvex_core::filtro;
using Clase = fm::Clase;

template <class... F>
struct Visitante : F... {
  using F::operator()...;
};

// By the model's case order.
constexpr std::array<std::string_view, 16> kMezcla = {
    "normal",     "multiply",   "screen",     "overlay",    "darken",     "lighten",
    "color-dodge", "color-burn", "hard-light", "soft-light", "difference", "exclusion",
    "hue",        "saturation", "color",      "luminosity",
};
constexpr std::array<std::string_view, 3> kBorde = {"none", "duplicate", "wrap"};
constexpr std::array<std::string_view, 4> kCanal = {"R", "G", "B", "A"};

template <std::size_t N, class E>
std::string_view palabra(const std::array<std::string_view, N>& tabla, E v) {
  const auto i = static_cast<std::size_t>(v);
  return i < N ? tabla[i] : tabla[0];
}

// Text is appended to one growing string; each helper writes one attribute or one element.
class Texto {
 public:
  Texto& operator<<(std::string_view s) {
    t_.append(s);
    return *this;
  }
  Texto& attr(std::string_view nombre, std::string_view valor) {
    t_.append(" ").append(nombre).append("=\"").append(valor).append("\"");
    return *this;
  }
  Texto& num(std::string_view nombre, float v) { return attr(nombre, numero(v)); }
  Texto& par(std::string_view nombre, float a, float b) { return attr(nombre, numero(a) + " " + numero(b)); }
  Texto& entero(std::string_view nombre, long long v) { return attr(nombre, std::to_string(v)); }
  Texto& lista(std::string_view nombre, std::span<const float> vs) {
    std::string s;
    for (std::size_t i = 0; i < vs.size(); ++i) {
      if (i) s += ' ';
      s += numero(vs[i]);
    }
    return attr(nombre, s);
  }
  Texto& in(const fm::Entrada& e) { return attr("in", entrada(e)); }
  Texto& in2(const fm::Entrada& e) { return attr("in2", entrada(e)); }
  Texto& color(std::string_view nombre, const morvex_core::Color& c) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string s = "#";
    for (int i = 0; i < 3; ++i) {
      s += kHex[c[i] >> 4];
      s += kHex[c[i] & 15];
    }
    return attr(nombre, s);
  }
  Texto& opacidad(std::string_view nombre, std::uint8_t alfa) { return num(nombre, float(alfa) / 255.0f); }
  std::string fin() && { return std::move(t_); }
  // Whether every number written so far was finite (the parser reads no "inf" or "NaN").
  bool finito() const { return finito_; }

 private:
  std::string numero(float v) {
    finito_ = finito_ && std::isfinite(v);
    return n(v);
  }
  std::string t_;
  bool finito_ = true;
};

void comunes(Texto& t, const fm::Primitiva& p) {
  if (p.subregion) {
    t.num("x", p.subregion->x).num("y", p.subregion->y);
    t.num("width", p.subregion->ancho).num("height", p.subregion->alto);
  }
  if (!p.resultado.empty()) t.attr("result", p.resultado);
  t.attr("color-interpolation-filters", p.lineal ? "linearRGB" : "sRGB");
}

void funcion(Texto& t, std::string_view f, const fm::Transferencia& tr) {
  t << "<" << f;
  std::visit(Visitante{
                 [&](const fm::Transferencia::Identidad&) { t.attr("type", "identity"); },
                 [&](const fm::Transferencia::Tabla& v) { t.attr("type", "table").lista("tableValues", v.valores); },
                 [&](const fm::Transferencia::Discreta& v) {
                   t.attr("type", "discrete").lista("tableValues", v.valores);
                 },
                 [&](const fm::Transferencia::Lineal& v) {
                   t.attr("type", "linear").num("slope", v.pendiente).num("intercept", v.intercepto);
                 },
                 [&](const fm::Transferencia::Gamma& v) {
                   t.attr("type", "gamma").num("amplitude", v.amplitud).num("exponent", v.exponente);
                   t.num("offset", v.desplazamiento);
                 },
             },
             tr);
  t << "/>";
}

std::string base64(std::span<const std::uint8_t> b) {
  static constexpr char kAlfabeto[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string s;
  s.reserve((b.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < b.size(); i += 3) {
    const std::uint32_t v = std::uint32_t{b[i]} << 16 | (i + 1 < b.size() ? std::uint32_t{b[i + 1]} << 8 : 0) |
                            (i + 2 < b.size() ? b[i + 2] : 0);
    s += kAlfabeto[v >> 18];
    s += kAlfabeto[(v >> 12) & 63];
    s += i + 1 < b.size() ? kAlfabeto[(v >> 6) & 63] : '=';
    s += i + 2 < b.size() ? kAlfabeto[v & 63] : '=';
  }
  return s;
}

}  // namespace

std::string n(float v) {
  std::string s = platform::numeric::fijo(static_cast<double>(v), 6);
  // "inf", "-inf" and "NaN" have no point and pass unchanged.
  if (s.find('.') == std::string::npos) return s;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  if (s.empty() || s == "-") return "0";
  return s;
}

std::string entrada(const fm::Entrada& e) {
  return std::visit(Visitante{
                        [](const fm::Entrada::FuenteGrafica&) { return std::string("SourceGraphic"); },
                        [](const fm::Entrada::FuenteAlfa&) { return std::string("SourceAlpha"); },
                        [](const fm::Entrada::Resultado& r) { return r.nombre; },
                    },
                    e);
}

namespace {

void escribir_luz(Texto& t, const fm::Luz& luz) {
  std::visit(Visitante{
                 [&](const fm::Luz::Lejana& l) {
                   t << "<feDistantLight";
                   t.num("azimuth", l.azimut).num("elevation", l.elevacion);
                 },
                 [&](const fm::Luz::Punto& l) {
                   t << "<fePointLight";
                   t.num("x", l.x).num("y", l.y).num("z", l.z);
                 },
                 [&](const fm::Luz::Foco& l) {
                   t << "<feSpotLight";
                   t.num("x", l.x).num("y", l.y).num("z", l.z);
                   t.num("pointsAtX", l.apunta_x).num("pointsAtY", l.apunta_y).num("pointsAtZ", l.apunta_z);
                   t.num("specularExponent", l.exponente_especular);
                   if (l.angulo_limite) t.num("limitingConeAngle", *l.angulo_limite);
                 },
             },
             luz);
  t << "/>";
}

void escribir_primitiva(Texto& t, const fm::Primitiva& p) {
  // The common attributes always follow the inputs.
  const auto com = [&] { comunes(t, p); };
  std::visit(
      Visitante{
          [&](const Clase::Desenfoque& c) {
            t << "<feGaussianBlur";
            t.in(c.entrada);
            com();
            t.par("stdDeviation", c.desviacion_x, c.desviacion_y) << "/>";
          },
          [&](const Clase::Correr& c) {
            t << "<feOffset";
            t.in(c.entrada);
            com();
            t.num("dx", c.dx).num("dy", c.dy) << "/>";
          },
          [&](const Clase::Inundar& c) {
            t << "<feFlood";
            com();
            t.color("flood-color", c.color).opacidad("flood-opacity", c.color[3]) << "/>";
          },
          [&](const Clase::Embaldosar& c) {
            t << "<feTile";
            t.in(c.entrada);
            com();
            t << "/>";
          },
          [&](const Clase::Apilar& c) {
            t << "<feMerge";
            com();
            t << ">";
            for (const auto& e : c.entradas) {
              t << "<feMergeNode";
              t.in(e) << "/>";
            }
            t << "</feMerge>";
          },
          [&](const Clase::Mezclar& c) {
            t << "<feBlend";
            t.in(c.entrada).in2(c.entrada2);
            com();
            t.attr("mode", palabra(kMezcla, c.modo)) << "/>";
          },
          [&](const Clase::Componer& c) {
            t << "<feComposite";
            t.in(c.entrada).in2(c.entrada2);
            com();
            std::visit(Visitante{
                           [&](const fm::Composicion::Aritmetica& k) {
                             t.attr("operator", "arithmetic").num("k1", k.k1).num("k2", k.k2);
                             t.num("k3", k.k3).num("k4", k.k4);
                           },
                           [&](const fm::Composicion::Sobre&) { t.attr("operator", "over"); },
                           [&](const fm::Composicion::Dentro&) { t.attr("operator", "in"); },
                           [&](const fm::Composicion::Fuera&) { t.attr("operator", "out"); },
                           [&](const fm::Composicion::Encima&) { t.attr("operator", "atop"); },
                           [&](const fm::Composicion::Xor&) { t.attr("operator", "xor"); },
                       },
                       c.operador);
            t << "/>";
          },
          [&](const Clase::Matriz& c) {
            t << "<feColorMatrix";
            t.in(c.entrada);
            com();
            std::visit(Visitante{
                           [&](const fm::MatrizColor::Valores& v) {
                             t.attr("type", "matrix").lista("values", v.valores);
                           },
                           [&](const fm::MatrizColor::Saturar& v) { t.attr("type", "saturate").num("values", v.valor); },
                           [&](const fm::MatrizColor::RotarTono& v) {
                             t.attr("type", "hueRotate").num("values", v.grados);
                           },
                           [&](const fm::MatrizColor::LuminanciaAAlfa&) { t.attr("type", "luminanceToAlpha"); },
                       },
                       c.matriz);
            t << "/>";
          },
          [&](const Clase::Transferir& c) {
            t << "<feComponentTransfer";
            t.in(c.entrada);
            com();
            t << ">";
            funcion(t, "feFuncR", c.r);
            funcion(t, "feFuncG", c.g);
            funcion(t, "feFuncB", c.b);
            funcion(t, "feFuncA", c.a);
            t << "</feComponentTransfer>";
          },
          [&](const Clase::Morfologia& c) {
            t << "<feMorphology";
            t.in(c.entrada);
            com();
            t.attr("operator", c.dilatar ? "dilate" : "erode").par("radius", c.radio_x, c.radio_y) << "/>";
          },
          [&](const Clase::Convolucion& c) {
            t << "<feConvolveMatrix";
            t.in(c.entrada);
            com();
            t.attr("order", std::to_string(c.orden_x) + " " + std::to_string(c.orden_y));
            t.lista("kernelMatrix", c.nucleo).num("divisor", c.divisor).num("bias", c.sesgo);
            t.entero("targetX", c.objetivo_x).entero("targetY", c.objetivo_y);
            t.attr("edgeMode", palabra(kBorde, c.borde)).attr("preserveAlpha", c.preservar_alfa ? "true" : "false");
            t << "/>";
          },
          [&](const Clase::Desplazar& c) {
            t << "<feDisplacementMap";
            t.in(c.entrada).in2(c.entrada2);
            com();
            t.num("scale", c.escala);
            t.attr("xChannelSelector", palabra(kCanal, c.canal_x)).attr("yChannelSelector", palabra(kCanal, c.canal_y));
            t << "/>";
          },
          [&](const Clase::Ruido& c) {
            t << "<feTurbulence";
            com();
            t.par("baseFrequency", c.frecuencia_x, c.frecuencia_y).entero("numOctaves", c.octavas);
            t.entero("seed", c.semilla).attr("stitchTiles", c.unir_bordes ? "stitch" : "noStitch");
            t.attr("type", c.fractal ? "fractalNoise" : "turbulence") << "/>";
          },
          [&](const Clase::LuzDifusa& c) {
            t << "<feDiffuseLighting";
            t.in(c.entrada);
            com();
            t.num("surfaceScale", c.escala_superficie).num("diffuseConstant", c.constante_difusa);
            t.color("lighting-color", c.color) << ">";
            escribir_luz(t, c.luz);
            t << "</feDiffuseLighting>";
          },
          [&](const Clase::LuzEspecular& c) {
            t << "<feSpecularLighting";
            t.in(c.entrada);
            com();
            t.num("surfaceScale", c.escala_superficie).num("specularConstant", c.constante_especular);
            t.num("specularExponent", c.exponente_especular);
            t.color("lighting-color", c.color) << ">";
            escribir_luz(t, c.luz);
            t << "</feSpecularLighting>";
          },
          [&](const Clase::Sombra& c) {
            t << "<feDropShadow";
            t.in(c.entrada);
            com();
            t.num("dx", c.dx).num("dy", c.dy).par("stdDeviation", c.desviacion_x, c.desviacion_y);
            t.color("flood-color", c.color).opacidad("flood-opacity", c.color[3]) << "/>";
          },
          [&](const Clase::Imagen& c) {
            t << "<feImage";
            com();
            t.attr("preserveAspectRatio", "none").attr("href", "data:image/png;base64," + base64(c.png)) << "/>";
          },
      },
      p.clase);
}

void escribir_filtro(Texto& t, const fm::Filtro& filtro, std::string_view id) {
  t << "<filter";
  t.attr("id", id).attr("filterUnits", "userSpaceOnUse");
  t.num("x", filtro.region.x).num("y", filtro.region.y);
  t.num("width", filtro.region.ancho).num("height", filtro.region.alto) << ">";
  for (const auto& p : filtro.primitivas) escribir_primitiva(t, p);
  t << "</filter>";
}

}  // namespace

std::string emitir_filtro(const fm::Filtro& f, std::string_view id) {
  Texto t;
  escribir_filtro(t, f, id);
  return std::move(t).fin();
}

std::optional<std::string> emitir_filtro_finito(const fm::Filtro& f, std::string_view id) {
  Texto t;
  escribir_filtro(t, f, id);
  if (!t.finito()) return std::nullopt;
  return std::move(t).fin();
}

std::string emitir_primitiva(const fm::Primitiva& p) {
  Texto t;
  escribir_primitiva(t, p);
  return std::move(t).fin();
}

std::string emitir_luz(const fm::Luz& l) {
  Texto t;
  escribir_luz(t, l);
  return std::move(t).fin();
}

}  // namespace foreign_svg_filtros::emisor
