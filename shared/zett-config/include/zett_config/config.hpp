#pragma once
// The suite's settings record and its layered files: defaults, user (`config.json`),
// credentials (`credenciales.json`) and context (`context.json`), merged in that order.
// Loading never fails; saving writes only the difference against the layers below, with
// secrets split off into the credentials file.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/sys.hpp"
#include "zett_config/ai.hpp"
#include "zett_config/secciones.hpp"

namespace zett_config {

namespace fs = std::filesystem;
using Env = platform::sys::Env;

enum class ConfigLayer { Defaults, User, Context };

struct ConfigError {
  struct NoConfigDir {};
  struct Io {
    int codigo = 0;  // errno, or 0
    std::string texto;
  };
  struct Json {
    std::string texto;
  };
  struct Watch {
    std::string texto;
  };
  std::variant<NoConfigDir, Io, Json, Watch> caso;

  std::string mensaje() const;
};

std::string default_theme_variant();
std::string default_accent();
std::vector<std::string> default_accents();
std::string default_lang();
std::map<std::string, bool> default_modules();

struct ZettConfig {
  std::string theme_variant = default_theme_variant();
  bool theme_drift = true;
  std::uint32_t theme_drift_hours = 24;
  std::uint32_t accent_gradient_span = 180;
  std::uint32_t accent_gradient_intensity = 50;
  std::uint32_t accent_gradient_speed = 100;
  std::string recording_fake_time;
  std::uint32_t recording_gradient_span = 180;
  std::uint32_t recording_gradient_speed = 100;
  std::string accent = default_accent();
  std::map<std::string, std::string> palette;
  std::map<std::string, std::string> icon_palette;
  std::vector<std::string> accents = default_accents();
  std::string lang = default_lang();
  bool timefmt_24h = true;
  bool confirmar_destructivas = true;
  std::map<std::string, bool> modules = default_modules();
  bool dientes_outside = false;
  bool sidebar_docked = true;
  std::uint8_t dreln_opacidad = 92;
  std::string wallpaper_provider;
  std::uint32_t wallpaper_interval_hours = 1;
  std::string wallpaper_kind = "remoto";
  std::string wallpaper_anim_path;
  std::string wallpaper_procedural = "fluido";
  AiConfig ai = ai_por_defecto();
  CuotaSettings cuota;
  EntradaConfig entrada;
  VorliskSettings vorlisk;
  AgenteSettings agente;

  static AiConfig ai_por_defecto();  // the section's defaults with the backend "deepseek"

  bool module_enabled(std::string_view nombre) const;  // true when the map lacks the name
  void toggle_module(std::string_view nombre);

  // Every key, always; objects of the value keep their keys in byte order.
  json::Value a_json() const;
  // From a parsed text (a known key given twice is refused) or from a value.
  static std::expected<ZettConfig, json::Error> leer(json::Node n);
  static std::expected<ZettConfig, json::Error> de_json(std::string_view texto);
  static std::expected<ZettConfig, json::Error> de_valor(const json::Value& v);

  // ---- files ----
  static ZettConfig load(const Env& env = platform::sys::process_env());
  static std::optional<ZettConfig> load_layer(ConfigLayer layer, const Env& env = platform::sys::process_env());
  static ZettConfig de_casa(const fs::path& home);
  static std::optional<fs::path> path(const Env& env = platform::sys::process_env());
  static std::optional<fs::path> path_for(ConfigLayer layer, const Env& env = platform::sys::process_env());
  std::expected<fs::path, ConfigError> save_to(ConfigLayer layer,
                                               const Env& env = platform::sys::process_env()) const;
  std::expected<fs::path, ConfigError> save(const Env& env = platform::sys::process_env()) const;

  bool operator==(const ZettConfig&) const = default;
};

std::optional<fs::path> config_dir(const Env& env = platform::sys::process_env());
std::optional<fs::path> user_config_path(const Env& env = platform::sys::process_env());
std::optional<fs::path> context_config_path(const Env& env = platform::sys::process_env());
std::optional<fs::path> credentials_path(const Env& env = platform::sys::process_env());

// The merged value of the sources below `target` (all of them with none).
json::Value efectiva_hasta(std::optional<ConfigLayer> target, const Env& env = platform::sys::process_env());
void merge_json(json::Value& base, json::Value overlay);
json::Value diff_sparse(const json::Value& base, const json::Value& value);
// Moves every secret key ("token", "secret", "api_key", "password", "passphrase", at any
// depth of objects) out of `value` into the returned object, keeping its nesting.
json::Value extraer_secretos(json::Value& value);

}  // namespace zett_config
