// Which of Photoshop's adjustments the editor's adjustment layers redo exactly, and with what
// settings. Exact means the same arithmetic: a setting the editor's operation has no term for
// (per-channel levels, an output range, a curve the editor would bend otherwise, saturation
// raised, brightness/contrast's newer curve) leaves the adjustment out, named in the report,
// rather than drawn near enough.
#include "ajustes.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace foreign_psd {

namespace {

namespace aj = platform::psd::adjustment;
using morvex_core::OpLocal;

constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kNombres = {{
    {"nvrt", "invertir"},
    {"levl", "niveles"},
    {"curv", "curvas"},
    {"hue2", "tono/saturación"},
    {"hue ", "tono/saturación"},
    {"brit", "brillo/contraste"},
    {"thrs", "umbral"},
    {"post", "posterizar"},
    {"expA", "exposición"},
    {"phfl", "filtro de fotografía"},
    {"grdm", "mapa de degradado"},
    {"selc", "corrección selectiva"},
    {"mixr", "mezclador de canales"},
    {"blnc", "equilibrio de color"},
    {"blwh", "blanco y negro"},
    {"vibA", "intensidad"},
    {"clrL", "consulta de colores"},
}};

std::string nombre_de(std::string_view clave) {
  for (const auto& [k, n] : kNombres)
    if (k == clave) return std::string(n);
  return std::string(clave);
}

bool niveles_identidad(const aj::LevelsRecord& r) {
  return r.in_black == 0 && r.in_white == 255 && r.out_black == 0 && r.out_white == 255 && r.gamma == 100;
}

// Levels of the composite alone (each colour channel's own record untouched), over the whole
// output range: the editor's levels are the same power of the same ramp.
std::optional<OpLocal> niveles(const aj::Levels& l) {
  if (l.records.empty()) return std::nullopt;
  for (std::size_t i = 1; i < l.records.size() && i <= 3; ++i)
    if (!niveles_identidad(l.records[i])) return std::nullopt;
  const aj::LevelsRecord& r = l.records[0];
  if (r.out_black != 0 || r.out_white != 255 || r.in_black >= r.in_white || r.in_white > 255) return std::nullopt;
  if (r.gamma < 10 || r.gamma > 999) return std::nullopt;
  return OpLocal::Niveles{static_cast<float>(r.in_black) / 255.0f, static_cast<float>(r.in_white) / 255.0f,
                          static_cast<float>(r.gamma) / 100.0f};
}

bool curva_identidad(const aj::Curve& c) {
  return std::all_of(c.points.begin(), c.points.end(), [](const aj::CurvePoint& p) { return p.input == p.output; });
}

// A composite curve of two points (a ramp between them, flat beyond): both curves are that
// straight line. Through more points Photoshop's spline and the editor's monotone curve part.
std::optional<OpLocal> curvas(const aj::Curves& cs) {
  const aj::Curve* compuesta = nullptr;
  for (const aj::Curve& c : cs.curves) {
    if (c.channel == 0) compuesta = &c;
    else if (c.channel <= 3 && !curva_identidad(c)) return std::nullopt;
  }
  if (!compuesta || curva_identidad(*compuesta)) return OpLocal::curvas_identidad();
  if (compuesta->points.size() != 2) return std::nullopt;
  OpLocal::Curvas out;
  for (const aj::CurvePoint& p : compuesta->points)
    out.puntos.push_back({static_cast<float>(p.input) / 255.0f, static_cast<float>(p.output) / 255.0f});
  if (out.puntos[0].x == out.puntos[1].x) return std::nullopt;
  return out;
}

// Hue turned alone keeps each colour's lightness and saturation, as the editor's hue does;
// saturation lowered alone moves each channel toward the colour's lightness by the same factor.
std::optional<OpLocal> tono(const aj::HueSaturation& h) {
  if (h.colorize || h.lightness != 0) return std::nullopt;
  for (const aj::HueRange& r : h.ranges)
    if (r.hue != 0 || r.saturation != 0 || r.lightness != 0) return std::nullopt;
  if (h.saturation == 0 && h.hue >= -180 && h.hue <= 180) return OpLocal::Tonalidad{static_cast<float>(h.hue)};
  if (h.hue == 0 && h.saturation < 0 && h.saturation >= -100)
    return OpLocal::Saturacion{1.0f + static_cast<float>(h.saturation) / 100.0f};
  return std::nullopt;
}

// The old arithmetic shifts every channel by the brightness; its contrast and the newer curve
// have no counterpart.
std::optional<OpLocal> brillo(const aj::BrightnessContrast& b) {
  if (b.contrast != 0 || (!b.legacy && b.brightness != 0)) return std::nullopt;
  if (b.brightness < -255 || b.brightness > 255) return std::nullopt;
  return OpLocal::Brillo{static_cast<float>(b.brightness) / 255.0f};
}

}  // namespace

AjustePsd traducir_ajuste(const platform::psd::Adjustment& a, std::string_view clave_fusion) {
  AjustePsd out{nombre_de(a.key), std::nullopt};
  if (clave_fusion != "norm" && clave_fusion != "pass") return out;
  struct V {
    std::optional<OpLocal> operator()(std::monostate) const { return std::nullopt; }
    std::optional<OpLocal> operator()(const aj::Invert&) const { return OpLocal::Invertir{}; }
    std::optional<OpLocal> operator()(const aj::Levels& l) const { return niveles(l); }
    std::optional<OpLocal> operator()(const aj::Curves& c) const { return curvas(c); }
    std::optional<OpLocal> operator()(const aj::HueSaturation& h) const { return tono(h); }
    std::optional<OpLocal> operator()(const aj::BrightnessContrast& b) const { return brillo(b); }
  };
  out.op = std::visit(V{}, a.settings);
  return out;
}

}  // namespace foreign_psd
