/*
 * Answers questions about tools, rail teeth, filter fields and sliders from constant tables
 * indexed by enumerator value. The accessors cast the enum to an index, check it against the table
 * size and give an empty or `Ninguno` answer past the end, so the sentinels need no rows. Filter
 * parameters take a second path: the active alternative of the primitive's variant picks a list of
 * fields, and `campo` maps a field to the address of the float inside that alternative. Row order
 * in the tables must follow the enumerators exactly.
 */
#include "herramientas.hpp"

#include <type_traits>
#include <variant>

#include "vandu_localize/vandu_localize.hpp"

namespace morvex::model {

namespace {

struct InfoHerramienta {
  std::string_view etiqueta;
  Diente diente;
};

// Row i belongs to the tool of value i, so rows move only together with the enumerators. A row
// missing at the end would still compile: the array zero-fills it, giving an empty label and tooth
// 0, `Lienzo`.
constexpr std::array<InfoHerramienta, kHerramientas> kInfoHerramientas{{
    {"mover", Diente::Lienzo},
    {"cuentagotas", Diente::Pintura},
    {"marco", Diente::Seleccion},
    {"balde", Diente::Pintura},
    {"pincel", Diente::Pintura},
    {"borrador", Diente::Pintura},
    {"degradé", Diente::Pintura},
    {"varita", Diente::Seleccion},
    {"lazo", Diente::Seleccion},
    {"lazo poligonal", Diente::Seleccion},
    {"texto", Diente::Formas},
    {"clonar", Diente::Pintura},
    {"sanar", Diente::Pintura},
    {"pluma", Diente::Formas},
}};

// A section's position in its list is also its bit in the accordion masks, so reordering or
// inserting ids changes what an existing mask means. The masks have 16 bits, which limits a list
// to 16 sections.
constexpr std::string_view kSecLienzo[] = {"morvex-tool", "morvex-document", "morvex-histogram"};
constexpr std::string_view kSecSeleccion[] = {"morvex-tools", "morvex-the-selection", "morvex-clipboard",
                                              "morvex-pixels", "morvex-mask"};
constexpr std::string_view kSecPintura[] = {"morvex-tools", "morvex-the-brush"};
constexpr std::string_view kSecFormas[] = {"morvex-tools", "morvex-add", "morvex-text", "morvex-vector",
                                           "morvex-precision"};
constexpr std::string_view kSecAjustes[] = {"morvex-parameters", "morvex-curve"};
constexpr std::string_view kSecAplicar[] = {"morvex-apply"};
constexpr std::string_view kSecSalida[] = {"morvex-export"};

// Indexed by tooth. `kSecAplicar` appears twice because `Locales` (5) and `Ia` (6) show the same
// single section, though each has its own mask.
constexpr std::array<std::span<const std::string_view>, kDientes> kSecciones{
    kSecLienzo, kSecSeleccion, kSecPintura, kSecFormas, kSecAjustes, kSecAplicar, kSecAplicar, kSecSalida};

struct InfoCampo {
  std::string_view clave, etiqueta;
};

// Indexed by `CampoFiltro`. The first string is the history key, the second the message id, and
// one can't be derived from the other: `ShadowSx` is "p:f:shadow_sx" but
// "morvex-filter-shadow-blur-x".
constexpr std::array<InfoCampo, kCamposFiltro> kInfoCampos{{
    {"p:f:blur_x", "morvex-filter-blur-x"},
    {"p:f:blur_y", "morvex-filter-blur-y"},
    {"p:f:offset_x", "morvex-filter-offset-x"},
    {"p:f:offset_y", "morvex-filter-offset-y"},
    {"p:f:morph_x", "morvex-filter-morph-x"},
    {"p:f:morph_y", "morvex-filter-morph-y"},
    {"p:f:shadow_dx", "morvex-filter-shadow-dx"},
    {"p:f:shadow_dy", "morvex-filter-shadow-dy"},
    {"p:f:shadow_sx", "morvex-filter-shadow-blur-x"},
    {"p:f:shadow_sy", "morvex-filter-shadow-blur-y"},
    {"p:f:displace", "morvex-filter-displace-scale"},
    {"p:f:noise_x", "morvex-filter-noise-freq-x"},
    {"p:f:noise_y", "morvex-filter-noise-freq-y"},
    {"p:f:light_surface", "morvex-filter-light-surface"},
    {"p:f:light_k", "morvex-filter-light-constant"},
    {"p:f:light_exp", "morvex-filter-light-exponent"},
    {"p:f:saturate", "morvex-filter-saturate"},
    {"p:f:hue", "morvex-filter-hue"},
}};

constexpr std::string_view kClavesSlider[] = {
    "p:brillo",      "p:contraste",   "p:saturacion",   "p:tonalidad", "p:blur",
    "p:opacidad",    "p:niveles_min", "p:niveles_max",  "p:niveles_gamma",
};

using morvex_core::filtro::Clase;
using morvex_core::filtro::MatrizColor;
using C = CampoFiltro;

// The fields each kind exposes, in slider order (the variant index of `Clase`).
std::span<const CampoFiltro> campos_de_clase(const Clase& clase) noexcept {
  // Static storage keeps these lists alive after the return, which the spans depend on. A field
  // listed here also needs its branch in `campo`, or `campos_de_primitiva` drops it without
  // notice.
  static constexpr CampoFiltro kDesenfoque[] = {C::BlurX, C::BlurY};
  static constexpr CampoFiltro kCorrer[] = {C::OffsetX, C::OffsetY};
  static constexpr CampoFiltro kMorfologia[] = {C::MorphX, C::MorphY};
  static constexpr CampoFiltro kSombra[] = {C::ShadowDx, C::ShadowDy, C::ShadowSx, C::ShadowSy};
  static constexpr CampoFiltro kDesplazar[] = {C::Displace};
  static constexpr CampoFiltro kRuido[] = {C::NoiseX, C::NoiseY};
  static constexpr CampoFiltro kLuzDifusa[] = {C::LightSurface, C::LightK};
  static constexpr CampoFiltro kLuzEspecular[] = {C::LightSurface, C::LightK, C::LightExp};
  static constexpr CampoFiltro kSaturar[] = {C::Saturate};
  static constexpr CampoFiltro kTono[] = {C::Hue};
  return std::visit(
      [](const auto& k) -> std::span<const CampoFiltro> {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, Clase::Desenfoque>) return kDesenfoque;
        else if constexpr (std::is_same_v<K, Clase::Correr>) return kCorrer;
        else if constexpr (std::is_same_v<K, Clase::Morfologia>) return kMorfologia;
        else if constexpr (std::is_same_v<K, Clase::Sombra>) return kSombra;
        else if constexpr (std::is_same_v<K, Clase::Desplazar>) return kDesplazar;
        else if constexpr (std::is_same_v<K, Clase::Ruido>) return kRuido;
        else if constexpr (std::is_same_v<K, Clase::LuzDifusa>) return kLuzDifusa;
        else if constexpr (std::is_same_v<K, Clase::LuzEspecular>) return kLuzEspecular;
        else if constexpr (std::is_same_v<K, Clase::Matriz>) {
          if (std::holds_alternative<MatrizColor::Saturar>(k.matriz)) return kSaturar;
          if (std::holds_alternative<MatrizColor::RotarTono>(k.matriz)) return kTono;
          return {};
        } else {
          return {};
        }
      },
      static_cast<const Clase::variant&>(clase));
}

// Resolves kind and field together: a field of another kind, say `Hue` on a blur, matches no
// branch and falls through to null. The pointer aims into `clase`, so it lasts only until the
// variant takes another alternative or the primitive is destroyed.
float* campo(Clase& clase, CampoFiltro c) noexcept {
  return std::visit(
      [c](auto& k) -> float* {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, Clase::Desenfoque>) {
          if (c == C::BlurX) return &k.desviacion_x;
          if (c == C::BlurY) return &k.desviacion_y;
        } else if constexpr (std::is_same_v<K, Clase::Correr>) {
          if (c == C::OffsetX) return &k.dx;
          if (c == C::OffsetY) return &k.dy;
        } else if constexpr (std::is_same_v<K, Clase::Morfologia>) {
          if (c == C::MorphX) return &k.radio_x;
          if (c == C::MorphY) return &k.radio_y;
        } else if constexpr (std::is_same_v<K, Clase::Sombra>) {
          if (c == C::ShadowDx) return &k.dx;
          if (c == C::ShadowDy) return &k.dy;
          if (c == C::ShadowSx) return &k.desviacion_x;
          if (c == C::ShadowSy) return &k.desviacion_y;
        } else if constexpr (std::is_same_v<K, Clase::Desplazar>) {
          if (c == C::Displace) return &k.escala;
        } else if constexpr (std::is_same_v<K, Clase::Ruido>) {
          if (c == C::NoiseX) return &k.frecuencia_x;
          if (c == C::NoiseY) return &k.frecuencia_y;
        } else if constexpr (std::is_same_v<K, Clase::LuzDifusa>) {
          if (c == C::LightSurface) return &k.escala_superficie;
          if (c == C::LightK) return &k.constante_difusa;
        } else if constexpr (std::is_same_v<K, Clase::LuzEspecular>) {
          if (c == C::LightSurface) return &k.escala_superficie;
          if (c == C::LightK) return &k.constante_especular;
          if (c == C::LightExp) return &k.exponente_especular;
        } else if constexpr (std::is_same_v<K, Clase::Matriz>) {
          // The matrix is a variant inside the variant. `get_if` yields null for its other cases,
          // so the pointer is tested before it is used.
          if (auto* s = std::get_if<MatrizColor::Saturar>(&k.matriz); s && c == C::Saturate) return &s->valor;
          if (auto* h = std::get_if<MatrizColor::RotarTono>(&k.matriz); h && c == C::Hue) return &h->grados;
        }
        return nullptr;
      },
      static_cast<Clase::variant&>(clase));
}

}  // namespace

