#include "foreign_svg_filtros/aplicar.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

#include "emisor_interno.hpp"
#include "platform/numeric.hpp"

namespace foreign_svg_filtros {

namespace {

namespace px = platform::pixmap;
namespace svg = platform::svg;
using platform::numeric::saturar;

constexpr std::int64_t kI32Max = std::numeric_limits<std::int32_t>::max();

// The identifier every filter emitted here carries.
constexpr std::string_view kId = "f";

bool espacio_xml(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The id of the first filter element of the text: its opening tag's first "id=", optional
// white space, then a quoted value that is not empty.
std::optional<std::string_view> identificador(std::string_view texto) {
  constexpr std::string_view kAbre = "<filter";
  const std::size_t abre = texto.find(kAbre);
  if (abre == std::string_view::npos) return std::nullopt;
  const std::string_view resto = texto.substr(abre + kAbre.size());
  const std::size_t fin = resto.find('>');
  if (fin == std::string_view::npos) return std::nullopt;
  const std::string_view attrs = resto.substr(0, fin);
  const std::size_t igual = attrs.find("id=");
  if (igual == std::string_view::npos) return std::nullopt;
  std::size_t i = igual + 3;
  while (i < attrs.size() && espacio_xml(attrs[i])) ++i;
  if (i >= attrs.size() || (attrs[i] != '"' && attrs[i] != '\'')) return std::nullopt;
  const std::size_t cierre = attrs.find(attrs[i], i + 1);
  if (cierre == std::string_view::npos || cierre == i + 1) return std::nullopt;
  return attrs.substr(i + 1, cierre - i - 1);
}

FiltroParseado buscar(const svg::Group& g) {
  for (const auto& hijo : g.children) {
    const auto* grupo = std::get_if<svg::Group>(&hijo);
    if (!grupo) continue;
    if (!grupo->filters.empty()) return grupo->filters.front();
    if (auto f = buscar(*grupo)) return f;
  }
  return nullptr;
}

// The transform followed by a translation.
Transform trasladado(Transform ts, double dx, double dy) {
  ts.e = static_cast<float>(double(ts.e) + dx);
  ts.f = static_cast<float>(double(ts.f) + dy);
  return ts;
}

struct Punto {
  double x, y;
};
Punto mapear(const std::array<double, 6>& m, double x, double y) {
  return {m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]};
}
std::array<double, 6> coeficientes(Transform t) { return {t.a, t.b, t.c, t.d, t.e, t.f}; }

std::optional<std::array<double, 6>> inversa(Transform t) {
  const auto [a, b, c, d, e, f] = coeficientes(t);
  const double det = a * d - b * c;
  if (det == 0 || !std::isfinite(det)) return std::nullopt;
  const std::array<double, 6> inv = {d / det, -b / det, -c / det, a / det, (c * f - d * e) / det, (b * e - a * f) / det};
  for (double v : inv)
    if (!std::isfinite(v)) return std::nullopt;
  return inv;
}

// Bounding box of the four corners of (x0, y0)–(x1, y1) mapped through m; NaN coordinates
// are left out (a box of only NaN stays NaN).
struct Caja {
  double x0 = NAN, y0 = NAN, x1 = NAN, y1 = NAN;
};
Caja caja_mapeada(const std::array<double, 6>& m, double x0, double y0, double x1, double y1) {
  Caja c;
  for (Punto p : {mapear(m, x0, y0), mapear(m, x1, y0), mapear(m, x0, y1), mapear(m, x1, y1)}) {
    // fmin/fmax keep the number when one side is NaN.
    c.x0 = std::fmin(c.x0, p.x);
    c.y0 = std::fmin(c.y0, p.y);
    c.x1 = std::fmax(c.x1, p.x);
    c.y1 = std::fmax(c.y1, p.y);
  }
  return c;
}

// The rows of src from (sx, sy), w × h pixels, copied to dst at (dx, dy). All inside.
void copiar(const px::Pixmap& src, std::uint32_t sx, std::uint32_t sy, std::uint32_t w, std::uint32_t h,
            px::Pixmap& dst, std::uint32_t dx, std::uint32_t dy) {
  for (std::uint32_t fila = 0; fila < h; ++fila) {
    const std::uint8_t* s = src.data().data() + (std::size_t(sy + fila) * src.width() + sx) * 4;
    std::uint8_t* d = dst.data().data() + (std::size_t(dy + fila) * dst.width() + dx) * 4;
    std::memcpy(d, s, std::size_t(w) * 4);
  }
}

}  // namespace

bool claro_da_claro(const morvex_core::filtro::Filtro& filtro) {
  using C = morvex_core::filtro::Clase;
  for (const auto& p : filtro.primitivas) {
    const bool queda = std::visit(
        [](const auto& c) {
          using T = std::decay_t<decltype(c)>;
          if constexpr (std::is_same_v<T, C::Desenfoque> || std::is_same_v<T, C::Correr> ||
                        std::is_same_v<T, C::Morfologia> || std::is_same_v<T, C::Sombra> ||
                        std::is_same_v<T, C::Apilar> || std::is_same_v<T, C::Mezclar>)
            return true;
          else if constexpr (std::is_same_v<T, C::Componer>) {
            const auto* a = std::get_if<morvex_core::filtro::Composicion::Aritmetica>(&c.operador);
            return !a || a->k4 <= 0.0f;
          } else
            return false;
        },
        static_cast<const C::variant&>(p.clase));
    if (!queda) return false;
  }
  return true;
}

std::uint64_t pasadas_por_pixel(const morvex_core::filtro::Filtro& filtro) {
  using C = morvex_core::filtro::Clase;
  static constexpr std::uint64_t kMax = std::uint64_t{1} << 40;
  std::uint64_t total = 0;
  for (const auto& p : filtro.primitivas) {
    const std::uint64_t pasadas = std::visit(
        [](const auto& k) -> std::uint64_t {
          using K = std::decay_t<decltype(k)>;
          if constexpr (std::is_same_v<K, C::Desenfoque>) return 1 + 6;
          else if constexpr (std::is_same_v<K, C::Sombra>) return 1 + 6 + 3;
          else if constexpr (std::is_same_v<K, C::Morfologia>) return 1 + 4;
          else if constexpr (std::is_same_v<K, C::Convolucion>)
            return 2 + std::min<std::uint64_t>(std::uint64_t{k.orden_x} * k.orden_y, kMax);
          else if constexpr (std::is_same_v<K, C::LuzDifusa> || std::is_same_v<K, C::LuzEspecular>) return 1 + 9;
          else if constexpr (std::is_same_v<K, C::Ruido>) return 1 + 24 * std::uint64_t{std::min(k.octavas, 30u)};
          else if constexpr (std::is_same_v<K, C::Apilar>) return 1 + std::min<std::uint64_t>(k.entradas.size(), kMax);
          else if constexpr (std::is_same_v<K, C::Mezclar> || std::is_same_v<K, C::Componer> ||
                             std::is_same_v<K, C::Desplazar>)
            return 3;
          else if constexpr (std::is_same_v<K, C::Inundar>) return 1;
          // Its text decoded, the PNG inflated, premultiplied and drawn.
          else if constexpr (std::is_same_v<K, C::Imagen>) return 1 + 4;
          else return 2;
        },
        static_cast<const C::variant&>(p.clase));
    total = std::min(kMax, total + pasadas);
  }
  return total;
}

FiltroParseado primer_filtro(const svg::Tree& documento) {
  if (!documento.root.filters.empty()) return documento.root.filters.front();
  return buscar(documento.root);
}

FiltroParseado parsear_fragmento(std::string_view texto, Rectangulo elemento, std::uint32_t ancho,
                                 std::uint32_t alto) {
  const auto id = identificador(texto);
  if (!id) return nullptr;
  if (!(elemento.ancho > 0) || !(elemento.alto > 0)) return nullptr;
  // The parser would read "inf" or "NaN" as absent and draw a default rectangle instead.
  if (!std::isfinite(elemento.x) || !std::isfinite(elemento.y) || !std::isfinite(elemento.ancho) ||
      !std::isfinite(elemento.alto))
    return nullptr;
  const auto num = [](float v) { return platform::numeric::texto(v); };
  std::string doc;
  doc.reserve(texto.size() + 256);
  doc.append(R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width=")")
      .append(std::to_string(ancho))
      .append(R"(" height=")")
      .append(std::to_string(alto))
      .append(R"("><defs>)")
      .append(texto)
      .append(R"(</defs><rect x=")")
      .append(num(elemento.x))
      .append(R"(" y=")")
      .append(num(elemento.y))
      .append(R"(" width=")")
      .append(num(elemento.ancho))
      .append(R"(" height=")")
      .append(num(elemento.alto))
      .append(R"(" fill="black" filter="url(#)")
      .append(*id)
      .append(R"lit()"/></svg>)lit");
  auto arbol = svg::parse({reinterpret_cast<const std::uint8_t*>(doc.data()), doc.size()});
  if (!arbol) return nullptr;
  return primer_filtro(*arbol);
}

bool en_capa(const svg::filter::Filter& filtro, Rectangulo recorte, Transform ts, px::Pixmap& pixmap) {
  const std::int32_t x0 = saturar<std::int32_t>(std::floor(recorte.x));
  const std::int32_t y0 = saturar<std::int32_t>(std::floor(recorte.y));
  const std::uint32_t w = std::max(saturar<std::uint32_t>(std::ceil(recorte.ancho)), 1u);
  const std::uint32_t h = std::max(saturar<std::uint32_t>(std::ceil(recorte.alto)), 1u);
  if (w > kI32Max || h > kI32Max || x0 + std::int64_t{w} > kI32Max || y0 + std::int64_t{h} > kI32Max) return false;
  // Every pixel outside the crop ends transparent, so a crop that misses the pixmap gives a
  // transparent pixmap whatever the filter does: no need to run it over a region that may be
  // far larger than the pixmap.
  if (x0 >= std::int64_t{pixmap.width()} || y0 >= std::int64_t{pixmap.height()} || x0 + std::int64_t{w} <= 0 ||
      y0 + std::int64_t{h} <= 0) {
    pixmap.clear();
    return true;
  }
  // A crop that is the whole pixmap would make the work pixmap an exact copy of it, drawn back
  // unchanged: the engine can work on the pixmap itself.
  if (x0 == 0 && y0 == 0 && w == pixmap.width() && h == pixmap.height()) {
    filtro::apply(filtro, ts, pixmap);
    return true;
  }
  auto trabajo = px::Pixmap::try_create(w, h);
  if (!trabajo) return false;
  // An offset beyond i32 puts the input wholly outside the work pixmap: nothing to copy.
  const std::int64_t ox = -std::int64_t{x0}, oy = -std::int64_t{y0};
  if (ox <= kI32Max && oy <= kI32Max) trabajo->draw_pixmap(std::int32_t(ox), std::int32_t(oy), pixmap);
  filtro::apply(filtro, trasladado(ts, double(ox), double(oy)), *trabajo);
  pixmap.clear();
  pixmap.draw_pixmap(x0, y0, *trabajo);
  return true;
}

void aplicar(const svg::filter::Filter& filtro, Transform ts, px::Pixmap& pixmap) { filtro::apply(filtro, ts, pixmap); }

bool aplicar_fragmento(std::string_view texto, Rectangulo elemento, Transform ts, px::Pixmap& pixmap) {
  const FiltroParseado f = parsear_fragmento(texto, elemento, pixmap.width(), pixmap.height());
  if (!f) return false;
  filtro::apply(*f, ts, pixmap);
  return true;
}

bool aplicar_fragmento_en_capa(std::string_view texto, Rectangulo elemento, Rectangulo recorte, Transform ts,
                               px::Pixmap& pixmap) {
  const FiltroParseado f = parsear_fragmento(texto, elemento, pixmap.width(), pixmap.height());
  return f && en_capa(*f, recorte, ts, pixmap);
}

bool aplicar_filtro(const morvex_core::filtro::Filtro& filtro, Rectangulo elemento, Rectangulo recorte, Transform ts,
                    px::Pixmap& pixmap) {
  const auto texto = emisor::emitir_filtro_finito(filtro, kId);
  return texto && aplicar_fragmento_en_capa(*texto, elemento, recorte, ts, pixmap);
}

bool aplicar_filtro_en_recorte(const morvex_core::filtro::Filtro& filtro, Rectangulo elemento, Rectangulo recorte,
                               Transform ts, std::int32_t x, std::int32_t y, px::Pixmap& pixmap) {
  const auto inv = inversa(ts);
  if (!inv) return false;
  const Transform motor = trasladado(ts, -double(x), -double(y));
  const double W = pixmap.width(), H = pixmap.height();
  const Caja vista = caja_mapeada(*inv, x, y, x + W, y + H);

  // The visible part of the crop, in user units; a NaN bound falls back to the crop's.
  const double cx0 = recorte.x, cy0 = recorte.y;
  const double cx1 = double(recorte.x) + recorte.ancho, cy1 = double(recorte.y) + recorte.alto;
  const double izq = std::isnan(vista.x0) ? cx0 : std::max(cx0, vista.x0);
  const double der = std::isnan(vista.x1) ? cx1 : std::min(cx1, vista.x1);
  const double arr = std::isnan(vista.y0) ? cy0 : std::max(cy0, vista.y0);
  const double aba = std::isnan(vista.y1) ? cy1 : std::min(cy1, vista.y1);
  if (der <= izq || aba <= arr) {
    pixmap.clear();
    return true;
  }

  morvex_core::filtro::Filtro visible;
  visible.region = {float(izq), float(arr), float(der - izq), float(aba - arr)};
  visible.primitivas = filtro.primitivas;
  const auto texto = emisor::emitir_filtro_finito(visible, kId);
  if (!texto) return false;
  const FiltroParseado f = parsear_fragmento(*texto, elemento, pixmap.width(), pixmap.height());
  if (!f) return false;

  const Caja c = caja_mapeada(coeficientes(ts), izq, arr, der, aba);
  const Rectangulo pixeles{float(c.x0 - x), float(c.y0 - y), float(c.x1 - c.x0), float(c.y1 - c.y0)};
  return en_capa(*f, pixeles, motor, pixmap);
}

bool aplicar_filtro_por_baldosa(const morvex_core::filtro::Filtro& filtro, Rectangulo elemento, Rectangulo recorte,
                                Transform ts, px::Pixmap& pixmap, std::uint32_t lado) {
  const auto margen = filtro.margen();
  if (!margen || lado == 0) return false;
  const std::int64_t mx = saturar<std::int32_t>(std::ceil(margen->first * ts.sx()));
  const std::int64_t my = saturar<std::int32_t>(std::ceil(margen->second * ts.sy()));
  const std::int64_t W = pixmap.width(), H = pixmap.height(), T = lado;
  auto salida = px::Pixmap::try_create(pixmap.width(), pixmap.height());
  if (!salida) return false;

  for (std::int64_t y0 = 0; y0 < H; y0 += T) {
    const std::int64_t y1 = std::min(H, y0 + T);
    const std::int64_t ty0 = std::max<std::int64_t>(y0 - my - 1, 0), ty1 = std::min(H, y1 + my + 1);
    for (std::int64_t x0 = 0; x0 < W; x0 += T) {
      const std::int64_t x1 = std::min(W, x0 + T);
      const std::int64_t tx0 = std::max<std::int64_t>(x0 - mx - 1, 0), tx1 = std::min(W, x1 + mx + 1);
      auto baldosa = px::Pixmap::try_create(std::uint32_t(tx1 - tx0), std::uint32_t(ty1 - ty0));
      if (!baldosa) return false;
      baldosa->draw_pixmap(std::int32_t(-tx0), std::int32_t(-ty0), pixmap);
      if (!aplicar_filtro_en_recorte(filtro, elemento, recorte, ts, std::int32_t(tx0), std::int32_t(ty0), *baldosa))
        return false;
      copiar(*baldosa, std::uint32_t(x0 - tx0), std::uint32_t(y0 - ty0), std::uint32_t(x1 - x0),
             std::uint32_t(y1 - y0), *salida, std::uint32_t(x0), std::uint32_t(y0));
    }
  }
  pixmap = std::move(*salida);
  return true;
}

}  // namespace foreign_svg_filtros
