#pragma once
// How the appearance settings read and how they move with the clock: accent colours, theme
// names, palette slots, the theme drift step and the accent gradient's hue rotation.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "zett_config/config.hpp"

namespace zett_config {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

std::optional<Rgb> parse_hex_rgb(std::string_view texto);  // "#RRGGBB", "RGB", any leading "#"s
std::optional<Rgb> accent_rgb(std::string_view accent);     // none for "default", "gradient"
std::optional<std::string> accent_hex(std::string_view accent);  // "#RRGGBB", upper case
std::expected<void, std::string> validate_accent(std::string_view accent);
bool accent_is_gradient(std::string_view accent);
bool sigue_al_gradiente(const ZettConfig& c);
std::optional<std::string_view> canonical_theme_name(std::string_view nombre);
bool is_palette_slot(std::string_view clave);

// The wall-clock drift step, 0..719 over a period of `horas` (0 counts as 1).
std::uint32_t paso_de_deriva(std::uint64_t segundos, std::uint32_t horas);
// None while drift is off or on battery; from the gradient while the accent follows it.
std::optional<std::uint32_t> paso_de_deriva_ahora(const ZettConfig& c);
// True when the step differs from the one the previous call in this process produced.
bool deriva_paso_nuevo(const ZettConfig& c);

bool en_corriente();        // cached for 10 s
bool en_corriente_ahora();  // scans /sys/class/power_supply; unreadable counts as mains

float giro_del_gradiente(double g);  // degrees, rounded to 0.5
float giro_del_gradiente_con(const ZettConfig& c);
float giro_del_gradiente_ahora();
float giro_continuo_con(const ZettConfig& c);

}  // namespace zett_config