std::string_view etiqueta(Herramienta h) noexcept {
  const auto i = static_cast<std::size_t>(h);
  return i < kHerramientas ? kInfoHerramientas[i].etiqueta : std::string_view{};
}

Diente diente(Herramienta h) noexcept {
  const auto i = static_cast<std::size_t>(h);
  return i < kHerramientas ? kInfoHerramientas[i].diente : Diente::Ninguno;
}

std::span<const std::string_view> ids_secciones(Diente d) noexcept {
  const auto i = static_cast<std::size_t>(d);
  return i < kDientes ? kSecciones[i] : std::span<const std::string_view>{};
}

std::vector<std::string> secciones(Diente d) {
  std::vector<std::string> out;
  for (auto id : ids_secciones(d)) out.push_back(vandu_localize::t(id));
  return out;
}

// Mask 5 (binary 101) on `Lienzo` gives {0, 2}; mask 7 on `Pintura`, which has two sections, gives
// {0, 1}. The limit of 16 matches the mask's width.
std::vector<std::size_t> abiertas(Diente d, std::uint16_t mascara) {
  std::vector<std::size_t> out;
  const std::size_t n = ids_secciones(d).size();
  for (std::size_t i = 0; i < n && i < 16; ++i)
    if (mascara & (1u << i)) out.push_back(i);
  return out;
}

