#pragma once
// The small enumerations the state, the message handler and the views share: the canvas
// tools, the teeth of the tool rail with their accordion sections, the parameter sliders of
// derived and adjustment layers and the editable fields of filter primitives. All are plain
// values with table-driven accessors.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "morvex_core/filtro.hpp"

namespace morvex::model {

// The teeth of the right rail. `Ninguno` (8) is no tooth where an optional tooth is kept in
// one byte.
enum class Diente : std::uint8_t {
  Lienzo = 0,
  Seleccion = 1,
  Pintura = 2,
  Formas = 3,
  Ajustes = 4,
  Locales = 5,
  Ia = 6,
  Salida = 7,
  Ninguno = 8,
};
inline constexpr std::size_t kDientes = 8;

// The canvas tools. `Ninguna` (14) is no tool where an optional tool is kept in one byte.
enum class Herramienta : std::uint8_t {
  Mover = 0,
  Cuentagotas = 1,
  Marco = 2,
  Balde = 3,
  Pincel = 4,
  Borrador = 5,
  Degrade = 6,
  Varita = 7,
  Lazo = 8,
  LazoPoligonal = 9,
  Texto = 10,
  Clonar = 11,
  Sanar = 12,
  Pluma = 13,
  Ninguna = 14,
};
inline constexpr std::size_t kHerramientas = 14;

// Fixed Spanish label ("mover", "degradé", …); empty for `Ninguna`.
std::string_view etiqueta(Herramienta h) noexcept;
// The tooth whose drawer offers the tool; `Ninguno` for `Ninguna`.
Diente diente(Herramienta h) noexcept;

// The message ids of the tooth's section titles, in order; none for `Ninguno`.
std::span<const std::string_view> ids_secciones(Diente d) noexcept;
// The section titles resolved in the current locale.
std::vector<std::string> secciones(Diente d);
// Ascending indices of the tooth's sections whose bit is set; bits past the sections ignored.
std::vector<std::size_t> abiertas(Diente d, std::uint16_t mascara);
// Every section of every tooth open: 7, 31, 3, 31, 3, 1, 1, 1.
std::array<std::uint16_t, kDientes> secciones_por_defecto() noexcept;
constexpr std::uint8_t id(Diente d) noexcept { return static_cast<std::uint8_t>(d); }

// The editable numeric fields of filter primitives.
enum class CampoFiltro : std::uint8_t {
  BlurX = 0,
  BlurY = 1,
  OffsetX = 2,
  OffsetY = 3,
  MorphX = 4,
  MorphY = 5,
  ShadowDx = 6,
  ShadowDy = 7,
  ShadowSx = 8,
  ShadowSy = 9,
  Displace = 10,
  NoiseX = 11,
  NoiseY = 12,
  LightSurface = 13,
  LightK = 14,
  LightExp = 15,
  Saturate = 16,
  Hue = 17,
};
inline constexpr std::size_t kCamposFiltro = 18;

// "p:f:blur_x", …
std::string_view clave(CampoFiltro c) noexcept;
// The slider label's message id ("morvex-filter-blur-x", …).
std::string_view id_etiqueta(CampoFiltro c) noexcept;
// The field inside the primitive's parameters, or null when the primitive is not of a kind
// the field edits (a `Matriz` only for its saturate or hue-rotate case).
float* campo_en(morvex_core::filtro::Primitiva& p, CampoFiltro c) noexcept;
const float* campo_en(const morvex_core::filtro::Primitiva& p, CampoFiltro c) noexcept;
// The (field, current value) pairs the primitive exposes, in slider order.
std::vector<std::pair<CampoFiltro, float>> campos_de_primitiva(const morvex_core::filtro::Primitiva& p);

// Which parameter slider of a derived or adjustment layer moved. Four bytes: the case, the
// filter field (filter case only) and the primitive's index inside the layer's filter.
struct ParametroSlider {
  enum class Caso : std::uint8_t {
    Brillo = 0,
    Contraste = 1,
    Saturacion = 2,
    Tonalidad = 3,
    Blur = 4,
    Opacidad = 5,
    NivelesMin = 6,
    NivelesMax = 7,
    NivelesGamma = 8,
    Filtro = 9,
  };
  Caso caso = Caso::Brillo;
  CampoFiltro campo = CampoFiltro::BlurX;
  std::uint16_t primitiva = 0;

  static constexpr ParametroSlider de(Caso c) noexcept { return {c, CampoFiltro::BlurX, 0}; }
  static constexpr ParametroSlider filtro(CampoFiltro campo, std::uint16_t primitiva) noexcept {
    return {Caso::Filtro, campo, primitiva};
  }

  // The label part of the history-step key of slider moves: "p:brillo", …, and for the
  // filter case the field's key (the primitive is not part of it, so moving one field of
  // several primitives in a row is one undo step).
  std::string_view clave_coalesce() const noexcept;

  friend constexpr bool operator==(ParametroSlider, ParametroSlider) = default;
};
static_assert(sizeof(ParametroSlider) == 4);

}  // namespace morvex::model
