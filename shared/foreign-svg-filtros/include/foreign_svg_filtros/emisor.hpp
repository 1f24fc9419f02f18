#pragma once
// Document filters written out as the text of one SVG `filter` element. This text is how a
// filter reaches the engine (parsed back by the SVG parser) and how it is stored in exported
// files, so every byte of it is fixed: no newline, no indentation, no escaping, attributes in
// a fixed order, every real number through `n`. Pure functions; nothing here can fail.
#include <string>
#include <string_view>

#include "morvex_core/filtro.hpp"

namespace foreign_svg_filtros::emisor {

// The whole element: `<filter id="{id}" filterUnits="userSpaceOnUse" x=… y=… width=… height=…>`,
// the primitives in order, `</filter>`. The identifier is written as given.
std::string emitir_filtro(const morvex_core::filtro::Filtro& filtro, std::string_view id);

// One filter-primitive element: inputs first, then subregion, result name and colour space.
std::string emitir_primitiva(const morvex_core::filtro::Primitiva& primitiva);

// One light-source element (feDistantLight, fePointLight, feSpotLight).
std::string emitir_luz(const morvex_core::filtro::Luz& luz);

// Six decimals of the exact value (ties to even), trailing zeros and point removed:
// 1 → "1", 1/3 → "0.333333", 1e-7 → "0", -1e-7 → "-0"; "inf", "-inf", "NaN".
std::string n(float v);

// The value of an `in` or `in2` attribute: "SourceGraphic", "SourceAlpha" or the result name.
std::string entrada(const morvex_core::filtro::Entrada& e);

}  // namespace foreign_svg_filtros::emisor
