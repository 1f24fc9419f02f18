#pragma once
// The settings files over an explicit configuration directory (none: the platform gave none),
// so tests can reach the cases an environment cannot express.
#include <cstdint>
#include <optional>
#include <string>

#include "zett_config/config.hpp"

namespace zett_config::archivos {

// Settings files are small; anything larger is refused as unreadable.
inline constexpr std::uint64_t kMaxArchivo = std::uint64_t{1} << 20;

std::optional<fs::path> ruta_de(const std::optional<fs::path>& dir, ConfigLayer capa);
json::Value efectiva_hasta_en(const std::optional<fs::path>& dir, std::optional<ConfigLayer> objetivo);
ZettConfig load_en(const std::optional<fs::path>& dir);
std::optional<ZettConfig> load_layer_en(const std::optional<fs::path>& dir, ConfigLayer capa);
std::expected<fs::path, ConfigError> save_to_en(const std::optional<fs::path>& dir, const ZettConfig& c,
                                                ConfigLayer capa);

// The whole file, or none when it is missing (silently) or unreadable (with the warning
// "zett-config: read failed" when `avisar` is set).
std::optional<std::string> leer_archivo(const fs::path& ruta, bool avisar);

}  // namespace zett_config::archivos
