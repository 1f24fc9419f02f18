#pragma once
// The error of every fallible layer operation: what the editor shows in its status line when
// a derived layer cannot be computed.
#include <cstdint>
#include <string>
#include <variant>

#include "morvex_core/tipos.hpp"

namespace morvex_ops {

namespace casos::error {
// A mother layer, or its buffer, is not in the store (all-zero hash: the layer itself is gone).
struct BufferFaltante {
  morvex_core::Digest hash{};
  bool operator==(const BufferFaltante&) const = default;
};
struct TamanioRgba {
  std::uint64_t esperado = 0, encontrado = 0;  // byte counts
  bool operator==(const TamanioRgba&) const = default;
};
// An AI operation asked of code that only runs local ones.
struct IaNoLocal {
  std::string modelo;
  bool operator==(const IaNoLocal&) const = default;
};
// The filter subsystem did not run the filter (it could not be written or parsed, or its
// region is unusable).
struct FiltroSinGeometria {
  std::string etiqueta;
  bool operator==(const FiltroSinGeometria&) const = default;
};
struct ProveedorFallo {
  std::string texto;
  bool operator==(const ProveedorFallo&) const = default;
};
// The stored parameters of an AI operation do not decode.
struct ParamsIa {
  std::string texto;
  bool operator==(const ParamsIa&) const = default;
};
struct DimensionesIa {
  std::uint32_t ancho_esperado = 0, alto_esperado = 0, ancho = 0, alto = 0;
  bool operator==(const DimensionesIa&) const = default;
};
struct MadresCompuesta {
  std::string etiqueta;
  std::uint64_t requeridas = 0, actuales = 0;
  bool operator==(const MadresCompuesta&) const = default;
};
// The layer's computation would hold more whole buffers at once than the document's
// regeneration may (`kPresupuestoRegeneracion`): refused before anything of it is made.
struct Presupuesto {
  std::string capa;
  std::uint64_t necesita = 0, presupuesto = 0;  // bytes
  bool operator==(const Presupuesto&) const = default;
};
}  // namespace casos::error

struct Error : std::variant<casos::error::BufferFaltante, casos::error::TamanioRgba, casos::error::IaNoLocal,
                            casos::error::FiltroSinGeometria, casos::error::ProveedorFallo, casos::error::ParamsIa,
                            casos::error::DimensionesIa, casos::error::MadresCompuesta, casos::error::Presupuesto> {
  using variant::variant;
  using BufferFaltante = casos::error::BufferFaltante;
  using TamanioRgba = casos::error::TamanioRgba;
  using IaNoLocal = casos::error::IaNoLocal;
  using FiltroSinGeometria = casos::error::FiltroSinGeometria;
  using ProveedorFallo = casos::error::ProveedorFallo;
  using ParamsIa = casos::error::ParamsIa;
  using DimensionesIa = casos::error::DimensionesIa;
  using MadresCompuesta = casos::error::MadresCompuesta;
  using Presupuesto = casos::error::Presupuesto;

  // "buffer faltante: hash [0a, ff, …]", "tamaño de buffer Rgba8 inválido: esperaba 48,
  // encontré 44", "la op compuesta 'booleano ∪' pide 2 madres y tiene 1", …
  std::string mensaje() const;
  std::string to_string() const { return mensaje(); }

  bool operator==(const Error&) const = default;
};

}  // namespace morvex_ops
