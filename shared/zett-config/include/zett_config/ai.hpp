#pragma once
// The AI section: a principal model setting, further named ones, routes by role and by
// application, and the semantic-search and voice records.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zett_config/secciones.hpp"

namespace zett_config {

struct LlmSettings {
  std::string backend;
  std::string model;
  std::string api_key;  // a secret: saved to the credentials file only
  std::string endpoint;
  std::string alcance;

  bool is_set() const;  // `backend` is not blank
  json::Value a_json() const;
  static std::expected<LlmSettings, json::Error> leer(json::Node n);
  bool operator==(const LlmSettings&) const = default;
};

// In JSON the five settings stand flat beside "nombre".
struct NamedLlm {
  std::string nombre;
  LlmSettings llm;

  json::Value a_json() const;
  static std::expected<NamedLlm, json::Error> leer(json::Node n);
  bool operator==(const NamedLlm&) const = default;
};

// Names are compared byte for byte. The principal is named by its label; an entry of `ias`
// by its `nombre` as stored, the first one winning when a file repeats a name. Operations
// refuse by result (false or nothing) and then change nothing.
struct AiConfig {
  LlmSettings llm;
  std::string principal_nombre;
  std::vector<NamedLlm> ias;
  std::map<std::string, std::string> por_rol;
  std::map<std::string, std::string> por_app;
  SemanticSettings semantic;
  VozSettings voz;

  std::string principal_label() const;  // `principal_nombre` trimmed, or "principal"
  std::vector<std::string> nombres() const;
  const LlmSettings* por_nombre(std::string_view nombre) const;
  std::string nombre_ia_unico(std::string_view base) const;
  const LlmSettings& resolve(std::optional<std::string_view> rol, std::optional<std::string_view> app) const;
  std::string agregar_ia();
  std::optional<std::string> duplicar_ia(std::string_view nombre);
  bool eliminar_ia(std::string_view nombre);
  bool renombrar_ia(std::string_view viejo, std::string_view nuevo);
  bool set_ia_campo(std::string_view nombre, std::string_view campo, std::string_view valor);
  bool hacer_principal(std::string_view nombre);

  json::Value a_json() const;
  static std::expected<AiConfig, json::Error> leer(json::Node n);
  bool operator==(const AiConfig&) const = default;
};

}  // namespace zett_config
