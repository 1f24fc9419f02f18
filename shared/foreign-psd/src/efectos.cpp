#include "efectos.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "modos.hpp"
#include "platform/numeric.hpp"

namespace foreign_psd::efectos {

namespace {

namespace fl = morvex_core::filtro;
using platform::psd::Effect;

}  // namespace

std::string_view nombre(const Effect& e) {
  if (e.key == "DrSh") return "sombra paralela";
  if (e.key == "FrFX") return e.solid ? "trazo" : "trazo de degradado o motivo";
  if (e.key == "SoFi") return "superposición de colores";
  if (e.key == "GrFl") return "superposición de degradado";
  if (e.key == "IrSh") return "sombra interior";
  if (e.key == "OrGl") return "resplandor exterior";
  if (e.key == "IrGl") return "resplandor interior";
  if (e.key == "ebbl") return "bisel y relieve";
  if (e.key == "ChFX") return "satinado";
  if (e.key == "patternFill") return "superposición de motivo";
  return "efecto desconocido";
}

namespace {

fl::Primitiva prim(fl::Clase c, std::string resultado = {}) {
  fl::Primitiva p;
  p.resultado = std::move(resultado);
  p.clase = std::move(c);
  return p;
}
fl::Entrada res(std::string n) { return fl::Entrada::Resultado{std::move(n)}; }

morvex_core::Color color(const platform::psd::Rgb& c) {
  auto b = [](double v) { return platform::numeric::saturar<std::uint8_t>(std::round(std::clamp(v, 0.0, 255.0))); };
  return {b(c.r), b(c.g), b(c.b), 255};
}

// The layer's shape grown or shrunk by r pixels on every side. The engine's window is 2⌈r⌉
// wide, one pixel more on the right and below than on the left and above; a second pass of
// one pixel and a step back make it even.
void morfologia(fl::Filtro& f, bool dilatar, float r, const std::string& resultado) {
  f.primitivas.push_back(prim(fl::Clase::Morfologia{fl::Entrada::FuenteAlfa{}, dilatar, r, r}, resultado + " 1"));
  f.primitivas.push_back(prim(fl::Clase::Morfologia{res(resultado + " 1"), dilatar, 0.5f, 0.5f}, resultado + " 2"));
  f.primitivas.push_back(prim(fl::Clase::Correr{res(resultado + " 2"), -1, -1}, resultado));
}

// The last primitive keeps only what lies inside the layer's own pixels.
void dentro_de_la_capa(fl::Filtro& f) {
  f.primitivas.back().resultado = "sin recortar";
  f.primitivas.push_back(prim(fl::Clase::Componer{res("sin recortar"), fl::Entrada::FuenteAlfa{}, fl::Composicion::Dentro{}}));
}

}  // namespace

std::vector<Plan> planear(const platform::psd::Layer& capa, bool base, std::uint32_t ancho, std::uint32_t alto,
                          std::vector<std::string>* omitidos) {
  const fl::Rectangulo region{0, 0, static_cast<float>(ancho), static_cast<float>(alto)};
  // Above the layer, an effect that stays inside it clips to it where others do (no second
  // product at its edges), else is cut to it by its own filter.
  const bool recorta = capa.clipped || base;
  const bool recorta_filtro = !(base && !capa.clipped);
  std::vector<Plan> debajo, encima;
  auto omitir = [&](const Effect& e) {
    if (omitidos) omitidos->emplace_back(nombre(e));
  };
  for (const Effect& e : capa.effects) {
    const auto modo = modo_de_clave(e.blend_key);
    const bool dibujable = e.kind != Effect::Kind::Other && modo && (e.kind != Effect::Kind::Stroke || e.solid);
    if (!dibujable) {
      omitir(e);
      continue;
    }
    Plan p;
    p.nombre = std::string(nombre(e));
    p.modo = *modo;
    p.opacidad = static_cast<float>(e.opacity);
    fl::Filtro f{region, {}};
    switch (e.kind) {
      case Effect::Kind::DropShadow: {
        // The light comes from the angle; the shadow falls the other way. The size is spent
        // growing the shape (the spread) and blurring it, with the standard deviation Krita
        // gives Photoshop's sizes.
        const double th = e.angle * std::numbers::pi / 180.0;
        // The engine moves by whole pixels: the nearest.
        const float dx = static_cast<float>(std::round(-std::cos(th) * e.distance));
        const float dy = static_cast<float>(std::round(std::sin(th) * e.distance));
        const double crece = std::floor(e.size * e.spread), borroso = e.size - crece;
        fl::Entrada forma = fl::Entrada::FuenteAlfa{};
        if (crece > 0) {
          morfologia(f, true, static_cast<float>(crece), "crecida");
          forma = res("crecida");
        }
        if (borroso > 0) {
          const auto s = static_cast<float>(0.3 * borroso + 0.3);
          f.primitivas.push_back(prim(fl::Clase::Desenfoque{forma, s, s}, "borrosa"));
          forma = res("borrosa");
        }
        f.primitivas.push_back(prim(fl::Clase::Correr{forma, dx, dy}, "corrida"));
        f.primitivas.push_back(prim(fl::Clase::Inundar{color(e.color)}, "color"));
        f.primitivas.push_back(prim(fl::Clase::Componer{res("color"), res("corrida"), fl::Composicion::Dentro{}}));
        if (e.knocked_out) {
          f.primitivas.back().resultado = "sombra";
          f.primitivas.push_back(prim(fl::Clase::Componer{res("sombra"), fl::Entrada::FuenteAlfa{}, fl::Composicion::Fuera{}}));
        }
        p.lugar = Plan::Lugar::Debajo;
        p.clipping = capa.clipped;
        break;
      }
      case Effect::Kind::Stroke: {
        if (!(e.size > 0)) continue;
        const auto s = static_cast<float>(e.size);
        f.primitivas.push_back(prim(fl::Clase::Inundar{color(e.color)}, "color"));
        if (e.position == Effect::StrokePosition::Outside) {
          // Behind the layer: its edge pixels show the stroke through, not the backdrop.
          morfologia(f, true, s, "crecida");
          f.primitivas.push_back(prim(fl::Clase::Componer{res("color"), res("crecida"), fl::Composicion::Dentro{}}));
          p.lugar = Plan::Lugar::Debajo;
          p.clipping = capa.clipped;
        } else if (e.position == Effect::StrokePosition::Inside) {
          morfologia(f, false, s, "menguada");
          f.primitivas.push_back(prim(fl::Clase::Componer{res("color"), res("menguada"), fl::Composicion::Fuera{}}));
          if (recorta_filtro) dentro_de_la_capa(f);
          p.clipping = recorta;
        } else {
          morfologia(f, true, s / 2, "crecida");
          morfologia(f, false, s / 2, "menguada");
          f.primitivas.push_back(prim(fl::Clase::Componer{res("color"), res("crecida"), fl::Composicion::Dentro{}}, "anillo"));
          f.primitivas.push_back(prim(fl::Clase::Componer{res("anillo"), res("menguada"), fl::Composicion::Fuera{}}));
          p.clipping = capa.clipped;  // it reaches outside the layer
        }
        break;
      }
      case Effect::Kind::ColorOverlay:
        f.primitivas.push_back(prim(fl::Clase::Inundar{color(e.color)}));
        if (recorta_filtro) dentro_de_la_capa(f);
        else p.local = false;  // the flood is cut to the layer by the clipping
        p.clipping = recorta;
        break;
      case Effect::Kind::GradientOverlay:
        p.degradado = e.gradient;
        p.clipping = recorta;
        break;
      case Effect::Kind::Other:
        break;
    }
    if (!p.degradado) p.filtro = std::move(f);
    (p.lugar == Plan::Lugar::Debajo ? debajo : encima).push_back(std::move(p));
  }
  // Photoshop draws a stroke above the overlays and a drop shadow below an outside stroke.
  auto es_trazo = [](const Plan& p) { return p.nombre == "trazo"; };
  std::stable_partition(debajo.begin(), debajo.end(), [&](const Plan& p) { return !es_trazo(p); });
  std::stable_partition(encima.begin(), encima.end(), [&](const Plan& p) { return !es_trazo(p); });
  std::vector<Plan> out = std::move(debajo);
  std::move(encima.begin(), encima.end(), std::back_inserter(out));
  return out;
}

}  // namespace foreign_psd::efectos