// The n lowest bits set are (1 << n) - 1, so five sections give 32 - 1 = 31. The result must fit
// the 16-bit mask, which holds for up to 16 sections.
std::array<std::uint16_t, kDientes> secciones_por_defecto() noexcept {
  std::array<std::uint16_t, kDientes> out{};
  for (std::size_t i = 0; i < kDientes; ++i)
    out[i] = static_cast<std::uint16_t>((1u << kSecciones[i].size()) - 1u);
  return out;
}

std::string_view clave(CampoFiltro c) noexcept {
  const auto i = static_cast<std::size_t>(c);
  return i < kCamposFiltro ? kInfoCampos[i].clave : std::string_view{};
}

std::string_view id_etiqueta(CampoFiltro c) noexcept {
  const auto i = static_cast<std::size_t>(c);
  return i < kCamposFiltro ? kInfoCampos[i].etiqueta : std::string_view{};
}

float* campo_en(morvex_core::filtro::Primitiva& p, CampoFiltro c) noexcept { return campo(p.clase, c); }

// The cast only lets both overloads share one lookup: `campo` takes an address without writing,
// and the result is const again on return.
const float* campo_en(const morvex_core::filtro::Primitiva& p, CampoFiltro c) noexcept {
  return campo(const_cast<Clase&>(p.clase), c);
}

// Values are copied out, so the result stays valid after the primitive changes. A kind without
// sliders gives an empty vector.
std::vector<std::pair<CampoFiltro, float>> campos_de_primitiva(const morvex_core::filtro::Primitiva& p) {
  std::vector<std::pair<CampoFiltro, float>> out;
  for (CampoFiltro c : campos_de_clase(p.clase))
    if (const float* v = campo_en(p, c)) out.emplace_back(c, *v);
  return out;
}

// The filter case is answered first, since its value 9 lies past the nine keys of the table and
// would come back empty. `filtro(CampoFiltro::Hue, 2)` gives "p:f:hue", and so does primitive 0.
std::string_view ParametroSlider::clave_coalesce() const noexcept {
  if (caso == Caso::Filtro) return clave(campo);
  const auto i = static_cast<std::size_t>(caso);
  return i < std::size(kClavesSlider) ? kClavesSlider[i] : std::string_view{};
}

}  // namespace morvex::model
