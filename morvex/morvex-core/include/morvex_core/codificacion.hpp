#pragma once
// The compact binary writers and readers of every document record, for callers that embed
// one inside a larger value. Readers treat the input as hostile; on failure the value
// passed in is left unspecified and should be dropped.
#include <expected>

#include "morvex_core/capa.hpp"
#include "morvex_core/filtro.hpp"
#include "morvex_core/lienzo.hpp"
#include "morvex_core/vector.hpp"
#include "platform/encoding.hpp"

namespace morvex_core::codificacion {

using platform::encoding::Error;
using platform::encoding::Reader;
using platform::encoding::Writer;
using Leido = std::expected<void, Error>;

void escribir(Writer& w, const ComandoPath& v);
void escribir(Writer& w, const Gradiente& v);
void escribir(Writer& w, const EstiloTrazo& v);
void escribir(Writer& w, const ParamsVector& v);
void escribir(Writer& w, const ParamsTexto& v);

void escribir(Writer& w, const filtro::Entrada& v);
void escribir(Writer& w, const filtro::Composicion& v);
void escribir(Writer& w, const filtro::MatrizColor& v);
void escribir(Writer& w, const filtro::Transferencia& v);
void escribir(Writer& w, const filtro::Luz& v);
void escribir(Writer& w, const filtro::Clase& v);
void escribir(Writer& w, const filtro::Primitiva& v);
void escribir(Writer& w, const filtro::Filtro& v);

void escribir(Writer& w, const OpLocal& v);
void escribir(Writer& w, const OpCompuesta& v);
void escribir(Writer& w, const TransformacionPixel& v);
void escribir(Writer& w, const OrigenCapa& v);
void escribir(Writer& w, const ClaseCapa& v);
void escribir(Writer& w, const Capa& v);
void escribir(Writer& w, const Lienzo& v);

Leido leer(Reader& r, ComandoPath& v);
Leido leer(Reader& r, Gradiente& v);
Leido leer(Reader& r, EstiloTrazo& v);
Leido leer(Reader& r, ParamsVector& v);
Leido leer(Reader& r, ParamsTexto& v);

Leido leer(Reader& r, filtro::Entrada& v);
Leido leer(Reader& r, filtro::Composicion& v);
Leido leer(Reader& r, filtro::MatrizColor& v);
Leido leer(Reader& r, filtro::Transferencia& v);
Leido leer(Reader& r, filtro::Luz& v);
Leido leer(Reader& r, filtro::Clase& v);
Leido leer(Reader& r, filtro::Primitiva& v);
Leido leer(Reader& r, filtro::Filtro& v);

Leido leer(Reader& r, OpLocal& v);
Leido leer(Reader& r, OpCompuesta& v);
Leido leer(Reader& r, TransformacionPixel& v);
Leido leer(Reader& r, OrigenCapa& v);
Leido leer(Reader& r, ClaseCapa& v);
Leido leer(Reader& r, Capa& v);
Leido leer(Reader& r, Lienzo& v);

// The value read, or the error; nothing partial escapes.
template <class T>
std::expected<T, Error> leer(Reader& r) {
  T v{};
  if (auto ok = leer(r, v); !ok) return std::unexpected(ok.error());
  return v;
}

}  // namespace morvex_core::codificacion
