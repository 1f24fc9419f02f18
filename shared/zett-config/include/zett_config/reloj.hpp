#pragma once
// The recording clock: takes that continue one another, stakes pinned at their ends, and the
// clock and gradient times the desktop shows, kept in one small file in the state directory.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/json.hpp"
#include "zett_config/config.hpp"

namespace zett_config::reloj {

struct Estaca {
  std::uint32_t n = 0;
  double hora = 0;
  double gradiente = 0;
  std::optional<std::uint32_t> desde;
  double creada = 0;
  std::string archivo;
  bool operator==(const Estaca&) const = default;
};

struct RelojDeGrabacion {
  bool grabando = false;
  double real_inicio = 0;
  double hora_inicio = 0;
  double gradiente_inicio = 0;
  double velocidad = 0;
  std::uint32_t arco = 0;
  std::string hora_pedida;
  double hora_fin = 0;
  double gradiente_fin = 0;
  std::vector<Estaca> estacas;
  std::optional<std::uint32_t> desde;
  std::optional<std::uint32_t> toma_desde;

  const Estaca* estaca(std::uint32_t n) const;
  std::optional<std::uint32_t> partida() const;
  std::uint32_t proxima() const;

  // The file's text: pretty JSON in declaration order; a non-finite time is written as 0.
  std::string a_texto() const;
  // A key given twice, a wrong type, a stake lacking `n`, `hora` or `gradiente` fail.
  static std::expected<RelojDeGrabacion, json::Error> de_json(std::string_view texto);
  bool operator==(const RelojDeGrabacion&) const = default;
};

// Passed through to `guardar`; nothing is applied with it on this platform.
struct Propietario {
  std::uint32_t uid = 0;
  std::uint32_t gid = 0;
};

using Casa = std::optional<std::filesystem::path>;
using Dueno = std::optional<Propietario>;

std::optional<std::filesystem::path> ruta_del_reloj(const Casa& home);
RelojDeGrabacion reloj_de_grabacion_en(const Casa& home);
RelojDeGrabacion reloj_de_grabacion();  // default location, through a 0.5 s cache
void guardar(const RelojDeGrabacion& estado, const Casa& home, const Dueno& owner);

double reloj_real();  // wall-clock seconds, 0 before the epoch
double reloj_ahora();
double velocidad_del_escritorio(const ZettConfig& c);
double gradiente_en(const RelojDeGrabacion& estado, const ZettConfig& c, double t);
double tiempo_del_gradiente(const ZettConfig& c);
std::uint32_t arco_del_gradiente(const ZettConfig& c);
// "%Y-%m-%d %H:%M:%S", "%Y-%m-%d %H:%M" or "%Y-%m-%d" as local time; none when it does not
// read or names a time the local clock skipped.
std::optional<double> leer_hora_falsa(std::string_view texto);

RelojDeGrabacion arranque(RelojDeGrabacion estado, const ZettConfig& c, double ahora);
RelojDeGrabacion cierre(RelojDeGrabacion estado, double ahora);
RelojDeGrabacion clavar(RelojDeGrabacion estado, double ahora, std::string_view archivo);
std::pair<RelojDeGrabacion, std::vector<std::string>> quitar_estacas(const RelojDeGrabacion& estado,
                                                                      std::span<const std::uint32_t> numeros);

void empezar_grabacion_en(const Casa& home, const Dueno& owner, const ZettConfig& c);
void terminar_grabacion_en(const Casa& home, const Dueno& owner);
void clavar_estaca_en(const Casa& home, const Dueno& owner, std::string_view archivo);
void elegir_estaca(std::optional<std::uint32_t> n);
void borrar_estacas();
std::vector<std::string> borrar_tomas(std::span<const std::uint32_t> numeros);

}  // namespace zett_config::reloj
