#pragma once
// The small nested sections of the settings record: input, vorlisk, quota, agent, semantic
// search and voice. Each reads from an object or a positional array and writes an object.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.hpp"

namespace zett_config {

namespace json = platform::json;

struct EntradaConfig {
  std::string rueda_raton;
  std::string rueda_touchpad;

  bool raton_natural() const;     // `rueda_raton`, trimmed, is exactly "natural"
  bool touchpad_natural() const;  // the same for `rueda_touchpad`

  json::Value a_json() const;
  static std::expected<EntradaConfig, json::Error> leer(json::Node n);
  bool operator==(const EntradaConfig&) const = default;
};

struct VorliskSettings {
  bool reactiva = true;
  bool titila_idle = true;

  json::Value a_json() const;
  static std::expected<VorliskSettings, json::Error> leer(json::Node n);
  bool operator==(const VorliskSettings&) const = default;
};

struct CuotaSettings {
  std::string certificador_bin;
  std::uint64_t historias = 0;

  json::Value a_json() const;
  static std::expected<CuotaSettings, json::Error> leer(json::Node n);
  bool operator==(const CuotaSettings&) const = default;
};

struct AgenteSettings {
  std::string perfil;
  // Capability exceptions on top of the profile: unset follows it.
  std::optional<bool> turno;
  std::optional<bool> observe;
  std::optional<bool> compositor;
  std::optional<bool> control_plane;
  std::optional<bool> deploy;
  std::optional<bool> unit_restart;
  std::optional<bool> identity_bus;
  std::optional<bool> network;
  std::optional<bool> document_write;
  std::optional<bool> root;
  std::string vencimiento;
  std::string sesion;
  std::uint64_t concedido_en = 0;
  bool revocado = false;
  bool exigir_firma = false;
  std::vector<std::string> autoridades;
  std::string concesion_path;
  // Scope lists: empty does not narrow.
  std::vector<std::uint64_t> escritorios;
  std::vector<std::string> unidades;
  std::vector<std::string> deploy_origenes;
  std::vector<std::string> deploy_destinos;
  std::vector<std::string> equipos;
  std::vector<std::string> documentos;

  json::Value a_json() const;
  static std::expected<AgenteSettings, json::Error> leer(json::Node n);
  bool operator==(const AgenteSettings&) const = default;
};

struct SemanticSettings {
  bool enabled = false;
  std::string socket;
  std::uint64_t dim = 0;

  json::Value a_json() const;
  static std::expected<SemanticSettings, json::Error> leer(json::Node n);
  bool operator==(const SemanticSettings&) const = default;
};

struct VozSettings {
  std::string stt;
  std::string tts;
  std::string llamado;
  bool wake = false;
  bool manos_libres = false;

  // The wake word trimmed, or "dreln" when nothing is left; points into the record or is static.
  std::string_view effective_llamado() const;

  json::Value a_json() const;
  static std::expected<VozSettings, json::Error> leer(json::Node n);
  bool operator==(const VozSettings&) const = default;
};

}  // namespace zett_config
