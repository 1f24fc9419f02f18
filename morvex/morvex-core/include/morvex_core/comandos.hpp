#pragma once
// The edit commands: the one vocabulary through which the editor changes a document's layers,
// so the history can record every edit and rebuild any earlier state by replaying them.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "morvex_core/caja.hpp"
#include "morvex_core/capa.hpp"
#include "morvex_core/lienzo.hpp"

namespace morvex_core {

namespace casos::causa {
struct Usuario {  // the editor gives this to every command it sends
  bool operator==(const Usuario&) const = default;
};
struct Sistema {
  bool operator==(const Sistema&) const = default;
};
struct Herramienta {
  std::string nombre;
  bool operator==(const Herramienta&) const = default;
};
}  // namespace casos::causa

struct Causa : std::variant<casos::causa::Usuario, casos::causa::Sistema, casos::causa::Herramienta> {
  using variant::variant;
  using Usuario = casos::causa::Usuario;
  using Sistema = casos::causa::Sistema;
  using Herramienta = casos::causa::Herramienta;
  bool operator==(const Causa&) const = default;
};

namespace casos::carga {
struct AgregarCapa {
  Caja<Capa> capa;
  bool operator==(const AgregarCapa&) const = default;
};
struct EliminarCapa {
  Id id{};
  bool operator==(const EliminarCapa&) const = default;
};
struct MoverCapa {
  Id id{};
  bool arriba = false;
  bool operator==(const MoverCapa&) const = default;
};
struct Renombrar {
  Id id{};
  std::string nombre;
  bool operator==(const Renombrar&) const = default;
};
struct Visibilidad {
  Id id{};
  bool visible = true;
  bool operator==(const Visibilidad&) const = default;
};
struct Opacidad {
  Id id{};
  float opacidad = 1;
  bool operator==(const Opacidad&) const = default;
};
struct Mezcla {
  Id id{};
  ModoFusion modo = ModoFusion::Normal;
  bool operator==(const Mezcla&) const = default;
};
struct Clipping {
  Id id{};
  bool clipping = false;
  bool operator==(const Clipping&) const = default;
};
struct PonerMascara {
  Id id{};
  Digest mascara{};
  bool operator==(const PonerMascara&) const = default;
};
struct QuitarMascara {
  Id id{};
  bool operator==(const QuitarMascara&) const = default;
};
struct Agrupar {
  std::vector<Id> ids;
  std::string nombre;
  Id id{};  // the new group's id
  bool operator==(const Agrupar&) const = default;
};
struct Duplicar {
  Id id{};
  Id nuevo_id{};
  bool operator==(const Duplicar&) const = default;
};
struct Ajustar {
  Id id{};
  Caja<OpLocal> op;
  bool operator==(const Ajustar&) const = default;
};
struct ReemplazarContenido {
  Id id{};
  Digest hash{};
  bool operator==(const ReemplazarContenido&) const = default;
};
struct CambiarClase {
  Id id{};
  Caja<ClaseCapa> clase;
  bool operator==(const CambiarClase&) const = default;
};
struct InsertarCapa {
  Caja<Capa> capa;
  std::size_t indice = 0;  // beyond the end: on top
  bool operator==(const InsertarCapa&) const = default;
};
struct CambiarOrigen {
  Id id{};
  Caja<OrigenCapa> origen;
  bool operator==(const CambiarOrigen&) const = default;
};
struct RedimensionarLienzo {
  std::uint32_t ancho = 0, alto = 0;
  bool operator==(const RedimensionarLienzo&) const = default;
};
}  // namespace casos::carga

struct Carga
    : std::variant<casos::carga::AgregarCapa, casos::carga::EliminarCapa, casos::carga::MoverCapa,
                   casos::carga::Renombrar, casos::carga::Visibilidad, casos::carga::Opacidad,
                   casos::carga::Mezcla, casos::carga::Clipping, casos::carga::PonerMascara,
                   casos::carga::QuitarMascara, casos::carga::Agrupar, casos::carga::Duplicar,
                   casos::carga::Ajustar, casos::carga::ReemplazarContenido, casos::carga::CambiarClase,
                   casos::carga::InsertarCapa, casos::carga::CambiarOrigen,
                   casos::carga::RedimensionarLienzo> {
  using variant::variant;
  using AgregarCapa = casos::carga::AgregarCapa;
  using EliminarCapa = casos::carga::EliminarCapa;
  using MoverCapa = casos::carga::MoverCapa;
  using Renombrar = casos::carga::Renombrar;
  using Visibilidad = casos::carga::Visibilidad;
  using Opacidad = casos::carga::Opacidad;
  using Mezcla = casos::carga::Mezcla;
  using Clipping = casos::carga::Clipping;
  using PonerMascara = casos::carga::PonerMascara;
  using QuitarMascara = casos::carga::QuitarMascara;
  using Agrupar = casos::carga::Agrupar;
  using Duplicar = casos::carga::Duplicar;
  using Ajustar = casos::carga::Ajustar;
  using ReemplazarContenido = casos::carga::ReemplazarContenido;
  using CambiarClase = casos::carga::CambiarClase;
  using InsertarCapa = casos::carga::InsertarCapa;
  using CambiarOrigen = casos::carga::CambiarOrigen;
  using RedimensionarLienzo = casos::carga::RedimensionarLienzo;
  bool operator==(const Carga&) const = default;
};

struct Comando {
  Id id{};
  Causa causa;
  Carga carga;
  // A fresh id, the user cause.
  static Comando nuevo(Carga carga);
  bool operator==(const Comando&) const = default;
};

namespace casos::error_comando {
struct CapaNoExiste {
  Id id{};
  bool operator==(const CapaNoExiste&) const = default;
};
struct AgruparSinCapas {
  bool operator==(const AgruparSinCapas&) const = default;
};
struct NoEsAjuste {
  Id id{};
  bool operator==(const NoEsAjuste&) const = default;
};
}  // namespace casos::error_comando

struct ErrorComando : std::variant<casos::error_comando::CapaNoExiste, casos::error_comando::AgruparSinCapas,
                                   casos::error_comando::NoEsAjuste> {
  using variant::variant;
  using CapaNoExiste = casos::error_comando::CapaNoExiste;
  using AgruparSinCapas = casos::error_comando::AgruparSinCapas;
  using NoEsAjuste = casos::error_comando::NoEsAjuste;
  // "la capa <id> no existe", "agrupar no encontró ninguna de las capas pedidas",
  // "la capa <id> no es de ajuste".
  std::string mensaje() const;
  bool operator==(const ErrorComando&) const = default;
};

namespace comando {
// Applies one payload; on failure the canvas is left exactly as it was.
std::expected<void, ErrorComando> aplicar(Lienzo& lienzo, const Carga& carga);
// The `EliminarCapa` payloads of these ids applied one after another, in one pass over the
// stack: the same canvas, or the error of the first that fails, with the canvas left as it was.
std::expected<void, ErrorComando> eliminar_capas(Lienzo& lienzo, std::span<const Id> ids);
}  // namespace comando

}  // namespace morvex_core
